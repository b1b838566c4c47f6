/*
 * Applies long random series of adds, replaces and deletes to an index tree and to a std::multiset
 * ordered by the same keys object, and compares the two. TRandomRun owns the model and the random
 * generator: Batch changes tree and model together, and Check then compares the leaf entries,
 * walks in both directions, searches and range bounds with the model. The test grows the tree for
 * eight batches, shrinks it for eight and finally empties it, now and then dropping the page cache
 * so that checks read the file. A run passes only if the tree reached a depth of at least four.
 */
#include "dbengine/cursor/index_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbengine/storage/util/data_bitmap.h"
#include "tests/dbengine/support/index_tree_fixture.h"

namespace arca::test_support {
namespace {

constexpr int32_t kItalian = 0x0410;

// --- The randomized test against a model ---

struct TRandomCase {
  const char* Name;
  TTreeConfig Config;
  int32_t Keys;  // the most keys the tree holds at its fullest
  uint32_t Seed;
  // Most new keys sort above every key added before (an auto-increment key).
  bool Ascending = false;
};

void PrintTo(const TRandomCase& Case, std::ostream* Out) {
  *Out << Case.Name << " (seed " << Case.Seed << ")";
}

TTreeConfig Config(int32_t PageSize, uint16_t StringLength, bool Unique,
                   TIndexCompression Compression, int32_t LocaleID) {
  TTreeConfig config;
  config.PageSize = PageSize;
  config.StringLength = StringLength;
  config.Unique = Unique;
  config.Compression = Compression;
  config.LocaleID = LocaleID;
  return config;
}

std::vector<TRandomCase> RandomCases() {
  std::vector<TRandomCase> cases;
  // The largest key the definition checks allow on 1024-byte pages (337 bytes of fields): two
  // keys per page.
  cases.push_back({"LargestKeysNonUnique", Config(1024, 330, false, icNone, 0), 260, 1001});
  TTreeConfig italian = Config(1024, 330, true, icFull, kItalian);
  italian.DescendingString = true;
  cases.push_back({"LargestKeysUniqueItalianDescending", italian, 260, 1002});
  // Three and four keys per interior page.
  TTreeConfig folded = Config(1024, 250, false, icDuplicateByte, kItalian);
  folded.CaseInsensitive = true;
  cases.push_back({"ThreeSlotsCaseInsensitive", folded, 300, 1003});
  TTreeConfig trailing = Config(1024, 200, false, icTrailingByte, 0);
  trailing.DescendingInteger = true;
  cases.push_back({"FourSlotsTrailingBytes", trailing, 400, 1004});
  TTreeConfig noStatistics = Config(1024, 200, true, icNone, kItalian);
  noStatistics.NoKeyStatistics = true;
  cases.push_back({"NoKeyStatistics", noStatistics, 300, 1005});
  // The largest key of all: 4106 bytes of fields and the record ID, on the largest pages.
  cases.push_back({"LargestKeyAtLimit", Config(16384, 4099, false, icFull, kItalian), 120, 1006});
  cases.push_back({"AscendingUnique", Config(1024, 200, true, icNone, 0), 400, 1007, true});
  cases.push_back(
      {"AscendingCompressedItalian", Config(1024, 200, false, icFull, kItalian), 400, 1008, true});
  return cases;
}

// Names with shared beginnings, letter case, accents and trailing space, so that compression,
// locale order and case folding all come into play; a long tail now and then fills the field.
std::string RandomName(std::mt19937& Random, uint16_t MaxLength) {
  static const char* const kStarts[] = {"",         "Rossi", "ROSSI",   "rossi",
                                        "Citt\xE0", "Citta", "\xE9tat", "Etat",
                                        "zeta",     "B",     "a",       "Bianchi"};
  // The space behind the last accented letter also ends its hex escape; an e directly after it
  // would be taken as another hex digit.
  static const char kLetters[] = "aAbB\xE9\xC9 e-'0z";
  std::string name = kStarts[Random() % (sizeof kStarts / sizeof *kStarts)];
  // One name in four gets a tail of up to MaxLength letters, the others at most five.
  const size_t extra = Random() % 4 == 0 ? Random() % (MaxLength + 1u) : Random() % 6;
  for (size_t i = 0; i < extra; ++i) name += kLetters[Random() % (sizeof kLetters - 1)];
  if (name.size() > MaxLength) name.resize(MaxLength);
  return name;
}

class IndexTreeRandomTest : public ArcaEngineTest,
                            public ::testing::WithParamInterface<TRandomCase> {
 protected:
  void SetUp() override {
    ArcaEngineTest::SetUp();
    ASSERT_TRUE(FFolder.Valid());
  }

  TFileTestFolder FFolder;
};

// Keeps a tree and its model in step: a change goes to the tree first, then to the model, and the
// two hold the same entries between calls. Tree and Case are held by reference and must outlive
// the run. A failed ASSERT leaves just the method it is in, so the loops that call Add, Replace
// and Delete test HasFatalFailure.
class TRandomRun {
 public:
  TRandomRun(TTreeFile& Tree, const TRandomCase& Case)
      : FTree(Tree), FCase(Case), FRandom(Case.Seed), FModel(TModelOrder{&Tree.Keys}) {}

  TKeyBytes NewKey(int32_t Record) {
    // Seven keys in eight get a name such as zzzz1000001. Starting at a million keeps the counter
    // at seven digits, so text order follows number order.
    if (FCase.Ascending && FRandom() % 8 != 0) {
      // Above every name RandomName makes but a rare one.
      const std::string name = "zzzz" + std::to_string(1000000 + ++FAscending);
      const int32_t value = 0;
      return FTree.Key(Record, &name, &value);
    }
    const std::string name = RandomName(FRandom, FCase.Config.StringLength);
    const int32_t value = int32_t(FRandom() % 11) - 5;
    return FTree.Key(Record, FRandom() % 10 == 0 ? nullptr : &name,
                     FRandom() % 10 == 0 ? nullptr : &value);
  }

  void Add() {
    // The number is spent even if the key is refused below, so FLastRecord is an upper bound of
    // the record numbers in the tree and not a count of its keys.
    const int32_t record = ++FLastRecord;
    TTreeEntry entry{NewKey(record), record};
    const bool duplicate = FModel.find(entry) != FModel.end();
    ASSERT_EQ(FTree.Tree->IsDuplicateKey(entry.Key.data()), duplicate);
    if (duplicate) {
      // Keys of a non-unique index contain the record ID, and record is new, so the model can find
      // an equal key only in a unique index.
      ASSERT_TRUE(FCase.Config.Unique);
      return;
    }
    FTree.Tree->AddIndexKey(entry.Key.data(), record);
    FModel.insert(entry);
  }

  void Replace() {
    auto old = Pick();
    // The record keeps its number and record ID; only its key fields change.
    TTreeEntry entry{NewKey(old->Record), old->Record};
    // An equal key would be found as a duplicate of the very entry being replaced, so this case is
    // left out.
    if (FTree.Keys.CompareKeys(old->Key.data(), entry.Key.data()) == 0) return;
    const bool duplicate = FModel.find(entry) != FModel.end();
    ASSERT_EQ(FTree.Tree->IsDuplicateKey(entry.Key.data()), duplicate);
    if (duplicate) return;
    FTree.Tree->ReplaceIndexKey(old->Key.data(), entry.Key.data(), entry.Record);
    FModel.erase(old);
    FModel.insert(entry);
  }

  void Delete() {
    auto old = Pick();
    FTree.Tree->DeleteIndexKey(old->Key.data());
    FModel.erase(old);
  }

  // Adds while below Target keys more often than it removes, and the other way round above.
  void Batch(int32_t Operations, int32_t Target) {
    for (int32_t i = 0; i < Operations; ++i) {
      const bool growing = int32_t(FModel.size()) < Target;
      const int32_t roll = int32_t(FRandom() % 100);
      // Below Target the odds are 70 add, 15 replace, 15 delete in a hundred; at or above it 15,
      // 15 and 70. A roll of 40 adds while growing and deletes while shrinking. The test for an
      // empty model comes first because Pick needs an entry.
      if (FModel.empty() || roll < (growing ? 70 : 15)) {
        Add();
      } else if (roll < (growing ? 85 : 30)) {
        Replace();
      } else {
        Delete();
      }
      if (::testing::Test::HasFatalFailure()) return;
    }
  }

  void DeleteAll() {
    while (!FModel.empty()) {
      Delete();
      if (::testing::Test::HasFatalFailure()) return;
    }
  }

  void Check() {
    const std::vector<TTreeEntry> model(FModel.begin(), FModel.end());
    std::vector<TTreeEntry> entries;
    int32_t depth = 0;
    TTreeChecker(FTree).Check(entries, depth);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(entries == model) << "leaf keys differ from the model";
    // Kept over the whole run, because the tree is empty when the test asks for the depth.
    FMaxDepth = std::max(FMaxDepth, depth);
    CheckWalks(model);
    if (model.empty()) return;
    TIndexTree& tree = *FTree.Tree;
    EXPECT_TRUE(tree.VerifyIndexPage(FTree.File.GetRootPageNumber(TTreeFile::kPos), nullptr,
                                     int32_t(model.size()), FLastRecord));
    const TTreeEntry& some = model[FRandom() % model.size()];
    EXPECT_TRUE(tree.KeyExistsForRecord(some.Key.data(), some.Record));
    EXPECT_FALSE(tree.KeyExistsForRecord(some.Key.data(), some.Record + 1));
    // CheckPositions compares sequence numbers, which are not expected of a tree with
    // NoKeyStatistics.
    if (!FCase.Config.NoKeyStatistics) CheckPositions(model);
  }

  int32_t MaxDepth() const { return FMaxDepth; }

 private:
  // The model must not be empty, as the remainder by a size of zero is undefined.
  std::multiset<TTreeEntry, TModelOrder>::iterator Pick() {
    return std::next(FModel.begin(), std::ptrdiff_t(FRandom() % FModel.size()));
  }

  void CheckWalks(const std::vector<TTreeEntry>& Model) {
    TIndexTree& tree = *FTree.Tree;
    TPage leaf(FTree.File);
    TLeafPosition position;
    if (!tree.FirstKey(leaf, position)) {
      EXPECT_TRUE(Model.empty());
      return;
    }
    std::vector<TTreeEntry> forward;
    bool moved = false;
    bool retry = false;
    int32_t sequence = 1;
    do {
      // The pointer leads into the page held by leaf, so the bytes are copied before NextKey can
      // move on to another page.
      const uint8_t* key = leaf.GetKey(position.KeyCounter);
      forward.push_back(
          {TKeyBytes(key, key + FTree.Keys.KeySize()), leaf.GetRecordNumber(position.KeyCounter)});
    } while (tree.NextKey(leaf, sequence, moved, retry, position.KeyCounter));
    EXPECT_FALSE(moved);
    EXPECT_TRUE(forward == Model) << "forward walk differs from the model";

    ASSERT_TRUE(tree.LastKey(leaf, position));
    if (!FCase.Config.NoKeyStatistics) {
      EXPECT_EQ(position.SequenceNumber, int32_t(Model.size()));
    }
    std::vector<TTreeEntry> backward;
    do {
      const uint8_t* key = leaf.GetKey(position.KeyCounter);
      backward.push_back(
          {TKeyBytes(key, key + FTree.Keys.KeySize()), leaf.GetRecordNumber(position.KeyCounter)});
    } while (tree.PriorKey(leaf, sequence, moved, retry, position.KeyCounter));
    std::reverse(backward.begin(), backward.end());
    EXPECT_TRUE(backward == Model) << "backward walk differs from the model";
  }

  void CheckPositions(const std::vector<TTreeEntry>& Model) {
    TIndexTree& tree = *FTree.Tree;
    TPage leaf(FTree.File);
    TLeafPosition position;
    const TModelOrder order{&FTree.Keys};
    const int32_t count = int32_t(Model.size());
    for (int32_t probe = 0; probe < 8; ++probe) {
      const int32_t rank = 1 + int32_t(FRandom() % uint32_t(count));
      const TTreeEntry& wanted = Model[size_t(rank - 1)];
      ASSERT_TRUE(tree.SearchPosition(rank, 1, leaf, position));
      EXPECT_TRUE(position.Found);
      EXPECT_EQ(position.SequenceNumber, rank);
      EXPECT_EQ(
          std::memcmp(leaf.GetKey(position.KeyCounter), wanted.Key.data(), FTree.Keys.KeySize()), 0)
          << "key at position " << rank;

      ASSERT_TRUE(tree.SearchKey(wanted.Key.data(), false, nullptr, leaf, position));
      EXPECT_TRUE(position.Found);
      EXPECT_EQ(position.SequenceNumber, rank);

      // A soft seek lands on the first key not below, or on the last key of a leaf whose keys
      // are all below.
      const TTreeEntry probeKey{NewKey(FLastRecord + 1), 0};
      // The number of model keys that sort below the probe. If it is 7, the seek may land on
      // position 8, the first key not below, or on 7 when that is the last key of its leaf;
      // nothing else passes.
      const int32_t below =
          int32_t(std::lower_bound(Model.begin(), Model.end(), probeKey, order) - Model.begin());
      ASSERT_TRUE(tree.SearchKey(probeKey.Key.data(), true, nullptr, leaf, position));
      const int32_t landed = position.SequenceNumber;
      if (landed == below + 1) {
        EXPECT_GE(FTree.Keys.CompareKeys(Model[size_t(landed - 1)].Key.data(), probeKey.Key.data()),
                  0);
      } else {
        EXPECT_EQ(landed, below) << "soft seek landed on " << landed;
      }
      EXPECT_EQ(std::memcmp(leaf.GetKey(position.KeyCounter), Model[size_t(landed - 1)].Key.data(),
                            FTree.Keys.KeySize()),
                0);

      // Range bounds: the first key not below the begin, the last key not above the end.
      TTreeEntry low{NewKey(FLastRecord + 1), 0};
      TTreeEntry high{NewKey(FLastRecord + 2), 0};
      // RefreshRangeBounds gives 0 for both ends of an inverted range, so the two random keys are
      // put in order before the model is asked.
      if (order(high, low)) std::swap(low, high);
      TKeyBuffer begin{};
      TKeyBuffer end{};
      std::copy(low.Key.begin(), low.Key.end(), begin.begin());
      std::copy(high.Key.begin(), high.Key.end(), end.begin());
      const int32_t first =
          int32_t(std::lower_bound(Model.begin(), Model.end(), low, order) - Model.begin());
      // The distance to the upper bound counts the keys not above high, which is already the last
      // one's position counted from 1. The lower bound counts the keys below low and needs 1
      // added: with 3 keys below low and 7 not above high the range runs from 4 to 7.
      const int32_t last =
          int32_t(std::upper_bound(Model.begin(), Model.end(), high, order) - Model.begin());
      int32_t beginSequence = -1;
      int32_t endSequence = -1;
      tree.RefreshRangeBounds(begin.data(), end.data(), beginSequence, endSequence);
      EXPECT_EQ(beginSequence, first < count ? first + 1 : 0);
      EXPECT_EQ(endSequence, last);

      // A narrow range between keys of the tree, mostly ending on the leaf where it begins.
      const int32_t to = std::min(rank - 1 + int32_t(FRandom() % 4u), count - 1);
      std::copy(wanted.Key.begin(), wanted.Key.end(), begin.begin());
      std::copy(Model[size_t(to)].Key.begin(), Model[size_t(to)].Key.end(), end.begin());
      tree.RefreshRangeBounds(begin.data(), end.data(), beginSequence, endSequence);
      EXPECT_EQ(beginSequence, rank);
      EXPECT_EQ(endSequence, to + 1);
    }
  }

  TTreeFile& FTree;
  const TRandomCase& FCase;
  std::mt19937 FRandom;
  std::multiset<TTreeEntry, TModelOrder> FModel;
  // The highest record number given out so far, also passed to VerifyIndexPage as the number of
  // records used.
  int32_t FLastRecord = 0;
  int32_t FAscending = 0;
  int32_t FMaxDepth = 0;
};

TEST_P(IndexTreeRandomTest, MatchesModelThroughAddsReplacesAndDeletes) {
  TRandomCase random = GetParam();
  // ARCA_TREE_SEED runs every shape with another seed, to repeat a failure or to search wider.
  if (const char* seed = std::getenv("ARCA_TREE_SEED"))
    random.Seed = uint32_t(std::strtoul(seed, nullptr, 10));
  SCOPED_TRACE(::testing::Message() << random.Name << " seed " << random.Seed);
  TTreeFile tree(Engine(), random.Config, FFolder / "tree.idx");
  TRandomRun run(tree, random);
  int32_t batch = 0;
  try {
    constexpr int32_t kBatches = 16;
    for (; batch < kBatches; ++batch) {
      // Grow to the target, then shrink again, so that splits and merges both get their turn.
      const int32_t target = batch < kBatches / 2 ? random.Keys : random.Keys / 8;
      run.Batch(random.Keys / 4, target);
      if (HasFatalFailure()) return;
      // After batches 2, 5, 8, 11 and 14 the check reads the pages from the file; in between it
      // may see cached ones.
      if (batch % 3 == 2) tree.FlushAndDropCache();
      run.Check();
      if (HasFatalFailure()) return;
    }
    run.DeleteAll();
    if (HasFatalFailure()) return;
    EXPECT_EQ(tree.File.GetRootPageNumber(TTreeFile::kPos), 0);
    tree.FlushAndDropCache();
    run.Check();
  } catch (const std::exception& e) {
    FAIL() << "batch " << batch << ": " << e.what();
  }
  // A shape whose tree stays lower tests too little of the interior levels, so it fails even when
  // everything matched.
  EXPECT_GE(run.MaxDepth(), 4);
}

INSTANTIATE_TEST_SUITE_P(Shapes, IndexTreeRandomTest, ::testing::ValuesIn(RandomCases()),
                         [](const ::testing::TestParamInfo<TRandomCase>& Info) {
                           return std::string(Info.param.Name);
                         });

}  // namespace
}  // namespace arca::test_support
