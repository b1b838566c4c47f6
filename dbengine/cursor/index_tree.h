// TIndexTree: the B+tree of one index: the searches of a page, the descents from the root to a
// key or to a position, the single steps along the leaf level, range bounds and bitmaps, the
// consistency checks, and the changes (add, remove, replace a key) with page splits, merges and
// redistribution. The cursor delegates to it for its active index.
//
// Tree shape. Pages of type 0 (root interior) and 1 (interior) hold separators: slot k carries
// the first key of child k, the child's page number and the number of leaf keys under it (its
// lower-key count, not kept with NoKeyStatistics). Pages of type 2 (leaf) and 3 (root that is
// the only leaf) hold the keys with their record numbers. Keys within a page strictly ascend in
// CompareKeys order; the pages of each level are doubly linked (0 at either end); every leaf is
// at the same depth; no page of a tree is empty. The sequence number of a key is its 1-based
// position in the whole index, summed from the lower-key counts on the way down.
//
// Capacity. An interior page holds buffer size div (KeySize + 8) slots (KeySize + 4 without key
// statistics), a leaf buffer size div (KeySize + 4) or, compressed, as many as its packed entries
// fit; a page that holds more (a compressed leaf also after a removal, which can leave the next
// entry longer) splits into halves. An interior page below half its capacity (at
// the smallest capacities: one left without slots) takes slots from, or merges with, its
// neighbour under the same parent, or, empty and its parent's only child, leaves the tree; a
// root left with one slot gives way to its child; leaves are never rebalanced, only removed when
// they empty. With the largest keys a page holds two or three keys, and the tree keeps this shape
// all the same.
//
// Damage. A descent deeper than 64 levels, a page of the wrong type or without keys where keys
// are expected, and a sibling that does not link back or does not continue the key order raise
// ARCA_INDEXCORRUPT, so a cyclic link ends a walk with that error. Every page fetched is released
// on every path.
//
// Retries. A read-only walk whose page read reports that another session changed the table
// starts again from the root; a single step reports it through its Retry flag. Changes run under
// the table's write lock, where reads never ask for a retry (one that does raises
// ARCA_INDEXCORRUPT).
#pragma once

#include <array>
#include <cstdint>

#include "dbengine/cursor/index_page_access.h"
#include "dbengine/cursor/key_compare.h"

namespace arca {

class TDataBitmap;
class TPage;

// Where a descent landed: the slot of the leaf it copied into the caller's page, that key's
// sequence number (descents that count), and whether the page search found the key.
struct TLeafPosition {
  int32_t KeyCounter = 0;
  int32_t SequenceNumber = 0;
  bool Found = false;
};

class TIndexTree {
 public:
  // Levels a tree may have; a deeper descent is corrupt.
  static constexpr int32_t kMaxIndexLevels = 64;

  TIndexTree(TIndexPageAccess& Pages, const TIndexKeys& Keys) : FPages(Pages), FKeys(Keys) {}

  const TIndexKeys& Keys() const { return FKeys; }

  // --- Page searches ---
  // Binary searches comparing page key against Key over the full key size unless stated; each
  // stops on an equal key and differs only in where it lands otherwise. The counting forms add
  // the leaf keys before the landing slot to SequenceNumber. A page without keys raises
  // ARCA_INDEXCORRUPT.
  //
  // Length bytes (KeySize, or KeySize - 4 to ignore the RecordID): lands on the last key below,
  // slot 1 when all are above; true only for an equal key in a leaf.
  bool SearchPage(const TPage& Page, const uint8_t* Key, uint16_t Length,
                  int32_t& KeyCounter) const;
  // As SearchPage, but a leaf with SoftSeek lands on the first key above (the last key when all
  // are below). True for an equal key.
  bool SearchPageCounting(const TPage& Page, const uint8_t* Key, bool SoftSeek, int32_t& KeyCounter,
                          int32_t& SequenceNumber) const;
  // As SearchPageCounting, but never beyond EndKey: where the first key above EndKey comes before
  // the landing slot, lands on the slot before it (not below 1). True for an equal leaf key.
  bool ScanPageInRange(const TPage& Page, const uint8_t* Key, bool SoftSeek, const uint8_t* EndKey,
                       int32_t& KeyCounter, int32_t& SequenceNumber) const;
  // Leaves: the first key not below Key (the last key when all are below); interior pages: the
  // last key not above it (slot 1 when none).
  void LowerBoundInPage(const TPage& Page, const uint8_t* Key, int32_t& KeyCounter) const;
  // The leaf keys left of slot KeyCounter (TPage::GetPageKeyCount), counted from the page's far
  // end when that end is nearer and PageKeys, the leaf keys under the page as its parent's slot
  // counts them, is known (not -1).
  int32_t KeysBeforeSlot(const TPage& Page, int32_t KeyCounter, int32_t PageKeys) const;
  // The last key not above Key; slot 1 when all are above.
  void UpperBoundInPage(const TPage& Page, const uint8_t* Key, int32_t& KeyCounter) const;
  // Walks the slots while the position of a slot's first key relative to BeginSequenceNumber
  // (SequenceNumber - BeginSequenceNumber + 1) is below Target, stepping back one slot when it
  // passes it. True when a slot's relative position equals Target.
  bool SearchPageByPosition(const TPage& Page, int32_t Target, int32_t BeginSequenceNumber,
                            int32_t& KeyCounter, int32_t& SequenceNumber) const;
  void FirstSlotOfPage(const TPage& Page, int32_t& KeyCounter) const;
  void LastSlotOfPage(const TPage& Page, int32_t& KeyCounter, int32_t& SequenceNumber) const;

  // --- Descents ---
  // Each starts at the root (sequence number 1), runs its page search on every level and copies
  // the leaf it lands on into Leaf; false, touching nothing, when the tree is empty. A root that
  // is not of type 0 or 3 or has no keys raises ARCA_INDEXCORRUPT.
  //
  // The key equal to Key over its fields (a non-unique index ignores the RecordID): the worker of
  // the cursor's FindExactKey. No sequence number.
  bool FindExactKey(const uint8_t* Key, TPage& Leaf, TLeafPosition& Position);
  // The counting descent of a key search: SearchPageCounting, or ScanPageInRange when RangeEndKey
  // is given (a range in effect).
  bool SearchKey(const uint8_t* Key, bool SoftSeek, const uint8_t* RangeEndKey, TPage& Leaf,
                 TLeafPosition& Position);
  // The Target-th key counted from BeginSequenceNumber (SearchPageByPosition).
  bool SearchPosition(int32_t Target, int32_t BeginSequenceNumber, TPage& Leaf,
                      TLeafPosition& Position);
  // The first and the last key of the index.
  bool FirstKey(TPage& Leaf, TLeafPosition& Position);
  bool LastKey(TPage& Leaf, TLeafPosition& Position);

  // Sequence numbers of the first key not below BeginKey and of the last key not above EndKey,
  // each 0 when there is none; both 0 when the tree is empty or BeginKey is above EndKey. With
  // BeginLeaf, the leaf where the first key stands is copied there and BeginAt is its position
  // (slot 0 when the descent did not land on it).
  void RefreshRangeBounds(const uint8_t* BeginKey, const uint8_t* EndKey,
                          int32_t& BeginSequenceNumber, int32_t& EndSequenceNumber,
                          TPage* BeginLeaf = nullptr, TLeafPosition* BeginAt = nullptr);
  // The sequence number of the last key not above EndKey, taken from the leaf where the first key
  // not below the range's begin key stands at Begin: false when it is not decided on this leaf
  // (no key above EndKey follows there), which leaves the second descent to find it.
  bool RangeEndInLeaf(const TPage& Leaf, const TLeafPosition& Begin, const uint8_t* EndKey,
                      int32_t& EndSequenceNumber) const;

  // --- Single steps along the leaf level ---
  // Each moves from slot KeyCounter of Page (the caller's copy of a leaf) one key forward or
  // back, crossing to the sibling page when it must (copied into Page), and moves SequenceNumber
  // with it. Moved is false when there is no key to go to; Retry is set when the sibling's read
  // found the table changed. The checked steps fail on a key past the range end (before the range
  // begin), where they stop, and skip keys whose record's bit in Filter is clear. True when they
  // land on an acceptable key.
  bool NextKey(TPage& Page, int32_t& SequenceNumber, bool& Moved, bool& Retry, int32_t& KeyCounter);
  bool PriorKey(TPage& Page, int32_t& SequenceNumber, bool& Moved, bool& Retry,
                int32_t& KeyCounter);
  bool NextKeyInRange(TPage& Page, int32_t& SequenceNumber, bool& Moved, bool& Retry,
                      int32_t& KeyCounter, const uint8_t* EndKey);
  bool PriorKeyInRange(TPage& Page, int32_t& SequenceNumber, bool& Moved, bool& Retry,
                       int32_t& KeyCounter, const uint8_t* BeginKey);
  bool NextFilteredKeyInRange(TPage& Page, int32_t& SequenceNumber, bool& Moved, bool& Retry,
                              int32_t& KeyCounter, const uint8_t* EndKey,
                              const TDataBitmap& Filter);
  bool PriorFilteredKeyInRange(TPage& Page, int32_t& SequenceNumber, bool& Moved, bool& Retry,
                               int32_t& KeyCounter, const uint8_t* BeginKey,
                               const TDataBitmap& Filter);
  bool NextFilteredKey(TPage& Page, int32_t& SequenceNumber, bool& Moved, bool& Retry,
                       int32_t& KeyCounter, const TDataBitmap& Filter);
  bool PriorFilteredKey(TPage& Page, int32_t& SequenceNumber, bool& Moved, bool& Retry,
                        int32_t& KeyCounter, const TDataBitmap& Filter);

  // From slot KeyCounter of the leaf copy Page, sets the Bitmap bit of the record of every key up
  // to EndKey, along the leaf level; Page and KeyCounter end where the walk stopped. Record
  // numbers outside the bitmap are skipped.
  void SetBitsToKey(TPage& Page, TDataBitmap& Bitmap, bool& Retry, int32_t& KeyCounter,
                    const uint8_t* EndKey);
  // How many slots from KeyCounter on (back, unless Forward) carry record numbers that rise (fall)
  // by one per slot, at most Limit; with LimitKey, only slots whose key does not pass it (lie
  // above it forward, below it back). A page without keys raises ARCA_INDEXCORRUPT.
  int32_t CountRecordRun(const TPage& Page, int32_t Limit, int32_t KeyCounter, bool Forward,
                         const uint8_t* LimitKey = nullptr) const;

  // --- Checks ---
  // The whole key is in the tree.
  bool KeyExists(const uint8_t* Key);
  // The whole key is in the tree with that record number, and every separator on the way down
  // equals the first key of the child it leads to.
  bool KeyExistsForRecord(const uint8_t* Key, int32_t RecordNumber);
  // The subtree of PageNumber is sound: no page empty or reached twice, Separator (when given)
  // equal to the page's first key, every leaf record number in 1 .. RecordsUsed, every child sound
  // with its separator and count, and (with key statistics) ExpectedCount leaf keys in it; the
  // pages of each level, met from left to right, linked to each other as siblings and to nothing
  // at the level's ends.
  bool VerifyIndexPage(int32_t PageNumber, const uint8_t* Separator, int32_t ExpectedCount,
                       int32_t RecordsUsed);

  // --- Changes ---
  // Inserts Key with its record number. A unique index must not hold the key yet (the caller
  // checks with IsDuplicateKey first).
  void AddIndexKey(const uint8_t* Key, int32_t RecordNumber);
  // The whole key is already in the tree.
  bool IsDuplicateKey(const uint8_t* Key) { return KeyExists(Key); }
  // ARCA_KEYVIOL naming the index ("Primary" for the primary index).
  [[noreturn]] void RaiseKeyViolation();
  // Removes OldKey (ARCA_INDEXCORRUPT when it is not in the tree) and adds NewKey.
  void ReplaceIndexKey(const uint8_t* OldKey, const uint8_t* NewKey, int32_t RecordNumber);
  // Removes Key (ARCA_INDEXCORRUPT when it is not in the tree).
  void DeleteIndexKey(const uint8_t* Key);

  // The descent stack of a change: the current level (1 the root).
  uint8_t CurIndexLevel() const { return FCurIndexLevel; }

 private:
  class TLevelGuard;
  class TPathPages;

  [[noreturn]] void Corrupt() { FPages.RaiseIndexError(ARCA_INDEXCORRUPT); }
  void RequireKeys(const TPage& Page) const;
  int CompareKeys(const uint8_t* First, const uint8_t* Second) const {
    return FKeys.CompareKeys(First, Second, FKeys.KeySize());
  }
  // Binary search over Length bytes: true with the equal slot in Equal; Below is the number of
  // keys below Key.
  bool BinarySearch(const TPage& Page, const uint8_t* Key, uint16_t Length, int32_t& Equal,
                    int32_t& Below) const;
  // The search of a page with keys, comparing a slot's key against the searched one.
  template <typename Compare>
  bool BinarySearchBy(const TPage& Page, Compare&& CompareSlot, int32_t& Equal,
                      int32_t& Below) const;
  // The first slot whose key is above Key (NumberOfKeys + 1 when none).
  int32_t FirstSlotAbove(const TPage& Page, const uint8_t* Key) const;
  // Page is the last of its level and Key sorts above its last key: where ascending keys (an
  // auto-increment primary key) go, found with one comparison instead of a search. The page
  // holds keys.
  bool PastLastKey(const TPage& Page, const uint8_t* Key) const;

  // Read walks: the root (false: empty tree, or Retry), the child of slot KeyCounter (false:
  // Retry) at one level deeper.
  bool FetchRoot(THeldPage& Page, bool& Retry);
  bool FetchChild(THeldPage& Page, int32_t KeyCounter, int32_t& Level, bool& Retry);
  // Runs PageSearch (page, slot, sequence number; returns found) from the root down, then AtLeaf
  // (leaf, position; returns false to start again from the root). False when the tree is empty.
  template <typename Search, typename Leaf>
  bool Descend(Search&& PageSearch, Leaf&& AtLeaf);
  // Copies the leaf and the position out: the end of the public descents.
  template <typename Search>
  bool DescendInto(Search&& PageSearch, TPage& Leaf, TLeafPosition& Position);
  // The descent of a range bound: the sequence number of the first key not below Key (Lower) or
  // of the last key not above it, 0 when there is none; untouched when the tree is empty.
  // AtBound (leaf, position) runs on the leaf that holds the key.
  template <typename Bound>
  void BoundSequenceNumber(const uint8_t* Key, bool Lower, int32_t& SequenceNumber,
                           Bound&& AtBound);
  // The sibling of the leaf Page in a direction, checked to link back, to be a leaf with keys and
  // to continue the key order; false when there is none, or with Retry set.
  bool FetchSibling(const TPage& Page, bool Forward, THeldPage& Sibling, bool& Retry);
  // Moves the leaf copy to its right (left) sibling after checking that it fits the level;
  // false with Moved clear when there is none, with Retry set when the read asked for it.
  bool StepToSibling(TPage& Page, bool Forward, bool& Moved, bool& Retry);
  bool StepKey(TPage& Page, int32_t& SequenceNumber, bool& Moved, bool& Retry, int32_t& KeyCounter,
               bool Forward);
  bool CheckedStep(TPage& Page, int32_t& SequenceNumber, bool& Moved, bool& Retry,
                   int32_t& KeyCounter, bool Forward, const uint8_t* LimitKey,
                   const TDataBitmap* Filter);
  // The last page met on each level (from 1) and its right link, for the sibling links.
  struct TLevelEnd {
    int32_t Page = 0;
    int32_t Right = 0;
  };
  bool VerifyPage(int32_t PageNumber, const uint8_t* Separator, int32_t ExpectedCount,
                  int32_t RecordsUsed, int32_t Level, TDataBitmap& Visited,
                  std::array<TLevelEnd, kMaxIndexLevels + 1>& Levels);

  // Changes.
  void FetchForUpdate(THeldPage& Page, int32_t PageNum);
  int32_t& ParentPage(int32_t Level) { return FParentPages[Level - 1]; }
  int32_t& IndexKeyCounter(int32_t Level) { return FIndexKeyCounters[Level - 1]; }
  // The root fetched into Page as level 1 of a change's descent (a root that is not of a root
  // type or holds no key is damage), and one level down through the child of Slot.
  void StartDescent(THeldPage& Page, int32_t Root);
  // Releases Page's page, or hands it to Above (the pages of the descent so far) when given.
  void DescendToChild(THeldPage& Page, int32_t Slot, TPathPages* Above = nullptr);
  int32_t FindInsertSlot(const TPage& Page, const uint8_t* Key) const;
  void InsertKeyIntoPage(TPage& Page, const uint8_t* Key, int32_t LowerKeyCount, int32_t Number);
  // Splits an overflowing page of the current level into a new right neighbour and enters that
  // one in the parent (or under a new root).
  void SplitOverflowedPage(TPage& Page);
  void SplitPage(TPage& Page, TPage& NewPage);
  void UpdateParentKeys(const uint8_t* Key);
  void RemoveIndexKey(const uint8_t* Key);
  void DeleteKeyFromPage(TPage& Page);
  void RebalanceInteriorPage(TPage& Page);
  // The root that lost its last key leaves, and the tree is empty.
  void RemoveLastPage(TPage& Root);
  void CollapseRoot(TPage& Root);
  // Takes the page out of its level: its neighbours link to each other, its links are cleared.
  void UnlinkPage(TPage& Page);
  // The sibling SiblingNumber of Page (none for 0), on its right with OnRight, must link back to
  // Page; that link then names NewNeighbour.
  void RelinkSibling(int32_t SiblingNumber, bool OnRight, const TPage& Page, int32_t NewNeighbour);
  void BorrowFromLeft(TPage& Page, TPage& Left);
  void BorrowFromRight(TPage& Page, TPage& Right);
  void MergeIntoLeft(TPage& Page, TPage& Left);
  void MergeIntoRight(TPage& Page, TPage& Right);
  // CompressedSize from the slots on a leaf, 0 on an interior page.
  void RecalcCompressedSize(TPage& Page);

  TIndexPageAccess& FPages;
  const TIndexKeys& FKeys;
  uint8_t FCurIndexLevel = 1;
  // Filled by StartDescent: a tree made for a read, as every step makes one, clears nothing.
  std::array<int32_t, kMaxIndexLevels> FParentPages;
  std::array<int32_t, kMaxIndexLevels> FIndexKeyCounters;
};

}  // namespace arca
