#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "tests/dbengine/sql/select_test_support.h"

namespace arca::test_support {
namespace {

using Rows = std::vector<std::string>;

// One integer parameter of a statement: its type and value, or NULL.
struct TKeyParameter {
  uint8_t DataType = dtInteger;
  int64_t Value = 0;
  bool Null = false;
};

// Executes with the one parameter; the rows sorted, and the plan without its timing line in Plan
// when given.
Rows ExecuteWith(TQueryStatement& Statement, const TKeyParameter& Parameter,
                 std::string* Plan = nullptr) {
  TFieldDefinition definition;
  definition.FieldNum = 1;
  definition.DataType = Parameter.DataType;
  definition.DataSize = Parameter.DataType == dtSmallInt   ? 2
                        : Parameter.DataType == dtLargeInt ? 8
                                                           : 4;
  uint8_t buffer[1 + sizeof(int64_t)] = {Parameter.Null ? uint8_t(0) : uint8_t(1)};
  if (Parameter.DataType == dtSmallInt)
    StoreFieldValue<int16_t>(buffer + 1, static_cast<int16_t>(Parameter.Value));
  else if (Parameter.DataType == dtLargeInt)
    StoreFieldValue<int64_t>(buffer + 1, Parameter.Value);
  else
    StoreFieldValue<int32_t>(buffer + 1, static_cast<int32_t>(Parameter.Value));
  const TFieldDefinition* definitions[] = {&definition};
  TDataCursor* result = nullptr;
  std::string plan;
  Statement.ExecuteStatement(result, 1, definitions, buffer, Plan != nullptr, plan);
  if (Plan != nullptr) *Plan = plan.substr(0, plan.find(">>>>>"));
  Rows rows = ResultRows(*result);
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Executes with one text parameter.
Rows ExecuteWithText(TQueryStatement& Statement, const std::string& Text) {
  TFieldDefinition definition;
  definition.FieldNum = 1;
  definition.DataType = dtString;
  definition.DataSize = 21;
  std::vector<uint8_t> buffer(1 + definition.DataSize, 0);
  buffer[0] = 1;
  std::copy(Text.begin(), Text.end(), buffer.begin() + 1);
  const TFieldDefinition* definitions[] = {&definition};
  TDataCursor* result = nullptr;
  std::string plan;
  Statement.ExecuteStatement(result, 1, definitions, buffer.data(), false, plan);
  Rows rows = ResultRows(*result);
  std::sort(rows.begin(), rows.end());
  return rows;
}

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

TEST_F(SelectKeyRanges, AJoinValueOfAnotherJoinedTableIsReadFromItsCurrentRecord) {
  // c's range takes p's field from p's record: p without a match (a.K = 9, a.K NULL) must give
  // the NULL key, not the bytes of p's record before.
  const char* chain =
      "SELECT a.ID, p.ID, c.ID FROM A a LEFT OUTER JOIN Plain p ON p.ID = a.K + 10 "
      "LEFT OUTER JOIN B c ON c.K = p.K ORDER BY 1, 2, 3";
  ExpectSameAnswer(chain);
  const Rows rows = Select(chain);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                          [](const std::string& row) { return row.rfind("4|", 0) == 0; }),
            1);
  ExpectSameAnswer(
      "SELECT a.ID, p.ID, c.ID FROM A a INNER JOIN Plain p ON p.ID = a.K + 10 "
      "INNER JOIN B c ON c.K = p.K ORDER BY 1, 2, 3");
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

TEST_F(SelectKeyRanges, APreparedJoinSeesRowsWrittenBetweenExecutions) {
  // The probed table's key range goes between executions; rows written to either table since
  // are read by the next execution, and the table reads whole again afterwards.
  TQueryStatement& join = PrepareSql(
      "SELECT a.ID, b.ID FROM A a INNER JOIN B b ON b.K = a.K WHERE a.ID <= 2 "
      "ORDER BY 1, 2");
  EXPECT_EQ(Execute(join), (Rows{"1|10", "1|13", "2|11", "2|15"}));
  Execute(PrepareSql("INSERT INTO B (ID, K, V) VALUES (18, 2, 'altro')"));
  Execute(PrepareSql("DELETE FROM B WHERE ID = 11"));
  EXPECT_EQ(Execute(join), (Rows{"1|10", "1|13", "1|18", "2|15"}));
  Execute(PrepareSql("INSERT INTO A (ID, K) VALUES (0, 5)"));
  EXPECT_EQ(Execute(join), (Rows{"0|14", "1|10", "1|13", "1|18", "2|15"}));
  EXPECT_EQ(Select("SELECT COUNT(*) FROM B"), (Rows{"6"}));
}

TEST_F(SelectKeyRanges, APreparedLookupAnswersEveryParameterAsAFreshStatementWould) {
  // Values of the field's type, of other integer types (negative, and beyond the field's range),
  // NULL, a key without rows, repeats: the range of the last execution is moved where it can be
  // and placed afresh where not.
  for (const std::string table : {"B", "Plain"})
    Execute(PrepareSql("INSERT INTO " + table + " (ID, K, V) VALUES (17, -1, 'meno')"));
  const std::vector<TKeyParameter> parameters{
      {dtInteger, 2},  {dtInteger, 3},       {dtInteger, 99}, {dtInteger, 0, true},
      {dtInteger, 2},  {dtSmallInt, 5},      {dtInteger, 5},  {dtSmallInt, -1},
      {dtInteger, -1}, {dtLargeInt, 3},      {dtInteger, 3},  {dtLargeInt, (int64_t{1} << 32) + 2},
      {dtInteger, 2},  {dtInteger, 0, true}, {dtInteger, 2}};
  for (const std::string text :
       {"SELECT ID, V FROM B WHERE K = ?", "SELECT ID FROM B WHERE K = ? AND V <> 'due'",
        "SELECT ID FROM B WHERE V <> 'due' AND K = ?", "SELECT ID FROM B WHERE K = ? + 1"}) {
    SCOPED_TRACE(text);
    std::string plainText = text;
    plainText.replace(plainText.find(" B "), 3, " Plain ");
    TQueryStatement& indexed = PrepareSql(text);
    TQueryStatement& plain = PrepareSql(plainText);
    for (size_t i = 0; i < parameters.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(ExecuteWith(indexed, parameters[i]), ExecuteWith(plain, parameters[i]));
    }
    // A plan is the one a fresh statement writes.
    std::string again;
    std::string fresh;
    const Rows rows = ExecuteWith(indexed, {dtInteger, 3}, &again);
    EXPECT_EQ(ExecuteWith(PrepareSql(text), {dtInteger, 3}, &fresh), rows);
    EXPECT_EQ(again, fresh);
    EXPECT_EQ(ExecuteWith(indexed, {dtInteger, 2}), ExecuteWith(plain, {dtInteger, 2}));
  }
  // A moved range reads the rows added since the last execution.
  TQueryStatement& point = PrepareSql("SELECT ID FROM B WHERE K = ?");
  EXPECT_EQ(ExecuteWith(point, {dtInteger, 5}), (Rows{"14"}));
  Execute(PrepareSql("INSERT INTO B (ID, K, V) VALUES (16, 5, 'altro')"));
  EXPECT_EQ(ExecuteWith(point, {dtInteger, 5}), (Rows{"14", "16"}));
  EXPECT_EQ(ExecuteWith(point, {dtInteger, 2}), (Rows{"10", "13"}));
}

TEST_F(SelectKeyRanges, APreparedLookupVerifiesAParameterOfAnotherShapeAgain) {
  // A text where an integer stood is refused at every execution, and so is an integer, NULL or
  // not, where a text field is compared; the next fitting parameter answers.
  TQueryStatement& point = PrepareSql("SELECT ID FROM B WHERE K = ?");
  EXPECT_EQ(ExecuteWith(point, {dtInteger, 5}), (Rows{"14"}));
  EXPECT_ANY_THROW(ExecuteWithText(point, "abc"));
  EXPECT_ANY_THROW(ExecuteWithText(point, "abc"));
  EXPECT_EQ(ExecuteWith(point, {dtInteger, 2}), (Rows{"10", "13"}));
  TQueryStatement& text = PrepareSql("SELECT ID FROM B WHERE V = ?");
  EXPECT_EQ(ExecuteWithText(text, "tre"), (Rows{"11"}));
  EXPECT_ANY_THROW(ExecuteWith(text, {dtInteger, 0, true}));
  EXPECT_ANY_THROW(ExecuteWith(text, {dtInteger, 3}));
  EXPECT_EQ(ExecuteWithText(text, "bis"), (Rows{"13"}));
}

}  // namespace
}  // namespace arca::test_support
