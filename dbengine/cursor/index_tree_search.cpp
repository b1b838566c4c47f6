// The read side of TIndexTree: page searches, descents, steps, bounds, bitmaps and checks.
#include <algorithm>
#include <cstddef>

#include "dbengine/cursor/index_tree.h"
#include "dbengine/storage/tablefiles/index_page.h"
#include "dbengine/storage/util/data_bitmap.h"

namespace arca {

namespace {

// How far after a range's first key its end is looked for before a search of the whole leaf.
constexpr int32_t kRangeEndGallop = 16;

bool IsRootType(uint8_t PageType) {
  return PageType == ptRootInterior || PageType == ptRootLeaf;
}

// Record numbers count from 1. A number outside the bitmap counts as not passing, so BitSet is
// asked only about bits the bitmap has.
bool FilterPasses(const TDataBitmap& Filter, int32_t RecordNumber) {
  return RecordNumber >= 1 && RecordNumber <= Filter.BitCount() && Filter.BitSet(RecordNumber);
}

}  // namespace

// The page searches read slot 1 or the last slot without a test of their own, so a page with no
// keys is raised as index damage first.
void TIndexTree::RequireKeys(const TPage& Page) const {
  if (Page.NumberOfKeys() == 0) FPages.RaiseIndexError(ARCA_INDEXCORRUPT);
}

// --- Page searches ---

template <typename Compare>
bool TIndexTree::BinarySearchBy(const TPage& Page, Compare&& CompareSlot, int32_t& Equal,
                                int32_t& Below) const {
  // A hit sets Equal alone and a miss sets Below alone. Below is then the number of keys smaller
  // than the one sought: 0 when all are above it, the key count when all are below. With keys 10,
  // 20, 30 and a search for 25, slot 2 is too small (lo = 3), slot 3 is too large (hi = 2), and
  // Below is 2.
  const uint8_t* first = Page.GetKey(1);
  const int32_t stride = Page.SlotStride();
  int32_t lo = 1;
  int32_t hi = Page.NumberOfKeys();
  while (lo <= hi) {
    // Both bounds are positive: halving their sum needs no rounding step.
    const int32_t mid = int32_t(uint32_t(lo + hi) >> 1);
    const int result = CompareSlot(first + ptrdiff_t(mid - 1) * stride);
    if (result == 0) {
      Equal = mid;
      return true;
    }
    if (result < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  Below = hi;
  return false;
}

// The word count for Length picks the comparison: from 8 words on, slots are compared in place
// with the loaded key; from 0 to 7, each slot is loaded as words too; a negative count falls back
// to CompareKeys. The three must order keys alike, since they search the same pages.
bool TIndexTree::BinarySearch(const TPage& Page, const uint8_t* Key, uint16_t Length,
                              int32_t& Equal, int32_t& Below) const {
  RequireKeys(Page);
  const int32_t words = FKeys.KeyWordsLength(Length);
  if (words >= 8) {
    const TIndexKeys::TKeyWords key = TIndexKeys::LoadKeyWords(Key, words);
    return BinarySearchBy(
        Page,
        [&](const uint8_t* Slot) { return TIndexKeys::CompareLongKeyWords(Slot, words, key); },
        Equal, Below);
  }
  if (words >= 0) {
    const TIndexKeys::TKeyWords key = TIndexKeys::LoadKeyWords(Key, words);
    return BinarySearchBy(
        Page,
        [&](const uint8_t* Slot) {
          return TIndexKeys::CompareKeyWords(TIndexKeys::LoadKeyWords(Slot, words), key);
        },
        Equal, Below);
  }
  return BinarySearchBy(
      Page, [&](const uint8_t* Slot) { return FKeys.CompareKeys(Slot, Key, Length); }, Equal,
      Below);
}

// Without a right neighbour this is the last page of its level, so a key above its last key has no
// page further right to be on. The last slot is read at once, so the page must hold at least one
// key.
bool TIndexTree::PastLastKey(const TPage& Page, const uint8_t* Key) const {
  return Page.RightNumber() == 0 && CompareKeys(Page.GetKey(Page.NumberOfKeys()), Key) < 0;
}

// An equal key moves the search right, so the result is the first slot strictly above Key, or the
// key count plus 1 when there is none. With keys 10, 20, 30 and Key 20 it is slot 3.
int32_t TIndexTree::FirstSlotAbove(const TPage& Page, const uint8_t* Key) const {
  int32_t lo = 1;
  int32_t hi = Page.NumberOfKeys();
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    if (CompareKeys(Page.GetKey(mid), Key) > 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// An equal separator on an interior page is no answer yet, so true is returned for a leaf only.
// After a miss KeyCounter is the last key below Key, or slot 1 when all are above, so it is a
// valid slot to descend by.
bool TIndexTree::SearchPage(const TPage& Page, const uint8_t* Key, uint16_t Length,
                            int32_t& KeyCounter) const {
  int32_t below = 0;
  if (BinarySearch(Page, Key, Length, KeyCounter, below)) return Page.IsLeaf();
  KeyCounter = std::max(below, 1);
  return false;
}

// On a leaf with keys 10, 20, 30, a search for 25 lands on slot 3 with SoftSeek and on slot 2
// without; 35 lands on slot 3 either way. An interior page takes the lower slot whatever SoftSeek
// says, because the child to enter starts at or below Key.
bool TIndexTree::SearchPageCounting(const TPage& Page, const uint8_t* Key, bool SoftSeek,
                                    int32_t& KeyCounter, int32_t& SequenceNumber) const {
  int32_t below = 0;
  const bool found = BinarySearch(Page, Key, FKeys.KeySize(), KeyCounter, below);
  if (!found) {
    KeyCounter = Page.IsLeaf() && SoftSeek ? std::min<int32_t>(below + 1, Page.NumberOfKeys())
                                           : std::max(below, 1);
  }
  SequenceNumber += Page.GetPageKeyCount(KeyCounter);
  return found;
}

bool TIndexTree::ScanPageInRange(const TPage& Page, const uint8_t* Key, bool SoftSeek,
                                 const uint8_t* EndKey, int32_t& KeyCounter,
                                 int32_t& SequenceNumber) const {
  // The slot a scan from slot 1 stops at: the first key above EndKey or the first key not
  // below Key, whichever comes first (the end key when both are the same slot).
  int32_t equal = 0;
  int32_t below = 0;
  bool found = BinarySearch(Page, Key, FKeys.KeySize(), equal, below);
  // With keys 10, 20, 30, 40 and Key 25, notBelow is 3. An EndKey of 27 gives aboveEnd 3, so the
  // scan stops at slot 2 with nothing found. An EndKey of 35 gives aboveEnd 4, and the landing is
  // slot 3 with SoftSeek on a leaf, otherwise slot 2.
  const int32_t notBelow = found ? equal : below + 1;
  const int32_t aboveEnd = FirstSlotAbove(Page, EndKey);
  if (aboveEnd <= notBelow) {
    KeyCounter = std::max(aboveEnd - 1, 1);
    found = false;
  } else if (found) {
    KeyCounter = equal;
    found = Page.IsLeaf();
  } else {
    // No cap at the key count is needed: if every key were below Key, notBelow would be the count
    // plus 1, which aboveEnd cannot exceed, and the first branch would have been taken.
    KeyCounter = Page.IsLeaf() && SoftSeek ? notBelow : std::max(notBelow - 1, 1);
  }
  SequenceNumber += Page.GetPageKeyCount(KeyCounter);
  return found;
}

// On a leaf this lands on the first key not below Key, but on the last slot when all keys are
// below it, so the caller must still compare the key it gets. On an interior page it takes the
// last separator not above Key, or slot 1.
void TIndexTree::LowerBoundInPage(const TPage& Page, const uint8_t* Key,
                                  int32_t& KeyCounter) const {
  int32_t below = 0;
  if (BinarySearch(Page, Key, FKeys.KeySize(), KeyCounter, below)) return;
  KeyCounter =
      Page.IsLeaf() ? std::min<int32_t>(below + 1, Page.NumberOfKeys()) : std::max(below, 1);
}

// PageKeys is the total the parent holds for this page, negative when unknown. For a slot in the
// upper half it is shorter to subtract the counts from that slot on: with counts 5, 7, 4, 6, a
// total of 22 and slot 4, 22 - 6 gives 16, the same as 5 + 7 + 4.
int32_t TIndexTree::KeysBeforeSlot(const TPage& Page, int32_t KeyCounter, int32_t PageKeys) const {
  if (PageKeys >= 0 && !Page.IsLeaf() && !Page.NoKeyStatistics() &&
      2 * KeyCounter > Page.NumberOfKeys() + 1)
    return PageKeys - Page.GetKeyCountFrom(KeyCounter);
  return Page.GetPageKeyCount(KeyCounter);
}

// Lands on the last key not above Key, or on slot 1 when all are above, so a caller that gets slot
// 1 must still compare it.
void TIndexTree::UpperBoundInPage(const TPage& Page, const uint8_t* Key,
                                  int32_t& KeyCounter) const {
  int32_t below = 0;
  if (BinarySearch(Page, Key, FKeys.KeySize(), KeyCounter, below)) return;
  KeyCounter = std::max(below, 1);
}

// Target is a position counted from 1 at BeginSequenceNumber, and SequenceNumber follows the first
// key under the current slot. On an interior page with counts 5, 7, 4, a Begin of 1 and Target 8,
// the slots start at 1, 6 and 13; 13 is too far, so the walk goes back to slot 2 and the child
// continues from 6.
bool TIndexTree::SearchPageByPosition(const TPage& Page, int32_t Target,
                                      int32_t BeginSequenceNumber, int32_t& KeyCounter,
                                      int32_t& SequenceNumber) const {
  RequireKeys(Page);
  const int32_t count = Page.NumberOfKeys();
  KeyCounter = 1;
  for (;;) {
    const int32_t relative = SequenceNumber - BeginSequenceNumber + 1;
    if (relative == Target) return true;
    if (relative > Target) {
      if (KeyCounter > 1) {
        --KeyCounter;
        SequenceNumber -= Page.GetLowerKeyCount(KeyCounter);
      }
      return false;
    }
    // A target beyond the last slot's start stays on that slot: on an interior page the child may
    // still hold it, on a leaf it means not found.
    if (KeyCounter == count) return false;
    SequenceNumber += Page.GetLowerKeyCount(KeyCounter);
    ++KeyCounter;
  }
}

void TIndexTree::FirstSlotOfPage(const TPage& Page, int32_t& KeyCounter) const {
  RequireKeys(Page);
  KeyCounter = 1;
}

// Adding the keys before the last slot on each level makes the sequence number of the index's last
// key equal to the number of keys.
void TIndexTree::LastSlotOfPage(const TPage& Page, int32_t& KeyCounter,
                                int32_t& SequenceNumber) const {
  RequireKeys(Page);
  KeyCounter = Page.NumberOfKeys();
  SequenceNumber += Page.GetPageKeyCount(KeyCounter);
}

// --- Descents ---

bool TIndexTree::FetchRoot(THeldPage& Page, bool& Retry) {
  // A false result has two meanings: with Retry set the caller must start again, without it the
  // index has no root page and so no keys.
  Retry = false;
  const int32_t root = FPages.GetRootPageNumber();
  if (root == 0) return false;
  if (!Page.Fetch(root)) {
    Retry = true;
    return false;
  }
  if (!IsRootType(Page->PageType()) || Page->NumberOfKeys() == 0) Corrupt();
  return true;
}

bool TIndexTree::FetchChild(THeldPage& Page, int32_t KeyCounter, int32_t& Level, bool& Retry) {
  const int32_t number = Page->GetRecordNumber(KeyCounter);
  // The level limit also ends a descent through child numbers that lead back to a page above.
  if (++Level > kMaxIndexLevels) Corrupt();
  THeldPage child(FPages);
  if (!child.Fetch(number)) {
    Retry = true;
    return false;
  }
  const uint8_t type = child->PageType();
  if ((type != ptInterior && type != ptLeaf) || child->NumberOfKeys() == 0) Corrupt();
  // The child is held before its parent is let go. After the swap the local object holds the
  // parent and releases it on return. If the fetch asks for a retry, Page is still the parent but
  // Level has already been raised, so callers begin again at the root.
  Page.Swap(child);
  return true;
}

// Walks from the root to a leaf, and starts over whenever a fetch asks for a retry or AtLeaf
// returns false. The result is false only for an index without a root. Page, position and level
// are made anew for each attempt; state that PageSearch keeps outside must be reset by PageSearch
// itself when it sees a root page.
template <typename Search, typename Leaf>
bool TIndexTree::Descend(Search&& PageSearch, Leaf&& AtLeaf) {
  for (;;) {
    THeldPage page(FPages);
    bool retry = false;
    if (!FetchRoot(page, retry)) {
      if (retry) continue;
      return false;
    }
    TLeafPosition position;
    // Sequence numbers count from 1, and the searches that count add the keys left of their slot.
    // A root slot with 12 keys before it and leaf slot 4 with 3 before it give 1 + 12 + 3 = 16.
    position.SequenceNumber = 1;
    int32_t level = 1;
    for (;;) {
      // Found is overwritten on each level, so the leaf's answer is the one that remains.
      position.Found = PageSearch(*page, position.KeyCounter, position.SequenceNumber);
      if (page->IsLeaf()) break;
      if (!FetchChild(page, position.KeyCounter, level, retry)) break;
    }
    if (!retry && AtLeaf(*page, position)) return true;
  }
}

// The leaf is copied because the held page is given back when the descent ends. With no root, Leaf
// and Position stay as the caller passed them.
template <typename Search>
bool TIndexTree::DescendInto(Search&& PageSearch, TPage& Leaf, TLeafPosition& Position) {
  return Descend(PageSearch, [&](const TPage& Page, const TLeafPosition& Landed) {
    Leaf.Copy(Page);
    Position = Landed;
    return true;
  });
}

// True says that a leaf was reached; whether the key is there is in Position.Found. For a
// non-unique index the last kKeyRecordIDSize bytes are left out of the comparison, so an entry
// that differs only there matches, and not necessarily the first such entry. Sequence numbers are
// not counted on this path.
bool TIndexTree::FindExactKey(const uint8_t* Key, TPage& Leaf, TLeafPosition& Position) {
  const uint16_t length = FKeys.KeyUnique() ? FKeys.KeySize() : FKeys.KeySize() - kKeyRecordIDSize;
  return DescendInto([&](const TPage& Page, int32_t& KeyCounter,
                         int32_t&) { return SearchPage(Page, Key, length, KeyCounter); },
                     Leaf, Position);
}

bool TIndexTree::SearchKey(const uint8_t* Key, bool SoftSeek, const uint8_t* RangeEndKey,
                           TPage& Leaf, TLeafPosition& Position) {
  return DescendInto(
      [&](const TPage& Page, int32_t& KeyCounter, int32_t& SequenceNumber) {
        if (RangeEndKey != nullptr) {
          return ScanPageInRange(Page, Key, SoftSeek, RangeEndKey, KeyCounter, SequenceNumber);
        }
        return SearchPageCounting(Page, Key, SoftSeek, KeyCounter, SequenceNumber);
      },
      Leaf, Position);
}

bool TIndexTree::SearchPosition(int32_t Target, int32_t BeginSequenceNumber, TPage& Leaf,
                                TLeafPosition& Position) {
  return DescendInto(
      [&](const TPage& Page, int32_t& KeyCounter, int32_t& SequenceNumber) {
        return SearchPageByPosition(Page, Target, BeginSequenceNumber, KeyCounter, SequenceNumber);
      },
      Leaf, Position);
}

bool TIndexTree::FirstKey(TPage& Leaf, TLeafPosition& Position) {
  return DescendInto(
      [&](const TPage& Page, int32_t& KeyCounter, int32_t&) {
        FirstSlotOfPage(Page, KeyCounter);
        return true;
      },
      Leaf, Position);
}

bool TIndexTree::LastKey(TPage& Leaf, TLeafPosition& Position) {
  return DescendInto(
      [&](const TPage& Page, int32_t& KeyCounter, int32_t& SequenceNumber) {
        LastSlotOfPage(Page, KeyCounter, SequenceNumber);
        return true;
      },
      Leaf, Position);
}

// Returns false when this leaf cannot prove where the range ends, and the caller then needs a
// descent for EndKey. For a begin at slot 3 with sequence number 50 and a last inside key at slot
// 8, slots 4, 5 and 7 are inside and 11 is above; halving tries 9, then 8, and the end is 50 + 5 =
// 55.
bool TIndexTree::RangeEndInLeaf(const TPage& Leaf, const TLeafPosition& Begin,
                                const uint8_t* EndKey, int32_t& EndSequenceNumber) const {
  const int32_t count = Leaf.NumberOfKeys();
  // A short range: the key after its last one is looked for at 1, 2, 4 ... keys after its first,
  // then between the last two keys tried.
  int32_t inside = Begin.KeyCounter;
  if (CompareKeys(Leaf.GetKey(inside), EndKey) <= 0) {
    for (int32_t distance = 1; distance <= kRangeEndGallop; distance *= 2) {
      int32_t above = Begin.KeyCounter + distance;
      // The doubled distance has left the leaf, but keys between the last one tried and the leaf's
      // end may still lie above EndKey, so the whole-leaf search below decides.
      if (above > count) break;
      if (CompareKeys(Leaf.GetKey(above), EndKey) <= 0) {
        inside = above;
        continue;
      }
      // The key at inside is not above EndKey and the key at above is. Both hold through the loop,
      // so it ends with inside as the last key of the range.
      while (above - inside > 1) {
        const int32_t middle = inside + (above - inside) / 2;
        if (CompareKeys(Leaf.GetKey(middle), EndKey) <= 0)
          inside = middle;
        else
          above = middle;
      }
      EndSequenceNumber = Begin.SequenceNumber + (inside - Begin.KeyCounter);
      return true;
    }
  }
  int32_t last = 0;
  UpperBoundInPage(Leaf, EndKey, last);
  // The last key not above EndKey is known here only when a key above it follows on this leaf.
  if (last >= Leaf.NumberOfKeys() || CompareKeys(Leaf.GetKey(last), EndKey) > 0) return false;
  // When the begin key is already above EndKey, last lies before the begin slot and the end comes
  // out smaller than the begin, which marks an empty range.
  EndSequenceNumber = Begin.SequenceNumber + (last - Begin.KeyCounter);
  return true;
}

// Finds the sequence number of the first key not below Key (Lower) or the last key not above it,
// and gives 0 when there is none. AtBound runs at most once, and only if the bound is on the leaf
// the descent landed on, not when it is found on a neighbour. For an index without a root
// SequenceNumber is left alone, so callers set it beforehand.
template <typename Bound>
void TIndexTree::BoundSequenceNumber(const uint8_t* Key, bool Lower, int32_t& SequenceNumber,
                                     Bound&& AtBound) {
  // Whether a key lies on the range's side of Key.
  auto inside = [&](const uint8_t* Candidate) {
    const int order = CompareKeys(Candidate, Key);
    return Lower ? order >= 0 : order <= 0;
  };
  // The leaf keys under the page the descent is on, from its parent's slot (-1 at the root).
  int32_t pageKeys = -1;
  Descend(
      [&](const TPage& Page, int32_t& KeyCounter, int32_t& Sequence) {
        // A descent that starts over passes the root again, where a total left from the abandoned
        // attempt would give wrong counts.
        if (IsRootType(Page.PageType())) pageKeys = -1;
        if (Lower)
          LowerBoundInPage(Page, Key, KeyCounter);
        else
          UpperBoundInPage(Page, Key, KeyCounter);
        Sequence += KeysBeforeSlot(Page, KeyCounter, pageKeys);
        // Set only after KeysBeforeSlot has used the total of the current page; from here on it
        // describes the child about to be entered.
        if (!Page.IsLeaf()) pageKeys = Page.GetLowerKeyCount(KeyCounter);
        return false;
      },
      [&](const TPage& Page, const TLeafPosition& Position) {
        SequenceNumber = Position.SequenceNumber;
        if (inside(Page.GetKey(Position.KeyCounter))) {
          AtBound(Page, Position);
          return true;
        }
        // Every key of this leaf is outside: the nearest key of the neighbouring leaf (the first
        // of the next one for a lower bound, the last of the previous one for an upper bound).
        SequenceNumber = 0;
        THeldPage neighbour(FPages);
        bool retry = false;
        // No neighbour on that side ends the search with 0; a retry returns false, which makes
        // Descend start again from the root.
        if (!FetchSibling(Page, Lower, neighbour, retry)) return !retry;
        // A lower bound that fails here stood on the leaf's last slot and an upper bound on its
        // first, so the neighbour's nearest key is exactly one number away.
        if (inside(neighbour->GetKey(Lower ? 1 : neighbour->NumberOfKeys())))
          SequenceNumber = Position.SequenceNumber + (Lower ? 1 : -1);
        return true;
      });
}

// Both numbers are 0 when BeginKey is above EndKey. A caller that passes BeginLeaf must pass
// BeginAt too. BeginAt keeps its cleared value when the first key of the range was not on the leaf
// reached, and BeginLeaf is then not filled.
void TIndexTree::RefreshRangeBounds(const uint8_t* BeginKey, const uint8_t* EndKey,
                                    int32_t& BeginSequenceNumber, int32_t& EndSequenceNumber,
                                    TPage* BeginLeaf, TLeafPosition* BeginAt) {
  BeginSequenceNumber = 0;
  EndSequenceNumber = 0;
  if (BeginAt != nullptr) *BeginAt = {};
  if (CompareKeys(BeginKey, EndKey) > 0) return;
  bool endFound = false;
  BoundSequenceNumber(BeginKey, /*Lower=*/true, BeginSequenceNumber,
                      [&](const TPage& Leaf, const TLeafPosition& Position) {
                        if (BeginLeaf != nullptr) {
                          BeginLeaf->Copy(Leaf);
                          *BeginAt = Position;
                        }
                        // The end is tried on the begin leaf first, which saves short ranges a
                        // second descent. With keys 10, 20, 30 and the range 12 to 18, the begin
                        // is 2 (key 20) and the end 2 + (1 - 2) = 1 (key 10): no keys between.
                        endFound = RangeEndInLeaf(Leaf, Position, EndKey, EndSequenceNumber);
                      });
  if (endFound) return;
  // This also runs when no key reaches BeginKey. With keys 10, 20, 30 and the range 40 to 50, the
  // begin stays 0 while the end becomes 3, so the begin must be tested for 0 as well.
  BoundSequenceNumber(EndKey, /*Lower=*/false, EndSequenceNumber,
                      [](const TPage&, const TLeafPosition&) {});
}

// --- Steps ---

bool TIndexTree::FetchSibling(const TPage& Page, bool Forward, THeldPage& Sibling, bool& Retry) {
  Retry = false;
  const int32_t number = Forward ? Page.RightNumber() : Page.LeftNumber();
  if (number == 0) return false;
  if (!Sibling.Fetch(number)) {
    Retry = true;
    return false;
  }
  // A neighbour that does not link back, is no leaf, holds no keys or does not continue the
  // order is damage (a cyclic link among them), not a change by another session: that shows
  // as a retry of the read.
  const TPage& next = *Sibling;
  if ((Forward ? next.LeftNumber() : next.RightNumber()) != Page.Number() ||
      next.PageType() != ptLeaf || next.NumberOfKeys() == 0) {
    Corrupt();
  }
  // The operands are swapped by direction so that a positive result means the right order both
  // ways. Equal keys fail too: keys must rise strictly from leaf to leaf.
  const int order = Forward ? CompareKeys(next.GetKey(1), Page.GetKey(Page.NumberOfKeys()))
                            : CompareKeys(Page.GetKey(1), next.GetKey(next.NumberOfKeys()));
  if (order <= 0) Corrupt();
  return true;
}

// The caller's page is overwritten only after the sibling has passed its checks, so a failed step
// leaves it as it was.
bool TIndexTree::StepToSibling(TPage& Page, bool Forward, bool& Moved, bool& Retry) {
  Moved = false;
  THeldPage sibling(FPages);
  if (!FetchSibling(Page, Forward, sibling, Retry)) return false;
  Page.Copy(*sibling);
  Moved = true;
  return true;
}

bool TIndexTree::StepKey(TPage& Page, int32_t& SequenceNumber, bool& Moved, bool& Retry,
                         int32_t& KeyCounter, bool Forward) {
  // A step inside the page fetches nothing. When false is returned, Page, KeyCounter and
  // SequenceNumber are unchanged; Retry tells a read to repeat from the end of the index.
  Moved = false;
  Retry = false;
  RequireKeys(Page);
  if (Forward ? KeyCounter < Page.NumberOfKeys() : KeyCounter > 1) {
    KeyCounter += Forward ? 1 : -1;
  } else {
    if (!StepToSibling(Page, Forward, Moved, Retry)) return false;
    // The count is read after the copy and is therefore the sibling's: a backward step enters at
    // its last key.
    KeyCounter = Forward ? 1 : Page.NumberOfKeys();
  }
  SequenceNumber += Forward ? 1 : -1;
  Moved = true;
  return true;
}

// The limit itself belongs to the range. A stop at it leaves Page, KeyCounter and SequenceNumber
// on the key beyond the limit with Moved true, whereas the end of the index gives Moved false.
bool TIndexTree::CheckedStep(TPage& Page, int32_t& SequenceNumber, bool& Moved, bool& Retry,
                             int32_t& KeyCounter, bool Forward, const uint8_t* LimitKey,
                             const TDataBitmap* Filter) {
  for (;;) {
    if (!StepKey(Page, SequenceNumber, Moved, Retry, KeyCounter, Forward)) return false;
    if (LimitKey != nullptr) {
      const int order = CompareKeys(Page.GetKey(KeyCounter), LimitKey);
      if (Forward ? order > 0 : order < 0) return false;
    }
    // The limit is tested before the filter, so a run of keys that do not pass cannot carry the
    // scan beyond the range.
    if (Filter == nullptr || FilterPasses(*Filter, Page.GetRecordNumber(KeyCounter))) return true;
  }
}

bool TIndexTree::NextKey(TPage& Page, int32_t& SequenceNumber, bool& Moved, bool& Retry,
                         int32_t& KeyCounter) {
  return StepKey(Page, SequenceNumber, Moved, Retry, KeyCounter, /*Forward=*/true);
}

bool TIndexTree::PriorKey(TPage& Page, int32_t& SequenceNumber, bool& Moved, bool& Retry,
                          int32_t& KeyCounter) {
  return StepKey(Page, SequenceNumber, Moved, Retry, KeyCounter, /*Forward=*/false);
}

bool TIndexTree::NextKeyInRange(TPage& Page, int32_t& SequenceNumber, bool& Moved, bool& Retry,
                                int32_t& KeyCounter, const uint8_t* EndKey) {
  return CheckedStep(Page, SequenceNumber, Moved, Retry, KeyCounter, /*Forward=*/true, EndKey,
                     nullptr);
}

bool TIndexTree::PriorKeyInRange(TPage& Page, int32_t& SequenceNumber, bool& Moved, bool& Retry,
                                 int32_t& KeyCounter, const uint8_t* BeginKey) {
  return CheckedStep(Page, SequenceNumber, Moved, Retry, KeyCounter, /*Forward=*/false, BeginKey,
                     nullptr);
}

bool TIndexTree::NextFilteredKeyInRange(TPage& Page, int32_t& SequenceNumber, bool& Moved,
                                        bool& Retry, int32_t& KeyCounter, const uint8_t* EndKey,
                                        const TDataBitmap& Filter) {
  return CheckedStep(Page, SequenceNumber, Moved, Retry, KeyCounter, /*Forward=*/true, EndKey,
                     &Filter);
}

bool TIndexTree::PriorFilteredKeyInRange(TPage& Page, int32_t& SequenceNumber, bool& Moved,
                                         bool& Retry, int32_t& KeyCounter, const uint8_t* BeginKey,
                                         const TDataBitmap& Filter) {
  return CheckedStep(Page, SequenceNumber, Moved, Retry, KeyCounter, /*Forward=*/false, BeginKey,
                     &Filter);
}

bool TIndexTree::NextFilteredKey(TPage& Page, int32_t& SequenceNumber, bool& Moved, bool& Retry,
                                 int32_t& KeyCounter, const TDataBitmap& Filter) {
  // With no limit key, the scan goes on until a key passes the filter, the index ends or a retry
  // is needed.
  return CheckedStep(Page, SequenceNumber, Moved, Retry, KeyCounter, /*Forward=*/true, nullptr,
                     &Filter);
}

bool TIndexTree::PriorFilteredKey(TPage& Page, int32_t& SequenceNumber, bool& Moved, bool& Retry,
                                  int32_t& KeyCounter, const TDataBitmap& Filter) {
  return CheckedStep(Page, SequenceNumber, Moved, Retry, KeyCounter, /*Forward=*/false, nullptr,
                     &Filter);
}

// Sets the bit of each record from the current key up to and including EndKey, moving Page along
// the leaves. On a retry KeyCounter is on the last slot already handled, so going on from there
// only sets one bit a second time.
void TIndexTree::SetBitsToKey(TPage& Page, TDataBitmap& Bitmap, bool& Retry, int32_t& KeyCounter,
                              const uint8_t* EndKey) {
  Retry = false;
  for (;;) {
    RequireKeys(Page);
    if (KeyCounter < 1 || KeyCounter > Page.NumberOfKeys()) Corrupt();
    // This covers a start beyond the range and also a new leaf whose first key is already above
    // EndKey; the position then stays on that key.
    if (CompareKeys(Page.GetKey(KeyCounter), EndKey) > 0) return;
    const int32_t count = Page.NumberOfKeys();
    int32_t last = count;
    // One comparison with the last key settles a leaf that lies wholly in the range. Otherwise the
    // search cannot end before KeyCounter, whose key was just seen to be not above EndKey.
    if (CompareKeys(Page.GetKey(count), EndKey) > 0) UpperBoundInPage(Page, EndKey, last);
    for (int32_t slot = KeyCounter; slot <= last; ++slot) {
      const int32_t record = Page.GetRecordNumber(slot);
      if (record >= 1 && record <= Bitmap.BitCount()) Bitmap.SetBit(record);
    }
    KeyCounter = last;
    // A slot left over holds a key above EndKey, so no later leaf can belong to the range.
    if (last < count) return;
    bool moved = false;
    if (!StepToSibling(Page, /*Forward=*/true, moved, Retry)) return;
    KeyCounter = 1;
  }
}

// Counts keys whose record numbers follow one another in the direction of the scan. Records 7, 8,
// 9, 12 read forward from slot 1 with Limit 10 give 3; backward from slot 3 they give 3 as well.
// The run stops at the page's edge even if the next leaf would continue it, and the starting key
// is not itself compared with LimitKey.
int32_t TIndexTree::CountRecordRun(const TPage& Page, int32_t Limit, int32_t KeyCounter,
                                   bool Forward, const uint8_t* LimitKey) const {
  RequireKeys(Page);
  const int32_t count = Page.NumberOfKeys();
  if (KeyCounter < 1 || KeyCounter > count) FPages.RaiseIndexError(ARCA_INDEXCORRUPT);
  if (Limit < 1) return 0;
  const int32_t step = Forward ? 1 : -1;
  const int32_t first = Page.GetRecordNumber(KeyCounter);
  int32_t run = 1;
  while (run < Limit) {
    const int32_t slot = KeyCounter + step * run;
    if (slot < 1 || slot > count || Page.GetRecordNumber(slot) != first + step * run) break;
    if (LimitKey != nullptr) {
      const int order = CompareKeys(Page.GetKey(slot), LimitKey);
      if (Forward ? order > 0 : order < 0) break;
    }
    ++run;
  }
  return run;
}

// --- Checks ---

bool TIndexTree::KeyExists(const uint8_t* Key) {
  // Stays false when the index has no root, in which case neither function below is called.
  bool found = false;
  Descend(
      [&](const TPage& Page, int32_t& KeyCounter, int32_t&) {
        // On the last page of a level, one comparison sends a key above everything to the last
        // slot, or answers false on the leaf. The key count is tested first because PastLastKey
        // reads the last slot; an empty page goes on to SearchPage, which raises the error.
        if (Page.NumberOfKeys() > 0 && PastLastKey(Page, Key)) {
          KeyCounter = Page.NumberOfKeys();
          return false;
        }
        return SearchPage(Page, Key, FKeys.KeySize(), KeyCounter);
      },
      [&](const TPage&, const TLeafPosition& Position) {
        found = Position.Found;
        return true;
      });
  return found;
}

// Walks down by itself instead of through Descend, because each separator has to be compared with
// the first key of the child it leads to. True needs the full key on the leaf and RecordNumber in
// its slot.
bool TIndexTree::KeyExistsForRecord(const uint8_t* Key, int32_t RecordNumber) {
  for (;;) {
    THeldPage page(FPages);
    bool retry = false;
    if (!FetchRoot(page, retry)) {
      if (retry) continue;
      return false;
    }
    int32_t level = 1;
    int32_t slot = 1;
    bool found = SearchPage(*page, Key, FKeys.KeySize(), slot);
    while (!page->IsLeaf()) {
      // The separator must stay readable once its page is released.
      TKeyBuffer separator;
      std::copy_n(page->GetKey(slot), FKeys.KeySize(), separator.begin());
      if (!FetchChild(page, slot, level, retry)) break;
      // A separator equals the first key of its child. Where that does not hold the answer is
      // false, even if the key could be found further down.
      if (CompareKeys(page->GetKey(1), separator.data()) != 0) return false;
      found = SearchPage(*page, Key, FKeys.KeySize(), slot);
    }
    // Reached with retry set when a child could not be read; the walk then starts again from the
    // root.
    if (retry) continue;
    return found && page->GetRecordNumber(slot) == RecordNumber;
  }
}

bool TIndexTree::VerifyIndexPage(int32_t PageNumber, const uint8_t* Separator,
                                 int32_t ExpectedCount, int32_t RecordsUsed) {
  TDataBitmap visited;
  visited.SetBitCount(std::max(FPages.PagesInUse(), 0));
  // Levels count from 1, so entry 0 stays unused and the array has one entry more than there are
  // levels.
  std::array<TLevelEnd, kMaxIndexLevels + 1> levels{};
  if (!VerifyPage(PageNumber, Separator, ExpectedCount, RecordsUsed, 1, visited, levels))
    return false;
  // The last page visited on each level must have no right neighbour, or the sibling chain runs on
  // past what the tree reaches. Levels that were not visited keep their 0.
  return std::all_of(levels.begin(), levels.end(),
                     [](const TLevelEnd& Level) { return Level.Right == 0; });
}

// Visits children from left to right, so the pages of one level are met in the order of their
// sibling links and one TLevelEnd per level is enough to check the chain. A page stays held while
// its children are checked, which keeps the separator pointer passed down readable.
bool TIndexTree::VerifyPage(int32_t PageNumber, const uint8_t* Separator, int32_t ExpectedCount,
                            int32_t RecordsUsed, int32_t Level, TDataBitmap& Visited,
                            std::array<TLevelEnd, kMaxIndexLevels + 1>& Levels) {
  // A page seen before means that two slots lead to it or that the links form a cycle; either
  // fails the check and ends the recursion.
  if (Level > kMaxIndexLevels || PageNumber < 1 || PageNumber > Visited.BitCount() ||
      Visited.BitSet(PageNumber)) {
    return false;
  }
  Visited.SetBit(PageNumber);
  THeldPage page(FPages);
  if (!page.Fetch(PageNumber)) return false;
  TLevelEnd& end = Levels[size_t(Level)];
  // The first page of a level must have no left neighbour. After page 4 with right neighbour 9,
  // the next page met on that level must be 9 and must name 4 as its left.
  if (page->LeftNumber() != end.Page || end.Right != (end.Page == 0 ? 0 : PageNumber)) return false;
  end = {PageNumber, page->RightNumber()};
  const int32_t count = page->NumberOfKeys();
  if (count == 0) return false;
  if (Separator != nullptr && CompareKeys(Separator, page->GetKey(1)) != 0) return false;
  int32_t total = 0;
  if (page->IsLeaf()) {
    for (int32_t slot = 1; slot <= count; ++slot) {
      const int32_t record = page->GetRecordNumber(slot);
      if (record < 1 || record > RecordsUsed) return false;
    }
    total = count;
  } else {
    for (int32_t slot = 1; slot <= count; ++slot) {
      const int32_t lowerKeys = page->GetLowerKeyCount(slot);
      if (!VerifyPage(page->GetRecordNumber(slot), page->GetKey(slot), lowerKeys, RecordsUsed,
                      Level + 1, Visited, Levels)) {
        return false;
      }
      // The call above has already compared this slot's count with what lies under the child, so
      // adding the slot counts is enough for this page's total.
      total += lowerKeys;
    }
  }
  // A page without key statistics skips only the comparison of totals; its links, separator and
  // children have been checked like any other's.
  return page->NoKeyStatistics() || total == ExpectedCount;
}

}  // namespace arca
