/*
 * Checks the rounding, minimum and maximum, and number-to-text helpers used on field values.
 * Tables give a rounded and a truncated result for the same input, first for doubles and then for
 * currency held as a 64-bit count of ten-thousandths. The text tests cover both directions for
 * integers, including the limits of 32 and 64 bits, and the last one shows that float text follows
 * the global format settings.
 */
#include "dbengine/storage/values/value_arith.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "platform/rtl/format_settings.h"
#include "platform/rtl/sysutils.h"
#include "tests/platform/rtl/default_format_settings.h"

namespace arca {
namespace {

TEST(ValueArith, RoundFloatHalvesAwayFromZero) {
  struct Case {
    double value;
    uint8_t decimals;
    double rounded, truncated;
  };
  const Case cases[] = {
      {2.5, 0, 3, 2},
      {-2.5, 0, -3, -2},
      {2.79, 1, 2.8, 2.7},
      {-2.79, 1, -2.8, -2.7},
      {2.449, 2, 2.45, 2.44},
      {0.0, 5, 0, 0},
      {-0.0, 5, 0, 0},
      {1.5, 255, 1.5, 1.5},  // above 20 decimals count as 20
      {123456.789, 20, 123456.789, 123456.789},
      {1e300, 20, 1e300, 1e300},  // no digits at that scale: unchanged, not infinite
      {-1e300, 2, -1e300, -1e300},
  };
  for (const Case& c : cases) {
    // Results such as 2.8 have no exact binary form, so the comparison allows a few units in the
    // last place. It also accepts -0.0 for 0.
    EXPECT_DOUBLE_EQ(RoundFloat(c.value, c.decimals), c.rounded) << c.value;
    EXPECT_DOUBLE_EQ(TruncateFloat(c.value, c.decimals), c.truncated) << c.value;
  }
  // NaN is not equal to itself, so it needs isnan; infinity can be compared directly.
  EXPECT_TRUE(std::isnan(RoundFloat(std::numeric_limits<double>::quiet_NaN(), 2)));
  EXPECT_EQ(RoundFloat(std::numeric_limits<double>::infinity(), 2),
            std::numeric_limits<double>::infinity());
}

TEST(ValueArith, CurrencyRoundingIsExact) {
  struct Case {
    int64_t value;
    uint8_t decimals;
    int64_t rounded, truncated;
  };
  // With 3 decimals the step is 10, so 12345 lies halfway and goes away from zero to 12350. With 0
  // decimals INT64_MAX leaves a remainder of 5807 out of 10000, but the next step up,
  // 9223372036854780000, does not fit in 64 bits, so the lower step is the result.
  const Case cases[] = {
      {12345, 3, 12350, 12340},  // 1.2345
      {-12345, 3, -12350, -12340},
      {12344, 3, 12340, 12340},
      {15000, 0, 20000, 10000},
      {-15000, 0, -20000, -10000},
      {14999, 0, 10000, 10000},
      {12345, 4, 12345, 12345},
      {12345, 9, 12345, 12345},  // above 4 decimals count as 4
      {0, 0, 0, 0},
      {922337203685477, 2, 922337203685500, 922337203685400},
      // Rounding up would leave the currency range: truncated instead.
      {INT64_MAX, 0, 9223372036854770000, 9223372036854770000},
      {INT64_MIN, 0, -9223372036854770000, -9223372036854770000},
      {INT64_MIN, 3, -9223372036854775800, -9223372036854775800},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoundCurrency(c.value, c.decimals), c.rounded) << c.value;
    EXPECT_EQ(TruncateCurrency(c.value, c.decimals), c.truncated) << c.value;
  }
}

TEST(ValueArith, MinAndMax) {
  EXPECT_EQ(MaxOfInteger(-1, -2), -1);
  EXPECT_EQ(MinOfInteger(INT32_MIN, 0), INT32_MIN);
  EXPECT_EQ(MaxOfLargeInt(INT64_MAX, -1), INT64_MAX);
  EXPECT_EQ(MinOfLargeInt(INT64_MIN, 0), INT64_MIN);
  EXPECT_EQ(MaxOfSmallInt(-32768, -5), -5);
  EXPECT_EQ(MinOfSmallInt(-32768, 5), -32768);
  // Read as a signed number 65535 would be -1 and lose to 1. The byte value 200 below checks the
  // same for eight bits.
  EXPECT_EQ(MaxOfWord(65535, 1), 65535);
  EXPECT_EQ(MinOfWord(65535, 1), 1);
  EXPECT_EQ(MaxOfByte(200, 100), 200);
  EXPECT_EQ(MinOfByte(200, 100), 100);
  EXPECT_EQ(MaxOfCurrency(-10000, -20000), -10000);
  EXPECT_EQ(MinOfCurrency(-10000, -20000), -20000);
  EXPECT_EQ(MaxOfFloat(-0.5, -1.5), -0.5);
  EXPECT_EQ(MinOfFloat(-0.5, -1.5), -1.5);
}

TEST(ValueArith, IntegerTexts) {
  struct Case {
    const char* text;
    bool valid;
    int64_t value;
  };
  // Spaces around the number, one sign and leading zeros are accepted. Hexadecimal forms,
  // fractions and inner spaces are not. The two limits are each paired with the number one step
  // beyond, which has to fail instead of wrapping.
  const Case cases[] = {
      {"0", true, 0},
      {"-0", true, 0},
      {"+5", true, 5},
      {" 42 ", true, 42},
      {"007", true, 7},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"1a", false, 0},
      {"1 2", false, 0},
      {"1.0", false, 0},
      {"0x10", false, 0},
      {"$10", false, 0},
      {"--1", false, 0},
  };
  for (const Case& c : cases) {
    int64_t value = -99;
    EXPECT_EQ(TryLStrToInt64(c.text, value), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  int32_t value = 0;
  EXPECT_TRUE(TryLStrToInt("-2147483648", value));
  EXPECT_EQ(value, INT32_MIN);
  // This number fits in 64 bits but is one above INT32_MAX, so the narrow version has to check its
  // own range.
  EXPECT_FALSE(TryLStrToInt("2147483648", value));
  EXPECT_EQ(LStrToInt(" -12 "), -12);
  try {
    LStrToInt("12x");
    FAIL();
  } catch (const platform::EConvertError& e) {
    EXPECT_EQ(e.Message, "'12x' is not a valid integer value");
  }
  // The smallest value has no positive counterpart in its type, so code that negates it before
  // writing the digits would overflow.
  EXPECT_EQ(IntToLStr(INT32_MIN), "-2147483648");
  EXPECT_EQ(Int64ToLStr(INT64_MIN), "-9223372036854775808");
}

using ValueArithText = platform::DefaultFormatSettingsTest;

TEST_F(ValueArithText, FloatToLStrUsesTheLocaleSeparator) {
  EXPECT_EQ(FloatToLStr(2.5), "2.5");
  platform::FormatSettings().DecimalSeparator = ',';
  // The same value gives another text right after the setting changes, so the separator is read on
  // each call and not remembered.
  EXPECT_EQ(FloatToLStr(2.5), "2,5");
}

}  // namespace
}  // namespace arca
