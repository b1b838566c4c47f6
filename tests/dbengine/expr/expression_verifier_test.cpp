/*
 * Runs the verifier over parsed trees and checks the types it assigns, the errors it raises and
 * the nodes it rewrites. A text is parsed first, then the verifier walks the tree and asks a
 * callback to bind each field by name to a fixed set of columns; operators and functions get their
 * result types from those. The tree is changed in place, so the tests inspect the same tree they
 * passed in. Two flags steer a run: one turns bare conditions into comparisons with TRUE, the
 * other decides whether an untyped NULL is acceptable.
 */
#include "dbengine/expr/expression_verifier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/value_convert.h"
#include "tests/dbengine/expr/expr_test_support.h"

namespace arca::test_support {
namespace {

struct TFieldType {
  uint8_t DataType, SubType;
  // Size in bytes as the verifier sees it. For strings it includes the terminator, so 21 for NAME
  // means 20 characters.
  int32_t Size;
  uint8_t Decimals = 0;
};

// The columns of the test table, bound by name.
const std::map<std::string, TFieldType>& Columns() {
  // Built on the first call and shared by later ones. The names are in upper case and the map
  // compares exactly, so test texts must write columns in upper case.
  static const std::map<std::string, TFieldType> columns = {
      {"NAME", {dtString, 0, 21}},
      {"CODE", {dtString, stFixedChar, 5}},
      {"NOTE", {dtBlob, stMemo, 8}},
      {"PIC", {dtBlob, stGraphic, 8}},
      {"ACTIVE", {dtBoolean, 0, 2}},
      {"QTY", {dtInteger, 0, 4}},
      {"ID", {dtInteger, stAutoInc, 4}},
      {"SMALL", {dtSmallInt, 0, 2}},
      {"W", {dtWord, 0, 2}},
      {"BIG", {dtLargeInt, 0, 8}},
      {"PRICE", {dtFloat, 0, 8}},
      {"COST", {dtFloat, stMoney, 8}},
      {"AMOUNT", {dtBCD, 0, 34, 2}},
      {"D", {dtDate, 0, 4}},
      {"T", {dtTime, 0, 4}},
      {"TS", {dtTimeStamp, 0, 8}},
      {"BY", {dtBytes, 0, 10}},
      {"VB", {dtVarBytes, 0, 10}},
  };
  return columns;
}

// Plays the part of the table: it fills in the type, subtype, size and decimals of a field node.
// Returning false for an unlisted name is what makes the verifier report that it expected a column
// name. FieldNumber is left as it was.
bool BindColumn(void*, TExpToken* field) {
  const auto it = Columns().find(field->FieldName);
  if (it == Columns().end()) return false;
  field->DataType = it->second.DataType;
  field->SubType = it->second.SubType;
  field->SetDataSize(it->second.Size);
  field->DataDecimals = it->second.Decimals;
  return true;
}

// The expected result type of the whole expression, that is, of its root node. Decimals is left at
// 0 except for BCD results with a scale.
struct TResultCase {
  std::string Text;
  uint8_t DataType, SubType;
  int32_t Size;
  uint8_t Decimals = 0;
};

class ExpressionVerifier : public ExprTest {
 protected:
  // The verifier has error fields of its own, separate from the parser's, so they are set here as
  // well. The context must agree with the suffix in kIn.
  ExpressionVerifier() : Verifier(nullptr) {
    Verifier.ErrorCode = ARCA_INVALIDFILTER;
    Verifier.ErrorContext = "filter expression";
    Verifier.ErrorTableName = "CLIENTI";
    Verifier.SetFieldCallback(nullptr, &BindColumn);
  }

  // Parses with all options by default so that aggregates such as SUM get past the parser and
  // reach the verifier. The root is passed as a plain pointer, so even when the whole expression
  // is rewritten the returned tree still starts at the same node.
  TExpTokenTreePtr Verify(std::string_view text, bool transform = false, bool unknown = true,
                          TParseOptions options = kAllOptions) {
    TExpTokenTreePtr tree = Parse(text, options);
    Verifier.VerifyExpression(tree.get(), transform, unknown);
    return tree;
  }

  TErrorReport VerifyError(std::string_view text, bool transform = false, bool unknown = true) {
    TExpTokenTreePtr tree = Parse(text, kAllOptions);
    // Parsing happens before the guarded call, so an error from the parser cannot be taken for one
    // from the verifier.
    return CatchEngineError([&] { Verifier.VerifyExpression(tree.get(), transform, unknown); });
  }

  // Verifies each text and compares the root's result type, subtype, size and decimals.
  template <size_t N>
  void ExpectResults(const TResultCase (&cases)[N]) {
    // Each text is parsed and verified afresh, so no row sees a tree already changed by another.
    // The array length comes from the argument, so adding a row needs no other edit.
    for (const TResultCase& c : cases) {
      TExpTokenTreePtr tree = Verify(c.Text);
      EXPECT_EQ(tree->DataType, c.DataType) << c.Text;
      EXPECT_EQ(tree->SubType, c.SubType) << c.Text;
      EXPECT_EQ(tree->DataSize(), c.Size) << c.Text;
      EXPECT_EQ(tree->DataDecimals, c.Decimals) << c.Text;
    }
  }

  TExpressionVerifier Verifier;
};

// Starts with a blank, so it is appended directly to the last word of a message.
const std::string kIn = " in filter expression";

// Mixed operands take the wider type: SMALL * W is Integer, QTY - BIG is LargeInt, and division
// gives Float even for two integers. BCD survives an integer partner but not a Float one. Joined
// strings share one terminator, so NAME || CODE is 21 + 5 - 1 = 25, and joining with a memo gives
// a memo. Dates subtracted from dates give an Integer, while TS - D gives a Float.
TEST_F(ExpressionVerifier, AcceptedOperatorsAndTheirResultTypes) {
  const TResultCase cases[] = {
      {"QTY + SMALL", dtInteger, 0, 4},
      {"SMALL * W", dtInteger, 0, 4},
      {"QTY - BIG", dtLargeInt, 0, 8},
      {"QTY / QTY", dtFloat, 0, 8},
      {"PRICE * ID", dtFloat, 0, 8},
      {"COST + QTY", dtFloat, stMoney, 8},
      {"AMOUNT + QTY", dtBCD, 0, 34, 2},
      {"AMOUNT * PRICE", dtFloat, 0, 8},
      {"D + 1", dtDate, 0, 4},
      {"1 + D", dtDate, 0, 4},
      {"D - D", dtInteger, 0, 4},
      {"T - T", dtInteger, 0, 4},
      {"TS - D", dtFloat, 0, 8},
      {"TS + QTY", dtTimeStamp, 0, 8},
      {"T - 1000", dtTime, 0, 4},
      {"NAME + 'ab'", dtString, 0, 23},
      {"NAME || CODE", dtString, 0, 25},
      {"NAME + NOTE", dtBlob, stMemo, 28},
      {"QTY MOD 3", dtInteger, 0, 4},
      {"BIG MOD SMALL", dtLargeInt, 0, 8},
      {"-PRICE", dtFloat, 0, 8},
      {"-AMOUNT", dtBCD, 0, 34, 2},
      {"NULL + 1", dtInteger, 0, 4},
      {"QTY = ACTIVE", dtBoolean, 0, 2},
      {"ACTIVE = BIG", dtBoolean, 0, 2},
      {"PRICE >= AMOUNT", dtBoolean, 0, 2},
      {"BY = VB", dtBoolean, 0, 2},
      {"D = TS", dtBoolean, 0, 2},
      {"NAME < NOTE", dtBoolean, 0, 2},
      {"NAME = NOTE", dtBoolean, 0, 2},
      {"NULL = 1", dtBoolean, 0, 2},
      {"PIC = NULL", dtBoolean, 0, 2},
      {"NOT ACTIVE", dtBoolean, 0, 2},
      {"ACTIVE AND NOT ACTIVE OR ACTIVE", dtBoolean, 0, 2},
      {"NAME LIKE 'a%' ESCAPE '\\'", dtBoolean, 0, 2},
      {"NOTE NOT LIKE 'a%'", dtBoolean, 0, 2},
      {"QTY IN (1, SMALL, PRICE)", dtBoolean, 0, 2},
      {"QTY BETWEEN 1 AND AMOUNT", dtBoolean, 0, 2},
      {"D IS NULL", dtBoolean, 0, 2},
  };
  ExpectResults(cases);
}

// The reported column is that of the offending operand, not of the operator: in "1 + 'a'" it is 5.
// The left operand sets what the right one may be, so 1 + 'a' asks for a number or date while NAME
// + 1 asks for text. Equality is more permissive than ordering: QTY = ACTIVE is accepted elsewhere
// in these tests, but QTY > ACTIVE is refused here.
TEST_F(ExpressionVerifier, RefusedOperandsGiveTheExactError) {
  struct TCase {
    std::string Text;
    std::string Message;
    int32_t Column;
    // Passed on as the flag that accepts an untyped NULL. The last row clears it, and NULL = 1,
    // otherwise a valid Boolean expression, is refused at column 1.
    bool Unknown = true;
  };
  // Type lists used by more than one row, or too long to repeat, are kept as constants; their
  // order and punctuation are part of the exact message.
  const std::string numberDateTime =
      "NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, Time, or "
      "Timestamp expression";
  // The types that can be compared by order. Boolean, Bytes, VarBytes and Graphic are absent,
  // which is why ACTIVE > 1 and BY > VB fail on their left operand.
  const std::string ordered =
      "NULL, FixedChar, GUID, String, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, "
      "Float, BCD, Date, Time, Timestamp, Memo, or BLOB expression";
  const TCase cases[] = {
      {"1 + 'a'", "Expected " + numberDateTime + " but instead found 'a'" + kIn, 5},
      {"NAME + 1",
       "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found 1" + kIn,
       8},
      {"PIC = PIC", "Expected NULL expression but instead found PIC" + kIn, 7},
      {"ACTIVE > 1", "Expected " + ordered + " but instead found ACTIVE" + kIn, 1},
      // Byte strings have no order: refused rather than left without an answer.
      {"BY > VB", "Expected " + ordered + " but instead found BY" + kIn, 1},
      {"BY BETWEEN VB AND VB", "Expected " + ordered + " but instead found BY" + kIn, 1},
      {"QTY > ACTIVE",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
       "expression but instead found ACTIVE" +
           kIn,
       7},
      {"D - TS",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, or Date expression but instead "
       "found TS" +
           kIn,
       5},
      {"T + 1.5",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead "
       "found 1.5" +
           kIn,
       5},
      {"NAME LIKE 1",
       "Expected NULL, FixedChar, GUID, String, or Memo expression but instead found 1" + kIn, 11},
      {"QTY IN (1, 'a')",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or "
       "BCD expression but instead found 'a'" +
           kIn,
       12},
      {"QTY AND ACTIVE", "Expected NULL, Boolean expression but instead found QTY" + kIn, 1},
      {"NOT QTY", "Expected NULL, Boolean expression but instead found QTY" + kIn, 5},
      {"-NAME",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
       "expression but instead found NAME" +
           kIn,
       2},
      {"UNKNOWN = 1", "Expected column name but instead found UNKNOWN" + kIn, 1},
      {"D = '31/01/2024'",
       "Expected NULL, Date, Time, or Timestamp expression but instead found '31/01/2024'" + kIn,
       5},
      {"NULL = 1",
       "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, Word, "
       "AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, Graphic, "
       "or BLOB expression but instead found NULL" +
           kIn,
       1, false},
  };
  for (const TCase& c : cases) {
    // The transformation stays off, so the errors concern the expression as it was written.
    const TErrorReport e = VerifyError(c.Text, false, c.Unknown);
    EXPECT_EQ(e.Message, c.Message) << c.Text;
    EXPECT_EQ(e.Line, 1) << c.Text;
    EXPECT_EQ(e.Column, c.Column) << c.Text;
    EXPECT_EQ(e.Code, ARCA_INVALIDFILTER) << c.Text;
  }
}

// Result sizes are worked out from constant arguments where possible: REPEAT('ab', 3) is 2 * 3 + 1
// = 7, but with a column or 0 as the count it falls back to 3, the size of 'ab' itself. Choices
// take the longest result: the CASE with 'a' and 'bcd' gives 4. IFNULL ignores its tested
// argument, so NAME does not count and 'yy' gives 3. SUM widens integers: SMALL to Integer and QTY
// to LargeInt. EXTRACT accepts a text that reads as a date or time.
TEST_F(ExpressionVerifier, FunctionsAndTheirResultTypes) {
  const TResultCase cases[] = {
      {"UPPER(NAME)", dtString, 0, 21},
      {"LOWER(NOTE)", dtBlob, stMemo, 8},
      {"LENGTH(NAME)", dtInteger, 0, 4},
      {"SUBSTRING(CODE FROM 2 FOR 1)", dtString, stFixedChar, 5},
      {"REPLACE('a', 'b', NAME)", dtString, 0, 21},
      {"POS('a' IN NAME)", dtInteger, 0, 4},
      {"TRIM(BOTH ' ' FROM NAME)", dtString, 0, 21},
      {"LEFT(NAME, 3)", dtString, 0, 21},
      {"REPEAT('ab', 3)", dtString, 0, 7},
      {"REPEAT('ab', QTY)", dtString, 0, 3},
      {"REPEAT('ab', 0)", dtString, 0, 3},
      {"CONCAT(NAME, 'x')", dtString, 0, 22},
      {"CAST(QTY AS VARCHAR(20))", dtString, 0, 21},
      {"CAST(NAME AS INTEGER)", dtInteger, 0, 4},
      {"CAST(NAME AS DECIMAL(10, 3))", dtBCD, 0, 34, 3},
      {"CAST(NULL AS DATE)", dtDate, 0, 4},
      {"CAST(NAME AS GUID)", dtString, stGUID, 39},
      {"CAST(QTY AS BYTES(6))", dtBytes, 0, 6},
      {"CAST(QTY AS MEMO)", dtBlob, stMemo, 4},
      {"EXTRACT(YEAR FROM D)", dtInteger, 0, 4},
      {"EXTRACT(HOUR FROM '10:30')", dtInteger, 0, 4},
      {"DAYSFROMMSECS(BIG)", dtInteger, 0, 4},
      {"IF(ACTIVE THEN QTY ELSE BIG)", dtLargeInt, 0, 8},
      {"IF(QTY, NULL, 'abc')", dtString, 0, 4},
      {"IFNULL(NAME, 'x', 'yy')", dtString, 0, 3},
      {"COALESCE(NULL, NAME, 'x')", dtString, 0, 21},
      {"NULLIF(QTY, 0)", dtInteger, 0, 4},
      {"CASE QTY WHEN 1 THEN 'a' WHEN 2 THEN 'bcd' END", dtString, 0, 4},
      {"CASE WHEN ACTIVE THEN PRICE ELSE 1 END", dtFloat, 0, 8},
      {"ABS(AMOUNT)", dtBCD, 0, 34, 2},
      {"ROUND(PRICE, 2)", dtFloat, 0, 8},
      {"MOD(QTY, 2)", dtInteger, 0, 4},
      {"MOD(BIG, 2)", dtLargeInt, 0, 8},
      {"SQRT(QTY)", dtFloat, 0, 8},
      {"POWER(QTY, 2)", dtFloat, 0, 8},
      {"CEILING(PRICE)", dtLargeInt, 0, 8},
      {"PI()", dtFloat, 0, 8},
      {"RAND(10)", dtFloat, 0, 8},
      {"SIGN(PRICE)", dtInteger, 0, 4},
      {"TEXTSEARCH('a' IN NOTE)", dtBoolean, 0, 2},
      {"TEXTOCCURS('a' IN NOTE)", dtInteger, 0, 4},
      {"LASTAUTOINC('CLIENTI')", dtInteger, 0, 4},
      {"CURRENT_DATE", dtDate, 0, 4},
      {"SUM(QTY)", dtLargeInt, 0, 8},
      {"SUM(SMALL)", dtInteger, 0, 4},
      {"SUM(PRICE)", dtFloat, 0, 8},
      {"AVG(D)", dtDate, 0, 4},
      {"MIN(ID)", dtInteger, 0, 4},
      {"MAX(NAME)", dtString, 0, 21},
      {"STDDEV(QTY)", dtFloat, 0, 8},
      {"COUNT(*)", dtInteger, 0, 4},
      {"LIST(NAME, ',')", dtBlob, stMemo, 8},
  };
  ExpectResults(cases);
  // NULLIF gets a Boolean scratch argument for its comparison.
  TExpTokenTreePtr nullIf = Verify("NULLIF(QTY, 0)");
  // Two arguments were written, so the third is the one the verifier added. The assertion comes
  // before the access to index 2.
  ASSERT_EQ(nullIf->ArgumentExpTokens.size(), 3u);
  EXPECT_EQ(nullIf->ArgumentExpTokens[2]->DataType, dtBoolean);
}

// Columns are not compared here. Conditions of IF and CASE WHEN accept integers besides Boolean,
// but not strings, and at least one result has to be something other than NULL so that a type can
// be chosen. TEXTSEARCH needs a column as its second argument, and LASTAUTOINC needs a constant.
TEST_F(ExpressionVerifier, RefusedFunctionArguments) {
  struct TCase {
    std::string Text;
    std::string Message;
  };
  // The same text covers both ends of the range, 0 and 513. WIDECHAR is refused from 257 on, half
  // the usual limit plus one, yet its message still names 512.
  const std::string length =
      "Length argument must be greater than 0 and less than or equal to 512" + kIn;
  const TCase cases[] = {
      {"UPPER(QTY)",
       "Expected NULL, FixedChar, GUID, String, or Memo expression but instead found QTY" + kIn},
      {"SUBSTRING(NAME, 'a')",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found "
       "'a'" +
           kIn},
      {"CAST(QTY AS VARCHAR(0))", length},
      {"CAST(QTY AS VARCHAR(513))", length},
      {"CAST(QTY AS WIDECHAR(257))", length},
      {"CAST(QTY AS BYTES(600))", length},
      {"CAST(QTY AS VARCHAR(QTY))", "Expected constant value but instead found QTY" + kIn},
      {"CAST(QTY AS DECIMAL(10, 5))",
       "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0" +
           kIn},
      {"CAST(D AS BOOLEAN)",
       "Expected NULL, FixedChar, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, "
       "Integer, LargeInt, Currency, Float, or BCD expression but instead found D" +
           kIn},
      {"CAST(QTY AS DATE)",
       "Expected NULL, FixedChar, String, Bytes, VarBytes, Date, or Timestamp expression but "
       "instead found QTY" +
           kIn},
      {"EXTRACT(YEAR FROM 'x')",
       "Expected NULL, Date, Time, or Timestamp expression but instead found 'x'" + kIn},
      {"EXTRACT(YEAR FROM QTY)",
       "Expected NULL, Date, Time, or Timestamp expression but instead found QTY" + kIn},
      {"IF(ACTIVE THEN NULL ELSE NULL)",
       "At least one of the IF expression arguments must be a non-NULL value" + kIn},
      {"COALESCE(NULL, NULL)",
       "At least one of the COALESCE expression arguments must be a non-NULL value" + kIn},
      {"IF(ACTIVE, 1, 'a')",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or "
       "BCD expression but instead found 'a'" +
           kIn},
      {"IF(NAME, 1, 2)",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but "
       "instead found NAME" +
           kIn},
      {"CASE WHEN NAME THEN 1 END",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but "
       "instead found NAME" +
           kIn},
      {"TEXTSEARCH('a' IN 'b')", "Expected column name but instead found 'b'" + kIn},
      {"LASTAUTOINC(NAME)", "Expected constant value but instead found NAME" + kIn},
      {"MOD(PRICE, 2)",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found "
       "PRICE" +
           kIn},
      {"SUM(NAME)",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
       "expression but instead found NAME" +
           kIn},
  };
  for (const TCase& c : cases) EXPECT_EQ(VerifyError(c.Text).Message, c.Message) << c.Text;

  // Limits that pass.
  EXPECT_EQ(Verify("CAST(QTY AS VARCHAR(512))")->DataSize(), 513);
  // The size counts characters plus one, 256 + 1, even though the WIDECHAR limit is half that of
  // VARCHAR.
  EXPECT_EQ(Verify("CAST(QTY AS WIDECHAR(256))")->DataSize(), 257);
  // A scale of 4 is the highest accepted; 5 is refused above. The scale ends up in DataDecimals
  // and not in the size.
  EXPECT_EQ(Verify("CAST(QTY AS DECIMAL(10, 4))")->DataDecimals, 4);
}

// A text compared with a date, time or timestamp is converted while verifying, so later evaluation
// can compare binary values. The type is taken from the operand it meets, here a different one in
// each of the three comparisons.
TEST_F(ExpressionVerifier, DateTextsTakeTheTypeTheyMeet) {
  TExpTokenTreePtr tree = Verify("D = '2024-01-31' OR TS > '2024-01-31 10:30' OR T < '10:30'");
  // OR groups to the left, so the comparison with D is two steps down on the left and its constant
  // is on the right.
  const TExpToken* date = tree->LeftExpToken->LeftExpToken->RightExpToken;
  EXPECT_EQ(date->DataType, dtDate);
  EXPECT_EQ(date->DataSize(), 4);
  // The buffer starts as text and is converted in place, so it must be large enough for the text
  // as well as for the result. Afterwards its first four bytes hold the date that the constant's
  // value has to equal.
  char expected[16] = "2024-01-31";
  ASSERT_TRUE(TextToDateTimeValue(expected, dtDate));
  EXPECT_EQ(std::memcmp(date->Value(), expected, 4), 0);
  EXPECT_EQ(tree->LeftExpToken->RightExpToken->RightExpToken->DataType, dtTimeStamp);
  EXPECT_EQ(tree->LeftExpToken->RightExpToken->RightExpToken->DataSize(), 8);
  EXPECT_EQ(tree->RightExpToken->RightExpToken->DataType, dtTime);

  // Either side, BETWEEN bounds and IN items; '' is the NULL date.
  tree = Verify(
      "'2024-01-31' < D AND D BETWEEN '2024-01-01' AND '2024-12-31' AND D IN "
      "('2024-02-01') AND D = ''");
  // The constants keep their quoted literals but now carry the date's type number 2 in place of
  // the string's 1.
  EXPECT_EQ(Shape(tree.get()),
            "AND(AND(AND(LT('2024-01-31':2,D),BETWEEN(D,'2024-01-01':2,'2024-12-31':2)),IN(D,'"
            "2024-02-01':2)),EQ(D,NULL:2))");
  // Day-first text is not converted, and the error points at the text at column 5 and not at the
  // field.
  EXPECT_EQ(VerifyError("D = '31/01/2024'").Column, 5);
}

// A comparison with TRUE is added where an expression stands as a condition: at the root and under
// AND, OR and NOT. Nodes that are already comparisons stay unchanged. The first argument of IF is
// left alone, so in IF(QTY, 1, 0) just the call as a whole is wrapped. A constant TRUE is wrapped
// too.
TEST_F(ExpressionVerifier, BareConditionsBecomeComparisonsWithTrue) {
  struct TCase {
    std::string Text;
    std::string Shape;
  };
  const TCase cases[] = {
      {"ACTIVE AND QTY", "AND(EQ(ACTIVE,TRUE:4),EQ(QTY,TRUE:4))"},
      {"QTY", "EQ(QTY,TRUE:4)"},
      {"NOT ACTIVE OR BIG", "OR(NOT(EQ(ACTIVE,TRUE:4)),EQ(BIG,TRUE:4))"},
      {"QTY = 1", "EQ(QTY,1:6)"},
      {"IF(QTY, 1, 0)", "EQ(F67(QTY,1:6,0:6),TRUE:4)"},
      {"TRUE", "EQ(TRUE:4,TRUE:4)"},
      {"TEXTSEARCH('a' IN NOTE)", "EQ(F94('a':1,NOTE),TRUE:4)"},
      {"NAME = 'x' AND CAST(NAME AS BOOLEAN)", "AND(EQ(NAME,'x':1),EQ(F50(NAME),TRUE:4))"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Shape(Verify(c.Text, true).get()), c.Shape) << c.Text;

  TExpTokenTreePtr tree = Verify("ACTIVE AND QTY", true);
  // The rewrite puts an = node where QTY stood and moves QTY below it. Parent links have to be
  // right at both levels: the new node points to AND, and QTY points to the new node.
  const TExpToken* rewritten = tree->RightExpToken;
  EXPECT_EQ(rewritten->TokenLiteral, "=");
  EXPECT_EQ(rewritten->UpperExpToken, tree.get());
  EXPECT_EQ(rewritten->LeftExpToken->UpperExpToken, rewritten);
  // The moved operand keeps its source position, QTY at column 12, and its own Integer type;
  // Boolean belongs to the comparison above it.
  EXPECT_EQ(rewritten->LeftExpToken->Column, 12);
  EXPECT_EQ(rewritten->LeftExpToken->DataType, dtInteger);
  // A String stays as it is: the cursor refuses a filter that is not Boolean.
  EXPECT_EQ(Verify("NAME", true)->DataType, dtString);
}

// Verification links each node to its parent, through function and IN arguments as well as left
// and right operands. The root has no parent.
TEST_F(ExpressionVerifier, ParentLinksAndUnboundFields) {
  TExpTokenTreePtr tree = Verify("UPPER(NAME) = 'A' AND QTY IN (1, 2)");
  EXPECT_EQ(tree->UpperExpToken, nullptr);
  EXPECT_EQ(tree->LeftExpToken->UpperExpToken, tree.get());
  const TExpToken* upper = tree->LeftExpToken->LeftExpToken;
  EXPECT_EQ(upper->ArgumentExpTokens[0]->UpperExpToken, upper);
  EXPECT_EQ(upper->ArgumentExpTokens[0]->FieldNumber, 0);
  const TExpToken* in = tree->RightExpToken;
  // IN keeps the tested value as argument 0, so index 2 is the second list item.
  EXPECT_EQ(in->ArgumentExpTokens[2]->UpperExpToken, in);

  // Without a callback field nodes stay untyped.
  Verifier.SetFieldCallback(nullptr, nullptr);
  tree = Verify("UNKNOWN = 1");
  EXPECT_EQ(tree->LeftExpToken->DataType, 0);
}

TEST_F(ExpressionVerifier, LongChainsVerifyWithoutDeepRecursion) {
  std::string chain = "QTY = 1";
  // The tree leans to the left, 20000 OR nodes deep, so recursing into left operands would use
  // stack for each one. Unlike the first condition, each added ACTIVE is bare and also has to be
  // rewritten.
  for (int i = 0; i < 20000; ++i) chain += " OR ACTIVE";
  TExpTokenTreePtr tree = Verify(chain, true);
  EXPECT_EQ(tree->DataType, dtBoolean);
  // The root's right operand is the last ACTIVE, so an = there shows that the rewrite happened at
  // the top of the chain.
  EXPECT_EQ(tree->RightExpToken->TokenOperator, eoEQ);
}

// Keeps the table name passed by the verifier so the test can read it after the run.
class TIdentityQuery : public TVerifierQueryHooks {
 public:
  std::string Table;
  void AddIdentitySourceTable(TExpToken&, std::string_view tableName) override {
    // The view is copied into a string of its own because the characters belong to the caller.
    Table = tableName;
  }
};

TEST_F(ExpressionVerifier, IdentityFunctionsNameTheirTableToTheQuery) {
  TIdentityQuery query;
  // A separate verifier is needed because the fixture's is built without query hooks. It has no
  // field callback, which is fine here since the text contains no columns.
  TExpressionVerifier verifier(nullptr, &query);
  TExpTokenTreePtr tree = Parse("IDENT_CURRENT('SOGGETTI') + 1");
  verifier.VerifyExpression(tree.get(), false, true);
  EXPECT_EQ(query.Table, "SOGGETTI");
  // The table name is reported as a side effect; the function itself is typed Integer, and so is
  // its sum with 1.
  EXPECT_EQ(tree->DataType, dtInteger);
}

TEST_F(ExpressionVerifier, CustomFunctionArgumentsFollowTheirDeclaration) {
  // Needed before both steps: the parser must know the names, and the verifier checks the
  // arguments against the declared parameter types.
  InstallCustomFunctions();
  // ODD returns a Boolean and stands as a condition, so it is compared with TRUE. PAD is already
  // inside a comparison and is left as it is.
  EXPECT_EQ(Shape(Verify("ODD(SMALL) AND PAD(NAME, 1) = 'x'", true).get()),
            "AND(EQ(F98(SMALL),TRUE:4),EQ(F98(NAME,1:6),'x':1))");
  const TErrorReport e = VerifyError("PAD(NAME, D)");
  EXPECT_EQ(e.Message,
            "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, "
            "or BCD expression but instead found D" +
                kIn);
  // The error points at the argument that does not fit, D at column 11, and not at the start of
  // the call.
  EXPECT_EQ(e.Column, 11);
}

}  // namespace
}  // namespace arca::test_support
