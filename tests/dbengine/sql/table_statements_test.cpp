/*
 * Runs SQL table statements (create, alter, drop, index, maintenance, transfer and transaction)
 * through the engine and checks what they leave in the table definition, in the rows and on disk.
 * A typical test runs a statement with Run, then opens a cursor through Table, or calls FieldList
 * or FirstFieldValues, to see the result as stored; RunError returns the report of a statement
 * expected to fail. PrepareRun and Execute split a run in two so that callbacks can be attached in
 * between. Tests share no tables on purpose of their own: each creates what it needs, usually as
 * T, and closes an open cursor before a statement that restructures or drops that table.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/errors/engine_error_codes.h"
#include "dbengine/storage/values/data_types.h"
#include "tests/dbengine/sql/sql_run_support.h"
#include "tests/dbengine/support/fault_file_system.h"

namespace arca::test_support {
namespace {

using TableStatementsTest = SqlRunTest;

// Index slot 0 and the secondary slots as "name:unique:fields" ("RID" for the RecordID).
std::string DescribeIndexes(TDataCursor& table) {
  std::string text;
  // The bound is inclusive because IndexCount leaves out the primary index in slot 0. A table
  // without secondary indexes has a count of 0 and still gives one entry, such as ":u:RID".
  for (uint8_t position = 0; position <= table.IndexCount(); ++position) {
    const TIndexDefinition& index = table.GetIndexDefinition(position);
    if (!text.empty()) text += ' ';
    // An "i" after "u" or "d" marks a case-insensitive key. The primary index has an empty name
    // here, so its entry starts with the colon; a unique, case-insensitive index BY_B on
    // descending field 2 reads "BY_B:ui:2 DESC".
    text += index.IndexName + ":" + (index.KeyUnique ? "u" : "d") +
            (index.KeyCaseInsensitive ? "i" : "") + ":";
    for (uint8_t key = 0; key < index.KeyFieldCount; ++key) {
      if (key > 0) text += ',';
      // Key fields are 1-based field positions, not names, listed in key order: PRIMARY KEY (B
      // DESC, A) on columns A, B gives "2 DESC,1".
      text +=
          index.KeyFields[key] == kRecordIDKeyField ? "RID" : std::to_string(index.KeyFields[key]);
      if (index.KeyDescendingFields[key]) text += " DESC";
    }
  }
  return text;
}

TEST_F(TableStatementsTest, CreateTableFillsTheIndexSlots) {
  struct Case {
    const char* Text;
    const char* Indexes;
  };
  const Case cases[] = {
      {"CREATE TABLE T (A INTEGER, B CHAR(10))", ":u:RID"},
      // A UNIQUE column without a primary key becomes the primary index.
      {"CREATE TABLE T (A INTEGER UNIQUE, B INTEGER)", ":u:1"},
      // A UNIQUE column before the primary key stays a secondary unique index.
      {"CREATE TABLE T (A INTEGER UNIQUE, B INTEGER, PRIMARY KEY (B))", ":u:2 A:u:1"},
      {"CREATE TABLE T (A INTEGER, B INTEGER UNIQUE, C INTEGER PRIMARY KEY)", ":u:3 B:u:2"},
      {"CREATE TABLE T (A INTEGER, B VARCHAR(20), NOCASE PRIMARY KEY (B DESC, A))", ":ui:2 DESC,1"},
  };
  for (const Case& c : cases) {
    Run(c.Text);
    std::unique_ptr<TDataCursor> table = Table("T");
    EXPECT_EQ(DescribeIndexes(*table), c.Indexes) << c.Text;
    // The cursor is closed first so that the test itself does not hold T open when it is dropped,
    // and the next case can create T again.
    table->CloseCursor(false);
    Run("DROP TABLE T");
  }
}

TEST_F(TableStatementsTest, CreateTableWritesFieldsAndTableOptions) {
  Run("CREATE TABLE T (ID AUTOINC, NAME VARCHAR(40) NOT NULL DEFAULT 'x' CHARCASE UPPER, "
      "PRICE DECIMAL(10,2) MIN 0, NOTES MEMO, PRIMARY KEY (ID) TEXT INDEX (NOTES) "
      "DESCRIPTION 'Prices' USER MAJOR VERSION 3 USER MINOR VERSION 7)");
  // Each entry ends with the field's position. AUTOINC shows the same type number, 6, that INTEGER
  // columns show in the tests below.
  EXPECT_EQ(FieldList("T"), "ID:6:1 NAME:1:2 PRICE:8:3 NOTES:3:4");
  std::unique_ptr<TDataCursor> table = Table("T");
  const TFieldDefinition& name = *table->GetFieldDefinitionByPos(2);
  EXPECT_EQ(name.Length, 40);
  EXPECT_TRUE(name.Required);
  EXPECT_EQ(name.Default, "x");
  EXPECT_EQ(name.CharCase, 2);
  EXPECT_EQ(table->GetFieldDefinitionByPos(3)->Decimals, 2);
  // The minimum is held as text, so MIN 0 is compared with "0" and not with a number.
  EXPECT_EQ(table->GetFieldDefinitionByPos(3)->Minimum, "0");
  EXPECT_EQ(DescribeIndexes(*table), ":u:1");
  // The text index has a fixed slot of its own outside the range IndexCount covers, which is why
  // the description above lists the primary index alone.
  const TIndexDefinition& text = table->GetIndexDefinition(kTextIndexPos);
  EXPECT_EQ(text.IndexName, "Sys Text");
  EXPECT_EQ(text.KeyFields[0], 4);
  EXPECT_EQ(table->Description(), "Prices");
  EXPECT_EQ(table->UserMajorVersion(), 3);
  EXPECT_EQ(table->UserMinorVersion(), 7);
  table->CloseCursor(false);

  // IF NOT EXISTS goes by the table name only: the different column list is ignored and the old
  // definition stays. Without the clause the same statement is an error.
  Run("CREATE TABLE IF NOT EXISTS T (X INTEGER)");
  EXPECT_EQ(FieldList("T"), "ID:6:1 NAME:1:2 PRICE:8:3 NOTES:3:4");
  EXPECT_EQ(RunError("CREATE TABLE T (X INTEGER)").Code, ARCA_TABLEEXISTS);
}

TEST_F(TableStatementsTest, IndexColumnsMustNameFields) {
  const TErrorReport error = RunError("CREATE TABLE T (A INTEGER, PRIMARY KEY (Z))");
  EXPECT_EQ(error.Code, ARCA_SQLPARSE);
  EXPECT_NE(error.Message.find("in CREATE TABLE SQL statement"), std::string::npos)
      << error.Message;
  // Columns count from 1 and point at the offending name: "CREATE TABLE T (A INTEGER, PRIMARY KEY
  // (" is 40 characters long, so Z stands at 41.
  EXPECT_EQ(error.Column, 41);
  EXPECT_FALSE(TableExists("T"));

  Run("CREATE TABLE T (A INTEGER, B INTEGER)");
  EXPECT_EQ(RunError("CREATE INDEX I ON T (Q)").Code, ARCA_SQLPARSE);
}

// More index clauses or index columns than a table's slots hold are refused before any file is
// made.
TEST_F(TableStatementsTest, IndexLimits) {
  std::string text = "CREATE TABLE T (K INTEGER PRIMARY KEY";
  // One more UNIQUE column than the limit of 30. K takes the primary slot and does not count, so
  // C1 to C31 each ask for a secondary index.
  for (int32_t i = 1; i <= 31; ++i) text += ", C" + std::to_string(i) + " INTEGER UNIQUE";
  const TErrorReport indexes = RunError(text + ")");
  EXPECT_EQ(indexes.Message,
            "Maximum number of secondary indexes (30) exceeded in CREATE TABLE SQL statement");
  std::string columns;
  text = "CREATE TABLE T (";
  // Builds the column definitions and the key list side by side, so that all 129 key names exist
  // and the only thing wrong with the key is its length, one over 128.
  for (int32_t i = 1; i <= 129; ++i) {
    text += (i > 1 ? ", C" : "C") + std::to_string(i) + " INTEGER";
    columns += (i > 1 ? ", C" : "C") + std::to_string(i);
  }
  const TErrorReport keys = RunError(text + ", PRIMARY KEY (" + columns + "))");
  EXPECT_EQ(keys.Message,
            "Maximum number of index columns (128) exceeded in CREATE TABLE SQL statement");
  EXPECT_FALSE(TableExists("T"));
}

TEST_F(TableStatementsTest, CreateAndDropIndex) {
  Run("CREATE TABLE T (A INTEGER, B VARCHAR(10))");
  AppendRows("T", 1, 5);
  Run("CREATE NOCASE UNIQUE INDEX BY_B ON T (B DESC)");
  // RecordID may be named as a key column although it is not among the table's declared fields; it
  // shows up as "RID".
  Run("CREATE INDEX BY_A ON T (A, RecordID)");
  // The existing index is recognised by name alone: BY_A keeps its key on A and RecordID, although
  // this statement asks for B.
  Run("CREATE INDEX IF NOT EXISTS BY_A ON T (B)");
  std::unique_ptr<TDataCursor> table = Table("T");
  EXPECT_EQ(DescribeIndexes(*table), ":u:RID BY_B:ui:2 DESC BY_A:d:1,RID");
  table->CloseCursor(false);
  EXPECT_NE(RunError("CREATE INDEX BY_A ON T (B)").Code, 0);

  Run("DROP INDEX T.BY_B");
  // BY_B is already gone here, so the clause turns the statement into a no-op; the next line shows
  // the error the same drop gives without it.
  Run("DROP INDEX IF EXISTS T.BY_B");
  EXPECT_EQ(RunError("DROP INDEX T.BY_B").Code, ARCA_INVALIDINDEXNAME);
  // The automatic primary index is not dropped under IF EXISTS.
  Run("DROP INDEX IF EXISTS T.PRIMARY");
  table = Table("T");
  // BY_A has moved up from the second secondary slot to the first, so a slot number must not be
  // kept across a DROP INDEX.
  EXPECT_EQ(DescribeIndexes(*table), ":u:RID BY_A:d:1,RID");
  table->CloseCursor(false);
  EXPECT_EQ(FirstFieldValues("T"), "1,2,3,4,5");
}

TEST_F(TableStatementsTest, DropIndexPrimaryDropsANamedPrimaryIndex) {
  Run("CREATE TABLE T (A INTEGER UNIQUE, B INTEGER)");
  // UNIQUE on A made it the primary index, so unlike the automatic one it can be dropped. The word
  // PRIMARY is matched here in lower case, and the table falls back to the automatic RecordID
  // index instead of having none.
  Run("DROP INDEX IF EXISTS T.primary");
  std::unique_ptr<TDataCursor> table = Table("T");
  EXPECT_TRUE(table->AutoPrimaryIndex());
}

TEST_F(TableStatementsTest, AlterTableAddsRedefinesAndDropsColumns) {
  Run("CREATE TABLE T (A INTEGER, B VARCHAR(10), D INTEGER)");
  AppendRows("T", 1, 3);
  Run("ALTER TABLE T ADD C INTEGER AT 1, REDEFINE B B2 VARCHAR(20) NOT NULL DEFAULT 'z', "
      "DROP D NOBACKUP");
  // C at position 1 pushes A to 2; B keeps its place behind A under its new name, and dropping D
  // closes the list at three fields.
  EXPECT_EQ(FieldList("T"), "C:6:1 A:6:2 B2:1:3");
  std::unique_ptr<TDataCursor> table = Table("T");
  const TFieldDefinition& b2 = *table->GetFieldDefinitionByPos(3);
  EXPECT_EQ(b2.Length, 20);
  EXPECT_TRUE(b2.Required);
  EXPECT_EQ(b2.Default, "z");
  std::vector<uint8_t> record(table->RecordSize());
  table->SetToBegin();
  ASSERT_EQ(table->GetNextRecord(record), 0);
  // Room for the 20 characters of the redefined VARCHAR and a terminating zero.
  char text[21] = {};
  bool blank = true;
  table->GetField(3, record, std::span<uint8_t>(reinterpret_cast<uint8_t*>(text), 21), blank);
  // The first row keeps the value it had in B before the rename; the new default 'z' does not
  // replace stored values.
  EXPECT_STREQ(text, "n1");
  table->CloseCursor(false);

  // A redefined column moves with AT; one beyond the list goes to the end.
  Run("ALTER TABLE T REDEFINE A AT 9");
  EXPECT_EQ(FieldList("T"), "C:6:1 B2:1:2 A:6:3");
  Run("ALTER TABLE T REDEFINE COLUMN A AT 1");
  EXPECT_EQ(FieldList("T"), "A:6:1 C:6:2 B2:1:3");
}

TEST_F(TableStatementsTest, AlterTableIfExistsAndIfNotExists) {
  Run("CREATE TABLE T (A INTEGER, B INTEGER)");
  const TErrorReport duplicate = RunError("ALTER TABLE T ADD A INTEGER");
  EXPECT_EQ(duplicate.Message, "Duplicate A column not allowed in ALTER TABLE SQL statement");
  // Counted from 1 again: "ALTER TABLE T ADD " is 18 characters, so the duplicate name A is at 19.
  EXPECT_EQ(duplicate.Column, 19);
  EXPECT_EQ(RunError("ALTER TABLE T REDEFINE Z INTEGER").Code, ARCA_SQLPARSE);
  EXPECT_EQ(RunError("ALTER TABLE T DROP Z").Code, ARCA_SQLPARSE);

  // Nothing to change: the table is not rewritten, so no backup of it appears.
  Run("ALTER TABLE T ADD IF NOT EXISTS A INTEGER, REDEFINE IF EXISTS Z INTEGER, DROP IF EXISTS Z");
  EXPECT_FALSE(std::ifstream(FilePath("T.dbk")).good());
  EXPECT_EQ(FieldList("T"), "A:6:1 B:6:2");
  Run("ALTER TABLE IF EXISTS MISSING ADD C INTEGER");
  EXPECT_FALSE(TableExists("MISSING"));

  Run("ALTER TABLE T ADD IF NOT EXISTS C INTEGER, DROP IF EXISTS B");
  EXPECT_EQ(FieldList("T"), "A:6:1 C:6:2");
  // One statement with real changes and no NOBACKUP leaves the backup whose absence was checked
  // above; this shows that the earlier check looked for the right file.
  EXPECT_TRUE(std::ifstream(FilePath("T.dbk")).good());
}

// A column that an index uses is dropped only after its index: the index would name a field that
// no longer exists, which the table's definition check refuses, naming the index.
TEST_F(TableStatementsTest, DroppingAnIndexedColumnNeedsItsIndexDroppedFirst) {
  Run("CREATE TABLE T (A INTEGER, B INTEGER, C INTEGER, PRIMARY KEY (A))");
  Run("CREATE INDEX BY_B ON T (B)");
  AppendRows("T", 1, 3);
  try {
    Run("ALTER TABLE T DROP B");
    // Reached only if Run returns normally; without it the test would pass when the drop is
    // wrongly accepted.
    ADD_FAILURE() << "the drop ran";
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ARCA_INVALIDIDXDESC);
    // Field number 2 is B's position as the key of BY_B stores it.
    EXPECT_STREQ(e.what(),
                 "Arca Engine Error # 10023 Invalid field number '2' specified in the index "
                 "'BY_B' for the table 'T'");
  }
  EXPECT_EQ(FieldList("T"), "A:6:1 B:6:2 C:6:3");
  // The primary key on A counts as an index using the column, so the same rule refuses this drop.
  EXPECT_EQ(RunError("ALTER TABLE T DROP A").Code, ARCA_INVALIDIDXDESC);
  Run("DROP INDEX T.BY_B");
  Run("ALTER TABLE T DROP B");
  EXPECT_EQ(FieldList("T"), "A:6:1 C:6:2");
  EXPECT_EQ(FirstFieldValues("T"), "1,2,3");
}

TEST_F(TableStatementsTest, AlterTablePrimaryKey) {
  Run("CREATE TABLE T (A INTEGER, B INTEGER, PRIMARY KEY (A))");
  const TErrorReport error = RunError("ALTER TABLE T ADD PRIMARY KEY (B)");
  EXPECT_EQ(error.Message,
            "Cannot REDEFINE an existing primary index using the ADD keyword in ALTER TABLE SQL "
            "statement");
  // Dropping the old key earlier in the same statement makes the ADD acceptable; REDEFINE below
  // replaces a key in one step.
  Run("ALTER TABLE T DROP PRIMARY KEY, ADD PRIMARY KEY (B)");
  std::unique_ptr<TDataCursor> table = Table("T");
  EXPECT_EQ(DescribeIndexes(*table), ":u:2");
  table->CloseCursor(false);
  Run("ALTER TABLE T REDEFINE PRIMARY KEY (A DESC)");
  table = Table("T");
  EXPECT_EQ(DescribeIndexes(*table), ":u:1 DESC");
}

TEST_F(TableStatementsTest, MaintenanceStatements) {
  Run("CREATE TABLE T (A INTEGER, B VARCHAR(10))");
  AppendRows("T", 1, 4);
  // Run returns the number of rows a statement handled, 4 for this one and for the export, empty
  // and import below.
  EXPECT_EQ(Run("OPTIMIZE TABLE T NOBACKUP"), 4);
  EXPECT_EQ(FirstFieldValues("T"), "1,2,3,4");

  const std::string file = FilePath("t.txt");
  EXPECT_EQ(Run("EXPORT TABLE T TO \"" + file + "\" WITH HEADERS"), 4);
  std::ifstream exported(file);
  std::string header;
  std::getline(exported, header);
  // getline removes only the line feed, so the carriage return left over shows that exported lines
  // end in CR LF.
  EXPECT_EQ(header, "A,B\r");
  // The table is emptied between export and import so that the rows read back can only have come
  // from the file.
  EXPECT_EQ(Run("EMPTY TABLE T"), 4);
  EXPECT_EQ(FirstFieldValues("T"), "");
  EXPECT_EQ(Run("IMPORT TABLE T FROM \"" + file + "\" WITH HEADERS"), 4);
  EXPECT_EQ(FirstFieldValues("T"), "1,2,3,4");

  Run("VERIFY TABLE T");
  Run("REPAIR TABLE T FORCEINDEXREBUILD");
  EXPECT_EQ(FirstFieldValues("T"), "1,2,3,4");

  Run("RENAME TABLE T TO U");
  EXPECT_FALSE(TableExists("T"));
  EXPECT_EQ(FirstFieldValues("U"), "1,2,3,4");
  Run("DROP TABLE U");
  EXPECT_FALSE(TableExists("U"));
  // With IF EXISTS a missing table is no error and the row count is 0, across these different
  // kinds of statement.
  for (const char* text :
       {"DROP TABLE IF EXISTS U", "EMPTY TABLE IF EXISTS U", "RENAME TABLE IF EXISTS U TO V",
        "OPTIMIZE TABLE IF EXISTS U", "VERIFY TABLE IF EXISTS U", "DROP INDEX IF EXISTS U.X"})
    EXPECT_EQ(Run(text), 0) << text;
  EXPECT_NE(RunError("DROP TABLE U").Code, 0);
}

// A unique index over duplicate keys asks the statement's data-lost callback; stopping there
// leaves the table and its records as they were.
TEST_F(TableStatementsTest, CreateUniqueIndexAsksBeforeDroppingDuplicates) {
  Run("CREATE TABLE T (A INTEGER, B VARCHAR(10))");
  AppendRows("T", 1, 3);
  // The arguments are the first A value and the number of rows, so A now holds 1, 2, 3, 2 and the
  // unique key has one conflict.
  AppendRows("T", 2, 1);
  TQueryStatement& statement = PrepareRun("CREATE UNIQUE INDEX BY_A ON T (A)");
  int32_t asked = 0;
  // The callback captures nothing and gets its counter through the data pointer, so asked must
  // outlive Execute.
  statement.SetDataLostCallback(
      &asked, [](void* data, uint8_t cause, std::string_view, bool& proceed, bool&) {
        ++*static_cast<int32_t*>(data);
        EXPECT_EQ(cause, 1);
        // Refusing to go on abandons the index build, so neither an index nor a lost row may show
        // up afterwards: 3 + 1 rows remain.
        proceed = false;
        return true;
      });
  int32_t percent = 0;
  statement.SetProgressCallback(&percent, [](void* data, uint16_t done) {
    *static_cast<int32_t*>(data) = done;
    return true;
  });
  Execute(statement);
  EXPECT_EQ(asked, 1);
  std::unique_ptr<TDataCursor> table = Table("T");
  EXPECT_EQ(table->IndexCount(), 0);
  EXPECT_EQ(table->TotalRecordCount(), 4);
}

TEST_F(TableStatementsTest, TransferColumnsAndTheInMemoryDatabase) {
  Run("CREATE TABLE \"\\Memory\\M\" (A INTEGER, B VARCHAR(10), C INTEGER)");
  TDataDirectory& memory = OpenFolder(*FSession, true);
  EXPECT_TRUE(memory.DataTableExists("M", false, false));
  Run("CREATE TABLE T (A INTEGER, B VARCHAR(10))");
  AppendRows("T", 1, 2);
  const std::string file = FilePath("b.txt");
  EXPECT_EQ(Run("EXPORT TABLE T TO \"" + file + "\" DELIMITER '|' COLUMNS (B)"), 2);
  std::ifstream exported(file);
  std::string line;
  std::getline(exported, line);
  // Without WITH HEADERS the first line is already data. COLUMNS (B) leaves out A, and text values
  // are written in double quotes.
  EXPECT_EQ(line, "\"n1\"\r");
  EXPECT_EQ(Run("IMPORT TABLE \"\\Memory\\M\" FROM \"" + file + "\" DELIMITER '|' COLUMNS (B)"), 2);
  Run("DROP TABLE \"\\Memory\\M\"");
  EXPECT_FALSE(memory.DataTableExists("M", false, false));
}

TEST_F(TableStatementsTest, VerifyReportsThroughTheStatementLog) {
  Run("CREATE TABLE T (A INTEGER)");
  TQueryStatement& statement = PrepareRun("VERIFY TABLE T");
  std::vector<std::string> lines;
  statement.SetLogCallback(&lines, [](void* data, std::string_view line) {
    static_cast<std::vector<std::string>*>(data)->emplace_back(line);
    return true;
  });
  Execute(statement);
  EXPECT_FALSE(lines.empty());
}

TEST_F(TableStatementsTest, TransactionStatements) {
  Run("CREATE TABLE T (A INTEGER)");
  const std::string database = Folder->ProperDataDirectoryName();
  EXPECT_EQ(RunError("COMMIT").Message, "No transaction in progress for " + database + " database");
  EXPECT_EQ(RunError("ROLLBACK WORK").Message,
            "No transaction in progress for " + database + " database");

  Run("START TRANSACTION");
  AppendRows("T", 1, 3);
  Run("ROLLBACK");
  EXPECT_FALSE(Folder->InTransaction());
  EXPECT_EQ(FirstFieldValues("T"), "");

  Run("START TRANSACTION WITH T");
  // Naming tables after WITH makes the transaction a restricted one; a plain START TRANSACTION
  // takes no table list.
  EXPECT_TRUE(Folder->RestrictedTransaction());
  AppendRows("T", 1, 2);
  Run("COMMIT FLUSH");
  EXPECT_FALSE(Folder->InTransaction());
  EXPECT_EQ(FirstFieldValues("T"), "1,2");
}

// Table statements inside a script transaction: a table made there takes part in it and the
// rollback drops the rows written since; an index build commits the transaction first.
TEST_F(TableStatementsTest, TableStatementsInsideATransaction) {
  Run("CREATE TABLE T (A INTEGER, B VARCHAR(10))");
  AppendRows("T", 1, 2);
  Run("START TRANSACTION");
  Run("CREATE TABLE X (A INTEGER, B VARCHAR(10))");
  AppendRows("X", 1, 3);
  AppendRows("T", 3, 1);
  Run("ROLLBACK");
  // Rolling back undoes the rows but not the CREATE TABLE: X stays, empty, while T loses only the
  // row added inside the transaction.
  EXPECT_TRUE(TableExists("X"));
  EXPECT_EQ(FirstFieldValues("X"), "");
  EXPECT_EQ(FirstFieldValues("T"), "1,2");

  Run("START TRANSACTION");
  AppendRows("T", 3, 1);
  Run("CREATE INDEX BY_B ON T (B)");
  EXPECT_FALSE(Folder->InTransaction());
  // Row 3 survives without any COMMIT in the script, because the index build has already committed
  // it. A later ROLLBACK could not take it back.
  EXPECT_EQ(FirstFieldValues("T"), "1,2,3");
}

// A START TRANSACTION while the application's own transaction runs fails and leaves that
// transaction running with its changes.
TEST_F(TableStatementsTest, FailedStartLeavesTheRunningTransactionAlone) {
  Run("CREATE TABLE T (A INTEGER)");
  // Started through the folder and not by SQL, as an application would do it, so the statement
  // below meets a transaction it did not open.
  Folder->StartTransaction(nullptr);
  AppendRows("T", 1, 2);
  EXPECT_EQ(
      RunError("START TRANSACTION").Message,
      "Transaction already in progress for " + Folder->ProperDataDirectoryName() + " database");
  EXPECT_TRUE(Folder->InTransaction());
  Folder->CommitTransaction(false, true);
  EXPECT_EQ(FirstFieldValues("T"), "1,2");
}

// A COMMIT whose writes fail rolls the transaction back before it reports the failure.
TEST_F(TableStatementsTest, FailedCommitDoesNotLeaveTheTransactionOpen) {
  Run("CREATE TABLE T (A INTEGER)");
  AppendRows("T", 1, 1);
  Run("START TRANSACTION");
  AppendRows("T", 2, 2);
  {
    TFaultFileSystem files(FFolder.Path());
    // Fails the first file change from here on with a disk-full error. The enclosing block ends
    // the fault before the table is read again.
    files.FailChange(0, ENOSPC);
    EXPECT_NE(RunError("COMMIT").Code, 0);
    // Makes sure COMMIT failed because of the injected error and not for some unrelated reason.
    EXPECT_TRUE(files.FailureInjected());
  }
  EXPECT_FALSE(Folder->InTransaction());
  EXPECT_EQ(FirstFieldValues("T"), "1");
  // A fresh transaction can start and commit, so the failed one has left nothing behind that
  // blocks the session.
  Run("START TRANSACTION");
  Run("COMMIT");
}

}  // namespace
}  // namespace arca::test_support
