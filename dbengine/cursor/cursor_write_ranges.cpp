// The range and filter upkeep of the cursor after a record write.
#include <cstdint>
#include <span>

#include "dbengine/cursor/data_cursor.h"

namespace arca {

void TDataCursor::RefreshRangeAndFilterUpdate(int32_t RecordUpdated,
                                              std::span<const uint8_t> RecordBuffer,
                                              std::span<const uint8_t> OldRecordBuffer) {
  RefreshRangeBounds();
  if (!FFiltersInEffect) return;
  // The written slot's bit is settled here before CalcFilterRecordCount combines the bitmaps, so
  // the visible count already reflects this write.
  UpdateRecordFilters(RecordUpdated, RecordBuffer);
  CalcFilterRecordCount();
  UpdateFilterKey(RecordUpdated, RecordBuffer, OldRecordBuffer);
}

void TDataCursor::RefreshRangeAndFilterDelete(int32_t RecordDeleted,
                                              std::span<const uint8_t> RecordBuffer) {
  RefreshRangeBounds();
  if (!FFiltersInEffect) return;
  DeleteRecordFilters(RecordDeleted);
  CalcFilterRecordCount();
  // The key to remove is derived from the record's contents, so RecordBuffer must still hold the
  // deleted record's values at this point.
  DeleteFilterKey(RecordBuffer);
}

}  // namespace arca
