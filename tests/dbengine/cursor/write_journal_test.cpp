// The undo images of index pages: random key changes made through the journaled page access,
// some cut off at a random page fetch, then undone, leave every page byte for byte as it was;
// changes that are kept leave sound trees.
#include "dbengine/cursor/write_journal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/storage/data_session.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/util/handle_objects.h"
#include "tests/dbengine/support/data_cursor_fixture.h"

namespace arca::test_support {
namespace {

using TKeyBytes = std::vector<uint8_t>;

std::vector<uint8_t> FileBytes(const std::string& Path) {
  std::vector<uint8_t> bytes(size_t(std::filesystem::file_size(Path)));
  std::ifstream in(Path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  return bytes;
}

// A page access that raises on its Limit-th fetch or allocation (never while Limit is 0).
class TCutOffPages final : public TIndexPageAccess {
 public:
  explicit TCutOffPages(TIndexPageAccess& Pages) : FPages(Pages) {}

  bool GetPage(int32_t PageNum, TPage*& Page) override {
    Count();
    return FPages.GetPage(PageNum, Page);
  }
  void PutPage(TPage* Page) override { FPages.PutPage(Page); }
  TPage* AllocatePage() override {
    Count();
    return FPages.AllocatePage();
  }
  void DeallocatePage(TPage& Page) override { FPages.DeallocatePage(Page); }
  int32_t GetRootPageNumber() override { return FPages.GetRootPageNumber(); }
  void SetRootPageNumber(int32_t Value) override { FPages.SetRootPageNumber(Value); }
  int32_t PagesInUse() override { return FPages.PagesInUse(); }
  TDataEngine& DataEngine() override { return FPages.DataEngine(); }
  std::string ProperTableName() override { return FPages.ProperTableName(); }
  std::string ProperDataDirectoryName() override { return FPages.ProperDataDirectoryName(); }

  int32_t* Left = nullptr;  // shared by the accesses of one write

 private:
  void Count() {
    if (Left != nullptr && *Left > 0 && --*Left == 0) throw std::runtime_error("cut off");
  }
  TIndexPageAccess& FPages;
};

class WriteJournalTest : public DataCursorTest {};

TEST_F(WriteJournalTest, UndoneKeyChangesLeaveEveryPageAsItWas) {
  TDataDirectory& directory = OpenFolder(*FSession);
  // Long names: few keys to a page, so that the changes split and merge pages often.
  const std::vector<TFieldDefinition> fields =
      LayFields({{"ID", dtInteger}, {"NAME", dtString, 0, 60}});
  TIndexDefinition byName = SecondaryIndex(fields, "ByName", {2}, false);
  TIndexDefinition packed = SecondaryIndex(fields, "Packed", {2, 1}, true);
  packed.KeyCompressionType = icFull;
  CreateTable(directory, "undo", fields, {byName, packed});
  auto cursor = OpenCursor(directory, "undo", true);
  TDataTable& table = *cursor->DataTable();
  THandleObjects blobs(16, false);
  constexpr uint8_t kIndexes = 3;
  std::array<TIndexKeys, kIndexes> keys;
  for (uint8_t position = 0; position < kIndexes; ++position) {
    cursor->SelectIndex(position);
    keys[position] = cursor->IndexKeys();
  }
  // The keys each index holds.
  std::array<std::vector<TKeyBytes>, kIndexes> held;
  std::mt19937 random(4711);
  auto pick = [&](int32_t Low, int32_t High) {
    return std::uniform_int_distribution<int32_t>(Low, High)(random);
  };
  int32_t nextId = 1;
  // Prefix is the length of the run of x in the name, or -1 for a random one.
  auto newKey = [&](uint8_t Position, int32_t Prefix) {
    std::vector<uint8_t> record(size_t(cursor->RecordSize()), 0);
    const int32_t id = nextId++;
    StoreFieldValue<int32_t>(record.data() + kRecordIDOffset, id);
    uint8_t idBytes[4];
    StoreFieldValue<int32_t>(idBytes, id);
    cursor->PutPhysicalField(1, record, idBytes, false);
    // Few distinct names, with long shared prefixes for the compressed index.
    const std::string name = "name-" +
                             std::string(size_t(Prefix >= 0 ? Prefix : pick(0, 40)), 'x') +
                             std::to_string(pick(0, 40));
    cursor->PutPhysicalField(
        2, record,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1),
        false);
    TKeyBytes key(keys[Position].KeySize());
    keys[Position].GetKeyValues(record.data(), key.data());
    return std::pair{key, id};
  };
  const std::string indexPath = FilePath("undo.idx");
  TIndexFile& file = table.IndexFile();
  auto flush = [&] { table.FlushBuffers(false, true, true, false, false); };
  int undone = 0;
  int cutOff = 0;
  int allocating = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    flush();
    const std::vector<uint8_t> before = FileBytes(indexPath);
    const int32_t pagesBefore = table.PhysicalPagesUsed();
    const int32_t freeBefore = table.GetNextFreePageNumber();
    std::array<int32_t, kIndexes> roots{};
    for (uint8_t position = 0; position < kIndexes; ++position)
      roots[position] = table.GetRootPageNumber(position);
    std::array<std::vector<TKeyBytes>, kIndexes> changed = held;

    TWriteJournal journal(table, directory.DataSession(), blobs);
    // No flush comes between the changes and the undo: inserts and count steps may be kept as
    // steps (half the rounds) or as images.
    journal.Begin(pick(0, 1) == 0);
    // The first rounds grow the trees; later ones add and remove a few keys, or (one in three
    // each) add a run of neighbouring keys to one index, which splits pages, or remove one,
    // which empties leaves and merges or balances interior pages.
    const bool growing = round < 60;
    const bool undo = !growing && pick(0, 2) != 0;
    int32_t left = undo && pick(0, 1) == 0 ? pick(1, 40) : 0;
    enum { kMixed, kAddRun, kRemoveRun } kind = kMixed;
    if (undo) kind = static_cast<decltype(kind)>(pick(0, 2));
    const int32_t prefix = kind == kAddRun ? pick(0, 40) : -1;
    const auto runPosition = uint8_t(pick(1, kIndexes - 1));
    if (kind == kRemoveRun) {
      std::vector<TKeyBytes>& list = changed[runPosition];
      std::sort(list.begin(), list.end(), [&](const TKeyBytes& A, const TKeyBytes& B) {
        return keys[runPosition].CompareKeys(A.data(), B.data(), keys[runPosition].KeySize()) < 0;
      });
    }
    int32_t steps = growing ? 24 : kind == kMixed ? pick(1, 4) : pick(8, 64);
    // Where a run of removals starts among the sorted keys.
    const size_t runStart =
        size_t(pick(0, std::max<int32_t>(0, int32_t(changed[runPosition].size()) - 64)));
    bool failed = false;
    try {
      for (; steps > 0; --steps) {
        const auto position = kind == kMixed ? uint8_t(pick(0, kIndexes - 1)) : runPosition;
        TIndexFilePages filePages(file, position);
        TCutOffPages cut(filePages);
        cut.Left = &left;
        TJournaledIndexPages pages(cut, journal, position);
        TIndexTree tree(pages, keys[position]);
        std::vector<TKeyBytes>& list = changed[position];
        if (kind == kRemoveRun) {
          tree.DeleteIndexKey(list[runStart].data());
          list.erase(list.begin() + std::ptrdiff_t(runStart));
        } else if (growing || kind == kAddRun || pick(0, 1) == 0) {
          const auto [key, id] = newKey(position, prefix);
          tree.AddIndexKey(key.data(), id);
          list.push_back(key);
        } else {
          const size_t at = size_t(pick(0, int32_t(list.size()) - 1));
          tree.DeleteIndexKey(list[at].data());
          list.erase(list.begin() + std::ptrdiff_t(at));
        }
      }
    } catch (const std::runtime_error&) {
      failed = true;
    }
    if (failed || undo) {
      // The changes took a page from the free chain or appended one.
      allocating +=
          table.PhysicalPagesUsed() > pagesBefore || table.GetNextFreePageNumber() != freeBefore;
      journal.Undo();
      flush();
      const std::vector<uint8_t> after = FileBytes(indexPath);
      const size_t pageArea =
          size_t(file.HeaderSize()) + size_t(pagesBefore) * size_t(file.IOBlockSize());
      ASSERT_GE(after.size(), pageArea);
      ASSERT_EQ(before.size(), pageArea);
      EXPECT_TRUE(std::equal(before.begin() + file.HeaderSize(), before.end(),
                             after.begin() + file.HeaderSize()))
          << "a page differs after the undo";
      for (uint8_t position = 0; position < kIndexes; ++position)
        EXPECT_EQ(roots[position], table.GetRootPageNumber(position));
      undone += 1;
      cutOff += failed ? 1 : 0;
    } else {
      journal.End();
      held = changed;
    }
    if (HasFailure()) return;
  }
  // Every key kept is found where it belongs, in trees that are sound.
  for (uint8_t position = 0; position < kIndexes; ++position) {
    TIndexFilePages filePages(file, position);
    TIndexTree tree(filePages, keys[position]);
    EXPECT_TRUE(tree.VerifyIndexPage(table.GetRootPageNumber(position), nullptr,
                                     int32_t(held[position].size()), nextId));
    for (const TKeyBytes& key : held[position]) EXPECT_TRUE(tree.KeyExists(key.data()));
  }
  EXPECT_GT(undone, 80);
  EXPECT_GT(cutOff, 25);
  EXPECT_GT(allocating, 15);
}

}  // namespace
}  // namespace arca::test_support
