/*
 * Builds the same index twice, once by sorting its keys and streaming them into TIndexBulkLoader
 * and once key by key, and expects both trees to hold the same entries. The loaded tree is then
 * read back from the file, changed at random beside a std::multiset that serves as the model, and
 * emptied. A second test checks that SortIndexEntries is stable, which the load relies on to keep
 * the first record of equal keys in a unique index. Both tests run over the shapes of LoadCases;
 * the sort test uses a fixed key count of its own.
 */
#include "dbengine/cursor/index_bulk_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/cursor/index_key_sort.h"
#include "tests/dbengine/support/index_tree_fixture.h"

namespace arca::test_support {
namespace {

constexpr int32_t kItalian = 0x0410;

struct TLoadCase {
  // Also the test name's suffix, so it has to be unique among the cases and made of letters,
  // digits and underscores.
  const char* Name;
  TTreeConfig Config;
  // Keys to load: a number, or, when negative, that many full leaves of the uncompressed index.
  int32_t Keys;
  uint32_t Seed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TLoadCase.
void PrintTo(const TLoadCase& Case, std::ostream* Out) {
  *Out << Case.Name << " (seed " << Case.Seed << ")";
}

TTreeConfig Config(uint16_t StringLength, bool Unique, TIndexCompression Compression,
                   int32_t LocaleID = 0) {
  TTreeConfig config;
  config.StringLength = StringLength;
  config.Unique = Unique;
  config.Compression = Compression;
  config.LocaleID = LocaleID;
  return config;
}

std::vector<TLoadCase> LoadCases() {
  std::vector<TLoadCase> cases;
  cases.push_back({"Empty", Config(20, false, icNone), 0, 1});
  cases.push_back({"OneKey", Config(20, true, icNone), 1, 2});
  cases.push_back({"OneFullLeaf", Config(20, false, icNone), -1, 3});
  cases.push_back({"ThreeFullLeaves", Config(20, true, icNone), -3, 4});
  cases.push_back({"ManyFullLeaves", Config(8, false, icNone), -90, 5});
  // Names of at most 6 characters and seven possible numbers make repeated keys common among 3000,
  // so both ways of building must drop the same records.
  cases.push_back({"UniqueWithDuplicates", Config(6, true, icNone), 3000, 6});
  TTreeConfig descending = Config(12, false, icNone);
  descending.DescendingString = true;
  descending.DescendingInteger = true;
  cases.push_back({"DescendingFields", descending, 2500, 7});
  TTreeConfig folded = Config(30, true, icFull, kItalian);
  folded.CaseInsensitive = true;
  cases.push_back({"CaseInsensitiveItalianCompressed", folded, 2500, 8});
  TTreeConfig mixed = Config(30, false, icDuplicateByte, kItalian);
  mixed.DescendingString = true;
  cases.push_back({"ItalianDescendingDuplicateBytes", mixed, 2000, 9});
  cases.push_back({"TrailingBytes", Config(40, false, icTrailingByte), 2000, 10});
  TTreeConfig noStatistics = Config(40, true, icNone);
  noStatistics.NoKeyStatistics = true;
  cases.push_back({"NoKeyStatistics", noStatistics, 2000, 11});
  // Two keys per page on every level.
  cases.push_back({"LargestKeys", Config(330, false, icNone), 200, 12});
  return cases;
}

std::string RandomName(std::mt19937& Random, uint16_t MaxLength) {
  static const char* const kStarts[] = {"", "Rossi", "ROSSI", "rossi", "Citt\xE0", "Citta", "B"};
  static const char kLetters[] = "aAbB\xE9 z0";
  std::string name = kStarts[Random() % (sizeof kStarts / sizeof *kStarts)];
  // One name in five gets a tail of up to MaxLength letters; the others get at most two, so that
  // equal names stay frequent.
  const size_t extra = Random() % 5 == 0 ? Random() % (MaxLength + 1u) : Random() % 3;
  for (size_t i = 0; i < extra; ++i) name += kLetters[Random() % (sizeof kLetters - 1)];
  if (name.size() > MaxLength) name.resize(MaxLength);
  return name;
}

using TModel = std::multiset<TTreeEntry, TModelOrder>;

class IndexBulkLoadTest : public ArcaEngineTest, public ::testing::WithParamInterface<TLoadCase> {
 protected:
  void SetUp() override {
    ArcaEngineTest::SetUp();
    ASSERT_TRUE(FFolder.Valid());
  }

  TFileTestFolder FFolder;
};

// A key of record Record with a random name and a small random number, either now and then null.
TKeyBytes RandomKey(TTreeFile& Tree, std::mt19937& Random, uint16_t StringLength, int32_t Record) {
  const std::string name = RandomName(Random, StringLength);
  const int32_t value = int32_t(Random() % 7) - 3;
  return Tree.Key(Record, Random() % 12 == 0 ? nullptr : &name,
                  Random() % 12 == 0 ? nullptr : &value);
}

// Sorts the keys as an index build does and loads them; a unique index keeps the first record of
// each key.
void BulkLoad(TTreeFile& Tree, const std::vector<TKeyBytes>& Keys) {
  const uint16_t keySize = Tree.Keys.KeySize();
  // An entry is the record number in four bytes followed by the key, and the sort and the loop
  // below find both by these offsets.
  const size_t entrySize = sizeof(int32_t) + keySize;
  std::vector<uint8_t> entries(Keys.size() * entrySize);
  for (size_t i = 0; i < Keys.size(); ++i) {
    StoreFieldValue<int32_t>(&entries[i * entrySize], int32_t(i + 1));
    std::memcpy(&entries[i * entrySize + sizeof(int32_t)], Keys[i].data(), keySize);
  }
  // The sort is to deliver its result in order alone; this copy shows whether it moved or rewrote
  // an entry.
  const std::vector<uint8_t> gathered = entries;
  std::vector<uint32_t> order;
  SortIndexEntries(Tree.Keys, entries.data(), entrySize, uint32_t(Keys.size()), order);
  ASSERT_TRUE(entries == gathered) << "the sort changed the entries";
  TIndexBulkLoader loader(*Tree.Pages, Tree.Keys);
  // The key last handed to the loader, not the one last seen. It points into entries, which is not
  // resized after this.
  const uint8_t* previous = nullptr;
  for (uint32_t k : order) {
    const uint8_t* entry = &entries[k * entrySize];
    const uint8_t* key = entry + sizeof(int32_t);
    // Equal keys are neighbours after the sort, and a stable sort puts the lowest record first. If
    // records 4 and 9 share a key, 4 is added and 9 skipped, as the key-by-key build does through
    // IsDuplicateKey.
    if (Tree.Keys.KeyUnique() && previous != nullptr && Tree.Keys.CompareKeys(previous, key) == 0) {
      continue;
    }
    loader.Add(key, LoadFieldValue<int32_t>(entry));
    previous = key;
  }
  loader.Finish();
}

// Checks the tree's shape and its verify, and returns its keys.
std::vector<TTreeEntry> CheckedEntries(TTreeFile& Tree, int32_t RecordsUsed) {
  std::vector<TTreeEntry> entries;
  int32_t depth = 0;
  TTreeChecker(Tree).Check(entries, depth);
  const int32_t root = Tree.File.GetRootPageNumber(TTreeFile::kPos);
  // An empty tree has root 0 and so no page to verify.
  if (root != 0) {
    EXPECT_TRUE(Tree.Tree->VerifyIndexPage(root, nullptr, int32_t(entries.size()), RecordsUsed));
  }
  return entries;
}

TEST_P(IndexBulkLoadTest, LoadsWhatAddingKeyByKeyBuildsAndTakesChangesAfterwards) {
  TLoadCase load = GetParam();
  if (const char* seed = std::getenv("ARCA_TREE_SEED"))
    load.Seed = uint32_t(std::strtoul(seed, nullptr, 10));
  SCOPED_TRACE(::testing::Message() << load.Name << " seed " << load.Seed);
  TTreeFile bulk(Engine(), load.Config, FFolder / "bulk.idx");
  TTreeFile added(Engine(), load.Config, FFolder / "added.idx");
  const uint16_t keySize = bulk.Keys.KeySize();
  // A slot of an uncompressed leaf takes the key and a four-byte record number. For illustration,
  // a 46-byte key in a 1000-byte buffer gives 20 keys per leaf, and Keys = -3 then asks for 60.
  const int32_t count =
      load.Keys >= 0 ? load.Keys
                     : -load.Keys * (IndexPageBufferSize(load.Config.PageSize) / (keySize + 4));
  std::mt19937 random(load.Seed);
  std::vector<TKeyBytes> keys;
  for (int32_t i = 1; i <= count; ++i)
    keys.push_back(RandomKey(bulk, random, load.Config.StringLength, i));

  try {
    BulkLoad(bulk, keys);
    // A failed ASSERT in BulkLoad leaves BulkLoad alone, so the test has to stop itself here.
    if (HasFatalFailure()) return;
    for (size_t i = 0; i < keys.size(); ++i) {
      if (!added.Tree->IsDuplicateKey(keys[i].data()))
        added.Tree->AddIndexKey(keys[i].data(), int32_t(i + 1));
    }
    const std::vector<TTreeEntry> expected = CheckedEntries(added, count);
    ASSERT_TRUE(CheckedEntries(bulk, count) == expected) << "the trees hold different keys";
    if (load.Keys < 0) {
      // Full pages: the leaves the keys need and, on each level above, the pages their slots
      // need.
      const int32_t interior = IndexPageBufferSize(load.Config.PageSize) / (keySize + 8);
      int32_t pages = -load.Keys;
      // The increment runs after the body, so it adds the level just computed. With 90 leaves and
      // 20 slots per interior page the levels are 5 and 1, which makes 90 + 5 + 1 = 96 pages; a
      // single leaf skips the loop and is its own root.
      for (int32_t level = -load.Keys; level > 1; pages += level)
        level = (level + interior - 1) / interior;
      EXPECT_EQ(bulk.File.IOBlocksUsed(), pages);
    }
    bulk.FlushAndDropCache();
    ASSERT_TRUE(CheckedEntries(bulk, count) == expected) << "the written tree reads back otherwise";

    // Random adds and removes on the loaded tree, against a model.
    TModel model(expected.begin(), expected.end(), TModelOrder{&bulk.Keys});
    // New records are numbered on from the loaded ones, so no number is given twice.
    int32_t lastRecord = count;
    for (int32_t step = 1; step <= 3 * count + 300; ++step) {
      if (model.empty() || random() % 2 == 0) {
        ++lastRecord;
        TTreeEntry entry{RandomKey(bulk, random, load.Config.StringLength, lastRecord), lastRecord};
        if (bulk.Tree->IsDuplicateKey(entry.Key.data())) {
          // A duplicate is accepted only from a unique index, and the model must then hold an
          // equal key too.
          ASSERT_TRUE(load.Config.Unique);
          ASSERT_TRUE(model.find(entry) != model.end());
          continue;
        }
        bulk.Tree->AddIndexKey(entry.Key.data(), lastRecord);
        model.insert(entry);
      } else {
        auto old = std::next(model.begin(), std::ptrdiff_t(random() % model.size()));
        // The tree call comes first because old->Key belongs to the model entry that erase
        // destroys.
        bulk.Tree->DeleteIndexKey(old->Key.data());
        model.erase(old);
      }
      if (step % 500 == 0 || step == count) {
        ASSERT_TRUE(CheckedEntries(bulk, lastRecord) ==
                    std::vector<TTreeEntry>(model.begin(), model.end()))
            << "after step " << step;
      }
    }
    while (!model.empty()) {
      bulk.Tree->DeleteIndexKey(model.begin()->Key.data());
      model.erase(model.begin());
    }
    EXPECT_EQ(bulk.File.GetRootPageNumber(TTreeFile::kPos), 0);
    EXPECT_TRUE(CheckedEntries(bulk, lastRecord).empty());
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
}

// Entries gathered in key order (equal keys included) keep their order, and one pair out of order
// near the end still sorts them as a stable sort by CompareKeys does.
TEST_P(IndexBulkLoadTest, SortsEntriesThatArriveInKeyOrder) {
  const TLoadCase& load = GetParam();
  TTreeFile tree(Engine(), load.Config, FFolder / "sort.idx");
  const uint16_t keySize = tree.Keys.KeySize();
  const size_t entrySize = sizeof(int32_t) + keySize;
  std::mt19937 random(load.Seed);
  std::vector<TKeyBytes> keys;
  for (int32_t i = 1; i <= 600; ++i)
    keys.push_back(RandomKey(tree, random, load.Config.StringLength, i));
  std::stable_sort(keys.begin(), keys.end(), [&](const TKeyBytes& a, const TKeyBytes& b) {
    return tree.Keys.CompareKeys(a.data(), b.data()) < 0;
  });
  // Lays the keys out as entries, sorts them and returns the order with the keys in that order.
  // The record numbers stay zero, since the keys' places in the input identify them.
  auto sorted = [&](const std::vector<TKeyBytes>& Keys) {
    std::vector<uint8_t> entries(Keys.size() * entrySize);
    for (size_t i = 0; i < Keys.size(); ++i)
      std::memcpy(&entries[i * entrySize + sizeof(int32_t)], Keys[i].data(), keySize);
    std::vector<uint32_t> order;
    SortIndexEntries(tree.Keys, entries.data(), entrySize, uint32_t(Keys.size()), order);
    std::vector<TKeyBytes> result;
    for (uint32_t k : order) result.push_back(Keys[k]);
    return std::pair(order, result);
  };
  const auto [order, inOrder] = sorted(keys);
  for (uint32_t k = 0; k < order.size(); ++k) ASSERT_EQ(order[k], k);

  // Looks back from the last pair, 598 and 599, for two keys that differ, as swapping equal ones
  // would put nothing out of order. Keys from swap + 1 on are equal, so the swap changes no order
  // among equals and a stable sort restores exactly inOrder.
  size_t swap = keys.size() - 2;
  while (swap > 0 && tree.Keys.CompareKeys(keys[swap].data(), keys[swap + 1].data()) == 0) --swap;
  ASSERT_GT(swap, 0u);
  std::swap(keys[swap], keys[swap + 1]);
  EXPECT_TRUE(sorted(keys).second == inOrder) << "pair " << swap << " stays out of order";
}

INSTANTIATE_TEST_SUITE_P(Shapes, IndexBulkLoadTest, ::testing::ValuesIn(LoadCases()),
                         [](const ::testing::TestParamInfo<TLoadCase>& Info) {
                           return std::string(Info.param.Name);
                         });

}  // namespace
}  // namespace arca::test_support
