/*
 * Converts between the raw bytes in a node's value buffer and the numbers and texts that the
 * operators compute with. Reads choose the conversion by DataType, and result setters store the
 * value and set IsNull along with it, so callers need not touch the flag. Currency, a 64-bit count
 * of ten-thousandths, links BCD fields with integers and floats; values beyond its range are held
 * at the limits.
 */
#include "dbengine/expr/evaluator_values.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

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
  // NaN and out-of-range values are sorted out first because casting them to an integer is
  // undefined.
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
      // The product of a LargeInt and 10000 can exceed 64 bits, so it is formed in 128 bits and
      // then clamped.
      const __int128 scaled = static_cast<__int128>(GetLargeIntValue(token)) * 10000;
      return static_cast<int64_t>(std::clamp<__int128>(scaled, std::numeric_limits<int64_t>::min(),
                                                       std::numeric_limits<int64_t>::max()));
    }
  }
}

std::string_view TextOf(const TExpToken& token) {
  const char* value = token.Value();
  if (value == nullptr) return {};
  // The search for the terminator stops at the end of the buffer, so a text that fills it
  // completely is not read past.
  return {value, strnlen(value, static_cast<size_t>(token.ValueBufferSize()))};
}

void SetNullResult(TExpToken& token) {
  // DataSize may differ from the allocated size, so the smaller one limits the fill.
  if (token.Value() != nullptr)
    std::memset(token.Value(), 0, std::min(token.DataSize(), token.ValueBufferSize()));
  token.IsNull = true;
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
    // The copy lies outside the node's buffer, so this second call takes the normal path below and
    // the recursion ends.
    SetTextResult(token, copy, emptyIsNull);
    return;
  }
  token.SetDataSize(static_cast<int32_t>(text.size()) + 1);
  if (!text.empty()) std::memmove(token.Value(), text.data(), text.size());
  token.Value()[text.size()] = '\0';
  token.IsNull = emptyIsNull && text.empty();
}

}  // namespace arca
