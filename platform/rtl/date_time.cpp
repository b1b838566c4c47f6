/*
 * Converts between calendar fields and TDateTime by way of a whole day number and a millisecond
 * count. Encoding checks the fields, counts days from year 1 and subtracts DateDelta. Decoding
 * goes through DateTimeToTimeStamp, which rounds to the millisecond once, so DecodeDate,
 * DecodeTime and DayOfWeek agree on the day of a value just before midnight. The raising encoders
 * wrap the Try forms, and Now passes the local clock through the Try forms as well.
 */
#include "platform/rtl/date_time.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/rtl/sysutils.h"

namespace platform {

namespace {

constexpr int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                   {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Day number (1 January of year 1 = 1) of a valid date.
int32_t DayNumber(int year, int month, int day) {
  const int* days = kMonthDays[IsLeapYear(year) ? 1 : 0];
  for (int m = 0; m < month - 1; ++m) day += days[m];
  const int32_t y = year - 1;
  // Adds the leap days of the full years before this one. 1 March 2000 gives 729635 + 499 - 19 + 4
  // + 61 = 730180, which is 36586 as a TDateTime.
  return y * 365 + y / 4 - y / 100 + y / 400 + day;
}

// Splits a day number (>= 1) into year, month and day.
void SplitDayNumber(int32_t dayNumber, int& year, int& month, int& day) {
  constexpr int32_t D1 = 365, D4 = D1 * 4 + 1, D100 = D4 * 25 - 1, D400 = D100 * 4 + 1;
  int32_t t = dayNumber - 1;
  int32_t y = 1;
  y += (t / D400) * 400;
  t %= D400;
  int32_t i = t / D100;
  int32_t d = t % D100;
  // The last day of a 400-year cycle divides into a fifth century that does not exist, so it goes
  // back to the fourth: 31 December 400 has t = 146096 = 4 * 36524 and becomes i = 3, d = 36524.
  if (i == 4) {
    --i;
    d += D100;
  }
  y += i * 100;
  i = d / D4;
  d %= D4;
  y += i * 4;
  i = d / D1;
  d %= D1;
  // Likewise day 366 of a leap year would count as a fifth year of its group.
  if (i == 4) {
    --i;
    d += D1;
  }
  y += i;
  const int* days = kMonthDays[IsLeapYear(y) ? 1 : 0];
  int m = 0;
  while (d >= days[m]) {
    d -= days[m];
    ++m;
  }
  year = y;
  month = m + 1;
  day = d + 1;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  result = static_cast<TDateTime>(DayNumber(year, month, day) - DateDelta);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999)
    return false;
  result = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result;
  if (!TryEncodeDate(year, month, day, result))
    throw EConvertError("Invalid argument to date encode");
  return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime result;
  if (!TryEncodeTime(hour, minute, second, msec, result))
    throw EConvertError("Invalid argument to time encode");
  return result;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  // Values without a representable day (NaN, beyond the 32-bit day range) give day 0.
  constexpr double kMaxDays = 2147483647.0 - DateDelta;
  if (!std::isfinite(value) || value > kMaxDays || value < -kMaxDays) return TTimeStamp{};
  // Round to the millisecond first so that 0.9999999 days is the next midnight, not 23:59:59.999.
  const double totalMs = std::round(value * MSecsPerDay);
  TTimeStamp stamp;
  // Truncation toward zero keeps the time of day counting forward before the epoch: -1.25 gives
  // day -1 and 21600000 ms, which is 06:00 on 29 December 1899.
  const double days = std::trunc(totalMs / MSecsPerDay);
  stamp.Date = static_cast<int32_t>(days) + DateDelta;
  stamp.Time = static_cast<int32_t>(std::fabs(totalMs - days * MSecsPerDay));
  return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  const double days = static_cast<double>(stamp.Date) - DateDelta;
  const double fraction = static_cast<double>(stamp.Time) / MSecsPerDay;
  return days < 0 ? days - fraction : days + fraction;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  // Dates before year 1 and values without a day decode to zeros, so callers can meet month 0.
  if (stamp.Date <= 0) {
    year = month = day = 0;
    return;
  }
  SplitDayNumber(stamp.Date, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
  int32_t ms = DateTimeToTimeStamp(value).Time;
  hour = ms / 3600000;
  ms %= 3600000;
  minute = ms / 60000;
  ms %= 60000;
  second = ms / 1000;
  msec = ms % 1000;
}

int DayOfWeek(TDateTime value) {
  // Day 1 (1 January of year 1) was a Monday.
  const int32_t dayNumber = DateTimeToTimeStamp(value).Date;
  // The second modulo lifts the negative remainders that C++ gives for days before year 1 into
  // 0..6. Day 693594 leaves 6 and gives 7, a Saturday.
  return ((dayNumber % 7) + 7) % 7 + 1;
}

TDateTime Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  TDateTime date = 0, time = 0;
  TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
  // A leap second arrives as 60, which TryEncodeTime would refuse, leaving the time at midnight.
  TryEncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                static_cast<int>(now.tv_nsec / 1000000), time);
  return date + time;
}

TDateTime Date() { return std::trunc(Now()); }

}  // namespace platform
