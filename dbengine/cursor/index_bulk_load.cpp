/*
 * Builds an index from the leaves up, out of keys handed over one at a time. Nothing here compares
 * keys, so they must arrive in index order. Add fills the current leaf and, when it is full,
 * records its first key and page number in FLeafSlots before starting the next. Finish stacks
 * interior levels on those slots until a level fits on one page, and only then sets the root page
 * number.
 */
#include "dbengine/cursor/index_bulk_load.h"

#include <cstring>

#include "dbengine/storage/format/index_page_format.h"
#include "dbengine/storage/tablefiles/index_page.h"

namespace arca {

namespace {

// Appends the key with its record number as the leaf's last slot; returns the slot.
int32_t AppendLeafKey(TPage& Leaf, const uint8_t* Key, int32_t RecordNumber) {
  int32_t slot = Leaf.NumberOfKeys();
  Leaf.InsertKey(Key, slot);
  Leaf.SetRecordNumber(slot, RecordNumber);
  Leaf.AdjustKeyCompression(slot, true, false);
  return slot;
}

}  // namespace

TIndexBulkLoader::TIndexBulkLoader(TIndexPageAccess& Pages, const TIndexKeys& Keys)
    : FPages(Pages), FKeys(Keys), FStride(KeySlotStride(Keys.KeySize())), FLeaf(Pages) {
  if (FPages.GetRootPageNumber() != 0) FPages.RaiseIndexError(ARCA_INDEXCORRUPT);
}

// Previous is empty for the first page of a level, which then gets no left neighbour. Otherwise
// both pages are held while they are linked to each other.
void TIndexBulkLoader::StartPage(THeldPage& Previous, uint8_t PageType) {
  THeldPage page(FPages, FPages.AllocatePage());
  page->SetPageType(PageType);
  if (Previous) {
    Previous->SetRightNumber(page->Number());
    page->SetLeftNumber(Previous->Number());
  }
  // The previous page goes with the holder's end: it is complete.
  Previous.Swap(page);
}

// Page must already hold its slots, since its first key and key count are read here. Callers
// therefore write staged slots first and call this before StartPage replaces the page.
void TIndexBulkLoader::AddParentSlot(std::vector<uint8_t>& Level, const TPage& Page) {
  const uint16_t keySize = FKeys.KeySize();
  const size_t at = Level.size();
  // The new bytes are zero, so the lower key count stays 0 when the index keeps no key statistics.
  Level.resize(at + size_t(FStride));
  uint8_t* slot = Level.data() + at;
  std::memcpy(slot, Page.GetKey(1), keySize);
  SetSlotNumber(slot, keySize, Page.Number());
  if (!FKeys.NoKeyStatistics()) SetSlotLowerKeyCount(slot, keySize, Page.TotalLowerKeyCount());
}

void TIndexBulkLoader::WriteStagedSlots() {
  TPage& leaf = *FLeaf;
  leaf.SetNumberOfKeys(uint16_t(FStagedCount));
  std::memcpy(leaf.GetKey(1), FStaged.get(), size_t(FStagedCount) * size_t(FStride));
  FStagedCount = 0;
}

void TIndexBulkLoader::Add(const uint8_t* Key, int32_t RecordNumber) {
  if (FLeaf) {
    // An uncompressed leaf is full at its capacity, a compressed one when the key overflows it.
    if (FLeafCapacity > 0) {
      if (FStagedCount < FLeafCapacity) {
        const uint16_t keySize = FKeys.KeySize();
        uint8_t* slot = FStaged.get() + size_t(FStagedCount) * size_t(FStride);
        std::memcpy(slot, Key, keySize);
        // The staging buffer is allocated uninitialised and reused for each leaf, so the extra
        // bytes must be cleared.
        std::memset(slot + keySize, 0, kKeySlotExtraSize);
        SetSlotNumber(slot, keySize, RecordNumber);
        ++FStagedCount;
        return;
      }
      WriteStagedSlots();
    } else {
      int32_t slot = AppendLeafKey(*FLeaf, Key, RecordNumber);
      if (!FLeaf->PageDataOverflowed()) return;
      // The key starts the next leaf.
      FLeaf->AdjustKeyCompression(slot, false, false);
      FLeaf->DeleteKey(slot);
    }
    AddParentSlot(FLeafSlots, *FLeaf);
  }
  StartPage(FLeaf, ptLeaf);
  // Capacity 0 marks a compressed leaf, whose limit is found only by appending a key.
  FLeafCapacity = FLeaf->KeyCompressionType() == icNone ? FLeaf->MaximumKeys() : 0;
  ++FLeafCount;
  if (FLeafCapacity > 0) {
    if (!FStaged)
      FStaged = std::make_unique_for_overwrite<uint8_t[]>(size_t(FLeafCapacity) * size_t(FStride));
    // This goes one call deep: FStagedCount is 0 here, so the key is staged at once.
    Add(Key, RecordNumber);
  } else {
    AppendLeafKey(*FLeaf, Key, RecordNumber);
  }
}

void TIndexBulkLoader::Finish() {
  if (!FLeaf) return;
  // The last leaf's keys are still in the staging buffer, whichever way the leaf ends up being
  // used.
  if (FLeafCapacity > 0) WriteStagedSlots();
  if (FLeafCount == 1) {
    FLeaf->SetPageType(ptRootLeaf);
    FPages.SetRootPageNumber(FLeaf->Number());
    FLeaf.Reset();
    return;
  }
  AddParentSlot(FLeafSlots, *FLeaf);
  FLeaf.Reset();
  std::vector<uint8_t> level = std::move(FLeafSlots);
  while (!level.empty()) level = BuildInteriorLevel(level);
}

std::vector<uint8_t> TIndexBulkLoader::BuildInteriorLevel(const std::vector<uint8_t>& Children) {
  const auto count = int32_t(Children.size() / size_t(FStride));
  THeldPage page(FPages);
  StartPage(page, ptInterior);
  // With one slot per page a level would be as long as the one below it, and the loop in Finish
  // would not end.
  const int32_t capacity = page->MaximumKeys();
  // A key takes at most a third of a page: two slots fit on any interior page.
  if (capacity < 2) FPages.RaiseIndexError(ARCA_INDEXCORRUPT);
  const int32_t pages = (count + capacity - 1) / capacity;
  int32_t last = count - (pages - 1) * capacity;
  int32_t beforeLast = capacity;
  // A nearly empty last page shares with the one before it. With 21 children and capacity 10, last
  // is 1, so 11 slots split into 6 and 5 and the pages get 10, 6 and 5.
  if (pages > 1 && last < capacity / 2) {
    const int32_t shared = capacity + last;
    beforeLast = shared - shared / 2;
    last = shared / 2;
  }
  std::vector<uint8_t> parents;
  if (pages > 1) parents.reserve(size_t(pages) * size_t(FStride));
  const uint8_t* next = Children.data();
  for (int32_t p = 0; p < pages; ++p) {
    if (p > 0) {
      AddParentSlot(parents, *page);
      StartPage(page, ptInterior);
    }
    const int32_t size = p == pages - 1 ? last : p == pages - 2 ? beforeLast : capacity;
    page->SetNumberOfKeys(uint16_t(size));
    std::memcpy(page->GetKey(1), next, size_t(size) * size_t(FStride));
    next += size_t(size) * size_t(FStride);
  }
  // A single page is the root; the empty result ends the loop in Finish.
  if (pages == 1) {
    page->SetPageType(ptRootInterior);
    FPages.SetRootPageNumber(page->Number());
    return {};
  }
  AddParentSlot(parents, *page);
  return parents;
}

}  // namespace arca
