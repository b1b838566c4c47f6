// Filter preparation: goldens of the prepared copy (prefix LIKE, escapes, folding and clamping,
// trailing "*"), the wildcard test, and answers that must not change with preparation.
#include "dbengine/expr/filter_preparation.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dbengine/expr/expression_evaluator.h"
#include "dbengine/storage/values/data_types.h"
#include "tests/dbengine/expr/evaluator_test_support.h"

namespace arca::test_support {
namespace {

// Checks filter preparation mainly by turning prepared trees into short texts and comparing them
// with expected ones. A condition passes through Verified and BuildFilterTokens, and Prepared then
// walks the resulting tree recursively, naming operators through OperatorText. Where the selected
// rows matter more than the tree's shape, the original and the prepared tree are both evaluated on
// the same Record and their answers compared. The last two tests call the wildcard check and the
// constant conversion directly, without a tree.
std::string OperatorText(TExpOperator op) {
  static const std::map<TExpOperator, std::string> kNames = {
      {eoEQ, "EQ"},   {eoNE, "NE"},          {eoGT, "GT"},           {eoLT, "LT"},
      {eoGE, "GE"},   {eoLE, "LE"},          {eoAND, "AND"},         {eoOR, "OR"},
      {eoNOT, "NOT"}, {eoLIKE, "LIKE"},      {eoNOTLIKE, "NOTLIKE"}, {eoIN, "IN"},
      {eoADD, "ADD"}, {eoBETWEEN, "BETWEEN"}};
  const auto it = kNames.find(op);
  // Operators outside the table show their enum number, so UPPER appears as F31 and renumbering
  // the enum changes that golden.
  return it != kNames.end() ? it->second : "F" + std::to_string(op);
}

// Operators with their operands; etCOMPARE as CMP, its partial length after "/" when set;
// "/ci" for CaseInsensitive; constants by value and type, "!" when flagged invalid.
std::string Prepared(const TExpToken* token) {
  if (token == nullptr) return "nil";
  std::string flags;
  if (token->TokenType == etCOMPARE && token->PartialLength > 0)
    flags += "/" + std::to_string(token->PartialLength);
  // Fields and constants return without these flags, so a golden shows them only on operators.
  if (token->CaseInsensitive) flags += "/ci";
  switch (token->TokenType) {
    case etFIELD:
      return token->FieldName;
    case etCONST: {
      std::string text = ValueText(*token);
      // A NULL constant keeps the plain text NULL and shows no type.
      if (!token->IsNull) text = TypedValue(*token);
      return text + (token->InvalidValue ? "!" : "");
    }
    case etUNARY:
      return OperatorText(token->TokenOperator) + flags + "(" + Prepared(token->LeftExpToken) + ")";
    case etBINARY:
    case etCOMPARE:
      return (token->TokenType == etCOMPARE ? "CMP" : "") + OperatorText(token->TokenOperator) +
             flags + "(" + Prepared(token->LeftExpToken) + "," + Prepared(token->RightExpToken) +
             ")";
    // Tokens that keep their operands in the argument list end here, such as IN, BETWEEN and a
    // LIKE with an escape, which has three operands.
    default: {
      std::string text = OperatorText(token->TokenOperator) + flags + "(";
      for (size_t i = 0; i < token->ArgumentExpTokens.size(); ++i)
        text += (i > 0 ? "," : "") + Prepared(token->ArgumentExpTokens[i]);
      return text + ")";
    }
  }
}

class FilterPreparationTest : public EvaluatorTest {
 protected:
  TExpTokenTreePtr Prepare(std::string_view text, bool noPartialMatch, bool caseInsensitive) {
    // The source tree is kept in the fixture so that BothWays can evaluate it afterwards; the next
    // call replaces it.
    Tree = Verified(text, true);
    return BuildFilterTokens(Tree.get(), &Record, &TTestRecord::Load, noPartialMatch,
                             caseInsensitive, 0);
  }
  std::string Golden(std::string_view text, bool noPartialMatch = false,
                     bool caseInsensitive = false) {
    return Prepared(Prepare(text, noPartialMatch, caseInsensitive).get());
  }
  // The condition evaluated on the record directly and prepared.
  std::pair<std::string, std::string> BothWays(std::string_view text) {
    // Prepare must come first because it sets Tree. The two answers are compared as texts, so a
    // NULL that turns into FALSE counts as a difference.
    TExpTokenTreePtr prepared = Prepare(text, true, false);
    EvaluateExpression(Tree.get(), nullptr, &Record, 0, &TTestRecord::Load);
    EvaluateExpression(prepared.get(), nullptr, &Record, 0, &TTestRecord::Load);
    return {ValueText(*Tree), ValueText(*prepared)};
  }
};

TEST_F(FilterPreparationTest, TextEqualitiesAndTrailingStar) {
  // The star is dropped and the comparison limited to the 2 characters left. All trailing stars
  // go, so 'AB**' gives the same result, while a star inside the text is an ordinary character.
  EXPECT_EQ(Golden("S = 'AB*'"), "CMPEQ/2(S,String:'AB')");
  EXPECT_EQ(Golden("S = 'AB*'", true), "CMPEQ(S,String:'AB*')");
  EXPECT_EQ(Golden("S = 'AB**'"), "CMPEQ/2(S,String:'AB')");
  EXPECT_EQ(Golden("S = 'A*B'"), "EQ(S,String:'A*B')");
  // Without the star no prefix is left to compare, so the condition becomes a constant one: TRUE =
  // TRUE holds on every row and TRUE <> TRUE on none.
  EXPECT_EQ(Golden("S = '*'"), "EQ(Boolean:TRUE,Boolean:TRUE)");
  EXPECT_EQ(Golden("S <> '*'"), "NE(Boolean:TRUE,Boolean:TRUE)");
  EXPECT_EQ(Golden("S = 'abc'", false, true), "CMPEQ/ci(S,String:'abc')");
  // UPPER on both sides marks the comparison case-insensitive although the caller did not ask for
  // it, and the constant side is folded to 'ABC'.
  EXPECT_EQ(Golden("UPPER(S) = UPPER('abc')"), "EQ/ci(F31(S),String:'ABC')");
  // The prefix comparison selects AB and ABC, not A.
  TExpTokenTreePtr prepared = Prepare("S = 'AB*'", false, false);
  for (const auto& [name, expected] :
       std::map<std::string, std::string>{{"AB", "TRUE"}, {"ABC", "TRUE"}, {"A", "FALSE"}}) {
    Record.Set("S", name);
    EvaluateExpression(prepared.get(), nullptr, &Record, 0, &TTestRecord::Load);
    EXPECT_EQ(ValueText(*prepared), expected) << name;
  }
}

TEST_F(FilterPreparationTest, PrefixLikeAndEscapes) {
  EXPECT_EQ(Golden("S LIKE 'AB%'"), "CMPEQ/2(S,String:'AB')");
  EXPECT_EQ(Golden("S NOT LIKE 'AB%'"), "CMPNE/2(S,String:'AB')");
  // Only a literal prefix can become a comparison: the underscore stands for any character, so
  // this stays a LIKE.
  EXPECT_EQ(Golden("S LIKE 'A_B%'"), "LIKE(S,String:'A_B%')");
  EXPECT_EQ(Golden("S LIKE 'A%B'"), "LIKE(S,String:'A%B')");
  // SQL sees 'AB\%%'. The escaped % is a literal and the last one the wildcard, which leaves the
  // 3-character prefix AB%.
  EXPECT_EQ(Golden("S LIKE 'AB\\%%' ESCAPE '\\'"), "CMPEQ/3(S,String:'AB%')");
  EXPECT_EQ(Golden("S LIKE 'A\\%B%' ESCAPE '\\'"), "CMPEQ/3(S,String:'A%B')");
  // The only % is escaped, so there is no trailing wildcard and the LIKE keeps its escape operand.
  EXPECT_EQ(Golden("S LIKE '\\%' ESCAPE '\\'"), "LIKE(S,String:'\\%',String:'\\')");
  // LIKE '%' selects what the unprepared LIKE selects: every value that is not NULL.
  EXPECT_EQ(Golden("S LIKE '%'"), "NE(S,NULL)");
  EXPECT_EQ(Golden("S NOT LIKE '%%'"), "EQ(S,NULL)");
  for (const char* value : {"", "x"}) {
    Record.Set("S", value);
    for (const char* text : {"S LIKE '%'", "S NOT LIKE '%'", "S LIKE 'x%'", "S NOT LIKE 'x%'"}) {
      const auto [direct, prepared] = BothWays(text);
      EXPECT_EQ(direct, prepared) << text << " on '" << value << "'";
    }
  }
}

TEST_F(FilterPreparationTest, FoldingAndClamping) {
  EXPECT_EQ(Golden("QTA > 1 + 2"), "GT(QTA,Integer:3)");
  EXPECT_EQ(Golden("-5 < QTA"), "LT(Integer:-5,QTA)");
  // Constants are truncated toward zero and the operator is adjusted to match. The integers from
  // 2.5 upward start at 3, which is > 2; those above -2.5 start at -2, which is >= -2.
  EXPECT_EQ(Golden("QTA >= 2.5"), "GT(QTA,Integer:2)");
  EXPECT_EQ(Golden("QTA > -2.5"), "GE(QTA,Integer:-2)");
  EXPECT_EQ(Golden("QTA < 2.5"), "LE(QTA,Integer:2)");
  EXPECT_EQ(Golden("QTA <= -2.5"), "LT(QTA,Integer:-2)");
  EXPECT_EQ(Golden("QTA = 5.0"), "EQ(QTA,Integer:5)");
  // No integer equals 5.7, so the equality becomes a condition that is false on every row, and <>
  // one that is true on every row.
  EXPECT_EQ(Golden("QTA = 5.7"), "NE(Boolean:TRUE,Boolean:TRUE)");
  EXPECT_EQ(Golden("QTA <> 5.7"), "EQ(Boolean:TRUE,Boolean:TRUE)");
  // 100000 is clamped to 32767, the largest SmallInt, and flagged. The < must become <=, or a row
  // holding 32767 would be lost. In the next case > stays, since no SmallInt exceeds 32767.
  EXPECT_EQ(Golden("SI < 100000"), "LE(SI,SmallInt:32767!)");
  EXPECT_EQ(Golden("SI > 100000"), "GT(SI,SmallInt:32767!)");
  EXPECT_EQ(Golden("SI >= -100000"), "GE(SI,SmallInt:-32768!)");
  EXPECT_EQ(Golden("SI = 100000"), "NE(Boolean:TRUE,Boolean:TRUE)");
  EXPECT_EQ(Golden("W > -1"), "GE(W,Word:0!)");
  // Truncation alone gives 65535, which a Word can hold, so the constant is not flagged as it is
  // when clamped.
  EXPECT_EQ(Golden("W < 65535.5"), "LE(W,Word:65535)");
  EXPECT_EQ(Golden("L > 1E19"), "GT(L,LargeInt:9223372036854775807!)");
  EXPECT_EQ(Golden("D > 1.5"), "GT(D,BCD:1.5)");
  EXPECT_EQ(Golden("D > 1.005"), "GT(D,Float:1.005)");  // more decimals than D holds
  EXPECT_EQ(Golden("F = 3"), "EQ(F,Float:3)");
  EXPECT_EQ(Golden("DT = CAST('2024-01-01 10:00' AS TIMESTAMP)"), "NE(Boolean:TRUE,Boolean:TRUE)");
  // A date counts as its midnight, so the first one at or after 10:00 on January 1 is January 2,
  // hence > 2024-01-01.
  EXPECT_EQ(Golden("DT >= CAST('2024-01-01 10:00' AS TIMESTAMP)"), "GT(DT,Date:2024-01-01)");
  EXPECT_EQ(Golden("DT = CAST('2024-01-01' AS TIMESTAMP)"), "EQ(DT,Date:2024-01-01)");
  // List items and bounds that the type cannot hold exactly keep their own type.
  EXPECT_EQ(Golden("SI IN (1, 100000, 2.5)"), "IN(SI,SmallInt:1,Integer:100000,Float:2.5)");
  EXPECT_EQ(Golden("QTA BETWEEN 1.5 AND 3"), "BETWEEN(QTA,Float:1.5,Integer:3)");
  EXPECT_EQ(Golden("NOT (QTA + 1 > 2)"), "NOT(GT(ADD(QTA,Integer:1),Integer:2))");
  // QTA alone is QTA = TRUE, which holds for every non-zero QTA.
  EXPECT_EQ(Golden("QTA"), "EQ(QTA,Boolean:TRUE)");
}

// Clamped and fractional constants select what the unprepared condition selects.
TEST_F(FilterPreparationTest, FoldingKeepsTheSelectedRows) {
  const char* const kConditions[] = {"SI < 100000",
                                     "SI >= 100000",
                                     "SI <> 100000",
                                     "W > -1",
                                     "W <= -1",
                                     "QTA >= 2.5",
                                     "QTA < 2.5",
                                     "QTA = 2.5",
                                     "QTA <> 2.5",
                                     "SI IN (1, 100000, 2.5)",
                                     "QTA BETWEEN 1.5 AND 2.5"};
  for (const char* value : {"", "0", "2", "3", "32767", "-32768"}) {
    for (const char* field : {"SI", "W", "QTA"}) {
      // W is unsigned, so it skips the negative value and keeps 32767 from the round before.
      if (!(std::string(field) == "W" && value[0] == '-')) Record.Set(field, value);
    }
    for (const char* text : kConditions) {
      const auto [direct, prepared] = BothWays(text);
      EXPECT_EQ(direct, prepared) << text << " with " << (value[0] ? value : "NULL");
    }
  }
}

// A date compared with CURRENT_TIMESTAMP answers the same prepared and unprepared.
TEST_F(FilterPreparationTest, DateAgainstCurrentTimestamp) {
  // The days lie far from the present, so the answers do not depend on when either tree reads the
  // clock.
  for (const char* day : {"", "2000-01-01", "2999-12-31"}) {
    Record.Set("DT", day);
    for (const char* text : {"DT = CURRENT_TIMESTAMP", "DT <> CURRENT_TIMESTAMP",
                             "DT < CURRENT_TIMESTAMP", "DT >= CURRENT_TIMESTAMP"}) {
      const auto [direct, prepared] = BothWays(text);
      EXPECT_EQ(direct, prepared) << text << " with " << day;
    }
  }
  Record.Set("DT", "2000-01-01");
  TExpTokenTreePtr today = Prepare("DT = CURRENT_DATE", true, false);
  // The constant is the current day and changes daily, so only the 11 characters before it are
  // compared.
  EXPECT_EQ(Prepared(today.get()).substr(0, 11), "EQ(DT,Date:");
}

TEST_F(FilterPreparationTest, PreparedTreesAreNotPreparedAgain) {
  TExpTokenTreePtr prepared = Prepare("S LIKE 'AB%'", true, false);
  // Null means that no new tree was built, so a caller has to check the result before evaluating
  // it.
  EXPECT_EQ(BuildFilterTokens(prepared.get(), nullptr, nullptr, true, false, 0), nullptr);
}

TEST(TrailingWildcard, Cases) {
  struct TCase {
    const char* Text;
    // 0 means that the pattern has no escape character.
    char Escape;
    bool Expected;
  };
  // The wildcards must form one unbroken run at the end: "a%b%" fails, but passes once its first %
  // is escaped. The underscore is not looked at, so "a_%" passes and a true answer does not by
  // itself prove a literal prefix.
  const TCase kCases[] = {
      {"", 0, false},         {"%", 0, true},       {"%%", 0, true},        {"%a", 0, false},
      {"a%", 0, true},        {"ab%%", 0, true},    {"a%b", 0, false},      {"a%b%", 0, false},
      {"a_%", 0, true},       {"\\%", '\\', false}, {"ab\\%%", '\\', true}, {"a\\%b%", '\\', true},
      {"ab\\%", '\\', false}, {"a%%b", 0, false},
  };
  for (const TCase& c : kCases)
    EXPECT_EQ(IsTrailingWildcard(c.Text, '%', c.Escape), c.Expected) << c.Text;
  EXPECT_TRUE(IsTrailingWildcard("AB*", '*', 0));
  EXPECT_FALSE(IsTrailingWildcard("A*B", '*', 0));
}

TEST(ConstantConversion, ClampsAndTruncates) {
  bool invalid = false;
  int16_t small = 0;
  const double fraction = -5.7;
  // Values travel through untyped pointers, so each variable's C++ type must match the data type
  // named beside it, such as int16_t for dtSmallInt. Dropping the fraction of -5.7 does not set
  // the flag; only leaving the target's range does.
  ConvertConstantValue(dtFloat, &fraction, dtSmallInt, invalid, &small, 0);
  EXPECT_EQ(small, -5);
  EXPECT_FALSE(invalid);
  const int32_t big = 100000;
  ConvertConstantValue(dtInteger, &big, dtSmallInt, invalid, &small, 0);
  EXPECT_EQ(small, 32767);
  EXPECT_TRUE(invalid);
  // Starting from 7 shows that the clamped 0 is really written.
  uint16_t word = 7;
  const int32_t negative = -1;
  ConvertConstantValue(dtInteger, &negative, dtWord, invalid, &word, 0);
  EXPECT_EQ(word, 0);
  EXPECT_TRUE(invalid);
  const int32_t date = 738000;
  double stamp = 0;
  ConvertConstantValue(dtDate, &date, dtTimeStamp, invalid, &stamp, 0);
  // Dates are day numbers and timestamps are milliseconds on the same scale, 86400000 to a day.
  // The product, about 6.4E13, is exact in a double, so plain equality works.
  EXPECT_EQ(stamp, 738000.0 * 86400000);
  int32_t back = 0;
  // Adding half a day must not change the date: converting back drops the time instead of rounding
  // up.
  const double afternoon = stamp + 43200000;
  ConvertConstantValue(dtTimeStamp, &afternoon, dtDate, invalid, &back, 0);
  EXPECT_EQ(back, date);
}

}  // namespace
}  // namespace arca::test_support
