// The changing side of TIndexTree: adding and removing keys with splits, redistribution, merges
// and root changes, keeping separators and lower-key counts exact.
#include <cstring>

#include "dbengine/cursor/index_tree.h"
#include "dbengine/storage/tablefiles/index_page.h"

namespace arca {

namespace {

constexpr char kPrimaryIndexName[] = "Primary";

bool IsRootType(uint8_t PageType) {
  return PageType == ptRootInterior || PageType == ptRootLeaf;
}

// Slots are moved whole: key, number, lower-key count and compression bytes.
void MoveSlots(TPage& Target, int32_t TargetSlot, const TPage& Source, int32_t SourceSlot,
               int32_t Count) {
  if (Count <= 0) return;
  Target.NoteChange(TargetSlot, TargetSlot + Count - 1);
  std::memmove(Target.GetKey(TargetSlot), Source.GetKey(SourceSlot),
               size_t(Count) * size_t(KeySlotStride(Target.KeySize())));
}

}  // namespace

// Restores the descent level when a step up ends, also on failure.
class TIndexTree::TLevelGuard {
 public:
  explicit TLevelGuard(TIndexTree& Tree) : FTree(Tree), FLevel(Tree.FCurIndexLevel) {}
  ~TLevelGuard() { FTree.FCurIndexLevel = FLevel; }
  TLevelGuard(const TLevelGuard&) = delete;
  TLevelGuard& operator=(const TLevelGuard&) = delete;

 private:
  TIndexTree& FTree;
  uint8_t FLevel;
};

// The pages a change's descent passed, held until the change is done with them (at most one
// per level above the current one).
class TIndexTree::TPathPages {
 public:
  explicit TPathPages(TIndexPageAccess& Pages) : FPages(Pages) {}
  ~TPathPages() { Release(); }
  TPathPages(const TPathPages&) = delete;
  TPathPages& operator=(const TPathPages&) = delete;

  void Keep(THeldPage& Page) { FPage[FCount++] = Page.Detach(); }
  // The page of level Level (from 1).
  TPage& operator[](int32_t Level) const { return *FPage[size_t(Level - 1)]; }
  void Release() {
    while (FCount > 0) FPages.PutPage(FPage[size_t(--FCount)]);
  }

 private:
  TIndexPageAccess& FPages;
  std::array<TPage*, kMaxIndexLevels> FPage{};
  int32_t FCount = 0;
};

void TIndexTree::FetchForUpdate(THeldPage& Page, int32_t PageNum) {
  // Changes hold the write lock, under which no read asks for a retry.
  if (!Page.Fetch(PageNum)) Corrupt();
}

void TIndexTree::StartDescent(THeldPage& Page, int32_t Root) {
  FetchForUpdate(Page, Root);
  if (!IsRootType(Page->PageType()) || Page->NumberOfKeys() == 0) Corrupt();
  FCurIndexLevel = 1;
  FParentPages.fill(0);
  FIndexKeyCounters.fill(0);
}

void TIndexTree::DescendToChild(THeldPage& Page, int32_t Slot, TPathPages* Above) {
  THeldPage child(FPages);
  FetchForUpdate(child, Page->GetRecordNumber(Slot));
  if ((child->PageType() != ptInterior && child->PageType() != ptLeaf) ||
      child->NumberOfKeys() == 0) {
    Corrupt();
  }
  if (FCurIndexLevel >= kMaxIndexLevels) Corrupt();
  ++FCurIndexLevel;
  ParentPage(FCurIndexLevel) = Page->Number();
  Page.Swap(child);
  if (Above != nullptr) Above->Keep(child);
}

void TIndexTree::RecalcCompressedSize(TPage& Page) {
  if (Page.IsLeaf()) {
    Page.CalcCompressedSize();
  } else {
    // On an interior page this only clears CompressedSize.
    Page.AdjustKeyCompression(1, /*Inserted=*/true, /*CountsOnly=*/true);
  }
}

// --- Adding ---

int32_t TIndexTree::FindInsertSlot(const TPage& Page, const uint8_t* Key) const {
  RequireKeys(Page);
  int32_t lo = 1;
  int32_t hi = Page.NumberOfKeys();
  if (PastLastKey(Page, Key)) return hi;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const int result = CompareKeys(Page.GetKey(mid), Key);
    if (result == 0) return mid;
    if (result < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  // A leaf: the keys below the new one; an interior page: the last separator not above it, or
  // the first child when every separator is above it.
  return Page.IsLeaf() ? hi : std::max(hi, 1);
}

void TIndexTree::AddIndexKey(const uint8_t* Key, int32_t RecordNumber) {
  const int32_t root = FPages.GetRootPageNumber();
  if (root == 0) {
    THeldPage page(FPages, FPages.AllocatePage());
    page->SetPageType(ptRootLeaf);
    int32_t slot = 0;
    page->InsertKey(Key, slot);
    page->SetRecordNumber(slot, RecordNumber);
    page->AdjustKeyCompression(slot, /*Inserted=*/true, /*CountsOnly=*/false);
    FPages.SetRootPageNumber(page->Number());
    return;
  }
  THeldPage page(FPages);
  StartDescent(page, root);
  for (;;) {
    const int32_t slot = FindInsertSlot(*page, Key);
    IndexKeyCounter(FCurIndexLevel) = slot;
    if (page->IsLeaf()) break;
    page->IncLowerKeyCount(slot);
    DescendToChild(page, slot);
  }
  InsertKeyIntoPage(*page, Key, 0, RecordNumber);
}

void TIndexTree::InsertKeyIntoPage(TPage& Page, const uint8_t* Key, int32_t LowerKeyCount,
                                   int32_t Number) {
  int32_t slot = IndexKeyCounter(FCurIndexLevel);
  Page.InsertKey(Key, slot);
  IndexKeyCounter(FCurIndexLevel) = slot;
  Page.SetRecordNumber(slot, Number);
  Page.SetLowerKeyCount(slot, LowerKeyCount);
  Page.AdjustKeyCompression(slot, /*Inserted=*/true, /*CountsOnly=*/false);
  UpdateParentKeys(Page.GetKey(slot));
  if (Page.PageDataOverflowed()) SplitOverflowedPage(Page);
}

void TIndexTree::SplitOverflowedPage(TPage& Page) {
  THeldPage newPage(FPages, FPages.AllocatePage());
  const uint8_t pageType = Page.PageType();
  SplitPage(Page, *newPage);
  if (IsRootType(pageType)) {
    if (FCurIndexLevel != 1) FPages.RaiseIndexError(ARCA_TABLEFULL);
    THeldPage root(FPages, FPages.AllocatePage());
    root->SetPageType(ptRootInterior);
    int32_t rootSlot = 0;
    root->InsertKey(Page.GetKey(1), rootSlot);
    root->SetRecordNumber(rootSlot, Page.Number());
    root->SetLowerKeyCount(rootSlot, Page.TotalLowerKeyCount());
    root->InsertKey(newPage->GetKey(1), rootSlot);
    root->SetRecordNumber(rootSlot, newPage->Number());
    root->SetLowerKeyCount(rootSlot, newPage->TotalLowerKeyCount());
    IndexKeyCounter(1) = rootSlot;
    FPages.SetRootPageNumber(root->Number());
    return;
  }
  const int32_t parentNumber = ParentPage(FCurIndexLevel);
  if (parentNumber == 0) Corrupt();
  THeldPage parent(FPages);
  FetchForUpdate(parent, parentNumber);
  TLevelGuard level(*this);
  --FCurIndexLevel;
  parent->SetLowerKeyCount(IndexKeyCounter(FCurIndexLevel), Page.TotalLowerKeyCount());
  InsertKeyIntoPage(*parent, newPage->GetKey(1), newPage->TotalLowerKeyCount(), newPage->Number());
}

void TIndexTree::SplitPage(TPage& Page, TPage& NewPage) {
  const int32_t count = Page.NumberOfKeys();
  const int32_t moving = count / 2;
  const int32_t keeping = count - moving;
  if (moving == 0) Corrupt();
  NewPage.SetNumberOfKeys(uint16_t(moving));
  MoveSlots(NewPage, 1, Page, keeping + 1, moving);
  Page.SetNumberOfKeys(uint16_t(keeping));

  const bool leaf = Page.IsLeaf();
  Page.SetPageType(leaf ? ptLeaf : ptInterior);
  NewPage.SetPageType(leaf ? ptLeaf : ptInterior);
  const int32_t right = Page.RightNumber();
  RelinkSibling(right, /*OnRight=*/true, Page, NewPage.Number());
  if (right != 0) NewPage.SetRightNumber(right);
  Page.SetRightNumber(NewPage.Number());
  NewPage.SetLeftNumber(Page.Number());
  Page.SetIsDirty(true);
  NewPage.SetIsDirty(true);

  const bool compressed = leaf && FKeys.KeyCompressionType() != icNone;
  // The new page's first key keeps no bytes of a predecessor.
  if (compressed) NewPage.AdjustKeyCompression(1, /*Inserted=*/true, /*CountsOnly=*/true);
  RecalcCompressedSize(Page);
  RecalcCompressedSize(NewPage);
  if (compressed) {
    if (Page.PageDataOverflowed()) {
      while (Page.PageDataOverflowed() && Page.NumberOfKeys() > 1) {
        int32_t last = Page.NumberOfKeys();
        int32_t first = 0;
        NewPage.InsertKey(Page.GetKey(last), first);
        NewPage.SetRecordNumber(first, Page.GetRecordNumber(last));
        Page.DeleteKey(last);
        NewPage.AdjustKeyCompression(first, /*Inserted=*/true, /*CountsOnly=*/true);
        RecalcCompressedSize(Page);
        RecalcCompressedSize(NewPage);
      }
      if (NewPage.PageDataOverflowed()) Corrupt();
    } else if (NewPage.PageDataOverflowed()) {
      while (NewPage.PageDataOverflowed() && NewPage.NumberOfKeys() > 1) {
        int32_t end = Page.NumberOfKeys();
        Page.InsertKey(NewPage.GetKey(1), end);
        Page.SetRecordNumber(end, NewPage.GetRecordNumber(1));
        Page.AdjustKeyCompression(end, /*Inserted=*/true, /*CountsOnly=*/true);
        int32_t first = 1;
        NewPage.DeleteKey(first);
        NewPage.AdjustKeyCompression(1, /*Inserted=*/true, /*CountsOnly=*/true);
        RecalcCompressedSize(Page);
        RecalcCompressedSize(NewPage);
      }
      if (Page.PageDataOverflowed()) Corrupt();
    }
  }
  if (Page.PageDataOverflowed() || NewPage.PageDataOverflowed()) Corrupt();
}

void TIndexTree::UpdateParentKeys(const uint8_t* Key) {
  TLevelGuard level(*this);
  // While the key is the first of its page (a stored slot of 0 counts as the first), it is the
  // separator of that page in the parent.
  while (FCurIndexLevel > 1 && IndexKeyCounter(FCurIndexLevel) <= 1) {
    const int32_t parentNumber = ParentPage(FCurIndexLevel);
    if (parentNumber == 0) return;
    THeldPage parent(FPages);
    FetchForUpdate(parent, parentNumber);
    --FCurIndexLevel;
    parent->UpdateKey(Key, std::max(IndexKeyCounter(FCurIndexLevel), 1));
  }
}

// --- Removing ---

void TIndexTree::RaiseKeyViolation() {
  const std::string& name = FKeys.IndexName();
  FPages.RaiseIndexError(
      ARCA_KEYVIOL, name.empty() ? std::string_view(kPrimaryIndexName) : std::string_view(name));
}

void TIndexTree::ReplaceIndexKey(const uint8_t* OldKey, const uint8_t* NewKey,
                                 int32_t RecordNumber) {
  RemoveIndexKey(OldKey);
  AddIndexKey(NewKey, RecordNumber);
}

void TIndexTree::DeleteIndexKey(const uint8_t* Key) {
  RemoveIndexKey(Key);
}

void TIndexTree::RemoveIndexKey(const uint8_t* Key) {
  const int32_t root = FPages.GetRootPageNumber();
  if (root == 0) Corrupt();
  // The pages above stay held until the key is found and their counts are changed.
  TPathPages above(FPages);
  THeldPage page(FPages);
  StartDescent(page, root);
  int32_t slot = 1;
  for (;;) {
    SearchPage(*page, Key, FKeys.KeySize(), slot);
    IndexKeyCounter(FCurIndexLevel) = slot;
    if (page->IsLeaf()) break;
    DescendToChild(page, slot, &above);
  }
  // Nothing is changed before the key is found.
  if (CompareKeys(page->GetKey(slot), Key) != 0) Corrupt();
  // Every page above counts one key less below the slot the descent left it by.
  for (int32_t level = 1; level < FCurIndexLevel; ++level)
    above[level].DecLowerKeyCount(IndexKeyCounter(level));
  above.Release();
  DeleteKeyFromPage(*page);
}

void TIndexTree::DeleteKeyFromPage(TPage& Page) {
  int32_t slot = IndexKeyCounter(FCurIndexLevel);
  Page.AdjustKeyCompression(slot, /*Inserted=*/false, /*CountsOnly=*/false);
  Page.DeleteKey(slot);
  IndexKeyCounter(FCurIndexLevel) = slot;
  if (Page.NumberOfKeys() > 0) UpdateParentKeys(Page.GetKey(slot));

  if (!Page.IsLeaf()) {
    RebalanceInteriorPage(Page);
    return;
  }
  if (Page.NumberOfKeys() > 0) {
    // In a compressed leaf the key after the removed one may keep fewer bytes of its new
    // predecessor and grow by more than the removed entry took.
    if (Page.PageDataOverflowed()) SplitOverflowedPage(Page);
    return;
  }
  // An empty leaf leaves the tree.
  const int32_t parentNumber = FCurIndexLevel > 1 ? ParentPage(FCurIndexLevel) : 0;
  if (parentNumber == 0) {
    RemoveLastPage(Page);
    return;
  }
  THeldPage parent(FPages);
  FetchForUpdate(parent, parentNumber);
  UnlinkPage(Page);
  FPages.DeallocatePage(Page);
  TLevelGuard level(*this);
  --FCurIndexLevel;
  DeleteKeyFromPage(*parent);
}

void TIndexTree::RebalanceInteriorPage(TPage& Page) {
  const int32_t count = Page.NumberOfKeys();
  const int32_t parentNumber = FCurIndexLevel > 1 ? ParentPage(FCurIndexLevel) : 0;
  if (parentNumber == 0) {
    // The root: one slot left gives way to its child; no slot left empties the tree.
    if (count == 1) {
      CollapseRoot(Page);
    } else if (count == 0) {
      RemoveLastPage(Page);
    }
    return;
  }
  if (count > 0 && count >= Page.MaximumKeys() / 2) return;

  THeldPage parent(FPages);
  FetchForUpdate(parent, parentNumber);
  TLevelGuard level(*this);
  --FCurIndexLevel;
  const int32_t slot = IndexKeyCounter(FCurIndexLevel);
  const int32_t parentCount = parent->NumberOfKeys();
  if (slot < 1 || slot > parentCount || parent->GetRecordNumber(slot) != Page.Number()) Corrupt();

  // Only a neighbour under the same parent takes part: its separator and count are in this
  // parent.
  if (slot > 1) {
    const int32_t leftNumber = parent->GetRecordNumber(slot - 1);
    if (Page.LeftNumber() != leftNumber || leftNumber == Page.Number()) Corrupt();
    THeldPage left(FPages);
    FetchForUpdate(left, leftNumber);
    if (left->PageType() != ptInterior || left->RightNumber() != Page.Number()) Corrupt();
    if (left->NumberOfKeys() + count < Page.MaximumKeys()) {
      MergeIntoLeft(Page, *left);
      FPages.DeallocatePage(Page);
      parent->SetLowerKeyCount(slot - 1, left->TotalLowerKeyCount());
      DeleteKeyFromPage(*parent);
    } else {
      BorrowFromLeft(Page, *left);
      parent->UpdateKey(Page.GetKey(1), slot);
      parent->SetLowerKeyCount(slot, Page.TotalLowerKeyCount());
      parent->SetLowerKeyCount(slot - 1, left->TotalLowerKeyCount());
    }
  } else if (slot < parentCount) {
    const int32_t rightNumber = parent->GetRecordNumber(slot + 1);
    if (Page.RightNumber() != rightNumber || rightNumber == Page.Number()) Corrupt();
    THeldPage right(FPages);
    FetchForUpdate(right, rightNumber);
    if (right->PageType() != ptInterior || right->LeftNumber() != Page.Number()) Corrupt();
    if (right->NumberOfKeys() + count < Page.MaximumKeys()) {
      MergeIntoRight(Page, *right);
      FPages.DeallocatePage(Page);
      parent->UpdateKey(right->GetKey(1), slot + 1);
      parent->SetLowerKeyCount(slot + 1, right->TotalLowerKeyCount());
      DeleteKeyFromPage(*parent);
    } else {
      BorrowFromRight(Page, *right);
      parent->SetLowerKeyCount(slot, Page.TotalLowerKeyCount());
      parent->UpdateKey(right->GetKey(1), slot + 1);
      parent->SetLowerKeyCount(slot + 1, right->TotalLowerKeyCount());
      if (count == 0) {
        // The page had no slot left: it now starts with the neighbour's first key, and it is the
        // first child of its parent.
        parent->UpdateKey(Page.GetKey(1), slot);
        UpdateParentKeys(Page.GetKey(1));
      }
    }
  } else if (count == 0) {
    // The only child of its parent, left empty: it leaves the tree like an empty leaf.
    UnlinkPage(Page);
    FPages.DeallocatePage(Page);
    DeleteKeyFromPage(*parent);
  }
}

void TIndexTree::RemoveLastPage(TPage& Root) {
  Root.SetLeftNumber(0);
  Root.SetRightNumber(0);
  FPages.DeallocatePage(Root);
  FPages.SetRootPageNumber(0);
}

void TIndexTree::CollapseRoot(TPage& Root) {
  const int32_t childNumber = Root.GetRecordNumber(1);
  THeldPage child(FPages);
  FetchForUpdate(child, childNumber);
  if (child->NumberOfKeys() == 0 || child->Number() == Root.Number()) Corrupt();
  child->SetPageType(child->IsLeaf() ? ptRootLeaf : ptRootInterior);
  child->SetLeftNumber(0);
  child->SetRightNumber(0);
  Root.SetLeftNumber(0);
  Root.SetRightNumber(0);
  FPages.DeallocatePage(Root);
  FPages.SetRootPageNumber(childNumber);
  // A merge below may have left the child with one slot as well.
  if (!child->IsLeaf() && child->NumberOfKeys() == 1) CollapseRoot(*child);
}

void TIndexTree::UnlinkPage(TPage& Page) {
  const int32_t left = Page.LeftNumber();
  const int32_t right = Page.RightNumber();
  RelinkSibling(left, /*OnRight=*/false, Page, right);
  RelinkSibling(right, /*OnRight=*/true, Page, left);
  Page.SetLeftNumber(0);
  Page.SetRightNumber(0);
}

void TIndexTree::RelinkSibling(int32_t SiblingNumber, bool OnRight, const TPage& Page,
                               int32_t NewNeighbour) {
  if (SiblingNumber == 0) return;
  THeldPage sibling(FPages);
  FetchForUpdate(sibling, SiblingNumber);
  if ((OnRight ? sibling->LeftNumber() : sibling->RightNumber()) != Page.Number()) Corrupt();
  if (OnRight) {
    sibling->SetLeftNumber(NewNeighbour);
  } else {
    sibling->SetRightNumber(NewNeighbour);
  }
}

// --- Redistribution and merging of interior pages ---

void TIndexTree::BorrowFromLeft(TPage& Page, TPage& Left) {
  const int32_t own = Page.NumberOfKeys();
  const int32_t theirs = Left.NumberOfKeys();
  const int32_t total = own + theirs;
  const int32_t keeping = total - total / 2;
  const int32_t moving = theirs - keeping;
  if (moving <= 0) return;
  Page.SetNumberOfKeys(uint16_t(own + moving));
  MoveSlots(Page, moving + 1, Page, 1, own);
  MoveSlots(Page, 1, Left, keeping + 1, moving);
  Left.SetNumberOfKeys(uint16_t(keeping));
  Page.SetIsDirty(true);
  Left.SetIsDirty(true);
}

void TIndexTree::BorrowFromRight(TPage& Page, TPage& Right) {
  const int32_t own = Page.NumberOfKeys();
  const int32_t theirs = Right.NumberOfKeys();
  const int32_t moving = (own + theirs) / 2 - own;
  if (moving <= 0) return;
  Page.SetNumberOfKeys(uint16_t(own + moving));
  MoveSlots(Page, own + 1, Right, 1, moving);
  MoveSlots(Right, 1, Right, moving + 1, theirs - moving);
  Right.SetNumberOfKeys(uint16_t(theirs - moving));
  Page.SetIsDirty(true);
  Right.SetIsDirty(true);
}

void TIndexTree::MergeIntoLeft(TPage& Page, TPage& Left) {
  const int32_t own = Page.NumberOfKeys();
  const int32_t theirs = Left.NumberOfKeys();
  Left.SetNumberOfKeys(uint16_t(theirs + own));
  MoveSlots(Left, theirs + 1, Page, 1, own);
  Page.SetNumberOfKeys(0);
  const int32_t right = Page.RightNumber();
  Left.SetRightNumber(right);
  RelinkSibling(right, /*OnRight=*/true, Page, Left.Number());
  Page.SetLeftNumber(0);
  Page.SetRightNumber(0);
  Page.SetIsDirty(true);
  Left.SetIsDirty(true);
}

void TIndexTree::MergeIntoRight(TPage& Page, TPage& Right) {
  const int32_t own = Page.NumberOfKeys();
  const int32_t theirs = Right.NumberOfKeys();
  Right.SetNumberOfKeys(uint16_t(own + theirs));
  MoveSlots(Right, own + 1, Right, 1, theirs);
  MoveSlots(Right, 1, Page, 1, own);
  Page.SetNumberOfKeys(0);
  const int32_t left = Page.LeftNumber();
  Right.SetLeftNumber(left);
  RelinkSibling(left, /*OnRight=*/false, Page, Right.Number());
  Page.SetLeftNumber(0);
  Page.SetRightNumber(0);
  Page.SetIsDirty(true);
  Right.SetIsDirty(true);
}

}  // namespace arca
