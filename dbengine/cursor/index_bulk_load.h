// TIndexBulkLoader: builds the tree of an empty index bottom-up from keys that come in key order,
// as an index build has them after sorting. The leaves are filled left to right, each as full as
// it can be (a compressed leaf as many packed entries as fit), then every level above is made
// from the first keys, page numbers and key counts of the level below, until one page is left:
// the root. Every page is taken from the index file once and written once.
//
// The result has the shape the tree's changes keep (index_tree.h): pages doubly linked along each
// level, separators equal to their children's first keys, exact lower-key counts, and every
// interior page but the root at least half full (the last two pages of a level share their slots
// when the last would be less), so later adds and removes work on it as on any tree.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/cursor/index_page_access.h"
#include "dbengine/cursor/key_compare.h"

namespace arca {

class TIndexBulkLoader {
 public:
  // Pages is the page access of an index whose tree is empty (root 0).
  TIndexBulkLoader(TIndexPageAccess& Pages, const TIndexKeys& Keys);
  TIndexBulkLoader(const TIndexBulkLoader&) = delete;
  TIndexBulkLoader& operator=(const TIndexBulkLoader&) = delete;

  // Appends Key with its record number after the keys added so far; it must not sort before the
  // last of them.
  void Add(const uint8_t* Key, int32_t RecordNumber);
  // Builds the levels above the leaves and makes the top page the root. Without any key the tree
  // stays empty.
  void Finish();

 private:
  // Takes a new page for the level, linked after Previous (released then), which becomes it.
  void StartPage(THeldPage& Previous, uint8_t PageType);
  // Writes the staged slots of the uncompressed leaf into it.
  void WriteStagedSlots();
  // Appends the slot of a finished page to the level above: its first key, number and key count.
  void AddParentSlot(std::vector<uint8_t>& Level, const TPage& Page);
  // Builds one interior level over Children, a vector of slots; returns the slots of the new
  // level, empty when it was the root.
  std::vector<uint8_t> BuildInteriorLevel(const std::vector<uint8_t>& Children);

  TIndexPageAccess& FPages;
  const TIndexKeys& FKeys;
  const int32_t FStride;
  THeldPage FLeaf;
  // The keys an uncompressed leaf holds (MaximumKeys); 0 for compressed leaves, whose packed size
  // decides.
  int32_t FLeafCapacity = 0;
  int32_t FLeafCount = 0;
  // The slots of an uncompressed leaf, gathered here and written into the leaf at once when it is
  // complete; allocated uncleared with the first such leaf.
  std::unique_ptr<uint8_t[]> FStaged;
  int32_t FStagedCount = 0;
  // The slots of the finished leaves, in order.
  std::vector<uint8_t> FLeafSlots;
};

}  // namespace arca
