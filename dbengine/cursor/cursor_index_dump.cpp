// The diagnostic walks over one index tree: its text dump and its used and free space.
#include <exception>
#include <string>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/tablefiles/index_page.h"

namespace arca {

namespace {

// Walks one index tree depth first from its root, either to write its pages as text or to add up
// their used and free bytes. WalkIndex frames both: it takes the table's read lock, selects the
// index to walk, hands the root and a bitmap of visited pages to a visitor, and then restores the
// earlier index and unlocks. The visitors recurse through the child pages, and FetchWalkPage vets
// each page number before the page is read.
constexpr char kLineBreak[] = "\r\n";
constexpr int32_t kRuleLength = 30;

// An unknown page type gives an empty heading, so the dump still shows the page number on its own.
const char* PageHeading(uint8_t PageType) {
  switch (PageType) {
    case ptRootInterior:
      return "Root Page # ";
    case ptInterior:
      return "Internal Page # ";
    case ptLeaf:
      return "External Page # ";
    case ptRootLeaf:
      return "Root/External Page # ";
    default:
      return "";
  }
}

// The child page numbers of an interior page, read before the page is released.
std::vector<int32_t> ChildPages(const TPage& Page) {
  // In an interior page the record number of a slot is the child's page number; slots count from
  // 1. A leaf gives an empty list, which ends the recursion.
  std::vector<int32_t> children;
  if (Page.IsLeaf()) return children;
  children.reserve(Page.NumberOfKeys());
  for (int32_t slot = 1; slot <= Page.NumberOfKeys(); ++slot)
    children.push_back(Page.GetRecordNumber(slot));
  return children;
}

}  // namespace

// --- The frame of a walk ---

void TDataCursor::BeginIndexWalk(uint8_t IndexPos) {
  // The stamps and the active index are noted before the lock is taken, since locking can change
  // the stamps and the walk changes the index.
  const int32_t dataStamp = FLastDataUpdateStamp;
  const int32_t indexStamp = FLastIndexUpdateStamp;
  const int32_t blobStamp = FLastBlobUpdateStamp;
  const uint8_t previous = FIndexPos;
  ReadLockTable();
  try {
    // The lock took the table's new stamps: what the cursor shows is brought up to date now, as
    // the next read would have done.
    if (FLastDataUpdateStamp != dataStamp || FLastIndexUpdateStamp != indexStamp ||
        FLastBlobUpdateStamp != blobStamp || FCallbackAnswersDue) {
      FCallbackAnswersDue = false;
      // This runs while the cursor's own index is still active; after SelectIndex below, it would
      // work on the index being walked.
      RefreshRangeAndFilters();
      RepositionCurrentRecord();
    }
    if (IndexPos == kPhysicalIndexPos) RaiseError(ARCA_INVALIDINDEXNAME, {}, "255");
    SelectIndex(IndexPos);
  } catch (...) {
    try {
      // The lock is already held here, so a failed start gives it back itself and the caller must
      // not end the walk again.
      EndIndexWalk(previous);
    } catch (...) {
      // The first failure is the one reported.
    }
    throw;
  }
}

// The lock is released even when the earlier index cannot be selected again.
void TDataCursor::EndIndexWalk(uint8_t Previous) {
  try {
    SelectIndex(Previous);
  } catch (...) {
    ReadUnlockTable();
    throw;
  }
  ReadUnlockTable();
}

void TDataCursor::WalkIndex(uint8_t IndexPos,
                            const std::function<void(int32_t Root, TDataBitmap& Visited)>& Visit) {
  RequireOpen();
  const uint8_t previous = FIndexPos;
  // Stays outside the try block: a failed start has already unlocked, and the handler below would
  // unlock a second time. The closing EndIndexWalk is outside for the same reason.
  BeginIndexWalk(IndexPos);
  try {
    const int32_t root = GetRootPageNumber();
    // Root 0 means an empty tree: the visitor is not called, so the dump stays empty and the
    // totals stay zero.
    if (root != 0) {
      TDataBitmap visited;
      // One bit for each page in use, which also sets the highest page number the walk accepts.
      visited.SetBitCount(PhysicalPagesUsed());
      Visit(root, visited);
    }
  } catch (...) {
    try {
      EndIndexWalk(previous);
    } catch (...) {
      // The first failure is the one reported.
    }
    throw;
  }
  EndIndexWalk(previous);
}

void TDataCursor::FetchWalkPage(THeldPage& Page, int32_t PageNumber, int32_t Level,
                                TDataBitmap& Visited) {
  // The range is tested before the bitmap is read. A page met twice, through a cycle or two
  // parents, counts as corruption, so the walk ends even on damaged links.
  if (Level > TIndexTree::kMaxIndexLevels || PageNumber < 1 || PageNumber > Visited.BitCount() ||
      Visited.BitSet(PageNumber))
    RaiseError(ARCA_INDEXCORRUPT, {}, IndexName());
  Visited.SetBit(PageNumber);
  // Under the read lock (or on a cursor that sees no changes) a read never asks to start again.
  if (!Page.Fetch(PageNumber)) RaiseError(ARCA_INDEXCORRUPT, {}, IndexName());
}

// --- Dump ---

std::string TDataCursor::DumpIndex(uint8_t IndexPosToDump) {
  std::string text;
  WalkIndex(IndexPosToDump,
            [&](int32_t Root, TDataBitmap& Visited) { DumpIndexPage(Root, 1, Visited, text); });
  return text;
}

void TDataCursor::DumpIndexPage(int32_t PageNumber, int32_t Level, TDataBitmap& Visited,
                                std::string& Text) {
  std::vector<int32_t> children;
  try {
    // The held page lives only inside the try block, so it is let go before the recursion and a
    // deep tree does not keep a page held per level.
    THeldPage page(IndexPages());
    FetchWalkPage(page, PageNumber, Level, Visited);
    const std::string rule(kRuleLength, '=');
    Text += kLineBreak;
    Text += kLineBreak;
    Text += PageHeading(page->PageType());
    Text += std::to_string(PageNumber);
    Text += kLineBreak + rule;
    Text += kLineBreak;
    Text += "Key Count: " + std::to_string(page->NumberOfKeys());
    Text += kLineBreak;
    Text += "Total Page Size: " + std::to_string(page->CompressedSize());
    Text += kLineBreak + rule + kLineBreak;
    const uint16_t keySize = page->KeySize();
    for (int32_t slot = 1; slot <= page->NumberOfKeys(); ++slot) {
      const auto* key = reinterpret_cast<const char*>(page->GetKey(slot));
      // Key bytes are written raw up to the first zero byte or the full key size, so a binary key
      // can appear cut short or empty.
      size_t length = 0;
      while (length < keySize && key[length] != '\0') ++length;
      Text.append(key, length);
      Text += kLineBreak;
      Text += kLineBreak;
      Text += "Row/Page Pointer: " + std::to_string(page->GetRecordNumber(slot));
      Text += kLineBreak;
      Text += kLineBreak;
    }
    children = ChildPages(*page);
  } catch (const std::exception&) {
    // A page that cannot be dumped ends its own part; the dump goes on with the next page.
    return;
  }
  for (int32_t child : children) DumpIndexPage(child, Level + 1, Visited, Text);
}

// --- Space statistics ---

void TDataCursor::GetIndexSpaceStats(uint8_t IndexPosToCheck, int32_t& InternalCount,
                                     int64_t& InternalSpace, int32_t& ExternalCount,
                                     int64_t& ExternalSpace, int32_t& KeyCount) {
  // Zeroed first, so the caller reads zeros if the walk throws.
  InternalCount = 0;
  InternalSpace = 0;
  ExternalCount = 0;
  ExternalSpace = 0;
  KeyCount = 0;
  const TIndexSpace space = CollectIndexSpace(IndexPosToCheck);
  InternalCount = space.InternalCount;
  InternalSpace = space.InternalUsed;
  ExternalCount = space.ExternalCount;
  ExternalSpace = space.ExternalUsed;
  KeyCount = space.KeyCount;
}

void TDataCursor::GetIndexFreeSpaceStats(uint8_t IndexPosToCheck, int32_t& InternalCount,
                                         int64_t& InternalSpace, int32_t& ExternalCount,
                                         int64_t& ExternalSpace) {
  InternalCount = 0;
  InternalSpace = 0;
  ExternalCount = 0;
  ExternalSpace = 0;
  const TIndexSpace space = CollectIndexSpace(IndexPosToCheck);
  InternalCount = space.InternalCount;
  InternalSpace = space.InternalFree;
  ExternalCount = space.ExternalCount;
  ExternalSpace = space.ExternalFree;
}

TDataCursor::TIndexSpace TDataCursor::CollectIndexSpace(uint8_t IndexPos) {
  TIndexSpace space;
  WalkIndex(IndexPos,
            [&](int32_t Root, TDataBitmap& Visited) { AddPageSpace(Root, 1, Visited, space); });
  return space;
}

// A root that is itself a leaf counts as external, so a one-page tree reports no internal pages.
void TDataCursor::AddPageSpace(int32_t PageNumber, int32_t Level, TDataBitmap& Visited,
                               TIndexSpace& Space) {
  std::vector<int32_t> children;
  {
    THeldPage page(IndexPages());
    FetchWalkPage(page, PageNumber, Level, Visited);
    const int64_t bufferSize = IndexPageBufferSize();
    const int64_t keys = page->NumberOfKeys();
    const int64_t keySize = FIndexKeys.KeySize();
    if (page->IsLeaf()) {
      // Four bytes for the record number follow each key: 100 keys of 20 bytes take 2400.
      const int64_t plain = keys * (keySize + 4);
      const bool compressed = FIndexKeys.KeyCompressionType() != icNone;
      ++Space.ExternalCount;
      Space.ExternalUsed += compressed ? page->CompressedSize() : plain;
      // Free space is reckoned from the uncompressed size while the keys would fit that way. With
      // a 4096-byte buffer and 20-byte keys, 170 fit; 200 compressed keys would give 4096 - 4800,
      // below zero, so the compressed size is used instead. For a compressed index, used and free
      // therefore need not add up to the buffer size.
      Space.ExternalFree +=
          bufferSize -
          (compressed && keys > bufferSize / (keySize + 4) ? page->CompressedSize() : plain);
      // Only leaf entries are counted, as interior keys lead to pages and not to records.
      Space.KeyCount += static_cast<int32_t>(keys);
    } else {
      // An interior entry holds the key, the child's number and, with key statistics, its count.
      const int64_t used = keys * (keySize + (FIndexKeys.NoKeyStatistics() ? 4 : 8));
      ++Space.InternalCount;
      Space.InternalUsed += used;
      Space.InternalFree += bufferSize - used;
    }
    children = ChildPages(*page);
  }
  for (int32_t child : children) AddPageSpace(child, Level + 1, Visited, Space);
}

}  // namespace arca
