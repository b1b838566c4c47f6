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

void TDataCursor::TRecordWriter::Append(std::span<uint8_t> RecordBuffer, bool SetRecordHash,
                                        bool SkipKeyChecks, bool SkipAutoInc, bool CopyRecordNo) {
  LockTableForWrite();
  const int32_t number = C.FDataTable->GetNextFreeRecordNumber();
  FRecordNumber = number;
  C.FLastRecord->SetNumber(number);
  LockRecordForWrite(number);

  TRecord& scratch = *C.FScratchRecord;
  scratch.SetSize(C.FRecordSize);
  ZeroRecord(scratch);
  scratch.SetNumber(number);
  std::memcpy(scratch.Buffer(), RecordBuffer.data(), C.FRecordSize);
  if (!CopyRecordNo) SetRecordSlotNumber(scratch.Buffer(), 0);
  const std::span<uint8_t> scratchBuffer = RecordSpan(scratch);
  if (C.FHasAutoIncFields && !SkipAutoInc) C.SetAutoIncFields(scratchBuffer, false);
  if (C.FHasValidityChecks) C.CheckRecordValidity(scratchBuffer);
  C.SetRecordID(scratchBuffer, false);
  if (SetRecordHash) SetRecordSlotHash(scratch.Buffer(), C.CalcRecordHash(scratchBuffer));
  if (!SkipKeyChecks) CheckUniqueKeys(scratch.Buffer(), nullptr);

  // Nothing has changed so far; from here on every change is journaled.
  FJournal.Begin();
  FJournal.SaveRecord(number);
  TRecord* slot = C.AllocateRecord();
  try {
    if (slot->Number() != number) C.RaiseError(ARCA_FILECORRUPT);
    if (FHasBlobs) {
      SaveRecordBlobs(scratchBuffer);
      // The slot's chains (those of the deleted record it held) pass to the new record.
      C.CopyBlobBlocks(RecordSpan(*slot), scratchBuffer, true);
    }
    // Tables with a full-text index are refused before the write: their keys belong after the
    // index keys.
    StoreScratch(*slot);
    C.FDataTable->IncRecordCount();
    const std::span<uint8_t> slotBuffer = RecordSpan(*slot);
    if (C.FHasAutoIncFields) C.SetAutoIncFields(slotBuffer, true);
    C.SetRecordID(slotBuffer, true);

    TKeyBuffer key{};
    const uint8_t count = C.IndexCount();
    for (uint8_t position = 0; position <= count; ++position) {
      C.SelectIndex(position);
      C.FIndexKeys.GetKeyValues(slot->Buffer(), key.data());
      TJournaledIndexPages pages(C.IndexPages(), FJournal, position);
      TIndexTree(pages, C.FIndexKeys).AddIndexKey(key.data(), number);
    }
    if (FHasBlobs) WriteRecordBlobs(slotBuffer);

    TakeCurrentRecord(*slot, number);
    SetRecordSlotNumber(RecordBuffer.data(), number);
  } catch (...) {
    C.PutRecord(slot);
    throw;
  }
  C.PutRecord(slot);
  Flush(true);
  if (!C.FSuppressTriggers)
    C.DataEngine().Trigger(kTriggerAfterInsert, &C.FDataDirectory->DataSession(), C.FDataDirectory,
                           &C, number, C.FCurrentRecord->Buffer(), C.FLastRecord->Buffer());
  FreeRecordBlobs();
}

void TDataCursor::TRecordWriter::FinishAppend(bool RefreshFilter) {
  FJournal.End();
  Run([&] { RestoreIndex(); });
  Run([&] {
    const std::span<const uint8_t> current = RecordSpan(*C.FCurrentRecord);
    Refresh(RefreshFilter, current, current, false);
  });
  if (FLockedRecord != 0) Run([&] { C.UnlockRecord(FLockedRecord); });
  if (FWriteLocked) Run([&] { C.WriteUnlockTable(); });
  if (FCleanupFailure) std::rethrow_exception(FCleanupFailure);
}

}  // namespace arca
