/*
 * Converts between a 64-bit amount scaled by 10000 and two decimal forms: the packed 34-byte
 * record form and an integer whose last digit counts the decimals. The conversions split off the
 * sign, shift an unsigned 128-bit magnitude by powers of ten, and put the sign back at the end.
 * Rounding therefore treats both signs alike, and results too large for the amount saturate.
 */
#include "platform/rtl/bcd.h"

#include <cstring>

namespace platform {

namespace {

using uint128 = unsigned __int128;

constexpr uint8_t kNegativeBit = 0x80;
constexpr uint8_t kPlacesMask = 0x3F;
constexpr uint8_t kMaxWrittenPlaces = 17;  // 15 integer digits of currency + 17 = 32 digits
constexpr int kMaxPrecision = 64;
constexpr uint128 kMagnitudeOfMin = uint128{1} << 63;  // |INT64_MIN|

// The result overflows above exponent 38; the callers here stay at 13 or below.
uint128 PowerOfTen(int exponent) {
  uint128 result = 1;
  for (int i = 0; i < exponent; ++i) result *= 10;
  return result;
}

// |value| without overflow for INT64_MIN.
uint64_t Magnitude(int64_t value) {
  return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// Divides by 10^exponent, rounding half away from zero (on the magnitude).
uint128 DivideRounded(uint128 value, int exponent) {
  const uint128 divisor = PowerOfTen(exponent);
  uint128 quotient = value / divisor;
  if ((value % divisor) * 2 >= divisor) ++quotient;
  return quotient;
}

// A signed currency from a sign and a magnitude, saturating outside the int64 range.
int64_t SignedSaturated(bool negative, uint128 magnitude) {
  if (negative) {
    // Catches the magnitude of INT64_MIN itself as well, which the cast and negation below could
    // not represent.
    if (magnitude >= kMagnitudeOfMin) return INT64_MIN;
    return -static_cast<int64_t>(magnitude);
  }
  if (magnitude > static_cast<uint128>(INT64_MAX)) return INT64_MAX;
  return static_cast<int64_t>(magnitude);
}

uint8_t Digit(const TBcd& bcd, int index) {
  const uint8_t byte = bcd.Fraction[index / 2];
  const uint8_t nibble = (index % 2 == 0) ? byte >> 4 : byte & 0x0F;
  return nibble > 9 ? 9 : nibble;
}

}  // namespace

TBcd ReadBcd(const void* buffer) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  TBcd bcd;
  bcd.Precision = bytes[0];
  bcd.SignSpecialPlaces = bytes[1];
  std::memcpy(bcd.Fraction, bytes + 2, sizeof bcd.Fraction);
  return bcd;
}

void WriteBcd(const TBcd& bcd, void* buffer) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  bytes[0] = bcd.Precision;
  bytes[1] = bcd.SignSpecialPlaces;
  std::memcpy(bytes + 2, bcd.Fraction, sizeof bcd.Fraction);
}

void CurrencyToBcdField(uint8_t decimals, void* buffer, int64_t currency) {
  const uint8_t places = decimals > kMaxWrittenPlaces ? kMaxWrittenPlaces : decimals;
  uint128 digits = Magnitude(currency);
  // The amount already has four decimals, so only the difference is shifted. The largest magnitude
  // times 10^13 still fits in 32 digits.
  if (places >= 4)
    digits *= PowerOfTen(places - 4);
  else
    digits = DivideRounded(digits, 4 - places);

  TBcd bcd;
  bcd.Precision = 32;
  bcd.SignSpecialPlaces = places;
  // An amount that rounds to zero gets no sign, such as -4 (-0.0004) with 2 places.
  if (currency < 0 && digits != 0) bcd.SignSpecialPlaces |= kNegativeBit;
  // Fills from the last digit towards the first, leaving leading zeros: 12345 with 2 places
  // becomes 123, in digits 29 to 31.
  for (int index = 31; index >= 0; --index) {
    const auto digit = static_cast<uint8_t>(digits % 10);
    digits /= 10;
    bcd.Fraction[index / 2] |= (index % 2 == 0) ? digit << 4 : digit;
  }
  WriteBcd(bcd, buffer);
}

int64_t BcdFieldToCurrency(const void* buffer) {
  const TBcd bcd = ReadBcd(buffer);
  // The cap keeps Digit inside the 32 bytes of Fraction.
  const int precision = bcd.Precision > kMaxPrecision ? kMaxPrecision : bcd.Precision;
  if (precision == 0) return 0;
  const int places = bcd.SignSpecialPlaces & kPlacesMask;

  // Digit i stands for 10^(precision - 1 - i - places), in ten-thousandths for 10^exponent below.
  // Digits below a ten-thousandth only matter through the first of them (rounding).
  uint128 scaled = 0;
  bool overflow = false;
  for (int index = 0; index < precision; ++index) {
    const int exponent = precision - 1 - index - places + 4;
    const uint8_t digit = Digit(bcd, index);
    if (exponent >= 0) {
      // Stopping here keeps the product within 128 bits; a value that passes the limit on its last
      // digit is caught by SignedSaturated.
      if (scaled > kMagnitudeOfMin) {  // already beyond every currency value
        overflow = true;
        break;
      }
      scaled = scaled * 10 + digit;
    } else {
      if (digit >= 5) ++scaled;
      break;
    }
  }
  // 123.45 leaves the loop as 12345 and becomes 1234500.
  if (places < 4) scaled *= PowerOfTen(4 - places);  // the last digit stood above 10^-4
  const bool negative = (bcd.SignSpecialPlaces & kNegativeBit) != 0;
  if (overflow) return negative ? INT64_MIN : INT64_MAX;
  return SignedSaturated(negative, scaled);
}

int64_t LegacyBCDToCurrency(int64_t legacy) {
  const uint64_t magnitude = Magnitude(legacy);
  const int decimals = static_cast<int>(magnitude % 10);
  const uint128 digits = magnitude / 10;
  // 12345676 means 1.234567: the digits 1234567 with 6 decimals are divided by 100 and rounded to
  // 12346.
  const uint128 scaled =
      decimals <= 4 ? digits * PowerOfTen(4 - decimals) : DivideRounded(digits, decimals - 4);
  return SignedSaturated(legacy < 0, scaled);
}

}  // namespace platform
