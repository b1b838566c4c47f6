// The numeric functions of the evaluator. A NULL argument gives NULL (RAND excepted); a result
// that is not a finite number (an argument outside the function's domain, an overflow) gives
// NULL instead of failing the evaluation.
#include <cmath>
#include <limits>
#include <random>

#include "dbengine/expr/evaluator_internal.h"
#include "dbengine/expr/evaluator_values.h"
#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/value_arith.h"

namespace arca {

namespace {

constexpr double kPi = 3.141592653589793;

// Narrows to double before the test, so a value that fits only the wider type turns into infinity
// here and becomes NULL, just like a NaN such as the square root of -1.
void SetFiniteFloatResult(TExpToken& token, long double value) {
  const double stored = static_cast<double>(value);
  if (std::isfinite(stored))
    SetFloatResult(token, stored);
  else
    SetNullResult(token);
}

// Admits an operator to UnaryMath, whose last branch computes the tangent for whatever reaches it.
// An operator added here without its own case there would therefore yield a tangent instead of an
// error.
bool IsUnaryMath(TExpOperator op) {
  switch (op) {
    case eoACOS:
    case eoASIN:
    case eoATAN:
    case eoCOS:
    case eoCOT:
    case eoDEGREES:
    case eoEXP:
    case eoLOG:
    case eoLOG10:
    case eoRADIANS:
    case eoSIN:
    case eoSQRT:
    case eoTAN:
      return true;
    default:
      return false;
  }
}

// The functions of one Float argument (IsUnaryMath).
long double UnaryMath(TExpOperator op, long double x) {
  switch (op) {
    case eoACOS:
      return std::acos(x);
    case eoASIN:
      return std::asin(x);
    case eoATAN:
      return std::atan(x);
    case eoCOS:
      return std::cos(x);
    case eoCOT:
      return 1 / std::tan(x);
    case eoDEGREES:
      return x * 180 / kPi;
    case eoEXP:
      return std::exp(x);
    case eoLOG:
      return std::log(x);
    case eoLOG10:
      return std::log10(x);
    case eoRADIANS:
      return x * kPi / 180;
    case eoSIN:
      return std::sin(x);
    case eoSQRT:
      return std::sqrt(x);
    // Stands for eoTAN, the one operator that IsUnaryMath accepts and no case above handles.
    default:
      return std::tan(x);
  }
}

// Writes the absolute value in the argument's own type and width, so the node is expected to have
// a matching DataType. The negation is done on unsigned 64 bits, where it cannot overflow: a
// SmallInt -5 widens to 2^64 - 5, and 0 minus that wraps to 5, which is then narrowed back to 16
// bits.
void EvaluateAbs(TExpToken& token, const TExpToken& argument) {
  const uint64_t value = static_cast<uint64_t>(GetLargeIntValue(argument));
  const bool negative = GetLargeIntValue(argument) < 0;
  const uint64_t magnitude = negative ? 0 - value : value;
  switch (argument.DataType) {
    case dtSmallInt:
      WriteValue(token, static_cast<int16_t>(magnitude));
      break;
    // A Word has no sign, so its value is copied as it stands.
    case dtWord:
      WriteValue(token, ReadValue<uint16_t>(argument));
      break;
    case dtInteger:
      WriteValue(token, static_cast<int32_t>(magnitude));
      break;
    case dtLargeInt:
      WriteValue(token, static_cast<int64_t>(magnitude));
      break;
    case dtFloat:
      WriteValue(token, std::fabs(ReadValue<double>(argument)));
      break;
    case dtBCD: {
      // The lowest 64-bit currency has no positive counterpart, and negating it would overflow, so
      // it is held at the highest one. The decimals stay those of the argument.
      const int64_t currency = GetCurrencyValue(argument);
      SetCurrencyResult(token,
                        currency == std::numeric_limits<int64_t>::min()
                            ? std::numeric_limits<int64_t>::max()
                            : (currency < 0 ? -currency : currency),
                        argument.DataDecimals);
      break;
    }
    default:
      return;
  }
  token.IsNull = false;
}

// ROUND and TRUNCATE: integer types unchanged, Float by RoundFloat or TruncateFloat, BCD by
// RoundCurrency or TruncateCurrency.
void EvaluateRounding(TExpToken& token, const TExpToken& number, const TExpToken* decimals) {
  // Without a second argument the number goes to 0 places. The same holds for one that is not of
  // an integer type, which GetIntegerValue reads as 0.
  const uint8_t places = decimals != nullptr ? static_cast<uint8_t>(GetIntegerValue(*decimals)) : 0;
  const bool round = token.TokenOperator == eoROUND;
  if (number.DataType == dtFloat) {
    const double value = ReadValue<double>(number);
    SetFloatResult(token, round ? RoundFloat(value, places) : TruncateFloat(value, places));
  } else if (number.DataType == dtBCD) {
    const int64_t currency = GetCurrencyValue(number);
    // A rounded BCD is stored with the decimals of the result node, a truncated one with those of
    // the argument.
    SetCurrencyResult(token,
                      round ? RoundCurrency(currency, places) : TruncateCurrency(currency, places),
                      round ? token.DataDecimals : number.DataDecimals);
  } else if (IsIntegerType(number.DataType)) {
    // The node's own type is kept aside and put back after the copy, so that it stays what it was
    // before the call whatever type the argument has.
    const uint8_t type = token.DataType;
    token.CopyValue(number);
    token.DataType = type;
  }
}

// CEILING and FLOOR as a LargeInt, exact for every integer and currency value.
void EvaluateCeilingFloor(TExpToken& token, const TExpToken& number) {
  const bool ceiling = token.TokenOperator == eoCEILING;
  // Integers have no fraction, so they skip the floating path, where a large value could lose
  // digits if long double is no wider than double.
  if (IsIntegerType(number.DataType)) return SetLargeIntResult(token, GetLargeIntValue(number));
  if (number.DataType == dtBCD) {
    const int64_t currency = GetCurrencyValue(number);
    // Division truncates toward zero and the remainder takes the sign of the currency, so only one
    // direction needs a correction for each function. For -2.5 the currency is -25000, whole is -2
    // and rest is -5000: CEILING keeps -2, FLOOR steps down to -3.
    int64_t whole = currency / 10000;
    const int64_t rest = currency % 10000;
    if (ceiling && rest > 0) ++whole;
    if (!ceiling && rest < 0) --whole;
    return SetLargeIntResult(token, whole);
  }
  const long double value =
      ceiling ? std::ceil(GetFloatValue(number)) : std::floor(GetFloatValue(number));
  // Written as a negated range test so that a NaN, for which both comparisons are false, also
  // gives NULL. The upper bound is exclusive because 2^63 is one more than an int64_t holds, and
  // the cast below is undefined outside the range.
  if (!(value >= -0x1p63L && value < 0x1p63L)) return SetNullResult(token);
  SetLargeIntResult(token, static_cast<int64_t>(value));
}

// Gives a fraction without a range or with a NULL one, otherwise a whole number stored as a Float.
void EvaluateRand(TExpToken& token, const TExpToken* range) {
  // Each thread seeds its own generator on first use and keeps it between calls, so evaluations on
  // several threads share no state and need no lock.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  const double unit = std::uniform_real_distribution<double>(0.0, 1.0)(generator);
  if (range == nullptr || range->IsNull) return SetFloatResult(token, unit);
  // With a range of 10, a unit of 0.37 is scaled to 3.7 and floored to 3.
  SetFloatResult(token, std::floor(unit * GetIntegerValue(*range)));
}

}  // namespace

// Works in two stages: the first switch finishes the functions with their own argument handling,
// and six operators break out of it to share the evaluation and NULL check below. True means only
// that the operator belongs to this group; it is also returned when a required argument is missing
// and the node gets no value.
bool EvaluateNumericFunction(TExpToken& token, const TEvaluation& evaluation) {
  const TExpOperator op = token.TokenOperator;
  switch (op) {
    case eoPI:
      SetFloatResult(token, kPi);
      return true;
    case eoRAND:
      EvaluateRand(token, EvaluatedArgument(token, 0, evaluation));
      return true;
    case eoMOD: {
      const TExpToken* dividend = EvaluatedArgument(token, 0, evaluation);
      const TExpToken* divisor = EvaluatedArgument(token, 1, evaluation);
      // NULL operands are not tested here but passed on, so MOD treats them just as the binary
      // operator does.
      if (dividend != nullptr && divisor != nullptr)
        ApplyBinaryOperator(eoMOD, *dividend, *divisor, evaluation.LocaleID, token);
      return true;
    }
    case eoATAN2:
    case eoPOWER: {
      const TExpToken* a = EvaluatedArgument(token, 0, evaluation);
      const TExpToken* b = EvaluatedArgument(token, 1, evaluation);
      if (a == nullptr || b == nullptr) return true;
      if (a->IsNull || b->IsNull) return SetNullResult(token), true;
      const long double x = GetFloatValue(*a);
      const long double y = GetFloatValue(*b);
      // The order of the arguments matters: the first is the y coordinate for ATAN2 and the base
      // for POWER. POWER of 0 and -1 is infinite and so ends as NULL.
      SetFiniteFloatResult(token, op == eoATAN2 ? std::atan2(x, y) : std::pow(x, y));
      return true;
    }
    case eoABS:
    case eoROUND:
    case eoTRUNCATE:
    case eoCEILING:
    case eoFLOOR:
    case eoSIGN:
      break;
    // Operators outside the unary group are refused before an argument is evaluated, so a refusal
    // leaves the node and its arguments untouched.
    default: {
      if (!IsUnaryMath(op)) return false;
      const TExpToken* argument = EvaluatedArgument(token, 0, evaluation);
      if (argument == nullptr) return true;
      if (argument->IsNull) return SetNullResult(token), true;
      SetFiniteFloatResult(token, UnaryMath(op, GetFloatValue(*argument)));
      return true;
    }
  }
  const TExpToken* argument = EvaluatedArgument(token, 0, evaluation);
  // Evaluated for all six operators, though only ROUND and TRUNCATE use it; for a call with one
  // argument it is simply a null pointer.
  const TExpToken* decimals = EvaluatedArgument(token, 1, evaluation);
  if (argument == nullptr) return true;
  if (argument->IsNull) return SetNullResult(token), true;
  switch (op) {
    case eoABS:
      EvaluateAbs(token, *argument);
      break;
    case eoROUND:
    case eoTRUNCATE:
      EvaluateRounding(token, *argument, decimals);
      break;
    case eoCEILING:
    case eoFLOOR:
      EvaluateCeilingFloor(token, *argument);
      break;
    default: {
      const long double value = GetFloatValue(*argument);
      // The difference of the two tests is the sign: -3.5 gives 0 - 1 = -1, zero gives 0 - 0 = 0.
      SetIntegerResult(token, (value > 0) - (value < 0));
      break;
    }
  }
  return true;
}

}  // namespace arca
