/*
 * Puts small index trees into one exact situation per test and checks the page structure, the
 * position reached or the error code. The trees live in files of a per-test folder and are mostly
 * filled by AddKeys, so that a key's position, record number and record ID are the same number and
 * expected values can be read straight off. The tests of cyclic links take page numbers from the
 * sound tree, rewrite single links with EditPage, drop the cache and expect ARCA_INDEXCORRUPT
 * rather than an endless walk. ExpectSound runs the shared TTreeChecker where a tree must still be
 * whole.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/cursor/index_tree.h"
#include "dbengine/storage/util/data_bitmap.h"
#include "tests/dbengine/support/index_tree_fixture.h"

namespace arca::test_support {
namespace {

// "k00", "k01", ...: keys in the order of their numbers.
std::string Name(int32_t I) {
  // Two digits keep text order equal to number order up to k99; k100 would sort before k11.
  char text[8];
  std::snprintf(text, sizeof text, "k%02d", I);
  return text;
}

class IndexTreeCasesTest : public ArcaEngineTest {
 protected:
  void SetUp() override {
    ArcaEngineTest::SetUp();
    ASSERT_TRUE(FFolder.Valid());
  }

  std::unique_ptr<TTreeFile> NewTree(const TTreeConfig& Config,
                                     const std::string& FileName = "tree.idx") {
    return std::make_unique<TTreeFile>(Engine(), Config, FFolder / FileName);
  }

  // Keys k00 .. k(Count-1), record numbers and record IDs 1 .. Count.
  static void AddKeys(TTreeFile& Tree, int32_t Count) {
    for (int32_t i = 0; i < Count; ++i) {
      // The record number is passed twice: inside the key as its record ID and beside it as the
      // number the slot stores.
      Tree.Tree->AddIndexKey(Tree.Key(i + 1, Name(i), 0).data(), i + 1);
    }
  }

  static void EditPage(TTreeFile& Tree, int32_t Number, const std::function<void(TPage&)>& Edit) {
    TBuffer* buffer = nullptr;
    // GetBuffer and PutBuffer come in pairs. The page is marked dirty in between, so that the next
    // FlushAndDropCache writes the edit instead of losing it.
    Tree.File.GetBuffer(nullptr, TTreeFile::kPos, Number, false, kDirectionNone, buffer);
    Edit(*static_cast<TPage*>(buffer));
    buffer->SetIsDirty(true);
    Tree.File.PutBuffer(buffer);
  }

  // The page stays held until the caller gives it back with File.PutBuffer, and the reference must
  // not be used after that.
  static TPage& Fetch(TTreeFile& Tree, int32_t Number) {
    TBuffer* buffer = nullptr;
    Tree.File.GetBuffer(nullptr, TTreeFile::kPos, Number, false, kDirectionNone, buffer);
    return *static_cast<TPage*>(buffer);
  }

  // The page numbers of the leaf level from left to right.
  static std::vector<int32_t> Leaves(TTreeFile& Tree) {
    int32_t number = Tree.File.GetRootPageNumber(TTreeFile::kPos);
    // Follows slot 1 down to the leftmost leaf; an interior slot holds its child's page number
    // where a leaf slot holds a record number.
    for (;;) {
      TPage& page = Fetch(Tree, number);
      const bool leaf = page.IsLeaf();
      const int32_t child = page.GetRecordNumber(1);
      Tree.File.PutBuffer(&page);
      if (leaf) break;
      number = child;
    }
    std::vector<int32_t> leaves;
    // Right links end with 0. The loop relies on that, so the test of cyclic sibling links calls
    // this before it edits a page.
    while (number != 0) {
      leaves.push_back(number);
      TPage& page = Fetch(Tree, number);
      number = page.RightNumber();
      Tree.File.PutBuffer(&page);
    }
    return leaves;
  }

  static void ExpectSound(TTreeFile& Tree, size_t Keys) {
    std::vector<TTreeEntry> entries;
    int32_t depth = 0;
    TTreeChecker(Tree).Check(entries, depth);
    EXPECT_EQ(entries.size(), Keys);
  }

  TFileTestFolder FFolder;
};

TTreeConfig Shape(uint16_t StringLength, bool Unique = false) {
  TTreeConfig config;
  config.StringLength = StringLength;
  config.Unique = Unique;
  return config;
}

TEST_F(IndexTreeCasesTest, FirstKeyMakesARootLeafAndRemovingItEmptiesTheTree) {
  auto tree = NewTree(Shape(40));
  const auto key = tree->Key(1, "only", 1);
  // Record number 9 differs from record ID 1, so the check on the slot below tells the two apart.
  tree->Tree->AddIndexKey(key.data(), 9);
  const int32_t root = tree->File.GetRootPageNumber(TTreeFile::kPos);
  ASSERT_NE(root, 0);
  TPage& page = Fetch(*tree, root);
  EXPECT_EQ(page.PageType(), ptRootLeaf);
  EXPECT_EQ(page.NumberOfKeys(), 1);
  EXPECT_EQ(page.GetRecordNumber(1), 9);
  tree->File.PutBuffer(&page);

  tree->Tree->DeleteIndexKey(key.data());
  EXPECT_EQ(tree->File.GetRootPageNumber(TTreeFile::kPos), 0);
  TIndexHeader header;
  tree->File.GetHeader(header);
  EXPECT_EQ(header.NextFreePage, root);
  ExpectSound(*tree, 0);
  // The freed page is taken again by the next tree.
  tree->Tree->AddIndexKey(key.data(), 9);
  EXPECT_EQ(tree->File.GetRootPageNumber(TTreeFile::kPos), root);
}

TEST_F(IndexTreeCasesTest, AnOverflowingRootLeafSplitsIntoHalvesUnderANewRoot) {
  // Leaves of six and of seven keys: 7 keys split into 4 and 3, 8 keys into 4 and 4.
  struct {
    uint16_t StringLength;
    int32_t Keys;
    int32_t Left, Right;
  } cases[] = {{140, 7, 4, 3}, {120, 8, 4, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Keys);
    auto tree = NewTree(Shape(c.StringLength), "split" + std::to_string(c.Keys) + ".idx");
    AddKeys(*tree, c.Keys);
    const int32_t root = tree->File.GetRootPageNumber(TTreeFile::kPos);
    TPage& page = Fetch(*tree, root);
    ASSERT_EQ(page.PageType(), ptRootInterior);
    ASSERT_EQ(page.NumberOfKeys(), 2);
    // The root's slots carry the number of keys below them, and slot 2 the first key of the right
    // leaf. With 7 keys that is k04 of record 5, after the four keys k00 to k03.
    EXPECT_EQ(page.GetLowerKeyCount(1), c.Left);
    EXPECT_EQ(page.GetLowerKeyCount(2), c.Right);
    EXPECT_EQ(std::memcmp(page.GetKey(2), tree->Key(c.Left + 1, Name(c.Left), 0).data(),
                          tree->Keys.KeySize()),
              0);
    tree->File.PutBuffer(&page);
    ExpectSound(*tree, size_t(c.Keys));
  }
}

// Compression makes a key's stored size depend on the key before it, so a removal can lengthen its
// successor. Without ("x", null) the key ("x", 5) grows from 89 bytes to about 342; the leaf then
// needs about 343 + 342 + 342 = 1027 bytes instead of 343 + 89 + 342 = 774 and has to split.
TEST_F(IndexTreeCasesTest, ACompressedLeafThatGrowsOnARemovalSplits) {
  TTreeConfig config = Shape(330, true);
  config.Compression = icFull;
  auto tree = NewTree(config);
  const std::string a = "a", x = "x", y = "y";
  const int32_t one = 1, five = 5;
  // ("x", null) is short: it shares the presence byte with ("a", 1) and ends in zeros.
  // ("x", 5) after it keeps only its last bytes; after ("a", 1) it keeps nearly all of them.
  const std::vector<TKeyBytes> keys = {tree->Key(1, &a, &one), tree->Key(2, &x, nullptr),
                                       tree->Key(3, &x, &five), tree->Key(4, &y, &one)};
  for (size_t i = 0; i < keys.size(); ++i) tree->Tree->AddIndexKey(keys[i].data(), int32_t(i + 1));
  TPage& root = Fetch(*tree, tree->File.GetRootPageNumber(TTreeFile::kPos));
  EXPECT_EQ(root.PageType(), ptRootLeaf);
  EXPECT_EQ(root.CompressedSize(), 343 + 88 + 89 + 342);
  tree->File.PutBuffer(&root);

  tree->Tree->DeleteIndexKey(keys[1].data());
  tree->FlushAndDropCache();
  ExpectSound(*tree, 3);
  TPage& split = Fetch(*tree, tree->File.GetRootPageNumber(TTreeFile::kPos));
  EXPECT_EQ(split.PageType(), ptRootInterior);
  tree->File.PutBuffer(&split);
}

TEST_F(IndexTreeCasesTest, UniqueKeyViolationNamesTheIndex) {
  auto tree = NewTree(Shape(40, true));
  const auto key = tree->Key(1, "same", 1);
  tree->Tree->AddIndexKey(key.data(), 1);
  // In a unique index the record ID takes no part in the comparison: record 2 with equal fields is
  // a duplicate, with another number it is not.
  EXPECT_TRUE(tree->Tree->IsDuplicateKey(tree->Key(2, "same", 1).data()));
  EXPECT_FALSE(tree->Tree->IsDuplicateKey(tree->Key(2, "same", 2).data()));
  try {
    tree->Tree->RaiseKeyViolation();
    FAIL() << "no error";
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ARCA_KEYVIOL);
    EXPECT_EQ(e.ErrorIndexName(), "ByName");
    EXPECT_EQ(e.ErrorTableName(), "Tree");
  }
  // The primary index has no name of its own.
  TIndexDefinition primary = tree->File.GetIndexDefinition(TTreeFile::kPos);
  primary.IndexName.clear();
  TIndexKeys keys;
  const TFieldDefinition* fields[] = {&tree->Table.Text, &tree->Table.Number};
  ASSERT_TRUE(keys.Load(0, primary, 0, fields));
  TIndexTree primaryTree(*tree->Pages, keys);
  try {
    primaryTree.RaiseKeyViolation();
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.ErrorIndexName(), "Primary");
  }
}

TEST_F(IndexTreeCasesTest, RemovingAKeyThatIsNotThereIsCorruption) {
  auto tree = NewTree(Shape(200));
  // Sorts above k00 to k19, so in the filled tree the search ends at the far right of the leaf
  // level.
  const auto missing = tree->Key(99, "missing", 0);
  EXPECT_EQ(TreeErrorCodeOf([&] { tree->Tree->DeleteIndexKey(missing.data()); }),
            ARCA_INDEXCORRUPT);
  AddKeys(*tree, 20);
  EXPECT_EQ(TreeErrorCodeOf([&] { tree->Tree->DeleteIndexKey(missing.data()); }),
            ARCA_INDEXCORRUPT);
  // The replacement has to fail without leaving the new key in the tree; the count of 20 below
  // would show it.
  EXPECT_EQ(TreeErrorCodeOf([&] {
              tree->Tree->ReplaceIndexKey(missing.data(), tree->Key(98, "new", 0).data(), 98);
            }),
            ARCA_INDEXCORRUPT);
  // Nothing changed: counts and keys are as before.
  ExpectSound(*tree, 20);
}

TEST_F(IndexTreeCasesTest, StepsAlongTheLeafLevelHonourRangesAndFilters) {
  auto tree = NewTree(Shape(200));  // four keys per leaf
  constexpr int32_t kKeys = 30;
  AddKeys(*tree, kKeys);
  ASSERT_GE(Leaves(*tree).size(), 8u);
  TIndexTree& walk = *tree->Tree;
  TDataBitmap even;
  even.SetBitCount(kKeys);
  for (int32_t record = 2; record <= kKeys; record += 2) even.SetBit(record);
  TPage leaf(tree->File);
  TLeafPosition position;
  bool moved = false;
  bool retry = false;

  // Filtered: every even record, then no more.
  ASSERT_TRUE(walk.FirstKey(leaf, position));
  std::vector<int32_t> records;
  int32_t sequence = 1;
  // The step comes before the push, so the start position is not recorded itself. Record 1 is odd
  // and would be filtered out anyway; the first step lands on 2.
  while (walk.NextFilteredKey(leaf, sequence, moved, retry, position.KeyCounter, even)) {
    records.push_back(leaf.GetRecordNumber(position.KeyCounter));
    // The sequence number counts the skipped keys too; otherwise the third hit would give 4
    // instead of 6.
    EXPECT_EQ(sequence, records.back());
  }
  EXPECT_FALSE(moved);
  EXPECT_FALSE(retry);
  EXPECT_EQ(records,
            std::vector<int32_t>({2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}));

  // Backwards in a range that begins at record 21, filtered.
  const auto begin = tree->Key(21, Name(20), 0);
  ASSERT_TRUE(walk.LastKey(leaf, position));
  sequence = position.SequenceNumber;
  records.clear();
  while (walk.PriorFilteredKeyInRange(leaf, sequence, moved, retry, position.KeyCounter,
                                      begin.data(), even)) {
    records.push_back(leaf.GetRecordNumber(position.KeyCounter));
  }
  // The walk starts on record 30, which is even but is the start position, and ends at 22 because
  // 20 lies below the range.
  EXPECT_EQ(records, std::vector<int32_t>({28, 26, 24, 22}));

  // Forwards to a range end at record 10: the step onto record 11 fails.
  const auto end = tree->Key(10, Name(9), 0);
  ASSERT_TRUE(walk.FirstKey(leaf, position));
  int32_t steps = 0;
  while (walk.NextKeyInRange(leaf, sequence, moved, retry, position.KeyCounter, end.data())) {
    ++steps;
  }
  // Record 1 to record 10 takes nine steps. The tenth fails but has already moved, so the position
  // is on record 11, outside the range.
  EXPECT_EQ(steps, 9);
  EXPECT_EQ(leaf.GetRecordNumber(position.KeyCounter), 11);

  // Bits of every record up to record 17, across leaves.
  TDataBitmap bits;
  bits.SetBitCount(kKeys);
  ASSERT_TRUE(walk.FirstKey(leaf, position));
  walk.SetBitsToKey(leaf, bits, retry, position.KeyCounter, tree->Key(17, Name(16), 0).data());
  EXPECT_EQ(bits.TotalBitsSet(), 17);
  EXPECT_TRUE(bits.BitSet(17));
  EXPECT_FALSE(bits.BitSet(18));

  // Runs of neighbouring records within a leaf.
  ASSERT_TRUE(walk.FirstKey(leaf, position));
  // Records 1, 2, 3 and on are neighbours, so the run covers the whole leaf unless the limit, 2 in
  // the next call, cuts it short. The last argument gives the direction, and going back from the
  // last slot finds the same run.
  EXPECT_EQ(walk.CountRecordRun(leaf, 100, 1, true), leaf.NumberOfKeys());
  EXPECT_EQ(walk.CountRecordRun(leaf, 2, 1, true), 2);
  EXPECT_EQ(walk.CountRecordRun(leaf, 100, leaf.NumberOfKeys(), false), leaf.NumberOfKeys());

  // Range bounds: one key, a range past the end, an inverted range.
  int32_t first = 0;
  int32_t last = 0;
  const auto only = tree->Key(5, Name(4), 0);
  walk.RefreshRangeBounds(only.data(), only.data(), first, last);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(last, 5);
  const auto beyond = tree->Key(1, "z", 0);
  walk.RefreshRangeBounds(beyond.data(), beyond.data(), first, last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, kKeys);
  // Here end is the lower bound and begin the upper one, as record 10 lies below record 21. The
  // call after it swaps them, and an inverted range gives 0 for both.
  walk.RefreshRangeBounds(end.data(), begin.data(), first, last);
  EXPECT_EQ(first, 10);
  EXPECT_EQ(last, 21);
  walk.RefreshRangeBounds(begin.data(), end.data(), first, last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 0);
}

TEST_F(IndexTreeCasesTest, SearchesWithinARangeAndIgnoringTheRecordID) {
  auto tree = NewTree(Shape(200));
  AddKeys(*tree, 30);
  TIndexTree& walk = *tree->Tree;
  TPage leaf(tree->File);
  TLeafPosition position;
  const auto end = tree->Key(10, Name(9), 0);
  auto keyAt = [&] { return leaf.GetRecordNumber(position.KeyCounter); };

  ASSERT_TRUE(walk.SearchKey(tree->Key(6, Name(5), 0).data(), false, end.data(), leaf, position));
  EXPECT_TRUE(position.Found);
  EXPECT_EQ(position.SequenceNumber, 6);
  EXPECT_EQ(keyAt(), 6);
  // Beyond the range end a soft seek stops on the range's last key.
  ASSERT_TRUE(walk.SearchKey(tree->Key(16, Name(15), 0).data(), true, end.data(), leaf, position));
  EXPECT_FALSE(position.Found);
  EXPECT_EQ(position.SequenceNumber, 10);
  EXPECT_EQ(keyAt(), 10);
  // Between two keys: a soft seek lands on the next key, or on the last key of a leaf whose keys
  // are all below; a hard one on the key below.
  const auto between = tree->Key(0, Name(5) + "a", 0);
  ASSERT_TRUE(walk.SearchKey(between.data(), true, end.data(), leaf, position));
  EXPECT_FALSE(position.Found);
  EXPECT_TRUE(position.SequenceNumber == 6 || position.SequenceNumber == 7);
  EXPECT_EQ(keyAt(), position.SequenceNumber);
  ASSERT_TRUE(walk.SearchKey(between.data(), false, end.data(), leaf, position));
  EXPECT_EQ(position.SequenceNumber, 6);

  // An exact search of a non-unique index ignores the record ID.
  ASSERT_TRUE(walk.FindExactKey(tree->Key(999, Name(12), 0).data(), leaf, position));
  EXPECT_TRUE(position.Found);
  EXPECT_EQ(keyAt(), 13);
  // Here the record ID matches but the number field is 1 instead of 0, so no key fits.
  ASSERT_TRUE(walk.FindExactKey(tree->Key(13, Name(12), 1).data(), leaf, position));
  EXPECT_FALSE(position.Found);
}

TEST_F(IndexTreeCasesTest, ReadsStartAgainWhenAnotherSessionChangedTheTable) {
  auto tree = NewTree(Shape(200));
  AddKeys(*tree, 30);
  tree->Table.Strict = false;
  TChangingCursor cursor;
  // A second page source over the same file, this one with the cursor that reports changes; walk
  // goes through it, while AddKeys used the tree's own.
  TIndexFilePages pages(tree->File, TTreeFile::kPos, &cursor);
  TIndexTree walk(pages, tree->Keys);
  TPage leaf(tree->File);
  TLeafPosition position;
  for (int32_t changes : {1, 3}) {
    // Changes are noticed when a page has to be read, so the cache must be empty or the search
    // could finish on cached pages.
    tree->FlushAndDropCache();
    cursor.Changes = changes;
    ASSERT_TRUE(walk.SearchPosition(17, 1, leaf, position));
    EXPECT_EQ(cursor.Changes, 0);
    EXPECT_TRUE(position.Found);
    EXPECT_EQ(leaf.GetRecordNumber(position.KeyCounter), 17);
  }
  // A step onto a page that has to be read reports the change and stays where it was.
  ASSERT_TRUE(walk.LastKey(leaf, position));
  // Slot 1 makes the next step back leave the page. The sequence number is moved to match: if key
  // 30 sits in slot 2, slot 1 is 30 - 2 + 1 = 29.
  int32_t slot = 1;
  int32_t sequence = position.SequenceNumber - position.KeyCounter + 1;
  tree->FlushAndDropCache();
  cursor.Changes = 1;
  bool moved = true;
  bool retry = false;
  EXPECT_FALSE(walk.PriorKey(leaf, sequence, moved, retry, slot));
  EXPECT_TRUE(retry);
  EXPECT_FALSE(moved);
  EXPECT_EQ(slot, 1);
  EXPECT_TRUE(walk.PriorKey(leaf, sequence, moved, retry, slot));
  EXPECT_FALSE(retry);
  EXPECT_EQ(leaf.GetRecordNumber(slot), sequence);
}

TEST_F(IndexTreeCasesTest, CyclicSiblingLinksAreCorruptionNotAnEndlessWalk) {
  auto tree = NewTree(Shape(330));  // two keys per page
  AddKeys(*tree, 12);
  const std::vector<int32_t> leaves = Leaves(*tree);
  // With four leaves or more, the last one is not part of the cycle made from the first and third,
  // and can be edited separately below.
  ASSERT_GE(leaves.size(), 4u);
  TIndexTree& walk = *tree->Tree;
  TPage leaf(tree->File);
  TLeafPosition position;
  bool moved = false;
  bool retry = false;
  int32_t sequence = 1;
  auto walkForward = [&] {
    ASSERT_TRUE(walk.FirstKey(leaf, position));
    while (walk.NextKey(leaf, sequence, moved, retry, position.KeyCounter)) {
    }
  };
  auto walkBackward = [&] {
    ASSERT_TRUE(walk.LastKey(leaf, position));
    while (walk.PriorKey(leaf, sequence, moved, retry, position.KeyCounter)) {
    }
  };
  auto fillBits = [&] {
    TDataBitmap bits;
    bits.SetBitCount(12);
    ASSERT_TRUE(walk.FirstKey(leaf, position));
    // The key "z" lies above the 12 keys, so the fill runs on along the leaf level and meets the
    // cycle.
    walk.SetBitsToKey(leaf, bits, retry, position.KeyCounter, tree->Key(1, "z", 0).data());
  };

  // The third leaf leads back to the first, and the first back to the third: the links agree.
  EditPage(*tree, leaves[2], [&](TPage& page) { page.SetRightNumber(leaves[0]); });
  // With both links edited the two pages point at each other, so comparing a page with its
  // neighbour cannot reveal the cycle.
  EditPage(*tree, leaves[0], [&](TPage& page) { page.SetLeftNumber(leaves[2]); });
  tree->FlushAndDropCache();
  EXPECT_EQ(TreeErrorCodeOf(walkForward), ARCA_INDEXCORRUPT);
  EXPECT_EQ(TreeErrorCodeOf(fillBits), ARCA_INDEXCORRUPT);
  // From the first leaf backwards the cycle is entered at once.
  EXPECT_EQ(TreeErrorCodeOf([&] {
              ASSERT_TRUE(walk.FirstKey(leaf, position));
              walk.PriorKey(leaf, sequence, moved, retry, position.KeyCounter);
            }),
            ARCA_INDEXCORRUPT);

  // A leaf that is its own neighbour.
  const int32_t lastLeaf = leaves.back();
  EditPage(*tree, lastLeaf, [&](TPage& page) {
    page.SetRightNumber(lastLeaf);
    page.SetLeftNumber(lastLeaf);
  });
  EXPECT_EQ(TreeErrorCodeOf(walkBackward), ARCA_INDEXCORRUPT);
}

TEST_F(IndexTreeCasesTest, CyclicChildLinksAreCorruption) {
  auto tree = NewTree(Shape(330));
  constexpr int32_t kKeys = 40;
  AddKeys(*tree, kKeys);
  const int32_t root = tree->File.GetRootPageNumber(TTreeFile::kPos);
  TPage& rootPage = Fetch(*tree, root);
  const int32_t child = rootPage.GetRecordNumber(1);
  tree->File.PutBuffer(&rootPage);
  TPage& childPage = Fetch(*tree, child);
  // The child must be interior: the links redirected below are child links, and in a leaf slot 1
  // would hold a record number.
  ASSERT_EQ(childPage.PageType(), ptInterior);
  const int32_t grandchild = childPage.GetRecordNumber(1);
  tree->File.PutBuffer(&childPage);

  TIndexTree& walk = *tree->Tree;
  TPage leaf(tree->File);
  TLeafPosition position;
  // Sorts below k00, so the insert goes down through the first slots, as the search for k00 does;
  // slot 1 of the child is the one edited below.
  const auto smallest = tree->Key(100, "a", 0);
  const auto existing = tree->Key(1, Name(0), 0);
  for (int32_t target : {child, root}) {
    SCOPED_TRACE(target == child ? "a page that is its own child" : "a child that is the root");
    // Slot 1 first leads to the page itself, a cycle of one page, then to the root, a cycle of
    // two.
    EditPage(*tree, child, [&](TPage& page) { page.SetRecordNumber(1, target); });
    tree->FlushAndDropCache();
    EXPECT_EQ(TreeErrorCodeOf([&] { walk.FirstKey(leaf, position); }), ARCA_INDEXCORRUPT);
    EXPECT_EQ(TreeErrorCodeOf([&] { walk.KeyExists(existing.data()); }), ARCA_INDEXCORRUPT);
    EXPECT_EQ(TreeErrorCodeOf([&] { walk.SearchPosition(1, 1, leaf, position); }),
              ARCA_INDEXCORRUPT);
    EXPECT_EQ(TreeErrorCodeOf([&] { walk.AddIndexKey(smallest.data(), 100); }), ARCA_INDEXCORRUPT);
    EXPECT_FALSE(walk.VerifyIndexPage(root, nullptr, kKeys, kKeys));
  }
  // Mended, the key is found again.
  EditPage(*tree, child, [&](TPage& page) { page.SetRecordNumber(1, grandchild); });
  EXPECT_TRUE(walk.KeyExists(existing.data()));
}

TEST_F(IndexTreeCasesTest, AFreeChainLeadingIntoTheTreeIsCorruption) {
  auto tree = NewTree(Shape(330));
  AddKeys(*tree, 2);
  const int32_t root = tree->File.GetRootPageNumber(TTreeFile::kPos);
  // The chain now offers a page that is in use. Taking it as the new page of the split would
  // overwrite the keys already there.
  tree->File.SetNextFreePageNumber(root);
  // The third key splits the root leaf, which needs a free page.
  const auto third = tree->Key(3, Name(2), 0);
  EXPECT_EQ(TreeErrorCodeOf([&] { tree->Tree->AddIndexKey(third.data(), 3); }), ARCA_INDEXCORRUPT);
}

}  // namespace
}  // namespace arca::test_support
