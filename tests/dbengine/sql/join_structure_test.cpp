#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dbengine/sql/statement_model.h"
#include "dbengine/storage/values/data_types.h"
#include "tests/dbengine/sql/select_test_support.h"

namespace arca::test_support {
namespace {

using Rows = std::vector<std::string>;

class JoinStructure : public SelectTest {
 protected:
  void SetUp() override {
    SelectTest::SetUp();
    std::vector<TRow> many;
    for (int i = 1; i <= 60; ++i) many.push_back({std::to_string(i), std::to_string(i % 3)});
    MakeTable("Grande", {{"ID", dtInteger}, {"K", dtInteger}}, many, {{1}}, {{{2}}});
    MakeTable("Piccola", {{"K", dtInteger}, {"NOME", dtString, 10}}, {{"0", "zero"}, {"1", "uno"}},
              {{1}});
    MakeTable("Terza", {{"K", dtInteger}, {"X", dtInteger}}, {{"1", "10"}, {"2", "20"}}, {{1}});
  }

  // The join tree after preparation as "source>target:type" items in table order, and the
  // invariants every tree keeps.
  static std::string JoinTree(const TDataQuery& query) {
    std::string text;
    std::map<const TSourceTable*, int> parents;
    for (size_t i = 0; i < query.FSourceTables.size(); ++i) {
      const TSourceTable& table = *query.FSourceTables[i];
      EXPECT_EQ(table.FJoinOrder, i + 1) << table.FAliasName;
      for (const auto& join : table.FJoins) {
        ++parents[join->FTargetTable];
        EXPECT_LT(join->FSourceTable->FJoinOrder, join->FTargetTable->FJoinOrder);
        if (!text.empty()) text += ' ';
        text += table.FAliasName + ">" + join->FTargetTable->FAliasName + ":" +
                std::to_string(join->FJoinType);
      }
    }
    for (size_t i = 1; i < query.FSourceTables.size(); ++i)
      EXPECT_EQ(parents[query.FSourceTables[i].get()], 1) << query.FSourceTables[i]->FAliasName;
    EXPECT_EQ(parents[query.FSourceTables.front().get()], 0);
    return text;
  }
};

TEST_F(JoinStructure, TreesAfterPreparation) {
  // A cartesian product, a WHERE join and an ON join.
  EXPECT_EQ(JoinTree(*PrepareSql("SELECT * FROM Grande g, Piccola p").DataQuery()), "g>p:0");
  EXPECT_EQ(JoinTree(*PrepareSql("SELECT * FROM Grande g, Piccola p WHERE g.K = p.K").DataQuery()),
            "g>p:1");
  TQueryStatement& left =
      PrepareSql("SELECT * FROM Grande g LEFT OUTER JOIN Piccola p ON g.K = p.K WHERE g.ID = p.K");
  EXPECT_EQ(JoinTree(*left.DataQuery()), "g>p:2");
  EXPECT_NE(left.DataQuery()->FScanExpressionTokens, nullptr);
  // RIGHT OUTER runs as LEFT OUTER from the other side.
  TQueryStatement& right =
      PrepareSql("SELECT * FROM Grande g RIGHT OUTER JOIN Piccola p ON g.K = p.K");
  EXPECT_EQ(JoinTree(*right.DataQuery()), "p>g:2");
  EXPECT_EQ(right.DataQuery()->FSourceTables.front()->FAliasName, "p");
  EXPECT_EQ(JoinTree(*PrepareSql("SELECT * FROM Grande g, Piccola p, Terza t WHERE "
                                 "p.K = t.K AND g.K = p.K")
                          .DataQuery()),
            "g>p:1 p>t:1");
  // A WHERE comparison of two tables' expressions is a scan condition.
  TQueryStatement& scan = PrepareSql("SELECT * FROM Grande g, Piccola p WHERE g.K + 1 = p.K + 1");
  EXPECT_EQ(JoinTree(*scan.DataQuery()), "g>p:0");
  EXPECT_NE(scan.DataQuery()->FScanExpressionTokens, nullptr);
}

TEST_F(JoinStructure, JoinConditionsReduce) {
  TQueryStatement& inner =
      PrepareSql("SELECT g.ID FROM Grande g INNER JOIN Piccola p ON g.K = p.K AND p.NOME = 'uno'");
  const TDataQuery& query = *inner.DataQuery();
  ASSERT_EQ(query.FSourceTables.front()->FJoins.size(), 1u);
  EXPECT_EQ(query.FSourceTables.front()->FJoins.front()->FJoinTokens->TokenOperator, eoEQ);
  EXPECT_NE(query.FWhereExpressionTokens, nullptr);
  EXPECT_EQ(Execute(inner).size(), 20u);
  // A LEFT OUTER condition on the target alone that no index serves is evaluated per row.
  TQueryStatement& outer = PrepareSql(
      "SELECT g.ID, p.NOME FROM Grande g LEFT OUTER JOIN Piccola p ON p.NOME LIKE '%no' "
      "WHERE g.ID < 3");
  EXPECT_NE(outer.DataQuery()->FSourceTables[1]->FJoinScanTokens, nullptr);
  EXPECT_EQ(Execute(outer), (Rows{"1|uno", "2|uno"}));
}

// The optimiser makes the small table the driver when the joins stay served by indexes; never
// under NOJOINOPTIMIZE, and the rows are the same either way.
TEST_F(JoinStructure, SmallerTableDrives) {
  const std::string text =
      "SELECT g.ID, p.NOME FROM Grande g, Piccola p WHERE g.K = p.K ORDER BY 1";
  TQueryStatement& optimised = PrepareSql(text);
  const Rows rows = Execute(optimised);
  EXPECT_EQ(rows.size(), 40u);
  EXPECT_EQ(optimised.DataQuery()->FSourceTables.front()->FAliasName, "p");
  TQueryStatement& fixed = PrepareSql(text + " NOJOINOPTIMIZE");
  EXPECT_EQ(Execute(fixed), rows);
  EXPECT_EQ(fixed.DataQuery()->FSourceTables.front()->FAliasName, "g");
}

TEST_F(JoinStructure, JoinErrors) {
  EXPECT_NE(PrepareSqlError("SELECT * FROM Grande g INNER JOIN Piccola p ON p.K = t.K INNER "
                            "JOIN Terza t ON t.K = g.K")
                .Message.find("Table correlation name t in JOIN clause expression is invalid"),
            std::string::npos);
  // A condition on the target alone joins it to the table before it.
  EXPECT_EQ(Select("SELECT g.ID, p.NOME FROM Grande g INNER JOIN Piccola p ON p.K = 1 WHERE "
                   "g.ID <= 2"),
            (Rows{"1|uno", "2|uno"}));
  EXPECT_NE(PrepareSqlError("SELECT * FROM Grande g, Piccola g").Message.find("Duplicate"),
            std::string::npos);
}

}  // namespace
}  // namespace arca::test_support
