// Result types, subtypes and sizes of the binary operators, as the verifier sets them and the
// evaluator computes into them.
#pragma once

#include <cstdint>

#include "dbengine/expr/exp_token.h"

namespace arca {

// A String or BLOB value.
bool IsTextValue(const TExpToken& token);

// Boolean for the comparisons, AND and OR. Arithmetic: texts give a String, or a BLOB when
// either is one; Float with any number a Float; BCD with an integer or BCD a BCD; integers an
// Integer, a LargeInt with a LargeInt, and a Float for "/"; Date, Time and Timestamp plus or minus
// an integer keep their type; Date - Date and Time - Time an Integer; Timestamp minus a Date,
// Time or Timestamp a Float. An untyped operand takes the other's type.
uint8_t GetBinaryResultType(TExpOperator op, const TExpToken& left, const TExpToken& right);

// Currency when an operand of a numeric +, -, *, / has it; Memo for a BLOB result of + with a
// Memo; otherwise 0.
uint8_t GetBinaryResultSubType(TExpOperator op, const TExpToken& left, const TExpToken& right,
                               uint8_t resultType);

// The size of a result type: 4 for Date, Integer and Time; 2 for Boolean, SmallInt and Word; 8
// for Float, Timestamp, LargeInt and BLOB; 34 for BCD; the larger operand size for a String.
int32_t ResultDataSize(uint8_t resultType, int32_t leftSize, int32_t rightSize);

}  // namespace arca
