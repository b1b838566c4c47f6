// The format-driven value texts of IMPORT TABLE and EXPORT TABLE: dates and times read by the
// caller's date and time formats and written by the platform's pattern formatter, and numbers
// with the caller's decimal character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/rtl/date_time.h"

namespace arca {

using platform::TDateTime;

// A date by a format such as "dd/mm/yyyy" or "MM-DD-YYYY": blanks in the format are ignored, the
// letters D, M and Y (any case, a repeated letter counting once) give the order of the parts, and
// the first other character is the separator. The text is cut at the separator into as many parts
// (the last one takes the rest), read as decimal day, month and year. A year of one or two
// characters is completed by the two-digit-year window of FormatSettings(). Raises EConvertError
// "'%s' is not a valid date".
TDateTime FormattedStrToDate(std::string_view text, std::string_view dateFormat);

// A time by a format such as "hh:mm:ss" or "hh.mm.ss am/pm": blanks are ignored, "AM"/"PM" (an
// "A" or "P" followed by "M", any case) marks a 12-hour text, the letters H, M, S and Z (any
// case, a repeated letter counting once) give the order of hour, minute, second and millisecond,
// and the first other character is the separator. The text is cut at the separator (or at "."
// where the rest holds no separator but a "."), the last part taking the rest; in a 12-hour text
// an "AM" or "PM" in a part is removed and sets the hour (12 AM is 0, 12 PM stays 12, other PM
// hours gain 12). A format without parts reads nothing and fails. Raises EConvertError
// "'%s' is not a valid time".
TDateTime FormattedStrToTime(std::string_view text, std::string_view timeFormat);

// The date before the first blank by dateFormat and the time after it by timeFormat; both formats
// are needed. Outer blanks are ignored. Raises EConvertError "'%s' is not a valid date and time".
TDateTime FormattedStrToDateTime(std::string_view text, std::string_view dateFormat,
                                 std::string_view timeFormat);

bool TryFormattedStrToDate(std::string_view text, std::string_view dateFormat, TDateTime& value);
bool TryFormattedStrToTime(std::string_view text, std::string_view timeFormat, TDateTime& value);
bool TryFormattedStrToDateTime(std::string_view text, std::string_view dateFormat,
                               std::string_view timeFormat, TDateTime& value);

// For dtDate, dtTime and dtTimeStamp: replaces the NUL-terminated text in buffer (at least 8
// bytes) by the stored value read with the formats above; a text that does not convert stores
// the value of date-time 0 and gives false. Other types leave the buffer alone and give true.
bool FormattedTextToDateTimeValue(char* buffer, uint8_t dataType, std::string_view dateFormat,
                                  std::string_view timeFormat);

// Replaces the stored dtDate, dtTime or dtTimeStamp value in buffer by its text: the platform's
// FormatDateTime with the date format, the time format, or both texts joined by a blank. False
// with an empty text for another type, a timestamp that holds no date, or a text that does not
// fit bufferSize bytes with its terminator.
bool DateTimeValueToFormattedText(char* buffer, size_t bufferSize, uint8_t dataType,
                                  std::string_view dateFormat, std::string_view timeFormat);

// For dtFloat and dtBCD: replaces the NUL-terminated text in buffer (at least 34 bytes for
// dtBCD, 8 for dtFloat) by the stored value; the text's decimal character counts as the locale
// decimal separator; a dtBCD value is stored with `decimals` places. A text that does not
// convert stores 0 and gives false. Other types leave the buffer alone and give true.
bool FormattedTextToNumericValue(char* buffer, uint8_t dataType, uint8_t decimals,
                                 char decimalChar);

// For dtFloat and dtBCD: replaces the stored value in buffer by its general float or currency
// text with decimalChar as the decimal separator; false with an empty text when the text does
// not fit bufferSize bytes with its terminator. Other types leave the buffer alone and give true.
bool NumericFieldToText(char* buffer, size_t bufferSize, uint8_t dataType, char decimalChar);

}  // namespace arca
