// EvaluateToConstant and ConvertConstantValue: field-free sub-expressions computed once and turned
// into constants of the type of the value they meet.
#include <cmath>
#include <cstring>
#include <limits>

#include "dbengine/expr/constant_folding.h"
#include "dbengine/expr/evaluator_values.h"
#include "dbengine/expr/expression_text.h"
#include "dbengine/expr/filter_preparation.h"
#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/date_time_values.h"

namespace arca {

namespace {

// Copies the bytes out rather than casting the pointer, so the value may sit at any alignment in
// its buffer.
template <class T>
T Load(const void* value) {
  T result;
  std::memcpy(&result, value, sizeof result);
  return result;
}

template <class T>
void Store(void* target, T value) {
  std::memcpy(target, &value, sizeof value);
}

// The source as an integer truncated toward zero, for integer and Boolean targets; false for a
// type without one.
bool TruncatedSource(uint8_t sourceType, const void* value, long double& number) {
  switch (sourceType) {
    case dtBoolean:
      number = Load<uint16_t>(value) != 0 ? 1 : 0;
      return true;
    case dtSmallInt:
      number = Load<int16_t>(value);
      return true;
    case dtWord:
      number = Load<uint16_t>(value);
      return true;
    case dtInteger:
      number = Load<int32_t>(value);
      return true;
    case dtLargeInt:
      number = static_cast<long double>(Load<int64_t>(value));
      return true;
    case dtFloat:
      number = std::trunc(static_cast<long double>(Load<double>(value)));
      // NaN has no integer value and reports false, so integer targets stay unwritten. An infinity
      // passes and is clamped later.
      return !std::isnan(number);
    case dtBCD:
      // The currency value is scaled by 10000: 12.3456 arrives as 123456 and gives 12.
      number = static_cast<long double>(BcdFieldToCurrency(value) / 10000);
      return true;
    default:
      return false;
  }
}

// The bounds are tested before the cast because casting a floating value outside the integer's
// range is undefined. For a SmallInt target, 70000 gives 32767 and sets invalid. The flag is only
// ever raised here, so the caller must reset it first.
int64_t Clamp(long double number, int64_t low, int64_t high, bool& invalid) {
  if (number < static_cast<long double>(low)) {
    invalid = true;
    return low;
  }
  if (number > static_cast<long double>(high)) {
    invalid = true;
    return high;
  }
  return static_cast<int64_t>(number);
}

}  // namespace

// Writes the target only for the type pairs handled below. For any other pair the buffer keeps
// what it held and invalid stays false, so the caller must initialize the buffer beforehand.
void ConvertConstantValue(uint8_t sourceType, const void* sourceValue, uint8_t targetType,
                          bool& invalid, void* targetBuffer, uint8_t targetDecimals) {
  invalid = false;
  long double number = 0;
  const bool integral = TruncatedSource(sourceType, sourceValue, number);
  switch (targetType) {
    case dtBoolean:
      // TruncatedSource also succeeds for Float and BCD sources, so the second test is what limits
      // this conversion to integer types.
      if (integral && IsIntegerType(sourceType)) Store<uint16_t>(targetBuffer, number != 0 ? 1 : 0);
      break;
    case dtSmallInt:
      if (integral)
        Store(targetBuffer, static_cast<int16_t>(Clamp(number, INT16_MIN, INT16_MAX, invalid)));
      break;
    case dtWord:
      if (integral)
        Store(targetBuffer, static_cast<uint16_t>(Clamp(number, 0, UINT16_MAX, invalid)));
      break;
    case dtInteger:
      if (integral)
        Store(targetBuffer, static_cast<int32_t>(Clamp(number, INT32_MIN, INT32_MAX, invalid)));
      break;
    case dtLargeInt:
      if (integral) Store(targetBuffer, Clamp(number, INT64_MIN, INT64_MAX, invalid));
      break;
    case dtFloat:
      // BCD is read again from the source because number has already lost its fraction: 12.5 is
      // 125000 as currency and becomes 12.5 here, not 12.
      if (IsIntegerType(sourceType))
        Store(targetBuffer, static_cast<double>(number));
      else if (sourceType == dtBCD)
        Store(targetBuffer, static_cast<double>(BcdFieldToCurrency(sourceValue)) / 10000);
      break;
    case dtBCD:
      if (IsIntegerType(sourceType) || sourceType == dtFloat) {
        // A Float is loaded again for the same reason: 2.75 would otherwise be stored as 2.
        const long double value = sourceType == dtFloat ? Load<double>(sourceValue) : number;
        CurrencyToBcdField(targetDecimals, targetBuffer, FloatToCurrency(value));
      }
      break;
    case dtDate:
      if (sourceType == dtTimeStamp) {
        int32_t day = 0;
        int32_t msecs = 0;
        // The timestamp is rounded to a whole millisecond before the split. The time of day is
        // dropped, and a failed split writes nothing.
        if (SplitTimeStampValue(std::round(Load<double>(sourceValue)), day, msecs))
          Store(targetBuffer, day);
      }
      break;
    case dtTimeStamp:
      // A day is 86400000 milliseconds. Multiplying as double matters, since 25 days already
      // exceed the int32_t range.
      if (sourceType == dtDate)
        Store(targetBuffer, static_cast<double>(Load<int32_t>(sourceValue)) * 86400000.0);
      break;
    default:
      break;
  }
}

TExpTokenTreePtr EvaluateRawConstant(TExpToken* source, const void* recordBuffer, int32_t localeID,
                                     pEvaluateFieldCallback fieldCallback, void* clientData) {
  TExpTokenTreePtr constant(new TExpToken);
  constant->TokenType = etCONST;
  constant->TokenLiteral = ExpressionToText(source);
  constant->Line = source->Line;
  constant->Column = source->Column;
  constant->SourceObject = source->SourceObject;
  constant->ParamExpToken = source;
  // The evaluation leaves its result in the source node itself, so it must run before CopyValue
  // takes the value from there.
  EvaluateExpression(source, recordBuffer, clientData, localeID, fieldCallback);
  constant->CopyValue(*source);
  return constant;
}

// A NULL skips the conversion but still takes on the template's type, with InvalidValue false. The
// early return leaves InvalidValue as it was.
void ConvertToTemplateType(TExpToken& constant, const TExpToken& templateToken) {
  if (constant.DataType == dtString || constant.DataType == templateToken.DataType) return;
  bool invalid = false;
  if (!constant.IsNull) {
    // The conversion goes through a separate buffer because source and result share the constant's
    // value buffer. Its zero fill means that a pair ConvertConstantValue does not handle yields
    // zero bytes.
    char converted[BcdSize] = {};
    EnsureValueBuffer(constant);
    ConvertConstantValue(constant.DataType, constant.Value(), templateToken.DataType, invalid,
                         converted, templateToken.DataDecimals);
    // Clears the old value first, so that no bytes of it remain behind the converted one.
    std::memset(constant.Value(), 0, static_cast<size_t>(constant.ValueBufferSize()));
    std::memcpy(constant.Value(), converted, sizeof converted);
  }
  // The type changes only now, because the conversion above still needed the old one to read the
  // value.
  constant.DataType = templateToken.DataType;
  constant.SubType = templateToken.SubType;
  constant.SetDataSize(templateToken.DataSize());
  constant.DataDecimals = templateToken.DataDecimals;
  constant.InvalidValue = invalid;
}

// Evaluates in the source's own type first and converts afterwards, so the template does not
// influence the arithmetic: an Integer expression worth 12 becomes 12.0 for a Float template.
TExpTokenTreePtr EvaluateToConstant(const TExpToken& templateToken, TExpToken* source,
                                    const void* recordBuffer, int32_t localeID,
                                    pEvaluateFieldCallback fieldCallback, void* clientData) {
  TExpTokenTreePtr constant =
      EvaluateRawConstant(source, recordBuffer, localeID, fieldCallback, clientData);
  ConvertToTemplateType(*constant, templateToken);
  return constant;
}

}  // namespace arca
