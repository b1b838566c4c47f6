/*
 * Checks how a query's select list becomes result columns: star expansion, naming, types and
 * sizes, table binding and the errors raised on the way. The fixture creates two small tables, and
 * its helper prepares a text, opens the source cursors and then binds, since binding needs the
 * tables' fields. Checks on ORDER BY, GROUP BY and DISTINCT run afterwards on the bound columns.
 * Sub-queries are not covered by the helper, so tests that use them open and bind them by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/storage/values/data_types.h"
#include "tests/dbengine/sql/sql_test_support.h"

namespace arca::test_support {
namespace {

class ResultColumns : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    std::vector<TFieldDefinition> a =
        LayFields({{"ID", dtInteger}, {"NAME", dtString, 0, 20}, {"SECRET", dtInteger}});
    // With SECRET hidden, a star over A gives two columns, ID and NAME, although the table has
    // three fields.
    a[2].Hidden = true;
    CreateTable(*Folder, "A", a);
    // NAME differs from the one in A by position (4 against 2) and length (30 against 20), so a
    // test can tell which table a column was bound to.
    CreateTable(*Folder, "B",
                LayFields({{"ID", dtInteger},
                           {"NOTES", dtBlob, stMemo},
                           {"RAW", dtBytes, 0, 8},
                           {"NAME", dtString, 0, 30}}));
  }

  // Opens a cursor for every source table of the query and its merged queries, then binds the
  // merged queries' columns and the query's own.
  TDataQuery& Bind(std::string_view text) {
    // The fixture keeps the statement that owns this query, so the returned reference holds until
    // Statements is cleared.
    TDataQuery& query = *Prepare(text).DataQuery();
    OpenSources(query);
    for (auto& merged : query.FMergeQueries) OpenSources(*merged);
    // By the time the main query is bound, its merged queries already have their columns, so the
    // column counts of both sides can be compared.
    for (auto& merged : query.FMergeQueries) merged->BindResultColumns();
    query.BindResultColumns();
    return query;
  }
  // Preparing and opening run inside the same catch, so an error from those steps is reported here
  // just like one from binding.
  TErrorReport BindError(std::string_view text) {
    return CatchEngineError([&] { Bind(text); });
  }
  void OpenSources(TDataQuery& query) {
    for (auto& table : query.FSourceTables)
      table->FDataCursor = OpenCursor(*Folder, table->FTableName);
  }
  static std::string Names(const TDataQuery& query) {
    std::string names;
    for (const auto& field : query.FResultFields)
      names += (names.empty() ? "" : "|") + field->FResultName;
    return names;
  }
};

TEST_F(ResultColumns, StarExpandsVisibleFieldsInFromOrder) {
  TDataQuery& query = Bind("SELECT b.*, 1 AS ONE, * FROM B b, A");
  // B gives 4 columns, the constant 1, and the bare star 4 from B and 2 from A, 11 in all.
  // Repeated names get the next free number, which is why ID comes back as ID_1 and then ID_2.
  EXPECT_EQ(Names(query), "ID|NOTES|RAW|NAME|ONE|ID_1|NOTES_1|RAW_1|NAME_1|ID_2|NAME_2");
  const TResultField& first = *query.FResultFields[0];
  EXPECT_EQ(first.FAliasName, "b");
  EXPECT_EQ(first.FFieldNum, 1);
  EXPECT_EQ(first.FResultNum, 1);
  const TResultField& last = *query.FResultFields.back();
  EXPECT_EQ(last.FSourceTable->FTableName, "A");
  EXPECT_EQ(last.FFieldNum, 2);
  EXPECT_EQ(last.FResultNum, 11);
  EXPECT_EQ(last.FResultDataType, dtString);
  // A string column's size includes its terminator: 20 characters make 21.
  EXPECT_EQ(last.FResultDataSize, 21);
  EXPECT_TRUE(query.FHasBlobFields);
  EXPECT_FALSE(query.FHasBlobExpressions);
}

TEST_F(ResultColumns, AutomaticNames) {
  EXPECT_EQ(Names(Bind("SELECT COUNT(*) FROM A")), "Count Of *");
  EXPECT_EQ(Names(Bind("SELECT ID, NAME AS ID, ID FROM A")), "ID|ID_1|ID_2");
  // These two names get a suffix although nothing else in the query uses them, and the lower-case
  // spelling of the second shows that the comparison ignores case.
  EXPECT_EQ(Names(Bind("SELECT ID AS RecordID, NAME AS recordhash FROM A")),
            "RecordID_1|recordhash_1");
  // An aggregate over a plain column is named after that column; over anything longer the name
  // ends in Expr. The lower-case "of" in the last name is compared exactly.
  EXPECT_EQ(Names(Bind("SELECT ID + 1, SUM(ID), MIN(ID + 1), LIST(NAME), AVG(ID * 2), "
                       "RUNSUM(ID), STDDEV(ID), MAX(ID), COUNT(ID + 1), LIST(NAME || 'x') "
                       "FROM A GROUP BY 1")),
            "Expression|Sum Of ID|Min Of Expr|List Of NAME|Average Of Expr|Running Sum Of ID|"
            "StdDev Of ID|Max Of ID|Count Of Expr|List of Expr");
}

TEST_F(ResultColumns, LongNamesKeepTheirLastCharacters) {
  const std::string sixty(60, 'N');
  // One character over the limit of 60: the leading X is dropped, which makes the name equal to
  // the second column's. That one must then give up two characters to make room for _1.
  const std::string given = "X" + sixty;
  TDataQuery& query = Bind("SELECT ID AS " + given + ", NAME AS " + sixty + " FROM A");
  EXPECT_EQ(query.FResultFields[0]->FResultName, sixty);
  EXPECT_EQ(query.FResultFields[1]->FResultName, std::string(58, 'N') + "_1");
  EXPECT_EQ(TDataQuery::AppendNameSuffix("NAME", 12), "NAME_12");
  // The suffix _100 takes 4 of the 60 characters, leaving 56 for the name. They come from its end,
  // so the final b survives and four of the leading letters go.
  EXPECT_EQ(TDataQuery::AppendNameSuffix(std::string(59, 'a') + "b", 100),
            std::string(55, 'a') + "b_100");
}

TEST_F(ResultColumns, TypesAndSizes) {
  TDataQuery& query = Bind(
      "SELECT NAME || REPEAT('x', 600), COUNT(*), SUM(ID), NOTES || 'x', '' FROM B GROUP BY 1");
  const TResultField& text = *query.FResultFields[0];
  EXPECT_EQ(text.FResultDataType, dtString);
  // REPEAT alone gives 600 characters, but the size stops at 512 plus the terminator.
  EXPECT_EQ(text.FResultDataSize, 513);
  const TResultField& count = *query.FResultFields[1];
  EXPECT_TRUE(count.FCountAll);
  // COUNT(*) has no column of its own and takes the name of the table's first field.
  EXPECT_EQ(count.FFieldName, "ID");
  EXPECT_EQ(count.FResultDataType, dtInteger);
  // The sum of an integer column is widened to a large integer in the result, while FDataType
  // keeps the type of the source field.
  EXPECT_EQ(query.FResultFields[2]->FResultDataType, dtLargeInt);
  EXPECT_EQ(query.FResultFields[2]->FDataType, dtInteger);
  EXPECT_TRUE(query.FHasBlobExpressions);
  EXPECT_EQ(query.FResultFields[4]->FResultDataSize, 513);
}

// Both tables have a NAME. Without a correlation name the first table in FROM order wins and no
// ambiguity is reported; b.NAME reaches the fourth field of B.
TEST_F(ResultColumns, BindingPicksTheFirstTableWithTheField) {
  TDataQuery& query = Bind("SELECT NAME, b.NAME FROM A, B b");
  EXPECT_EQ(query.FResultFields[0]->FSourceTable->FTableName, "A");
  EXPECT_EQ(query.FResultFields[1]->FSourceTable->FTableName, "B");
  EXPECT_EQ(query.FResultFields[1]->FFieldNum, 4);
  EXPECT_EQ(query.FResultFields[1]->FResultName, "NAME_1");
}

struct TBindErrorCase {
  std::string Text;
  std::string Message;
};

TEST_F(ResultColumns, Errors) {
  const std::string tail = " in SELECT SQL statement";
  const TBindErrorCase cases[] = {
      {"SELECT * AS X FROM A", "Invalid use of column correlation name X"},
      {"SELECT x.* FROM A", "Expected column name but instead found x.*"},
      {"SELECT MISSING FROM A", "Expected column name but instead found MISSING"},
      {"SELECT NULL FROM A", "Invalid column expression"},
      {"SELECT ID, SUM(ID) FROM A",
       "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing"},
      {"SELECT ID FROM A UNION SELECT ID, NAME FROM B",
       "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation "
       "must match"},
      {"SELECT NOTES FROM B UNION SELECT NOTES FROM B",
       "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on "
       "queries containing BLOB columns"},
      {"SELECT SUM(ID) + ID FROM A", "Invalid use of non-aggregated column in expression"},
      {"SELECT SUM(MAX(ID)) FROM A", "Invalid nesting of aggregate functions"},
  };
  for (const TBindErrorCase& c : cases) {
    const TErrorReport error = BindError(c.Text);
    EXPECT_EQ(error.Code, ARCA_SQLPARSE) << c.Text;
    // Compares just the start of the message, so the cases can leave out the text that follows.
    EXPECT_EQ(error.Message.substr(0, c.Message.size()), c.Message) << c.Text;
  }
  const TErrorReport group = BindError("SELECT ID, SUM(ID) FROM A");
  // The error points at the start of SUM, the aggregate that calls for a GROUP BY, not at the
  // plain column before it.
  EXPECT_EQ(group.Column, 12);
  EXPECT_TRUE(Bind("SELECT ID FROM A UNION ALL SELECT ID FROM B").FMergeQueries.size() == 1);
}

TEST_F(ResultColumns, InSubQueryTakesOneColumn) {
  TDataQuery& outer = *Prepare("SELECT ID FROM A WHERE ID IN (SELECT ID, NAME FROM B)").DataQuery();
  TDataQuery& sub = *outer.FSubQueries.front();
  OpenSources(sub);
  const TErrorReport error = CatchEngineError([&] { sub.BindResultColumns(); });
  EXPECT_EQ(error.Message,
            "The number of columns in an IN sub-query cannot be more than 1 in SELECT SQL "
            "statement");
  // Column 42 is where NAME, the second column of the sub-query, starts in the whole statement
  // text.
  EXPECT_EQ(error.Column, 42);
}

TEST_F(ResultColumns, IdentityFunctionsNameTheirTableToTheQuery) {
  TDataQuery& query = Bind("SELECT LASTAUTOINC('B') AS LAST, ID FROM A");
  ASSERT_EQ(query.FExtraTables.size(), 1u);
  EXPECT_EQ(query.FExtraTables.front()->FTableName, "B");
  // The token must point at the query's own extra table entry. The cast gives both sides of the
  // comparison the link type.
  EXPECT_EQ(query.FResultFields[0]->FExpressionTokens->DataSource,
            static_cast<TSourceTableLink*>(query.FExtraTables.front().get()));
}

TEST_F(ResultColumns, AnInSubQueryAnswersWithItsSingleResultColumn) {
  TDataQuery& outer =
      *Prepare("SELECT ID FROM A WHERE NAME IN (SELECT b.NAME FROM B b)").DataQuery();
  OpenSources(outer);
  TDataQuery& sub = *outer.FSubQueries.front();
  OpenSources(sub);
  // The sub-query is bound before the outer WHERE is verified, because its result column supplies
  // the name, type and size that the outer expression takes over.
  sub.BindResultColumns();
  outer.Verifier().SetFieldCallback(&outer, &TDataQuery::BindQueryField);
  outer.Verifier().VerifyExpression(outer.FWhereExpressionTokens, false, true);
  const TExpToken& holder = *outer.FWhereExpressionTokens->GetArgumentExpToken(1);
  EXPECT_EQ(holder.SourceObject, TDataQuery::ObjectContextOf(&sub));
  EXPECT_EQ(holder.FieldName, "NAME");
  EXPECT_EQ(holder.SourceAlias, "b");
  // This is the position in the sub-query's result, not in table B, where NAME is field 4.
  EXPECT_EQ(holder.FieldNumber, 1);
  EXPECT_EQ(holder.DataType, dtString);
  EXPECT_EQ(holder.DataSize(), 31);
}

TEST_F(ResultColumns, ColumnLimitsAreCheckedWhileExpanding) {
  std::string text = "SELECT ";
  // Each star gives the two visible columns of A, so 512 stars fill the limit of 1024 and the next
  // one exceeds it. The list itself has just 601 entries, so counting entries alone would let it
  // pass.
  for (int i = 0; i < 600; ++i) text += "*, ";
  text += "ID FROM A";
  EXPECT_EQ(BindError(text).Message,
            "Maximum number of columns (1024) exceeded in SELECT SQL statement");
}

TEST_F(ResultColumns, OrderGroupAndDistinctChecks) {
  TDataQuery& ordered = Bind("SELECT ID, NAME FROM A ORDER BY NAME, 1");
  ordered.CheckOrderByColumns();
  EXPECT_EQ(ordered.FOrderByFields[0]->FFieldNum, 2);
  // Pairs a text with the check that must refuse it. Binding runs first in the same catch, so the
  // exact message also proves that the error came from the intended check.
  struct TCheck {
    std::string Text;
    void (TDataQuery::*Check)();
    std::string Message;
  };
  const TCheck checks[] = {
      {"SELECT ID, NAME FROM A ORDER BY 3", &TDataQuery::CheckOrderByColumns,
       "Expected column number but instead found 3"},
      {"SELECT ID FROM A ORDER BY NOPE", &TDataQuery::CheckOrderByColumns,
       "Expected column name but instead found NOPE"},
      {"SELECT NOTES FROM B ORDER BY 1", &TDataQuery::CheckOrderByColumns,
       "Invalid ORDER BY BLOB column number"},
      {"SELECT NOTES FROM B ORDER BY NOTES", &TDataQuery::CheckOrderByColumns,
       "Invalid ORDER BY BLOB column name"},
      {"SELECT NOTES FROM B GROUP BY NOTES", &TDataQuery::CheckGroupByColumns,
       "Invalid GROUP BY BLOB column name"},
      {"SELECT ID, COUNT(*) FROM A GROUP BY 2", &TDataQuery::CheckGroupByColumns,
       "Invalid GROUP BY aggregate column number"},
      {"SELECT ID, SUM(ID) AS TOTAL FROM A GROUP BY TOTAL", &TDataQuery::CheckGroupByColumns,
       "Invalid GROUP BY aggregate column name"},
      {"SELECT ID, SUM(ID) * 2 AS TWICE FROM A GROUP BY TWICE", &TDataQuery::CheckGroupByColumns,
       "Invalid GROUP BY aggregate column name"},
      {"SELECT DISTINCT ID, NOTES FROM B", &TDataQuery::CheckDistinctColumns,
       "Invalid DISTINCT BLOB column"},
  };
  for (const TCheck& c : checks) {
    const TErrorReport error = CatchEngineError([&] { (Bind(c.Text).*c.Check)(); });
    EXPECT_EQ(error.Message, c.Message + " in SELECT SQL statement") << c.Text;
  }
  TDataQuery& grouped = Bind("SELECT ID, COUNT(*) FROM A GROUP BY ID");
  grouped.CheckGroupByColumns();
  EXPECT_EQ(grouped.FGroupByFields[0]->FFieldNum, 1);
}

TEST_F(ResultColumns, FreeingJoinedSourcesFreesJoinsFirst) {
  TDataQuery& query = Bind("SELECT a.ID FROM A a, B b, A c");
  std::vector<TSourceTable*> tables;
  for (auto& t : query.FSourceTables) tables.push_back(t.get());
  // Chains the tables as a to b and b to c; the last one gets no join. The joins hold plain
  // pointers to both tables, so freeing a table before a join that still uses it would leave that
  // pointer dangling.
  for (size_t i = 0; i + 1 < tables.size(); ++i)
    tables[i]->FJoins.push_back(
        std::make_unique<TJoin>(tables[i], tables[i + 1], nullptr, jtInner));
  Statements.clear();  // frees the query with its joins and cursors under the sanitizers
}

}  // namespace
}  // namespace arca::test_support
