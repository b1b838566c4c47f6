// The unary operators and the arithmetic of the evaluator: integers wrap in 32 or 64 bits, floats
// compute in extended precision, BCD values in exact ten-thousandths, dates and times in days and
// milliseconds; a NULL operand or a zero divisor gives NULL.
#include <algorithm>
#include <cstring>
#include <limits>

#include "dbengine/expr/evaluator_internal.h"
#include "dbengine/expr/evaluator_values.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

namespace {

// Brings a 128-bit intermediate back to the stored 64-bit range. A product or quotient beyond it
// becomes the nearest limit instead of wrapping, unlike the integer arithmetic below.
int64_t SaturateCurrency(__int128 value) {
  return static_cast<int64_t>(std::clamp<__int128>(value, std::numeric_limits<int64_t>::min(),
                                                   std::numeric_limits<int64_t>::max()));
}

// numerator / denominator rounded to the nearest, ties to even (denominator not 0).
__int128 DivideRoundingToEven(__int128 numerator, __int128 denominator) {
  // C++ division truncates toward zero, so the quotient may need one step away from zero. The
  // remainder is doubled to compare it with half the divisor without fractions: 25 / 10 has
  // quotient 2 and 10 == 10, and as 2 is even it stays; 35 / 10 has quotient 3, which is odd, and
  // becomes 4; -35 / 10 becomes -4.
  __int128 quotient = numerator / denominator;
  const __int128 remainder = numerator % denominator;
  const __int128 twice = (remainder < 0 ? -remainder : remainder) * 2;
  const __int128 divisor = denominator < 0 ? -denominator : denominator;
  // The sign comes from the operands because a quotient truncated to 0 has lost it: -7 / 10 starts
  // as 0 and must step to -1.
  const bool negative = (numerator < 0) != (denominator < 0);
  if (twice > divisor || (twice == divisor && (quotient & 1) != 0)) quotient += negative ? -1 : 1;
  return quotient;
}

// Keeps the low bits of value that fit T, so a 32-bit 2147483647 + 1 comes out as -2147483648.
template <class T>
T Wrap(uint64_t value) {
  return static_cast<T>(value);
}

// Integer arithmetic in the width of T, wrapping; false for a zero divisor of MOD.
template <class T>
bool IntegerArithmetic(TExpOperator op, int64_t left, int64_t right, T& value) {
  // The sums and products are formed on unsigned values because signed overflow is undefined in
  // C++, while unsigned overflow wraps.
  const uint64_t l = static_cast<uint64_t>(left);
  const uint64_t r = static_cast<uint64_t>(right);
  switch (op) {
    case eoADD:
      value = Wrap<T>(l + r);
      return true;
    case eoSUB:
      value = Wrap<T>(l - r);
      return true;
    case eoMUL:
      value = Wrap<T>(l * r);
      return true;
    case eoMOD: {
      // Both operands are narrowed to T before the zero test, so the test sees exactly the divisor
      // that the % uses. The case of -1 is kept away from % because the smallest T % -1 overflows,
      // which is undefined.
      const T dividend = static_cast<T>(left);
      const T divisor = static_cast<T>(right);
      if (divisor == 0) return false;
      // The remainder takes the dividend's sign; -1 divides everything.
      value = divisor == -1 ? 0 : static_cast<T>(dividend % divisor);
      return true;
    }
    // Any other operator, eoDIV included, reports false, and ApplyArithmetic then stores NULL.
    default:
      return false;
  }
}

// Keeps apart two ways of having no value: ZeroDivisor makes the result NULL, while None, an
// operator that Combine does not handle, leaves the result as it was.
enum class TCombined { Value, ZeroDivisor, None };

// l + r, l - r, multiply(l, r) or divide(l, r) by the operator; a zero divisor of / gives no value.
template <class T, class Multiply, class Divide>
TCombined Combine(TExpOperator op, T l, T r, Multiply multiply, Divide divide, T& value) {
  switch (op) {
    case eoADD:
      value = l + r;
      return TCombined::Value;
    case eoSUB:
      value = l - r;
      return TCombined::Value;
    case eoMUL:
      value = multiply(l, r);
      return TCombined::Value;
    case eoDIV:
      // The divisor is tested before divide is called, because a 128-bit integer division by zero
      // is undefined and a floating one would yield an infinity or NaN instead of NULL.
      if (r == 0) return TCombined::ZeroDivisor;
      value = divide(l, r);
      return TCombined::Value;
    default:
      return TCombined::None;
  }
}

// Called for a Float result. A Timestamp on the left is taken as a difference whatever op says, so
// callers must pass that combination for subtraction only; other operands go through Combine.
void ApplyFloatArithmetic(TExpOperator op, const TExpToken& left, const TExpToken& right,
                          TExpToken& result) {
  if (left.DataType == dtTimeStamp) {
    // Timestamp minus a Date (its midnight), a Time or a Timestamp: milliseconds.
    const long double ms = ReadValue<double>(left);
    // The right side is brought to milliseconds first. A Date is a day count, so day 2 subtracts
    // 172800000, while a Time already is in milliseconds.
    long double other = 0;
    if (right.DataType == dtDate)
      other = ReadValue<int32_t>(right) * 86400000.0L;
    else if (right.DataType == dtTime)
      other = ReadValue<int32_t>(right);
    else
      other = ReadValue<double>(right);
    SetFloatResult(result, static_cast<double>(ms - other));
    return;
  }
  long double value = 0;
  switch (Combine(
      op, GetFloatValue(left), GetFloatValue(right),
      [](long double l, long double r) { return l * r; },
      [](long double l, long double r) { return l / r; }, value)) {
    case TCombined::Value:
      return SetFloatResult(result, static_cast<double>(value));
    case TCombined::ZeroDivisor:
      return SetNullResult(result);
    default:
      return;
  }
}

// Works on values scaled by 10000 and widened to 128 bits, so that neither a product nor a scaled
// dividend overflows before it is rescaled. 1.5 * 2.25 is 15000 * 22500 = 337500000, divided by
// 10000 to 33750, or 3.375. For 1 / 3, 10000 * 10000 / 30000 rounds to 3333, or 0.3333.
void ApplyBcdArithmetic(TExpOperator op, const TExpToken& left, const TExpToken& right,
                        TExpToken& result) {
  __int128 value = 0;
  const TCombined combined = Combine<__int128>(
      op, GetCurrencyValue(left), GetCurrencyValue(right),
      [](__int128 l, __int128 r) { return DivideRoundingToEven(l * r, 10000); },
      [](__int128 l, __int128 r) { return DivideRoundingToEven(l * 10000, r); }, value);
  if (combined == TCombined::ZeroDivisor) return SetNullResult(result);
  if (combined == TCombined::None) return;
  // The result takes its decimals from the left operand if that is a BCD value, otherwise from the
  // right one, as in an integer times a BCD value.
  const uint8_t decimals = left.DataType == dtBCD ? left.DataDecimals : right.DataDecimals;
  SetCurrencyResult(result, SaturateCurrency(value), decimals);
}

// Date, Time and Timestamp plus or minus an integer; the date or time may stand on either side
// of a +.
void ApplyDateTimeArithmetic(TExpOperator op, const TExpToken& left, const TExpToken& right,
                             TExpToken& result) {
  if (op != eoADD && op != eoSUB) return;
  // The operand whose type equals the result's is the date or time, and the other is the count. In
  // 5 + date the left type differs, so value is the right operand and count is 5.
  const bool leftIsValue = left.DataType == result.DataType;
  const TExpToken& value = leftIsValue ? left : right;
  const int64_t count = GetLargeIntValue(leftIsValue ? right : left);
  if (result.DataType == dtTimeStamp) {
    // A Timestamp is held as a double in milliseconds, so the count is added as milliseconds and
    // not as days.
    const double stamp = ReadValue<double>(value);
    const double delta = static_cast<double>(count);
    SetFloatResult(result, op == eoADD ? stamp + delta : stamp - delta);
    return;
  }
  // Days or milliseconds in 32 bits; a LargeInt counts by its low 32 bits.
  const uint32_t base = static_cast<uint32_t>(ReadValue<int32_t>(value));
  // Unsigned operands make an overflow wrap in 32 bits instead of being undefined.
  const uint32_t delta = static_cast<uint32_t>(count);
  SetIntegerResult(result, static_cast<int32_t>(op == eoADD ? base + delta : base - delta));
}

// Builds the text directly in the result's buffer. It grows the buffer when the two texts and the
// terminator do not fit, but does not shrink it, so DataSize may exceed the length of the text.
void ApplyTextConcatenation(const TExpToken& left, const TExpToken& right, TExpToken& result) {
  const std::string_view l = TextOf(left);
  const std::string_view r = TextOf(right);
  // Summed in 64 bits so that two long texts cannot overflow before the limit is tested. "ab" and
  // "cde" need 2 + 3 + 1 = 6 bytes.
  const int64_t needed = static_cast<int64_t>(l.size()) + static_cast<int64_t>(r.size()) + 1;
  if (needed > std::numeric_limits<int32_t>::max()) return SetNullResult(result);
  if (result.DataSize() < needed) result.SetDataSize(static_cast<int32_t>(needed));
  char* out = result.Value();
  if (!l.empty()) std::memmove(out, l.data(), l.size());
  if (!r.empty()) std::memmove(out + l.size(), r.data(), r.size());
  out[l.size() + r.size()] = '\0';
  result.IsNull = false;
}

}  // namespace

// The result's DataType, which must be set before the call, chooses the arithmetic; the operands
// are converted to suit it.
void ApplyArithmetic(TExpOperator op, const TExpToken& left, const TExpToken& right,
                     TExpToken& result) {
  // Concatenation is chosen before the NULL test, so a NULL text does not by itself make the
  // result NULL; it contributes whatever TextOf returns for it.
  if (op == eoADD && IsTextType(left.DataType) && IsTextType(right.DataType))
    return ApplyTextConcatenation(left, right, result);
  if (left.IsNull || right.IsNull) return SetNullResult(result);
  switch (result.DataType) {
    case dtInteger: {
      // Date minus Date gives days and Time minus Time gives milliseconds. Both are read directly
      // as their stored 32-bit integers, other operands through the integer conversion.
      const bool difference = op == eoSUB && left.DataType == right.DataType &&
                              (left.DataType == dtDate || left.DataType == dtTime);
      const int64_t l = difference ? ReadValue<int32_t>(left) : GetLargeIntValue(left);
      const int64_t r = difference ? ReadValue<int32_t>(right) : GetLargeIntValue(right);
      int32_t value = 0;
      if (!IntegerArithmetic(op, l, r, value)) return SetNullResult(result);
      SetIntegerResult(result, value);
      break;
    }
    case dtLargeInt: {
      int64_t value = 0;
      if (!IntegerArithmetic(op, GetLargeIntValue(left), GetLargeIntValue(right), value))
        return SetNullResult(result);
      SetLargeIntResult(result, value);
      break;
    }
    case dtFloat:
      ApplyFloatArithmetic(op, left, right, result);
      break;
    case dtBCD:
      ApplyBcdArithmetic(op, left, right, result);
      break;
    case dtDate:
    case dtTime:
    case dtTimeStamp:
      ApplyDateTimeArithmetic(op, left, right, result);
      break;
    default:
      break;
  }
}

// The operand's type decides the width that is written, so the result node must have the same type
// as the operand.
void ApplyUnaryOperator(TExpOperator op, const TExpToken& operand, TExpToken& result) {
  // NOT is settled before the NULL test: it looks at the stored 16-bit value and not at the null
  // flag, so its result is 0 or 1.
  if (op == eoNOT) {
    SetBooleanResult(result, ReadValue<uint16_t>(operand) == 0);
    return;
  }
  if (op != eoMINUS && op != eoPLUS) return;
  if (operand.IsNull) return SetNullResult(result);
  const bool negate = op == eoMINUS;
  const uint64_t value = static_cast<uint64_t>(GetLargeIntValue(operand));
  // Negating as 0 - value on unsigned numbers is defined for every input. The cases below cut it
  // to the operand's width, so a Word 1 becomes 65535 and a SmallInt -32768 stays -32768.
  const uint64_t signedValue = negate ? 0 - value : value;
  switch (operand.DataType) {
    case dtSmallInt:
      WriteValue(result, static_cast<int16_t>(signedValue));
      break;
    case dtWord:
      WriteValue(result, static_cast<uint16_t>(signedValue));
      break;
    case dtInteger:
      WriteValue(result, static_cast<int32_t>(signedValue));
      break;
    case dtLargeInt:
      WriteValue(result, static_cast<int64_t>(signedValue));
      break;
    case dtFloat: {
      const double number = ReadValue<double>(operand);
      WriteValue(result, negate ? -number : number);
      break;
    }
    case dtBCD: {
      // Negated in 128 bits because the smallest 64-bit value has no positive counterpart; it
      // saturates to the largest one.
      const int64_t currency = GetCurrencyValue(operand);
      SetCurrencyResult(result,
                        negate ? SaturateCurrency(-static_cast<__int128>(currency)) : currency,
                        operand.DataDecimals);
      break;
    }
    default:
      return;
  }
  // The default case has returned by now, so an operand type without a sign operation leaves the
  // null flag untouched.
  result.IsNull = false;
}

}  // namespace arca
