// The type checks, operand rules and errors of TExpressionVerifier.
#include <string>

#include "dbengine/expr/exp_tree_helpers.h"
#include "dbengine/expr/expression_verifier.h"
#include "dbengine/expr/verifier_type_rules.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/value_convert.h"

namespace arca {

using namespace verifier_rules;

namespace {

// Builds the list for an error message. The kinds are counted first so that the second loop
// recognises the last one: a column and a constant give "column name, or constant value", and a
// single kind stands alone.
std::string TokenTypesToStr(TExpTokenTypeSet kinds) {
  struct TName {
    TExpTokenType Kind;
    const char* Name;
  };
  static constexpr TName kNames[] = {
      {etUNARY, "unary operator"},     {etBINARY, "binary operator"},
      {etCOMPARE, "compare operator"}, {etEXTBINARY, "extended binary operator"},
      {etFIELD, "column name"},        {etCONST, "constant value"},
      {etFUNC, "function name"}};
  int named = 0;
  for (const TName& n : kNames) named += kinds.Contains(n.Kind) ? 1 : 0;
  std::string text;
  int written = 0;
  for (const TName& n : kNames) {
    if (!kinds.Contains(n.Kind)) continue;
    if (written++ > 0) text += ", ";
    if (named >= 2 && written == named) text += "or ";
    text += n.Name;
  }
  return text;
}

// Compares the type alone. Where the subtype matters, as between a Memo and another BLOB, IsMemo
// is used.
bool IsType(const TExpToken& token, std::initializer_list<uint8_t> types) {
  for (const uint8_t t : types) {
    if (token.DataType == t) return true;
  }
  return false;
}

bool IsMemo(const TExpToken& token) {
  return token.DataType == dtBlob && token.SubType == stMemo;
}

// The right operand of a text: a String when it is one, else a String or a BLOB.
TDataTypeSet TextPartner(const TExpToken& right) {
  // The set chosen here also supplies the wording of the error, since CheckTypes names the set it
  // tested.
  return right.DataType == dtString ? kPlainStrings : kStringsOrBlobs;
}

}  // namespace

// All data type checks end here. An untyped value, such as a NULL, passes while FAllowUnknownTypes
// is on; otherwise type 0 must be in the set like any other type.
void TExpressionVerifier::CheckTypes(const TExpToken& token, const TDataTypeSet& types) const {
  if (FAllowUnknownTypes && token.DataType == 0) return;
  if (!types.Contains(token.DataType, token.SubType)) ExpectedTypesError(token, types);
}

void TExpressionVerifier::CheckStringTypes(const TExpToken& token) const {
  CheckTypes(token, kTexts);
}

void TExpressionVerifier::CheckBlobTypes(const TExpToken& token) const {
  CheckTypes(token, kBlobs);
}

void TExpressionVerifier::CheckStringNumericDateTimeTypes(const TExpToken& token) const {
  CheckTypes(token, kStringNumericDateTimes);
}

// Integers count as conditions too, so this check is wider than the operand rule of NOT, AND and
// OR.
void TExpressionVerifier::CheckBooleanTypes(const TExpToken& token) const {
  CheckTypes(token, kBooleansOrIntegers);
}

void TExpressionVerifier::CheckNumericTypes(const TExpToken& token) const {
  CheckTypes(token, kNumerics);
}

void TExpressionVerifier::CheckNumericDateTimeTypes(const TExpToken& token) const {
  CheckTypes(token, kNumericDateTimes);
}

void TExpressionVerifier::CheckIntegerTypes(const TExpToken& token) const {
  CheckTypes(token, kIntegers);
}

void TExpressionVerifier::CheckDateTimeTypes(const TExpToken& token) const {
  CheckTypes(token, kDateTimes);
}

// NOT demands a Boolean, and every other unary operator a number. The left child holds the operand
// and must exist.
void TExpressionVerifier::CheckUnaryTypes(const TExpToken& token) const {
  const TExpToken& operand = *token.LeftExpToken;
  CheckTypes(operand, token.TokenOperator == eoNOT ? kBooleans : kNumerics);
}

// Checks the left operand against what the operator accepts at all, then the right one against
// what fits that left type. With two wrong operands the left one is therefore reported. The rules
// allow the pairs for which GetBinaryResultType has a result, so a change in one place needs a
// look at the other.
void TExpressionVerifier::CheckBinaryTypes(TExpOperator op, const TExpToken& left,
                                           const TExpToken& right) const {
  const bool ordering = op == eoGT || op == eoLT || op == eoGE || op == eoLE;
  TDataTypeSet leftTypes;
  switch (op) {
    case eoEQ:
    case eoNE:
      leftTypes = kEqualityOperands;
      break;
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
      leftTypes = kOrderingOperands;
      break;
    case eoAND:
    case eoOR:
      leftTypes = kBooleans;
      break;
    case eoADD:
      leftTypes = kAddOperands;
      break;
    case eoSUB:
      leftTypes = kSubtractOperands;
      break;
    case eoMUL:
    case eoDIV:
      leftTypes = kNumerics;
      break;
    case eoMOD:
      leftTypes = kIntegers;
      break;
    // Operators without a rule accept any operands.
    default:
      return;
  }
  CheckTypes(left, leftTypes);

  // The right operand's rule follows the left type; an untyped left takes the left rule.
  TDataTypeSet rightTypes = leftTypes;
  const uint8_t type = left.DataType;
  // Equality is looser than ordering for integers: an Integer may be tested for being equal to a
  // Boolean, but not for being less than one. Date and Timestamp may be mixed, while a Time is
  // compared with the Time set alone.
  if (op == eoEQ || op == eoNE || ordering) {
    if (IsType(left, {dtDate, dtTimeStamp}))
      rightTypes = kDatesOrTimestamps;
    else if (type == dtString || IsMemo(left))
      rightTypes = TextPartner(right);
    else if (type == dtBlob)
      rightTypes = TDataTypeSet();
    else if (type == dtBoolean)
      rightTypes = kBooleansOrIntegers;
    else if (IsType(left, {dtSmallInt, dtInteger, dtWord, dtLargeInt}))
      rightTypes = ordering ? kNumerics : kBooleansOrNumerics;
    else if (IsType(left, {dtFloat, dtBCD}))
      rightTypes = kNumerics;
    else if (IsType(left, {dtBytes, dtVarBytes}))
      rightTypes = kByteStrings;
    else if (type == dtTime)
      rightTypes = kTimes;
  } else if (op == eoADD) {
    // Adding works from both sides for integers: Date + 5 and 5 + Date pass. A Float on the left
    // allows numbers only, so 1.5 + Date fails.
    if (IsType(left, {dtDate, dtTime, dtTimeStamp}))
      rightTypes = kIntegers;
    else if (type == dtString || IsMemo(left))
      rightTypes = TextPartner(right);
    else if (type == dtBlob)
      rightTypes = TDataTypeSet();
    else if (IsType(left, {dtSmallInt, dtInteger, dtWord, dtLargeInt}))
      rightTypes = kNumericDateTimes;
    else if (IsType(left, {dtFloat, dtBCD}))
      rightTypes = kNumerics;
  } else if (op == eoSUB) {
    // A Date allows another Date or an integer to be taken from it. Subtraction is not symmetric:
    // with a number on the left the right side must be a number, so 5 - Date fails although 5 +
    // Date passes.
    if (type == dtDate)
      rightTypes = kDatesOrIntegers;
    else if (type == dtTime)
      rightTypes = kTimesOrIntegers;
    else if (type == dtTimeStamp)
      rightTypes = kTimestampSubtrahends;
    else if (type != 0)
      rightTypes = kNumerics;
  }
  // For AND, OR, *, / and MOD no branch above applied, so both operands are held to the same set.
  CheckTypes(right, rightTypes);
}

// Tests whether a second value can stand where the first type is expected, for branches of one
// result and for parameters of a custom function. A first type of 0 sets no demand. The subtype is
// consulted for a BLOB alone.
void TExpressionVerifier::CheckArgumentTypes(uint8_t firstType, uint8_t firstSubType,
                                             const TExpToken& second) const {
  if (firstType == 0 || (FAllowUnknownTypes && second.DataType == 0)) return;
  TDataTypeSet types;
  switch (firstType) {
    case dtString:
      types = TextPartner(second);
      break;
    case dtDate:
    case dtTimeStamp:
      types = kDatesOrTimestamps;
      break;
    case dtBlob:
      // A Memo is text and also goes with a String; other BLOBs are matched with the BLOB set.
      if (firstSubType != stMemo)
        types = kBlobs;
      else
        types = second.DataType == dtString ? kPlainStrings : kMemos;
      break;
    case dtBoolean:
      types = kBooleansOrIntegers;
      break;
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt:
      types = kBooleansOrNumerics;
      break;
    case dtFloat:
    case dtBCD:
      types = kNumerics;
      break;
    case dtBytes:
    case dtVarBytes:
      types = kByteStrings;
      break;
    case dtTime:
      types = kTimes;
      break;
    default:
      break;
  }
  CheckTypes(second, types);
}

// The target is checked before the source, so an unknown target type is reported at the cast
// itself. String, BLOB and byte targets take any source; types without a case of their own, such
// as the numbers, share one rule.
void TExpressionVerifier::CheckCastTypes(const TExpToken& source, const TExpToken& target) const {
  if (!kKnownTypes.ContainsType(target.DataType)) ExpectedTypesError(target, kKnownTypes);
  switch (target.DataType) {
    case dtDate:
      CheckTypes(source, kCastToDate);
      break;
    case dtTime:
      CheckTypes(source, kCastToTime);
      break;
    case dtTimeStamp:
      CheckTypes(source, kCastToTimestamp);
      break;
    case dtString:
    case dtBlob:
    case dtBytes:
    case dtVarBytes:
      break;
    default:
      CheckTypes(source, kCastToNumber);
      break;
  }
}

// This and the next two checks look at the kind of token and not at its data type, so
// FAllowUnknownTypes does not relax them.
void TExpressionVerifier::CheckFieldTokenType(const TExpToken& token) const {
  if (token.TokenType != etFIELD) ExpectedTokenTypesError(token, {etFIELD});
}

void TExpressionVerifier::CheckConstantTokenType(const TExpToken& token) const {
  if (token.TokenType != etCONST) ExpectedTokenTypesError(token, {etCONST});
}

void TExpressionVerifier::CheckFieldConstantTokenType(const TExpToken& token) const {
  if (token.TokenType != etFIELD && token.TokenType != etCONST)
    ExpectedTokenTypesError(token, {etFIELD, etCONST});
}

// Lets a string constant beside a date or time value act as one. The constant is converted in
// place and takes over the type, size and decimals of left, so the checks that follow see two
// matching types. Columns and computed strings are left alone.
void TExpressionVerifier::VerifyDateTimeLiteral(const TExpToken& left, TExpToken& right) const {
  if (!IsType(left, {dtDate, dtTime, dtTimeStamp}) || right.TokenType != etCONST ||
      right.DataType != dtString)
    return;
  // The conversion needs the original text, so it comes before the type is changed. A NULL
  // constant has nothing to convert and is just retyped.
  if (!right.IsNull && !TextToDateTimeValue(right.Value(), left.DataType))
    ExpectedTypesError(right, kDateTimes);
  right.DataType = left.DataType;
  right.SubType = 0;
  // left may not have a size yet, in which case the default of its type is used.
  right.SetDataSize(left.DataSize() > 0 ? left.DataSize() : GetDefaultDataSize(left.DataType, 0));
  right.DataDecimals = left.DataDecimals;
}

// Every error of the verifier goes through here. The code, database, table and context come from
// members, so they must be set before verification starts. Line and column refer to the SQL text.
void TExpressionVerifier::RaiseVerifyError(const std::string& message, int32_t line,
                                           int32_t column) const {
  GetDataEngine()->RaiseError(ErrorCode, {}, {}, ErrorDBName, ErrorTableName, {}, {}, message, {},
                              {}, line, column);
}

// Quotes the literal and position of the offending token, so callers pass the operand that failed
// and not the operator above it.
void TExpressionVerifier::ExpectedTypesError(const TExpToken& token,
                                             const TDataTypeSet& types) const {
  RaiseVerifyError("Expected " + DataTypesToStr(types) + " but instead found " +
                       token.TokenLiteral + " in " + ErrorContext,
                   token.Line, token.Column);
}

void TExpressionVerifier::ExpectedTokenTypesError(const TExpToken& token,
                                                  TExpTokenTypeSet kinds) const {
  RaiseVerifyError("Expected " + TokenTypesToStr(kinds) + " but instead found " +
                       token.TokenLiteral + " in " + ErrorContext,
                   token.Line, token.Column);
}

void TExpressionVerifier::ExpectedExpressionError(const TExpToken& token,
                                                  std::string_view expected) const {
  RaiseVerifyError("Expected " + std::string(expected) + " but instead found " +
                       token.TokenLiteral + " in " + ErrorContext,
                   token.Line, token.Column);
}

// Adds the context itself, so message should end without one.
void TExpressionVerifier::GeneralError(int32_t line, int32_t column,
                                       std::string_view message) const {
  RaiseVerifyError(std::string(message) + " in " + ErrorContext, line, column);
}

// The position comes from ErrorPositionToken and not directly from the token, unlike in the three
// errors above.
void TExpressionVerifier::GeneralError(const TExpToken& token, std::string_view message) const {
  const TExpToken* position = ErrorPositionToken(&token);
  GeneralError(position->Line, position->Column, message);
}

}  // namespace arca
