/*
 * Checks the conversions between currency values, held as 64-bit counts of ten-thousandths, and
 * the packed decimal buffer: a precision byte, a byte with sign and decimal places, then two
 * digits per byte. The round trips feed what CurrencyToBcdField writes to BcdFieldToCurrency,
 * while MakeBcd builds by hand the layouts that the writer does not produce. The last test covers
 * LegacyBCDToCurrency, which takes a decimal packed into a plain integer.
 */
#include "platform/rtl/bcd.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>

namespace platform {
namespace {

using Buffer = std::array<uint8_t, BcdSize>;

// A TBcd in buffer form from a digit text such as "125" (most significant first).
Buffer MakeBcd(uint8_t precision, uint8_t signSpecialPlaces, const std::string& digits) {
  // Zeroed first because the digits are OR-ed in; unused digits stay zero.
  Buffer buffer{};
  buffer[0] = precision;
  buffer[1] = signSpecialPlaces;
  for (size_t i = 0; i < digits.size(); ++i) {
    const auto digit = static_cast<uint8_t>(digits[i] - '0');
    // Even positions fill the high nibble and odd ones the low nibble, so "125" becomes the bytes
    // 0x12 0x50.
    buffer[2 + i / 2] |= (i % 2 == 0) ? digit << 4 : digit;
  }
  return buffer;
}

int64_t PowerOfTen(int exponent) {
  int64_t result = 1;
  while (exponent-- > 0) result *= 10;
  return result;
}

TEST(Bcd, WritesPrecision32WithLeadingZeros) {
  Buffer buffer;
  // The filler shows that the call writes the whole buffer, leading zeros included.
  buffer.fill(0xAA);
  CurrencyToBcdField(2, buffer.data(), 125000);  // 12.50
  Buffer expected{};
  expected[0] = 32;
  expected[1] = 2;
  expected[2 + 14] = 0x12;  // digits 29..32 of "...001250"
  expected[2 + 15] = 0x50;
  EXPECT_EQ(buffer, expected);

  CurrencyToBcdField(4, buffer.data(), -10000);  // -1.0000
  EXPECT_EQ(buffer[0], 32);
  // The high bit is the sign and the low bits are the places, so 0x84 means negative with 4
  // decimals. The digits 10000 then end in the last three bytes as 01 00 00.
  EXPECT_EQ(buffer[1], 0x84);
  EXPECT_EQ(buffer[2 + 13], 0x01);
  EXPECT_EQ(buffer[2 + 14], 0x00);
  EXPECT_EQ(buffer[2 + 15], 0x00);

  const TBcd bcd = ReadBcd(buffer.data());
  EXPECT_EQ(bcd.Precision, 32);
  EXPECT_EQ(bcd.SignSpecialPlaces, 0x84);
  Buffer copy{};
  WriteBcd(bcd, copy.data());
  EXPECT_EQ(copy, buffer);
}

TEST(Bcd, RoundTripOfRandomCurrencies) {
  std::mt19937_64 random(20240501);
  std::uniform_int_distribution<int> magnitudeBits(0, 63);
  for (int i = 0; i < 20000; ++i) {
    const int decimals = i % 5;
    const int64_t step = PowerOfTen(4 - decimals);
    // Values of every magnitude, a multiple of the unit of the last written decimal.
    const uint64_t bits = random() >> magnitudeBits(random);
    // The shift keeps the value non-negative. Dividing and multiplying by step clears the decimals
    // that writing would round away: with 2 decimals step is 100, and 12345 becomes 12300.
    int64_t value = static_cast<int64_t>(bits >> 1) / step * step;
    if (random() & 1) value = -value;
    Buffer buffer;
    CurrencyToBcdField(static_cast<uint8_t>(decimals), buffer.data(), value);
    ASSERT_EQ(BcdFieldToCurrency(buffer.data()), value) << value << " with " << decimals;
  }
  // With 4 or more places nothing is rounded, so even the limits must come back exactly. INT64_MIN
  // is the delicate one, as its magnitude does not fit in int64_t.
  for (uint8_t decimals : {4, 10, 17}) {
    for (int64_t value : {INT64_MIN, INT64_MAX, int64_t{0}, int64_t{-1}, int64_t{1}}) {
      Buffer buffer;
      CurrencyToBcdField(decimals, buffer.data(), value);
      EXPECT_EQ(BcdFieldToCurrency(buffer.data()), value) << value << " with " << int(decimals);
    }
  }
}

TEST(Bcd, FewerDecimalsRoundHalfAwayFromZero) {
  struct Case {
    uint8_t decimals;
    int64_t in, out;
  };
  // With 2 decimals the last two digits are dropped: 12350 is 1.2350 and gives 1.24, while 12349
  // would give 1.23. INT64_MAX ends in 5807, so 2 decimals drop 07 and round down, but 1 decimal
  // drops 807 and rounds up.
  const Case cases[] = {
      {2, 12345, 12300},
      {2, 12350, 12400},
      {2, -12350, -12400},
      {2, -12349, -12300},
      {0, 5000, 10000},
      {0, 4999, 0},
      {0, -5000, -10000},
      {3, 15, 20},
      {3, -14, -10},
      {2, INT64_MAX, INT64_MAX / 100 * 100},
      {2, INT64_MIN, INT64_MIN / 100 * 100},
      {1, INT64_MAX, INT64_MAX},  // rounds up past the range and reads back saturated
      {1, INT64_MIN, INT64_MIN},
  };
  for (const Case& c : cases) {
    Buffer buffer;
    CurrencyToBcdField(c.decimals, buffer.data(), c.in);
    EXPECT_EQ(BcdFieldToCurrency(buffer.data()), c.out) << c.in << " with " << int(c.decimals);
  }
  Buffer buffer;
  CurrencyToBcdField(0, buffer.data(), -1);  // rounds to zero: no negative zero is written
  EXPECT_EQ(buffer[1], 0);
}

TEST(Bcd, PlacesAbove17AreWrittenAs17) {
  Buffer buffer;
  // At 17 places the 15 integer digits of INT64_MAX fill the 32 digits exactly, so more places
  // would push out leading digits.
  CurrencyToBcdField(30, buffer.data(), INT64_MAX);
  EXPECT_EQ(buffer[1], 17);
  EXPECT_EQ(BcdFieldToCurrency(buffer.data()), INT64_MAX);
}

TEST(Bcd, ReadsForeignLayouts) {
  struct Case {
    const char* what;
    Buffer bcd;
    int64_t currency;
  };
  // The value is the first precision digits with the point set places from their right end. Thus
  // "12" with 4 places is 0.0012, or 12 units, and the last case keeps 2 of its 64 digits before
  // the point, giving 10.
  const Case cases[] = {
      {"precision 0 is zero whatever the digits", MakeBcd(0, 0x82, "999"), 0},
      {"odd precision", MakeBcd(3, 1, "125"), 125000},
      {"negative", MakeBcd(3, 0x81, "125"), -125000},
      {"negative zero", MakeBcd(4, 0x82, "0000"), 0},
      {"integer only", MakeBcd(2, 0, "42"), 420000},
      {"places above precision", MakeBcd(2, 4, "12"), 12},
      {"fifth decimal rounds up at 5", MakeBcd(5, 5, "12345"), 1235},
      {"fifth decimal rounds down below 5", MakeBcd(5, 5, "12344"), 1234},
      {"negative rounds away from zero", MakeBcd(5, 0x85, "12345"), -1235},
      {"only the first dropped digit counts", MakeBcd(7, 7, "0001499"), 1},
      {"largest currency", MakeBcd(19, 4, "9223372036854775807"), INT64_MAX},
      {"smallest currency", MakeBcd(19, 0x84, "9223372036854775808"), INT64_MIN},
      {"just above the range", MakeBcd(19, 4, "9223372036854775808"), INT64_MAX},
      {"far above the range", MakeBcd(64, 0, std::string(64, '9')), INT64_MAX},
      {"far below the range", MakeBcd(64, 0x80, std::string(64, '9')), INT64_MIN},
      {"precision above 64 counts as 64", MakeBcd(200, 62, "1" + std::string(63, '0')), 100000},
  };
  for (const Case& c : cases) EXPECT_EQ(BcdFieldToCurrency(c.bcd.data()), c.currency) << c.what;

  Buffer nibbles = MakeBcd(2, 0, "00");
  nibbles[2] = 0xFA;  // nibbles above 9 count as 9
  EXPECT_EQ(BcdFieldToCurrency(nibbles.data()), 990000);
}

TEST(Bcd, LegacyNumericForm) {
  struct Case {
    int64_t legacy, currency;
  };
  // The last decimal digit of the legacy integer is the number of decimals and the rest is the
  // number itself: 123452 is 12345 with 2 decimals. In 12355 the value is 0.01235, or 123.5 units,
  // hence 124.
  const Case cases[] = {
      {123452, 1234500},                // 123.45
      {-1231, -123000},                 // -12.3
      {4, 0},                           // no digits, 4 decimals
      {0, 0},                           //
      {70, 70000},                      // 7, no decimals
      {54, 5},                          // 0.0005
      {12355, 124},                     // 0.01235 rounds half away from zero
      {-12355, -124},                   //
      {12345, 123},                     // 0.01234
      {1234567, 123},                   // 0.0123456
      {INT64_MAX, 922337203685478},     // 922337203685477580 with 7 decimals
      {INT64_MIN, -92233720368548},     // 922337203685477580 with 8 decimals
      {99999999999999990, INT64_MAX},   // 9999999999999999 does not fit as currency
      {-99999999999999990, INT64_MIN},  //
  };
  for (const Case& c : cases) EXPECT_EQ(LegacyBCDToCurrency(c.legacy), c.currency) << c.legacy;
}

}  // namespace
}  // namespace platform
