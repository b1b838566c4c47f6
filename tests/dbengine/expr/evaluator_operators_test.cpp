// The evaluator's operators: the NULL rules of the comparisons, AND, OR and NOT, the extended
// predicates, and the result types of the arithmetic with wrap, division and MOD by zero.
#include <gtest/gtest.h>

#include <string>

#include "dbengine/expr/evaluation_links.h"
#include "dbengine/expr/expression_evaluator.h"
#include "dbengine/storage/values/data_types.h"
#include "tests/dbengine/expr/evaluator_test_support.h"

namespace arca::test_support {
namespace {

class EvaluatorOperatorsTest : public EvaluatorTest {};

// Six comparisons of two text fields and of two number fields, with both, one or no operand
// NULL. Ordering comparisons of texts compare the buffers (a NULL text holds the empty text) and
// ignore the null flags; everything else follows the NULL table.
TEST_F(EvaluatorOperatorsTest, NullRuleMatrix) {
  struct TCase {
    const char* Left;         // nullptr: NULL
    const char* Right;        // nullptr: NULL
    const char* Expected[6];  // =, <>, >, <, >=, <=
  };
  // The order must match the columns of Expected, which are picked by the same index.
  const char* const kOperators[6] = {"=", "<>", ">", "<", ">=", "<="};
  // With exactly one NULL, only <> is true. Two NULLs count as equal, so >= and <= hold for them
  // as well.
  const TCase kNumbers[] = {
      {nullptr, nullptr, {"TRUE", "FALSE", "FALSE", "FALSE", "TRUE", "TRUE"}},
      {nullptr, "2", {"FALSE", "TRUE", "FALSE", "FALSE", "FALSE", "FALSE"}},
      {"1", nullptr, {"FALSE", "TRUE", "FALSE", "FALSE", "FALSE", "FALSE"}},
      {"1", "2", {"FALSE", "TRUE", "FALSE", "TRUE", "FALSE", "TRUE"}},
      {"2", "2", {"TRUE", "FALSE", "FALSE", "FALSE", "TRUE", "TRUE"}},
  };
  // The rows with one NULL differ from the numbers: the empty text sorts before "b", so NULL < 'b'
  // and NULL <= 'b' are true.
  const TCase kTexts[] = {
      {nullptr, nullptr, {"TRUE", "FALSE", "FALSE", "FALSE", "TRUE", "TRUE"}},
      {nullptr, "b", {"FALSE", "TRUE", "FALSE", "TRUE", "FALSE", "TRUE"}},
      {"a", nullptr, {"FALSE", "TRUE", "TRUE", "FALSE", "TRUE", "FALSE"}},
      {"a", "b", {"FALSE", "TRUE", "FALSE", "TRUE", "FALSE", "TRUE"}},
      {"b", "b", {"TRUE", "FALSE", "FALSE", "FALSE", "TRUE", "TRUE"}},
  };
  // Sets both fields for every row, so no value or null flag is carried over from the row before.
  auto run = [&](const char* left, const char* right, const TCase& c) {
    c.Left != nullptr ? Record.Set(left, c.Left) : Record.SetNull(left);
    c.Right != nullptr ? Record.Set(right, c.Right) : Record.SetNull(right);
    for (int op = 0; op < 6; ++op) {
      const std::string text = std::string(left) + " " + kOperators[op] + " " + right;
      EXPECT_EQ(Value(text), c.Expected[op])
          << text << " with " << (c.Left ? c.Left : "NULL") << ", " << (c.Right ? c.Right : "NULL");
    }
  };
  for (const TCase& c : kNumbers) run("I", "SI", c);
  for (const TCase& c : kTexts) run("S", "T", c);
}

// S and B are NULL too, as no test value has been set. Predicates give two-valued results: LIKE on
// a NULL is FALSE, and NOT LIKE turns that into TRUE. IN treats NULL as equal to NULL, so a NULL
// in the list matches I. In the ESCAPE cases the doubled backslash is C++ spelling; the expression
// itself contains a single one.
TEST_F(EvaluatorOperatorsTest, NullLiteralsAndPredicates) {
  Record.SetNull("I");
  const std::pair<const char*, const char*> kCases[] = {
      {"NULL = NULL", "TRUE"},
      {"NULL <> NULL", "FALSE"},
      {"NULL > 1", "FALSE"},
      {"NULL >= NULL", "TRUE"},
      {"I IN (1, NULL)", "TRUE"},
      {"I IN (1, 2)", "FALSE"},
      {"I NOT IN (1, 2)", "TRUE"},
      {"S LIKE 'a%'", "FALSE"},
      {"S NOT LIKE 'a%'", "TRUE"},
      {"'abc' LIKE 'a%'", "TRUE"},
      {"'a%' LIKE 'a\\%' ESCAPE '\\'", "TRUE"},
      {"'ab' LIKE 'a\\%' ESCAPE '\\'", "FALSE"},
      {"3 BETWEEN 1 AND 5", "TRUE"},
      {"3 NOT BETWEEN 4 AND 5", "TRUE"},
      {"I BETWEEN 1 AND 5", "FALSE"},
      {"S = ''", "TRUE"},  // both NULL
      {"S >= ''", "TRUE"},
      {"NOT (I = 1)", "TRUE"},
      {"TRUE AND NULL", "FALSE"},
      {"B = 5", "FALSE"},
  };
  for (const auto& [text, expected] : kCases) EXPECT_EQ(Value(text), expected) << text;
  // A Boolean holding 1 equals any non-zero integer.
  Record.Set("B", "TRUE");
  EXPECT_EQ(Value("B = 5"), "TRUE");
  EXPECT_EQ(Value("B <> 0"), "TRUE");
}

TEST_F(EvaluatorOperatorsTest, AndOrSkipTheRightOperandWhenTheLeftDecides) {
  Record.Set("I", "1");
  // Load increments this counter for each field it reads. The AND, the OR and the IN that matches
  // its first item add nothing, so the single read expected below comes from BETWEEN.
  Record.Loads = 0;
  EXPECT_EQ(Value("FALSE AND I = 1"), "FALSE");
  EXPECT_EQ(Value("TRUE OR I = 1"), "TRUE");
  EXPECT_EQ(Value("1 IN (1, I)"), "TRUE");
  EXPECT_EQ(Value("0 BETWEEN 1 AND I"), "FALSE");
  EXPECT_EQ(Record.Loads, 1);  // only BETWEEN reads its bounds before testing
  EXPECT_EQ(Value("TRUE AND I = 1"), "TRUE");
}

TEST_F(EvaluatorOperatorsTest, FieldWithoutCallbackIsAnInternalError) {
  // Verification succeeds because Bind knows the field; only the evaluation below runs without a
  // load callback.
  Tree = Verified("I + 1");
  const TErrorReport error =
      CatchEngineError([&] { EvaluateExpression(Tree.get(), nullptr, nullptr, 0, nullptr); });
  EXPECT_EQ(error.Code, ARCA_SQLPARSE);
  EXPECT_NE(error.Message.find("Internal error: Column \"I\" specified illegally"),
            std::string::npos);
}

// Result type and value of the arithmetic operators over the fields' types.
TEST_F(EvaluatorOperatorsTest, ArithmeticResultTypeMatrix) {
  // The integer fields hold their type's maximum, so one step more shows where a result widens and
  // where it wraps. SI + SI widens to Integer and gives 65534, while I + 1 wraps to -2147483648
  // and I * 2 = 4294967294 wraps to -2.
  Record.Set("SI", "32767");
  Record.Set("W", "65535");
  Record.Set("I", "2147483647");
  Record.Set("L", "9223372036854775807");
  Record.Set("F", "2.5");
  Record.Set("C", "1.5");
  Record.SetCurrency("D", 12345);  // 1.2345 stored with 2 decimals: 1.23
  Record.Set("DT", "2024-02-28");
  Record.Set("TM", "10:00");
  Record.Set("TS", "2024-02-28 10:00");
  Record.Set("S", "ab");
  // MOD keeps the sign of its left operand, and the smallest integer MOD -1 must give 0, although
  // the plain C++ operation overflows. BCD results have two decimals: 1.23 * 1.23 = 1.5129 gives
  // 1.51. Times count milliseconds, so 10:00 is 36000000, and a date subtracted from a timestamp
  // counts as its midnight.
  const std::pair<const char*, const char*> kCases[] = {
      {"SI + SI", "Integer:65534"},
      {"SI + W", "Integer:98302"},
      {"I + 1", "Integer:-2147483648"},
      {"I * 2", "Integer:-2"},
      {"-I - 2", "Integer:2147483647"},
      {"L + 1", "LargeInt:-9223372036854775808"},
      {"I + L", "LargeInt:-9223372034707292162"},
      {"SI - L", "LargeInt:-9223372036854743040"},
      {"7 / 2", "Float:3.5"},
      {"I / 0", "Float:NULL"},
      {"1.0 / 0.0", "Float:NULL"},
      {"7 MOD 2", "Integer:1"},
      {"-7 MOD 2", "Integer:-1"},
      {"7 MOD -2", "Integer:1"},
      {"1 MOD 0", "Integer:NULL"},
      {"L MOD 10", "LargeInt:7"},
      {"(0 - 2147483647 - 1) MOD -1", "Integer:0"},
      {"F + I", "Float:2147483649.5"},
      {"F * 2", "Float:5"},
      {"C * 2", "Money:3"},
      {"D + 1", "BCD:2.23"},
      {"D * D", "BCD:1.51"},
      {"D / 3", "BCD:0.41"},
      {"D / 0", "BCD:NULL"},
      {"D + F", "Float:3.73"},
      {"DT + 1", "Date:2024-02-29"},
      {"2 + DT", "Date:2024-03-01"},
      {"DT - 28", "Date:2024-01-31"},
      {"DT - DT", "Integer:0"},
      {"TM + 1", "Time:36000001"},
      {"TM - TM", "Integer:0"},
      {"TS + 60000", "Timestamp:2024-02-28 10:01"},
      {"TS - TS", "Float:0"},
      {"TS - DT", "Float:36000000"},
      {"S + 'cd'", "String:'abcd'"},
      {"'x' || S || 'y'", "String:'xaby'"},
      {"-SI", "SmallInt:-32767"},
      {"-F", "Float:-2.5"},
      {"-D", "BCD:-1.23"},
      {"I + NULL", "Integer:NULL"},
  };
  for (const auto& [text, expected] : kCases) EXPECT_EQ(Typed(text), expected) << text;
  // Four characters and the terminating zero.
  EXPECT_EQ(Evaluate("S + 'cd'").DataSize(), 5);
  // Text concatenation does not test null flags: a NULL text adds nothing.
  Record.SetNull("T");
  EXPECT_EQ(Typed("S + T"), "String:'ab'");
  Record.Set("SI", "-32768");
  // 32768 does not fit in 16 bits, so the negation wraps back to the same value instead of
  // widening the type.
  EXPECT_EQ(Typed("-SI"), "SmallInt:-32768");
}

// BY is four bytes wide, which "abc" and its zero fill exactly.
TEST_F(EvaluatorOperatorsTest, BytesCompareByteWise) {
  Record.Set("BY", "abc");
  EXPECT_EQ(Value("BY = BY"), "TRUE");
  EXPECT_EQ(Value("BY <> BY"), "FALSE");
  Record.SetNull("BY");
  EXPECT_EQ(Value("BY = BY"), "TRUE");
}

TEST_F(EvaluatorOperatorsTest, TextComparisonsUseTheLocale) {
  constexpr int32_t kItalian = 0x0410;
  Record.Set("S", "\xE8");  // e grave
  Record.Set("T", "f");
  EXPECT_EQ(Value("S < T", kItalian), "TRUE");
  // Byte 0xE8 is 232 and 'f' is 102, so without a locale the accented letter sorts after f; under
  // the Italian rules it sorts with e, before it.
  EXPECT_EQ(Value("S < T", 0), "FALSE");  // byte order
  Record.Set("T", "e");
  EXPECT_EQ(Value("S = T", kItalian), "TRUE");  // accents are not compared
  Record.Set("T", "E");
  EXPECT_EQ(Value("S = T", kItalian), "FALSE");  // case is
  EXPECT_EQ(Value("S LIKE 'e'", kItalian), "TRUE");
  EXPECT_EQ(Value("S LIKE 'E'", kItalian), "FALSE");
}

// The IN sub-query test asks the sub-query through its link.
class FakeSubSelect : public TSubSelectLink {
 public:
  void BuildSubSelectFilter(const TExpToken& value) override { Filtered = ValueText(value); }
  // Answers for the value last passed to BuildSubSelectFilter, so the filter has to be built
  // before the count is asked. Only "5" has a matching row.
  int32_t GetRecordCount() override { return Filtered == "5" ? 1 : 0; }
  std::string Filtered;
};

// Verified excludes sub-selects from parsing, so the node is put together by hand and must carry
// the operator, the Boolean type and its two-byte size itself.
TEST_F(EvaluatorOperatorsTest, InSubSelectAsksTheSubQuery) {
  FakeSubSelect subQuery;
  for (const TExpOperator op : {eoSUBIN, eoNOTSUBIN}) {
    TExpTokenTreePtr node(new TExpToken);
    node->TokenType = etEXTBINARY;
    node->TokenOperator = op;
    node->DataType = dtBoolean;
    node->SetDataSize(2);
    TExpTokenTreePtr value = Verified("I");
    TExpToken* holder = new TExpToken;
    holder->TokenType = etFIELD;
    holder->SourceObject = static_cast<TSubSelectLink*>(&subQuery);
    // release() gives up the smart pointer's hold, so value does not delete a token that the node
    // still refers to.
    node->ArgumentExpTokens = {value.release(), holder};
    for (const char* i : {"5", "6"}) {
      Record.Set("I", i);
      EvaluateExpression(node.get(), nullptr, &Record, 0, &TTestRecord::Load);
      EXPECT_EQ(subQuery.Filtered, i);
      // Both sides are truth values: a match must give TRUE for eoSUBIN and FALSE for eoNOTSUBIN,
      // and a miss the reverse.
      EXPECT_EQ(ValueText(*node), (std::string(i) == "5") == (op == eoSUBIN) ? "TRUE" : "FALSE");
    }
  }
}

}  // namespace
}  // namespace arca::test_support
