// Whether a text converts to a value of a kind; none raises.
#pragma once

#include <string_view>

namespace arca {

bool IsIntegerStr(std::string_view text);   // a decimal 32-bit integer
bool IsSmallIntStr(std::string_view text);  // a decimal integer from -32768 to 32767
bool IsWordStr(std::string_view text);      // a decimal integer from 0 to 65535
bool IsLargeIntStr(std::string_view text);  // a decimal 64-bit integer
bool IsBooleanStr(std::string_view text);   // AnsiStrToBoolean text
bool IsFloatStr(std::string_view text);     // AnsiStrToFloat text
bool IsBCDStr(std::string_view text);       // AnsiStrToCurr text

// Engine date, time and date-and-time texts (AnsiStrToDate, AnsiStrToTime, AnsiStrToDateTime).
bool IsAnsiDateStr(std::string_view text);
bool IsAnsiTimeStr(std::string_view text);
bool IsAnsiDateTimeStr(std::string_view text);

// Dates and times in the user's locale formats (platform TryStrToDate and its kin).
bool IsDateStr(std::string_view text);
bool IsTimeStr(std::string_view text);
bool IsDateTimeStr(std::string_view text);

}  // namespace arca
