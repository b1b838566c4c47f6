// The delete of the current record and the clean-up after it.
#include <cstring>
#include <exception>
#include <span>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/cursor/record_write_support.h"
#include "dbengine/cursor/record_writer.h"
#include "dbengine/cursor/write_journal.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/engine/engine_hooks.h"

namespace arca {

void TDataCursor::TRecordWriter::Delete(std::span<uint8_t> RecordBuffer) {
  LockTableForWrite();
  if ((C.FBOF && C.FEOF) || C.FCurRecordNumber < 1) {
    std::memset(RecordBuffer.data(), 0, C.FRecordSize);
    C.RaiseError(ARCA_NOCURRREC);
  }
  const int32_t number = C.FCurRecordNumber;
  FRecordNumber = number;
  // A record this table holds already (the lock of an edit) is released with the delete.
  if (C.FDataTable->RecordIsLocked(number))
    FLockedRecord = number;
  else
    LockRecordForWrite(number);

  ReadStoredCurrentRecord();
  const TRecord& current = *C.FCurrentRecord;
  if (current.Status() == kRecordDeleted) C.RaiseError(ARCA_KEYORRECDELETED);
  if (!C.FExclusive) {
    // The caller's copy must be of this very record: same slot, same ID, same contents.
    const uint8_t* copy = RecordBuffer.data();
    if ((!C.FCachedUpdates && RecordSlotNumber(copy) != number) ||
        RecordSlotID(copy) != current.ID() || !SameDigest(RecordSlotHash(copy), current.Hash()))
      C.RaiseError(ARCA_KEYORRECDELETED);
  }

  FJournal.Begin();
  FReleaseLastRecordBlobs = true;
  TRecord* slot = GetSlot(number);
  try {
    TKeyBuffer key{};
    const uint8_t count = C.IndexCount();
    for (uint8_t position = 0; position <= count; ++position) {
      C.SelectIndex(position);
      C.FIndexKeys.GetKeyValues(slot->Buffer(), key.data());
      TJournaledIndexPages pages(C.IndexPages(), FJournal, position);
      TIndexTree(pages, C.FIndexKeys).DeleteIndexKey(key.data());
    }
    C.FDataTable->DecRecordCount();
    if (FHasBlobs) {
      // Every chain is marked empty and stays with the slot for the next record that takes it.
      const std::span<uint8_t> slotBuffer = RecordSpan(*slot);
      C.DeleteAllBlobs(slotBuffer);
      for (const auto& [field, buffer] : C.RecordBlobBuffers(slotBuffer, true)) {
        FJournal.NoteOpenedBlobBuffer(*buffer);
        FEngineBlobs.push_back(buffer);
      }
      WriteRecordBlobs(slotBuffer);
    }
    C.DeallocateRecord(*slot);
    TakeCurrentRecord(*slot, number);
  } catch (...) {
    C.PutRecord(slot);
    throw;
  }
  C.PutRecord(slot);
  Flush(true);
  TRecord& scratch = *C.FScratchRecord;
  ZeroRecord(scratch);
  scratch.SetNumber(number);
  if (!C.FSuppressTriggers)
    C.DataEngine().Trigger(kTriggerAfterDelete, &C.FDataDirectory->DataSession(), C.FDataDirectory,
                           &C, number, scratch.Buffer(), C.FLastRecord->Buffer());
  FreeRecordBlobs();
}

void TDataCursor::TRecordWriter::FinishDelete(bool RefreshFilter,
                                              std::span<const uint8_t> RecordBuffer) {
  FJournal.End();
  Run([&] { RestoreIndex(); });
  Run([&] { Refresh(RefreshFilter, RecordBuffer, {}, true); });
  if (FLockedRecord != 0) Run([&] { C.UnlockRecord(FLockedRecord); });
  if (FWriteLocked) Run([&] { C.WriteUnlockTable(); });
  Run([&] { ReleaseLastRecordBlobs(); });
  if (FCleanupFailure) std::rethrow_exception(FCleanupFailure);
}

}  // namespace arca
