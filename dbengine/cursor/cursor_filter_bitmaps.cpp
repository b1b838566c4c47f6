// The bitmaps of a cursor's filters and range: building them, scanning records where no index
// answers, combining them into the bitmap that navigation walks, the visible count, the upkeep
// when the cursor writes a record, and the visibility of one record.
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "dbengine/cursor/cursor_filter.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/tablefiles/index_page.h"

namespace arca {

// --- Building ---

void TDataCursor::BuildRangeBitmap() {
  // A range limits keys, so in physical order it has no effect and its bitmap is left alone.
  if (!FRangeInEffect || IsPhysicalNavigation()) return;
  // Takes its size from the combined bitmap, so callers run SetVisibleBitCount first.
  FRangeBitmap.SetBitCount(FFilterBitmap.BitCount());
  BuildIndexRangeBitmap(FBeginBuffer.data(), FEndBuffer.data(), FRangeBitmap);
}

// Gives a filter its candidates before Update decides them: the range's records, or every slot,
// narrowed by earlier filters where that is allowed. The restricted flag tells Update that clear
// bits are already settled.
void TDataCursor::SeedFilterBitmap(TFilter& Filter) {
  TDataBitmap& bitmap = Filter.FilterBitmap();
  bool restricted = false;
  if (FRangeInEffect && !IsPhysicalNavigation()) {
    bitmap.Assign(FRangeBitmap);
    restricted = true;
  } else {
    bitmap.SetBitCount(FFilterBitmap.BitCount());
    bitmap.SetBits();
  }
  // A filter that reuses earlier bitmaps examines only the records that passed them.
  if (Filter.OptimizeLevel() != olFull && Filter.UseExistingBitmaps()) {
    // Stops at the filter itself, since the bitmaps of later ones may not be built yet; this
    // depends on BuildFilterBitmaps going through FFilters in the same order. A filter graded full
    // skips the narrowing.
    for (TFilter* earlier : FFilters) {
      if (earlier == &Filter) break;
      if (!earlier->IsActive()) continue;
      if (restricted)
        bitmap.AndBits(earlier->FilterBitmap());
      else
        bitmap.Assign(earlier->FilterBitmap());
      restricted = true;
    }
  }
  Filter.Update(restricted);
}

void TDataCursor::BuildFilterBitmap(TFilter& Filter) {
  if (!Filter.IsActive()) return;
  const int32_t used = FDataTable->PhysicalRecordsUsed();
  if (used == 0) return;
  // The order matters: the size feeds the range bitmap, and the range bitmap seeds the filter.
  SetVisibleBitCount(used);
  BuildRangeBitmap();
  SeedFilterBitmap(Filter);
}

void TDataCursor::BuildFilterBitmaps() {
  if (!FFiltersInEffect) return;
  const int32_t used = FDataTable->PhysicalRecordsUsed();
  if (used == 0) return;
  SetVisibleBitCount(used);
  BuildRangeBitmap();
  for (TFilter* filter : FFilters)
    if (filter->IsActive()) SeedFilterBitmap(*filter);
}

// Combines range and active filters by AND into the bitmap for navigation and counts it. The range
// and filter bitmaps must already be built, as they are only read and resized here.
void TDataCursor::CalcFilterRecordCount() {
  if (!FFiltersInEffect) return;
  const int32_t used = FDataTable->PhysicalRecordsUsed();
  if (used == 0) {
    FFilterRecordCount = 0;
    return;
  }
  // Every bit below is set anew.
  FFilterBitmapAllPending = false;
  FFilterBitmap.SetBitCount(used);
  const bool range = FRangeInEffect && !IsPhysicalNavigation();
  if (range) {
    FRangeBitmap.SetBitCount(used);
    FFilterBitmap.Assign(FRangeBitmap);
  }
  bool any = range;
  for (const TFilter* filter : FFilters) {
    if (!filter->IsActive()) continue;
    // A filter bitmap shorter than the table (slots added since it was built) passes nothing
    // beyond its end.
    if (any) {
      FFilterBitmap.AndBits(filter->FilterBitmap());
    } else {
      // The first bitmap is copied instead of ANDed, because the old bits of the combined one mean
      // nothing here. Assign also takes over the source's length, so the next line restores the
      // full slot count.
      FFilterBitmap.Assign(filter->FilterBitmap());
      FFilterBitmap.SetBitCount(used);
    }
    any = true;
  }
  // Bits that pass every slot are set when something first reads them: a probed table taken back
  // to physical order between its ranges reads none.
  FFilterBitmapAllPending = !any;
  // The count never exceeds the table's record total: 120 bits set over 100 records gives 100.
  FFilterRecordCount =
      any ? std::min(FFilterBitmap.TotalBitsSet(), TotalRecordCount()) : TotalRecordCount();
  // These counts date the bitmap; FilterBitmapAnswers compares them to see whether either file has
  // changed since.
  FFilterBitmapDataCount = FDataTable->DataFile().ChangeCount();
  FFilterBitmapIndexCount = FDataTable->IndexFile().ChangeCount();
}

void TDataCursor::SetVisibleBitCount(int32_t Count) {
  // Bits above an old count come 0: pending bits are set first.
  if (Count != FFilterBitmap.BitCount()) VisibleBitmap().SetBitCount(Count);
}

void TDataCursor::SetPendingFilterBits() const {
  FFilterBitmapAllPending = false;
  FFilterBitmap.SetBits();
}

// While the bits are pending, every slot counts as visible and the step is plain arithmetic. With
// 10 slots, Slot 3 and Count 2 lead to 5; from Slot 9 the same step fails and leaves Slot
// unchanged.
bool TDataCursor::NextVisibleSlots(int32_t& Slot, int32_t Count) const {
  if (!FFilterBitmapAllPending) return FFilterBitmap.NextBitsSet(Slot, Count);
  if (Count < 1) return false;
  // A negative Slot is taken as 0, the place before the first slot.
  const int32_t first = std::max(Slot, 0);
  if (first >= FFilterBitmap.BitCount() || Count > FFilterBitmap.BitCount() - first) return false;
  Slot = first + Count;
  return true;
}

bool TDataCursor::PriorVisibleSlots(int32_t& Slot, int32_t Count) const {
  if (!FFilterBitmapAllPending) return FFilterBitmap.PriorBitsSet(Slot, Count);
  if (Count < 1 || Slot <= 1) return false;
  // A start beyond the end is pulled back to the last slot: with 10 slots, Slot 15 and Count 1
  // give 10. Within the table, Slot 6 and Count 2 give 4.
  const int32_t top = std::min(Slot - 1, FFilterBitmap.BitCount());
  if (top < Count) return false;
  Slot = top - Count + 1;
  return true;
}

// The combined bitmap can stand in for evaluation only if both files are unchanged and each active
// filter is a condition that indexes answer in full. A callback or a partial grade forces the
// record to be tested.
bool TDataCursor::FilterBitmapAnswers() const {
  if (FFilterBitmapDataCount != FDataTable->DataFile().ChangeCount() ||
      FFilterBitmapIndexCount != FDataTable->IndexFile().ChangeCount())
    return false;
  return std::all_of(FFilters.begin(), FFilters.end(), [](const TFilter* f) {
    return !f->IsActive() || (f->Condition() != nullptr && f->OptimizeLevel() == olFull);
  });
}

// --- Record by record ---

int32_t TDataCursor::ReadLockStep(int32_t Records) const {
  // At least one portion, to avoid dividing by 0. 1000 records with a limit of 50 give steps of
  // 20; 3 records would give 0, which the next line raises to 1.
  const int32_t portions = std::max<int32_t>(DataEngine().MaxReadLockCount(), 1);
  return std::max(1, Records / portions);
}

void TDataCursor::ScanFilterBitmap(TDataBitmap& Bitmap, TFilter& Filter, bool Restricted) {
  ScanRecords(
      Bitmap,
      [&](std::span<const uint8_t> Record, int32_t RecordNumber) {
        return Filter.Evaluate(Record, RecordNumber);
      },
      Restricted);
}

void TDataCursor::ScanRecords(TDataBitmap& Bitmap, const TRecordTest& Passes, bool Restricted) {
  // The walk below only clears bits, so an unrestricted scan has to start with all of them set.
  if (!Restricted) Bitmap.SetBits();
  WalkSetBits(Bitmap, [&](int32_t n, const TRecord& record) {
    if (record.Status() == kRecordDeleted ||
        !Passes(std::span<const uint8_t>(record.Buffer(), size_t(FRecordSize)), n))
      Bitmap.ClearBit(n);
  });
}

// Marks the slots that have a key in the primary index by building the range from its lowest to
// its highest key. The previously selected index, if there was one, is restored on success and on
// failure.
void TDataCursor::BuildLiveRecordsBitmap(TDataBitmap& Bitmap) {
  const uint8_t saved = FIndexPos;
  SelectIndex(kPrimaryIndexPos);
  try {
    TKeyBuffer low{};
    TKeyBuffer high{};
    SetLowestKey(low.data());
    SetHighestKey(high.data());
    BuildIndexRangeBitmap(low.data(), high.data(), Bitmap);
  } catch (...) {
    if (saved != kNoIndexPos) SelectIndex(saved);
    throw;
  }
  if (saved != kNoIndexPos) SelectIndex(saved);
}

void TDataCursor::ClearDeletedRecordBits(TDataBitmap& Bitmap) {
  WalkSetBits(Bitmap, [&](int32_t n, const TRecord& record) {
    if (record.Status() == kRecordDeleted) Bitmap.ClearBit(n);
  });
}

// Visits the record of each set bit and clears bits whose record cannot be had. VisitRecord may
// clear the current bit, since the search continues from n and does not look back.
template <typename Visit>
void TDataCursor::WalkSetBits(TDataBitmap& Bitmap, Visit&& VisitRecord) {
  const bool strict = FDataDirectory->DataSession().StrictChangeDetection();
  const int32_t step = ReadLockStep(Bitmap.TotalBitsSet());
  int32_t counter = 0;
  int32_t n = 0;
  while (Bitmap.NextBitSet(n)) {
    // A bitmap can reach past the slots in use; such bits are cleared without a read.
    if (n > FDataTable->PhysicalRecordsUsed()) {
      Bitmap.ClearBit(n);
      continue;
    }
    TRecord* record = nullptr;
    // A failed read is tried once more. What counts afterwards is whether a record was delivered,
    // not the second return value.
    if (!GetRecord(n, true, kDirectionForward, record, true))
      GetRecord(n, true, kDirectionForward, record, true);
    if (record == nullptr) {
      Bitmap.ClearBit(n);
      continue;
    }
    try {
      VisitRecord(n, *record);
    } catch (const std::exception& e) {
      // Each path out of the visit hands the record back, or it would stay held.
      PutRecord(record);
      // A key or record deleted in the meantime counts as not passing; other errors go on to the
      // caller.
      if (TDataEngine::ConvertExceptionToCode(e) != ARCA_KEYORRECDELETED) throw;
      Bitmap.ClearBit(n);
      continue;
    } catch (...) {
      PutRecord(record);
      throw;
    }
    PutRecord(record);
    if (++counter >= step) {
      counter = 0;
      // Unlocking at intervals lets others at the table during a long scan: with a step of 20,
      // after every 20 visited records. Strict change detection skips these unlocks.
      if (!strict) ReadUnlockTable();
    }
  }
  if (!strict) ReadUnlockTable();
}

// --- Upkeep ---

bool TDataCursor::UpdateRangeBit(int32_t RecordNumber, const uint8_t* RecordBuffer) {
  // True when no range applies, so the result can be ANDed with the filters' answers.
  if (!FRangeInEffect || IsPhysicalNavigation()) return true;
  FRangeBitmap.SetBitCount(FDataTable->PhysicalRecordsUsed());
  TKeyBuffer key;
  FIndexKeys.GetKeyValues(RecordBuffer, key.data());
  const bool inside = KeyInRange(key.data());
  if (RecordNumber >= 1 && RecordNumber <= FRangeBitmap.BitCount()) {
    if (inside)
      FRangeBitmap.SetBit(RecordNumber);
    else
      FRangeBitmap.ClearBit(RecordNumber);
  }
  // The answer comes from the key and holds even when the slot lies outside the bitmap and no bit
  // was stored.
  return inside;
}

// Updates the bits of the range and of each active filter for a record. The combined bitmap is
// only resized here; its own bit is not recomputed.
void TDataCursor::UpdateRecordFilters(int32_t RecordNumber, std::span<const uint8_t> RecordBuffer) {
  if (!FFiltersInEffect || FDataTable->PhysicalRecordsUsed() == 0) return;
  SetVisibleBitCount(FDataTable->PhysicalRecordsUsed());
  UpdateRangeBit(RecordNumber, RecordBuffer.data());
  for (TFilter* filter : FFilters)
    if (filter->IsActive()) filter->UpdateRecord(RecordNumber, RecordBuffer);
}

void TDataCursor::DeleteRecordFilters(int32_t RecordNumber) {
  if (!FFiltersInEffect || FDataTable->PhysicalRecordsUsed() == 0) return;
  if (FRangeInEffect && RecordNumber >= 1 && RecordNumber <= FRangeBitmap.BitCount())
    FRangeBitmap.ClearBit(RecordNumber);
  for (TFilter* filter : FFilters)
    if (filter->IsActive()) filter->DeleteRecord(RecordNumber);
}

// Decides whether navigation may show a record, and on the way refreshes the bits that the
// decision rests on.
bool TDataCursor::RecordInRangeAndFilters(int32_t RecordNumber, const TRecord& Record) {
  if (FDataTable->PhysicalRecordsUsed() == 0) return false;
  const bool combined = RecordNumber >= 1 && RecordNumber <= FFilterBitmap.BitCount();
  if (Record.Status() == kRecordDeleted) {
    // A deleted record loses its bits at once, so later walks over the bitmaps skip it.
    if (FFiltersInEffect) {
      DeleteRecordFilters(RecordNumber);
      if (combined) VisibleBitmap().ClearBit(RecordNumber);
    }
    return false;
  }
  // Without filters the key comparison alone decides and no bitmap is touched.
  if (!FFiltersInEffect) return !FRangeInEffect || KeyInRange(CurrentKeyOf(Record).data());
  if (IsPhysicalNavigation()) {
    // With no active filter every live record shows in physical order, whatever range is set.
    if (FFilters.empty() || !HasActiveFilters()) return true;
    // The stored bit is used while it is known to be current, which saves the evaluation.
    if (combined && FilterBitmapAnswers()) return VisibleBit(RecordNumber);
  }
  bool passes = UpdateRangeBit(RecordNumber, Record.Buffer());
  const std::span<const uint8_t> buffer(Record.Buffer(), size_t(FRecordSize));
  // Every filter sees the record, also after one has refused it.
  for (TFilter* filter : FFilters)
    if (filter->IsActive()) passes = filter->UpdateRecord(RecordNumber, buffer) && passes;
  if (combined) {
    if (passes)
      SetVisibleBit(RecordNumber);
    else
      VisibleBitmap().ClearBit(RecordNumber);
  }
  return passes;
}

TKeyBuffer TDataCursor::CurrentKeyOf(const TRecord& Record) const {
  // Only the key's own bytes are compared.
  TKeyBuffer key;
  std::memset(key.data(), 0, IsPhysicalNavigation() ? key.size() : size_t(FIndexKeys.KeySize()));
  if (!IsPhysicalNavigation()) FIndexKeys.GetKeyValues(Record.Buffer(), key.data());
  return key;
}

// --- Index ranges ---

void TDataCursor::BuildIndexRangeBitmap(const uint8_t* Low, const uint8_t* High,
                                        TDataBitmap& Bitmap) {
  // Cleared before any test, so an empty range, with Low above High, returns no bits.
  Bitmap.ClearBits();
  if (FIndexKeys.CompareKeys(Low, High) > 0) return;
  TIndexTree tree(IndexPages(), FIndexKeys);
  // A page of its own: the walk may run on another index than the position's, and the search
  // page may hold the range's first leaf. Each descent copies the leaf it lands on.
  if (!FWalkPage ||
      &FWalkPage->BufferedFile() != static_cast<TBufferedFile*>(&FDataTable->IndexFile()))
    FWalkPage = FDataTable->CreatePage(FIndexPos);
  TPage& leaf = *FWalkPage;
  // Each round walks the range from its start; a further round follows only when the tree reports
  // a retry.
  for (;;) {
    TLeafPosition landed;
    if (!tree.SearchKey(Low, true, nullptr, leaf, landed)) return;
    int32_t slot = landed.KeyCounter;
    int32_t sequence = landed.SequenceNumber;
    bool retry = false;
    // The search can land on a key below Low. With keys 10, 20 and 30 and Low 15, a landing on 10
    // is moved on to 20.
    if (FIndexKeys.CompareKeys(leaf.GetKey(slot), Low) < 0) {
      bool moved = false;
      if (!tree.NextKey(leaf, sequence, moved, retry, slot)) {
        // No next key and no retry means that nothing lies at or above Low, so the bitmap stays
        // empty.
        if (!retry) return;
        Bitmap.ClearBits();
        continue;
      }
    }
    // Sets the bits from this key on through High, following the leaves as needed.
    tree.SetBitsToKey(leaf, Bitmap, retry, slot, High);
    if (!retry) return;
    // The table changed under the walk: the bits set so far may name moved records.
    Bitmap.ClearBits();
  }
}

}  // namespace arca
