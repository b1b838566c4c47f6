// The evaluator's functions: text results (empty as NULL, sizes clamped to the text), rounding,
// date parts and ISO weeks, millisecond splits, math functions outside their domain, the
// conditional functions and CAST, table functions and custom functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbengine/expr/evaluation_links.h"
#include "dbengine/expr/expression_evaluator.h"
#include "dbengine/expr/text_result_lengths.h"
#include "dbengine/storage/engine/engine_hooks.h"
#include "dbengine/storage/util/memory_buffers.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_definition.h"
#include "tests/dbengine/expr/evaluator_test_support.h"

namespace arca::test_support {
namespace {

// Table-driven checks for expressions that share one record state: a test sets the fields it needs
// first, then lists expression and expected text in pairs.
class EvaluatorFunctionsTest : public EvaluatorTest {
 protected:
  // Uses EXPECT_EQ, so a wrong case is reported with its expression text and the remaining pairs
  // still run.
  void ExpectValues(std::initializer_list<std::pair<const char*, const char*>> cases) {
    for (const auto& [text, expected] : cases) EXPECT_EQ(Value(text), expected) << text;
  }
};

// T is left unset and therefore NULL, which covers the NULL operand cases. The counts are not
// treated alike: LEFT('abc', 5) yields the whole text, while RIGHT('abc', 5) yields NULL. OCCURS
// counts matches that do not overlap, so 'aa' is found twice in 'aaaa', not three times.
TEST_F(EvaluatorFunctionsTest, TextFunctions) {
  Record.Set("S", "abc");
  ExpectValues({
      {"RIGHT('abc', 5)", "NULL"},
      {"LEFT('abc', 5)", "'abc'"},
      {"RIGHT('abc', 2)", "'bc'"},
      {"LEFT('abc', 0)", "NULL"},
      {"LEFT('abc', -3)", "NULL"},
      {"SUBSTRING('abcdef' FROM 0 FOR 2)", "'ab'"},
      {"SUBSTRING('abcdef' FROM 3)", "'cdef'"},
      {"SUBSTRING('abc' FROM 5)", "NULL"},
      {"SUBSTRING('abc' FROM 2 FOR -1)", "NULL"},
      {"TRIM(BOTH 'x' FROM 'xxaxx')", "'a'"},
      {"TRIM(LEADING 'x' FROM 'xxx')", "NULL"},
      {"RTRIM('ab  ')", "'ab'"},
      {"LTRIM('  ab')", "'ab'"},
      {"LENGTH(T)", "0"},
      {"LENGTH(S)", "3"},
      {"POS('z' IN 'abc')", "0"},
      {"POS('c' IN S)", "3"},
      {"POS('a' IN T)", "0"},
      {"OCCURS('aa' IN 'aaaa')", "2"},
      {"OCCURS('' IN 'aaaa')", "0"},
      {"REPLACE('a' WITH 'bb' IN 'banana')", "'bbbnbbnbb'"},
      {"REPLACE('abc' WITH '' IN S)", "NULL"},
      {"REPEAT('ab', 3)", "'ababab'"},
      {"REPEAT('ab', 0)", "NULL"},
      {"REPEAT(S, -1)", "NULL"},
      {"CONCAT(S WITH 'd')", "'abcd'"},
      {"UPPER(S)", "'ABC'"},
      {"LOWER('A\xC8')", "'a\xE8'"},
      {"UPPER(T)", "NULL"},
  });
}

// Counts near 2^31 size the results by the text, not by the count.
TEST_F(EvaluatorFunctionsTest, LargeCountsAreClampedToTheText) {
  Record.Set("S", "abc");
  EXPECT_EQ(Value("LEFT(S, 2147483647)"), "'abc'");
  // Four bytes are the three characters of S and the terminating zero, so the huge count has no
  // influence on the size of the result.
  EXPECT_EQ(Evaluate("LEFT(S, 2147483647)").DataSize(), 4);
  EXPECT_EQ(Value("RIGHT(S, 2147483647)"), "NULL");
  EXPECT_EQ(Value("SUBSTRING(S FROM 2 FOR 2147483647)"), "'bc'");
  EXPECT_EQ(Value("SUBSTRING(S FROM 2147483647 FOR 2147483647)"), "NULL");
  // A product of text length and count beyond 32 bits makes as many copies as fit.
  EXPECT_EQ(RepeatResultCopies(65536, 65537), kMaxBuiltTextLength / 65536);
  // The division rounds down, so only whole copies are counted. The full product, 3 * 2147483647 =
  // 6442450941, would not fit in 32 bits.
  EXPECT_EQ(RepeatResultCopies(3, 2147483647), kMaxBuiltTextLength / 3);
  const TExpToken& repeated = Evaluate("REPEAT(S, 2147483647)");
  // Dividing by 3 and multiplying again drops the remainder: the built text ends after the last
  // whole copy of S, up to two characters short of the limit.
  EXPECT_EQ(std::strlen(repeated.Value()), static_cast<size_t>(kMaxBuiltTextLength / 3 * 3));
  // The count must stay 64 bits wide up to the clamp. Cut to 32 bits, 2^40 would become 0 and the
  // result would be empty instead of 3 long.
  EXPECT_EQ(LeftResultLength(3, int64_t{1} << 40), 3);
  EXPECT_EQ(RightResultLength(3, -5), 0);
}

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3, while TRUNCATE drops the
// fraction. CEILING and FLOOR have to pass the 32-bit range, as F shows, and have to leave the
// integer L exact, which a detour through a double would not. 1E300 exceeds even 64 bits and gives
// NULL.
TEST_F(EvaluatorFunctionsTest, NumericFunctions) {
  Record.Set("L", "9007199254740993");  // 2^53 + 1: no double holds it
  Record.Set("F", "3000000000.5");
  Record.SetCurrency("D", -25000);  // -2.5
  ExpectValues({
      {"ROUND(2.5)", "3"},
      {"ROUND(-2.5)", "-3"},
      {"ROUND(1.2345, 2)", "1.23"},
      {"ROUND(D)", "-3"},
      {"ROUND(D, 6)", "-2.5"},
      {"TRUNCATE(1.239, 2)", "1.23"},
      {"TRUNCATE(-1.9)", "-1"},
      {"ROUND(7)", "7"},
      {"ABS(-7)", "7"},
      {"ABS(D)", "2.5"},
      {"ABS(-2.5)", "2.5"},
      {"MOD(7, 3)", "1"},
      {"MOD(7, 0)", "NULL"},
      {"SIGN(-3.5)", "-1"},
      {"SIGN(0)", "0"},
      {"PI", "3.14159265358979"},
      {"POWER(2, 10)", "1024"},
      {"SQRT(16)", "4"},
      {"CEILING(2.1)", "3"},
      {"FLOOR(-2.1)", "-3"},
      {"CEILING(F)", "3000000001"},
      {"FLOOR(F)", "3000000000"},
      {"CEILING(L)", "9007199254740993"},
      {"FLOOR(D)", "-3"},
      {"CEILING(D)", "-2"},
      {"CEILING(1E300)", "NULL"},
      {"ATAN2(1, 1) * 4", "3.14159265358979"},
      {"DEGREES(PI)", "180"},
      {"RAND(RANGE 1)", "0"},
  });
  // The value differs from run to run, so only its range is checked. A NULL result would fail here
  // too, because std::stod throws on text that holds no number.
  const double unit = std::stod(Value("RAND"));
  EXPECT_GE(unit, 0.0);
  EXPECT_LT(unit, 1.0);
}

// Outside its domain a math function gives NULL and the evaluation goes on.
TEST_F(EvaluatorFunctionsTest, MathOutsideTheDomainIsNull) {
  // The cases cover undefined arguments as well as overflow: POWER(10, 400) is beyond the largest
  // double, about 1.8E308. In the last one ATAN2(0, 0) is valid, so the NULL comes from SQRT(-4)
  // and passes through the addition.
  for (const char* text :
       {"SQRT(-1)", "LOG(0)", "LOG(-1)", "LOG10(0)", "ACOS(2)", "ASIN(-2)", "EXP(100000)",
        "POWER(-8, 0.5)", "POWER(10, 400)", "COT(0)", "ATAN2(0, 0) + SQRT(-4)"})
    EXPECT_EQ(Value(text), "NULL") << text;
  EXPECT_EQ(Value("IFNULL(SQRT(-1) THEN 1 ELSE 2)"), "1");
}

// Sunday is day 7, so the week starts with Monday. Weeks can belong to the neighbouring year:
// 2021-01-03 still lies in week 53 of 2020, and Monday 2024-12-30 opens week 1 of 2025. The
// FROMMSECS functions return one part of a split, not a total: 3720000 ms are 62 minutes, of which
// MINSFROMMSECS gives the 2 left after the full hour. A year counts as 365 days, or 31536000000
// ms.
TEST_F(EvaluatorFunctionsTest, DateAndTimeFunctions) {
  Record.Set("DT", "2024-01-07");  // a Sunday
  Record.Set("TS", "2024-12-30 13:45:12.345");
  Record.Set("TM", "23:59:58.5");
  ExpectValues({
      {"EXTRACT(DAYOFWEEK FROM DT)", "7"},
      {"EXTRACT(DAYOFYEAR FROM DT)", "7"},
      {"EXTRACT(DAYOFYEAR FROM '2024-02-01')", "32"},
      {"EXTRACT(HOUR FROM DT)", "0"},
      {"EXTRACT(YEAR FROM DT)", "2024"},
      {"EXTRACT(WEEK FROM DT)", "1"},
      {"EXTRACT(WEEK FROM '2021-01-03')", "53"},
      {"EXTRACT(WEEK FROM TS)", "1"},
      {"EXTRACT(MONTH FROM TS)", "12"},
      {"EXTRACT(DAY FROM TS)", "30"},
      {"EXTRACT(HOUR FROM TS)", "13"},
      {"EXTRACT(MINUTE FROM TS)", "45"},
      {"EXTRACT(SECOND FROM TS)", "12"},
      {"EXTRACT(MSECOND FROM TS)", "345"},
      {"EXTRACT(YEAR FROM TM)", "0"},
      {"EXTRACT(SECOND FROM TM)", "58"},
      {"EXTRACT(YEAR FROM DT + 99999999)", "NULL"},
      {"MSECSFROMMSECS(1234)", "234"},
      {"SECSFROMMSECS(61000)", "1"},
      {"MINSFROMMSECS(3600000 + 120000)", "2"},
      {"DAYSFROMMSECS(31536000000 + 86400000 * 2)", "2"},
      {"YEARSFROMMSECS(31536000000 * 3)", "3"},
  });
  // The size counts the terminating zero, hence one more than the length below. Only lengths are
  // compared, since each evaluation may produce another identifier.
  EXPECT_EQ(Evaluate("CURRENT_GUID").DataSize(), 39);
  EXPECT_EQ(std::strlen(Evaluate("CURRENT_GUID").Value()), 38u);
  // Comparing the two clock functions with each other keeps the check independent of the day on
  // which it runs.
  EXPECT_EQ(Value("CURRENT_DATE = CAST(CURRENT_TIMESTAMP AS DATE)"), "TRUE");
}

// A NULL condition makes IF take its ELSE branch, whereas IFNULL takes THEN when its operand is
// NULL. F and C stay unset to supply the NULLs for COALESCE and NULLIF. T holds a day that
// February does not have, so its cast gives NULL instead of raising.
TEST_F(EvaluatorFunctionsTest, ConditionalFunctionsAndCast) {
  Record.Set("S", "abc");
  Record.Set("T", "2024-02-30");
  Record.Set("I", "5");
  ExpectValues({
      {"IF(I > 3 THEN 'big' ELSE 'small')", "'big'"},
      {"IF(NULL THEN 1 ELSE 2)", "2"},
      {"IFNULL(NULL THEN 1 ELSE 2)", "1"},
      {"IFNULL(I THEN 1 ELSE 2)", "2"},
      {"COALESCE(F, C)", "NULL"},
      {"COALESCE(F, I, 7)", "5"},
      {"NULLIF(I, 5)", "NULL"},
      {"NULLIF(I, 6)", "5"},
      {"NULLIF(F, 1)", "NULL"},
      {"CASE WHEN I = 1 THEN 'one' WHEN I = 5 THEN 'five' END", "'five'"},
      {"CASE I WHEN 1 THEN 'one' ELSE 'other' END", "'other'"},
      {"CASE I WHEN 1 THEN 'one' END", "NULL"},
      {"CAST(S AS INTEGER)", "NULL"},
      {"CAST(T AS DATE)", "NULL"},
      {"CAST('2024-02-29' AS DATE)", "2024-02-29"},
      {"CAST('12' AS INTEGER) + 1", "13"},
      {"CAST(I AS VARCHAR(10))", "'5'"},
      {"CAST(S AS VARCHAR(2))", "'ab'"},
      {"CAST('true' AS BOOLEAN)", "TRUE"},
      {"CAST(7 AS BOOLEAN)", "TRUE"},
      {"CAST(2.75 AS INTEGER)", "2"},
      {"CAST(I AS FLOAT) / 2", "2.5"},
  });
}

// TEXTSEARCH, TEXTOCCURS and LASTAUTOINC ask the field's table through its link; without one
// they give false and 0.
class FakeTable : public TSourceTableLink {
 public:
  std::string_view TableName() const override { return "CLIENTI"; }
  bool TextSearch(const TExpToken& field, const char* search) override {
    return std::strstr(field.Value(), search) != nullptr;
  }
  // A fixed 3 here and 42 below differ from the fallback of 0, so the results show whether the
  // link was asked.
  int32_t TextOccurs(const TExpToken&, const char*) override { return 3; }
  int32_t GetLastAutoIncID() override { return 42; }
};

// The link has to be attached between verification and evaluation. Evaluate does both in one go,
// so the linked cases call Verified and EvaluateExpression themselves.
TEST_F(EvaluatorFunctionsTest, TableFunctionsAskTheirTable) {
  Record.Set("S", "privacy policy");
  // S does contain the word, but Bind sets no DataSource, so there is no table to ask.
  EXPECT_EQ(Value("TEXTSEARCH('policy' IN S)"), "FALSE");
  EXPECT_EQ(Value("TEXTOCCURS('policy' IN S)"), "0");
  FakeTable table;
  Tree = Verified("TEXTSEARCH('policy' IN S)");
  // Argument 0 is the search text and argument 1 the field, which is the token that carries the
  // table link.
  Tree->GetArgumentExpToken(1)->DataSource = &table;
  EvaluateExpression(Tree.get(), nullptr, &Record, 0, &TTestRecord::Load);
  EXPECT_EQ(ValueText(*Tree), "TRUE");
  Tree = Verified("TEXTOCCURS('policy' IN S)");
  Tree->GetArgumentExpToken(1)->DataSource = &table;
  EvaluateExpression(Tree.get(), nullptr, &Record, 0, &TTestRecord::Load);
  EXPECT_EQ(ValueText(*Tree), "3");
  Tree = Verified("LASTAUTOINC('CLIENTI')");
  EvaluateExpression(Tree.get(), nullptr, &Record, 0, &TTestRecord::Load);
  EXPECT_EQ(ValueText(*Tree), "0");
  // LASTAUTOINC has no field argument, so the link sits on the function's own node. The same tree
  // is evaluated again, which also shows that the earlier 0 is replaced.
  Tree->DataSource = &table;
  EvaluateExpression(Tree.get(), nullptr, &Record, 0, &TTestRecord::Load);
  EXPECT_EQ(ValueText(*Tree), "42");
}

// PAD(text, n) pads the text with "*" to n characters; it raises for n above 10. NOW() gives no
// value. ODD(n) tells whether n is odd.
struct TCustomCall {
  std::string Name;
  // Parameter names in call order, separated by commas.
  std::string ParamNames;
  // One character per parameter in the same order: 1 if it has a value, 0 if it is NULL.
  std::string Flags;
};
// Overwritten by each call of the callback, so a test must read it before evaluating the next
// custom function.
TCustomCall gLastCall;

// Each parameter lies in the record at its Offset as one flag byte followed by the value, which is
// why values are read from Offset + 1. The function records the call first, so even a call that
// then raises can be inspected.
bool CustomFunctions(void*, std::string_view name, uint16_t count, TFieldDefinition* const* params,
                     const void* record, uint8_t, uint8_t, int32_t& size, void*& result) {
  const char* bytes = static_cast<const char*>(record);
  gLastCall = {std::string(name), "", ""};
  for (uint16_t i = 0; i < count; ++i) {
    gLastCall.ParamNames += (i > 0 ? "," : "") + params[i]->FieldName;
    gLastCall.Flags += bytes[params[i]->Offset] != 0 ? '1' : '0';
  }
  if (name == "PAD") {
    std::string text(bytes + params[0]->Offset + 1);
    int32_t width = 0;
    // Copied rather than read through a pointer, because the flag byte in front can leave the
    // integer unaligned.
    std::memcpy(&width, bytes + params[1]->Offset + 1, sizeof width);
    if (width > 10) throw std::runtime_error("too wide");
    if (static_cast<int32_t>(text.size()) < width) text.resize(static_cast<size_t>(width), '*');
    // The reported size includes the terminating zero, matching the text.size() + 1 bytes copied
    // below.
    size = static_cast<int32_t>(text.size()) + 1;
    ResizeBuffer(size, result, size, false);
    std::memcpy(result, text.c_str(), text.size() + 1);
  } else if (name == "ODD") {
    int32_t n = 0;
    std::memcpy(&n, bytes + params[0]->Offset + 1, sizeof n);
    int32_t allocated = 0;
    ResizeBuffer(2, result, allocated, false);
    // Testing for non-zero matters for negative numbers, since -3 % 2 is -1 in C++.
    const uint16_t odd = n % 2 != 0 ? 7 : 0;  // any non-zero value is true
    std::memcpy(result, &odd, sizeof odd);
    size = 2;
  }
  // A name handled by neither branch, such as NOW, gets here with result and size untouched, and
  // the test expects NULL for it.
  return true;
}

TEST_F(EvaluatorFunctionsTest, CustomFunctionsThroughTheEngineHook) {
  InstallCustomFunctions();
  Engine().SetCustomFunctionCallback(nullptr, &CustomFunctions);
  Record.Set("S", "ab  ");
  Record.Set("I", "4");
  // The text arrives without its trailing blanks.
  EXPECT_EQ(Value("Pad(S, I)"), "'ab**'");
  // The expression spells it Pad; the callback receives the name in upper case and compares
  // against that.
  EXPECT_EQ(gLastCall.Name, "PAD");
  // A field parameter is named after the field and its position counted from 1, while a constant,
  // as in the next call, is named by position alone.
  EXPECT_EQ(gLastCall.ParamNames, "_S_1,_I_2");
  EXPECT_EQ(gLastCall.Flags, "11");
  EXPECT_EQ(Value("Pad('x', 3)"), "'x**'");
  EXPECT_EQ(gLastCall.ParamNames, "Param_1,Param_2");
  // Trailing blanks only: the text parameter arrives as NULL.
  EXPECT_EQ(Value("Pad('   ', 2)"), "'**'");
  // The blank text is flagged as NULL and the width as present. PAD then starts from an empty text
  // and fills it to two characters.
  EXPECT_EQ(gLastCall.Flags, "01");
  // A failing function gives NULL and the evaluation goes on.
  EXPECT_EQ(Value("Pad('x', 11)"), "NULL");
  EXPECT_EQ(Value("IFNULL(Pad('x', 11) THEN 'none' ELSE 'some')"), "'none'");
  EXPECT_EQ(Value("NOW()"), "NULL");
  EXPECT_EQ(Value("ODD(3)"), "TRUE");
  EXPECT_EQ(Value("ODD(I)"), "FALSE");
}

// An unknown name is answered with eoNOTDEFINED, not with an error.
TEST(AggregateNames, ByNameIgnoringCase) {
  EXPECT_EQ(AggregateOperatorFromName("sum"), eoSUM);
  EXPECT_EQ(AggregateOperatorFromName("StdDev"), eoSTDDEV);
  EXPECT_EQ(AggregateOperatorFromName("List"), eoLIST);
  EXPECT_EQ(AggregateOperatorFromName("TOTAL"), eoNOTDEFINED);
}

}  // namespace
}  // namespace arca::test_support
