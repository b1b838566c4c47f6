// TArcaDataSet: cached updates.
#include <utility>

#include "dbengine/components/arca_dataset.h"
#include "dbengine/components/arca_record.h"
#include "dbengine/components/callback_components.h"
#include "platform/data/database_error.h"

namespace arca {

using namespace platform;

// Runs after BeginCachedUpdates has pointed FHandle at the cache cursor, so the class's own
// setters would act on the cache; the zeroed handles keep CancelCachedUpdates from dropping a
// parked filter through the wrong cursor.
void TArcaDataSet::ParkFilterState() {
  FSaveFiltered = Filtered();
  FSaveInternalFiltered = FInternalFiltered;
  FSaveFilter = Filter();
  FSaveFilterOptions = FilterOptions();
  // The handles name filters of the real cursor.
  FSaveExprFilter = std::exchange(FExprFilter, 0);
  FSaveFuncFilter = std::exchange(FFuncFilter, 0);
  FInternalFiltered = false;
  // The framework's own settings, without touching the cursor.
  TArcaBaseDataSet::SetFiltered(false);
  TArcaBaseDataSet::SetFilterText({});
  TArcaBaseDataSet::SetFilterOptions(0);
  // Zeroing in place keeps each buffer's size and address, so a pointer taken by SelectKeyBuffer
  // stays good.
  for (size_t i = 0; i < FKeyBuffers.size(); ++i) {
    FSaveKeyBuffers[i] = FKeyBuffers[i];
    std::fill(FKeyBuffers[i].begin(), FKeyBuffers[i].end(), 0);
  }
}

// Callers put the real cursor back into FHandle first, because the restored handles are valid only
// there.
void TArcaDataSet::RestoreFilterState(bool /*ApplyToCursor*/) {
  FInternalFiltered = FSaveInternalFiltered;
  FExprFilter = FSaveExprFilter;
  FFuncFilter = FSaveFuncFilter;
  TArcaBaseDataSet::SetFilterText(FSaveFilter);
  TArcaBaseDataSet::SetFilterOptions(FSaveFilterOptions);
  TArcaBaseDataSet::SetFiltered(FSaveFiltered);
  for (size_t i = 0; i < FKeyBuffers.size(); ++i) FKeyBuffers[i] = FSaveKeyBuffers[i];
}

void TArcaDataSet::BeginCachedUpdates() {
  CheckActive();
  if (FCachingUpdates) return;
  // Must come before the switch, while FHandle is still the real cursor.
  CheckBrowseMode();
  TDataCursor* real = FHandle;
  // Until parking is done, the FSave fields hold defaults or an earlier session's values;
  // restoring those after a failed GetCachedUpdatesCursor would overwrite the live settings.
  bool parked = false;
  try {
    TDataCursor& cache = real->GetCachedUpdatesCursor();
    FCachedHandle = real;
    FHandle = &cache;
    FCachingUpdates = true;
    ParkFilterState();
    parked = true;
    First();
  } catch (...) {
    FHandle = real;
    FCachedHandle = nullptr;
    FCachingUpdates = false;
    if (parked) RestoreFilterState(true);
    throw;
  }
}

void TArcaDataSet::ApplyCachedUpdates() {
  if (!FCachingUpdates) return;
  // Caching ends whatever the apply does.
  auto finish = [this] {
    // Has to precede CancelCachedUpdates, which sets FCachedHandle to null through LeaveCache.
    FCachedHandle->SetCacheErrorCallback(nullptr, nullptr);
    CancelCachedUpdates();
  };
  try {
    // Inside the try, so that an error raised here also ends caching.
    CheckBrowseMode();
    // CacheErrorCallback calls the event without testing it, so it is installed only when a
    // handler is assigned.
    if (OnCachedUpdateError) FCachedHandle->SetCacheErrorCallback(this, &CacheErrorCallback);
    FHandle->ApplyCachedUpdatesToCursor(*FCachedHandle, false);
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

// Also the last step of every apply, where it drops only the view of the cache, not the changes
// already written.
void TArcaDataSet::CancelCachedUpdates() {
  if (!FCachingUpdates) return;
  // A pending edit belongs to the cache cursor, so it is cancelled before FHandle changes.
  if (State() != dsBrowse) Cancel();
  // The cache cursor's own filters and range go with it.
  for (int32_t* handle : {&FExprFilter, &FFuncFilter})
    if (const int32_t filter = std::exchange(*handle, 0); filter != 0) FHandle->DropFilter(filter);
  FInternalFiltered = false;
  TArcaBaseDataSet::SetFiltered(false);
  TArcaBaseDataSet::SetFilterText({});
  TArcaBaseDataSet::SetFilterOptions(0);
  // The cache cursor is kept for the next start, and a range left on it would still be in effect
  // then.
  if (FHandle->RangeInEffect()) FHandle->ResetRange();
  LeaveCache();
  RestoreFilterState(true);
  // FHandle is the real cursor again; refreshing before First lets the dataset show applied
  // changes.
  FHandle->Refresh();
  First();
}

// A second call in a row would leave FHandle null; the FCachingUpdates test in CancelCachedUpdates
// prevents that.
void TArcaDataSet::LeaveCache() {
  FHandle = FCachedHandle;
  FCachedHandle = nullptr;
  FCachingUpdates = false;
}

void TArcaDataSet::CacheErrorCallback(void* ClientData, int32_t RecordNumber,
                                      uint16_t /*RecordSize*/, const uint8_t* RecordBuffer,
                                      const uint8_t* OldRecordBuffer, const std::exception& E,
                                      uint8_t OperationType, bool Retrying, uint8_t& Response) {
  auto& dataSet = *static_cast<TArcaDataSet*>(ClientData);
  TDataCursor& real = *dataSet.FCachedHandle;
  TArcaRecord& record = CacheCallbackRecord(real);
  // The record object reads the engine's buffers; it never writes outside its edit state.
  if (!Retrying || record.RecordDataSet().Handle() == nullptr)
    record.AttachRecordBuffer(&real, RecordNumber, const_cast<uint8_t*>(RecordBuffer),
                              const_cast<uint8_t*>(OldRecordBuffer), false);
  TUpdateAction action = uaFail;
  // 0 gives utInsert, 1 gives utUpdate, and any other value, such as 2, gives utDelete.
  const TUpdateType type = OperationType == 0 ? utInsert : OperationType == 1 ? utUpdate : utDelete;
  dataSet.OnCachedUpdateError(dataSet, record, E, type, action);
  switch (action) {
    case uaAbort:
      Response = TDataCursor::kCacheErrorAbort;
      break;
    case uaRetry:
      Response = TDataCursor::kCacheErrorRetry;
      break;
    case uaSkip:
    case uaApplied:
      Response = TDataCursor::kCacheErrorSkip;
      break;
    // Also reached when the handler leaves Action untouched, since it starts as uaFail.
    default:
      Response = TDataCursor::kCacheErrorRaise;
      break;
  }
}

}  // namespace arca
