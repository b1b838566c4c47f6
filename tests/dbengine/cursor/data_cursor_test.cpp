/*
 * Tests how a table cursor opens, closes, shares its table and notices changes, using tables the
 * tests create themselves. The usual path is to open a folder on a session, create a table there,
 * name it on a cursor and open that cursor. After a close, the folder is asked whether it still
 * has open tables, which shows leaks the cursor itself would not report. Cursors in one session
 * share one table object and its use count. A second session has its own table object, so a write
 * reaches it only through change detection under a read lock.
 */
#include "dbengine/cursor/data_cursor.h"

#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "dbengine/storage/data_session.h"
#include "dbengine/storage/data_table.h"
#include "platform/rtl/string_list.h"
#include "tests/dbengine/support/data_cursor_fixture.h"

namespace arca::test_support {
namespace {

// The parameter goes straight to OpenFolder: false runs the test on a disk folder, true on an
// in-memory one. Both runs must meet the same expectations.
class DataCursorOpenTest : public DataCursorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DataCursorOpenTest, OpensAndClosesOnARealTable) {
  TDataDirectory& folder = OpenFolder(*FSession, GetParam());
  CreateTable(folder, "Clienti", IdNameFields());
  auto cursor = std::make_unique<TDataCursor>(folder);
  cursor->SetTableName("Clienti");
  cursor->OpenCursor(false, false);

  ASSERT_TRUE(cursor->IsOpen());
  // An assertion that stops the test, because the next line dereferences the table pointer.
  ASSERT_NE(cursor->DataTable(), nullptr);
  EXPECT_EQ(cursor->DataTable()->UseCount(), 1);
  EXPECT_EQ(cursor->FieldCount(), 2);
  EXPECT_EQ(cursor->RecordSize(), kTestRecordLength);
  EXPECT_NE(cursor->CurrentRecord(), nullptr);
  EXPECT_NE(cursor->LastRecord(), nullptr);
  EXPECT_NE(cursor->CurrentPage(), nullptr);
  EXPECT_EQ(cursor->IndexPos(), kPrimaryIndexPos);
  EXPECT_FALSE(cursor->FiltersInEffect());
  EXPECT_EQ(cursor->KeySize(), 5);
  EXPECT_FALSE(cursor->IsBOF());
  EXPECT_FALSE(cursor->IsEOF());
  EXPECT_EQ(cursor->IndexPageSize(), 1024);
  // The usable part of a page is smaller than the page: 1024 - 1011 leaves 13 bytes per index
  // page, and 512 - 494 below leaves 18 per blob block.
  EXPECT_EQ(cursor->IndexPageBufferSize(), 1011);
  EXPECT_EQ(cursor->BlobBlockSize(), 512);
  EXPECT_EQ(cursor->BlobBlockBufferSize(), 494);
  EXPECT_EQ(cursor->UserMajorVersion(), 1);
  EXPECT_EQ(cursor->UserMinorVersion(), 2);
  EXPECT_EQ(cursor->VersionNum(), "4.00");
  EXPECT_EQ(cursor->LocaleID(), 0);

  cursor->OpenCursor(false, false);  // opening an open cursor does nothing
  // A second open that took the table again would raise the count to 2, and the single close below
  // would then leave the table open in the folder.
  EXPECT_EQ(cursor->DataTable()->UseCount(), 1);

  cursor->CloseCursor(true);
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_EQ(cursor->DataTable(), nullptr);
  EXPECT_EQ(cursor->FieldCount(), 0);
  EXPECT_FALSE(folder.HasOpenTables());
  cursor->CloseCursor(true);  // closing a closed cursor does nothing

  // The name is not set again: it outlives a close, so the same cursor can simply be reopened.
  cursor->OpenCursor(false, false);
  EXPECT_TRUE(cursor->IsOpen());
  cursor.reset();  // the destructor closes and unregisters
  EXPECT_FALSE(folder.HasOpenTables());
}

INSTANTIATE_TEST_SUITE_P(FolderAndMemory, DataCursorOpenTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Memory" : "Folder"; });

using DataCursorLifeTest = DataCursorTest;

TEST_F(DataCursorLifeTest, TableNamesAreBareAndCut) {
  TDataDirectory& folder = OpenFolder(*FSession);
  TDataCursor cursor(folder);
  // The directory and the .DAT extension are dropped. Another extension, as in Clienti.txt below,
  // stays part of the name.
  cursor.SetTableName("/var/data/Clienti.DAT");
  EXPECT_EQ(cursor.TableName(), "Clienti");
  cursor.SetTableName("Clienti.txt");
  EXPECT_EQ(cursor.TableName(), "Clienti.txt");
  // Names are cut at 60 characters, so the last 10 of these 70 are lost without an error.
  cursor.SetTableName(std::string(70, 'x'));
  EXPECT_EQ(cursor.TableName(), std::string(60, 'x'));
  EXPECT_EQ(cursor.ProperTableName(), std::string(60, 'x'));

  CreateTable(folder, "Clienti", IdNameFields());
  cursor.SetTableName("Clienti");
  cursor.OpenCursor(false, false);
  // The name is fixed while the cursor is open, and the attempt reports an engine error code
  // instead of being ignored.
  EXPECT_EQ(CursorErrorCode([&] { cursor.SetTableName("Altro"); }), ARCA_TABLEOPEN);
  // The error name is trimmed like a table name. Once set it takes the place of the table name in
  // ProperTableName, which returned the table name earlier in this test.
  cursor.SetErrorTableName("Shown.DAT");
  EXPECT_EQ(cursor.ErrorTableName(), "Shown");
  EXPECT_EQ(cursor.ProperTableName(), "Shown");
  EXPECT_EQ(cursor.ProperDataDirectoryName(), FFolder.Path());
  cursor.CloseCursor(true);
}

TEST_F(DataCursorLifeTest, SourceTableOpensInPhysicalOrder) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateTable(folder, "T", IdNameFields());
  TDataCursor cursor(folder);
  cursor.SetTableName("T");
  cursor.SetSourceTable(true);
  cursor.OpenCursor(false, false);
  EXPECT_TRUE(cursor.IsPhysicalNavigation());
  // No filter was set here: source mode alone makes the cursor report filters in effect, and
  // closing it ends that again.
  EXPECT_TRUE(cursor.FiltersInEffect());
  EXPECT_EQ(cursor.BookmarkSize(), 4);
  cursor.CloseCursor(true);
  EXPECT_FALSE(cursor.FiltersInEffect());
  EXPECT_FALSE(folder.HasOpenTables());
}

TEST_F(DataCursorLifeTest, FailedOpensLeaveTheCursorClosedAndTheTableReleased) {
  TDataDirectory& folder = OpenFolder(*FSession);
  TDataCursor missing(folder);
  missing.SetTableName("Missing");
  // Only a nonzero code is required, so the test does not depend on which error a missing table
  // gives.
  EXPECT_NE(CursorErrorCode([&] { missing.OpenCursor(false, false); }), 0);
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(missing.DataTable(), nullptr);
  EXPECT_FALSE(folder.HasOpenTables());
}

TEST_F(DataCursorLifeTest, InitializeOnlyTakesTheTableJustCreated) {
  TDataDirectory& folder = OpenFolder(*FSession);
  const std::vector<TFieldDefinition> fields = IdNameFields();
  TDataTable* table = folder.CreateDataTable("New", 0, 1, 0, false, "", "", 1024, 512, -1, 2,
                                             fields.data(), 0, TestIndexes(), false, false, false);
  TDataCursor cursor(folder);
  cursor.SetTableName("New");
  cursor.SetExclusive(true);
  // An initialize-only open does not look the table up by name. Without a table handed over first
  // it throws a logic_error, not an engine error code.
  EXPECT_THROW(cursor.OpenCursor(false, true), std::logic_error);
  // Must come before the open, since the table cannot be swapped while the cursor is open, as the
  // refused call below shows.
  cursor.SetDataTable(table);
  cursor.OpenCursor(false, true);
  EXPECT_EQ(cursor.DataTable(), table);
  // Handing the table over and opening it count as one use together, so one close releases it.
  EXPECT_EQ(table->UseCount(), 1);
  EXPECT_EQ(CursorErrorCode([&] { cursor.SetDataTable(nullptr); }), ARCA_TABLEOPEN);
  cursor.CloseCursor(true);
  EXPECT_FALSE(folder.HasOpenTables());
}

TEST_F(DataCursorLifeTest, FieldDefinitionsAreTheCursorsOwnCopies) {
  TDataDirectory& folder = OpenFolder(*FSession);
  // Each field carries one trait that the cursor sums up on opening: ID gives the auto-increment
  // flag, NAME, made required, the validity checks, and CITY the default values.
  std::vector<TFieldDefinition> fields = LayFields(
      {{"ID", dtInteger, stAutoInc}, {"NAME", dtString, 0, 20}, {"CITY", dtString, 0, 9}});
  fields[1].Required = true;
  fields[2].Default = "Roma";
  CreateTable(folder, "T", fields);
  TDataCursor cursor(folder);
  cursor.SetTableName("T");
  cursor.OpenCursor(false, false);
  EXPECT_TRUE(cursor.HasAutoIncFields());
  EXPECT_TRUE(cursor.HasValidityChecks());
  EXPECT_TRUE(cursor.HasDefaultValues());
  // Positions count from 1, so position 2 is NAME, which is fields[1] in the vector.
  const TFieldDefinition& name = *cursor.GetFieldDefinitionByPos(2);
  EXPECT_EQ(name.FieldOrigin, "T.NAME");
  EXPECT_EQ(name.OriginFieldNum, 2);
  EXPECT_EQ(name.FieldDatabaseOrigin, FolderPath());
  // Different addresses show that the cursor holds its own copy, apart from the table's physical
  // definition.
  EXPECT_NE(&name, cursor.GetPhysicalFieldDefinitionByPos(2));
  cursor.CloseCursor(true);
  EXPECT_FALSE(cursor.HasAutoIncFields());

  // A result set keeps only the origin number.
  cursor.SetResultSet(true);
  cursor.OpenCursor(false, false);
  EXPECT_EQ(cursor.GetFieldDefinitionByPos(2)->FieldOrigin, "");
  EXPECT_EQ(cursor.GetFieldDefinitionByPos(2)->OriginFieldNum, 2);
  cursor.CloseCursor(true);
}

TEST_F(DataCursorLifeTest, HeaderPropertiesNeedAnOpenCursor) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateTable(folder, "T", IdNameFields());
  TDataCursor cursor(folder);
  cursor.SetTableName("T");
  EXPECT_EQ(cursor.LocaleID(), 0);
  EXPECT_EQ(cursor.IndexPageSize(), 1024);
  // The locale and page size answer on a closed cursor, but the record ID counter throws.
  EXPECT_THROW(cursor.LastRecordID(), std::logic_error);
  cursor.OpenCursor(false, false);
  EXPECT_EQ(cursor.LastRecordID(), 0);
  // NextRecordID advances the counter and returns the new value, so the order of these three
  // checks matters: 0, then 1, then 1 again.
  EXPECT_EQ(cursor.NextRecordID(), 1);
  EXPECT_EQ(cursor.LastRecordID(), 1);
  cursor.SetLastAutoIncID(41);
  EXPECT_EQ(cursor.LastAutoIncID(), 41);
  const int32_t signature = cursor.NextBlobSignature();
  EXPECT_EQ(cursor.LastBlobSignature(), signature);
  cursor.CloseCursor(true);
}

// --- Sharing and change detection ---

TEST_F(DataCursorLifeTest, TwoCursorsShareTheFilesAndSeeEachOthersWrites) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateTable(folder, "T", IdNameFields());
  auto writer = OpenCursor(folder, "T");
  auto reader = OpenCursor(folder, "T");
  // Both cursors come from the same folder, so they hold the same table object, with one use each.
  ASSERT_EQ(writer->DataTable(), reader->DataTable());
  EXPECT_EQ(writer->DataTable()->UseCount(), 2);
  EXPECT_FALSE(reader->PerformChangeDetection());

  const int32_t slot = AppendRecord(*writer, 77, "Rossi");
  // The write left the reader's stamps behind. Entering the read scope below brings them up to
  // date, which is why the same call then returns false.
  EXPECT_TRUE(reader->PerformChangeDetection());
  {
    TDataCursor::TReadScope read(*reader);
    EXPECT_FALSE(reader->PerformChangeDetection());
    EXPECT_EQ(ReadId(*reader, slot), 77);
  }
  // A cursor that ignores changes keeps its stamps.
  AppendRecord(*writer, 78, "Bianchi");
  reader->SetNoCursorChangeDetection(true);
  reader->CheckForChanges();
  EXPECT_TRUE(reader->PerformChangeDetection());

  // The first release only lowers the use count. The table stays open until the reader goes too.
  writer.reset();
  EXPECT_TRUE(folder.HasOpenTables());
  reader.reset();
  EXPECT_FALSE(folder.HasOpenTables());
}

TEST_F(DataCursorLifeTest, AnotherSessionsWriteIsSeenUnderStrictChangeDetection) {
  TDataDirectory& mine = OpenFolder(*FSession);
  TDataDirectory& theirs = OpenFolder(*FOtherSession);
  CreateTable(mine, "T", IdNameFields());
  // Set on the reading session, and before its cursor opens.
  FOtherSession->SetStrictChangeDetection(true);
  auto writer = OpenCursor(mine, "T");
  auto reader = OpenCursor(theirs, "T");
  ASSERT_NE(writer->DataTable(), reader->DataTable());

  const int32_t slot = AppendRecord(*writer, 5, "Verdi");
  // Outside a read scope the reader's table object still shows its old count of 0. Entering the
  // scope refreshes it to 1.
  EXPECT_EQ(reader->DataTable()->PhysicalRecordsUsed(), 0);
  {
    TDataCursor::TReadScope read(*reader);
    EXPECT_EQ(reader->DataTable()->PhysicalRecordsUsed(), 1);
    EXPECT_EQ(ReadId(*reader, slot), 5);
  }
  // An exclusive cursor sees no changes from outside.
  reader.reset();
  // Both shared cursors have to be gone before the table can be taken exclusively.
  writer.reset();
  auto exclusive = OpenCursor(mine, "T", true);
  EXPECT_FALSE(exclusive->PerformChangeDetection());
}

TEST_F(DataCursorLifeTest, AReadThatNoticesAChangeRestartsFromTheRoot) {
  TDataDirectory& mine = OpenFolder(*FSession);
  TDataDirectory& theirs = OpenFolder(*FOtherSession);
  CreateTable(mine, "T", IdNameFields());
  auto writer = OpenCursor(mine, "T");
  AppendRecord(*writer, 1, "Uno");
  auto reader = OpenCursor(theirs, "T");
  {
    // The read lock that a miss takes goes with the operation.
    TDataCursor::TReadScope read(*reader);
    EXPECT_EQ(ReadId(*reader, 1), 1);
  }

  // Another session adds a record: the reader's next miss finds the table changed.
  const int32_t second = AppendRecord(*writer, 2, "Due");
  // The read gives -1 instead of the new ID 2, because noticing the change interrupts it.
  EXPECT_EQ(ReadId(*reader, second), -1);
  // That read took a lock outside any TReadScope, so nothing else here would release it.
  reader->ReadUnlockTable();
  {
    TDataCursor::TReadScope read(*reader);
    EXPECT_FALSE(reader->PerformChangeDetection());
    EXPECT_EQ(ReadId(*reader, second), 2);
  }

  // After another change the root page's read asks for a restart; read again it holds all three
  // keys.
  AppendRecord(*writer, 3, "Tre");
  TPage* root = nullptr;
  bool restart = false;
  // A restart is reported by a false result, the flag set and a null page, so there is no page to
  // put back, only the lock to release.
  EXPECT_FALSE(reader->GetRootPage(root, restart));
  EXPECT_TRUE(restart);
  EXPECT_EQ(root, nullptr);
  reader->ReadUnlockTable();
  {
    TDataCursor::TReadScope read(*reader);
    ASSERT_TRUE(reader->GetRootPage(root, restart));
    EXPECT_FALSE(restart);
    EXPECT_EQ(root->NumberOfKeys(), 3);
    // A page that was obtained has to be handed back with PutPage.
    reader->PutPage(root);
  }
}

// --- Closing ---

TEST_F(DataCursorLifeTest, AFailedCloseReleasesEverythingAndLeavesTheTableUsable) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateTable(folder, "T", IdNameFields());
  {
    auto cursor = OpenCursor(folder, "T", true);
    AppendRecord(*cursor, 9, "Nove");
    // The parameter chain points at the primary index's root: writing the parameters fails.
    cursor->SetTextParamsPageNumber(cursor->GetRootPageNumber());
    platform::TStringList words;
    words.Add("STOP");
    cursor->SetTextIndexParams(&words, TCharSet(), TCharSet());
    // The parameters are written during the close, so the error surfaces here. The checks below
    // show that the table and record buffer are released all the same.
    EXPECT_EQ(CursorErrorCode([&] { cursor->CloseCursor(true); }), ARCA_INDEXCORRUPT);
    EXPECT_FALSE(cursor->IsOpen());
    EXPECT_EQ(cursor->DataTable(), nullptr);
    EXPECT_EQ(cursor->CurrentRecord(), nullptr);
    EXPECT_FALSE(folder.HasOpenTables());
  }
  // The table opens again, exclusively too, with its record and index intact.
  auto cursor = OpenCursor(folder, "T", true);
  EXPECT_EQ(ReadId(*cursor, 1), 9);
  TPage* root = nullptr;
  bool restart = false;
  ASSERT_TRUE(cursor->GetRootPage(root, restart));
  EXPECT_EQ(root->NumberOfKeys(), 1);
  cursor->PutPage(root);

  // The destructor swallows the same failure and still releases the table.
  platform::TStringList words;
  cursor->SetTextIndexParams(&words, TCharSet(), TCharSet());
  // Destructors are noexcept by default, so an exception leaving this one would end the process.
  // The folder check below is the only sign of how the close went.
  EXPECT_NO_THROW(cursor.reset());
  EXPECT_FALSE(folder.HasOpenTables());
}

TEST_F(DataCursorLifeTest, ResetClosesAndTheFolderFreesItsCursors) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateTable(folder, "T", IdNameFields());
  // A plain pointer on purpose: the cursor stays registered with the folder, which frees it, so a
  // smart pointer here would delete it twice.
  auto* cursor = new TDataCursor(folder);
  cursor->SetTableName("T");
  cursor->OpenCursor(false, false);
  // Reset closes the cursor but does not destroy it, so the pointer stays valid for the checks and
  // the reopening below.
  folder.Reset(true);
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_FALSE(folder.HasOpenTables());
  cursor->OpenCursor(false, false);  // a reset cursor can be opened again
  EXPECT_TRUE(cursor->IsOpen());
  // The session's close frees the folder, which frees the cursor still registered with it.
}

}  // namespace
}  // namespace arca::test_support
