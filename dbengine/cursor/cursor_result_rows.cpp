// The insert of a row of a temporary result table: the table is private to its cursor, so the
// row goes in without the undo journal, locks and change detection of a shared write.
#include <algorithm>
#include <cstring>
#include <span>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/cursor/record_write_support.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/format/data_file_layout.h"

namespace arca {

void TDataCursor::AppendResultRecord(std::span<uint8_t> RecordBuffer, bool SetRecordHash) {
  const bool direct = FIsOpen && FResultSet && FTemporary && FExclusive && FSuppressTriggers &&
                      !FCachedUpdates && !FHasValidityChecks && !FHasAutoIncFields &&
                      !FDeferSecondaryIndexes && !FDataTable->InTransaction() &&
                      FDataTable->BlobFieldCount() == 0 && !HasTextIndex() &&
                      FIndexPos != kNoIndexPos;
  if (!direct) {
    AppendRecord(RecordBuffer, false, SetRecordHash, true, true, false);
    return;
  }
  ResolvePosition();
  CheckNotReadOnly();
  CheckWriteBuffer(RecordBuffer, FRecordSize);

  TRecord& scratch = *FScratchRecord;
  scratch.SetSize(FRecordSize);
  std::memcpy(scratch.Buffer(), RecordBuffer.data(), FRecordSize);
  SetRecordSlotNumber(scratch.Buffer(), 0);
  const std::span<uint8_t> scratchBuffer = RecordSpan(scratch);
  SetRecordID(scratchBuffer, false);
  if (SetRecordHash) SetRecordSlotHash(scratch.Buffer(), CalcRecordHash(scratchBuffer));

  const uint8_t active = FIndexPos;
  TRecord* slot = nullptr;
  try {
    slot = AllocateRecord();
    const int32_t number = slot->Number();
    ZeroRecord(*slot);
    std::memcpy(slot->Buffer(), scratch.Buffer(),
                static_cast<size_t>(std::min(slot->Size(), scratch.Size())));
    slot->SetStatus(kRecordLive);
    slot->SetIsDirty(true);
    FDataTable->IncRecordCount();
    SetRecordID(RecordSpan(*slot), true);
    TKeyBuffer key;
    for (uint8_t position = 0; position <= IndexCount(); ++position) {
      if (position != FIndexPos) SelectIndex(position);
      FIndexKeys.GetKeyValues(slot->Buffer(), key.data());
      TIndexTree(IndexPages(), FIndexKeys).AddIndexKey(key.data(), number);
    }
    if (FIndexPos != active) SelectIndex(active);

    FCurrentRecord->Copy(*slot);
    FCurrentRecord->SetIsDirty(false);
    FCurrentRecord->SetSize(FRecordSize);
    FCurrentRecord->SetOriginalNumber(number);
    FCurRecordNumber = number;
    FBOF = false;
    FEOF = false;
    SetRecordSlotNumber(RecordBuffer.data(), number);
    PutRecord(slot);
    slot = nullptr;
    FlushBuffers(false, false, true, true, false);
    FLastRecord->SetNumber(number);
    ZeroRecord(*FLastRecord);
  } catch (...) {
    // Nothing undoes a half-written row: the rows of the result go, the table stays sound.
    if (slot != nullptr) PutRecord(slot);
    try {
      if (FIndexPos != active) SelectIndex(active);
      EmptyTable();
    } catch (...) {
      // The write's own failure is the one raised.
    }
    throw;
  }
}

}  // namespace arca
