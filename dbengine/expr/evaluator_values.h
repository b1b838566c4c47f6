// The typed values of expression nodes as the evaluator and filter preparation read and write
// them. Reads of a node without a value buffer give zero or the empty text; writes give the node
// a buffer first. Fixed-width values fit every allocated buffer (kMinValueBufferSize bytes).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "dbengine/expr/exp_token.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

// SmallInt, Integer, Word and LargeInt.
inline bool IsIntegerType(uint8_t dataType) {
  return dataType == dtSmallInt || dataType == dtInteger || dataType == dtWord ||
         dataType == dtLargeInt;
}
// The integer types, Float and BCD.
inline bool IsNumericType(uint8_t dataType) {
  return IsIntegerType(dataType) || dataType == dtFloat || dataType == dtBCD;
}
// String and BLOB.
inline bool IsTextType(uint8_t dataType) {
  return dataType == dtString || dataType == dtBlob;
}

// Gives the node a value buffer when it has none.
inline void EnsureValueBuffer(TExpToken& token) {
  if (token.Value() == nullptr) token.ResizeValueBuffer(std::max(token.DataSize(), 1));
}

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
inline int64_t GetLargeIntValue(const TExpToken& token) {
  switch (token.DataType) {
    case dtSmallInt:
      return ReadValue<int16_t>(token);
    case dtWord:
    case dtBoolean:
      return ReadValue<uint16_t>(token);
    case dtInteger:
      return ReadValue<int32_t>(token);
    case dtLargeInt:
      return ReadValue<int64_t>(token);
    default:
      return 0;
  }
}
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
inline void SetBooleanResult(TExpToken& token, bool value) {
  WriteValue<uint16_t>(token, value ? 1 : 0);
  token.IsNull = false;
}
void SetIntegerResult(TExpToken& token, int32_t value);
void SetLargeIntResult(TExpToken& token, int64_t value);
void SetFloatResult(TExpToken& token, double value);
// A BCD value of that currency with that many decimals.
void SetCurrencyResult(TExpToken& token, int64_t currency, uint8_t decimals);
// A text result: DataSize length + 1, the characters and a terminator; IsNull when asked for an
// empty text.
void SetTextResult(TExpToken& token, std::string_view text, bool emptyIsNull);
// A Boolean result stored as 0 or 1.
inline void NormalizeBooleanResult(TExpToken& token) {
  if (token.DataType == dtBoolean && token.Value() != nullptr)
    WriteValue<uint16_t>(token, ReadValue<uint16_t>(token) != 0 ? 1 : 0);
}

}  // namespace arca
