/*
 * Checks how dates and times are encoded as a TDateTime, a double with days in its whole part and
 * the time of day in its fraction, and how they are decoded or turned into a TTimeStamp. The last
 * test covers Format and RaiseConvertError.
 */
#include "platform/rtl/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/rtl/sysutils.h"

namespace platform {
namespace {

TEST(DateTime, KnownDays) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  // Time stamps count 1 January of year 1 as day 1, and DateDelta is the distance between that
  // count and the TDateTime one.
  EXPECT_EQ(EncodeDate(1, 1, 1), 1.0 - DateDelta);
  EXPECT_EQ(DateTimeToTimeStamp(EncodeDate(1, 1, 1)).Date, 1);
  EXPECT_EQ(DayOfWeek(0.0), 7);                       // 30 December 1899 was a Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 21)), 2);  // a Monday
}

TEST(DateTime, RefusesImpossibleDatesAndTimes) {
  TDateTime out;
  EXPECT_FALSE(TryEncodeDate(2019, 2, 29, out));
  EXPECT_TRUE(TryEncodeDate(2020, 2, 29, out));
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, out));
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, out));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, out));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, out));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, out));
  EXPECT_THROW(EncodeDate(2019, 13, 1), EConvertError);
}

TEST(DateTime, DecodeInvertsEncodeOverRandomDaysAndTimes) {
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const int y = 1 + rng() % 9999, m = 1 + rng() % 12, d = 1 + rng() % DaysInMonth(y, m);
    const int hh = rng() % 24, mm = rng() % 60, ss = rng() % 60, ms = rng() % 1000;
    // Before day zero the time is subtracted, because the fraction is read without its sign: day
    // -2 at 06:00 is -2.25, not -1.75.
    const TDateTime value =
        EncodeDate(y, m, d) + (EncodeDate(y, m, d) < 0 ? -1 : 1) * EncodeTime(hh, mm, ss, ms);
    int y2, m2, d2, hh2, mm2, ss2, ms2;
    DecodeDate(value, y2, m2, d2);
    DecodeTime(value, hh2, mm2, ss2, ms2);
    ASSERT_EQ(std::tie(y, m, d, hh, mm, ss, ms), std::tie(y2, m2, d2, hh2, mm2, ss2, ms2));
    // The tolerance of 1e-9 days is about 0.09 milliseconds, less than one step of the time stamp.
    ASSERT_NEAR(TimeStampToDateTime(DateTimeToTimeStamp(value)), value, 1e-9);
  }
}

TEST(DateTime, TimeStampOfUnrepresentableValuesIsZero) {
  for (const double value : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300}) {
    const TTimeStamp stamp = DateTimeToTimeStamp(value);
    EXPECT_EQ(stamp.Date, 0);
    EXPECT_EQ(stamp.Time, 0);
  }
}

TEST(SysUtils, FormatAndConvertError) {
  EXPECT_EQ(Format("'%s' is not a valid date", "x"), "'x' is not a valid date");
  EXPECT_EQ(Format("%s", std::string(1000, 'a').c_str()).size(), 1000u);
  try {
    RaiseConvertError("'%s' is not a valid time", "10");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "'10' is not a valid time");
  }
}

}  // namespace
}  // namespace platform
