// Calendar routines on TDateTime: a double of days since 30 December 1899, the time of day as the
// fraction (for negative values the fraction's magnitude is the time of day).
#pragma once

#include <cstdint>

namespace platform {

using TDateTime = double;

// Day number of 30 December 1899 when 1 January of year 1 is day 1.
constexpr int32_t DateDelta = 693594;
constexpr int32_t MSecsPerDay = 86400000;

// A date as a day number (1 January of year 1 is day 1) and a time as milliseconds since midnight.
struct TTimeStamp {
  int32_t Time = 0;
  int32_t Date = 0;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Years 1..9999. The Try forms report an impossible date or time by false.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
TDateTime EncodeDate(int year, int month, int day);  // raises EConvertError
TDateTime EncodeTime(int hour, int minute, int second, int msec);  // raises EConvertError
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
// 1 Sunday ... 7 Saturday.
int DayOfWeek(TDateTime value);

// A value without a representable day (NaN, infinite, beyond the 32-bit day range) gives {0, 0}.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);

// The local date and time of the machine.
TDateTime Now();
TDateTime Date();

}  // namespace platform
