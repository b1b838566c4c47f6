#include "dbengine/expr/evaluator_values.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

bool IsIntegerType(uint8_t dataType) {
  return dataType == dtSmallInt || dataType == dtInteger || dataType == dtWord ||
         dataType == dtLargeInt;
}

bool IsNumericType(uint8_t dataType) {
  return IsIntegerType(dataType) || dataType == dtFloat || dataType == dtBCD;
}

bool IsTextType(uint8_t dataType) {
  return dataType == dtString || dataType == dtBlob;
}

void EnsureValueBuffer(TExpToken& token) {
  if (token.Value() == nullptr) token.ResizeValueBuffer(std::max(token.DataSize(), 1));
}

int64_t GetLargeIntValue(const TExpToken& token) {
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

int32_t GetIntegerValue(const TExpToken& token) {
  if (!IsIntegerType(token.DataType)) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(GetLargeIntValue(token)));
}

long double GetFloatValue(const TExpToken& token) {
  switch (token.DataType) {
    case dtFloat:
      return ReadValue<double>(token);
    case dtBCD:
      return static_cast<long double>(BcdFieldToCurrency(token.Value())) / 10000;
    default:
      return IsIntegerType(token.DataType) ? static_cast<long double>(GetLargeIntValue(token)) : 0;
  }
}

int64_t FloatToCurrency(long double value) {
  const long double scaled = std::nearbyint(value * 10000);
  if (std::isnan(scaled)) return 0;
  if (scaled >= 0x1p63L) return std::numeric_limits<int64_t>::max();
  if (scaled < -0x1p63L) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(scaled);
}

int64_t GetCurrencyValue(const TExpToken& token) {
  switch (token.DataType) {
    case dtBCD:
      return token.Value() != nullptr ? BcdFieldToCurrency(token.Value()) : 0;
    case dtFloat:
      return FloatToCurrency(ReadValue<double>(token));
    default: {
      const __int128 scaled = static_cast<__int128>(GetLargeIntValue(token)) * 10000;
      return static_cast<int64_t>(std::clamp<__int128>(scaled, std::numeric_limits<int64_t>::min(),
                                                       std::numeric_limits<int64_t>::max()));
    }
  }
}

std::string_view TextOf(const TExpToken& token) {
  const char* value = token.Value();
  if (value == nullptr) return {};
  return {value, strnlen(value, static_cast<size_t>(token.ValueBufferSize()))};
}

void SetNullResult(TExpToken& token) {
  if (token.Value() != nullptr)
    std::memset(token.Value(), 0, std::min(token.DataSize(), token.ValueBufferSize()));
  token.IsNull = true;
}

void SetBooleanResult(TExpToken& token, bool value) {
  WriteValue<uint16_t>(token, value ? 1 : 0);
  token.IsNull = false;
}

void SetIntegerResult(TExpToken& token, int32_t value) {
  WriteValue(token, value);
  token.IsNull = false;
}

void SetLargeIntResult(TExpToken& token, int64_t value) {
  WriteValue(token, value);
  token.IsNull = false;
}

void SetFloatResult(TExpToken& token, double value) {
  WriteValue(token, value);
  token.IsNull = false;
}

void SetCurrencyResult(TExpToken& token, int64_t currency, uint8_t decimals) {
  EnsureValueBuffer(token);
  CurrencyToBcdField(decimals, token.Value(), currency);
  token.IsNull = false;
}

void SetTextResult(TExpToken& token, std::string_view text, bool emptyIsNull) {
  const char* buffer = token.Value();
  if (buffer != nullptr && text.data() >= buffer &&
      text.data() < buffer + token.ValueBufferSize()) {
    // The text lies in the node's own buffer, which resizing may move.
    const std::string copy(text);
    SetTextResult(token, copy, emptyIsNull);
    return;
  }
  token.SetDataSize(static_cast<int32_t>(text.size()) + 1);
  if (!text.empty()) std::memmove(token.Value(), text.data(), text.size());
  token.Value()[text.size()] = '\0';
  token.IsNull = emptyIsNull && text.empty();
}

void NormalizeBooleanResult(TExpToken& token) {
  if (token.DataType == dtBoolean && token.Value() != nullptr)
    WriteValue<uint16_t>(token, NormalizeBoolean(ReadValue<uint16_t>(token)));
}

}  // namespace arca
