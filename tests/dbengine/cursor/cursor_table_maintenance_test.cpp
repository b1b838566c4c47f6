// Optimize, copy, empty, delete and rename of tables: the records and definitions they leave,
// the backups, the index choices of a copy, progress, and the checks they make first.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dbengine/components/engine_error.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/data_engine.h"
#include "tests/dbengine/support/table_rows_fixture.h"

namespace arca::test_support {
namespace {

// ClientData must point to a vector of uint16_t that outlives the cursor's use of the callback.
bool RecordPercent(void* ClientData, uint16_t Percent) {
  static_cast<std::vector<uint16_t>*>(ClientData)->push_back(Percent);
  return true;
}

// ID integer, NAME string of 20, NOTES memo; the primary index on ID, "ByName" on NAME (not
// unique).
TTableDefinitionSet NotesDefinitions() {
  TTableDefinitionSet set;
  set.Params.IndexPageSize = 1024;
  set.Params.BlobBlockSize = 512;
  // Version, description and last auto-increment value are set to recognisable values, so that the
  // tests can tell whether an optimised or copied table took them over.
  set.Params.UserMajorVersion = 4;
  set.Params.Description = "notes";
  set.Params.LastAutoIncID = 17;
  set.Fields = {MakeField(1, "ID", dtInteger), MakeField(2, "NAME", dtString, 0, 20),
                MakeField(3, "NOTES", dtBlob, stMemo)};
  set.Indexes[kPrimaryIndexPos] = MakeIndex("", {1});
  // Counts the secondary indexes alone: the primary index has its own position and is not
  // included, which is why IndexCount() gives 1 for this table.
  set.NumberOfIndexes = 1;
  set.Indexes[1] = MakeIndex("ByName", {2});
  return set;
}

// The four records are inserted so that slot, ID and name order all differ: by slot pear, plum,
// fig, apple; by ID plum, fig, pear, apple; by name apple, fig, pear, plum. PhysicalNames() can
// therefore tell which order an operation wrote the records in.
class CursorTableMaintenanceTest : public TableRowsTest {
 protected:
  void SetUp() override {
    TableRowsTest::SetUp();
    Create(NotesDefinitions());
    InsertRows({{"3", "pear", "a long pear note"},
                {"1", "plum", "null"},
                {"2", "fig", std::string(1200, 'f')},
                {"4", "apple", "x"}});
  }

  // Deletes the record of slot Number through the write path.
  void DeleteSlot(int32_t Number) {
    // The walk in physical order reads Number records and deletes the last one read. That is slot
    // Number as long as all slots up to it are live, and Number starts at 1.
    auto cursor = NewCursor();
    cursor->OpenCursor(false, false);
    cursor->SetIndexPos(kPhysicalIndexPos);
    cursor->SetToBegin();
    std::vector<uint8_t> buffer(cursor->RecordSize());
    for (int32_t i = 0; i < Number; ++i) ASSERT_EQ(cursor->GetNextRecord(buffer), 0);
    cursor->DeleteRecord(buffer, true);
    cursor->CloseCursor(true);
  }

  // The NAME of every live slot in physical order.
  std::vector<std::string> PhysicalNames(const std::string& Name = "items") {
    auto cursor = NewCursor(Name);
    cursor->OpenCursor(false, false);
    std::vector<std::string> names;
    // Goes over slot numbers instead of moving the cursor, so deleted slots are visited too and
    // have to be sorted out by their status.
    for (int32_t i = 1; i <= cursor->PhysicalRecordsUsed(); ++i) {
      TRecord* record = nullptr;
      EXPECT_TRUE(cursor->GetRecord(i, false, kDirectionNone, record, true));
      // Bytes and status are taken before PutRecord, because the record is handed back there and
      // must not be used afterwards.
      std::vector<uint8_t> bytes(record->Buffer(), record->Buffer() + record->Size());
      const bool live = record->Status() != kRecordDeleted;
      cursor->PutRecord(record);
      if (live) names.push_back(FieldText(*cursor, bytes, 2));
    }
    cursor->CloseCursor(true);
    return names;
  }
};

TEST_F(CursorTableMaintenanceTest, OptimizeOrdersTheRecordsByTheIndexAndKeepsBackups) {
  // Removes plum, leaving a gap between pear and fig that the optimisation has to close.
  DeleteSlot(2);
  const auto rows = Rows();
  std::vector<uint16_t> progress;
  auto cursor = NewCursor();
  cursor->SetProgressCallback(&progress, RecordPercent);
  // The false asks for backups to be kept; the result is the number of records written, 3 of the
  // original 4 slots. The cursor starts closed and is closed again afterwards.
  EXPECT_EQ(cursor->OptimizeTable("ByName", false, true), 3);
  EXPECT_FALSE(cursor->IsOpen());
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);

  EXPECT_EQ(Rows(), rows);  // every record with its RecordID, BLOBs included
  EXPECT_EQ(PhysicalNames(), (std::vector<std::string>{"apple", "fig", "pear"}));
  for (const char* file : {"items.dbk", "items.ibk", "items.bbk"}) EXPECT_TRUE(Exists(file));
  EXPECT_TRUE(NoWorkTables());

  cursor->OpenCursor(false, false);
  EXPECT_EQ(cursor->PhysicalRecordsUsed(), 3);
  EXPECT_EQ(cursor->LastAutoIncID(), 17);
  // Three records remain, but the last RecordID stays 4, so IDs already given out are not used
  // again.
  EXPECT_EQ(cursor->LastRecordID(), 4);
  EXPECT_EQ(cursor->Description(), "notes");
  EXPECT_EQ(cursor->UserMajorVersion(), 4);
  EXPECT_TRUE(cursor->IndexExists("ByName"));
  EXPECT_FALSE(cursor->IndexExists("ByNothing"));
  cursor->CloseCursor(true);
  EXPECT_TRUE(cursor->RepairTable(true, false, false, false, false, false));

  // A second optimisation replaces the backups; without backups none are made.
  EXPECT_EQ(cursor->OptimizeTable("", false, false), 3);
  // An empty index name orders by the primary index: IDs 2, 3 and 4 are fig, pear and apple.
  EXPECT_EQ(PhysicalNames(), (std::vector<std::string>{"fig", "pear", "apple"}));
  // The earlier backups have to go first, or their presence would hide whether the next call made
  // any.
  fs::remove(FFolder / "items.dbk");
  fs::remove(FFolder / "items.ibk");
  fs::remove(FFolder / "items.bbk");
  EXPECT_EQ(cursor->OptimizeTable("", true, false), 3);
  EXPECT_FALSE(Exists("items.dbk"));
  EXPECT_EQ(Rows(), rows);
}

TEST_F(CursorTableMaintenanceTest, OptimizeOfAnEmptyTableReportsOneHundred) {
  Create(NotesDefinitions(), "empty");
  std::vector<uint16_t> progress;
  auto cursor = NewCursor("empty");
  cursor->SetProgressCallback(&progress, RecordPercent);
  EXPECT_EQ(cursor->OptimizeTable("", false, false), 0);
  // Exactly one report is expected: with no records there are no steps in between, yet the caller
  // still sees the end.
  EXPECT_EQ(progress, std::vector<uint16_t>{100});
  EXPECT_TRUE(Exists("empty.dbk"));
}

TEST_F(CursorTableMaintenanceTest, OptimizeRefusesBeforeChangingAnything) {
  // Compared again at the end, so none of the four refusals may leave a trace.
  const auto before = Snapshot();
  auto cursor = NewCursor();
  EXPECT_EQ(CursorErrorCode([&] { cursor->OptimizeTable("NoSuchIndex", false, false); }),
            ARCA_INVALIDINDEXNAME);
  EXPECT_FALSE(cursor->IsOpen());
  // From here each block sets up one obstacle and removes it again before the next, so that each
  // error code can come from one cause only: shared access, read-only, then an open table.
  cursor->SetExclusive(false);
  EXPECT_EQ(CursorErrorCode([&] { cursor->OptimizeTable("", false, false); }), ARCA_NEEDEXCLACCESS);
  cursor->SetExclusive(true);
  cursor->SetReadOnly(true);
  EXPECT_EQ(CursorErrorCode([&] { cursor->OptimizeTable("", false, false); }), ARCA_OSEACCES);
  cursor->SetReadOnly(false);
  cursor->OpenCursor(false, false);
  EXPECT_EQ(CursorErrorCode([&] { cursor->OptimizeTable("", false, false); }), ARCA_TABLEOPEN);
  cursor->CloseCursor(true);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(CursorTableMaintenanceTest, CopyTakesTheShownRecordsDefinitionsAndValues) {
  const auto rows = Rows();
  auto cursor = NewCursor();
  cursor->OpenCursor(false, false);
  // The copy follows the order the cursor shows, so its slots are expected in name order although
  // the source has pear first.
  cursor->SetIndexName("ByName");
  std::vector<uint16_t> progress;
  cursor->SetProgressCallback(&progress, RecordPercent);
  // The third argument decides on the indexes and the last on the records: the copy in "Memory"
  // goes without indexes, and "shape" gets the fields but no records.
  cursor->CopyTable("", "copy", true, false, true);
  EXPECT_EQ(progress.back(), 100);
  cursor->CopyTable("Memory", "copy", false, false, true);
  fs::create_directory(FFolder / "other");
  cursor->CopyTable((FFolder / "other") + "/", "shape", true, false, false);
  cursor->CloseCursor(true);

  // Equal with the RecordIDs as keys, so the copy keeps the identities even though the slots have
  // changed.
  EXPECT_EQ(Rows("copy"), rows);
  EXPECT_EQ(PhysicalNames("copy"), (std::vector<std::string>{"apple", "fig", "pear", "plum"}));
  auto copy = NewCursor("copy");
  copy->OpenCursor(false, false);
  EXPECT_EQ(copy->IndexCount(), 1);
  EXPECT_EQ(copy->GetIndexDefinition(1).IndexName, "ByName");
  EXPECT_FALSE(copy->GetIndexDefinition(1).KeyUnique);
  EXPECT_EQ(copy->LastAutoIncID(), 17);
  EXPECT_EQ(copy->LastRecordID(), 4);
  copy->CloseCursor(true);
  EXPECT_TRUE(copy->RepairTable(true, false, false, false, false, false));

  TDataDirectory& memory = *OpenDataDirectory(*FSession, "Memory", "", false, false, false);
  auto inMemory = std::make_unique<TDataCursor>(memory);
  inMemory->SetTableName("copy");
  inMemory->OpenCursor(false, false);
  EXPECT_EQ(inMemory->TotalRecordCount(), 4);
  EXPECT_EQ(inMemory->IndexCount(), 0);  // only the automatic primary index
  EXPECT_TRUE(inMemory->AutoPrimaryIndex());
  inMemory->CloseCursor(true);
  // The cursor works on the directory, so it is destroyed before the directory is closed; the same
  // order is kept for "shape" below.
  inMemory.reset();
  FSession->CloseDataDirectory(&memory, false);

  TDataDirectory& other =
      *OpenDataDirectory(*FSession, "Other", (FFolder / "other"), false, false, false);
  auto shape = std::make_unique<TDataCursor>(other);
  shape->SetTableName("shape");
  shape->OpenCursor(false, false);
  EXPECT_EQ(shape->TotalRecordCount(), 0);
  EXPECT_EQ(shape->FieldCount(), 3);
  shape->CloseCursor(true);
  shape.reset();
  FSession->CloseDataDirectory(&other, false);
}

TEST_F(CursorTableMaintenanceTest, CopyKeepsEachIndexInItsKindWhenThePrimaryKeyCannotCome) {
  // The primary key lies on a hidden last field, which a copy leaves out: the copy gets the
  // automatic primary index, and the non-unique name index stays a non-unique secondary index
  // although two records share a name.
  TTableDefinitionSet set = NotesDefinitions();
  set.Fields.push_back(MakeField(4, "SECRET", dtInteger));
  set.Fields[3].Hidden = true;
  set.Indexes[kPrimaryIndexPos] = MakeIndex("", {4});
  Create(set, "hidden");
  // The last value of each row is SECRET, the primary key, so both records are valid in the source
  // although they share a name.
  InsertRows({{"1", "same", "null", "10"}, {"2", "same", "null", "20"}}, "hidden");
  auto cursor = NewCursor("hidden");
  cursor->OpenCursor(false, false);
  cursor->CopyTable("", "visible", true, false, true);
  cursor->CloseCursor(true);

  auto copy = NewCursor("visible");
  copy->OpenCursor(false, false);
  EXPECT_EQ(copy->FieldCount(), 3);
  EXPECT_TRUE(copy->AutoPrimaryIndex());
  ASSERT_EQ(copy->IndexCount(), 1);
  EXPECT_EQ(copy->GetIndexDefinition(1).IndexName, "ByName");
  EXPECT_FALSE(copy->GetIndexDefinition(1).KeyUnique);
  // Both records named "same" arrive, which a unique index on NAME would not allow.
  EXPECT_EQ(copy->TotalRecordCount(), 2);
  copy->CloseCursor(true);
}

TEST_F(CursorTableMaintenanceTest, CopyRefusesAHiddenFieldBeforeAVisibleOne) {
  TTableDefinitionSet set = NotesDefinitions();
  // ID is the first field, so leaving it out would shift the visible ones after it. The copy in
  // the test above works because its hidden field comes last.
  set.Fields[0].Hidden = true;
  Create(set, "mixed");
  auto cursor = NewCursor("mixed");
  cursor->OpenCursor(false, false);
  EXPECT_EQ(CursorErrorCode([&] { cursor->CopyTable("", "out", true, false, true); }),
            ARCA_OUTOFRANGE);
  cursor->CloseCursor(true);
  // The check comes before the new table is created, so no file is left behind.
  EXPECT_FALSE(Exists("out.dat"));
}

TEST_F(CursorTableMaintenanceTest, CopyOntoATableInUseFails) {
  auto user = NewCursor("items");
  // Both cursors are shared, so the second can open the table and it is the copy itself that is
  // refused, not the opening.
  user->SetExclusive(false);
  user->OpenCursor(false, false);
  auto cursor = NewCursor("items");
  cursor->SetExclusive(false);
  cursor->OpenCursor(false, false);
  EXPECT_EQ(CursorErrorCode([&] { cursor->CopyTable("", "items", true, false, true); }),
            ARCA_OSEACCES);
  cursor->CloseCursor(true);
  user->CloseCursor(true);
  // The refused copy must leave the table that was its target, and here also its source, with all
  // four records.
  EXPECT_EQ(Rows().size(), 4u);
}

TEST_F(CursorTableMaintenanceTest, EmptyRemovesEveryRecordAndKeepsTheTextParameters) {
  auto cursor = NewCursor();
  cursor->OpenCursor(false, false);
  platform::TStringList stopWords;
  stopWords.Add("and");
  cursor->SetTextIndexParams(&stopWords, TCharSet(), TCharSet());
  // Closing and reopening makes the later checks read the parameters from the stored table, not
  // from what this cursor still holds.
  cursor->CloseCursor(true);

  cursor->OpenCursor(false, false);
  cursor->EmptyTable();
  EXPECT_EQ(cursor->TotalRecordCount(), 0);
  EXPECT_EQ(cursor->RecordCount(), 0);
  std::vector<uint8_t> buffer(cursor->RecordSize());
  EXPECT_EQ(cursor->GetNextRecord(buffer), ARCA_EOF);
  cursor->CloseCursor(true);

  // Opened once more to see the stored state: no slots are used any longer, while the one stop
  // word is still there.
  cursor->OpenCursor(false, false);
  EXPECT_EQ(cursor->PhysicalRecordsUsed(), 0);
  EXPECT_EQ(cursor->TextStopWords().Count(), 1);
  cursor->CloseCursor(true);
  EXPECT_TRUE(cursor->RepairTable(true, false, false, false, false, false));

  auto shared = NewCursor();
  shared->SetExclusive(false);
  shared->OpenCursor(false, false);
  // Emptying needs exclusive access, so a shared cursor is refused even when no other has the
  // table open.
  EXPECT_EQ(CursorErrorCode([&] { shared->EmptyTable(); }), ARCA_NEEDEXCLACCESS);
  shared->CloseCursor(true);
}

TEST_F(CursorTableMaintenanceTest, DeleteAndRenameWorkOnClosedTablesOnly) {
  auto missing = NewCursor("missing");
  // Both calls need an existing table and report its absence with the same code.
  EXPECT_EQ(CursorErrorCode([&] { missing->DeleteTable(); }), ARCA_OSENOENT);
  EXPECT_EQ(CursorErrorCode([&] { missing->RenameTable("other"); }), ARCA_OSENOENT);

  auto cursor = NewCursor();
  cursor->OpenCursor(false, false);
  EXPECT_EQ(CursorErrorCode([&] { cursor->RenameTable("renamed"); }), ARCA_TABLEOPEN);
  cursor->CloseCursor(true);
  // Read after the cursor is closed and before the rename, to compare with the rows found under
  // the new name.
  const auto rows = Rows();
  cursor->RenameTable("renamed");
  EXPECT_FALSE(Exists("items.dat"));
  EXPECT_EQ(Rows("renamed"), rows);
  auto renamed = NewCursor("renamed");
  // Works through a cursor that was never opened, and takes the data, index and BLOB files
  // together.
  renamed->DeleteTable();
  for (const char* file : {"renamed.dat", "renamed.idx", "renamed.blb"}) EXPECT_FALSE(Exists(file));
}

TEST_F(CursorTableMaintenanceTest, BlobSpaceCountsWholeBlocks) {
  auto cursor = NewCursor();
  cursor->OpenCursor(false, false);
  const int64_t block = cursor->BlobBlockSize();
  const int64_t payload = cursor->BlobBlockBufferSize();
  // "a long pear note" and "x" take one block each, 1200 bytes three of 494.
  EXPECT_EQ(cursor->GetBlobSpaceUsed(), (1 + 1 + (1200 + payload - 1) / payload) * block);
  cursor->CloseCursor(true);

  TTableDefinitionSet plainSet = NotesDefinitions();
  // NOTES is the last field and the only BLOB, so this table has no BLOB space to count and must
  // give 0.
  plainSet.Fields.pop_back();
  Create(plainSet, "plain");
  auto plain = NewCursor("plain");
  plain->OpenCursor(false, false);
  EXPECT_EQ(plain->GetBlobSpaceUsed(), 0);
  plain->CloseCursor(true);
}

}  // namespace
}  // namespace arca::test_support
