/*
 * Checks when a SELECT answers with a cursor on the table it reads instead of a stored set of
 * rows, and what that cursor then shows. The live result is asked for before preparation,
 * IsLiveResult tells whether it was granted, and execution hands back the cursor the tests read.
 * Sub-queries and the source of an INSERT ... SELECT can be live without being asked, so they are
 * checked through FSubQueries. The last two tests turn to results that are stored: a saved live
 * result and an encrypted one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/query_statement.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/values/data_types.h"
#include "tests/dbengine/sql/select_test_support.h"

namespace arca::test_support {
namespace {

using Rows = std::vector<std::string>;

class LiveResult : public SelectTest {
 protected:
  void SetUp() override {
    SelectTest::SetUp();
    // The index on field 2 (NOME) lets ORDER BY NOME answer live. Copie gets no index, so it
    // accepts the repeated IDs inserted later.
    MakeCustomers({{{2}}});
    MakeTable("Copie", {{"ID", dtInteger}, {"NOME", dtString, 20}}, {});
  }

  TQueryStatement& PrepareLive(std::string_view Text) {
    TQueryStatement& statement = NewStatement(&TSqlExecution::Instance());
    // The request has to come before PrepareStatement, because the answer is already settled once
    // that returns.
    statement.SetWantLiveResult(true);
    statement.PrepareStatement(Text, 1, 1);
    return statement;
  }
  // The cursor is dereferenced unchecked, so only statements that produce a result set can be run
  // through here.
  TDataCursor& Run(TQueryStatement& Statement) {
    TDataCursor* result = nullptr;
    std::string plan;
    Statement.ExecuteStatement(result, 0, nullptr, nullptr, false, plan);
    return *result;
  }
  // The rows read backwards from the end.
  static Rows Backwards(TDataCursor& Cursor) {
    Rows rows = ResultRows(Cursor);
    return Rows(rows.rbegin(), rows.rend());
  }
};

TEST_F(LiveResult, TheDriverTablesCursorShowsTheColumnsWithComputedOnesReadForwardAndBack) {
  // ID > 1 leaves three of the four customers. DIECI is computed from the row being read, 2 * 10 =
  // 20 for Bruno.
  TQueryStatement& statement =
      PrepareLive("SELECT NOME AS CHI, ID * 10 AS DIECI, CITTA FROM Clienti WHERE ID > 1");
  ASSERT_TRUE(statement.IsLiveResult());
  TDataCursor& result = Run(statement);
  EXPECT_TRUE(result.SourceTable());
  EXPECT_EQ(ColumnNames(statement), (Rows{"CHI", "DIECI", "CITTA"}));
  const Rows expected{"Bruno|20|Milano", "Carla|30|NULL", "Dario|40|Roma"};
  EXPECT_EQ(ResultRows(result), expected);
  EXPECT_EQ(statement.RowsAffected(), 3);
  std::vector<uint8_t> record(result.RecordSize());
  Rows backwards;
  // GetPriorRecord returns 0 while there is a row before the current one. The walk ends at Bruno
  // and never gives Anna, so the condition also holds when reading backwards.
  result.SetToEnd();
  while (result.GetPriorRecord(record) == 0) backwards.push_back(CellText(result, 1, record));
  EXPECT_EQ(backwards, (Rows{"Dario", "Carla", "Bruno"}));
  // A second execution places its conditions again.
  EXPECT_EQ(ResultRows(Run(statement)), expected);
}

TEST_F(LiveResult, ChangesOfTheTableShowThroughAfterARefresh) {
  TQueryStatement& statement = PrepareLive("SELECT ID, NOME FROM Clienti WHERE CITTA = 'Roma'");
  TDataCursor& result = Run(statement);
  EXPECT_EQ(ResultRows(result), (Rows{"1|Anna", "4|Dario"}));
  // Other statements write both rows while the live cursor stays open. After the refresh Elena
  // (Roma) is there and Fabio (Pisa) is not, so the WHERE condition also filters rows added after
  // execution.
  Execute(PrepareSql("INSERT INTO Clienti (ID, NOME, CITTA) VALUES (5, 'Elena', 'Roma')"));
  Execute(PrepareSql("INSERT INTO Clienti (ID, NOME, CITTA) VALUES (6, 'Fabio', 'Pisa')"));
  result.Refresh();
  EXPECT_EQ(ResultRows(result), (Rows{"1|Anna", "4|Dario", "5|Elena"}));
}

// An ORDER BY stays live only where an index already gives that order, so NOME ascending passes
// while NOME DESC and CITTA do not. A computed column is no obstacle.
TEST_F(LiveResult, OnlyQueriesThatReadOneTableAsItIsAnswerLive) {
  const struct {
    const char* Text;
    bool Live;
  } cases[] = {
      {"SELECT * FROM Clienti", true},
      {"SELECT NOME FROM Clienti ORDER BY NOME", true},
      {"SELECT NOME FROM Clienti ORDER BY NOME DESC", false},
      {"SELECT NOME, CITTA FROM Clienti ORDER BY CITTA", false},
      {"SELECT DISTINCT CITTA FROM Clienti", false},
      {"SELECT COUNT(*) FROM Clienti", false},
      {"SELECT CITTA, COUNT(*) FROM Clienti GROUP BY CITTA", false},
      {"SELECT NOME FROM Clienti TOP 2", false},
      {"SELECT NOME INTO Altro FROM Clienti", false},
      {"SELECT c.NOME FROM Clienti c, Copie k WHERE c.ID = k.ID", false},
      {"SELECT ID FROM Clienti UNION SELECT ID FROM Copie", false},
      {"SELECT NOME FROM Clienti WHERE ID IN (SELECT ID FROM Copie)", false},
      {"SELECT ID + 1 FROM Clienti", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(PrepareLive(c.Text).IsLiveResult(), c.Live);
    Statements.clear();
    // The same text prepared without the request is not live, even in the cases marked true.
    EXPECT_FALSE(PrepareSql(c.Text).IsLiveResult());
    Statements.clear();
  }
}

TEST_F(LiveResult, SubQueriesAnswerLiveWhenTheyReadAnotherTable) {
  AppendRows("Copie", {{"2", "x"}, {"4", "y"}, {"9", "z"}});
  // The sub-query's own order (its column) follows Clienti's primary index.
  TQueryStatement& in = PrepareSql(
      "SELECT NOME FROM Copie WHERE ID IN (SELECT ID FROM Clienti WHERE CITTA = 'Roma')");
  EXPECT_TRUE(in.DataQuery()->FSubQueries.front()->FLiveResult);
  // Roma gives the IDs 1 and 4, and Copie holds 2, 4 and 9, so only the row of 4 is left.
  EXPECT_EQ(Execute(in), (Rows{"y"}));

  TQueryStatement& copy =
      PrepareSql("INSERT INTO Copie (ID, NOME) SELECT ID + 100, NOME FROM Clienti WHERE ID < 3");
  EXPECT_TRUE(copy.DataQuery()->FSubQueries.front()->FLiveResult);
  Execute(copy);
  // Columns in another order than the source table's fields.
  Execute(PrepareSql(
      "INSERT INTO Copie (NOME, ID) SELECT NOME || '*', ID + 200 FROM Clienti WHERE ID < 2"));
  TQueryStatement& itself = PrepareSql("INSERT INTO Copie (ID, NOME) SELECT ID, NOME FROM Copie");
  // Here the source is also the target, and a live cursor could meet the rows being inserted. The
  // six rows present (2, 4, 9, 101, 102, 201) are therefore doubled exactly once, to twelve.
  EXPECT_FALSE(itself.DataQuery()->FSubQueries.front()->FLiveResult);
  Execute(itself);
  EXPECT_EQ(Select("SELECT ID, NOME FROM Copie ORDER BY ID"),
            (Rows{"2|x", "2|x", "4|y", "4|y", "9|z", "9|z", "101|Anna", "101|Anna", "102|Bruno",
                  "102|Bruno", "201|Anna*", "201|Anna*"}));
}

TEST_F(LiveResult, ALiveResultIsSavedWithItsComputedColumnsStored) {
  TQueryStatement& statement = PrepareLive(
      "SELECT ID, NOME || '!' AS GRIDO FROM Clienti WHERE "
      "ID <= 2");
  Run(statement);
  statement.DataQuery()->SaveResultToTable(FolderPath(), "Salvati", false);
  auto saved = OpenCursor(*Folder, "Salvati");
  EXPECT_EQ(ResultRows(*saved), (Rows{"1|Anna!", "2|Bruno!"}));
  // GRIDO was an expression in the live cursor; in the saved table it is an ordinary field holding
  // its value.
  EXPECT_FALSE(saved->GetFieldDefinitionByName("GRIDO")->ExpressionField);
}

TEST_F(LiveResult, AnEncryptedResultIsCreatedWithoutLeavingItsPasswordToTheSession) {
  TQueryStatement& statement = PrepareSql("SELECT ID, NOME FROM Clienti ENCRYPTED WITH 'segreto'");
  EXPECT_EQ(Execute(statement), (Rows{"1|Anna", "2|Bruno", "3|Carla", "4|Dario"}));
  // The second run must create and read its encrypted result again, although the session has not
  // kept the password.
  EXPECT_EQ(Execute(statement), (Rows{"1|Anna", "2|Bruno", "3|Carla", "4|Dario"}));
  EXPECT_FALSE(Folder->DataSession().CheckForPassword("segreto"));
}

}  // namespace
}  // namespace arca::test_support
