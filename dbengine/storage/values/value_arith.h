// ROUND and TRUNCATE arithmetic of floats and currency (int64 ten-thousandths), the MIN/MAX
// routines of the aggregates, and decimal integer texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace arca {

// value rounded half away from zero / truncated toward zero at `decimals` decimals (above 20
// count as 20). 0 stays 0; a value too large to have digits at that many decimals is returned
// as it is.
double RoundFloat(double value, uint8_t decimals);
double TruncateFloat(double value, uint8_t decimals);

// The same on currency in exact integer arithmetic; decimals above 4 count as 4. A rounding that
// would leave the currency range truncates instead.
int64_t RoundCurrency(int64_t value, uint8_t decimals);
int64_t TruncateCurrency(int64_t value, uint8_t decimals);

constexpr int32_t MaxOfInteger(int32_t a, int32_t b) {
  return a > b ? a : b;
}
constexpr int32_t MinOfInteger(int32_t a, int32_t b) {
  return a < b ? a : b;
}
constexpr int64_t MaxOfLargeInt(int64_t a, int64_t b) {
  return a > b ? a : b;
}
constexpr int64_t MinOfLargeInt(int64_t a, int64_t b) {
  return a < b ? a : b;
}
constexpr int16_t MaxOfSmallInt(int16_t a, int16_t b) {
  return a > b ? a : b;
}
constexpr int16_t MinOfSmallInt(int16_t a, int16_t b) {
  return a < b ? a : b;
}
constexpr uint16_t MaxOfWord(uint16_t a, uint16_t b) {
  return a > b ? a : b;
}
constexpr uint16_t MinOfWord(uint16_t a, uint16_t b) {
  return a < b ? a : b;
}
constexpr uint8_t MaxOfByte(uint8_t a, uint8_t b) {
  return a > b ? a : b;
}
constexpr uint8_t MinOfByte(uint8_t a, uint8_t b) {
  return a < b ? a : b;
}
constexpr int64_t MaxOfCurrency(int64_t a, int64_t b) {
  return a > b ? a : b;
}
constexpr int64_t MinOfCurrency(int64_t a, int64_t b) {
  return a < b ? a : b;
}
constexpr double MaxOfFloat(double a, double b) {
  return a > b ? a : b;
}
constexpr double MinOfFloat(double a, double b) {
  return a < b ? a : b;
}

// Decimal texts of integers.
std::string IntToLStr(int32_t value);
std::string Int64ToLStr(int64_t value);

// A decimal integer: optional surrounding blanks, an optional sign, digits, in range.
bool TryLStrToInt(std::string_view text, int32_t& value);
bool TryLStrToInt64(std::string_view text, int64_t& value);

// As TryLStrToInt; raises EConvertError "'%s' is not a valid integer value".
int32_t LStrToInt(std::string_view text);

// The general float text with the locale decimal separator (query plans).
std::string FloatToLStr(double value);

}  // namespace arca
