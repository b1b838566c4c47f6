/*
 * Checks the ISO calendar parts of a date and the splitting of a millisecond count into units. A
 * table of chosen dates covers year boundaries, then random dates are compared with a second
 * calculation built on the platform's calendar functions. The millisecond functions run over one
 * table, each returning one part of the same count.
 */
#include "dbengine/storage/values/date_parts.h"

#include <gtest/gtest.h>

#include <random>

namespace arca {
namespace {

using platform::EncodeDate;
using platform::TDateTime;

TEST(DateParts, KnownDays) {
  struct Case {
    int year, month, day;
    int32_t isoDayOfWeek, dayOfYear, isoWeek;
  };
  const Case cases[] = {
      {1899, 12, 30, 6, 364, 52},  // a Saturday
      {1899, 12, 29, 5, 363, 52},  // a negative value
      {2016, 1, 1, 5, 1, 53},      // a Friday: last week of 2015
      {2016, 1, 3, 7, 3, 53},     {2016, 1, 4, 1, 4, 1},
      {2018, 12, 31, 1, 365, 1},  // a Monday: week 1 of 2019
      {2015, 1, 1, 4, 1, 1},      // a Thursday
      {2020, 12, 31, 4, 366, 53}, {2021, 1, 3, 7, 3, 53},
      {2009, 12, 31, 4, 365, 53}, {2010, 1, 4, 1, 4, 1},
      {1, 1, 1, 1, 1, 1},         {9999, 12, 31, 5, 365, 52},
  };
  for (const Case& c : cases) {
    const TDateTime date = EncodeDate(c.year, c.month, c.day);
    // Before day 0 the fraction still runs forward from midnight, so it is subtracted: -1.75 is
    // 18:00 on 29 December 1899, while -1 + 0.75 would fall on the 30th.
    for (TDateTime value : {date, date < 0 ? date - 0.75 : date + 0.75}) {  // the time is ignored
      SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << value);
      EXPECT_EQ(IsoDayOfWeek(value), c.isoDayOfWeek);
      EXPECT_EQ(DayOfYearNumber(value), c.dayOfYear);
      EXPECT_EQ(IsoWeekNumber(value), c.isoWeek);
    }
  }
  // Week one starts on the Monday of the week that holds 4 January, so for 2015 it already starts
  // in December 2014.
  EXPECT_EQ(IsoWeekOneStart(2016), EncodeDate(2016, 1, 4));
  EXPECT_EQ(IsoWeekOneStart(2015), EncodeDate(2014, 12, 29));
  EXPECT_EQ(IsoWeekOneStart(2019), EncodeDate(2018, 12, 31));
  EXPECT_EQ(IsoWeekOneStart(1), EncodeDate(1, 1, 1));
}

// The ISO week by another rule: the week belongs to the year of its Thursday.
TEST(DateParts, AgreeWithTheCalendarOverRandomDays) {
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; ++i) {
    // Years 2 to 9998 keep the Thursday used below within years 1 to 9999, even when it falls in a
    // neighbouring year.
    const int year = 2 + static_cast<int>(rng() % 9997);
    const int month = 1 + static_cast<int>(rng() % 12);
    const int day = 1 + static_cast<int>(rng() % platform::DaysInMonth(year, month));
    const TDateTime date = EncodeDate(year, month, day);
    SCOPED_TRACE(testing::Message() << year << "-" << month << "-" << day);
    // DayOfWeek counts from Sunday as 1: Sunday gives (1 + 5) % 7 + 1 = 7, Monday gives 1.
    const int32_t isoDay = (platform::DayOfWeek(date) + 5) % 7 + 1;
    ASSERT_EQ(IsoDayOfWeek(date), isoDay);
    ASSERT_EQ(DayOfYearNumber(date), date - EncodeDate(year, 1, 1) + 1);
    const TDateTime thursday = date - (isoDay - 1) + 3;
    int thursdayYear, m, d;
    platform::DecodeDate(thursday, thursdayYear, m, d);
    // For Friday 1 January 2016 the Thursday is 31 December 2015, 364 days into its year, so 364 /
    // 7 + 1 = 53.
    const int32_t week = static_cast<int32_t>(thursday - EncodeDate(thursdayYear, 1, 1)) / 7 + 1;
    ASSERT_EQ(IsoWeekNumber(date), week);
  }
}

TEST(DateParts, MillisecondParts) {
  struct Case {
    int64_t msecs;
    int32_t years, days, hours, mins, secs, msecsLeft;
  };
  // A year is a flat 365 days here, with no leap days.
  constexpr int64_t Year = 31536000000, Day = 86400000, Hour = 3600000;
  const Case cases[] = {
      {Year + Day + Hour + 2 * 60000 + 3 * 1000 + 4, 1, 1, 1, 2, 3, 4},
      {0, 0, 0, 0, 0, 0, 0},
      {-1, 0, 0, 0, 0, 0, -1},
      {-(Year + 2 * Day + 5 * Hour + 999), -1, -2, -5, 0, 0, -999},
      {Year - 1, 0, 364, 23, 59, 59, 999},
      {INT64_MAX, 292471208, 247, 7, 12, 55, 807},
  };
  // A part is what the larger units leave over, cut toward zero, so a negative count gives parts
  // that are negative or zero.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msecs);
    EXPECT_EQ(YearsFromMSecs(c.msecs), c.years);
    EXPECT_EQ(DaysFromMSecs(c.msecs), c.days);
    EXPECT_EQ(HoursFromMSecs(c.msecs), c.hours);
    EXPECT_EQ(MinsFromMSecs(c.msecs), c.mins);
    EXPECT_EQ(SecsFromMSecs(c.msecs), c.secs);
    EXPECT_EQ(MSecsFromMSecs(c.msecs), c.msecsLeft);
  }
}

}  // namespace
}  // namespace arca
