/*
 * Rounds and truncates floats and currency, and converts integers to and from decimal text. Floats
 * are scaled by a power of ten, cut to a whole number and scaled back, while currency stays in
 * integers so no digit is lost. The integer parsers build on TryLStrToInt64: TryLStrToInt narrows
 * its result and LStrToInt turns a failure into an exception.
 */
#include "dbengine/storage/values/value_arith.h"

#include <cmath>

#include "platform/rtl/float_text.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text_utils.h"

namespace arca {

namespace {

constexpr uint8_t kMaxFloatDecimals = 20;
constexpr uint8_t kMaxCurrencyDecimals = 4;
// From this magnitude on every double is a whole number.
constexpr double kWholeNumbersFrom = 4503599627370496.0;  // 2^52

constexpr double kPowersOfTen[kMaxFloatDecimals + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                                        1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                                        1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20};

// 10^(4 - decimals): the currency units that one step at that many decimals holds.
int64_t CurrencyStep(uint8_t decimals) {
  // At 2 decimals the loop runs twice and gives 100; at 4 or more it doesn't run and gives 1.
  int64_t step = 1;
  for (int i = decimals < kMaxCurrencyDecimals ? decimals : kMaxCurrencyDecimals;
       i < kMaxCurrencyDecimals; ++i)
    step *= 10;
  return step;
}

uint64_t Magnitude(int64_t value) {
  // Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude 2^63 doesn't fit
  // int64_t.
  return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

}  // namespace

double RoundFloat(double value, uint8_t decimals) {
  // Also turns -0.0 into plain 0.
  if (value == 0) return 0;
  const double p = kPowersOfTen[decimals < kMaxFloatDecimals ? decimals : kMaxFloatDecimals];
  const double scaled = value * p;
  // The negated test also catches NaN and infinities, which are returned unchanged.
  if (!(std::fabs(scaled) < kWholeNumbersFrom)) return value;
  // 0.125 at 2 decimals scales to 12.5, becomes 13 and gives 0.13; -0.125 gives -0.13.
  return std::trunc(value > 0 ? scaled + 0.5 : scaled - 0.5) / p;
}

double TruncateFloat(double value, uint8_t decimals) {
  if (value == 0) return 0;
  const double p = kPowersOfTen[decimals < kMaxFloatDecimals ? decimals : kMaxFloatDecimals];
  const double scaled = value * p;
  if (!(std::fabs(scaled) < kWholeNumbersFrom)) return value;
  return std::trunc(scaled) / p;
}

int64_t RoundCurrency(int64_t value, uint8_t decimals) {
  const uint64_t step = static_cast<uint64_t>(CurrencyStep(decimals));
  const uint64_t magnitude = Magnitude(value);
  // 12350 (1.2350) at 2 decimals has step 100 and becomes 12400; 12349 becomes 12300.
  uint64_t rounded = (magnitude + step / 2) / step * step;  // magnitude <= 2^63: no overflow
  const uint64_t limit = value < 0 ? uint64_t{1} << 63 : static_cast<uint64_t>(INT64_MAX);
  // Rounding INT64_MAX at 0 decimals would give 9223372036854780000, so it falls back to
  // 9223372036854770000.
  if (rounded > limit) rounded = magnitude / step * step;
  return value < 0 ? static_cast<int64_t>(0 - rounded) : static_cast<int64_t>(rounded);
}

int64_t TruncateCurrency(int64_t value, uint8_t decimals) {
  const int64_t step = CurrencyStep(decimals);
  // Integer division drops toward zero: -12399 with step 100 gives -12300.
  return value / step * step;
}

std::string IntToLStr(int32_t value) {
  return std::to_string(value);
}

std::string Int64ToLStr(int64_t value) {
  return std::to_string(value);
}

bool TryLStrToInt64(std::string_view text, int64_t& value) {
  text = platform::Trim(text);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  // A negative number may reach 2^63, one more than a positive one.
  const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(INT64_MAX);
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so magnitude never passes the limit or wraps; value is written
    // only on success.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool TryLStrToInt(std::string_view text, int32_t& value) {
  int64_t wide = 0;
  if (!TryLStrToInt64(text, wide) || wide < INT32_MIN || wide > INT32_MAX) return false;
  value = static_cast<int32_t>(wide);
  return true;
}

int32_t LStrToInt(std::string_view text) {
  int32_t value = 0;
  if (!TryLStrToInt(text, value))
    platform::RaiseConvertError("'%s' is not a valid integer value", std::string(text).c_str());
  return value;
}

std::string FloatToLStr(double value) {
  return platform::FloatToStr(value);
}

}  // namespace arca
