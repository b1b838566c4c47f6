// Folds of comparison and list constants that keep a condition's meaning exact.
#include <cmath>
#include <cstdint>

#include "dbengine/expr/constant_folding.h"
#include "dbengine/expr/evaluator_values.h"
#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

namespace {

constexpr long double kMSecsPerDay = 86400000.0L;

struct TRange {
  int64_t Low;
  int64_t High;
};

// The integral types whose values a fraction or a wider value cannot meet exactly.
bool IntegralRange(uint8_t dataType, TRange& range) {
  switch (dataType) {
    case dtSmallInt:
      range = {INT16_MIN, INT16_MAX};
      return true;
    case dtWord:
      range = {0, UINT16_MAX};
      return true;
    case dtInteger:
    case dtDate:
      range = {INT32_MIN, INT32_MAX};
      return true;
    case dtLargeInt:
      range = {INT64_MIN, INT64_MAX};
      return true;
    default:
      return false;
  }
}

// The constant as a whole number truncated toward zero and the sign of what the truncation
// dropped; days for a Timestamp met by a Date. False when the constant is no such number.
bool SplitNumber(const TExpToken& constant, uint8_t targetType, long double& whole, int& fraction) {
  fraction = 0;
  if (targetType == dtDate) {
    if (constant.DataType != dtTimeStamp) return false;
    const long double stamp = ReadValue<double>(constant);
    if (!std::isfinite(stamp)) return false;
    whole = std::trunc(stamp / kMSecsPerDay);
    const long double rest = stamp - whole * kMSecsPerDay;
    fraction = (rest > 0) - (rest < 0);
    return true;
  }
  switch (constant.DataType) {
    case dtSmallInt:
    case dtWord:
    case dtInteger:
    case dtLargeInt:
      whole = static_cast<long double>(GetLargeIntValue(constant));
      return true;
    case dtFloat: {
      const long double value = ReadValue<double>(constant);
      if (!std::isfinite(value)) return false;
      whole = std::trunc(value);
      fraction = (value > whole) - (value < whole);
      return true;
    }
    case dtBCD: {
      const int64_t currency = GetCurrencyValue(constant);
      whole = static_cast<long double>(currency / 10000);
      fraction = (currency % 10000 > 0) - (currency % 10000 < 0);
      return true;
    }
    default:
      return false;
  }
}

// The constant becomes value in the template's integral type.
void StoreIntegral(TExpToken& constant, const TExpToken& templateToken, int64_t value,
                   bool clamped) {
  constant.DataType = templateToken.DataType;
  constant.SubType = templateToken.SubType;
  constant.SetDataSize(templateToken.DataSize());
  constant.DataDecimals = templateToken.DataDecimals;
  EnsureValueBuffer(constant);
  std::memset(constant.Value(), 0, static_cast<size_t>(constant.ValueBufferSize()));
  switch (templateToken.DataType) {
    case dtSmallInt:
      WriteValue(constant, static_cast<int16_t>(value));
      break;
    case dtWord:
      WriteValue(constant, static_cast<uint16_t>(value));
      break;
    case dtLargeInt:
      WriteValue(constant, value);
      break;
    default:
      WriteValue(constant, static_cast<int32_t>(value));
      break;
  }
  constant.IsNull = false;
  constant.InvalidValue = clamped;
}

// Conversions between the other types that lose nothing: a Boolean stays one, a BCD never
// becomes a Float (BCD
// comparisons are in ten-thousandths), a LargeInt becomes one only when the double holds it, an
// integer becomes a BCD only within the currency range and a Float only when the template's
// decimals hold it.
bool ConvertsExactly(const TExpToken& constant, const TExpToken& templateToken) {
  const uint8_t targetType = templateToken.DataType;
  // A Boolean meets a number by its truth value (X = TRUE holds for every non-zero X).
  if (constant.DataType == dtBoolean) return targetType == dtBoolean;
  if (targetType == dtFloat) {
    if (constant.DataType == dtBCD) return false;
    if (constant.DataType == dtLargeInt) {
      const int64_t value = GetLargeIntValue(constant);
      const double converted = static_cast<double>(value);
      return converted < 0x1p63 && static_cast<int64_t>(converted) == value;
    }
  }
  if (targetType == dtBCD) {
    if (IsIntegerType(constant.DataType)) {
      const int64_t value = GetLargeIntValue(constant);
      return value <= INT64_MAX / 10000 && value >= INT64_MIN / 10000;
    }
    if (constant.DataType == dtFloat) {
      int64_t unit = 1;
      for (int places = templateToken.DataDecimals; places < 4; ++places) unit *= 10;
      return GetCurrencyValue(constant) % unit == 0;
    }
  }
  return true;
}

}  // namespace

TComparedConstant FoldComparedConstant(TExpOperator op, const TExpToken& templateToken,
                                       TExpTokenTreePtr raw) {
  TComparedConstant result{nullptr, op, TConstantAnswer::None};
  TRange range{};
  long double whole = 0;
  int fraction = 0;
  const bool keepsType =
      raw->IsNull || raw->DataType == dtString || raw->DataType == templateToken.DataType;
  if (keepsType || !IntegralRange(templateToken.DataType, range) ||
      !SplitNumber(*raw, templateToken.DataType, whole, fraction)) {
    if (keepsType || ConvertsExactly(*raw, templateToken))
      ConvertToTemplateType(*raw, templateToken);
    result.Constant = std::move(raw);
    return result;
  }
  // A dropped fraction moves the bound: x >= 2.5 is x > 2, x > -2.5 is x >= -2.
  if (fraction > 0 && op == eoGE) op = eoGT;
  if (fraction > 0 && op == eoLT) op = eoLE;
  if (fraction < 0 && op == eoGT) op = eoGE;
  if (fraction < 0 && op == eoLE) op = eoLT;
  bool clamped = false;
  int64_t value = 0;
  const bool above = whole > static_cast<long double>(range.High);
  const bool below = whole < static_cast<long double>(range.Low);
  if (op == eoEQ || op == eoNE) {
    if (fraction != 0 || above || below)
      result.Answer = op == eoEQ ? TConstantAnswer::Never : TConstantAnswer::Always;
    else
      value = static_cast<int64_t>(whole);
  } else if (above) {
    // Every value of the type is below the constant.
    clamped = true;
    value = range.High;
    op = op == eoGT || op == eoGE ? eoGT : eoLE;
  } else if (below) {
    clamped = true;
    value = range.Low;
    op = op == eoGT || op == eoGE ? eoGE : eoLT;
  } else {
    value = static_cast<int64_t>(whole);
  }
  StoreIntegral(*raw, templateToken, value, clamped);
  result.Constant = std::move(raw);
  result.Operator = op;
  return result;
}

TExpTokenTreePtr FoldListedConstant(const TExpToken& templateToken, TExpTokenTreePtr raw) {
  TRange range{};
  long double whole = 0;
  int fraction = 0;
  const bool keepsType =
      raw->IsNull || raw->DataType == dtString || raw->DataType == templateToken.DataType;
  if (!keepsType && IntegralRange(templateToken.DataType, range) &&
      SplitNumber(*raw, templateToken.DataType, whole, fraction)) {
    if (fraction == 0 && whole >= static_cast<long double>(range.Low) &&
        whole <= static_cast<long double>(range.High))
      StoreIntegral(*raw, templateToken, static_cast<int64_t>(whole), false);
    return raw;
  }
  if (keepsType || ConvertsExactly(*raw, templateToken)) ConvertToTemplateType(*raw, templateToken);
  return raw;
}

}  // namespace arca
