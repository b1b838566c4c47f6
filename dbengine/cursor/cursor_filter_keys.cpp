// The sorted key list of a selective filter: building it from the combined bitmap, keeping it
// current when the cursor writes, and the moves of navigation over it.
#include <algorithm>
#include <cstdint>
#include <span>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/tablefiles/data_file.h"

namespace arca {

namespace {

// The threshold is a percentage; a larger setting means the same as 100.
constexpr int32_t kMaxFilterIndexThreshhold = 100;

// Key steps over cached index pages that cost about as much as one record read.
constexpr int64_t kKeyStepsPerRecordRead = 32;
// Below this many records reading the list costs less than a walk's search.
constexpr int32_t kFewestRecordsForWalk = 8;

}  // namespace

bool TDataCursor::FilterKeyListInUse() const {
  return FFiltersInEffect && !FRangeInEffect && !IsPhysicalNavigation() && !FFilterKeys.Empty() &&
         FFilterKeys.IndexPos() == FIndexPos;
}

bool TDataCursor::UseFilterKeyList() {
  if (FFilterKeysPending) ReadFilterKeys();
  return FilterKeyListInUse();
}

void TDataCursor::BuildFilterKeys() {
  FFilterKeys.Clear();
  FFilterKeysPending = false;
  if (!FFiltersInEffect || IsPhysicalNavigation() || FRangeInEffect || !FIndexKeys.HasIndex())
    return;
  const int32_t used = FDataTable->PhysicalRecordsUsed();
  if (used == 0 || FFilterRecordCount <= 0) return;
  const int64_t threshold =
      std::min<int32_t>(DataEngine().FilterIndexThreshhold(), kMaxFilterIndexThreshhold);
  if (int64_t(FFilterRecordCount) * 100 > threshold * used) return;
  // The records are read when navigation first needs the list: a count alone reads none.
  FFilterKeys.Start(FIndexPos, FIndexKeys.KeySize(), 0);
  FFilterKeysPending = true;
}

void TDataCursor::ReadFilterKeys() {
  FFilterKeysPending = false;
  // Built for another order, or the filters are gone: the next refresh decides again.
  if (!FFiltersInEffect || FRangeInEffect || FFilterKeys.IndexPos() != FIndexPos) {
    FFilterKeys.Clear();
    return;
  }
  const int32_t used = FDataTable->PhysicalRecordsUsed();
  FFilterKeys.Start(FIndexPos, FIndexKeys.KeySize(), FFilterRecordCount);
  TKeyBuffer key;
  int32_t n = 0;
  while (NextVisibleSlots(n, 1)) {
    if (n > used) break;
    TRecord* record = nullptr;
    if (!GetRecord(n, true, kDirectionNone, record, true))
      GetRecord(n, true, kDirectionNone, record, true);
    if (record == nullptr) continue;
    if (record->Status() != kRecordDeleted) {
      FIndexKeys.GetKeyValues(record->Buffer(), key.data());
      FFilterKeys.Append(key.data());
    }
    PutRecord(record);
  }
  FFilterKeys.Sort(FIndexKeys);
  if (!(FBOF && FEOF) && FCurrentRecord->Number() != 0) {
    FIndexKeys.GetKeyValues(FCurrentRecord->Buffer(), key.data());
    FFilterKeys.FindFilterKey(FIndexKeys, key.data(), FFilterKeyPos);
  }
}

bool TDataCursor::FilterKeysWaiting() const {
  return FFilterKeysPending && FFiltersInEffect && !FRangeInEffect && !IsPhysicalNavigation() &&
         FFilterKeys.IndexPos() == FIndexPos;
}

bool TDataCursor::SetToVisibleKeyByWalk(const uint8_t* Key) {
  if (!FilterKeysWaiting() || RecordCount() < kFewestRecordsForWalk) return false;
  int64_t steps = int64_t(FFilterRecordCount) * kKeyStepsPerRecordRead;
  TIndexTree tree(IndexPages(), FIndexKeys);
  TPage& leaf = SearchPage();
  TLeafPosition landed;
  if (!tree.SearchKey(Key, true, nullptr, leaf, landed)) return false;
  int32_t slot = landed.KeyCounter;
  int32_t sequence = landed.SequenceNumber;
  // Forward from the first key at or after Key; past the last key, back from there.
  bool forward = true;
  while (!KeyPassesFilters(leaf, slot) ||
         (forward && FIndexKeys.CompareKeys(leaf.GetKey(slot), Key) < 0)) {
    if (--steps < 0) return false;
    bool moved = false;
    bool retry = false;
    const bool stepped = forward ? tree.NextKey(leaf, sequence, moved, retry, slot)
                                 : tree.PriorKey(leaf, sequence, moved, retry, slot);
    if (stepped) continue;
    if (retry || !forward) return false;
    // The key the forward walk ended on is looked at again without the bound.
    forward = false;
  }
  TakeSearchPosition(slot, sequence);
  FBOF = false;
  FEOF = false;
  return true;
}

bool TDataCursor::TakeNearestVisibleRecord() {
  const int32_t count = RecordCount();
  if (!FilterKeysWaiting() || FBOF || FEOF || count < 1 || count >= kFewestRecordsForWalk)
    return false;
  TKeyBuffer anchor;
  TKeyBuffer key;
  TKeyBuffer after;
  TKeyBuffer last;
  FIndexKeys.GetKeyValues(FCurrentRecord->Buffer(), anchor.data());
  int32_t afterNumber = 0;
  int32_t lastNumber = 0;
  const int32_t used = FDataTable->PhysicalRecordsUsed();
  int32_t live = 0;
  int32_t n = 0;
  while (live < count && NextVisibleSlots(n, 1) && n <= used) {
    TRecord* record = nullptr;
    // A table changed under the read is left to the full reposition.
    if (!GetRecord(n, true, kDirectionNone, record, true)) return false;
    if (record->Status() != kRecordDeleted) {
      ++live;
      FIndexKeys.GetKeyValues(record->Buffer(), key.data());
      if (FIndexKeys.CompareKeys(key.data(), anchor.data()) >= 0 &&
          (afterNumber == 0 || FIndexKeys.CompareKeys(key.data(), after.data()) < 0)) {
        after = key;
        afterNumber = n;
      }
      if (lastNumber == 0 || FIndexKeys.CompareKeys(key.data(), last.data()) > 0) {
        last = key;
        lastNumber = n;
      }
    }
    PutRecord(record);
  }
  const int32_t taken = afterNumber != 0 ? afterNumber : lastNumber;
  if (taken == 0) return false;
  TRecord* record = nullptr;
  if (!GetRecord(taken, true, kDirectionNone, record, true)) return false;
  // As the reposition's check of the record it lands on; a refusal leaves the choice to it.
  bool accepted = false;
  try {
    accepted = RecordInRangeAndFilters(taken, *record);
  } catch (...) {
    PutRecord(record);
    throw;
  }
  if (accepted) {
    FCurrentRecord->Copy(*record);
    FCurrentRecord->SetIsDirty(false);
    FCurRecordNumber = taken;
  }
  PutRecord(record);
  return accepted;
}

bool TDataCursor::FindFilterKey(const uint8_t* Key, int32_t& Index) const {
  Index = 0;
  if (!FilterKeyListInUse()) return false;
  return FFilterKeys.FindFilterKey(FIndexKeys, Key, Index);
}

int32_t TDataCursor::FilterKeyCount() {
  return UseFilterKeyList() ? FFilterKeys.Count() : 0;
}

void TDataCursor::UpdateFilterKey(int32_t RecordNumber, std::span<const uint8_t> RecordBuffer,
                                  std::span<const uint8_t> OldRecordBuffer) {
  if (!FilterKeyListInUse()) return;
  TKeyBuffer key;
  int32_t index = 0;
  if (!OldRecordBuffer.empty()) {
    FIndexKeys.GetKeyValues(OldRecordBuffer.data(), key.data());
    if (FFilterKeys.FindFilterKey(FIndexKeys, key.data(), index)) FFilterKeys.Remove(index);
  }
  // An emptied list stays empty until it is built again.
  if (FFilterKeys.Empty()) return;
  if (FDataTable->PhysicalRecordsUsed() > 0 && FFilterRecordCount > 0 && RecordNumber >= 1 &&
      RecordNumber <= FFilterBitmap.BitCount() && VisibleBit(RecordNumber)) {
    FIndexKeys.GetKeyValues(RecordBuffer.data(), key.data());
    FFilterKeys.Insert(FIndexKeys, key.data());
  }
}

void TDataCursor::DeleteFilterKey(std::span<const uint8_t> RecordBuffer) {
  if (!FilterKeyListInUse() || RecordBuffer.empty()) return;
  TKeyBuffer key;
  FIndexKeys.GetKeyValues(RecordBuffer.data(), key.data());
  int32_t index = 0;
  if (FFilterKeys.FindFilterKey(FIndexKeys, key.data(), index)) FFilterKeys.Remove(index);
}

// --- Navigation over the list ---

bool TDataCursor::SetToFilterKey(const uint8_t* Key) {
  if (RecordCount() == 0) {
    ClearPosition();
    return false;
  }
  TPage& leaf = SearchPage();
  TLeafPosition landed;
  if (!TIndexTree(IndexPages(), FIndexKeys).SearchKey(Key, false, nullptr, leaf, landed)) {
    ClearPosition();
    return false;
  }
  if (!landed.Found) return false;
  TakeSearchPosition(landed.KeyCounter, landed.SequenceNumber);
  FBOF = false;
  FEOF = false;
  return true;
}

bool TDataCursor::PositionOnFilterKey(int32_t Index) {
  while (!FFilterKeys.Empty()) {
    Index = std::clamp(Index, 0, FFilterKeys.Count() - 1);
    if (SetToFilterKey(FFilterKeys.Entry(Index))) {
      FFilterKeyPos = Index;
      return true;
    }
    if (FBOF && FEOF) return false;
    // The key left the index since the list was built: its record is not visible.
    FFilterKeys.Remove(Index);
  }
  ClearPosition();
  return false;
}

void TDataCursor::MoveOverFilterKeys(int64_t Count) {
  const int64_t last = FFilterKeys.Count() - 1;
  const int64_t target = int64_t(FFilterKeyPos) + Count;
  const bool beyondEnd = target > last;
  const bool beforeStart = target < 0;
  if (!PositionOnFilterKey(int32_t(std::clamp<int64_t>(target, 0, last)))) return;
  FEOF = beyondEnd;
  FBOF = beforeStart;
}

void TDataCursor::DropCurrentFilterKey(bool Forward) {
  if (FFilterKeyPos < 0 || FFilterKeyPos >= FFilterKeys.Count()) return;
  FFilterKeys.Remove(FFilterKeyPos);
  // The next move forward lands on the entry that took the dropped one's place.
  if (Forward) --FFilterKeyPos;
}

bool TDataCursor::SetToKeyInFilterKeys(const uint8_t* Key, bool IsSoftSeek) {
  int32_t index = 0;
  if (FFilterKeys.FindFilterKey(FIndexKeys, Key, index)) return PositionOnFilterKey(index);
  if (!IsSoftSeek) return false;
  if (index < FFilterKeys.Count()) {
    PositionOnFilterKey(index);
    return false;
  }
  if (PositionOnFilterKey(FFilterKeys.Count() - 1)) FEOF = true;
  return false;
}

void TDataCursor::SetToPositionInFilterKeys(int32_t n) {
  // The first entry whose sequence number is at least n; the last one, with EOF, when none is.
  int32_t low = 0;
  int32_t high = FFilterKeys.Count();
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    if (!PositionOnFilterKey(middle)) return;
    // A probe may have dropped entries that left the index.
    high = std::min(high, FFilterKeys.Count());
    if (FSequenceNumber == n) return;
    if (FSequenceNumber < n)
      low = FFilterKeyPos + 1;
    else
      high = FFilterKeyPos;
  }
  if (low < FFilterKeys.Count()) {
    PositionOnFilterKey(low);
    return;
  }
  if (PositionOnFilterKey(FFilterKeys.Count() - 1)) FEOF = true;
}

}  // namespace arca
