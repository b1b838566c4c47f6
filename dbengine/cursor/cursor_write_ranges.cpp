// The range and filter upkeep of the cursor after a record write.
#include <cstdint>
#include <span>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_table.h"

namespace arca {

void TDataCursor::RefreshRangeAndFilterUpdate(int32_t RecordUpdated,
                                              std::span<const uint8_t> /*RecordBuffer*/,
                                              std::span<const uint8_t> /*OldRecordBuffer*/) {
  RefreshRangeBounds();
  // Without filters every slot is visible: the bitmap of physical order grows with the table.
  if (FFiltersInEffect && IsPhysicalNavigation()) {
    const int32_t used = FDataTable->PhysicalRecordsUsed();
    const int32_t before = FFilterBitmap.BitCount();
    if (before < used) {
      FFilterBitmap.SetBitCount(used);
      for (int32_t n = before + 1; n <= used; ++n) FFilterBitmap.SetBit(n);
    }
    if (RecordUpdated >= 1 && RecordUpdated <= FFilterBitmap.BitCount())
      FFilterBitmap.SetBit(RecordUpdated);
    FFilterRecordCount = FDataTable->RecordCount();
  }
}

void TDataCursor::RefreshRangeAndFilterDelete(int32_t /*RecordDeleted*/,
                                              std::span<const uint8_t> /*RecordBuffer*/) {
  RefreshRangeBounds();
  // Physical order passes deleted slots by itself; the visible count follows the table's.
  if (FFiltersInEffect && IsPhysicalNavigation()) FFilterRecordCount = FDataTable->RecordCount();
}

}  // namespace arca
