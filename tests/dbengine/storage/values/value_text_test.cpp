/*
 * Checks the engine's text forms for dates, times, numbers and booleans in both directions. Fixed
 * cases pin the exact output, the accepted input variants and the error messages; a randomized
 * test then goes from value to text and back to show that the two directions agree. Several tests
 * set a comma as the decimal separator first, because the engine forms have to stay the same
 * whatever the global settings say.
 */
#include "dbengine/storage/values/value_text.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/rtl/date_time.h"
#include "platform/rtl/date_time_text.h"
#include "platform/rtl/format_settings.h"
#include "tests/platform/rtl/default_format_settings.h"

namespace arca {
namespace {

using platform::EConvertError;
using platform::EncodeDate;
using platform::EncodeTime;

using ValueText = platform::DefaultFormatSettingsTest;

// Takes a plain function pointer, so the lambdas passed in can't capture anything. A call that
// doesn't throw yields a text no expected message equals, and other exception types pass through
// and fail the test.
std::string ConvertMessage(void (*call)()) {
  try {
    call();
  } catch (const EConvertError& e) {
    return e.Message;
  }
  return "no error";
}

TEST_F(ValueText, DateText) {
  EXPECT_EQ(DateToAnsiStr(EncodeDate(987, 3, 5)), "0987-03-05");
  // The time of day is dropped, not rounded: three quarters of a day don't push the date to 1
  // January.
  EXPECT_EQ(DateToAnsiStr(EncodeDate(2019, 12, 31) + 0.75), "2019-12-31");
  EXPECT_EQ(DateToAnsiStr(EncodeDate(1, 1, 1)), "0001-01-01");
  // 29 December 1899 is day -1, and the value here is -1.5. The fraction of a negative TDateTime
  // still counts forward within its day, so rounding down to -2 would wrongly give 28 December.
  EXPECT_EQ(DateToAnsiStr(EncodeDate(1899, 12, 29) - 0.5), "1899-12-29");
}

TEST_F(ValueText, TimeTextWritesNonZeroMillisecondsAsThreeDigits) {
  struct Case {
    int hour, minute, second, msec;
    const char* military;
    const char* twelveHour;
  };
  // Seconds are left out when both they and the milliseconds are zero, but return as 00 when
  // milliseconds follow. Hour 0 is written as 12 AM and hour 12 as 12 PM.
  const Case cases[] = {
      {10, 0, 0, 0, "10:00", "10:00 AM"},
      {10, 0, 5, 0, "10:00:05", "10:00:05 AM"},
      {10, 0, 0, 500, "10:00:00.500", "10:00:00.500 AM"},
      {10, 0, 5, 20, "10:00:05.020", "10:00:05.020 AM"},
      {0, 0, 0, 5, "00:00:00.005", "12:00:00.005 AM"},
      {0, 30, 7, 250, "00:30:07.250", "12:30:07.250 AM"},
      {0, 30, 0, 0, "00:30", "12:30 AM"},
      {12, 5, 0, 0, "12:05", "12:05 PM"},
      {13, 5, 0, 0, "13:05", "01:05 PM"},
      {23, 59, 59, 999, "23:59:59.999", "11:59:59.999 PM"},
  };
  for (const Case& c : cases) {
    const platform::TDateTime time = EncodeTime(c.hour, c.minute, c.second, c.msec);
    EXPECT_EQ(TimeToAnsiStr(time, true), c.military);
    EXPECT_EQ(TimeToAnsiStr(time, false), c.twelveHour);
  }
  const platform::TDateTime stamp = EncodeDate(2019, 1, 31) + EncodeTime(13, 0, 0, 0);
  EXPECT_EQ(DateTimeToAnsiStr(stamp, true), "2019-01-31 13:00");
  EXPECT_EQ(DateTimeToAnsiStr(stamp, false), "2019-01-31 01:00 PM");
}

TEST_F(ValueText, NumberAndBooleanTextsIgnoreTheLocale) {
  platform::FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(FloatToAnsiStr(-1234.5), "-1234.5");
  EXPECT_EQ(FloatToAnsiStr(1.5e-9), "1.5E-9");
  // 123450 ten-thousandths are 12.3450, and the closing zero is dropped.
  EXPECT_EQ(CurrToAnsiStr(123450), "12.345");
  EXPECT_EQ(BooleanToAnsiStr(true), "True");
  EXPECT_EQ(BooleanToAnsiStr(false), "False");
}

TEST_F(ValueText, ParsesDates) {
  EXPECT_EQ(AnsiStrToDate("2019-01-31"), EncodeDate(2019, 1, 31));
  EXPECT_EQ(AnsiStrToDate("987-3-5"), EncodeDate(987, 3, 5));
  EXPECT_EQ(AnsiStrToDate(" 2019 - 01 - 31 "), EncodeDate(2019, 1, 31));
  // Besides impossible days and months, the date parser refuses a year 0, a sign, a fourth part
  // and a time after the date; the last belongs to the date-and-time parser.
  for (const char* bad : {"", "20190131", "2019-01", "2019-02-30", "2019-13-01", "2019-1x-01",
                          "-2019-01-01", "2019-01-31-1", "2019-01-31 10:00", "0000-01-01"}) {
    platform::TDateTime value;
    EXPECT_FALSE(TryAnsiStrToDate(bad, value)) << bad;
  }
  EXPECT_EQ(ConvertMessage([] { AnsiStrToDate("2019-02-30"); }),
            "'2019-02-30' is not a valid date");
}

TEST_F(ValueText, ParsesTimes) {
  struct Case {
    const char* text;
    bool valid;
    int hour, minute, second, msec;
  };
  // The digits after the point are a number of milliseconds, not a decimal fraction: .4 means 4 ms
  // and not 400. That is why the writer pads to three digits. Milliseconds need seconds in front
  // of them, and an AM or PM mark may stand at either end but doesn't go with hour 13.
  const Case cases[] = {
      {"12:15 am", true, 0, 15, 0, 0},
      {"12:15 PM", true, 12, 15, 0, 0},
      {"1:02:03.4 PM", true, 13, 2, 3, 4},
      {"PM 1:02", true, 13, 2, 0, 0},
      {"10:00:00.500", true, 10, 0, 0, 500},
      {"10:00:05.020", true, 10, 0, 5, 20},
      {" 23:59:59.999 ", true, 23, 59, 59, 999},
      {"00:30", true, 0, 30, 0, 0},
      {"10", false, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0},
      {"13:00 PM", false, 0, 0, 0, 0},
      {"24:00", false, 0, 0, 0, 0},
      {"10:60", false, 0, 0, 0, 0},
      {"10:30:", false, 0, 0, 0, 0},
      {"10:30.5", false, 0, 0, 0, 0},
      {"10:30:05.", false, 0, 0, 0, 0},
      {"10:30:05.1000", false, 0, 0, 0, 0},
      {"ten:30", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Starts from a value no valid case expects, so a parser that reports success without setting
    // the result is caught.
    platform::TDateTime value = -1;
    EXPECT_EQ(TryAnsiStrToTime(c.text, value), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(value, EncodeTime(c.hour, c.minute, c.second, c.msec)) << c.text;
    }
  }
  EXPECT_EQ(ConvertMessage([] { AnsiStrToTime("10"); }), "'10' is not a valid time");
}

TEST_F(ValueText, ParsesDateTimes) {
  EXPECT_EQ(AnsiStrToDateTime("2019-01-31"), EncodeDate(2019, 1, 31));
  EXPECT_EQ(AnsiStrToDateTime("13:00"), EncodeTime(13, 0, 0, 0));
  EXPECT_EQ(AnsiStrToDateTime("2019-01-31 13:00:05"),
            EncodeDate(2019, 1, 31) + EncodeTime(13, 0, 5, 0));
  EXPECT_EQ(AnsiStrToDateTime("2019-01-31 01:00 PM"),
            EncodeDate(2019, 1, 31) + EncodeTime(13, 0, 0, 0));
  // Before 30 December 1899 the time of day still lands on the given day.
  const platform::TTimeStamp stamp =
      platform::DateTimeToTimeStamp(AnsiStrToDateTime("1899-12-28 06:00"));
  // Day -2 at 06:00 is held as -2.25. Plainly adding the parts would give -1.75, which reads as
  // 18:00 on 29 December.
  EXPECT_EQ(stamp.Date, platform::DateDelta - 2);
  EXPECT_EQ(stamp.Time, 6 * 3600000);
  for (const char* bad : {"", "2019-01-31 25:00", "2019-01-31 x", "x 13:00", "13"}) {
    platform::TDateTime value;
    EXPECT_FALSE(TryAnsiStrToDateTime(bad, value)) << bad;
  }
  EXPECT_EQ(ConvertMessage([] { AnsiStrToDateTime("2019-01-31 25:00"); }),
            "'2019-01-31 25:00' is not a valid date and time");
}

TEST_F(ValueText, ParsesBooleans) {
  EXPECT_TRUE(AnsiStrToBoolean("true"));
  EXPECT_TRUE(AnsiStrToBoolean("TrUe"));
  EXPECT_FALSE(AnsiStrToBoolean("FALSE"));
  bool value;
  // The word must match in full apart from case; not even a leading blank is skipped.
  for (const char* bad : {"", "yes", "1", " true", "truee"})
    EXPECT_FALSE(TryAnsiStrToBoolean(bad, value)) << bad;
  EXPECT_EQ(ConvertMessage([] { AnsiStrToBoolean("yes"); }), "'yes' is not a valid boolean");
}

TEST_F(ValueText, ParsesNumbersWithAPointInEveryLocale) {
  EXPECT_EQ(AnsiStrToFloat("1.5"), 1.5);
  // Currency comes back as a whole number of ten-thousandths, so 12.3456 is 123456.
  EXPECT_EQ(AnsiStrToCurr("12.3456"), 123456);
  platform::FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(AnsiStrToFloat("-1.5e2"), -150.0);
  EXPECT_EQ(AnsiStrToCurr("12.3456"), 123456);
  EXPECT_THROW(AnsiStrToFloat("1.5x"), EConvertError);
  EXPECT_THROW(AnsiStrToCurr(""), EConvertError);
  double value;
  EXPECT_FALSE(TryAnsiStrToFloat("abc", value));
}

// text -> value -> text: the engine forms read back to the same value and text.
TEST_F(ValueText, RandomValuesRoundTrip) {
  // The comma exposes a side that follows the settings while the other keeps to the point.
  platform::FormatSettings().DecimalSeparator = ',';
  // The fixed seed repeats the same sequence in every run, so a failure can be reproduced.
  std::mt19937_64 random(11);
  for (int i = 0; i < 5000; ++i) {
    const int year = 1 + static_cast<int>(random() % 9999), month = 1 + random() % 12;
    // The day is drawn within the length of the chosen month, leap years included, so EncodeDate
    // gets valid dates only.
    const int day = 1 + static_cast<int>(random() % platform::DaysInMonth(year, month));
    const int hour = random() % 24, minute = random() % 60;
    // Zero is drawn more often than chance would have it, to cover the short forms without seconds
    // or milliseconds.
    const int second = random() % 4 == 0 ? 0 : random() % 60;
    const int msec = random() % 3 == 0 ? 0 : random() % 1000;
    const platform::TDateTime date = EncodeDate(year, month, day);
    const platform::TDateTime time = EncodeTime(hour, minute, second, msec);

    const std::string dateText = DateToAnsiStr(date);
    EXPECT_EQ(AnsiStrToDate(dateText), date);
    EXPECT_EQ(DateToAnsiStr(AnsiStrToDate(dateText)), dateText);

    for (const bool military : {true, false}) {
      const std::string timeText = TimeToAnsiStr(time, military);
      // Compared in whole milliseconds, so a difference in the last bits of the day fraction
      // doesn't count as an error.
      EXPECT_EQ(platform::DateTimeToTimeStamp(AnsiStrToTime(timeText)).Time,
                platform::DateTimeToTimeStamp(time).Time)
          << timeText;
      EXPECT_EQ(TimeToAnsiStr(AnsiStrToTime(timeText), military), timeText);
    }

    // Many of the random years lie before 1899, where date and time can't simply be added because
    // the date is negative.
    const platform::TDateTime stamp = platform::CombineDateTime(date, time);
    const std::string stampText = DateTimeToAnsiStr(stamp, true);
    const platform::TTimeStamp expected = platform::DateTimeToTimeStamp(stamp);
    const platform::TTimeStamp parsed = platform::DateTimeToTimeStamp(AnsiStrToDateTime(stampText));
    EXPECT_EQ(parsed.Date, expected.Date) << stampText;
    EXPECT_EQ(parsed.Time, expected.Time) << stampText;
    EXPECT_EQ(DateTimeToAnsiStr(AnsiStrToDateTime(stampText), true), stampText);

    // At most 15 digits, with exponents from -20 to 19. A decimal of that length survives the trip
    // through a double, so the text written from it must lead back to exactly the same number.
    std::string mantissa = std::to_string(random() % 1000000000000000ULL);
    const std::string floatText = (random() % 2 ? "-" : "") + mantissa + "e" +
                                  std::to_string(static_cast<int>(random() % 40) - 20);
    const double number = AnsiStrToFloat(floatText);
    EXPECT_EQ(AnsiStrToFloat(FloatToAnsiStr(number)), number) << floatText;

    // Uses all 64 bits, so negative amounts and ones near the limits come up as well.
    const int64_t currency = static_cast<int64_t>(random());
    EXPECT_EQ(AnsiStrToCurr(CurrToAnsiStr(currency)), currency);
  }
}

}  // namespace
}  // namespace arca
