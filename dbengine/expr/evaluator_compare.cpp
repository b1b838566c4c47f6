// Comparisons, AND and OR of the evaluator, and the dispatch of ApplyBinaryOperator.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dbengine/expr/evaluator_internal.h"
#include "dbengine/expr/evaluator_values.h"
#include "dbengine/expr/expression_evaluator.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

namespace {

// Gives -1, 0 or 1 by subtracting two comparisons. Subtracting the values themselves could
// overflow.
template <class T>
int Order(T left, T right) {
  return (left > right) - (left < right);
}

// Dates are counted in days and timestamps in milliseconds, so this factor puts them on one scale:
// day 2 equals timestamp 172800000.
constexpr long double kMSecsPerDay = 86400000.0L;

// A Date or Timestamp as timestamp milliseconds.
long double TimeStampOf(const TExpToken& token) {
  return token.DataType == dtDate ? ReadValue<int32_t>(token) * kMSecsPerDay
                                  : static_cast<long double>(ReadValue<double>(token));
}

// The order of two non-NULL values of comparable types; false for a pair without an order.
bool CompareValues(const TExpToken& left, const TExpToken& right, int32_t localeID, int& order) {
  // The type pairs are tried from text to bytes, and order is written only when true is returned.
  // Callers rule out NULL operands first, except for the ordering of texts, which ignores the null
  // flags.
  const uint8_t l = left.DataType;
  const uint8_t r = right.DataType;
  if (IsTextType(l)) {
    // Type 0 is the NULL literal; any other type that is not text has no order against a text.
    if (!IsTextType(r) && r != 0) return false;
    order = LocaleCompareStr(localeID, left.Value(), right.Value(), 0, false);
    return true;
  }
  if (l == dtBoolean || r == dtBoolean) {
    if (!(l == dtBoolean || IsIntegerType(l)) || !(r == dtBoolean || IsIntegerType(r)))
      return false;
    // With a Boolean on either side, both values are reduced to zero or not zero, so an integer 5
    // equals TRUE.
    order = Order(GetLargeIntValue(left) != 0, GetLargeIntValue(right) != 0);
    return true;
  }
  if (IsNumericType(l) && IsNumericType(r)) {
    if (l == dtBCD || r == dtBCD) {
      // Exact to four decimals: both sides in ten-thousandths.
      if (l == dtFloat || r == dtFloat) {
        // Both sides are rounded to whole ten-thousandths, so digits beyond the fourth decimal do
        // not count: 1.00004 scales to 10000.4, rounds to 10000 and equals a BCD 1.
        order = Order(std::nearbyint(GetFloatValue(left) * 10000),
                      std::nearbyint(GetFloatValue(right) * 10000));
      } else {
        // Widened to 128 bits because a LargeInt times 10000 can exceed 64 bits.
        auto scaled = [](const TExpToken& t) {
          return t.DataType == dtBCD ? static_cast<__int128>(GetCurrencyValue(t))
                                     : static_cast<__int128>(GetLargeIntValue(t)) * 10000;
        };
        order = Order(scaled(left), scaled(right));
      }
    } else if (l == dtFloat || r == dtFloat) {
      order = Order(GetFloatValue(left), GetFloatValue(right));
    } else {
      order = Order(GetLargeIntValue(left), GetLargeIntValue(right));
    }
    return true;
  }
  if ((l == dtDate || l == dtTimeStamp) && (r == dtDate || r == dtTimeStamp)) {
    // Two dates compare by their day numbers. If either side is a Timestamp, a Date counts as its
    // midnight.
    order = l == dtDate && r == dtDate ? Order(ReadValue<int32_t>(left), ReadValue<int32_t>(right))
                                       : Order(TimeStampOf(left), TimeStampOf(right));
    return true;
  }
  if (l == dtTime && r == dtTime) {
    order = Order(ReadValue<int32_t>(left), ReadValue<int32_t>(right));
    return true;
  }
  if ((l == dtBytes || l == dtVarBytes) && (r == dtBytes || r == dtVarBytes)) {
    if (left.Value() == nullptr || right.Value() == nullptr) return false;
    // Over the left value's size, within what both buffers hold.
    const int32_t size = std::max(left.DataSize(), 0);
    // memcmp must not run past either buffer, so it is limited to the smallest of the three sizes.
    // With a left value of 5 bytes and a right buffer of 3, three bytes are compared; if they
    // match, Order(5, 3) makes the left value the greater.
    const int32_t common = std::min({size, left.ValueBufferSize(), right.ValueBufferSize()});
    order = std::memcmp(left.Value(), right.Value(), static_cast<size_t>(common));
    order = order != 0 ? Order(order, 0) : Order(size, common);
    return true;
  }
  return false;
}

// Translates the sign of an order into the answer of one operator; an operator that is not a
// comparison gives false.
bool OrderSatisfies(TExpOperator op, int order) {
  switch (op) {
    case eoEQ:
      return order == 0;
    case eoNE:
      return order != 0;
    case eoGT:
      return order > 0;
    case eoLT:
      return order < 0;
    case eoGE:
      return order >= 0;
    case eoLE:
      return order <= 0;
    default:
      return false;
  }
}

// The result of a comparison where one or both operands are NULL.
bool NullComparison(TExpOperator op, bool bothNull) {
  // NULL comparisons yield plain true or false, not an unknown: two NULLs count as equal, so =, >=
  // and <= hold, and a NULL against a value satisfies only <>.
  if (bothNull) return op == eoEQ || op == eoGE || op == eoLE;
  return op == eoNE;
}

// The order of the tests matters: ordering of texts must be decided before the null flags are
// looked at, and the null flags before any other value is read.
void ApplyComparison(TExpOperator op, const TExpToken& left, const TExpToken& right,
                     int32_t localeID, TExpToken& result) {
  int order = 0;
  if (IsTextType(left.DataType) && op != eoEQ && op != eoNE) {
    // Ordering of texts compares the buffers and ignores the null flags; > and < need a text on
    // the right, >= and <= also take the NULL literal (an empty text).
    const bool comparable =
        IsTextType(right.DataType) || (right.DataType == 0 && (op == eoGE || op == eoLE));
    SetBooleanResult(result, comparable && CompareValues(left, right, localeID, order) &&
                                 OrderSatisfies(op, order));
    return;
  }
  if (left.IsNull || right.IsNull) {
    SetBooleanResult(result, NullComparison(op, left.IsNull && right.IsNull));
    return;
  }
  // A direct path for integer pairs, with the same outcome that CompareValues would give after its
  // type tests.
  if (IsIntegerType(left.DataType) && IsIntegerType(right.DataType)) {
    order = Order(GetLargeIntValue(left), GetLargeIntValue(right));
    SetBooleanResult(result, OrderSatisfies(op, order));
    return;
  }
  // A pair without an order is false for every operator, so <> between such types is false as
  // well.
  SetBooleanResult(result,
                   CompareValues(left, right, localeID, order) && OrderSatisfies(op, order));
}

}  // namespace

// Both operands must already hold their values, as nothing is evaluated here. An operator outside
// the listed ones leaves the result unchanged.
void ApplyBinaryOperator(TExpOperator op, const TExpToken& left, const TExpToken& right,
                         int32_t localeID, TExpToken& result) {
  switch (op) {
    case eoEQ:
    case eoNE:
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
      // Comparisons, AND and OR store 0 or 1 themselves.
      return ApplyComparison(op, left, right, localeID, result);
    case eoAND:
      // AND and OR read the stored 16-bit values without looking at IsNull, so a NULL operand
      // counts by the value that its buffer holds.
      return SetBooleanResult(result,
                              ReadValue<uint16_t>(left) != 0 && ReadValue<uint16_t>(right) != 0);
    case eoOR:
      return SetBooleanResult(result,
                              ReadValue<uint16_t>(left) != 0 || ReadValue<uint16_t>(right) != 0);
    case eoADD:
    case eoSUB:
    case eoMUL:
    case eoDIV:
    case eoMOD:
      ApplyArithmetic(op, left, right, result);
      break;
    default:
      return;
  }
  // Reached by the arithmetic operators only; the other cases have returned.
  NormalizeBooleanResult(result);
}

// Note the parameter order: right comes before left, the reverse of ApplyBinaryOperator. Swapped
// arguments would compile, since both have the same type.
void ApplyStringCompare(TExpOperator op, int32_t partialLength, bool caseInsensitive,
                        int32_t localeID, TExpToken& result, const TExpToken& right,
                        const TExpToken& left) {
  if (op == eoEQ || op == eoNE) {
    if (left.IsNull || right.IsNull) {
      SetBooleanResult(result, NullComparison(op, left.IsNull && right.IsNull));
    } else {
      // A negative partialLength is passed as 0, the same length that CompareValues passes for its
      // comparisons. The null flags have been dealt with above, so both texts hold values here.
      const int order = LocaleCompareStr(localeID, left.Value(), right.Value(),
                                         std::max(partialLength, 0), caseInsensitive);
      SetBooleanResult(result, OrderSatisfies(op, order));
    }
  }
  NormalizeBooleanResult(result);
}

}  // namespace arca
