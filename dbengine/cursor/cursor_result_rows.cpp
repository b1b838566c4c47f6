// The insert of rows of a temporary result table: the table is private to its cursor, so a row
// goes in without the undo journal, locks and change detection of a shared write, and the rows
// of an empty table go in together with each index built bottom-up from their sorted keys.
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_bulk_load.h"
#include "dbengine/cursor/index_key_sort.h"
#include "dbengine/cursor/index_page_access.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/cursor/record_write_support.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

namespace {

// Fewer rows than this go in one by one: the sort and the load pay off only for more.
constexpr size_t kRowsLoadedTogether = 64;

}  // namespace

bool TDataCursor::ResultAppendIsDirect() const {
  return FIsOpen && FResultSet && FTemporary && FExclusive && FSuppressTriggers &&
         !FCachedUpdates && !FHasValidityChecks && !FHasAutoIncFields && !FDeferSecondaryIndexes &&
         !FDataTable->InTransaction() && FDataTable->BlobFieldCount() == 0 && !HasTextIndex() &&
         FIndexPos != kNoIndexPos;
}

TRecord* TDataCursor::StoreResultRecord(std::span<uint8_t> RecordBuffer, bool SetRecordHash,
                                        const THashGaps* HashGaps) {
  TRecord* slot = AllocateRecord();
  try {
    // The row is written straight into its slot: only bytes past the row's size are cleared.
    uint8_t* bytes = slot->Buffer();
    const size_t size = static_cast<size_t>(slot->Size());
    const size_t copied = std::min<size_t>(size, FRecordSize);
    std::memcpy(bytes, RecordBuffer.data(), copied);
    if (copied < size) std::memset(bytes + copied, 0, size - copied);
    SetRecordSlotNumber(bytes, 0);
    const std::span<uint8_t> stored = RecordSpan(*slot);
    SetRecordID(stored, false);
    if (SetRecordHash)
      SetRecordSlotHash(
          bytes, CalcRecordHash(stored, HashGaps != nullptr && HashGapsClear(*HashGaps, stored)));
    slot->SetStatus(kRecordLive);
    slot->SetIsDirty(true);
    FDataTable->IncRecordCount();
    SetRecordID(stored, true);
  } catch (...) {
    PutRecord(slot);
    throw;
  }
  SetRecordSlotNumber(RecordBuffer.data(), slot->Number());
  return slot;
}

void TDataCursor::TakeResultRecord(TRecord& Slot) {
  const int32_t number = Slot.Number();
  FCurrentRecord->Copy(Slot);
  FCurrentRecord->SetIsDirty(false);
  FCurrentRecord->SetSize(FRecordSize);
  FCurrentRecord->SetOriginalNumber(number);
  FCurRecordNumber = number;
  FBOF = false;
  FEOF = false;
}

void TDataCursor::FinishResultAppend(int32_t LastNumber) {
  FlushBuffers(false, false, true, true, false);
  FLastRecord->SetNumber(LastNumber);
  ZeroRecord(*FLastRecord);
}

void TDataCursor::AppendResultRecord(std::span<uint8_t> RecordBuffer, bool SetRecordHash) {
  if (!ResultAppendIsDirect()) {
    AppendRecord(RecordBuffer, false, SetRecordHash, true, true, false);
    return;
  }
  ResolvePosition();
  CheckNotReadOnly();
  CheckWriteBuffer(RecordBuffer, FRecordSize);

  const uint8_t active = FIndexPos;
  TRecord* slot = nullptr;
  try {
    slot = StoreResultRecord(RecordBuffer, SetRecordHash, nullptr);
    const int32_t number = slot->Number();
    TKeyBuffer key;
    for (uint8_t position = 0; position <= IndexCount(); ++position) {
      if (position != FIndexPos) SelectIndex(position);
      FIndexKeys.GetKeyValues(slot->Buffer(), key.data());
      TIndexTree(IndexPages(), FIndexKeys).AddIndexKey(key.data(), number);
    }
    if (FIndexPos != active) SelectIndex(active);
    TakeResultRecord(*slot);
    PutRecord(slot);
    slot = nullptr;
    FinishResultAppend(number);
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

void TDataCursor::AppendResultRecords(std::span<const std::span<uint8_t>> Rows,
                                      bool SetRecordHash) {
  if (Rows.size() < kRowsLoadedTogether || !ResultAppendIsDirect() || TotalRecordCount() != 0) {
    for (const std::span<uint8_t> row : Rows) AppendResultRecord(row, SetRecordHash);
    return;
  }
  ResolvePosition();
  CheckNotReadOnly();
  for (const std::span<uint8_t> row : Rows) CheckWriteBuffer(row, FRecordSize);

  // Per index: its keys, and an entry per row of the record number and the key.
  const uint8_t indexes = IndexCount();
  std::vector<TIndexKeys> keys(size_t(indexes) + 1);
  std::vector<std::vector<uint8_t>> entries(keys.size());
  for (uint8_t position = 0; position <= indexes; ++position) {
    LoadIndexKeys(position, keys[position]);
    entries[position].resize(Rows.size() * (sizeof(int32_t) + keys[position].KeySize()));
  }
  const THashGaps hashGaps = RecordHashGaps();
  TRecord* slot = nullptr;
  try {
    int32_t number = 0;
    for (size_t k = 0; k < Rows.size(); ++k) {
      slot = StoreResultRecord(Rows[k], SetRecordHash, &hashGaps);
      number = slot->Number();
      for (uint8_t position = 0; position <= indexes; ++position)
        WriteIndexEntry(
            keys[position], number, slot->Buffer(),
            entries[position].data() + k * (sizeof(int32_t) + keys[position].KeySize()));
      // The cursor ends on the last row.
      if (k + 1 == Rows.size()) TakeResultRecord(*slot);
      PutRecord(slot);
      slot = nullptr;
    }
    std::vector<uint32_t> order;
    for (uint8_t position = 0; position <= indexes; ++position) {
      const TIndexKeys& index = keys[position];
      const size_t entrySize = sizeof(int32_t) + index.KeySize();
      uint8_t* base = entries[position].data();
      SortIndexEntries(index, base, entrySize, static_cast<uint32_t>(Rows.size()), order);
      TIndexFilePages pages(FDataTable->IndexFile(), position, this);
      if (pages.GetRootPageNumber() == 0) {
        TIndexBulkLoader loader(pages, index);
        for (const uint32_t k : order)
          loader.Add(base + k * entrySize + sizeof(int32_t),
                     LoadFieldValue<int32_t>(base + k * entrySize));
        loader.Finish();
      } else {
        // A tree that its last rows' deletion left without keys: entered key by key in order.
        for (const uint32_t k : order)
          TIndexTree(pages, index)
              .AddIndexKey(base + k * entrySize + sizeof(int32_t),
                           LoadFieldValue<int32_t>(base + k * entrySize));
      }
    }
    FinishResultAppend(number);
  } catch (...) {
    if (slot != nullptr) PutRecord(slot);
    try {
      EmptyTable();
    } catch (...) {
      // The write's own failure is the one raised.
    }
    throw;
  }
}

}  // namespace arca
