/*
 * Writes stored values as engine text and reads such text back. The Try parsers for dates, times
 * and booleans do the work and report false; their raising forms call them and turn that false
 * into a conversion error. Date-time text is built and read by joining the date and time
 * functions. Numbers go straight to the platform: writing passes the point explicitly, while
 * reading first rewrites the text for a parser that follows the locale.
 */
#include "dbengine/storage/values/value_text.h"

#include <cstdio>

#include "dbengine/storage/values/value_arith.h"
#include "platform/rtl/date_time_text.h"
#include "platform/rtl/float_text.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/text_utils.h"

namespace arca {

namespace {

// Works on a copy, so the caller's text stays as it was. With a comma as locale separator "12.5"
// becomes "12,5"; a comma already in the text passes through unchanged.
std::string WithLocaleSeparator(std::string_view text) {
  std::string result(text);
  const char separator = platform::FormatSettings().DecimalSeparator;
  for (char& c : result)
    if (c == '.') c = separator;
  return result;
}

// The position of the first occurrence of a two-letter upper-case mark in any case.
size_t FindMark(std::string_view text, const char* mark) {
  // Comparing i + 1 with the size keeps both reads in range and gives npos for texts under two
  // characters; size() - 1 would wrap around on an empty text.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (platform::UpCase(text[i]) == mark[0] && platform::UpCase(text[i + 1]) == mark[1]) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string DateToAnsiStr(TDateTime value) {
  int year, month, day;
  platform::DecodeDate(value, year, month, day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

std::string TimeToAnsiStr(TDateTime value, bool militaryTime) {
  int hour, minute, second, msec;
  platform::DecodeTime(value, hour, minute, second, msec);
  // Must be taken before the next line reduces the hour: 13 becomes 1, and both 0 and 12 become
  // 12.
  const bool pm = hour >= 12;
  if (!militaryTime) hour = hour % 12 == 0 ? 12 : hour % 12;
  char text[24];
  int length = std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
  // Milliseconds force the seconds out even when these are 0, as in "09:05:00.250"; without them
  // the fraction would follow the minutes. length is the offset where the next part is appended.
  if (second != 0 || msec != 0)
    length += std::snprintf(text + length, sizeof text - length, ":%02d", second);
  if (msec != 0) length += std::snprintf(text + length, sizeof text - length, ".%03d", msec);
  if (!militaryTime) std::snprintf(text + length, sizeof text - length, pm ? " PM" : " AM");
  return text;
}

std::string DateTimeToAnsiStr(TDateTime value, bool militaryTime) {
  return DateToAnsiStr(value) + ' ' + TimeToAnsiStr(value, militaryTime);
}

std::string BooleanToAnsiStr(bool value) {
  return value ? "True" : "False";
}

std::string FloatToAnsiStr(double value) {
  return platform::FloatToStr(value, '.');
}

std::string CurrToAnsiStr(int64_t value) {
  return platform::CurrToStr(value, '.');
}

bool TryAnsiStrToDate(std::string_view text, TDateTime& value) {
  const size_t first = text.find('-');
  if (first == std::string_view::npos) return false;
  const size_t second = text.find('-', first + 1);
  if (second == std::string_view::npos) return false;
  int32_t year, month, day;
  // In "2024-03-15" first is 4 and second is 7, so the month is the 2 characters from position 5.
  // The day takes all the rest, including any further "-". The chain stops at the first failure,
  // so TryEncodeDate never sees an unset number.
  return TryLStrToInt(text.substr(0, first), year) &&
         TryLStrToInt(text.substr(first + 1, second - first - 1), month) &&
         TryLStrToInt(text.substr(second + 1), day) &&
         platform::TryEncodeDate(year, month, day, value);
}

bool TryAnsiStrToTime(std::string_view text, TDateTime& value) {
  std::string rest(text);
  int offset = -1;  // -1: 24-hour text, 0: AM, 12: PM
  size_t mark = FindMark(rest, "AM");
  if (mark != std::string::npos) {
    offset = 0;
  } else {
    mark = FindMark(rest, "PM");
    if (mark != std::string::npos) offset = 12;
  }
  // Only the two letters go; the blank before them is left for Trim, so "02:30 PM" becomes "02:30
  // " and then "02:30".
  if (mark != std::string::npos) rest.erase(mark, 2);
  const std::string_view time = platform::Trim(rest);
  const size_t colon = time.find(':');
  if (colon == std::string_view::npos) return false;
  int32_t hour, minute, second = 0, msec = 0;
  std::string_view minutes = time.substr(colon + 1);
  const size_t secondColon = minutes.find(':');
  if (secondColon != std::string_view::npos) {
    std::string_view seconds = minutes.substr(secondColon + 1);
    minutes = minutes.substr(0, secondColon);
    // The digits after the dot are a count, not a fraction: ".5" is 5 milliseconds and ".500" is
    // 500.
    const size_t dot = seconds.find('.');
    if (dot != std::string_view::npos) {
      if (!TryLStrToInt(seconds.substr(dot + 1), msec)) return false;
      seconds = seconds.substr(0, dot);
    }
    if (!TryLStrToInt(seconds, second)) return false;
  }
  if (!TryLStrToInt(time.substr(0, colon), hour) || !TryLStrToInt(minutes, minute)) return false;
  // "12:10 AM" gives hour 0, "12:10 PM" stays 12 and "01:10 PM" gives 13. The hour is not
  // range-checked here: "13:00 PM" reaches TryEncodeTime as 25.
  if (offset == 0 && hour == 12) hour = 0;
  if (offset == 12 && hour != 12) hour += 12;
  return platform::TryEncodeTime(hour, minute, second, msec, value);
}

bool TryAnsiStrToDateTime(std::string_view text, TDateTime& value) {
  // Trimming comes first because a leading blank would otherwise be taken as the one between date
  // and time.
  text = platform::Trim(text);
  const size_t blank = text.find(' ');
  // Splitting at the first blank only leaves later ones to the time, so "2024-03-15 02:30 PM"
  // passes "02:30 PM" on. value is written only after both parts have parsed.
  if (blank != std::string_view::npos) {
    TDateTime date, time;
    if (!TryAnsiStrToDate(text.substr(0, blank), date) ||
        !TryAnsiStrToTime(text.substr(blank + 1), time))
      return false;
    value = platform::CombineDateTime(date, time);
    return true;
  }
  if (text.find(':') != std::string_view::npos) return TryAnsiStrToTime(text, value);
  return TryAnsiStrToDate(text, value);
}

bool TryAnsiStrToBoolean(std::string_view text, bool& value) {
  if (platform::SameText(text, "TRUE")) {
    value = true;
  } else if (platform::SameText(text, "FALSE")) {
    value = false;
  } else {
    return false;
  }
  return true;
}

TDateTime AnsiStrToDate(std::string_view text) {
  TDateTime value;
  // value has no initial value; the return is reached only after a successful parse, because
  // RaiseConvertError throws. The text is copied into a string since %s needs a terminating NUL,
  // which a view may lack.
  if (!TryAnsiStrToDate(text, value))
    RaiseConvertError("'%s' is not a valid date", std::string(text).c_str());
  return value;
}

TDateTime AnsiStrToTime(std::string_view text) {
  TDateTime value;
  if (!TryAnsiStrToTime(text, value))
    RaiseConvertError("'%s' is not a valid time", std::string(text).c_str());
  return value;
}

TDateTime AnsiStrToDateTime(std::string_view text) {
  TDateTime value;
  if (!TryAnsiStrToDateTime(text, value))
    RaiseConvertError("'%s' is not a valid date and time", std::string(text).c_str());
  return value;
}

bool AnsiStrToBoolean(std::string_view text) {
  bool value;
  if (!TryAnsiStrToBoolean(text, value))
    RaiseConvertError("'%s' is not a valid boolean", std::string(text).c_str());
  return value;
}

double AnsiStrToFloat(std::string_view text) {
  return platform::StrToFloat(WithLocaleSeparator(text));
}

int64_t AnsiStrToCurr(std::string_view text) {
  return platform::StrToCurr(WithLocaleSeparator(text));
}

bool TryAnsiStrToFloat(std::string_view text, double& value) {
  return platform::TryStrToFloat(WithLocaleSeparator(text), value);
}

bool TryAnsiStrToCurr(std::string_view text, int64_t& value) {
  return platform::TryStrToCurr(WithLocaleSeparator(text), value);
}

}  // namespace arca
