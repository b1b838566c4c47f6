/*
 * Derives the result of a binary operator from the declared types of its operands, without reading
 * values or changing tokens. The type comes first, because the subtype and the size are both
 * chosen from it.
 */
#include "dbengine/expr/verifier_results.h"

#include <algorithm>

#include "dbengine/storage/values/data_types.h"

namespace arca {

namespace {

bool IsIntegerType(uint8_t type) {
  return type == dtSmallInt || type == dtInteger || type == dtWord || type == dtLargeInt;
}

bool IsDateTimeType(uint8_t type) {
  return type == dtDate || type == dtTime || type == dtTimeStamp;
}

}  // namespace

bool IsTextValue(const TExpToken& token) {
  return token.DataType == dtString || token.DataType == dtBlob;
}

uint8_t GetBinaryResultType(TExpOperator op, const TExpToken& left, const TExpToken& right) {
  if ((op >= eoEQ && op <= eoLE) || op == eoAND || op == eoOR) return dtBoolean;
  uint8_t l = left.DataType;
  uint8_t r = right.DataType;
  // After these two lines either both types are set or both are 0, so the single test of l covers
  // the case of two untyped operands.
  if (l == 0) l = r;
  if (r == 0) r = l;
  if (l == 0) return 0;
  if ((l == dtString || l == dtBlob) && (r == dtString || r == dtBlob))
    return l == dtBlob || r == dtBlob ? dtBlob : dtString;
  // Dates are handled before numbers, so an Integer plus a Date gives a Date. Date minus Date is
  // an Integer, but Timestamp minus Date a Float.
  if (IsDateTimeType(l) || IsDateTimeType(r)) {
    if (op == eoSUB && l == r && l != dtTimeStamp) return dtInteger;
    if (op == eoSUB && l == dtTimeStamp && IsDateTimeType(r)) return dtFloat;
    return IsDateTimeType(l) ? l : r;
  }
  if (l == dtFloat || r == dtFloat) return dtFloat;
  if (l == dtBCD || r == dtBCD) return dtBCD;
  if (IsIntegerType(l) && IsIntegerType(r)) {
    // 7 / 2 needs a fraction, so even two integers divide into a Float.
    if (op == eoDIV) return dtFloat;
    return l == dtLargeInt || r == dtLargeInt ? dtLargeInt : dtInteger;
  }
  return l;
}

uint8_t GetBinaryResultSubType(TExpOperator op, const TExpToken& left, const TExpToken& right,
                               uint8_t resultType) {
  if (op == eoADD && resultType == dtBlob)
    return left.SubType == stMemo || right.SubType == stMemo ? stMemo : 0;
  const bool arithmetic = op == eoADD || op == eoSUB || op == eoMUL || op == eoDIV;
  // The currency subtype is honoured on Float operands only.
  if (arithmetic && (resultType == dtFloat || resultType == dtBCD) &&
      ((left.DataType == dtFloat && left.SubType == stMoney) ||
       (right.DataType == dtFloat && right.SubType == stMoney)))
    return stMoney;
  return 0;
}

int32_t ResultDataSize(uint8_t resultType, int32_t leftSize, int32_t rightSize) {
  if (resultType == dtString) return std::max(leftSize, rightSize);
  // A BLOB result is held by reference.
  if (resultType == dtBlob) return 8;
  return GetDefaultDataSize(resultType, 0);
}

}  // namespace arca
