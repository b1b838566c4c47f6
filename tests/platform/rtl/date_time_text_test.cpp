/*
 * Checks the text side of dates and times: FormatDateTime with its patterns, and the TryStrTo
 * functions that parse text back. Both depend on the process-wide FormatSettings, so the tests run
 * on a fixture that resets them, and a test may change separators or the date order freely.
 * Expected values are built with EncodeDate and EncodeTime. Two tests cover the helpers for
 * two-digit years and for joining a date with a time.
 */
#include "platform/rtl/date_time_text.h"

#include <gtest/gtest.h>

#include "platform/rtl/format_settings.h"
#include "tests/platform/rtl/default_format_settings.h"

namespace platform {
namespace {

using DateTimeText = DefaultFormatSettingsTest;

int YearOf(TDateTime value) {
  int year, month, day;
  DecodeDate(value, year, month, day);
  return year;
}

TEST_F(DateTimeText, FormatsEveryPattern) {
  const TDateTime value = EncodeDate(2019, 3, 5) + EncodeTime(7, 8, 9, 45);  // a Tuesday
  struct Case {
    const char* format;
    const char* text;
  };
  // Pattern letters work in either case, so the meaning of m depends on what stands before it:
  // minutes after h, month after y or d. An am/pm marker lends its own letter case to the result,
  // and quoted text is copied without its quotes.
  const Case cases[] = {
      {"yyyy-mm-dd", "2019-03-05"},
      {"d/m/yy", "5/3/19"},
      {"YYYY", "2019"},
      {"dd.mm.yyyy hh:nn:ss.zzz", "05.03.2019 07:08:09.045"},
      {"hh:mm:ss", "07:08:09"},  // m after h is minutes
      {"h:m:s z", "7:8:9 45"},
      {"HH.MM", "07.08"},
      {"h:mm am/pm", "7:08 am"},
      {"hh AM/PM", "07 AM"},
      {"h a/p", "7 a"},
      {"h ampm", "7 AM"},
      {"ddd dddd mmm mmmm", "Tue Tuesday Mar March"},
      {"'at' hh \"o'clock\"", "at 07 o'clock"},
      {"yyyymmdd", "20190305"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.format, value), c.text) << c.format;

  // The / and : of a pattern stand for the configured separators, so changing these changes the
  // output of an unchanged pattern.
  FormatSettings().DateSeparator = '.';
  FormatSettings().TimeSeparator = '-';
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", value), "05.03.2019 07-08");
}

TEST_F(DateTimeText, TwelveHourClock) {
  struct Case {
    int hour;
    const char* text;
  };
  // Hours 0 and 12 both show as 12 and differ in the marker only.
  const Case cases[] = {{0, "12:30 AM"}, {11, "11:30 AM"}, {12, "12:30 PM"}, {23, "11:30 PM"}};
  for (const Case& c : cases)
    EXPECT_EQ(FormatDateTime("h:nn AM/PM", EncodeTime(c.hour, 30, 0, 0)), c.text);
  EXPECT_EQ(FormatDateTime("hh a/p", EncodeTime(15, 0, 0, 0)), "03 p");
}

TEST_F(DateTimeText, TwoDigitYearWindow) {
  // A window of 50 starts at 2020 - 50 = 1970 and spans a hundred years, to 2069. So 69 becomes
  // 2069, but 70 would pass the end and falls back to 1970. A window of 0 keeps the century of the
  // current year.
  EXPECT_EQ(ExpandTwoDigitYear(19, 2020, 50), 2019);
  EXPECT_EQ(ExpandTwoDigitYear(69, 2020, 50), 2069);
  EXPECT_EQ(ExpandTwoDigitYear(70, 2020, 50), 1970);
  EXPECT_EQ(ExpandTwoDigitYear(99, 2020, 50), 1999);
  EXPECT_EQ(ExpandTwoDigitYear(5, 2020, 0), 2005);
  EXPECT_EQ(ExpandTwoDigitYear(99, 2020, 0), 2099);
}

TEST_F(DateTimeText, CombinesDatesBeforeTheEpochBySign) {
  EXPECT_EQ(CombineDateTime(2.0, 0.25), 2.25);
  EXPECT_EQ(CombineDateTime(-2.0, 0.25), -2.25);
  // Noon of day -2 is -2.5, which must still count as day -2; adding the fraction would give -1.5.
  EXPECT_EQ(DateTimeToTimeStamp(CombineDateTime(-2.0, 0.5)).Date, DateDelta - 2);
}

TEST_F(DateTimeText, ParsesDatesInTheShortDateOrder) {
  TDateTime value = 0;
  ASSERT_TRUE(TryStrToDate("3/5/2019", value));  // default M/d/yyyy
  EXPECT_EQ(value, EncodeDate(2019, 3, 5));
  ASSERT_TRUE(TryStrToDate(" 3 / 5 / 2019 ", value));
  EXPECT_EQ(value, EncodeDate(2019, 3, 5));
  ASSERT_TRUE(TryStrToDate("3/5/19", value));
  EXPECT_EQ(value, EncodeDate(2019, 3, 5));
  ASSERT_TRUE(TryStrToDate("3/5", value));
  // Without a year the current one is taken, so the expected year comes from today's date.
  EXPECT_EQ(YearOf(value), YearOf(Date()));
  // In the default order 13 would be the month, and a dash is refused while the date separator is
  // a slash.
  for (const char* bad : {"", "3", "3/5/2019x", "13/5/2019", "2/30/2019", "3-5-2019", "3//2019"})
    EXPECT_FALSE(TryStrToDate(bad, value)) << bad;

  // The order of day, month and year in ShortDateFormat decides how the parts are read: the same
  // text was 5 March above and is 3 May here.
  FormatSettings().ShortDateFormat = "dd/MM/yyyy";
  ASSERT_TRUE(TryStrToDate("3/5/2019", value));
  EXPECT_EQ(value, EncodeDate(2019, 5, 3));
  FormatSettings().ShortDateFormat = "yyyy-MM-dd";
  FormatSettings().DateSeparator = '-';
  ASSERT_TRUE(TryStrToDate("2019-3-5", value));
  EXPECT_EQ(value, EncodeDate(2019, 3, 5));
}

TEST_F(DateTimeText, ParsesTimes) {
  struct Case {
    const char* text;
    bool valid;
    int hour, minute, second, msec;
  };
  // A lone number needs an am/pm marker to count as a time. With a marker, before or after the
  // time, the hour must lie in 1..12, so both "13:00 PM" and "0:10 AM" fail.
  const Case cases[] = {
      {"10:30", true, 10, 30, 0, 0},   {"10:30:15.250", true, 10, 30, 15, 250},
      {"1:02 PM", true, 13, 2, 0, 0},  {"1:02pm", true, 13, 2, 0, 0},
      {"PM 1:02", true, 13, 2, 0, 0},  {"12:00 AM", true, 0, 0, 0, 0},
      {"12:00 PM", true, 12, 0, 0, 0}, {"10 PM", true, 22, 0, 0, 0},
      {"10", false, 0, 0, 0, 0},       {"13:00 PM", false, 0, 0, 0, 0},
      {"0:10 AM", false, 0, 0, 0, 0},  {"25:00", false, 0, 0, 0, 0},
      {"10:60", false, 0, 0, 0, 0},    {"10:", false, 0, 0, 0, 0},
      {"10:30 x", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TDateTime value = -1;
    EXPECT_EQ(TryStrToTime(c.text, value), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(value, EncodeTime(c.hour, c.minute, c.second, c.msec)) << c.text;
    }
  }
}

TEST_F(DateTimeText, ParsesDateTimes) {
  TDateTime value = 0;
  ASSERT_TRUE(TryStrToDateTime("3/5/2019 10:30", value));
  EXPECT_EQ(value, EncodeDate(2019, 3, 5) + EncodeTime(10, 30, 0, 0));
  ASSERT_TRUE(TryStrToDateTime("3/5/2019", value));
  EXPECT_EQ(value, EncodeDate(2019, 3, 5));
  // A time alone leaves the date part at zero.
  ASSERT_TRUE(TryStrToDateTime("10:30", value));
  EXPECT_EQ(value, EncodeTime(10, 30, 0, 0));
  // 28 December 1899 is day -2, and noon moves it away from zero to -2.5.
  ASSERT_TRUE(TryStrToDateTime("12/28/1899 12:00", value));
  EXPECT_EQ(value, -2.5);
  EXPECT_FALSE(TryStrToDateTime("3/5/2019 x", value));
  EXPECT_FALSE(TryStrToDateTime("", value));
}

}  // namespace
}  // namespace platform
