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

void TDataCursor::TRecordWriter::Modify(std::span<uint8_t> RecordBuffer, bool SkipKeyChecks) {
  LockTableForWrite();
  if ((C.FBOF && C.FEOF) || C.FCurRecordNumber < 1) C.RaiseError(ARCA_NOCURRREC);
  const int32_t number = C.FCurRecordNumber;
  FRecordNumber = number;
  // The stored record, not the cursor's copy, is what the write replaces.
  ReadStoredCurrentRecord();
  const TRecord& current = *C.FCurrentRecord;
  const TRecord& last = *C.FLastRecord;
  if (current.Status() == kRecordDeleted) C.RaiseError(ARCA_KEYORRECDELETED);
  const bool optimistic = C.FDataDirectory->DataSession().LockProtocol() == lpOptimistic;
  if (!C.FExclusive) {
    // The image of the edit must be this very record: same slot and ID and, unless the edit's
    // record lock kept it, the same contents. A pessimistic write without an edit image (ID 0)
    // has nothing to compare.
    const bool sameRecord =
        (C.FCachedUpdates || last.OriginalNumber() == number) && last.ID() == current.ID();
    if (optimistic ? !sameRecord || !SameDigest(last.Hash(), current.Hash())
                   : last.ID() != 0 && !sameRecord)
      C.RaiseError(ARCA_KEYORRECDELETED);
    if (optimistic) LockRecordForWrite(number);
  }

  TRecord& scratch = *C.FScratchRecord;
  scratch.SetSize(C.FRecordSize);
  ZeroRecord(scratch);
  scratch.SetNumber(number);
  std::memcpy(scratch.Buffer(), RecordBuffer.data(), C.FRecordSize);
  const std::span<uint8_t> scratchBuffer = RecordSpan(scratch);
  if (C.FHasValidityChecks) C.CheckRecordValidity(scratchBuffer);
  if (!C.FSuppressRecordIDs) scratch.SetID(current.ID());
  if (!C.FCachedUpdates) SetRecordSlotHash(scratch.Buffer(), C.CalcRecordHash(scratchBuffer));
  if (!SkipKeyChecks) CheckUniqueKeys(scratch.Buffer(), current.Buffer());

  FJournal.Begin();
  FReleaseLastRecordBlobs = true;
  if (FHasBlobs) SaveRecordBlobs(scratchBuffer);
  TRecord* slot = GetSlot(number);
  bool keysChanged = false;
  try {
    StoreScratch(*slot);
    if (FHasBlobs) C.KeepStoredBlobChains(RecordSpan(current), RecordSpan(*slot));
    C.SetRecordID(RecordSpan(*slot), true);

    TKeyBuffer oldKey{};
    TKeyBuffer newKey{};
    const uint8_t count = C.IndexCount();
    for (uint8_t position = 0; position <= count; ++position) {
      C.SelectIndex(position);
      C.FIndexKeys.GetKeyValues(current.Buffer(), oldKey.data());
      C.FIndexKeys.GetKeyValues(slot->Buffer(), newKey.data());
      if (C.FIndexKeys.CompareKeys(oldKey.data(), newKey.data()) == 0) continue;
      TJournaledIndexPages pages(C.IndexPages(), FJournal, position);
      TIndexTree(pages, C.FIndexKeys).ReplaceIndexKey(oldKey.data(), newKey.data(), number);
      keysChanged = true;
    }
    if (FHasBlobs) WriteRecordBlobs(RecordSpan(*slot));

    TakeCurrentRecord(*slot, number);
    scratch.Copy(*C.FCurrentRecord);
  } catch (...) {
    C.PutRecord(slot);
    throw;
  }
  C.PutRecord(slot);
  Flush(keysChanged);
  if (!C.FSuppressTriggers)
    C.DataEngine().Trigger(kTriggerAfterUpdate, &C.FDataDirectory->DataSession(), C.FDataDirectory,
                           &C, number, scratch.Buffer(), C.FLastRecord->Buffer());
  FreeRecordBlobs();
}

void TDataCursor::TRecordWriter::FinishModify(bool RefreshFilter, bool UnlockIt) {
  FJournal.End();
  const bool pessimistic = C.FDataDirectory->DataSession().LockProtocol() == lpPessimistic;
  if (UnlockIt && pessimistic && C.FDataTable->RecordIsLocked(FRecordNumber))
    Run([&] { C.UnlockRecord(FRecordNumber); });
  Run([&] { RestoreIndex(); });
  Run([&] {
    Refresh(RefreshFilter, RecordSpan(*C.FCurrentRecord), RecordSpan(*C.FLastRecord), false);
  });
  if (FLockedRecord != 0) Run([&] { C.UnlockRecord(FLockedRecord); });
  if (FWriteLocked) Run([&] { C.WriteUnlockTable(); });
  Run([&] { ReleaseLastRecordBlobs(); });
  if (FCleanupFailure) std::rethrow_exception(FCleanupFailure);
}

}  // namespace arca
