#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/storage/values/data_types.h"
#include "tests/dbengine/sql/select_test_support.h"

namespace arca::test_support {
namespace {

using Rows = std::vector<std::string>;

// Equalities on indexed keys are read as index ranges: every answer equals the one of the same
// table without the index, where the equalities are filters.
class SelectKeyRanges : public SelectTest {
 protected:
  void SetUp() override {
    SelectTest::SetUp();
    const std::vector<TRow> probes{
        {"1", "2"}, {"2", "3"}, {"3", std::nullopt}, {"4", "9"}, {"5", "2"}};
    MakeTable("A", {{"ID", dtInteger}, {"K", dtInteger}}, probes, {{1}});
    const std::vector<TRow> rows{
        {"10", "2", "due"}, {"11", "3", "tre"},    {"12", std::nullopt, "nulla"},
        {"13", "2", "bis"}, {"14", "5", "cinque"}, {"15", "3", std::nullopt}};
    const std::vector<TColumnShape> columns{
        {"ID", dtInteger}, {"K", dtInteger}, {"V", dtString, 10}};
    MakeTable("B", columns, rows, {{1}}, {{{2}}});
    MakeTable("Plain", columns, rows, {{1}});
  }

  // The rows of Text over B and over Plain, sorted unless the text orders them.
  void ExpectSameAnswer(std::string Text) {
    SCOPED_TRACE(Text);
    const Rows indexed = Select(Text);
    std::string plain = Text;
    for (size_t at = plain.find(" B "); at != std::string::npos; at = plain.find(" B ", at + 1))
      plain.replace(at, 3, " Plain ");
    EXPECT_EQ(Select(plain), indexed);
  }
};

TEST_F(SelectKeyRanges, JoinsAndWhereEqualitiesOnIndexedKeysAnswerAsFilters) {
  const char* queries[] = {
      "SELECT a.ID, b.ID FROM A a INNER JOIN B b ON b.K = a.K ORDER BY 1, 2",
      "SELECT a.ID, b.V FROM A a LEFT OUTER JOIN B b ON a.K = b.K ORDER BY 1, 2",
      "SELECT a.ID, b.ID FROM A a, B b WHERE a.K = b.K AND b.V <> 'bis' ORDER BY 1, 2",
      "SELECT b.ID, a.ID FROM B b INNER JOIN A a ON a.K = b.K WHERE b.K = 2 ORDER BY 1, 2",
      "SELECT ID, V FROM B WHERE K = 3 ORDER BY ID",
      "SELECT ID FROM B WHERE K = 2 AND V = 'due' ORDER BY ID",
      "SELECT ID FROM B WHERE K = 99 ORDER BY ID",
      "SELECT V FROM B WHERE K = 2 ORDER BY V TOP 1",
      "SELECT K, COUNT(*) FROM B WHERE K = 3 GROUP BY K",
      "SELECT DISTINCT K FROM B WHERE K = 2 ORDER BY K",
  };
  for (const char* query : queries) ExpectSameAnswer(query);
}

TEST_F(SelectKeyRanges, EveryExecutionReadsItsOwnRanges) {
  TQueryStatement& join = PrepareSql(
      "SELECT a.ID, b.ID FROM A a INNER JOIN B b ON b.K = a.K WHERE a.ID <= 2 "
      "ORDER BY 1, 2");
  const Rows expected{"1|10", "1|13", "2|11", "2|15"};
  EXPECT_EQ(Execute(join), expected);
  EXPECT_EQ(Execute(join), expected);
  TQueryStatement& point = PrepareSql("SELECT ID FROM B WHERE K = 5");
  EXPECT_EQ(Execute(point), (Rows{"14"}));
  Execute(PrepareSql("INSERT INTO B (ID, K, V) VALUES (16, 5, 'altro')"));
  EXPECT_EQ(Execute(point), (Rows{"14", "16"}));
  // The table's other readers see every record again.
  EXPECT_EQ(Select("SELECT COUNT(*) FROM B"), (Rows{"7"}));
}

}  // namespace
}  // namespace arca::test_support
