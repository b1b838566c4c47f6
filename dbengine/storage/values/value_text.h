// The engine's own text form of values, the same in every locale: dates "yyyy-mm-dd", times
// "hh:mm[:ss[.zzz]]", booleans "True"/"False", numbers with "." as the decimal point. Used by
// defaults, minimums and maximums of field definitions, literals of filters and SQL, and CAST.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/date_time.h"
#include "platform/rtl/sysutils.h"

namespace arca {

using platform::TDateTime;

// Raises the platform's conversion error (EConvertError) with the formatted message.
using platform::RaiseConvertError;

// "yyyy-mm-dd", the year zero-padded to 4 digits.
std::string DateToAnsiStr(TDateTime value);

// "hh:mm"; ":ss" follows when the seconds or milliseconds are not 0, and ".zzz" (three digits)
// when the milliseconds are not 0. Without militaryTime the hour runs 12, 1 .. 11 and " AM" or
// " PM" follows (PM for 12:00 to 23:59).
std::string TimeToAnsiStr(TDateTime value, bool militaryTime);

// The date text, one blank, the time text.
std::string DateTimeToAnsiStr(TDateTime value, bool militaryTime);

// "True" or "False".
std::string BooleanToAnsiStr(bool value);

// The general float text (platform FloatToStr) and the currency text (CurrToStr) with "." as
// the decimal point.
std::string FloatToAnsiStr(double value);
std::string CurrToAnsiStr(int64_t value);

// Parsers of the forms above. Each raises EConvertError with "'%s' is not a valid date",
// "... valid time", "... valid date and time" or "... valid boolean" (the whole text for %s);
// the Try forms report failure by false instead.
//  - date: year, month and day as decimal integers, cut at the first and the next "-";
//  - time: an "AM" or else a "PM" anywhere (any case) is removed and marks a 12-hour time; then
//    hour ":" minute [":" second ["." milliseconds as a number]]; AM makes 12 into 0, PM adds
//    12 to hours other than 12;
//  - date and time: with a blank, the date before the first blank and the time after it;
//    without one, a time when the text holds ":", else a date. Outer blanks are ignored.
//  - boolean: "TRUE" or "FALSE" in any case.
TDateTime AnsiStrToDate(std::string_view text);
TDateTime AnsiStrToTime(std::string_view text);
TDateTime AnsiStrToDateTime(std::string_view text);
bool AnsiStrToBoolean(std::string_view text);
bool TryAnsiStrToDate(std::string_view text, TDateTime& value);
bool TryAnsiStrToTime(std::string_view text, TDateTime& value);
bool TryAnsiStrToDateTime(std::string_view text, TDateTime& value);
bool TryAnsiStrToBoolean(std::string_view text, bool& value);

// Every "." becomes the locale decimal separator, then the platform's float or currency parser
// reads the text (raising its EConvertError, or false for the Try forms).
double AnsiStrToFloat(std::string_view text);
int64_t AnsiStrToCurr(std::string_view text);
bool TryAnsiStrToFloat(std::string_view text, double& value);
bool TryAnsiStrToCurr(std::string_view text, int64_t& value);

}  // namespace arca
