// Shared pieces of the evaluator and filter preparation tests: a record of named fields of every
// type, the verifier and evaluator callbacks that bind and load them, and a text form of values.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/expr/exp_token.h"
#include "dbengine/expr/expression_verifier.h"
#include "tests/dbengine/expr/expr_test_support.h"

namespace arca::test_support {

// Fields by name: S, T (String 20), M (Memo), B (Boolean), SI (SmallInt), W (Word), I, QTA
// (Integer), L (LargeInt), F (Float), C (Float, Money), D (BCD, 2 decimals), DT (Date), TM
// (Time), TS (Timestamp), BY (Bytes 4). Every field starts NULL.
class TTestRecord {
 public:
  TTestRecord();

  // The value from the engine text form of the field's type ("5", "2.5", "2024-01-07", "TRUE");
  // for a String or Memo the text itself. An empty text is NULL.
  void Set(const std::string& name, std::string_view text);
  void SetCurrency(const std::string& name, int64_t currency);  // a BCD field
  void SetNull(const std::string& name);
  void ClearAll();

  // The verifier's callback (client data: the record).
  static bool Bind(void* record, TExpToken* field);
  // The evaluator's callback (client data: the record); counts its calls.
  static void Load(void* record, const void* recordData, TExpToken* field);
  int32_t Loads = 0;

 private:
  struct TField {
    uint8_t DataType = 0;
    uint8_t SubType = 0;
    int32_t DataSize = 0;
    uint8_t DataDecimals = 0;
    std::vector<char> Value;
    bool IsNull = true;
  };
  TField& Field(const std::string& name);
  std::map<std::string, TField> FFields;
};

// "NULL", or the value: texts in quotes, TRUE or FALSE, integers and floats in decimal, BCD as
// currency text, dates "yyyy-mm-dd", times in ms, timestamps as date and time.
std::string ValueText(const TExpToken& token);
// The type name (String, Memo, Date, Boolean, SmallInt, Integer, Float, Money, BCD, Time,
// Timestamp, Word, LargeInt, Bytes ...) and the value: "Integer:5".
std::string TypedValue(const TExpToken& token);

class EvaluatorTest : public ExprTest {
 protected:
  EvaluatorTest();

  // Parses with all options but sub-selects, verifies as a condition (Booleans transformed,
  // untyped operands allowed) or as a value.
  TExpTokenTreePtr Verified(std::string_view text, bool condition = false);
  // Verifies the text as a value and evaluates it on the record; the tree stays alive until the
  // next call.
  const TExpToken& Evaluate(std::string_view text, int32_t localeID = 0);
  std::string Value(std::string_view text, int32_t localeID = 0) {
    return ValueText(Evaluate(text, localeID));
  }
  std::string Typed(std::string_view text) { return TypedValue(Evaluate(text)); }

  TTestRecord Record;
  TExpressionVerifier Verifier;
  TExpTokenTreePtr Tree;
};

}  // namespace arca::test_support
