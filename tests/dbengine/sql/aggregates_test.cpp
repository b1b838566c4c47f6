#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "dbengine/storage/values/data_types.h"
#include "tests/dbengine/sql/select_test_support.h"

namespace arca::test_support {
namespace {

using Rows = std::vector<std::string>;

class Aggregates : public SelectTest {
 protected:
  void SetUp() override {
    SelectTest::SetUp();
    MakeTable("Misure",
              {{"GRUPPO", dtString, 10},
               {"N", dtInteger},
               {"PICCOLO", dtSmallInt},
               {"X", dtFloat},
               {"GIORNO", dtDate},
               {"NOME", dtString, 20}},
              {{"a", "1", "1", "2", "2020-01-01", "uno"},
               {"a", "2", "2", "4", "2020-01-03", "due"},
               {"b", "3", std::nullopt, "4", "2020-01-05", "tre"},
               {"b", std::nullopt, std::nullopt, "4", std::nullopt, std::nullopt},
               {"c", std::nullopt, std::nullopt, "5", "2020-01-09", "cinque"},
               {"c", std::nullopt, std::nullopt, "5", std::nullopt, "sei"},
               {"d", "7", "7", "7", "2021-06-30", "sette"},
               {"d", "9", "9", "9", "2021-07-02", "nove"}});
    MakeTable("Vuota", {{"N", dtInteger}, {"X", dtFloat}}, {});
  }
};

// A group whose argument is NULL in every row counts 0, also with one row.
TEST_F(Aggregates, CountOfNullsIsZero) {
  EXPECT_EQ(Select("SELECT GRUPPO, COUNT(N), COUNT(*) FROM Misure GROUP BY GRUPPO"),
            (Rows{"a|2|2", "b|1|2", "c|0|2", "d|2|2"}));
  EXPECT_EQ(Select("SELECT COUNT(N) FROM Misure WHERE GRUPPO = 'c'"), (Rows{"0"}));
  EXPECT_EQ(Select("SELECT GRUPPO, COUNT(N) FROM Misure WHERE NOME = 'sei' GROUP BY GRUPPO"),
            (Rows{"c|0"}));
}

TEST_F(Aggregates, SumsAveragesAndTypes) {
  TQueryStatement& sums =
      PrepareSql("SELECT SUM(PICCOLO), SUM(N), AVG(N), AVG(X), MIN(N), MAX(N) FROM Misure");
  EXPECT_EQ(Execute(sums), (Rows{"19|22|4|5|1|9"}));
  const TDataQuery& query = *sums.DataQuery();
  EXPECT_EQ(query.FResultFields[0]->FResultDataType, dtInteger);
  EXPECT_EQ(query.FResultFields[1]->FResultDataType, dtLargeInt);
  // AVG of INTEGER truncates; of FLOAT divides.
  EXPECT_EQ(Select("SELECT GRUPPO, AVG(N), AVG(X) FROM Misure WHERE GRUPPO = 'a' GROUP BY GRUPPO"),
            (Rows{"a|1|3"}));
  EXPECT_EQ(Select("SELECT COUNT(*), SUM(N), MAX(X) FROM Vuota"), (Rows{"0|NULL|NULL"}));
}

// The sample deviation, 0 for one value and for equal values, never NaN.
TEST_F(Aggregates, StdDevIsStable) {
  MakeTable("Serie", {{"G", dtInteger}, {"V", dtFloat}},
            {{"1", "2"},
             {"1", "4"},
             {"1", "4"},
             {"1", "4"},
             {"1", "5"},
             {"1", "5"},
             {"1", "7"},
             {"1", "9"},
             {"2", "1000000000.1"},
             {"2", "1000000000.1"},
             {"2", "1000000000.1"},
             {"3", "42"}});
  EXPECT_EQ(Select("SELECT G, STDDEV(V) FROM Serie GROUP BY G"),
            (Rows{"1|2.138089935", "2|0", "3|0"}));
  EXPECT_EQ(Select("SELECT STDDEV(V) FROM Serie WHERE G = 2"), (Rows{"0"}));
}

// The average of dates is a date, also where the sum of the day numbers passes 32 bits.
TEST_F(Aggregates, AverageOfDatesDoesNotOverflow) {
  std::vector<TRow> rows;
  for (int i = 0; i < 4000; ++i) rows.push_back({i % 2 == 0 ? "2020-01-01" : "2020-01-03"});
  MakeTable("Date", {{"D", dtDate}}, rows);
  EXPECT_EQ(Select("SELECT AVG(D) FROM Date"), (Rows{"2020-01-02"}));
  EXPECT_EQ(Select("SELECT GRUPPO, AVG(GIORNO) FROM Misure GROUP BY GRUPPO"),
            (Rows{"a|2020-01-02", "b|2020-01-05", "c|2020-01-09", "d|2021-07-01"}));
}

TEST_F(Aggregates, ListRunningSumsAndExpressions) {
  EXPECT_EQ(Select("SELECT GRUPPO, LIST(NOME, '; ') FROM Misure WHERE GRUPPO = 'a' GROUP BY "
                   "GRUPPO"),
            (Rows{"a|uno; due"}));
  EXPECT_EQ(Select("SELECT LIST(NOME) FROM Misure WHERE GRUPPO = 'd'"), (Rows{"sette,nove"}));
  EXPECT_EQ(Select("SELECT GRUPPO, RUNSUM(X) FROM Misure GROUP BY GRUPPO"),
            (Rows{"a|6", "b|14", "c|24", "d|40"}));
  EXPECT_EQ(Select("SELECT GRUPPO, SUM(X) * 2 + COUNT(*) FROM Misure GROUP BY GRUPPO"),
            (Rows{"a|14", "b|18", "c|22", "d|34"}));
  EXPECT_EQ(Select("SELECT GRUPPO, SUM(X) FROM Misure GROUP BY GRUPPO HAVING SUM(X) >= 10"),
            (Rows{"c|10", "d|16"}));
  EXPECT_EQ(Select("SELECT MAX(N) FROM Misure WHERE N < 0"), (Rows{"NULL"}));
}

// MIN and MAX of a field that leads an index read the table through it.
TEST_F(Aggregates, SimpleFunctionsThroughAnIndex) {
  MakeTable("Indicizzata", {{"K", dtInteger}, {"V", dtInteger}},
            {{"5", "-5"}, {"3", std::nullopt}, {"9", "-3"}, {std::nullopt, "1"}}, {},
            {{{1}}, {{2}, false, false, true}});
  TQueryStatement& maximum = PrepareSql("SELECT MAX(K) FROM Indicizzata");
  EXPECT_TRUE(maximum.DataQuery()->FSimpleFunctionResult);
  EXPECT_EQ(Execute(maximum), (Rows{"9"}));
  EXPECT_EQ(Select("SELECT MIN(K) FROM Indicizzata"), (Rows{"3"}));
  EXPECT_EQ(Select("SELECT MAX(V) FROM Indicizzata"), (Rows{"1"}));
  EXPECT_EQ(Select("SELECT MIN(V) FROM Indicizzata"), (Rows{"-5"}));
  EXPECT_EQ(Select("SELECT COUNT(*) FROM Indicizzata WHERE K > 4"), (Rows{"2"}));
  EXPECT_FALSE(PrepareSql("SELECT MAX(K + 1) FROM Indicizzata").DataQuery()->FSimpleFunctionResult);
}

TEST_F(Aggregates, HavingErrors) {
  const TErrorReport without = PrepareSqlError("SELECT COUNT(*) FROM Misure HAVING COUNT(*) > 1");
  EXPECT_NE(without.Message.find("A GROUP BY clause must exist in order to use the HAVING clause"),
            std::string::npos)
      << without.Message;
  const TErrorReport missing =
      PrepareSqlError("SELECT GRUPPO, COUNT(*) FROM Misure GROUP BY GRUPPO HAVING SUM(X) > 10");
  EXPECT_NE(missing.Message.find("Expression in HAVING clause not found in source columns"),
            std::string::npos)
      << missing.Message;
}

// Many groups met in an order unlike their keys' (and a NULL key): every group is found through
// the result's indexes, in key order, with ties of an ORDER BY in the order the groups were met.
TEST_F(Aggregates, ManyGroupsMetOutOfOrder) {
  constexpr int32_t kGroups = 300;
  std::vector<TRow> rows;
  std::map<int32_t, std::vector<int32_t>> model;  // key (-1: NULL) -> values
  std::vector<int32_t> met;
  for (int32_t i = 0; i < 3 * kGroups; ++i) {
    // Two rows of each group, then more rows for a few groups.
    const int32_t key = i % 50 == 7 ? -1 : i < 2 * kGroups ? (i * 7919) % kGroups : (i * 7) % 45;
    rows.push_back({key < 0 ? TCell() : TCell(std::to_string(key)), std::to_string(i % 13)});
    if (model[key].empty()) met.push_back(key);
    model[key].push_back(i % 13);
  }
  MakeTable("Sparsi", {{"K", dtInteger}, {"V", dtInteger}}, rows);
  auto text = [&](int32_t key) {
    const std::vector<int32_t>& values = model[key];
    int64_t sum = 0;
    for (const int32_t v : values) sum += v;
    return (key < 0 ? std::string("NULL") : std::to_string(key)) + "|" +
           std::to_string(values.size()) + "|" + std::to_string(sum) + "|" +
           std::to_string(*std::min_element(values.begin(), values.end())) + "|" +
           std::to_string(*std::max_element(values.begin(), values.end()));
  };
  Rows byKey;
  for (const auto& [key, values] : model) byKey.push_back(text(key));
  EXPECT_EQ(Select("SELECT K, COUNT(*), SUM(V), MIN(V), MAX(V) FROM Sparsi GROUP BY K"), byKey);
  // Sorted by the count, descending: ties keep the order in which the groups were met.
  std::vector<int32_t> counted = met;
  std::stable_sort(counted.begin(), counted.end(),
                   [&](int32_t a, int32_t b) { return model[a].size() > model[b].size(); });
  Rows byCount;
  for (const int32_t key : counted) byCount.push_back(text(key));
  EXPECT_EQ(Select("SELECT K, COUNT(*) AS QUANTI, SUM(V), MIN(V), MAX(V) FROM Sparsi GROUP BY K "
                   "ORDER BY QUANTI DESC"),
            byCount);
  // HAVING deletes rows from the result's indexes after they were filled.
  Rows often;
  for (const auto& [key, values] : model)
    if (values.size() > 3) often.push_back(text(key));
  EXPECT_EQ(Select("SELECT K, COUNT(*), SUM(V), MIN(V), MAX(V) FROM Sparsi GROUP BY K "
                   "HAVING COUNT(*) > 3"),
            often);
}

// More groups than are gathered in memory at once: the groups written earlier take in the rows
// that come after, and their averages are finished in the table.
TEST_F(Aggregates, GroupsBeyondWhatIsGatheredAtOnceFoldIntoTheTable) {
  constexpr int32_t kGroups = 17000;
  std::vector<TRow> rows;
  for (int32_t i = 0; i < 2 * kGroups; ++i)
    rows.push_back({std::to_string(i % kGroups), std::to_string(i)});
  MakeTable("Molti", {{"K", dtInteger}, {"V", dtInteger}}, rows);
  const Rows result = Select("SELECT K, COUNT(*), SUM(V), AVG(V) FROM Molti GROUP BY K");
  ASSERT_EQ(result.size(), size_t(kGroups));
  for (int32_t k : {0, 1, 16383, 16384, kGroups - 1})
    EXPECT_EQ(result[size_t(k)], std::to_string(k) + "|2|" + std::to_string(2 * k + kGroups) + "|" +
                                     std::to_string(k + kGroups / 2));
}

}  // namespace
}  // namespace arca::test_support
