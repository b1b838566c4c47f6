/*
 * Does calendar arithmetic on whole day numbers and splits millisecond counts into parts. The
 * public date functions turn a date-time value into a day number, find its year with YearOfDay and
 * measure from FirstDayOfYear or WeekOneStartDay. The millisecond functions are independent of the
 * calendar.
 */
#include "dbengine/storage/values/date_parts.h"

namespace arca {

namespace {

constexpr int64_t MSecsPerYear = 31536000000;  // 365 days
constexpr int64_t MSecsPerDay = 86400000;
constexpr int64_t MSecsPerHour = 3600000;
constexpr int64_t MSecsPerMin = 60000;
constexpr int64_t MSecsPerSec = 1000;

int64_t FloorDiv(int64_t a, int64_t b) {
  // Division in C++ truncates toward zero, so a negative inexact quotient is lowered by one: -1 /
  // 4 gives -1, not 0.
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// Day numbers count 1 January of year 1 (a Monday) as day 1, in the proleptic Gregorian calendar.
int64_t DayNumberOf(platform::TDateTime value) {
  return platform::DateTimeToTimeStamp(value).Date;
}

int64_t FirstDayOfYear(int64_t year) {
  const int64_t y = year - 1;
  // Whole years before this one plus their leap days: for 2000, 729635 + 499 - 19 + 4 + 1 =
  // 730120.
  return y * 365 + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400) + 1;
}

int64_t YearOfDay(int64_t dayNumber) {
  // An estimate from the average year length, which the loops below correct. Day 730120 gives 1999
  // and the first loop moves it to 2000.
  int64_t year = FloorDiv((dayNumber - 1) * 400, 146097) + 1;  // 146097 days in 400 years
  while (FirstDayOfYear(year + 1) <= dayNumber) ++year;
  while (FirstDayOfYear(year) > dayNumber) --year;
  return year;
}

int32_t IsoDayOfWeekOfDay(int64_t dayNumber) {
  return static_cast<int32_t>(dayNumber - 1 - FloorDiv(dayNumber - 1, 7) * 7) + 1;
}

int64_t WeekOneStartDay(int64_t year) {
  const int64_t fourthJanuary = FirstDayOfYear(year) + 3;
  return fourthJanuary - (IsoDayOfWeekOfDay(fourthJanuary) - 1);
}

}  // namespace

int32_t IsoDayOfWeek(platform::TDateTime value) {
  return IsoDayOfWeekOfDay(DayNumberOf(value));
}

int32_t DayOfYearNumber(platform::TDateTime value) {
  const int64_t day = DayNumberOf(value);
  return static_cast<int32_t>(day - FirstDayOfYear(YearOfDay(day)) + 1);
}

platform::TDateTime IsoWeekOneStart(int32_t year) {
  return static_cast<platform::TDateTime>(WeekOneStartDay(year) - platform::DateDelta);
}

int32_t IsoWeekNumber(platform::TDateTime value) {
  const int64_t day = DayNumberOf(value);
  const int64_t year = YearOfDay(day);
  // Tries the next year's week 1 first, then this year's, then the last year's. 1 January 2000
  // lies before 3 January, where week 1 starts, so it counts from 4 January 1999: day 363, week
  // 52.
  int64_t start = WeekOneStartDay(year + 1);
  if (day < start) {
    start = WeekOneStartDay(year);
    if (day < start) start = WeekOneStartDay(year - 1);
  }
  const int64_t days = day - start + 1;
  return static_cast<int32_t>(days / 7 + (days % 7 != 0 ? 1 : 0));
}

int32_t YearsFromMSecs(int64_t msecs) {
  return static_cast<int32_t>(msecs / MSecsPerYear);
}

// Each unit divides the one above it, so what is left after the larger units is a remainder by
// the next larger unit.
int32_t DaysFromMSecs(int64_t msecs) {
  // Operators run left to right: whole years are removed first, then days counted. 90061001 ms
  // splits into 1 day, 1 hour, 1 minute, 1 second and 1 ms.
  return static_cast<int32_t>(msecs % MSecsPerYear / MSecsPerDay);
}

int32_t HoursFromMSecs(int64_t msecs) {
  return static_cast<int32_t>(msecs % MSecsPerDay / MSecsPerHour);
}

int32_t MinsFromMSecs(int64_t msecs) {
  return static_cast<int32_t>(msecs % MSecsPerHour / MSecsPerMin);
}

int32_t SecsFromMSecs(int64_t msecs) {
  return static_cast<int32_t>(msecs % MSecsPerMin / MSecsPerSec);
}

int32_t MSecsFromMSecs(int64_t msecs) {
  return static_cast<int32_t>(msecs % MSecsPerSec);
}

}  // namespace arca
