// Date-time texts of the run-time library: the pattern formatter and the parsers that read dates
// and times in the user's formats (FormatSettings()).
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/date_time.h"

namespace platform {

// The value as text by a pattern. Letters are case-insensitive:
//   d dd        day without / with leading zero;  ddd dddd  short / long day name
//   m mm        month without / with leading zero; mmm mmmm short / long month name
//               (right after an h pattern, m and mm are minutes)
//   yy yyyy     two-digit / four-digit year (one or two y: two digits, more: four)
//   h hh        hour without / with leading zero (12-hour clock when the pattern holds an AM/PM
//               pattern)
//   n nn, s ss  minute, second without / with leading zero
//   z zzz       millisecond without / with leading zeros (three digits)
//   am/pm a/p   "am"/"pm" or "a"/"p" in the letter case of the pattern
//   ampm        TimeAMString / TimePMString
//   /  :        DateSeparator / TimeSeparator
//   "..." '...' literal text
// Any other character is copied. An empty pattern gives the ShortDateFormat text, followed by a
// blank and the LongTimeFormat text unless the time is midnight.
std::string FormatDateTime(std::string_view format, TDateTime value);

// Completes a year given with one or two digits by the two-digit-year window: base := currentYear
// - window; the year in base's century, plus 100 when window is above 0 and it falls before base.
int ExpandTwoDigitYear(int year, int currentYear, int window);

// A date and a time of day as one value; before 30 December 1899 the time is subtracted, since a
// negative value's fraction counts the time of day.
TDateTime CombineDateTime(TDateTime date, TDateTime time);

// Dates as numbers separated by DateSeparator in the order of ShortDateFormat (day, month, year
// or month, day, year or year, month, day); two numbers are day and month of the current year;
// a year of one or two digits is completed by TwoDigitYearCenturyWindow.
bool TryStrToDate(std::string_view text, TDateTime& value);

// Times as hour[:minute[:second[.millisecond]]] with TimeSeparator and DecimalSeparator, and an
// AM/PM mark (TimeAMString/TimePMString or "AM"/"PM", any case) before or after; an hour alone
// needs the mark. With a mark the hour runs 1..12.
bool TryStrToTime(std::string_view text, TDateTime& value);

// A date followed by an optional time, or a time alone.
bool TryStrToDateTime(std::string_view text, TDateTime& value);

}  // namespace platform
