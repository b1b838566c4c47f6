// The shared steps of one record write: the error hook, locks, the stored record, the unique-key
// check, slots, BLOB buffers, the flush, the cursor position and index, and the undo of a failure.
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <span>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/cursor/record_write_support.h"
#include "dbengine/cursor/record_writer.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/engine/engine_hooks.h"
#include "dbengine/storage/engine/engine_link.h"
#include "dbengine/storage/lock_file.h"
#include "dbengine/storage/table_locks.h"
#include "platform/rtl/silent_abort.h"

namespace arca {

void TDataCursor::TJournalStorageDeleter::operator()(TWriteJournalStorage* Storage) const {
  delete Storage;
}

// Both bare throws re-raise the exception being handled, so this may only be called while one is.
// With triggers suppressed the hook is not asked at all.
void TDataCursor::TRecordWriter::OfferError(TDataCursor& Cursor, uint8_t ErrorType,
                                            int32_t RecordNumber, std::span<uint8_t> RecordBuffer,
                                            int32_t& Retries) {
  if (Cursor.FSuppressTriggers) throw;
  // Fail is the default: a hook that leaves the response alone ends in the throw at the bottom.
  uint8_t response = kErrorResponseFail;
  Cursor.DataEngine().Error(ErrorType, &Cursor.FDataDirectory->DataSession(), Cursor.FDataDirectory,
                            &Cursor, RecordNumber, RecordBuffer.data(), std::current_exception(),
                            response);
  if (response == kErrorResponseAbort) platform::Abort();
  // Retries belongs to the caller and counts across attempts. Once it reaches kMaxWriteRetries, a
  // retry answer falls through to the throw as well.
  if (response == kErrorResponseRetry && Retries < kMaxWriteRetries) {
    ++Retries;
    return;
  }
  throw;
}

void TDataCursor::TRecordWriter::LockTableForWrite() {
  TDataTable& table = *FCursor.FDataTable;
  // On this path and the nested one below, FWriteLocked stays false, so the clean-up does not
  // release a lock this write did not take.
  if (table.InTransaction()) {
    FCursor.CheckForChanges();
    return;
  }
  // A write from a trigger of a write on this table runs under the lock the outer write holds.
  const TDataTableLocks* locks = table.DataTableLocks();
  if (locks != nullptr && locks->HasLockState(lsWriteLocked)) return;
  FCursor.WriteLockTable();
  // Set only after the lock call returned: if that call raises, Fail must not unlock a region that
  // was never taken.
  FWriteLocked = true;
}

bool TDataCursor::TRecordWriter::LockRecordForWrite(int32_t RecordNumber, int32_t& Attempts) {
  TDataTable& table = *FCursor.FDataTable;
  // The first three tests and the lock check pick the ordinary lock. Without FWriteLocked there is
  // no region of this write to give back, so the single try with a restart would gain nothing.
  if (!FWriteLocked || FCursor.FExclusive || FCursor.FMarkedReadOnly ||
      table.CheckForRecordLock(RecordNumber)) {
    FCursor.LockRecord(RecordNumber);
    FLockedRecord = RecordNumber;
    return true;
  }
  try {
    FCursor.LockRecordOnce(RecordNumber);
  } catch (const EEngineError& e) {
    // With LockRetries at 3 and Attempts starting at 0, the first three refusals return false and
    // the fourth is raised. Any other error is raised at once.
    if (e.ErrorCode() != ARCA_RECLOCKFAILED || Attempts >= table.LockRetries()) throw;
    FCursor.WriteUnlockTable();
    // Cleared before the wait, so that a failure from here on does not make Fail release the
    // region a second time. The next LockTableForWrite sets it again.
    FWriteLocked = false;
    ++Attempts;
    LockRetryWait(table.LockWait());
    return false;
  }
  FLockedRecord = RecordNumber;
  return true;
}

void TDataCursor::TRecordWriter::ReadStoredCurrentRecord() {
  const int32_t number = FCursor.FCurRecordNumber;
  TRecord* slot = nullptr;
  // Under the write lock a read never finds the table changed; once is allowed for a transaction.
  if (!FCursor.GetRecord(number, false, kDirectionNone, slot, true) &&
      !FCursor.GetRecord(number, false, kDirectionNone, slot, true))
    FCursor.RaiseError(ARCA_KEYORRECDELETED);
  // The slot is copied before PutRecord gives it back; after that the pointer must not be used.
  FCursor.FCurrentRecord->Copy(*slot);
  FCursor.PutRecord(slot);
  FCursor.FCurrentRecord->SetIsDirty(false);
  FCursor.FCurrentRecord->SetSize(FCursor.FRecordSize);
  if (!FCursor.FCachedUpdates && FCursor.FCurrentRecord->Status() != kRecordDeleted)
    FCursor.FCurrentRecord->SetOriginalNumber(number);
}

// Looks in three places: the active index's keys, the keys the cursor keeps between writes, and
// this writer's single spare set. A reference to the spare set is good only until a call for
// another position reloads it, so use it before asking for the next index.
const TIndexKeys& TDataCursor::TRecordWriter::KeysOf(uint8_t Position) {
  if (Position == FCursor.FIndexPos) return FCursor.FIndexKeys;
  if (FCursor.FKeepWriteKeys && Position < kMaxIndexDefinitions) {
    std::unique_ptr<TIndexKeys>& kept = FCursor.FWriteKeys[Position];
    if (!kept) {
      // Loaded into a local first: if the load raises, the kept entry stays empty and the next
      // call loads again instead of returning half-loaded keys.
      auto keys = std::make_unique<TIndexKeys>();
      FCursor.LoadIndexKeys(Position, *keys);
      kept = std::move(keys);
    }
    return *kept;
  }
  if (Position != FKeysPos) {
    // Marked as holding no index while the load runs, so that a load that raises cannot leave
    // FKeys passing for the index it held before.
    FKeysPos = kNoIndexPos;
    if (!FKeys) FKeys.emplace();
    FCursor.LoadIndexKeys(Position, *FKeys);
    FKeysPos = Position;
  }
  return *FKeys;
}

TIndexFilePages TDataCursor::TRecordWriter::PagesOf(uint8_t Position) {
  return TIndexFilePages(FCursor.FDataTable->IndexFile(), Position, &FCursor);
}

// Compares raw field bytes without building keys, which makes it a cheap first test. A true result
// only means that the keys have to be built and compared.
bool TDataCursor::TRecordWriter::KeyFieldsDiffer(uint8_t Position, const uint8_t* First,
                                                 const uint8_t* Second) const {
  const TIndexDefinition& definition = FCursor.GetIndexDefinition(Position);
  const int32_t count = std::min<int32_t>(definition.KeyFieldCount, kMaxIndexKeyFields);
  for (int32_t i = 0; i < count; ++i) {
    const auto number = static_cast<int16_t>(definition.KeyFields[size_t(i)]);
    const TFieldDefinition* field = FCursor.FAlteringStructure
                                        ? FCursor.FDataTable->GetFieldDefinitionByNumber(number)
                                        : FCursor.FDataTable->GetFieldDefinitionByPos(number);
    // Such a field has no stored bytes to compare here, so the answer is the cautious one.
    if (field == nullptr || field->FieldNum < 0) return true;
    // A field with DataSize 4 is compared over 5 bytes, so a change from null to a zero value
    // counts as a difference.
    const size_t bytes = size_t(field->DataSize) + 1;  // the null-flag byte and the value
    if (std::memcmp(First + field->Offset, Second + field->Offset, bytes) != 0) return true;
  }
  // A key that allows duplicates ends in the record ID.
  return !definition.KeyUnique &&
         std::memcmp(First + kRecordIDOffset, Second + kRecordIDOffset, sizeof(int32_t)) != 0;
}

void TDataCursor::TRecordWriter::CheckUniqueKeys(const uint8_t* NewRecord,
                                                 const uint8_t* OldRecord) {
  TKeyBuffer key;
  TKeyBuffer oldKey;
  const uint8_t count = FCursor.IndexCount();
  // The bound is inclusive because position 0 comes on top of the count: with IndexCount 2,
  // positions 0, 1 and 2 are visited.
  for (uint8_t position = 0; position <= count; ++position) {
    if (!FCursor.GetIndexDefinition(position).KeyUnique) continue;
    if (position == kPrimaryIndexPos && FCursor.FDeferPrimaryIndex) continue;
    if (OldRecord != nullptr && !KeyFieldsDiffer(position, OldRecord, NewRecord)) continue;
    const TIndexKeys& keys = KeysOf(position);
    keys.GetKeyValues(NewRecord, key.data());
    if (OldRecord != nullptr) {
      keys.GetKeyValues(OldRecord, oldKey.data());
      // Differing field bytes can still give equal keys. On an update the old key is the record's
      // own entry in the index, so looking it up would report the record as a duplicate of itself.
      if (keys.CompareKeys(key.data(), oldKey.data()) == 0) continue;
    }
    TIndexFilePages pages = PagesOf(position);
    TIndexTree tree(pages, keys);
    if (tree.IsDuplicateKey(key.data())) tree.RaiseKeyViolation();
  }
}

TRecord* TDataCursor::TRecordWriter::GetSlot(int32_t RecordNumber) {
  // The image has to be journaled before the caller gets the slot to change, or Undo would have
  // nothing to put back. The caller must return the slot with PutRecord.
  FJournal.SaveRecord(RecordNumber);
  TRecord* slot = nullptr;
  if (!FCursor.GetRecord(RecordNumber, false, kDirectionNone, slot, false))
    FCursor.RaiseError(ARCA_KEYORRECDELETED);
  return slot;
}

void TDataCursor::TRecordWriter::StoreScratch(TRecord& Slot) {
  // Cleared over its full size first: when the scratch record is shorter than the slot, the tail
  // is left zero instead of keeping bytes of the previous record.
  std::memset(Slot.Buffer(), 0, static_cast<size_t>(Slot.Size()));
  std::memcpy(Slot.Buffer(), FCursor.FScratchRecord->Buffer(),
              static_cast<size_t>(std::min(Slot.Size(), FCursor.FScratchRecord->Size())));
  // A live slot never carries the deleted status, whatever the caller's buffer held.
  Slot.SetStatus(FCursor.FCachedUpdates ? kRecordCachedUpdate : kRecordLive);
  Slot.SetIsDirty(true);
}

void TDataCursor::TRecordWriter::SaveRecordBlobs(std::span<const uint8_t> Record) {
  for (const auto& [number, buffer] : FCursor.RecordBlobBuffers(Record, true)) {
    FJournal.SaveBlobBuffer(*buffer);
    // Remembered here because the slot loses its handles in WriteRecordBlobs; FreeRecordBlobs then
    // works from this list.
    if (buffer->EngineAllocated()) FEngineBlobs.push_back(buffer);
  }
}

void TDataCursor::TRecordWriter::WriteRecordBlobs(std::span<uint8_t> Slot) {
  FCursor.UpdateBlobSignatures(Slot, true);
  FBlobWritten = FCursor.WriteChangedBlobs(Slot, true);
  // Has to come last: it replaces the handles by which the two calls above find the record's
  // buffers. FBlobWritten is kept for the flush.
  FCursor.UpdateBlobBlocks(Slot, false, true);
}

void TDataCursor::TRecordWriter::RunAfterTrigger(uint8_t TriggerType, int32_t RecordNumber,
                                                 uint8_t* Buffer) {
  if (!FCursor.FSuppressTriggers)
    FCursor.DataEngine().Trigger(TriggerType, &FCursor.FDataDirectory->DataSession(),
                                 FCursor.FDataDirectory, &FCursor, RecordNumber, Buffer,
                                 FCursor.FLastRecord->Buffer());
  // Outside the condition, since the engine's buffers have to go even when no trigger runs.
  FreeRecordBlobs();
}

void TDataCursor::TRecordWriter::FreeRecordBlobs() {
  FCursor.FreeEngineBlobs(FEngineBlobs);
  // Cleared so that a further call does not free the same buffers again.
  FEngineBlobs.clear();
}

void TDataCursor::TRecordWriter::ReleaseLastRecordBlobs() {
  if (FReleaseLastRecordBlobs && FHasBlobs && !FCursor.FSuppressTriggers)
    FCursor.ReleaseRecordBlobs(RecordSpan(*FCursor.FLastRecord));
}

void TDataCursor::TRecordWriter::Flush(bool ForceIndexHeader) {
  // The two flags bracket the flush: if it raises, only FFlushStarted is set, and Fail can tell a
  // broken flush from a completed one and from none.
  FFlushStarted = true;
  FCursor.FlushBuffers(false, false, true, ForceIndexHeader, FBlobWritten);
  FFlushed = true;
}

void TDataCursor::TRecordWriter::TakeCurrentRecord(const TRecord& Slot, int32_t RecordNumber) {
  // Only the first call of a write saves the position. A later one would save the record this
  // write itself put there, and a failure would then restore the wrong place.
  if (!FPositionTaken) {
    std::unique_ptr<TRecord>& saved = FJournal.SavedCurrent();
    // The saved record is reused between writes, but only when it was made for this table's
    // current data file.
    if (!saved || &saved->BufferedFile() != &FCursor.FDataTable->DataFile())
      saved = FCursor.FDataTable->CreateRecord();
    saved->Copy(*FCursor.FCurrentRecord);
    FSavedRecordNumber = FCursor.FCurRecordNumber;
    FSavedBOF = FCursor.FBOF;
    FSavedEOF = FCursor.FEOF;
    // Set after everything is saved, so RestorePosition never works from a half-saved position.
    FPositionTaken = true;
  }
  FCursor.FCurrentRecord->Copy(Slot);
  FCursor.FCurrentRecord->SetIsDirty(false);
  FCursor.FCurrentRecord->SetSize(FCursor.FRecordSize);
  if (!FCursor.FCachedUpdates && Slot.Status() != kRecordDeleted)
    FCursor.FCurrentRecord->SetOriginalNumber(RecordNumber);
  FCursor.FCurRecordNumber = RecordNumber;
  FCursor.FBOF = false;
  FCursor.FEOF = false;
}

void TDataCursor::TRecordWriter::RestorePosition() noexcept {
  if (!FPositionTaken) return;
  FCursor.FCurrentRecord->Copy(*FJournal.SavedCurrent());
  FCursor.FCurRecordNumber = FSavedRecordNumber;
  FCursor.FBOF = FSavedBOF;
  FCursor.FEOF = FSavedEOF;
  FPositionTaken = false;
}

void TDataCursor::TRecordWriter::RestoreIndex() {
  if (FCursor.FIndexPos == FSavedIndex) return;
  // The cursor had no active index before the write, so there is none to select; the keys and
  // pages of the one selected meanwhile are dropped.
  if (FSavedIndex == kNoIndexPos) {
    FCursor.FIndexKeys.Clear();
    FCursor.FIndexPages.reset();
    FCursor.FIndexPos = kNoIndexPos;
    return;
  }
  FCursor.SelectIndex(FSavedIndex);
}

void TDataCursor::TRecordWriter::Refresh(bool RefreshFilter, std::span<const uint8_t> Buffer,
                                         std::span<const uint8_t> OldBuffer, bool Deleted) {
  if (!RefreshFilter) return;
  TReadScope read(FCursor);
  // A delete needs only the removed record's bytes, while an insert or update passes old and new.
  // Repositioning follows, once range and filter are up to date.
  if (Deleted)
    FCursor.RefreshRangeAndFilterDelete(FRecordNumber, Buffer);
  else
    FCursor.RefreshRangeAndFilterUpdate(FRecordNumber, Buffer, OldBuffer);
  FCursor.RepositionCurrentRecord();
}

// The order matters: images are undone and, where needed, flushed while this write's locks are
// still held, and the locks go last. Each later step goes through Run, so one that fails does not
// keep the next from running; the failure Run stores is not raised here.
void TDataCursor::TRecordWriter::Fail() noexcept {
  try {
    if (FJournal.Active()) {
      FJournal.Undo();
      // What the write's flush wrote is written over with the restored images. A journaled
      // flush that failed left the files as they were, so nothing is written then.
      if (FFlushed || (FFlushStarted && !FCursor.FDataTable->FlushesJournaled())) {
        try {
          FCursor.FlushBuffers(false, false, false, false, false);
        } catch (...) {
          // The images stay changed in the cache for the next flush.
        }
      }
    }
  } catch (...) {
    // The caches could not be put back: a shared table outside a transaction goes back to what
    // its files hold.
    try {
      if (!FCursor.FExclusive && !FCursor.FDataTable->InTransaction())
        FCursor.FDataTable->FreeBuffers(false, true, true);
    } catch (...) {
      // Nothing more can be done here; the write's failure is raised.
    }
  }
  RestorePosition();
  Run([&] { RestoreIndex(); });
  // Zero means no record was locked.
  if (FLockedRecord != 0) Run([&] { FCursor.UnlockRecord(FLockedRecord); });
  if (FWriteLocked) Run([&] { FCursor.WriteUnlockTable(); });
  Run([&] { ReleaseLastRecordBlobs(); });
}

}  // namespace arca
