// Number texts of the run-time library: the general float text, the currency text and their
// parsers. Currency is an int64_t count of ten-thousandths. The forms without a separator
// argument use FormatSettings().DecimalSeparator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr int64_t CurrencyScale = 10000;  // ten-thousandths per unit

// General float text: the value rounded to 15 significant digits, trailing zeros removed, the
// decimal separator only when needed. Fixed notation while the value has at most 15 integer
// digits and is at least 0.0001 in magnitude, otherwise "d.dddE<exponent>" ("1E20", "1.5E-7").
// NaN gives "NAN", infinities "INF" and "-INF"; zero of either sign gives "0".
std::string FloatToStr(double value);
std::string FloatToStr(double value, char decimalSeparator);

// Currency text: up to 4 decimals, trailing zeros removed ("12.5", "-0.0001", "100").
std::string CurrToStr(int64_t value);
std::string CurrToStr(int64_t value, char decimalSeparator);

// Fixed-point currency text with exactly `decimals` decimals (negative counts as 0); fewer than 4
// decimals round half away from zero, more than 4 append zeros. A value that rounds to zero has
// no sign.
std::string CurrToStrFixed(int64_t value, int decimals, char decimalSeparator);

// Float text: optional blanks, an optional sign, digits with an optional decimal separator (at
// least one digit), an optional exponent ("E" or "e", optional sign, digits), optional blanks.
// A magnitude too large for a double fails; one too small becomes zero. StrToFloat raises
// EConvertError "'%s' is not a valid floating point value".
bool TryStrToFloat(std::string_view text, double& value);
bool TryStrToFloat(std::string_view text, double& value, char decimalSeparator);
double StrToFloat(std::string_view text);

// The same syntax read exactly as currency, rounded half away from zero to 4 decimals; a value
// outside the currency range fails. StrToCurr raises the same error as StrToFloat.
bool TryStrToCurr(std::string_view text, int64_t& value);
bool TryStrToCurr(std::string_view text, int64_t& value, char decimalSeparator);
int64_t StrToCurr(std::string_view text);

// A float as currency, rounded half away from zero to 4 decimals; NaN, infinities and values
// outside the currency range fail.
bool TryFloatToCurr(double value, int64_t& currency);

}  // namespace platform
