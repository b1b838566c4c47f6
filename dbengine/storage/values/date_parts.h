// Calendar parts of date-time values (ISO weekday, day of the year, ISO week) and the split of a
// millisecond count into years of 365 days, days, hours, minutes, seconds and milliseconds.
//
// Date-time values are days since 30 December 1899 with the time of day as the fraction; only the
// whole day counts. The calendar routines are meant for years 1 to 9999.
#pragma once

#include <cstdint>

#include "platform/rtl/date_time.h"

namespace arca {

// Monday 1 ... Sunday 7.
int32_t IsoDayOfWeek(platform::TDateTime value);
// 1 for 1 January.
int32_t DayOfYearNumber(platform::TDateTime value);
// The Monday on which week 1 of the year begins: the week that holds 4 January.
platform::TDateTime IsoWeekOneStart(int32_t year);
// 1 to 53; early January days before week 1 belong to the previous year's last week, late
// December days from the next year's week 1 on are in week 1.
int32_t IsoWeekNumber(platform::TDateTime value);

// Parts of a millisecond count, each by division truncating toward zero (negative counts give
// negative parts).
int32_t YearsFromMSecs(int64_t msecs);
int32_t DaysFromMSecs(int64_t msecs);
int32_t HoursFromMSecs(int64_t msecs);
int32_t MinsFromMSecs(int64_t msecs);
int32_t SecsFromMSecs(int64_t msecs);
int32_t MSecsFromMSecs(int64_t msecs);

}  // namespace arca
