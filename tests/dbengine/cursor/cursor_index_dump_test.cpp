// The text dump of an index tree and its space statistics, checked against the pages as a walk
// of the test's own finds them and against counts derived from the records; and the frame of the
// walks: read lock released and active index restored, also after damage.
#include <algorithm>
#include <numeric>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/table_locks.h"
#include "dbengine/storage/tablefiles/index_page.h"
#include "tests/dbengine/support/data_cursor_fixture.h"

namespace arca::test_support {
namespace {

constexpr uint8_t kPlain = 1;     // NAME, unique
constexpr uint8_t kPacked = 2;    // NAME, unique, duplicate-byte compression
constexpr uint8_t kNoCounts = 3;  // NAME, unique, without key statistics
constexpr int32_t kBufferSize = 1024 - 13;

// A page of a tree as the test's own walk reads it.
struct TTreePage {
  int32_t Number = 0;
  uint8_t Type = 0;
  std::vector<std::string> Keys;  // whole keys
  std::vector<int32_t> Pointers;  // record or child page numbers
};

class CursorIndexDumpTest : public DataCursorTest {
 protected:
  // ID integer and NAME string of 100: keys of 102 bytes, nine to a page of 1024 bytes.
  static std::vector<TFieldDefinition> Fields() {
    return LayFields({{"ID", dtInteger}, {"NAME", dtString, 0, 100}});
  }
  void CreateNamesTable(TDataDirectory& Directory) {
    const std::vector<TFieldDefinition> fields = Fields();
    TIndexDefinition packed = SecondaryIndex(fields, "Packed", {2}, true);
    packed.KeyCompressionType = icDuplicateByte;
    TIndexDefinition noCounts = SecondaryIndex(fields, "NoCounts", {2}, true);
    noCounts.NoKeyStatistics = true;
    CreateTable(Directory, "Names", fields,
                {SecondaryIndex(fields, "Plain", {2}, true), packed, noCounts});
  }
  // Names sharing a long prefix, so that the packed leaves hold many more keys than plain ones.
  static std::string NameFor(int32_t Number) {
    std::string digits = std::to_string(Number);
    return std::string(80, 'p') + std::string(5 - digits.size(), '0') + digits;
  }
  // Count records in random order; returns the slots by name order.
  static std::vector<int32_t> Fill(TDataCursor& Cursor, int32_t Count) {
    std::vector<int32_t> numbers(static_cast<size_t>(Count));
    std::iota(numbers.begin(), numbers.end(), 1);
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(7));
    std::vector<std::pair<std::string, int32_t>> slots;
    for (int32_t number : numbers)
      slots.emplace_back(NameFor(number), AppendRecord(Cursor, number, NameFor(number)));
    std::sort(slots.begin(), slots.end());
    std::vector<int32_t> ordered;
    for (const auto& entry : slots) ordered.push_back(entry.second);
    return ordered;
  }

  // The pages of index Position from its root, parents before their children in slot order.
  static std::vector<TTreePage> TreePages(TDataCursor& Cursor, uint8_t Position) {
    TDataCursor::TReadScope read(Cursor);
    const uint8_t active = Cursor.IndexPos();
    Cursor.SelectIndex(Position);
    std::vector<TTreePage> pages;
    if (Cursor.GetRootPageNumber() != 0) AddPages(Cursor, Cursor.GetRootPageNumber(), pages);
    Cursor.SelectIndex(active);
    return pages;
  }
  static void AddPages(TDataCursor& Cursor, int32_t Number, std::vector<TTreePage>& Pages) {
    TPage* page = nullptr;
    EXPECT_TRUE(Cursor.GetPage(Number, page));
    if (page == nullptr) return;
    TTreePage tree{Number, page->PageType(), {}, {}};
    for (int32_t slot = 1; slot <= page->NumberOfKeys(); ++slot) {
      tree.Keys.emplace_back(reinterpret_cast<const char*>(page->GetKey(slot)), page->KeySize());
      tree.Pointers.push_back(page->GetRecordNumber(slot));
    }
    Cursor.PutPage(page);
    Pages.push_back(tree);
    if (tree.Type == ptRootInterior || tree.Type == ptInterior)
      for (int32_t child : tree.Pointers) AddPages(Cursor, child, Pages);
  }

  // The headings ("type # number") and the pointers that a dump lists, in its order.
  static std::vector<std::string> Headings(const std::string& Dump) {
    std::vector<std::string> headings;
    const std::regex heading("\r\n\r\n((Root|Internal|External|Root/External) Page # [0-9]+)\r\n");
    for (auto it = std::sregex_iterator(Dump.begin(), Dump.end(), heading);
         it != std::sregex_iterator(); ++it)
      headings.push_back((*it)[1]);
    return headings;
  }
  static std::vector<std::string> Headings(const std::vector<TTreePage>& Pages) {
    static const char* const kNames[] = {"Root", "Internal", "External", "Root/External"};
    std::vector<std::string> headings;
    for (const TTreePage& page : Pages)
      headings.push_back(std::string(kNames[page.Type]) + " Page # " + std::to_string(page.Number));
    return headings;
  }
  static std::vector<int32_t> Pointers(const std::string& Dump) {
    std::vector<int32_t> pointers;
    const std::regex pointer("Row/Page Pointer: ([0-9]+)\r\n\r\n");
    for (auto it = std::sregex_iterator(Dump.begin(), Dump.end(), pointer);
         it != std::sregex_iterator(); ++it)
      pointers.push_back(std::stoi((*it)[1]));
    return pointers;
  }

  static bool ReadLocked(TDataCursor& Cursor) {
    const TDataTableLocks* locks = Cursor.DataTable()->DataTableLocks();
    return locks != nullptr && locks->HasLockState(lsReadLocked);
  }

  struct TStats {
    int32_t InternalCount = -1, ExternalCount = -1, KeyCount = -1;
    int64_t InternalSpace = -1, ExternalSpace = -1;
    int32_t FreeInternalCount = -1, FreeExternalCount = -1;
    int64_t FreeInternalSpace = -1, FreeExternalSpace = -1;
  };
  static TStats Stats(TDataCursor& Cursor, uint8_t Position) {
    TStats s;
    Cursor.GetIndexSpaceStats(Position, s.InternalCount, s.InternalSpace, s.ExternalCount,
                              s.ExternalSpace, s.KeyCount);
    Cursor.GetIndexFreeSpaceStats(Position, s.FreeInternalCount, s.FreeInternalSpace,
                                  s.FreeExternalCount, s.FreeExternalSpace);
    return s;
  }
};

TEST_F(CursorIndexDumpTest, AnEmptyIndexDumpsNothingAndOnePageIsOneRootLeaf) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateNamesTable(folder);
  auto cursor = OpenCursor(folder, "Names");
  EXPECT_EQ(cursor->DumpIndex(kPlain), "");
  const TStats empty = Stats(*cursor, kPlain);
  EXPECT_EQ(empty.InternalCount + empty.ExternalCount + empty.KeyCount, 0);
  EXPECT_EQ(empty.InternalSpace + empty.ExternalSpace, 0);
  EXPECT_EQ(empty.FreeInternalCount + empty.FreeExternalCount, 0);
  EXPECT_EQ(empty.FreeInternalSpace + empty.FreeExternalSpace, 0);

  AppendRecord(*cursor, 1, "Bea");
  AppendRecord(*cursor, 2, "Anna");
  // A null name: its key starts with a zero presence byte, so the dump shows no key text.
  AppendRecord(*cursor, 3, "");
  const int32_t root = TreePages(*cursor, kPlain).at(0).Number;
  const std::string rule(30, '=');
  EXPECT_EQ(cursor->DumpIndex(kPlain), "\r\n\r\nRoot/External Page # " + std::to_string(root) +
                                           "\r\n" + rule +
                                           "\r\nKey Count: 3\r\nTotal Page Size: 0\r\n" + rule +
                                           "\r\n"
                                           "\r\n\r\nRow/Page Pointer: 3\r\n\r\n"
                                           "\x01"
                                           "Anna\r\n\r\nRow/Page Pointer: 2\r\n\r\n"
                                           "\x01"
                                           "Bea\r\n\r\nRow/Page Pointer: 1\r\n\r\n");
  const std::string packed = cursor->DumpIndex(kPacked);
  EXPECT_EQ(Headings(packed).size(), 1u);
  EXPECT_NE(packed.find("Root/External Page # "), std::string::npos);
  // The packed leaf reports its packed size: each entry keeps its number and count byte.
  EXPECT_EQ(packed.find("Total Page Size: 0\r\n"), std::string::npos);
}

TEST_F(CursorIndexDumpTest, ADeepTreeDumpsEveryPageInOrder) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateNamesTable(folder);
  auto cursor = OpenCursor(folder, "Names");
  const std::vector<int32_t> slots = Fill(*cursor, 300);
  cursor->SelectIndex(kNoCounts);
  cursor->SetToBegin();

  for (uint8_t position : {kPlain, kPacked, kNoCounts}) {
    SCOPED_TRACE("index " + std::to_string(position));
    const std::vector<TTreePage> pages = TreePages(*cursor, position);
    const std::string dump = cursor->DumpIndex(position);
    EXPECT_EQ(Headings(dump), Headings(pages));
    std::vector<int32_t> pointers;
    std::vector<int32_t> leafRecords;
    int depth = 0;
    for (const TTreePage& page : pages) {
      pointers.insert(pointers.end(), page.Pointers.begin(), page.Pointers.end());
      if (page.Type == ptLeaf)
        leafRecords.insert(leafRecords.end(), page.Pointers.begin(), page.Pointers.end());
    }
    for (int32_t number = pages.front().Number;;) {
      ++depth;
      const auto page = std::find_if(pages.begin(), pages.end(),
                                     [&](const TTreePage& p) { return p.Number == number; });
      if (page->Type == ptLeaf) break;
      number = page->Pointers.front();
    }
    EXPECT_GE(depth, position == kPacked ? 2 : 3);
    EXPECT_EQ(Pointers(dump), pointers);
    // The leaves, left to right, hold every record in name order.
    EXPECT_EQ(leafRecords, slots);
    // Each leaf key shows as its presence byte and the name.
    for (int32_t number : {1, 150, 300})
      EXPECT_NE(dump.find("\x01" + NameFor(number) + "\r\n\r\nRow/Page Pointer: "),
                std::string::npos);
  }
  // The walks leave the cursor's index and position alone.
  EXPECT_EQ(cursor->IndexPos(), kNoCounts);
  EXPECT_TRUE(cursor->IsBOF());
  EXPECT_EQ(cursor->RecordNumber(), 1);
  EXPECT_FALSE(ReadLocked(*cursor));
}

TEST_F(CursorIndexDumpTest, StatisticsMatchThePagesAndTheRecords) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateNamesTable(folder);
  auto cursor = OpenCursor(folder, "Names");
  const int64_t keySize = cursor->GetIndexDefinition(kPlain).KeySize;
  const int64_t plainCapacity = kBufferSize / (keySize + 4);

  // A root leaf of five keys, then a tree of several levels.
  int32_t filled = 0;
  for (int32_t records : {5, 300}) {
    for (; filled < records; ++filled) AppendRecord(*cursor, filled + 1, NameFor(filled + 1));
    for (uint8_t position : {kPlain, kPacked, kNoCounts}) {
      SCOPED_TRACE("index " + std::to_string(position) + ", " + std::to_string(records) +
                   " records");
      const std::vector<TTreePage> pages = TreePages(*cursor, position);
      int32_t leaves = 0;
      int64_t packedUsed = 0;
      int64_t packedFree = 0;
      for (const TTreePage& page : pages) {
        if (page.Type != ptLeaf && page.Type != ptRootLeaf) continue;
        ++leaves;
        // Each packed entry: the bytes after those shared with the key before it, one count
        // byte and the record number.
        int64_t size = 0;
        for (size_t i = 0; i < page.Keys.size(); ++i) {
          int64_t shared = 0;
          if (i > 0)
            while (shared < std::min<int64_t>(keySize, 254) &&
                   page.Keys[i][size_t(shared)] == page.Keys[i - 1][size_t(shared)])
              ++shared;
          size += keySize - shared + 5;
        }
        const int64_t keys = int64_t(page.Keys.size());
        packedUsed += size;
        packedFree += kBufferSize - (keys > plainCapacity ? size : keys * (keySize + 4));
      }
      const int32_t interior = int32_t(pages.size()) - leaves;
      // Every page but the root is one slot of an interior page.
      const int64_t interiorSlots = int64_t(pages.size()) - 1;
      const int64_t interiorEntry = keySize + (position == kNoCounts ? 4 : 8);
      const int64_t leafUsed = position == kPacked ? packedUsed : records * (keySize + 4);

      const TStats s = Stats(*cursor, position);
      EXPECT_EQ(s.InternalCount, interior);
      EXPECT_EQ(s.ExternalCount, leaves);
      EXPECT_EQ(s.KeyCount, records);
      EXPECT_EQ(s.InternalSpace, interiorSlots * interiorEntry);
      EXPECT_EQ(s.ExternalSpace, leafUsed);
      EXPECT_EQ(s.FreeInternalCount, interior);
      EXPECT_EQ(s.FreeExternalCount, leaves);
      EXPECT_EQ(s.FreeInternalSpace, interior * kBufferSize - interiorSlots * interiorEntry);
      EXPECT_EQ(s.FreeExternalSpace,
                position == kPacked ? packedFree : leaves * kBufferSize - records * (keySize + 4));
      if (records == 300) {
        EXPECT_GT(interior, 1);
      }
    }
  }
}

TEST_F(CursorIndexDumpTest, DamageEndsTheStatisticsButOnlyAPartOfTheDump) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateNamesTable(folder);
  auto cursor = OpenCursor(folder, "Names");
  Fill(*cursor, 300);
  cursor->SelectIndex(kPrimaryIndexPos);
  cursor->SetToBegin();
  std::vector<uint8_t> record(cursor->RecordSize());
  ASSERT_EQ(cursor->GetNextRecord(record), 0);

  const std::vector<TTreePage> pages = TreePages(*cursor, kPlain);
  const TTreePage& root = pages.front();
  ASSERT_EQ(root.Type, ptRootInterior);
  ASSERT_GE(root.Pointers.size(), 3u);
  // A child pointer beyond the index file, or back to the root.
  for (int32_t bad : {cursor->PhysicalPagesUsed() + 5, root.Number}) {
    SCOPED_TRACE("pointer " + std::to_string(bad));
    TDataTable& table = *cursor->DataTable();
    cursor->SelectIndex(kPlain);
    table.WriteLockTable();
    TPage* page = nullptr;
    ASSERT_TRUE(cursor->GetPage(root.Number, page));
    page->SetRecordNumber(2, bad);
    cursor->PutPage(page);
    table.FlushBuffers(false, true, false, false, false);
    table.WriteUnlockTable();
    cursor->SelectIndex(kPrimaryIndexPos);

    TStats s;
    EXPECT_EQ(CursorErrorCode([&] {
                cursor->GetIndexSpaceStats(kPlain, s.InternalCount, s.InternalSpace,
                                           s.ExternalCount, s.ExternalSpace, s.KeyCount);
              }),
              ARCA_INDEXCORRUPT);
    EXPECT_EQ(s.InternalCount + s.ExternalCount + s.KeyCount, 0);
    EXPECT_EQ(CursorErrorCode([&] {
                cursor->GetIndexFreeSpaceStats(kPlain, s.InternalCount, s.InternalSpace,
                                               s.ExternalCount, s.ExternalSpace);
              }),
              ARCA_INDEXCORRUPT);
    EXPECT_EQ(cursor->IndexPos(), kPrimaryIndexPos);
    EXPECT_FALSE(ReadLocked(*cursor));

    // The dump leaves out the damaged child's subtree and goes on with the next child.
    const std::string dump = cursor->DumpIndex(kPlain);
    std::vector<std::string> expected = Headings(pages);
    const auto second = std::find(expected.begin(), expected.end(),
                                  "Internal Page # " + std::to_string(root.Pointers[1]));
    const auto third = std::find(expected.begin(), expected.end(),
                                 "Internal Page # " + std::to_string(root.Pointers[2]));
    ASSERT_NE(second, expected.end());
    expected.erase(second, third);
    EXPECT_EQ(Headings(dump), expected);
    EXPECT_EQ(cursor->IndexPos(), kPrimaryIndexPos);
    EXPECT_FALSE(ReadLocked(*cursor));
    // The cursor goes on where it stood.
    EXPECT_EQ(cursor->GetCurrentRecord(record, false), 0);
    EXPECT_EQ(cursor->RecordNumber(), 1);
  }

  // Physical order has no tree, and a position without an index is none either.
  for (uint8_t position : {kPhysicalIndexPos, uint8_t(9)}) {
    EXPECT_EQ(CursorErrorCode([&] { cursor->DumpIndex(position); }), ARCA_INVALIDINDEXNAME);
    EXPECT_EQ(cursor->IndexPos(), kPrimaryIndexPos);
    EXPECT_FALSE(ReadLocked(*cursor));
  }
}

TEST_F(CursorIndexDumpTest, AWalkFirstCatchesUpWithAnotherSessionsChanges) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateNamesTable(folder);
  TDataDirectory& otherFolder = OpenFolder(*FOtherSession);
  auto writer = OpenCursor(otherFolder, "Names");
  for (int32_t i = 1; i <= 3; ++i) AppendRecord(*writer, i, NameFor(i));
  auto cursor = OpenCursor(folder, "Names");
  cursor->SelectIndex(kPlain);
  cursor->SetToEnd();
  EXPECT_EQ(cursor->RecordCount(), 3);

  for (int32_t i = 4; i <= 6; ++i) AppendRecord(*writer, i, NameFor(i));
  EXPECT_EQ(Stats(*cursor, kPacked).KeyCount, 6);
  // The range bounds and the position were brought up to date with the lock.
  EXPECT_EQ(cursor->RecordCount(), 6);
  EXPECT_TRUE(cursor->IsEOF());
  EXPECT_EQ(cursor->RecordNumber(), 6);
  EXPECT_FALSE(ReadLocked(*cursor));
}

}  // namespace
}  // namespace arca::test_support
