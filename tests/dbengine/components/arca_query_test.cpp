// The query component: its text, parameters, scripts, errors and data source, and the statements
// that run: results opened as datasets, scripts with parameters and transactions, results saved
// to tables and the persons-in-charge statement.
#include "dbengine/components/arca_query.h"

#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/components/arca_database.h"
#include "dbengine/components/arca_table.h"
#include "dbengine/components/engine_error.h"
#include "platform/data/data_source.h"
#include "platform/data/database_error.h"
#include "platform/rtl/silent_abort.h"
#include "platform/rtl/streams.h"
#include "tests/dbengine/components/items_table_fixture.h"
#include "tests/dbengine/support/fault_file_system.h"

namespace arca {
namespace {

using platform::EDatabaseError;
using platform::TVariant;

// Returns a closed query on the database in Folder. Setting the text runs nothing, so a test can
// still fill parameters and attach events before it opens or executes.
std::unique_ptr<TArcaQuery> NewQuery(const std::string& Folder, const std::string& SQL) {
  auto query = std::make_unique<TArcaQuery>();
  query->SetDatabaseName(Folder);
  query->SetSQL(SQL);
  return query;
}

// The tests on this fixture create no tables, so statements that name one fail when they run.
// Several tests use that as their source of errors.
class QueryTest : public test_support::ComponentsTest {
 protected:
  std::unique_ptr<TArcaQuery> Query(const std::string& SQL) { return NewQuery(Folder(), SQL); }
};

TEST_F(QueryTest, AnEmptyTextHasNoStatement) {
  auto query = Query("  \r\n ");
  // ExecSQL, Prepare and Open are separate ways into a statement, and each has to refuse a text of
  // white space by itself.
  for (const auto& step : {std::function<void()>([&] { query->ExecSQL(); }),
                           std::function<void()>([&] { query->Prepare(); }),
                           std::function<void()>([&] { query->Open(); })}) {
    try {
      step();
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("No SQL statement available"), std::string::npos);
    }
  }
  // The refused Prepare must not leave the query marked as prepared.
  EXPECT_FALSE(query->Prepared());
  EXPECT_EQ(query->SQLStatementType(), stUnknown);
}

TEST_F(QueryTest, ParametersAreCollectedAndKeptWhenTheTextStaysTheSame) {
  // The text holds three markers, one of them a quoted name with a space in it. The parameter list
  // keeps one entry per marker, so :a and :A are entries 0 and 2.
  auto query = Query("DELETE FROM t WHERE a = :a AND b = :\"b c\" OR a = :A");
  EXPECT_EQ(query->Text(), "DELETE FROM t WHERE a = ? AND b = ? OR a = ?");
  ASSERT_EQ(query->ParamCount(), 3);
  // Writing by name reaches every entry of that name regardless of case, so the value 4 also turns
  // up in entry 2.
  query->ParamByName("a").SetAsInteger(4);
  EXPECT_EQ(query->Params().Items(2).AsInteger(), 4);
  // Assigning the identical text again must not rebuild the parameters, or the 4 would be lost.
  query->SetSQL(query->SQL());
  EXPECT_EQ(query->ParamByName("A").AsInteger(), 4);
  EXPECT_THROW(query->ParamByName("z"), EDatabaseError);
}

TEST_F(QueryTest, ErrorPositionsCountFromTheStartOfTheScript) {
  auto query = Query("DROP TABLE a;\n  SELEC x");
  std::vector<std::string> errors;
  query->OnQueryError = [&](platform::TObject*, const std::exception& e, TAbortAction& action) {
    errors.push_back(e.what());
    // Engine errors carry a code and a position, so their text is replaced by "code line:column".
    // Other exceptions keep their message.
    if (auto* engine = dynamic_cast<const EArcaEngineError*>(&e))
      errors.back() = std::to_string(engine->ErrorCode()) + " " +
                      std::to_string(engine->ErrorLine()) + ":" +
                      std::to_string(engine->ErrorColumn());
    // Without this the script would stop at the failing DROP TABLE and never reach the misspelt
    // statement.
    action = aaContinue;
  };
  query->ExecSQL();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1], "11949 2:3");
  EXPECT_FALSE(query->Active());
}

TEST_F(QueryTest, ScriptParametersKeepTheirValuesAndEndOnTheFirstStatement) {
  // x occurs in the first and third statements and y in the second and third, so a value has to
  // survive a statement that does not mention it.
  auto query = Query(
      "UPDATE t SET a = :x WHERE id = 1;\n"
      "DELETE FROM t WHERE id = :y;\n"
      "UPDATE t SET b = :x WHERE id = :y");
  // Just the first statement has been read at this point, so y cannot be set yet and only x is
  // there to fill.
  ASSERT_EQ(query->ParamCount(), 1);
  query->ParamByName("x").SetAsInteger(5);
  std::vector<std::string> seen;
  query->OnQueryError = [&](platform::TObject*, const std::exception&, TAbortAction& action) {
    std::string params;
    for (int32_t i = 0; i < query->ParamCount(); ++i) {
      TArcaParam& param = query->Params().Items(i);
      params += param.Name() + "=" + (param.IsNull() ? "null" : param.AsString()) + " ";
      // y first exists while the second statement is current. Filling it in the error event is too
      // late for that statement, which has already failed, but the third one picks the value up.
      if (param.Name() == "y" && param.IsNull()) param.SetAsInteger(7);
    }
    seen.push_back(params);
    action = aaContinue;
  };
  query->ExecSQL();
  // Traced: the first statement sees x=5, the second sees y still null, and the third sees both
  // x=5 and the 7 stored during the second.
  EXPECT_EQ(seen, (std::vector<std::string>{"x=5 ", "y=null ", "x=5 y=7 "}));
  // Params describe the first statement again, with its value.
  EXPECT_EQ(query->Text(), "UPDATE t SET a = ? WHERE id = 1\n");
  ASSERT_EQ(query->ParamCount(), 1);
  EXPECT_EQ(query->ParamByName("x").AsInteger(), 5);
}

TEST_F(QueryTest, TheErrorEventRetriesContinuesOrAbortsTheScript) {
  auto query = Query("DROP TABLE a; DROP TABLE b");
  std::vector<std::string> run;
  // Runs before every attempt, a retry included, and Text then holds the current statement and not
  // the whole script.
  query->BeforeExecute = [&](platform::TObject*) { run.push_back(query->Text()); };
  int errors = 0;
  query->OnQueryError = [&](platform::TObject*, const std::exception&, TAbortAction& action) {
    // The action arrives as aaAbort, so a handler that leaves it alone aborts the script.
    EXPECT_EQ(action, aaAbort);
    // The first error retries the statement. The second error, from the retry, goes on to DROP
    // TABLE b, and the third, from that statement, continues past the end of the script.
    action = ++errors == 1 ? aaRetry : aaContinue;
  };
  query->ExecSQL();
  // The semicolon is dropped but the white space after it stays with the statement, hence the
  // blank behind "DROP TABLE a".
  EXPECT_EQ(run, (std::vector<std::string>{"DROP TABLE a ", "DROP TABLE a ", "DROP TABLE b"}));

  // Aborting ends the script silently after the failing statement.
  run.clear();
  // The handler is set but does not touch the action, which therefore stays aaAbort.
  query->OnQueryError = [](platform::TObject*, const std::exception&, TAbortAction&) {};
  EXPECT_THROW(query->ExecSQL(), platform::EAbort);
  EXPECT_EQ(run, std::vector<std::string>{"DROP TABLE a "});

  // Without the event the first failure is raised.
  query->OnQueryError = nullptr;
  // With no event to decide, the engine error itself reaches the caller, in contrast to the EAbort
  // above.
  EXPECT_THROW(query->ExecSQL(), EArcaEngineError);
  EXPECT_FALSE(query->Active());
}

TEST_F(QueryTest, AFailingScriptTransactionLeavesTheApplicationsTransactionAlone) {
  // The query below names the same folder and so works on this same database, where a transaction
  // is already open when its START TRANSACTION runs.
  TArcaDatabase* database = DefaultSession()->OpenDatabase(Folder());
  database->StartTransaction();
  auto query = Query("START TRANSACTION");
  EXPECT_THROW(query->ExecSQL(), EArcaEngineError);
  // Clean-up after the failure may only undo a transaction the script began. This one was begun by
  // the caller, who also has to end it.
  EXPECT_TRUE(database->InTransaction());
  database->Rollback();
  DefaultSession()->CloseDatabase(database);
}

// Takes the Items table of the shared fixture as the master of a query.
class QueryDataSourceTest : public test_support::ItemsTableTest {};

TEST_F(QueryDataSourceTest, ParametersNameTheMasterFieldsAndLinksMayNotCircle) {
  platform::TDataSource items(nullptr);
  items.SetDataSet(Items.get());
  TArcaQuery query;
  query.SetDatabaseName(Folder());
  // Of the two parameters only :ID has a field of the same name in ITEMS, and :ALTRO has none, so
  // a single master field is expected.
  query.SetSQL("SELECT * FROM ITEMS WHERE ID = :ID AND NOME <> :ALTRO");
  query.SetDataSource(&items);
  std::vector<platform::TField*> master, detail;
  query.GetDetailLinkFields(master, detail);
  ASSERT_EQ(master.size(), 1u);
  EXPECT_EQ(master[0], Items->FieldByName("ID"));
  // A query is linked through its parameters, so there are no detail fields to pair with the
  // master ones.
  EXPECT_TRUE(detail.empty());

  // This source shows the query itself. Taking it as the master would make the query wait on its
  // own record, so the assignment is refused.
  platform::TDataSource own(nullptr);
  own.SetDataSet(&query);
  EXPECT_THROW(query.SetDataSource(&own), EDatabaseError);
  // The refusal comes before the link changes, so the earlier source is still in place.
  EXPECT_EQ(query.DataSource(), &items);
  query.SetDataSource(nullptr);
}

// --- Statements that run ---

class QueryRunTest : public test_support::ItemsTableTest {
 protected:
  std::unique_ptr<TArcaQuery> Query(const std::string& SQL) { return NewQuery(Folder(), SQL); }
  // Asks the folder's database through a reference of its own and gives it back before returning,
  // so the check leaves no extra use count behind.
  bool InTransaction() {
    TArcaDatabase* database = DefaultSession()->OpenDatabase(Folder());
    const bool inTransaction = database->InTransaction();
    DefaultSession()->CloseDatabase(database);
    return inTransaction;
  }
};

TEST_F(QueryRunTest, ASelectOpensAsADatasetAndExecSQLLeavesItOpen) {
  auto query = Query("SELECT ID, NOME FROM ITEMS WHERE ID >= :lo ORDER BY ID DESC");
  // The parameter exists as soon as the text is set, and its value must be there before Open runs
  // the statement.
  query->ParamByName("lo").SetAsInteger(2);
  query->Open();
  EXPECT_EQ(query->SQLStatementType(), stSelect);
  EXPECT_EQ(Rows(*query), (std::vector<std::string>{"3:item3", "2:item2"}));
  query->Close();
  query->ParamByName("lo").SetAsInteger(1);
  // For a SELECT, ExecSQL gives the same open result as Open, so the caller has to close it. With
  // lo at 1 the rows are 1, 2 and 3.
  query->ExecSQL();
  EXPECT_TRUE(query->Active());
  EXPECT_EQ(Rows(*query).size(), 3u);
  query->Close();
  EXPECT_EQ(query->MaxRowCount(), -1);
}

TEST_F(QueryRunTest, AParameterKeepsItsValueThroughAStatementThatDoesNotUseIt) {
  auto query = Query(
      "SELECT ID, NOME FROM ITEMS WHERE ID = :a;\n"
      "SELECT ID, NOME FROM ITEMS WHERE ID = :b;\n"
      "SELECT ID, NOME FROM ITEMS WHERE ID = :a OR ID = :b ORDER BY ID");
  // Only a can be set here. b belongs to later statements and is filled in OnGetParams when it
  // appears.
  query->ParamByName("a").SetAsInteger(1);
  std::vector<int32_t> counts;
  // Called once for each statement with that statement's parameters in place, before it runs. The
  // null test fills b on its first appearance and leaves the kept value alone afterwards.
  query->OnGetParams = [&](platform::TObject*) {
    if (TArcaParam* b = query->Params().FindParam("b"); b != nullptr && b->IsNull())
      b->SetAsInteger(3);
    counts.push_back(query->ParamCount());
  };
  query->Open();
  // The statements have one, one and two parameters. The third needs the a set before Open and the
  // b filled during the second statement.
  EXPECT_EQ(counts, (std::vector<int32_t>{1, 1, 2}));
  // The result is the last statement's; Params describe the first statement again.
  EXPECT_EQ(Rows(*query), (std::vector<std::string>{"1:item1", "3:item3"}));
  ASSERT_EQ(query->ParamCount(), 1);
  EXPECT_EQ(query->ParamByName("a").AsInteger(), 1);
}

TEST_F(QueryRunTest, AScriptRollsBackTheTransactionItStartedWhenItFails) {
  // START TRANSACTION succeeds and dropping a table that does not exist fails, so the failure
  // happens while the script's own transaction is open.
  auto query = Query("START TRANSACTION; DROP TABLE NESSUNA");
  EXPECT_THROW(query->ExecSQL(), EArcaEngineError);
  EXPECT_FALSE(InTransaction());
  // An untouched action aborts with EAbort and not with the engine error. The transaction has to
  // be rolled back on this way out too.
  query->OnQueryError = [](platform::TObject*, const std::exception&, TAbortAction&) {};
  EXPECT_THROW(query->ExecSQL(), platform::EAbort);
  EXPECT_FALSE(InTransaction());
  // Continuing leaves the script's transaction to the script.
  query->SetSQL("START TRANSACTION; DROP TABLE NESSUNA; ROLLBACK");
  // With aaContinue the failed DROP does not end the transaction, and the ROLLBACK that follows in
  // the script still finds it open.
  query->OnQueryError = [](platform::TObject*, const std::exception&, TAbortAction& action) {
    action = aaContinue;
  };
  query->ExecSQL();
  EXPECT_FALSE(InTransaction());
}

TEST_F(QueryRunTest, AScriptInsideTheApplicationsTransactionLeavesItToTheApplication) {
  TArcaDatabase* database = DefaultSession()->OpenDatabase(Folder());
  database->StartTransaction();
  // The script fails at START TRANSACTION because the caller's transaction is already open. No
  // error event is set, so the run ends there and COMMIT never gets to commit the caller's work.
  auto query = Query("START TRANSACTION; COMMIT");
  EXPECT_THROW(query->ExecSQL(), EArcaEngineError);
  EXPECT_TRUE(database->InTransaction());
  database->Rollback();
  DefaultSession()->CloseDatabase(database);
}

TEST_F(QueryRunTest, AResultIsSavedToATable) {
  // Row 2 is left out so that the saved table can be told apart from a plain copy of ITEMS.
  auto query = Query("SELECT ID, NOME FROM ITEMS WHERE ID <> 2");
  query->Open();
  std::vector<uint16_t> progress;
  query->OnSaveProgress = [&](platform::TObject*, uint16_t percent) {
    progress.push_back(percent);
  };
  // The rows come from the open result, so the query may be closed only after this call.
  query->SaveToTable(Folder(), "COPIA");
  query->Close();
  // Read back through a separate table component, which shows that the rows reached the folder
  // under the new name.
  auto copy = Table();
  copy->SetTableName("COPIA");
  copy->Open();
  EXPECT_EQ(Rows(*copy), (std::vector<std::string>{"1:item1", "3:item3"}));
  EXPECT_FALSE(progress.empty());
}

TEST_F(QueryRunTest, TheResultIsExportedImportedAndStreamedOnlyWhileOpen) {
  auto query = Query("SELECT ID, NOME FROM ITEMS WHERE ID <> 2 ORDER BY ID");
  const std::string text = Folder() + "/elenco.txt";
  platform::TMemoryStream stream;
  // Each of the four calls needs an open result and must raise a database error without one.
  auto refused = [&](const std::function<void()>& Step) { EXPECT_THROW(Step(), EDatabaseError); };
  refused([&] { query->ExportTable(text, ',', true, nullptr, "yyyy-mm-dd", "hh:nn", '.'); });
  refused([&] { query->ImportTable(text, ',', true, nullptr, "yyyy-mm-dd", "hh:nn", '.'); });
  refused([&] { query->SaveToStream(stream); });
  refused([&] { query->LoadFromStream(stream); });

  query->Open();
  // Moves to the last row, ID 3. The export walks through the rows, and the check of ID after it
  // shows that it returns to this one.
  query->Last();
  std::vector<uint16_t> progress;
  query->OnExportProgress = [&](platform::TObject*, uint16_t percent) {
    progress.push_back(percent);
  };
  query->ExportTable(text, ',', true, nullptr, "yyyy-mm-dd", "hh:nn", '.');
  EXPECT_FALSE(progress.empty());
  EXPECT_EQ(query->FieldByName("ID")->AsInteger(), 3);
  std::ifstream file(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  // Two rows give three lines: the first is not a row, and the rows follow at indexes 1 and 2.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find("item1"), std::string::npos);
  EXPECT_NE(lines[2].find("item3"), std::string::npos);

  // Importing into the result adds to it; the table it came from stays as it was.
  query->ImportTable(text, ',', true, nullptr, "yyyy-mm-dd", "hh:nn", '.');
  // The two rows of the result and the same two read from the file make 4.
  EXPECT_EQ(query->RecordCount(), 4);
  // Puts foreign bytes into the stream first, so that SaveToStream has to replace the content and
  // not append to it.
  stream.WriteBuffer("old", 3);
  query->SaveToStream(stream);
  query->Close();
  // The import went into the query's result, so ITEMS still has its three rows.
  EXPECT_EQ(Items->RecordCount(), 3);

  // A stream that held data holds only the image; loading it adds its rows to a new result.
  query->SetSQL("SELECT ID, NOME FROM ITEMS WHERE ID = 2");
  query->Open();
  query->LoadFromStream(stream);
  // The image holds 1, 1, 3 and 3, the result after the import. Together with the freshly selected
  // row 2 that makes five.
  EXPECT_EQ(Rows(*query),
            (std::vector<std::string>{"1:item1", "1:item1", "2:item2", "3:item3", "3:item3"}));
}

TEST_F(QueryRunTest, AScriptWhoseCommitFailsLeavesNoTransactionAndNoRows) {
  auto query = Query("START TRANSACTION; INSERT INTO ITEMS (ID, NOME) VALUES (4, 'item4'); COMMIT");
  std::unique_ptr<test_support::TFaultFileSystem> files;
  // The fault is set up only when COMMIT is about to run, so START TRANSACTION and INSERT work on
  // an undisturbed folder and the failure falls in the commit itself.
  query->BeforeExecute = [&](platform::TObject*) {
    if (query->SQLStatementType() == stCommitTransaction) {
      files = std::make_unique<test_support::TFaultFileSystem>(Folder());
      files->FailChange(0, ENOSPC);
    }
  };
  EXPECT_THROW(query->ExecSQL(), EArcaEngineError);
  // A null pointer here would mean that the event never saw a COMMIT and that the exception above
  // came from some other statement.
  ASSERT_NE(files, nullptr);
  EXPECT_TRUE(files->FailureInjected());
  // The fault has to be gone before the folder is used again, or the checks below could run into
  // it.
  files.reset();
  EXPECT_FALSE(InTransaction());
  Items->Refresh();
  // Row 4 was inserted in the transaction whose commit failed, so it must not show.
  EXPECT_EQ(Rows(*Items), (std::vector<std::string>{"1:item1", "2:item2", "3:item3"}));

  // Continuing after the failed COMMIT runs the rest outside any transaction.
  query->SetSQL(
      "START TRANSACTION; INSERT INTO ITEMS (ID, NOME) VALUES (4, 'item4'); COMMIT;"
      "INSERT INTO ITEMS (ID, NOME) VALUES (5, 'item5')");
  bool continued = false;
  query->OnQueryError = [&](platform::TObject*, const std::exception&, TAbortAction& action) {
    // Lifts the fault before the script goes on, since the INSERT of row 5 has to be able to
    // write.
    files.reset();
    continued = true;
    action = aaContinue;
  };
  query->ExecSQL();
  EXPECT_TRUE(continued);
  EXPECT_FALSE(InTransaction());
  Items->Refresh();
  // Row 4 went with the failed transaction. Row 5 was inserted after it with no transaction open
  // and therefore stays.
  EXPECT_EQ(Rows(*Items), (std::vector<std::string>{"1:item1", "2:item2", "3:item3", "5:item5"}));
}

TEST_F(QueryRunTest, ThePersonsInChargeGoIntoAnInMemoryTable) {
  auto subjects = Table();
  subjects->SetTableName("SOGGETTI");
  // The table numbers its rows itself, so the three names get 1, 2 and 3 in the order they are
  // appended. The rights below refer to those numbers as text.
  subjects->FieldDefs().Add("IDUNICO", platform::ftAutoInc);
  subjects->FieldDefs().Add("RAGIONESOCIALE", platform::ftString, 40);
  subjects->CreateTable();
  subjects->Open();
  for (const char* name : {"Verdi", "Bianchi", "Rossi"}) {
    subjects->Append();
    subjects->FieldByName("RAGIONESOCIALE")->SetAsString(name);
    subjects->Post();
  }
  auto rights = Table();
  rights->SetTableName("IDBANCHEDATI");
  rights->FieldDefs().Add("ID", platform::ftInteger);
  rights->FieldDefs().Add("IDSOGGETTO", platform::ftString, 20);
  rights->FieldDefs().Add("LETTURA", platform::ftBoolean);
  rights->CreateTable();
  rights->Open();
  // Three rows belong to ID 5, and one of them names subject 9, which does not exist. The row for
  // ID 6 is there to be filtered out.
  for (const auto& [id, subject] :
       std::vector<std::pair<int, std::string>>{{5, "1"}, {5, "2"}, {5, "9"}, {6, "3"}}) {
    rights->Append();
    rights->FieldByName("ID")->SetAsInteger(id);
    rights->FieldByName("IDSOGGETTO")->SetAsString(subject);
    rights->FieldByName("LETTURA")->SetAsBoolean(true);
    rights->Post();
  }
  // IDUNICO is a number and IDSOGGETTO is text, so the join needs the CAST. LEFT JOIN keeps the
  // row for subject 9 with an empty name, and INTO sends the result to the in-memory database.
  auto query = Query(
      "SELECT SOGGETTI.RAGIONESOCIALE,IDBANCHEDATI.* INTO \"\\MEMORY\\TMPELENCO\" FROM "
      "IDBANCHEDATI LEFT JOIN SOGGETTI ON CAST(SOGGETTI.IDUNICO AS VARCHAR(20))=IDSOGGETTO "
      "WHERE IDBANCHEDATI.ID=5 ORDER BY RAGIONESOCIALE");
  query->ExecSQL();
  // The query shows the table it filled, record by record.
  ASSERT_TRUE(query->Active());
  std::vector<std::string> names;
  for (query->First(); !query->Eof(); query->Next())
    names.push_back(query->FieldByName("RAGIONESOCIALE")->AsString() + "/" +
                    query->FieldByName("IDSOGGETTO")->AsString());
  // The row without a subject has a null name, which reads as empty text and sorts first.
  EXPECT_EQ(names, (std::vector<std::string>{"/9", "Bianchi/2", "Verdi/1"}));
  // Releases the query's hold on the in-memory table, which is deleted below.
  query.reset();

  TArcaTable list;
  // "Memory" and the "\MEMORY\" of the statement lead to the same database. The table is still
  // there after its query has gone, so it has to be deleted explicitly.
  list.SetDatabaseName("Memory");
  list.SetTableName("TMPELENCO");
  list.Open();
  EXPECT_EQ(list.RecordCount(), 3);
  list.Close();
  list.DeleteTable();
  EXPECT_FALSE(list.Exists());
}

}  // namespace
}  // namespace arca
