// TDataCursor::TIndexBuildWork: the steps of building and tearing down index trees on the open
// cursor, shared by the index operations (cursor_index_build.cpp), the alteration and the copy of
// a new table: a new index's key size and build, the fill from the records, the removal of a
// record whose key an index refused, the primary index from the data file, and the freeing of a
// tree's pages.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/cursor/data_cursor.h"

namespace arca {

class TDataCursor::TIndexBuildWork {
 public:
  explicit TIndexBuildWork(TDataCursor& Cursor) : FCursor(Cursor) {}

  // AddPrimaryIndex and AddSecondaryIndex (see there).
  void BuildNewIndex(TIndexDefinition& Definition, bool Primary, bool SuppressKeyViolation);
  // Builds every secondary index from the records of a copy that deferred them (meant for
  // secondary indexes that refuse no key) and clears DeferSecondaryIndexes.
  void FillDeferredIndexes();
  // Removes a record whose key violated an index being built: its key in every index 0 ..
  // IndexCount whose bit in KeylessIndexes is clear (bit p set: index p holds no key of the
  // record), its BLOBs (the emptied chains stay with the slot), the record count, the slot.
  void RemoveRecordAfterKeyViolation(int32_t RecordNumber, uint32_t KeylessIndexes);
  // Index 0 and the record count from the data file's live records.
  void FillPrimaryIndexFromData();
  // Frees every page of the active index's tree and leaves the index without a root.
  void FreeIndexTree();
  // Deletes the indexes at positions Highest down to Lowest by DeleteIndexByPos (a primary index
  // that was not the automatic one gives way to the automatic one) with the range cleared, then
  // flushes; the cursor ends on the primary index, also when a deletion fails.
  void DeleteIndexesAndReset(uint8_t Highest, uint8_t Lowest);
  // No range, on IndexPos, filters recomputed, before the first record.
  void ResetAfterIndexChange(uint8_t IndexPos);

 private:
  // KeySize and KeyFieldCount of the definition, checked (ARCA_INVALIDKEY).
  void CalcNewIndexKeySize(TIndexDefinition& Definition, bool Primary);
  // Adds every live record's key to the new index; false when the application stopped it.
  // Records to remove are collected, not removed.
  bool FillNewIndex(uint8_t NewIndexPos, bool SuppressKeyViolation, std::vector<int32_t>& Removed);
  // Frees page PageNumber of the active index's tree at depth Level, children before parents.
  void FreeIndexPages(int32_t PageNumber, int32_t Level);

  TDataCursor& FCursor;
};

}  // namespace arca
