/*
 * Checks the conversions between text and numbers, both for doubles and for currency values held
 * as 64-bit counts of ten-thousandths. Tables fix the exact output, the accepted syntax, the
 * rounding and the range limits; random round trips then run the formatters and parsers against
 * each other. The decimal separator is passed as an argument or, when left out, taken from
 * FormatSettings, which the fixture resets around each test.
 */
#include "platform/rtl/float_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "platform/rtl/format_settings.h"
#include "platform/rtl/sysutils.h"
#include "tests/platform/rtl/default_format_settings.h"

namespace platform {
namespace {

using FloatText = DefaultFormatSettingsTest;

TEST_F(FloatText, GeneralFloatText) {
  struct Case {
    double value;
    const char* text;
  };
  // Numbers of up to 15 digits before the point are written plainly, and from 1E15 on, or at
  // 0.00001, the exponent form takes over. Rounding to 15 significant digits turns
  // 123456789012345678 into 1.23456789012346E17. Negative zero loses its sign.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {-1.5, "-1.5"},
      {100.0, "100"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},  // 15 significant digits hide the binary error
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      {123456789012345678.0, "1.23456789012346E17"},
      {-1e20, "-1E20"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00001, "1E-5"},
      {1.5e-7, "1.5E-7"},
      {1.7976931348623157e308, "1.79769313486232E308"},
      {5e-324, "4.94065645841247E-324"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.value, '.'), c.text) << c.text;
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(FloatToStr(-1234.5), "-1234,5");
  EXPECT_EQ(FloatToStr(2.5e-9), "2,5E-9");
}

TEST_F(FloatText, CurrencyText) {
  EXPECT_EQ(CurrToStr(0, '.'), "0");
  EXPECT_EQ(CurrToStr(125000, '.'), "12.5");
  EXPECT_EQ(CurrToStr(-1, '.'), "-0.0001");
  EXPECT_EQ(CurrToStr(-10000, '.'), "-1");
  EXPECT_EQ(CurrToStr(1000000, '.'), "100");
  // 12030 units are 1.2030, and trailing zeros are dropped, which leaves 1.203.
  EXPECT_EQ(CurrToStr(12030, '.'), "1.203");
  EXPECT_EQ(CurrToStr(INT64_MAX, '.'), "922337203685477.5807");
  EXPECT_EQ(CurrToStr(INT64_MIN, '.'), "-922337203685477.5808");
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(CurrToStr(125000), "12,5");
}

TEST_F(FloatText, FixedCurrencyTextRoundsHalfAwayFromZero) {
  struct Case {
    int64_t value;
    int decimals;
    const char* text;
  };
  // Unlike CurrToStr, this form keeps or adds trailing zeros to reach the number of decimals asked
  // for, and a negative number counts as 0. -40 is -0.0040, which rounds to zero and is written
  // without a sign.
  const Case cases[] = {
      {12345, 2, "1.23"},
      {12350, 2, "1.24"},
      {-12350, 2, "-1.24"},
      {-40, 2, "0.00"},
      {15000, 6, "1.500000"},
      {12345, 4, "1.2345"},
      {15000, 0, "2"},
      {-15000, 0, "-2"},
      {14999, 0, "1"},
      {10000, -3, "1"},
      {INT64_MAX, 4, "922337203685477.5807"},
      {INT64_MIN, 0, "-922337203685478"},
  };
  for (const Case& c : cases) EXPECT_EQ(CurrToStrFixed(c.value, c.decimals, '.'), c.text) << c.text;
  EXPECT_EQ(CurrToStrFixed(12345, 2, ','), "1,23");
}

TEST_F(FloatText, FloatParserSyntax) {
  struct Case {
    const char* text;
    bool valid;
    double value;
  };
  // Blanks are allowed around the number but not inside it, and an exponent mark needs digits
  // after it. The range is treated unevenly: too small a number becomes zero, too large a one is
  // refused. The last case has an exponent that overflows an integer type and must still be
  // refused, not wrapped.
  const Case cases[] = {
      {"1.5", true, 1.5},
      {"  -2.25  ", true, -2.25},
      {"+3", true, 3},
      {"5.", true, 5},
      {"-.5", true, -0.5},
      {"1e5", true, 1e5},
      {"1E+5", true, 1e5},
      {"2.5e-3", true, 2.5e-3},
      {"0.1", true, 0.1},
      {"1e-400", true, 0},  // too small for a double: zero
      {"000000000000000000000000012.5", true, 12.5},
      {"", false, 0},
      {"   ", false, 0},
      {".", false, 0},
      {"-", false, 0},
      {"abc", false, 0},
      {"1.5x", false, 0},
      {"1 5", false, 0},
      {"1e", false, 0},
      {"1e+", false, 0},
      {"--1", false, 0},
      {"1,5", false, 0},
      {"0x10", false, 0},
      {"INF", false, 0},
      {"NAN", false, 0},
      {"1e400", false, 0},
      {"-1e99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    // No valid case expects -99, so a parser that reports success without storing a result is
    // caught.
    double value = -99;
    EXPECT_EQ(TryStrToFloat(c.text, value, '.'), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  double value = 0;
  EXPECT_TRUE(TryStrToFloat("1,5", value, ','));
  EXPECT_EQ(value, 1.5);
  // With a comma as separator the point is no longer accepted as an alternative.
  EXPECT_FALSE(TryStrToFloat("1.5", value, ','));
}

TEST_F(FloatText, ParsersRaiseConvertError) {
  FormatSettings().DecimalSeparator = '.';
  try {
    StrToFloat("12a");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "'12a' is not a valid floating point value");
  }
  EXPECT_THROW(StrToCurr("x"), EConvertError);
  EXPECT_EQ(StrToFloat("2.5"), 2.5);
  EXPECT_EQ(StrToCurr("2.5"), 25000);
}

TEST_F(FloatText, CurrencyParserIsExact) {
  struct Case {
    const char* text;
    bool valid;
    int64_t value;
  };
  // These limits have 19 digits, more than a double holds, so the parser cannot go through one.
  // The fifth decimal decides the rounding before the range is checked: ...58074 rounds down to
  // INT64_MAX, while ...58075 rounds up past it and is refused.
  const Case cases[] = {
      {"12.5", true, 125000},
      {"-12.5", true, -125000},
      {"0.0001", true, 1},
      {"0.00005", true, 1},
      {"-0.00005", true, -1},
      {"0.00004999", true, 0},
      {"0.000001", true, 0},
      {"1.23456", true, 12346},
      {"1.5e3", true, 15000000},
      {"1e-4", true, 1},
      {"0e99999", true, 0},
      {"000000000000000000000001", true, 10000},
      {"922337203685477.5807", true, INT64_MAX},
      {"-922337203685477.5808", true, INT64_MIN},
      {"922337203685477.58074", true, INT64_MAX},
      {"922337203685477.58075", false, 0},
      {"922337203685477.5808", false, 0},
      {"-922337203685477.5809", false, 0},
      {"1e30", false, 0},
      {"", false, 0},
      {"1.2.3", false, 0},
  };
  for (const Case& c : cases) {
    int64_t value = -99;
    EXPECT_EQ(TryStrToCurr(c.text, value, '.'), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  int64_t value = 0;
  EXPECT_TRUE(TryStrToCurr("12,5", value, ','));
  EXPECT_EQ(value, 125000);
}

TEST_F(FloatText, FloatToCurrencyRoundsAndChecksRange) {
  int64_t currency = 0;
  EXPECT_TRUE(TryFloatToCurr(1.5, currency));
  EXPECT_EQ(currency, 15000);
  EXPECT_TRUE(TryFloatToCurr(-1.23456, currency));
  // -1.23456 is -12345.6 units, which rounds to -12346.
  EXPECT_EQ(currency, -12346);
  // The limit is about 9.22e14, as INT64_MAX is about 9.22e18 units; 9.2e14 still fits and 9.3e14
  // does not.
  EXPECT_TRUE(TryFloatToCurr(9.2e14, currency));
  EXPECT_EQ(currency, 9200000000000000000);
  EXPECT_FALSE(TryFloatToCurr(9.3e14, currency));
  EXPECT_FALSE(TryFloatToCurr(-9.3e14, currency));
  EXPECT_FALSE(TryFloatToCurr(std::numeric_limits<double>::quiet_NaN(), currency));
  EXPECT_FALSE(TryFloatToCurr(std::numeric_limits<double>::infinity(), currency));
}

// A decimal text of at most 15 significant digits survives text -> double -> text unchanged in
// value, and the shortest text re-parses to the same double.
TEST_F(FloatText, ShortestTextRoundTrips) {
  // The fixed seed makes a failing case repeatable.
  std::mt19937_64 random(20240131);
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + static_cast<int>(random() % 15);
    std::string mantissa;
    for (int d = 0; d < digits; ++d) mantissa += static_cast<char>('0' + random() % 10);
    // Exponents run from -300 to 289. With at most 15 digits before them, the nonzero values stay
    // between 1e-300 and 1e304, where a double has its full precision.
    const int exponent = static_cast<int>(random() % 590) - 300;
    const std::string text = (random() % 2 ? "-" : "") + mantissa + "e" + std::to_string(exponent);
    double value = 0;
    ASSERT_TRUE(TryStrToFloat(text, value, '.')) << text;
    const std::string shortest = FloatToStr(value, '.');
    double reparsed = 0;
    ASSERT_TRUE(TryStrToFloat(shortest, reparsed, '.')) << shortest;
    // Comparing the doubles exactly is right here because 15 digits were enough to write the
    // source text, so formatting finds the same decimal again.
    EXPECT_EQ(reparsed, value) << text << " -> " << shortest;
    EXPECT_EQ(FloatToStr(reparsed, '.'), shortest);
  }
  // Any double: the text is stable under a second round.
  for (int i = 0; i < 20000; ++i) {
    // Random bits reach values that need up to 17 digits, so the reparsed double may differ from
    // value and only the texts are compared.
    const uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // Infinities and NaN are skipped because the parser refuses their texts.
    if (!std::isfinite(value)) continue;
    const std::string text = FloatToStr(value, '.');
    double reparsed = 0;
    ASSERT_TRUE(TryStrToFloat(text, reparsed, '.')) << text;
    EXPECT_EQ(FloatToStr(reparsed, '.'), text);
  }
}

TEST_F(FloatText, CurrencyTextRoundTrips) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    int64_t value = static_cast<int64_t>(random());
    // Full 64-bit values are nearly all huge, so every second one is cut to less than 10000
    // currency units in magnitude; the remainder keeps the sign.
    if (i % 2) value %= 100000000;
    int64_t parsed = 0;
    const std::string text = CurrToStr(value, '.');
    ASSERT_TRUE(TryStrToCurr(text, parsed, '.')) << text;
    EXPECT_EQ(parsed, value) << text;
  }
}

}  // namespace
}  // namespace platform
