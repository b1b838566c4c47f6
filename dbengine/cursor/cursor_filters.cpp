// The cursor's filter list: adding, finding, dropping, activating and deactivating filters, and
// the grade of the whole list.
#include <algorithm>
#include <memory>
#include <utility>

#include "dbengine/cursor/cursor_filter.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/os/system_info.h"

namespace arca {

// Keeps the cursor's filters in one ordered list and carries each change of an active filter
// through to what navigation reads. Adding only grades a filter and lists it; its bitmap is built
// on activation. Dropping, activating, deactivating and resetting share one path: a pending
// position is settled while the old bitmaps still hold, the bitmaps concerned are rebuilt, and
// then the count, the key list and the deferred reposition follow. List order matters, because a
// filter may start from the bitmaps before it. The list holds plain pointers, and the handle table
// is what keeps the filters alive.
int32_t TDataCursor::AddFilter(std::unique_ptr<TFilterCondition> Condition, void* ClientData,
                               pFilterFunction FilterCallBack, bool UseExisting,
                               bool CalculateCosts) {
  RequireOpen();
  if (FFilters.size() >= size_t(kMaxFilters)) RaiseError(ARCA_INTERNALLIMIT);
  std::unique_ptr<TFilter> filter;
  if (Condition)
    filter = std::make_unique<TFilter>(*this, std::move(Condition), UseExisting, CalculateCosts);
  else if (FilterCallBack != nullptr)
    filter = std::make_unique<TFilter>(*this, ClientData, FilterCallBack, UseExisting);
  else
    CheckError(ARCA_INVALIDFILTER, "invalid filter specified");
  {
    TReadScope read(*this);
    TFilterIndexWork indexWork(*this);
    filter->SetOptimizeLevel();
  }
  FFilterHandles.AddObject(filter.get(), false);
  // Filters that start from earlier bitmaps come after those that do not.
  auto at = FFilters.end();
  if (!UseExisting)
    at = std::find_if(FFilters.begin(), FFilters.end(),
                      [](const TFilter* f) { return f->UseExistingBitmaps(); });
  FFilters.insert(at, filter.get());
  return filter.release()->Handle();
}

// An unknown handle and a handle of some other kind of object both end as a null cast, so both
// raise ARCA_NOSUCHFILTER. Zero has no meaning here; callers that take it as "all filters" handle
// it first.
TFilter& TDataCursor::FindFilter(int32_t FilterHandle) const {
  auto* filter = dynamic_cast<TFilter*>(FFilterHandles.FindObject(FilterHandle));
  if (filter == nullptr) RaiseError(ARCA_NOSUCHFILTER);
  return *filter;
}

// The list is emptied before the objects go, so it never holds pointers to freed filters.
void TDataCursor::DropAllFilters() {
  FFilters.clear();
  FFilterHandles.FreeObjects();
}

void TDataCursor::DropFilter(int32_t FilterHandle) {
  RequireOpen();
  ResolvePositionBeforeFilterChange();
  TFilterIndexWork indexWork(*this);
  size_t position = 0;
  if (FilterHandle == 0) {
    DropAllFilters();
  } else {
    TFilter& filter = FindFilter(FilterHandle);
    // The index is taken before the erase, after which it names the filter that followed. Dropping
    // the second of three gives 1, and the rebuild then starts at the former third.
    position = size_t(std::find(FFilters.begin(), FFilters.end(), &filter) - FFilters.begin());
    FFilters.erase(FFilters.begin() + std::ptrdiff_t(position));
    FFilterHandles.RemoveObject(&filter, false);
    delete &filter;
  }
  // Must come before the rebuild, which returns at once when no filters are in effect.
  UpdateFiltersInEffect();
  TReadScope read(*this);
  RefreshRangeBounds();
  RebuildReusingFilters(position);
  FinishFilterChange();
}

void TDataCursor::ActivateFilter(int32_t FilterHandle) {
  RequireOpen();
  ResolvePositionBeforeFilterChange();
  TFilterIndexWork indexWork(*this);
  TFilter* single = FilterHandle == 0 ? nullptr : &FindFilter(FilterHandle);
  // What a failure puts back: the active flags and the bitmaps the activation rebuilds.
  std::vector<bool> wasActive;
  std::vector<std::unique_ptr<TDataBitmap>> saved;
  wasActive.reserve(FFilters.size());
  for (TFilter* f : FFilters) {
    wasActive.push_back(f->IsActive());
    std::unique_ptr<TDataBitmap>& copy = saved.emplace_back();
    // Only a filter that is already active and is about to be rebuilt needs its bits kept. The
    // other entries stay null, and the restore skips them.
    if (f->IsActive() && (single == nullptr || f == single)) {
      copy = std::make_unique<TDataBitmap>();
      copy->Assign(f->FilterBitmap());
    }
  }
  for (TFilter* f : FFilters)
    if (single == nullptr || f == single) f->SetActive(true);
  UpdateFiltersInEffect();
  TReadScope read(*this);
  try {
    RefreshRangeBounds();
    const uint32_t start = OSGetTickCount();
    if (single != nullptr)
      BuildFilterBitmap(*single);
    else
      BuildFilterBitmaps();
    const uint32_t stop = OSGetTickCount();
    // Ticks become seconds: 250 ticks give 0.25. A tick counter that wrapped between the two
    // readings makes stop the smaller one, and the time is then 0.
    FFilterExecutionTime = stop > start ? (stop - start) / 1000.0 : 0;
    FinishFilterChange();
  } catch (...) {
    // The filters that this call activated stay inactive, and the count is as before.
    for (size_t i = 0; i < FFilters.size(); ++i) {
      FFilters[i]->SetActive(wasActive[i]);
      if (saved[i]) FFilters[i]->FilterBitmap().Assign(*saved[i]);
    }
    // Reads the active flags, so it has to follow the loop that puts them back. The count comes
    // next, since BuildFilterKeys weighs it against the threshold.
    UpdateFiltersInEffect();
    RefreshRangeBounds();
    CalcFilterRecordCount();
    BuildFilterKeys();
    throw;
  }
}

void TDataCursor::DeactivateFilter(int32_t FilterHandle) {
  RequireOpen();
  ResolvePositionBeforeFilterChange();
  TFilterIndexWork indexWork(*this);
  size_t position = 0;
  if (FilterHandle == 0) {
    for (TFilter* f : FFilters) f->SetActive(false);
  } else {
    TFilter& filter = FindFilter(FilterHandle);
    filter.SetActive(false);
    // The rebuild starts at the deactivated filter itself, which is skipped as inactive; the ones
    // that matter are those after it.
    position = size_t(std::find(FFilters.begin(), FFilters.end(), &filter) - FFilters.begin());
  }
  UpdateFiltersInEffect();
  TReadScope read(*this);
  RefreshRangeBounds();
  RebuildReusingFilters(position);
  FinishFilterChange();
}

void TDataCursor::ResetFilter(int32_t FilterHandle, void* ClientData,
                              pFilterFieldCallback FieldCallback, int32_t LocaleID) {
  RequireOpen();
  ResolvePositionBeforeFilterChange();
  TFilterIndexWork indexWork(*this);
  TReadScope read(*this);
  TFilter& filter = FindFilter(FilterHandle);
  filter.ResetFilterExpression(ClientData, FieldCallback, LocaleID);
  RebuildResetFilter(filter);
}

void TDataCursor::ResetFilter(int32_t FilterHandle) {
  RequireOpen();
  ResolvePositionBeforeFilterChange();
  TFilterIndexWork indexWork(*this);
  TReadScope read(*this);
  RebuildResetFilter(FindFilter(FilterHandle));
}

// The filter's own bitmap comes first, since later filters may start from it. They are then
// rebuilt from position + 1, so this one is not built twice.
void TDataCursor::RebuildResetFilter(TFilter& Filter) {
  BuildFilterBitmap(Filter);
  const size_t position =
      size_t(std::find(FFilters.begin(), FFilters.end(), &Filter) - FFilters.begin());
  RebuildReusingFilters(position + 1);
  FinishFilterChange();
}

// Goes through the list in order, so a filter finds the bitmaps before it already renewed. Filters
// graded olFull keep their bitmap even when they are marked to use existing ones.
void TDataCursor::RebuildReusingFilters(size_t From) {
  if (!FFiltersInEffect) return;
  for (size_t i = From; i < FFilters.size(); ++i) {
    TFilter& f = *FFilters[i];
    if (f.IsActive() && f.UseExistingBitmaps() && f.OptimizeLevel() != olFull) BuildFilterBitmap(f);
  }
}

// Settles a deferred position before the bitmaps change, because afterwards they could no longer
// tell which neighbour the cursor should have moved to.
void TDataCursor::ResolvePositionBeforeFilterChange() {
  if (!FPositionPending || FBOF || FEOF) return;
  const TRecord& anchor = *FCurrentRecord;
  const int32_t number = anchor.Number();
  // The bit count is tested before VisibleBit, so a record number beyond the bitmap counts as not
  // shown and is never looked up.
  const bool shown =
      !FRangeInEffect && number >= 1 && anchor.Status() != kRecordDeleted &&
      (!FFiltersInEffect || (number <= FFilterBitmap.BitCount() && VisibleBit(number)));
  if (shown) return;
  // A scope already open keeps its lock: a nested one would give it back on leaving.
  if (HoldsReadLock()) {
    if (!TakeNearestVisibleRecord()) RepositionCurrentRecord();
    return;
  }
  TReadScope read(*this);
  // The pending flag is asked again once the scope is open, so a position settled by then is not
  // moved a second time.
  if (FPositionPending && !TakeNearestVisibleRecord()) RepositionCurrentRecord();
}

void TDataCursor::FinishFilterChange() {
  CalcFilterRecordCount();
  BuildFilterKeys();
  DeferReposition();
}

void TDataCursor::UpdateFiltersInEffect() {
  // Physical navigation counts as filtered even when the list is empty.
  FFiltersInEffect = IsPhysicalNavigation() || HasActiveFilters();
}

bool TDataCursor::HasActiveFilters() const {
  return std::any_of(FFilters.begin(), FFilters.end(),
                     [](const TFilter* f) { return f->IsActive(); });
}

bool TDataCursor::HasActiveCallbackFilters() const {
  return std::any_of(FFilters.begin(), FFilters.end(),
                     [](const TFilter* f) { return f->IsActive() && f->IsCallbackFilter(); });
}

// Combines the grades of all listed filters, inactive ones included; an empty list is olNone.
TOptimizeLevel TDataCursor::FilterOptimizeLevel() const {
  if (FFilters.empty()) return olNone;
  TOptimizeLevel level = FFilters.front()->OptimizeLevel();
  for (size_t i = 1; i < FFilters.size(); ++i)
    level = EvaluateAndOptimizeLevels(level, FFilters[i]->OptimizeLevel());
  return level;
}

}  // namespace arca
