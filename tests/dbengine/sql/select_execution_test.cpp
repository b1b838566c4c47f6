#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/values/data_types.h"
#include "tests/dbengine/sql/select_test_support.h"

namespace arca::test_support {
namespace {

using Rows = std::vector<std::string>;

class SelectExecution : public SelectTest {
 protected:
  void SetUp() override {
    SelectTest::SetUp();
    MakeCustomers();
    MakeTable("Ordini", {{"ID", dtInteger}, {"CLIENTE", dtInteger}, {"TOTALE", dtFloat}},
              {{"10", "1", "5.5"}, {"11", "1", "4.5"}, {"12", "2", "10"}, {"13", "9", "1"}}, {{1}},
              {{{2}}});
  }
};

TEST_F(SelectExecution, PlainRowsInPrimaryKeyOrder) {
  EXPECT_EQ(Select("SELECT ID, NOME FROM Clienti"),
            (Rows{"1|Anna", "2|Bruno", "3|Carla", "4|Dario"}));
  EXPECT_EQ(Select("SELECT NOME FROM Clienti WHERE CITTA = 'Roma'"), (Rows{"Anna", "Dario"}));
  EXPECT_EQ(Select("SELECT NOME FROM Clienti WHERE CITTA IS NULL"), (Rows{"Carla"}));
  EXPECT_EQ(Select("SELECT NOME FROM Clienti ORDER BY NOME DESC"),
            (Rows{"Dario", "Carla", "Bruno", "Anna"}));
}

TEST_F(SelectExecution, JoinsOfEveryKind) {
  EXPECT_EQ(Select("SELECT c.NOME, o.ID FROM Clienti c INNER JOIN Ordini o ON c.ID = o.CLIENTE "
                   "ORDER BY o.ID"),
            (Rows{"Anna|10", "Anna|11", "Bruno|12"}));
  EXPECT_EQ(Select("SELECT c.ID, c.NOME, o.ID FROM Clienti c LEFT OUTER JOIN Ordini o ON c.ID = "
                   "o.CLIENTE ORDER BY 1, 3"),
            (Rows{"1|Anna|10", "1|Anna|11", "2|Bruno|12", "3|Carla|NULL", "4|Dario|NULL"}));
  EXPECT_EQ(Select("SELECT c.NOME, o.ID FROM Clienti c RIGHT OUTER JOIN Ordini o ON c.ID = "
                   "o.CLIENTE ORDER BY o.ID"),
            (Rows{"Anna|10", "Anna|11", "Bruno|12", "NULL|13"}));
  EXPECT_EQ(Select("SELECT c.NOME, o.ID FROM Clienti c, Ordini o WHERE c.ID = o.CLIENTE AND "
                   "o.TOTALE > 5 ORDER BY o.ID"),
            (Rows{"Anna|10", "Bruno|12"}));
  EXPECT_EQ(Select("SELECT COUNT(*) FROM Clienti, Ordini"), (Rows{"16"}));
}

TEST_F(SelectExecution, GroupsAndAggregates) {
  EXPECT_EQ(Select("SELECT CLIENTE, COUNT(*), SUM(TOTALE), AVG(TOTALE) FROM Ordini GROUP BY "
                   "CLIENTE"),
            (Rows{"1|2|10|5", "2|1|10|10", "9|1|1|1"}));
  EXPECT_EQ(Select("SELECT COUNT(*), MIN(NOME), MAX(NOME), COUNT(CITTA) FROM Clienti"),
            (Rows{"4|Anna|Dario|3"}));
  EXPECT_EQ(Select("SELECT CLIENTE, SUM(TOTALE) FROM Ordini GROUP BY CLIENTE HAVING "
                   "SUM(TOTALE) > 5"),
            (Rows{"1|10", "2|10"}));
}

TEST_F(SelectExecution, DistinctTopAndSetOperations) {
  EXPECT_EQ(Select("SELECT DISTINCT CITTA FROM Clienti ORDER BY CITTA"),
            (Rows{"NULL", "Milano", "Roma"}));
  EXPECT_EQ(Select("SELECT NOME FROM Clienti ORDER BY NOME DESC TOP 2"), (Rows{"Dario", "Carla"}));
  EXPECT_EQ(Select("SELECT ID FROM Clienti UNION SELECT CLIENTE FROM Ordini ORDER BY 1"),
            (Rows{"1", "2", "3", "4", "9"}));
  EXPECT_EQ(Select("SELECT ID FROM Clienti INTERSECT SELECT CLIENTE FROM Ordini ORDER BY 1"),
            (Rows{"1", "2"}));
  EXPECT_EQ(Select("SELECT ID FROM Clienti EXCEPT SELECT CLIENTE FROM Ordini ORDER BY 1"),
            (Rows{"3", "4"}));
  EXPECT_EQ(Select("SELECT NOME FROM Clienti WHERE ID IN (SELECT CLIENTE FROM Ordini)"),
            (Rows{"Anna", "Bruno"}));
}

// The text functions read a source table's value through the table's full-text settings, per
// row in a column and through the table's filter in WHERE.
TEST_F(SelectExecution, TextSearchAndOccurrences) {
  EXPECT_EQ(Select("SELECT ID, TEXTSEARCH('roma' IN CITTA), TEXTOCCURS('anna' IN NOME) FROM "
                   "Clienti WHERE ID < 3"),
            (Rows{"1|True|1", "2|False|0"}));
  EXPECT_EQ(Select("SELECT NOME FROM Clienti WHERE TEXTSEARCH('roma' IN CITTA)"),
            (Rows{"Anna", "Dario"}));
}

// A result with INTO stays as a table of its folder, replaced by the next execution; any result
// can be saved into a table of the caller's choice.
TEST_F(SelectExecution, IntoANamedTableAndSaving) {
  TQueryStatement& into = PrepareSql("SELECT ID, NOME INTO Copia FROM Clienti WHERE ID > 2");
  EXPECT_EQ(Execute(into), (Rows{"3|Carla", "4|Dario"}));
  EXPECT_EQ(Execute(into), (Rows{"3|Carla", "4|Dario"}));
  Statements.clear();
  EXPECT_EQ(ResultRows(*OpenCursor(*Folder, "Copia")), (Rows{"3|Carla", "4|Dario"}));

  TQueryStatement& grouped = PrepareSql("SELECT CITTA, COUNT(*) FROM Clienti GROUP BY CITTA");
  EXPECT_EQ(Execute(grouped), (Rows{"NULL|1", "Milano|1", "Roma|2"}));
  grouped.DataQuery()->SaveResultToTable(FolderPath(), "Riassunto", false);
  EXPECT_EQ(ResultRows(*OpenCursor(*Folder, "Riassunto")), (Rows{"NULL|1", "Milano|1", "Roma|2"}));
}

// A filter that the caller placed on the result goes with the next execution, whether the result
// then held rows or none; a result without one shows every row of each execution.
TEST_F(SelectExecution, ExecutedAgainAfterAFilterOnTheResult) {
  const pFilterFunction none = [](void*, TDataCursor&, int32_t, const uint8_t*, int32_t) {
    return false;
  };
  TQueryStatement& select = PrepareSql("SELECT ID FROM Ordini WHERE CLIENTE = 1");
  for (const bool emptyFirst : {false, true}) {
    SCOPED_TRACE(emptyFirst);
    ASSERT_EQ(Execute(select), (Rows{"10", "11"}));
    TDataCursor& result = *select.ResultTable();
    if (emptyFirst) {
      Select("UPDATE Ordini SET CLIENTE = 3 WHERE CLIENTE = 1");
      ASSERT_EQ(Execute(select), Rows{});
    }
    result.ActivateFilter(result.AddFilter(nullptr, nullptr, none, false, false));
    EXPECT_EQ(ResultRows(result), Rows{});
    if (emptyFirst) Select("UPDATE Ordini SET CLIENTE = 1 WHERE CLIENTE = 3");
    EXPECT_EQ(Execute(select), (Rows{"10", "11"}));
    EXPECT_EQ(Execute(select), (Rows{"10", "11"}));
  }
}

// A result executed again holds that execution's rows only, with more, fewer or no rows than the
// last time: the emptied table's record count, index order and BLOBs are those of the new rows,
// and a saved copy of it reads back the same.
TEST_F(SelectExecution, ExecutedAgainWithMoreFewerAndNoRows) {
  const auto text = [](int Id) {
    return std::string(200 + Id * 7, static_cast<char>('a' + Id % 26));
  };
  const auto source = [&](int From, int To) {
    std::vector<TRow> rows;
    for (int id = From; id <= To; ++id) rows.push_back({std::to_string(id), text(id)});
    return rows;
  };
  const auto expected = [&](int From, int To) {
    Rows rows;
    for (int id = To; id >= From; --id) rows.push_back(std::to_string(id) + "|" + text(id));
    return rows;
  };
  MakeTable("Note", {{"ID", dtInteger}, {"TESTO", dtBlob}}, source(1, 40), {{1}});
  TQueryStatement& select = PrepareSql("SELECT ID, TESTO FROM Note ORDER BY ID DESC");
  const auto insert = [&](int From, int To) {
    for (int id = From; id <= To; ++id)
      Select("INSERT INTO Note VALUES (" + std::to_string(id) + ", '" + text(id) + "')");
  };
  const auto executeAndCount = [&](int From, int To) {
    EXPECT_EQ(Execute(select), expected(From, To));
    EXPECT_EQ(select.ResultTable()->TotalRecordCount(), std::max(0, To - From + 1));
  };
  executeAndCount(1, 40);
  Select("DELETE FROM Note WHERE ID > 3");
  executeAndCount(1, 3);
  insert(4, 90);
  executeAndCount(1, 90);
  Select("DELETE FROM Note");
  executeAndCount(1, 0);
  insert(5, 6);
  executeAndCount(5, 6);
  executeAndCount(5, 6);
  select.DataQuery()->SaveResultToTable(FolderPath(), "Salvate", false);
  Statements.clear();
  EXPECT_EQ(ResultRows(*OpenCursor(*Folder, "Salvate")), expected(5, 6));
}

// A DISTINCT result sorted by a text has two indexes of different key sizes whose pages are
// appended interleaved. Executed again, the emptied result appends its cached pages afresh, each
// for whichever index needs a page then: every one takes that index's layout.
TEST_F(SelectExecution, ExecutedAgainAppendsTheEmptiedPagesForEitherIndex) {
  constexpr int kKinds = 700;
  // Ids that share a kind (Id mod kKinds) share their values; names do not follow the ids.
  const auto name = [](int Id) {
    const std::string digits = std::to_string(Id * 37 % kKinds);
    return "voce" + std::string(4 - digits.size(), '0') + digits + std::string(16, '.');
  };
  const auto group = [](int Id) { return std::to_string(Id % kKinds % 5); };
  const auto rows = [&](int From, int To) {
    std::vector<TRow> rows;
    for (int id = From; id <= To; ++id) rows.push_back({std::to_string(id), group(id), name(id)});
    return rows;
  };
  const auto expected = [&](int To) {
    std::vector<std::pair<std::string, std::string>> kinds;
    for (int id = 1; id <= std::min(To, kKinds); ++id) kinds.emplace_back(name(id), group(id));
    std::sort(kinds.rbegin(), kinds.rend());
    Rows result;
    for (const auto& [text, number] : kinds) result.push_back(number + "|" + text);
    return result;
  };
  MakeTable("Voci", {{"ID", dtInteger}, {"GRUPPO", dtInteger}, {"NOME", dtString, 30}},
            rows(1, 1400), {{1}});
  TQueryStatement& select = PrepareSql("SELECT DISTINCT GRUPPO, NOME FROM Voci ORDER BY NOME DESC");
  EXPECT_EQ(Execute(select), expected(1400));
  EXPECT_EQ(select.ResultTable()->TotalRecordCount(), kKinds);
  Select("DELETE FROM Voci WHERE ID > 500");
  EXPECT_EQ(Execute(select), expected(500));
  Select("DELETE FROM Voci WHERE ID > 250");
  EXPECT_EQ(Execute(select), expected(250));
}

}  // namespace
}  // namespace arca::test_support
