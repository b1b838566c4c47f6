// The update of the current record and the clean-up after it.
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

// Works in three stages: lock and compare with the stored record, build and check the new image in
// the scratch record, then write slot, indexes and BLOBs under the journal. Validity and key
// errors are raised before FJournal.Begin(), so they leave the indexes as they were. FinishModify
// ends the journal and releases the locks.
void TDataCursor::TRecordWriter::Modify(std::span<uint8_t> RecordBuffer, bool SkipKeyChecks) {
  // Both are references to the cursor's own records, so what ReadStoredCurrentRecord loads in each
  // pass of the loop shows through current.
  const TRecord& current = *FCursor.FCurrentRecord;
  const TRecord& last = *FCursor.FLastRecord;
  const bool optimistic = FCursor.FDataDirectory->DataSession().LockProtocol() == lpOptimistic;
  int32_t number = 0;
  for (int32_t attempts = 0;;) {
    LockTableForWrite();
    if ((FCursor.FBOF && FCursor.FEOF) || FCursor.FCurRecordNumber < 1)
      FCursor.RaiseError(ARCA_NOCURRREC);
    number = FCursor.FCurRecordNumber;
    FRecordNumber = number;
    // The stored record, not the cursor's copy, is what the write replaces.
    ReadStoredCurrentRecord();
    if (current.Status() == kRecordDeleted) FCursor.RaiseError(ARCA_KEYORRECDELETED);
    // Exclusive use needs neither the comparison nor a record lock.
    if (FCursor.FExclusive) break;
    // The image of the edit must be this very record: same slot and ID and, unless the edit's
    // record lock kept it, the same contents. A pessimistic write without an edit image (ID 0)
    // has nothing to compare.
    const bool sameRecord =
        (FCursor.FCachedUpdates || last.OriginalNumber() == number) && last.ID() == current.ID();
    // With ID 7 on both sides but different digests, an optimistic write is refused and a
    // pessimistic one goes on.
    if (optimistic ? !sameRecord || !SameDigest(last.Hash(), current.Hash())
                   : last.ID() != 0 && !sameRecord)
      FCursor.RaiseError(ARCA_KEYORRECDELETED);
    // Only an optimistic write takes its record lock here. If that fails, the next pass reads and
    // compares the stored record again, as it may have changed in between.
    if (!optimistic || LockRecordForWrite(number, attempts)) break;
  }

  TRecord& scratch = *FCursor.FScratchRecord;
  scratch.SetSize(FCursor.FRecordSize);
  ZeroRecord(scratch);
  scratch.SetNumber(number);
  std::memcpy(scratch.Buffer(), RecordBuffer.data(), FCursor.FRecordSize);
  const std::span<uint8_t> scratchBuffer = RecordSpan(scratch);
  if (FCursor.FHasValidityChecks) FCursor.CheckRecordValidity(scratchBuffer);
  // The copy above brought in the caller's ID; the stored one replaces it, so an update keeps the
  // record's identity.
  if (!FCursor.FSuppressRecordIDs) scratch.SetID(current.ID());
  if (!FCursor.FCachedUpdates)
    SetRecordSlotHash(scratch.Buffer(), FCursor.CalcRecordHash(scratchBuffer));
  if (!SkipKeyChecks) CheckUniqueKeys(scratch.Buffer(), current.Buffer());

  FJournal.Begin();
  FReleaseLastRecordBlobs = true;
  if (FHasBlobs) SaveRecordBlobs(scratchBuffer);
  TRecord* slot = GetSlot(number);
  bool keysChanged = false;
  try {
    StoreScratch(*slot);
    if (FHasBlobs) FCursor.KeepStoredBlobChains(RecordSpan(current), RecordSpan(*slot));
    FCursor.SetRecordID(RecordSpan(*slot), true);

    TKeyBuffer oldKey;
    TKeyBuffer newKey;
    const uint8_t count = FCursor.IndexCount();
    for (uint8_t position = 0; position <= count; ++position) {
      // Two filters spare index pages: unchanged key fields skip the building of keys, and keys
      // that still compare equal skip the tree.
      if (!KeyFieldsDiffer(position, current.Buffer(), slot->Buffer())) continue;
      const TIndexKeys& keys = KeysOf(position);
      keys.GetKeyValues(current.Buffer(), oldKey.data());
      keys.GetKeyValues(slot->Buffer(), newKey.data());
      if (keys.CompareKeys(oldKey.data(), newKey.data()) == 0) continue;
      TIndexFilePages filePages = PagesOf(position);
      TJournaledIndexPages pages(filePages, FJournal, position);
      TIndexTree(pages, keys).ReplaceIndexKey(oldKey.data(), newKey.data(), number);
      // Stays false when no key moved, and Flush is told so.
      keysChanged = true;
    }
    if (FCursor.HasTextIndex()) {
      FCursor.SelectIndex(kTextIndexPos);
      TJournaledIndexPages pages(FCursor.IndexPages(), FJournal, kTextIndexPos);
      if (FCursor.UpdateTextIndexKeys(RecordSpan(*slot), RecordSpan(current), number, pages))
        keysChanged = true;
    }
    if (FHasBlobs) WriteRecordBlobs(RecordSpan(*slot));

    // The old keys and the old text are read from current, so the new record may take its place
    // only after all index work.
    TakeCurrentRecord(*slot, number);
    // The after-update trigger sees the record as it was finally stored, not the image first built
    // in scratch.
    scratch.Copy(*FCursor.FCurrentRecord);
  } catch (...) {
    FCursor.PutRecord(slot);
    throw;
  }
  FCursor.PutRecord(slot);
  Flush(keysChanged);
  RunAfterTrigger(kTriggerAfterUpdate, number, scratch.Buffer());
}

// Unlike FinishDelete, this may first release the lock that a pessimistic edit holds on the
// record; with UnlockIt false that lock stays. FLockedRecord is handled separately, after the
// index and the view are restored, and the table lock goes last.
void TDataCursor::TRecordWriter::FinishModify(bool RefreshFilter, bool UnlockIt) {
  FJournal.End();
  const bool pessimistic = FCursor.FDataDirectory->DataSession().LockProtocol() == lpPessimistic;
  if (UnlockIt && pessimistic && FCursor.FDataTable->RecordIsLocked(FRecordNumber))
    Run([&] { FCursor.UnlockRecord(FRecordNumber); });
  Run([&] { RestoreIndex(); });
  Run([&] {
    Refresh(RefreshFilter, RecordSpan(*FCursor.FCurrentRecord), RecordSpan(*FCursor.FLastRecord),
            false);
  });
  if (FLockedRecord != 0) Run([&] { FCursor.UnlockRecord(FLockedRecord); });
  if (FWriteLocked) Run([&] { FCursor.WriteUnlockTable(); });
  Run([&] { ReleaseLastRecordBlobs(); });
  if (FCleanupFailure) std::rethrow_exception(FCleanupFailure);
}

}  // namespace arca
