// The typed values of expression nodes as the evaluator and filter preparation read and write
// them. Reads of a node without a value buffer give zero or the empty text; writes give the node
// a buffer first. Fixed-width values fit every allocated buffer (kMinValueBufferSize bytes).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "dbengine/expr/exp_token.h"

namespace arca {

// SmallInt, Integer, Word and LargeInt.
bool IsIntegerType(uint8_t dataType);
// The integer types, Float and BCD.
bool IsNumericType(uint8_t dataType);
// String and BLOB.
bool IsTextType(uint8_t dataType);

// Gives the node a value buffer when it has none.
void EnsureValueBuffer(TExpToken& token);

template <class T>
T ReadValue(const TExpToken& token) {
  T value{};
  if (token.Value() != nullptr) std::memcpy(&value, token.Value(), sizeof value);
  return value;
}

template <class T>
void WriteValue(TExpToken& token, T value) {
  EnsureValueBuffer(token);
  std::memcpy(token.Value(), &value, sizeof value);
}

// An integer type widened to 64 bits (SmallInt sign-extended, Word zero-extended); a Boolean as
// its 16-bit value; any other type 0.
int64_t GetLargeIntValue(const TExpToken& token);
// Counts, positions and decimals: an integer type's low 32 bits; any other type 0.
int32_t GetIntegerValue(const TExpToken& token);
// A number as an extended float (a BCD as its currency / 10000); any other type 0.
long double GetFloatValue(const TExpToken& token);
// A number as currency (ten-thousandths), saturated at the 64-bit range: a BCD as stored, an
// integer times 10000, a Float times 10000 rounded to the nearest.
int64_t GetCurrencyValue(const TExpToken& token);
// The currency nearest to value x 10000, saturated at the 64-bit range.
int64_t FloatToCurrency(long double value);

// The text of a String or BLOB value up to its terminator (within the buffer).
std::string_view TextOf(const TExpToken& token);

// A NULL result: DataSize bytes zero-filled, IsNull set.
void SetNullResult(TExpToken& token);
// Results of a fixed type, not NULL; the node's DataType is left as the verifier set it.
void SetBooleanResult(TExpToken& token, bool value);
void SetIntegerResult(TExpToken& token, int32_t value);
void SetLargeIntResult(TExpToken& token, int64_t value);
void SetFloatResult(TExpToken& token, double value);
// A BCD value of that currency with that many decimals.
void SetCurrencyResult(TExpToken& token, int64_t currency, uint8_t decimals);
// A text result: DataSize length + 1, the characters and a terminator; IsNull when asked for an
// empty text.
void SetTextResult(TExpToken& token, std::string_view text, bool emptyIsNull);
// A Boolean result stored as 0 or 1.
void NormalizeBooleanResult(TExpToken& token);

}  // namespace arca
