// The insert of a record and the clean-up after it.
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

// Works in two phases. Up to FJournal.Begin the new record is built and checked in the scratch
// record, so a refused value or key leaves nothing to undo. After it the slot, indexes and BLOB
// chains change under the journal, and the flush follows.
void TDataCursor::TRecordWriter::Append(std::span<uint8_t> RecordBuffer, bool SetRecordHash,
                                        bool SkipKeyChecks, bool SkipAutoInc, bool CopyRecordNo) {
  int32_t number = 0;
  for (int32_t attempts = 0;;) {
    LockTableForWrite();
    // Asked again on each pass: while the region was given back for the wait, another session may
    // have used the free slot.
    number = FCursor.FDataTable->GetNextFreeRecordNumber();
    FRecordNumber = number;
    FCursor.FLastRecord->SetNumber(number);
    if (LockRecordForWrite(number, attempts)) break;
  }

  TRecord& scratch = *FCursor.FScratchRecord;
  // The size is set first because ZeroRecord clears only Size() bytes.
  scratch.SetSize(FCursor.FRecordSize);
  ZeroRecord(scratch);
  scratch.SetNumber(number);
  std::memcpy(scratch.Buffer(), RecordBuffer.data(), FCursor.FRecordSize);
  if (!CopyRecordNo) SetRecordSlotNumber(scratch.Buffer(), 0);
  const std::span<uint8_t> scratchBuffer = RecordSpan(scratch);
  // Generated values go into the scratch record before the checks, so that validity, hash and
  // unique keys are judged on what will be stored.
  if (FCursor.FHasAutoIncFields && !SkipAutoInc) FCursor.SetAutoIncFields(scratchBuffer, false);
  if (FCursor.FHasValidityChecks) FCursor.CheckRecordValidity(scratchBuffer);
  FCursor.SetRecordID(scratchBuffer, false);
  if (SetRecordHash) SetRecordSlotHash(scratch.Buffer(), FCursor.CalcRecordHash(scratchBuffer));
  if (!SkipKeyChecks) CheckUniqueKeys(scratch.Buffer(), nullptr);

  // Nothing has changed so far; from here on every change is journaled. Inside a transaction the
  // flush below leaves the changed buffers in the caches.
  FJournal.Begin(FCursor.FDataTable->InTransaction());
  // Must precede AllocateRecord, so the journal holds the slot as it was before the insert.
  FJournal.SaveRecord(number);
  TRecord* slot = FCursor.AllocateRecord();
  try {
    // The lock and the saved image belong to the number chosen above; a different slot would have
    // neither.
    if (slot->Number() != number) FCursor.RaiseError(ARCA_FILECORRUPT);
    if (FHasBlobs) {
      SaveRecordBlobs(scratchBuffer);
      // The slot's chains (those of the deleted record it held) pass to the new record.
      FCursor.CopyBlobBlocks(RecordSpan(*slot), scratchBuffer, true);
    }
    StoreScratch(*slot);
    FCursor.FDataTable->IncRecordCount();
    const std::span<uint8_t> slotBuffer = RecordSpan(*slot);
    if (FCursor.FHasAutoIncFields) FCursor.SetAutoIncFields(slotBuffer, true);
    FCursor.SetRecordID(slotBuffer, true);

    TKeyBuffer key;
    const uint8_t count = FCursor.FDeferSecondaryIndexes ? 0 : FCursor.IndexCount();
    // With IndexCount 2 and only the primary index deferred, positions 1 and 2 are filled. With
    // both deferred the loop runs from 1 to 0, so not at all.
    for (uint8_t position = FCursor.FDeferPrimaryIndex ? 1 : 0; position <= count; ++position) {
      const TIndexKeys& keys = KeysOf(position);
      keys.GetKeyValues(slot->Buffer(), key.data());
      TIndexFilePages filePages = PagesOf(position);
      TJournaledIndexPages pages(filePages, FJournal, position);
      TIndexTree(pages, keys).AddIndexKey(key.data(), number);
    }
    if (FCursor.HasTextIndex()) {
      FCursor.SelectIndex(kTextIndexPos);
      TJournaledIndexPages pages(FCursor.IndexPages(), FJournal, kTextIndexPos);
      FCursor.AddTextIndexKeys(slotBuffer, number, pages);
    }
    if (FHasBlobs) WriteRecordBlobs(slotBuffer);

    TakeCurrentRecord(*slot, number);
    SetRecordSlotNumber(RecordBuffer.data(), number);
  } catch (...) {
    // The slot is held from AllocateRecord on and has to be given back on both paths; on success
    // this happens before the flush.
    FCursor.PutRecord(slot);
    throw;
  }
  FCursor.PutRecord(slot);
  Flush(true);
  RunAfterTrigger(kTriggerAfterInsert, number, FCursor.FCurrentRecord->Buffer());
}

void TDataCursor::TRecordWriter::FinishAppend(bool RefreshFilter) {
  FJournal.End();
  Run([&] { RestoreIndex(); });
  Run([&] {
    const std::span<const uint8_t> current = RecordSpan(*FCursor.FCurrentRecord);
    Refresh(RefreshFilter, current, current, false);
  });
  // The locks go after the refresh, which therefore still runs under them.
  if (FLockedRecord != 0) Run([&] { FCursor.UnlockRecord(FLockedRecord); });
  if (FWriteLocked) Run([&] { FCursor.WriteUnlockTable(); });
  if (FCleanupFailure) std::rethrow_exception(FCleanupFailure);
}

}  // namespace arca
