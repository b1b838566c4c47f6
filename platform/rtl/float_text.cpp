/*
 * Turns doubles and scaled integers into text and back, with the decimal separator passed in or
 * taken from FormatSettings(). Both text parsers share ScanNumber, which splits the text into
 * digits, separator position and exponent. The float parser rebuilds a locale-free string from
 * these pieces, while the currency parser works in whole numbers, so no binary rounding enters.
 * The formatters get their digits first and then place the separator. The Try forms store a result
 * only on success, and the raising forms wrap them.
 */
#include "platform/rtl/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "platform/rtl/format_settings.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text_utils.h"

namespace platform {

namespace {

// A double holds 15 decimal digits reliably, so 0.1 + 0.2 shows as 0.3 without its binary tail.
constexpr int kGeneralPrecision = 15;
constexpr int kCurrencyDecimals = 4;
constexpr int kExponentLimit = 100000;  // exponents are saturated here while scanning

using int128 = __int128;

uint64_t Magnitude(int64_t value) {
  // Negates in unsigned arithmetic, so INT64_MIN gives 2^63 instead of overflowing.
  return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// The pieces of a number text: digits without the separator, how many of them came before it,
// the sign and the exponent after "E".
struct TNumberText {
  bool Negative = false;
  std::string Digits;
  int64_t IntegerDigits = 0;
  int64_t Exponent = 0;
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// number must be fresh, since digits are appended to it. With a point as separator, -12.50E3 gives
// Negative, Digits 1250, IntegerDigits 2 and Exponent 3.
bool ScanNumber(std::string_view text, char decimalSeparator, TNumberText& number) {
  text = Trim(text);
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.Negative = text[i++] == '-';
  while (i < text.size() && IsDigit(text[i])) number.Digits += text[i++];
  number.IntegerDigits = static_cast<int64_t>(number.Digits.size());
  if (i < text.size() && text[i] == decimalSeparator) {
    ++i;
    while (i < text.size() && IsDigit(text[i])) number.Digits += text[i++];
  }
  // Accepts .5 and 5. but not a lone separator or sign.
  if (number.Digits.empty()) return false;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    if (i == text.size() || !IsDigit(text[i])) return false;
    while (i < text.size() && IsDigit(text[i])) {
      // The exponent stops growing at 999999 at the latest, so it cannot overflow, while the
      // remaining digits are still consumed and checked.
      if (number.Exponent < kExponentLimit)
        number.Exponent = number.Exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (negativeExponent) number.Exponent = -number.Exponent;
  }
  return i == text.size();
}

// The decimal digits of |value| rounded to 15 significant digits, without trailing zeros, and
// the power of ten of the first digit (value = 0.d1d2... x 10^pointPosition).
void SignificantDigits(double value, std::string& digits, int& pointPosition) {
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::scientific, kGeneralPrecision - 1);
  const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  const size_t e = text.find('e');
  digits.clear();
  for (size_t i = 0; i < e; ++i)
    if (IsDigit(text[i])) digits += text[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Scientific form puts one digit before the point, so its exponent plus 1 is the point position:
  // 1234.5 gives 12345 and 4.
  pointPosition = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
}

}  // namespace

std::string FloatToStr(double value) {
  return FloatToStr(value, FormatSettings().DecimalSeparator);
}

std::string FloatToStr(double value, char decimalSeparator) {
  // Non-finite values must return first: SignificantDigits looks for an exponent mark, which their
  // text lacks.
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  std::string digits;
  int point = 0;
  SignificantDigits(value, digits, point);
  std::string text = value < 0 ? "-" : "";
  // 0.0001 has point -3 and stays fixed; 0.00001 and 1E15, with points -4 and 16, take the
  // exponent form.
  if (point > kGeneralPrecision || point < -3) {
    text += digits[0];
    if (digits.size() > 1) {
      text += decimalSeparator;
      text.append(digits, 1);
    }
    text += 'E';
    text += std::to_string(point - 1);
  } else if (point <= 0) {
    text += '0';
    text += decimalSeparator;
    // 0.05 has digits 5 and point -1, hence one zero after the separator.
    text.append(static_cast<size_t>(-point), '0');
    text += digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    text += digits;
    text.append(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    text.append(digits, 0, static_cast<size_t>(point));
    text += decimalSeparator;
    text.append(digits, static_cast<size_t>(point));
  }
  return text;
}

std::string CurrToStr(int64_t value) {
  return CurrToStr(value, FormatSettings().DecimalSeparator);
}

std::string CurrToStr(int64_t value, char decimalSeparator) {
  const uint64_t magnitude = Magnitude(value);
  std::string text = value < 0 ? "-" : "";
  text += std::to_string(magnitude / CurrencyScale);
  uint64_t fraction = magnitude % CurrencyScale;
  if (fraction != 0) {
    int places = kCurrencyDecimals;
    // For 10050 the fraction 50 shrinks to 5 and places to 3, so two zeros are padded in and the
    // text is 1.005.
    while (fraction % 10 == 0) {
      fraction /= 10;
      --places;
    }
    const std::string digits = std::to_string(fraction);
    text += decimalSeparator;
    text.append(static_cast<size_t>(places) - digits.size(), '0');
    text += digits;
  }
  return text;
}

std::string CurrToStrFixed(int64_t value, int decimals, char decimalSeparator) {
  if (decimals < 0) decimals = 0;
  uint64_t magnitude = Magnitude(value);
  const int kept = decimals < kCurrencyDecimals ? decimals : kCurrencyDecimals;
  uint64_t unit = 1;  // 10^kept
  for (int i = 0; i < kept; ++i) unit *= 10;
  const uint64_t dropped = static_cast<uint64_t>(CurrencyScale) / unit;
  // Rounds the magnitude, hence away from zero: with 2 decimals dropped is 100, and 12350 becomes
  // 124 and prints as 1.24. With 4 decimals dropped is 1 and nothing is added.
  magnitude = magnitude / dropped + (magnitude % dropped * 2 >= dropped ? 1 : 0);
  // The sign waits for the rounding, so -40 with 2 decimals gives 0.00.
  std::string text = value < 0 && magnitude != 0 ? "-" : "";
  text += std::to_string(magnitude / unit);
  if (decimals > 0) {
    const std::string fraction = std::to_string(magnitude % unit);
    text += decimalSeparator;
    text.append(static_cast<size_t>(kept) - fraction.size(), '0');
    text += fraction;
    text.append(static_cast<size_t>(decimals - kept), '0');
  }
  return text;
}

bool TryStrToFloat(std::string_view text, double& value) {
  return TryStrToFloat(text, value, FormatSettings().DecimalSeparator);
}

bool TryStrToFloat(std::string_view text, double& value, char decimalSeparator) {
  TNumberText number;
  if (!ScanNumber(text, decimalSeparator, number)) return false;
  // Rebuilt in the one form that the locale-independent parser reads.
  const int64_t fractionDigits = static_cast<int64_t>(number.Digits.size()) - number.IntegerDigits;
  // 12.5E3 becomes 125e2: the digits after the separator are taken off the exponent.
  const std::string normalized =
      number.Digits + "e" + std::to_string(number.Exponent - fractionDigits);
  double parsed = 0;
  const auto result =
      std::from_chars(normalized.data(), normalized.data() + normalized.size(), parsed);
  if (result.ec == std::errc::result_out_of_range) {
    // Out of range either way: the power of ten of the first significant digit tells which.
    const size_t first = number.Digits.find_first_not_of('0');
    // 1E400 gives 400 and fails; 1E-400 gives -400 and becomes zero.
    const int64_t leadingPower =
        number.Exponent - fractionDigits + static_cast<int64_t>(number.Digits.size() - first) - 1;
    if (leadingPower > 0) return false;
    parsed = 0;
  } else if (result.ec != std::errc() || result.ptr != normalized.data() + normalized.size()) {
    return false;
  }
  if (std::isinf(parsed)) return false;
  value = number.Negative ? -parsed : parsed;
  return true;
}

double StrToFloat(std::string_view text) {
  double value = 0;
  if (!TryStrToFloat(text, value))
    RaiseConvertError("'%s' is not a valid floating point value", std::string(text).c_str());
  return value;
}

bool TryStrToCurr(std::string_view text, int64_t& value) {
  return TryStrToCurr(text, value, FormatSettings().DecimalSeparator);
}

bool TryStrToCurr(std::string_view text, int64_t& value, char decimalSeparator) {
  TNumberText number;
  if (!ScanNumber(text, decimalSeparator, number)) return false;
  const size_t first = number.Digits.find_first_not_of('0');
  // Zero is settled before the exponent counts, so 0E999 is valid.
  if (first == std::string::npos) {
    value = 0;
    return true;
  }
  const std::string_view digits = std::string_view(number.Digits).substr(first);
  // value x 10^4 = digits x 10^shift
  const int64_t shift = number.Exponent -
                        (static_cast<int64_t>(number.Digits.size()) - number.IntegerDigits) +
                        kCurrencyDecimals;
  // A negative shift drops digits: 12.34567 has shift -1, keeps 123456 and rounds up on the 7 to
  // 123457.
  const int64_t keptCount = static_cast<int64_t>(digits.size()) + (shift < 0 ? shift : 0);
  // INT64_MAX has 19 digits, so longer numbers cannot fit; the check also bounds the loops below
  // and keeps magnitude within int128.
  if (keptCount + (shift > 0 ? shift : 0) > 19) return false;
  int128 magnitude = 0;
  for (int64_t i = 0; i < keptCount; ++i) magnitude = magnitude * 10 + (digits[i] - '0');
  for (int64_t i = 0; i < shift; ++i) magnitude *= 10;
  // A keptCount of 0 still rounds, as 0.00005 becomes 1; below 0 the first digit lies too far
  // down, and 0.000005 becomes 0.
  if (keptCount >= 0 && keptCount < static_cast<int64_t>(digits.size()) &&
      digits[static_cast<size_t>(keptCount)] >= '5')
    ++magnitude;
  // The negative side reaches one further, to 2^63, so the limit is taken in int128, where that
  // value fits.
  const int128 limit = number.Negative ? -static_cast<int128>(INT64_MIN) : INT64_MAX;
  if (magnitude > limit) return false;
  value = static_cast<int64_t>(number.Negative ? -magnitude : magnitude);
  return true;
}

int64_t StrToCurr(std::string_view text) {
  int64_t value = 0;
  if (!TryStrToCurr(text, value))
    RaiseConvertError("'%s' is not a valid floating point value", std::string(text).c_str());
  return value;
}

bool TryFloatToCurr(double value, int64_t& currency) {
  const double scaled = std::round(value * CurrencyScale);
  // Both bounds are exact doubles (-2^63 and 2^63); NaN fails both comparisons.
  if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) return false;
  // Converting a double outside the int64_t range is undefined in C++, so the check has to come
  // first.
  currency = static_cast<int64_t>(scaled);
  return true;
}

}  // namespace platform
