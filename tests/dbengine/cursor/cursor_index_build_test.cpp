// Index builds, rebuilds and deletes through the cursor, on real table files.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/storage/data_table.h"
#include "tests/dbengine/support/data_cursor_fixture.h"

namespace arca::test_support {
namespace {

// Builds, rebuilds and deletes indexes on real table files and checks the outcome by walking the
// table in index order. A test fills a table through NamesTable, describes an index with UniqueOn,
// hands it to the cursor and reads the IDs back with IdsInOrder. When a unique build meets a
// repeated key, the cursor calls the data-lost callback, which writes to this log through its
// client pointer and answers whether to go on. The log therefore has to outlive the build, and
// index changes need a cursor opened exclusively.
struct TDataLostLog {
  std::vector<uint8_t> Causes;
  std::vector<std::string> Contexts;
  bool Answer = true;
};

bool LogDataLost(void* ClientData, uint8_t Cause, std::string_view Context, bool& Continue,
                 bool& /*StopAsking*/) {
  auto& log = *static_cast<TDataLostLog*>(ClientData);
  log.Causes.push_back(Cause);
  // A view does not own its text, so the log keeps a copy that stays valid after the callback
  // returns.
  log.Contexts.emplace_back(Context);
  Continue = log.Answer;
  return true;
}

class CursorIndexBuildTest : public DataCursorTest {
 protected:
  // A table of (ID, NAME) records with the non-unique secondary index "ByName" on NAME, open
  // exclusively.
  std::unique_ptr<TDataCursor> NamesTable(
      const std::vector<std::pair<int32_t, std::string>>& Rows) {
    TDataDirectory& folder = OpenFolder(*FSession);
    const std::vector<TFieldDefinition> fields = IdNameFields();
    // Field numbers start at 1, so {2} keys the index on NAME.
    CreateTable(folder, "Names", fields, {SecondaryIndex(fields, "ByName", {2}, false)});
    auto cursor = OpenCursor(folder, "Names", true);
    // Insertion order matters to the tests: the automatic primary index lists records in this
    // order, not by ID.
    for (const auto& [id, name] : Rows) AppendRecord(*cursor, id, name);
    return cursor;
  }

  // The IDs in the order of index Position.
  static std::vector<int32_t> IdsInOrder(TDataCursor& Cursor, uint8_t Position) {
    // The cursor stays on this index after the helper returns, so later checks start from here.
    Cursor.SetIndexPos(Position);
    Cursor.SetToBegin();
    // The empty buffer means the step only moves the cursor; the ID is then read by record number.
    // Any nonzero result ends the loop, so an error shows up as a list that is too short.
    std::vector<int32_t> ids;
    while (Cursor.GetNextRecord({}) == 0) ids.push_back(ReadId(Cursor, Cursor.CurRecordNumber()));
    return ids;
  }

  // KeyFields counts from 0 but holds field numbers from 1: Field 1 is ID, 2 is NAME.
  static TIndexDefinition UniqueOn(const std::string& Name, uint16_t Field) {
    TIndexDefinition definition;
    definition.IndexName = Name;
    definition.KeyUnique = true;
    definition.KeyFields[0] = Field;
    return definition;
  }
};

TEST_F(CursorIndexBuildTest, AMissingIndexFileGetsItsPrimaryIndexFromTheRecords) {
  {
    // The inner block finishes with the exclusive cursor before the index file is removed and the
    // table is opened shared.
    auto cursor = NamesTable({{3, "c"}, {1, "a"}, {2, "b"}});
    cursor->CloseCursor(true);
  }
  std::filesystem::remove(FilePath("Names.idx"));
  TDataDirectory& folder = OpenFolder(*FSession);
  auto cursor = OpenCursor(folder, "Names");
  EXPECT_EQ(cursor->TotalRecordCount(), 3);
  // The IDs come back as inserted, 3, 1, 2, because the rebuilt primary index follows the records
  // and has no key on ID.
  EXPECT_EQ(IdsInOrder(*cursor, kPrimaryIndexPos), (std::vector<int32_t>{3, 1, 2}));
  // A second cursor of the same shared table does not add the keys again.
  auto second = OpenCursor(folder, "Names");
  EXPECT_EQ(second->TotalRecordCount(), 3);
  EXPECT_EQ(IdsInOrder(*second, kPrimaryIndexPos).size(), 3u);
}

TEST_F(CursorIndexBuildTest, AUniqueSecondaryIndexOverDuplicatesAsksAndRemovesTheLaterRecord) {
  auto cursor = NamesTable({{1, "x"}, {2, "y"}, {3, "x"}});
  TDataLostLog log;
  cursor->SetDataLostCallback(&log, LogDataLost);
  // Field 2 is NAME despite the index name, so records 1 and 3 collide on "x" and record 3 is the
  // one to go.
  TIndexDefinition definition = UniqueOn("ById", 2);
  cursor->AddSecondaryIndex(definition, false, true, true);

  EXPECT_EQ(log.Causes, std::vector<uint8_t>{1});
  EXPECT_EQ(log.Contexts, std::vector<std::string>{"ById"});
  // The count covers secondary indexes alone: ByName at position 1 and the new one at 2.
  EXPECT_EQ(cursor->IndexCount(), 2);
  EXPECT_EQ(cursor->TotalRecordCount(), 2);
  EXPECT_EQ(IdsInOrder(*cursor, 2), (std::vector<int32_t>{1, 2}));
  // The removed record left the primary index and the older secondary one too.
  EXPECT_EQ(IdsInOrder(*cursor, kPrimaryIndexPos), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(IdsInOrder(*cursor, 1), (std::vector<int32_t>{1, 2}));
}

TEST_F(CursorIndexBuildTest, StoppingABuildLeavesTheTableAsItWas) {
  auto cursor = NamesTable({{1, "x"}, {2, "x"}, {3, "y"}, {4, "y"}});
  TDataLostLog log;
  // The first violation is answered with Continue, the second stops the build.
  cursor->SetDataLostCallback(
      &log, [](void* data, uint8_t cause, std::string_view context, bool& keepGoing, bool& stop) {
        auto& l = *static_cast<TDataLostLog*>(data);
        LogDataLost(data, cause, context, keepGoing, stop);
        // LogDataLost has already added this call, so the size is 1 at record 2 (go on) and 2 at
        // record 4 (stop). Setting the answer before that call would let the log's own Answer
        // overwrite it.
        keepGoing = l.Causes.size() < 2;
        return true;
      });
  TIndexDefinition definition = UniqueOn("ByNameUnique", 2);
  cursor->AddSecondaryIndex(definition, false, true, true);

  EXPECT_EQ(log.Causes.size(), 2u);
  EXPECT_EQ(cursor->IndexCount(), 1);
  // Record 2 was given up with the first answer, yet it is back too: stopping undoes the removals
  // already agreed to.
  EXPECT_EQ(cursor->TotalRecordCount(), 4);
  EXPECT_EQ(IdsInOrder(*cursor, kPrimaryIndexPos), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(IdsInOrder(*cursor, 1), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(cursor->IndexPos(), 1);
}

TEST_F(CursorIndexBuildTest, APrimaryBuildRemovesADuplicateFromEverySecondaryIndex) {
  auto cursor = NamesTable({{1, "a"}, {1, "b"}, {2, "c"}});
  // The key is ID, so (1, "b") repeats (1, "a") and must also leave ByName, where its key differs.
  TIndexDefinition definition = UniqueOn("", 1);
  cursor->AddPrimaryIndex(definition, true, true, true);

  EXPECT_FALSE(cursor->AutoPrimaryIndex());
  EXPECT_EQ(cursor->TotalRecordCount(), 2);
  EXPECT_EQ(IdsInOrder(*cursor, kPrimaryIndexPos), (std::vector<int32_t>{1, 2}));
  cursor->SetIndexName("ByName");
  EXPECT_EQ(cursor->IndexPos(), 1);
  EXPECT_EQ(IdsInOrder(*cursor, 1), (std::vector<int32_t>{1, 2}));
}

TEST_F(CursorIndexBuildTest, TheBuildIndexesEveryRecordWhateverTheRangeShows) {
  auto cursor = NamesTable({{1, "a"}, {2, "b"}});
  cursor->SetIndexPos(1);
  // A range on names from "z" to "z" shows nothing.
  std::vector<uint8_t> key(cursor->KeySize() + 8, 0);
  // A key starts with a presence byte, 1 for a value that is not null, followed by the text.
  key[0] = 1;
  key[1] = 'z';
  cursor->SetRange(true, key, 1, key, 1);
  // Without an empty range the test would prove nothing, since the build could have read the
  // records through it.
  ASSERT_EQ(cursor->RecordCount(), 0);
  TIndexDefinition definition = UniqueOn("ById", 1);
  cursor->AddSecondaryIndex(definition, false, true, true);
  EXPECT_EQ(IdsInOrder(*cursor, 2), (std::vector<int32_t>{1, 2}));
}

// Enough records for a tree of several levels, their keys in scrambled order with repeats: the
// first record of each key stays, every later one is reported and removed, and both new indexes
// list the records in key order.
TEST_F(CursorIndexBuildTest, ABuildOverManyScrambledKeysKeepsTheFirstRecordOfEachKey) {
  constexpr int32_t Records = 1200;
  constexpr int32_t Keys = 700;
  std::vector<std::pair<int32_t, std::string>> rows;
  std::vector<int32_t> firstOfKey(Keys, 0);
  for (int32_t id = 1; id <= Records; ++id) {
    // 7919 and 700 share no factor, so IDs 1 to 700 hit each key once and 701 to 1200 repeat the
    // keys of 1 to 500. IDs 1 and 701, for example, both give 219.
    const int32_t k = static_cast<int32_t>((int64_t(id) * 7919) % Keys);
    // IDs start at 1, so 0 marks a key not seen yet.
    if (firstOfKey[size_t(k)] == 0) firstOfKey[size_t(k)] = id;
    // Adding 100000 gives each number six digits, so text order equals number order and
    // firstOfKey, indexed by k, is already in name order.
    rows.emplace_back(id, "k" + std::to_string(100000 + k));
  }
  auto cursor = NamesTable(rows);
  // Read before the build, while the repeats are still there, to derive what should remain
  // afterwards.
  const std::vector<int32_t> byName = IdsInOrder(*cursor, 1);
  TDataLostLog log;
  cursor->SetDataLostCallback(&log, LogDataLost);
  TIndexDefinition definition = UniqueOn("UniqueName", 2);
  cursor->AddSecondaryIndex(definition, false, true, true);

  // 1200 records over 700 keys leave 500 repeats, each reported once.
  EXPECT_EQ(log.Causes.size(), size_t(Records - Keys));
  EXPECT_EQ(cursor->TotalRecordCount(), Keys);
  EXPECT_EQ(IdsInOrder(*cursor, 2), firstOfKey);
  // The older non-unique index, built the same way when the table was filled, lost exactly the
  // removed records.
  std::vector<int32_t> kept;
  for (int32_t id : byName)
    if (firstOfKey[size_t((int64_t(id) * 7919) % Keys)] == id) kept.push_back(id);
  EXPECT_EQ(IdsInOrder(*cursor, 1), kept);
  TIndexDefinition second = UniqueOn("ById2", 1);
  second.KeyUnique = false;
  cursor->AddSecondaryIndex(second, false, true, true);
  std::vector<int32_t> ids = firstOfKey;
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(IdsInOrder(*cursor, 3), ids);
}

TEST_F(CursorIndexBuildTest, AThirtyFirstSecondaryIndexIsRefused) {
  auto cursor = NamesTable({{1, "a"}});
  // ByName holds position 1, so these 29 additions fill positions 2 to 30 and Idx30 lands at
  // position 30.
  for (int i = 2; i <= 30; ++i) {
    TIndexDefinition definition = UniqueOn("Idx" + std::to_string(i), 1);
    cursor->AddSecondaryIndex(definition, false, true, true);
  }
  ASSERT_EQ(cursor->IndexCount(), 30);
  TIndexDefinition extra = UniqueOn("Extra", 1);
  EXPECT_EQ(CursorErrorCode([&] { cursor->AddSecondaryIndex(extra, false, true, true); }),
            ARCA_INDEXLIMIT);
  EXPECT_EQ(cursor->IndexCount(), 30);
  EXPECT_EQ(IdsInOrder(*cursor, 30), std::vector<int32_t>{1});
}

TEST_F(CursorIndexBuildTest, KeySizesOutOfBoundsAndSharedCursorsAreRefused) {
  auto cursor = NamesTable({});
  // No key field is set, so the key has no size and the definition is refused before an index is
  // added.
  TIndexDefinition empty;
  empty.IndexName = "Nothing";
  EXPECT_EQ(CursorErrorCode([&] { cursor->AddSecondaryIndex(empty, false, true, true); }),
            ARCA_INVALIDKEY);
  EXPECT_EQ(cursor->IndexCount(), 1);
  cursor->CloseCursor(true);
  auto shared = OpenCursor(OpenFolder(*FSession), "Names");
  // This definition is valid in itself, which leaves the shared open as the reason for the
  // refusal.
  TIndexDefinition definition = UniqueOn("ById", 1);
  EXPECT_EQ(CursorErrorCode([&] { shared->AddSecondaryIndex(definition, false, true, true); }),
            ARCA_NEEDEXCLACCESS);
}

TEST_F(CursorIndexBuildTest, DeleteIndexTrimsAndIgnoresCaseAndPrimaryDeletionRefills) {
  auto cursor = NamesTable({{2, "b"}, {1, "a"}});
  TIndexDefinition primary = UniqueOn("", 1);
  cursor->AddPrimaryIndex(primary, false, true, true);
  EXPECT_EQ(CursorErrorCode([&] { cursor->DeleteIndex("Missing"); }), ARCA_INVALIDINDEXNAME);
  // Unlike DeleteIndex, SetIndexName does not trim, so the leading space makes the name unknown.
  EXPECT_EQ(CursorErrorCode([&] { cursor->SetIndexName(" byname"); }), ARCA_INVALIDINDEXNAME);
  cursor->DeleteIndex("  byNAME ");
  EXPECT_EQ(cursor->IndexCount(), 0);
  EXPECT_EQ(cursor->IndexPos(), kPrimaryIndexPos);
  // The primary index is keyed on ID here, hence 1, 2 although record 2 was inserted first.
  EXPECT_EQ(IdsInOrder(*cursor, kPrimaryIndexPos), (std::vector<int32_t>{1, 2}));

  cursor->DeleteAllIndexes();
  EXPECT_TRUE(cursor->AutoPrimaryIndex());
  EXPECT_EQ(cursor->TotalRecordCount(), 2);
  // With the keyed primary index gone, the automatic one is refilled from the records and
  // insertion order returns.
  EXPECT_EQ(IdsInOrder(*cursor, kPrimaryIndexPos), (std::vector<int32_t>{2, 1}));
}

}  // namespace
}  // namespace arca::test_support
