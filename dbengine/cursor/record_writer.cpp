// The shared steps of one record write: the error hook, locks, the stored record, the unique-key
// check, slots, BLOB buffers, the flush, the cursor position and index, and the undo of a failure.
#include <algorithm>
#include <cstring>
#include <exception>
#include <span>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/cursor/record_write_support.h"
#include "dbengine/cursor/record_writer.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/engine/engine_hooks.h"
#include "dbengine/storage/table_locks.h"
#include "platform/rtl/silent_abort.h"

namespace arca {

void TDataCursor::TRecordWriter::OfferError(TDataCursor& Cursor, uint8_t ErrorType,
                                            int32_t RecordNumber, std::span<uint8_t> RecordBuffer,
                                            int32_t& Retries) {
  if (Cursor.FSuppressTriggers) throw;
  uint8_t response = kErrorResponseFail;
  Cursor.DataEngine().Error(ErrorType, &Cursor.FDataDirectory->DataSession(), Cursor.FDataDirectory,
                            &Cursor, RecordNumber, RecordBuffer.data(), std::current_exception(),
                            response);
  if (response == kErrorResponseAbort) platform::Abort();
  if (response == kErrorResponseRetry && Retries < kMaxWriteRetries) {
    ++Retries;
    return;
  }
  throw;
}

void TDataCursor::TRecordWriter::LockTableForWrite() {
  TDataTable& table = *C.FDataTable;
  if (table.InTransaction()) {
    C.CheckForChanges();
    return;
  }
  // A write from a trigger of a write on this table runs under the lock the outer write holds.
  const TDataTableLocks* locks = table.DataTableLocks();
  if (locks != nullptr && locks->HasLockState(lsWriteLocked)) return;
  C.WriteLockTable();
  FWriteLocked = true;
}

void TDataCursor::TRecordWriter::LockRecordForWrite(int32_t RecordNumber) {
  C.LockRecord(RecordNumber);
  FLockedRecord = RecordNumber;
}

void TDataCursor::TRecordWriter::ReadStoredCurrentRecord() {
  const int32_t number = C.FCurRecordNumber;
  TRecord* slot = nullptr;
  // Under the write lock a read never finds the table changed; once is allowed for a transaction.
  if (!C.GetRecord(number, false, kDirectionNone, slot, true) &&
      !C.GetRecord(number, false, kDirectionNone, slot, true))
    C.RaiseError(ARCA_KEYORRECDELETED);
  C.FCurrentRecord->Copy(*slot);
  C.PutRecord(slot);
  C.FCurrentRecord->SetIsDirty(false);
  C.FCurrentRecord->SetSize(C.FRecordSize);
  if (!C.FCachedUpdates && C.FCurrentRecord->Status() != kRecordDeleted)
    C.FCurrentRecord->SetOriginalNumber(number);
}

void TDataCursor::TRecordWriter::CheckUniqueKeys(const uint8_t* NewRecord,
                                                 const uint8_t* OldRecord) {
  TKeyBuffer key{};
  TKeyBuffer oldKey{};
  const uint8_t count = C.IndexCount();
  for (uint8_t position = 0; position <= count; ++position) {
    if (!C.GetIndexDefinition(position).KeyUnique) continue;
    C.SelectIndex(position);
    C.FIndexKeys.GetKeyValues(NewRecord, key.data());
    if (OldRecord != nullptr) {
      C.FIndexKeys.GetKeyValues(OldRecord, oldKey.data());
      if (C.FIndexKeys.CompareKeys(key.data(), oldKey.data()) == 0) continue;
    }
    TIndexTree tree(C.IndexPages(), C.FIndexKeys);
    if (tree.IsDuplicateKey(key.data())) tree.RaiseKeyViolation();
  }
}

TRecord* TDataCursor::TRecordWriter::GetSlot(int32_t RecordNumber) {
  FJournal.SaveRecord(RecordNumber);
  TRecord* slot = nullptr;
  if (!C.GetRecord(RecordNumber, false, kDirectionNone, slot, false))
    C.RaiseError(ARCA_KEYORRECDELETED);
  return slot;
}

void TDataCursor::TRecordWriter::StoreScratch(TRecord& Slot) {
  std::memset(Slot.Buffer(), 0, static_cast<size_t>(Slot.Size()));
  std::memcpy(Slot.Buffer(), C.FScratchRecord->Buffer(),
              static_cast<size_t>(std::min(Slot.Size(), C.FScratchRecord->Size())));
  // A live slot never carries the deleted status, whatever the caller's buffer held.
  Slot.SetStatus(C.FCachedUpdates ? kRecordCachedUpdate : kRecordLive);
  Slot.SetIsDirty(true);
}

void TDataCursor::TRecordWriter::SaveRecordBlobs(std::span<const uint8_t> Record) {
  for (const auto& [number, buffer] : C.RecordBlobBuffers(Record, true)) {
    FJournal.SaveBlobBuffer(*buffer);
    if (buffer->EngineAllocated()) FEngineBlobs.push_back(buffer);
  }
}

void TDataCursor::TRecordWriter::WriteRecordBlobs(std::span<uint8_t> Slot) {
  C.UpdateBlobSignatures(Slot, true);
  FBlobWritten = C.WriteChangedBlobs(Slot, true);
  C.UpdateBlobBlocks(Slot, false, true);
}

void TDataCursor::TRecordWriter::FreeRecordBlobs() {
  C.FreeEngineBlobs(FEngineBlobs);
  FEngineBlobs.clear();
}

void TDataCursor::TRecordWriter::ReleaseLastRecordBlobs() {
  if (FReleaseLastRecordBlobs && FHasBlobs && !C.FSuppressTriggers)
    C.ReleaseRecordBlobs(RecordSpan(*C.FLastRecord));
}

void TDataCursor::TRecordWriter::Flush(bool ForceIndexHeader) {
  FFlushStarted = true;
  C.FlushBuffers(false, false, true, ForceIndexHeader, FBlobWritten);
  FFlushed = true;
}

void TDataCursor::TRecordWriter::TakeCurrentRecord(const TRecord& Slot, int32_t RecordNumber) {
  if (!FPositionTaken) {
    FSavedCurrent = C.FDataTable->CreateRecord();
    FSavedCurrent->Copy(*C.FCurrentRecord);
    FSavedRecordNumber = C.FCurRecordNumber;
    FSavedBOF = C.FBOF;
    FSavedEOF = C.FEOF;
    FPositionTaken = true;
  }
  C.FCurrentRecord->Copy(Slot);
  C.FCurrentRecord->SetIsDirty(false);
  C.FCurrentRecord->SetSize(C.FRecordSize);
  if (!C.FCachedUpdates && Slot.Status() != kRecordDeleted)
    C.FCurrentRecord->SetOriginalNumber(RecordNumber);
  C.FCurRecordNumber = RecordNumber;
  C.FBOF = false;
  C.FEOF = false;
}

void TDataCursor::TRecordWriter::RestorePosition() noexcept {
  if (!FPositionTaken) return;
  C.FCurrentRecord->Copy(*FSavedCurrent);
  C.FCurRecordNumber = FSavedRecordNumber;
  C.FBOF = FSavedBOF;
  C.FEOF = FSavedEOF;
  FPositionTaken = false;
}

void TDataCursor::TRecordWriter::RestoreIndex() {
  if (C.FIndexPos == FSavedIndex) return;
  if (FSavedIndex == kNoIndexPos) {
    C.FIndexKeys.Clear();
    C.FIndexPages.reset();
    C.FIndexPos = kNoIndexPos;
    return;
  }
  C.SelectIndex(FSavedIndex);
}

void TDataCursor::TRecordWriter::Refresh(bool RefreshFilter, std::span<const uint8_t> Buffer,
                                         std::span<const uint8_t> OldBuffer, bool Deleted) {
  if (!RefreshFilter) return;
  TReadScope read(C);
  if (Deleted)
    C.RefreshRangeAndFilterDelete(FRecordNumber, Buffer);
  else
    C.RefreshRangeAndFilterUpdate(FRecordNumber, Buffer, OldBuffer);
  C.RepositionCurrentRecord();
}

void TDataCursor::TRecordWriter::Fail() noexcept {
  try {
    if (FJournal.Active()) {
      FJournal.Undo();
      // What the write's flush wrote is written over with the restored images. A journaled
      // flush that failed left the files as they were, so nothing is written then.
      if (FFlushed || (FFlushStarted && !C.FDataTable->FlushesJournaled())) {
        try {
          C.FlushBuffers(false, false, false, false, false);
        } catch (...) {
          // The images stay changed in the cache for the next flush.
        }
      }
    }
  } catch (...) {
    // The caches could not be put back: a shared table outside a transaction goes back to what
    // its files hold.
    try {
      if (!C.FExclusive && !C.FDataTable->InTransaction())
        C.FDataTable->FreeBuffers(false, true, true);
    } catch (...) {
      // Nothing more can be done here; the write's failure is raised.
    }
  }
  RestorePosition();
  Run([&] { RestoreIndex(); });
  if (FLockedRecord != 0) Run([&] { C.UnlockRecord(FLockedRecord); });
  if (FWriteLocked) Run([&] { C.WriteUnlockTable(); });
  Run([&] { ReleaseLastRecordBlobs(); });
}

}  // namespace arca
