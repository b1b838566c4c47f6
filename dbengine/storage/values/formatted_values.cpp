/*
 * Converts between text in a caller's date, time or decimal format and the stored bytes of field
 * values. For parsing, a scan reduces the format to the order of its parts and one separator, and
 * the text is then cut in that order. The Try functions report failure through their result, while
 * their counterparts without Try raise an error. The buffer functions work in place, reading the
 * old content completely before writing the new form over it.
 */
#include "dbengine/storage/values/formatted_values.h"

#include <cstring>
#include <string>

#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/date_time_values.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "dbengine/storage/values/value_arith.h"
#include "platform/rtl/date_time_text.h"
#include "platform/rtl/float_text.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text_utils.h"

namespace arca {

namespace {

// The order of the value parts that a format names, and its separator.
struct TFormatParts {
  // Part letters in order of first appearance: "DD/MM/YYYY" gives D, M, Y and the separator '/'.
  char Letters[4] = {};
  int Count = 0;
  char Separator = 0;
  bool HasSeparator = false;
  bool TwelveHour = false;

  // Repeated letters count once, so "YYYY" is one part. limit must not exceed the 4 places in
  // Letters.
  void AddLetter(char letter, int limit) {
    for (int i = 0; i < Count; ++i)
      if (Letters[i] == letter) return;
    if (Count < limit) Letters[Count++] = letter;
  }
  // The first other character becomes the separator and later ones are ignored, such as the dot in
  // "HH:MM:SS.ZZZ".
  void SeeOther(char c) {
    if (HasSeparator) return;
    Separator = c;
    HasSeparator = true;
  }
};

TFormatParts ScanDateFormat(std::string_view format) {
  TFormatParts parts;
  for (const char c : format) {
    if (c == ' ') continue;
    const char letter = platform::UpCase(c);
    if (letter == 'D' || letter == 'M' || letter == 'Y')
      parts.AddLetter(letter, 3);
    else
      parts.SeeOther(c);
  }
  return parts;
}

TFormatParts ScanTimeFormat(std::string_view format) {
  TFormatParts parts;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == ' ') continue;
    const char letter = platform::UpCase(c);
    // The pair is taken as a whole, before the letter test; otherwise its M would be recorded as
    // the minutes part.
    if ((letter == 'A' || letter == 'P') && i + 1 < format.size() &&
        platform::UpCase(format[i + 1]) == 'M') {
      parts.TwelveHour = true;
      ++i;
    } else if (letter == 'H' || letter == 'M' || letter == 'S' || letter == 'Z') {
      parts.AddLetter(letter, 4);
    } else {
      parts.SeeOther(c);
    }
  }
  return parts;
}

// The next part of rest, cut at the separator (or, when allowed, at "." where the rest has no
// separator); without a cut the whole rest.
std::string_view CutPart(std::string_view& rest, const TFormatParts& parts, bool cutAtDot) {
  size_t cut = parts.HasSeparator ? rest.find(parts.Separator) : std::string_view::npos;
  // Splits milliseconds from seconds: in "10:20:30.5" the remainder "30.5" has no colon, so the
  // dot separates 30 from 5, which is read as 5 ms.
  if (cut == std::string_view::npos && cutAtDot) cut = rest.find('.');
  std::string_view part = rest;
  if (cut == std::string_view::npos) {
    rest = std::string_view();
  } else {
    part = rest.substr(0, cut);
    rest = rest.substr(cut + 1);
  }
  return part;
}

// Removes the first "AM" or "PM" (any case) of a part: 0 for AM, 12 for PM, -1 without one.
int TakeAmPm(std::string& part) {
  // The result is the number of hours to add: "3PM" becomes "3" and gives 12.
  for (const char* mark : {"AM", "PM"}) {
    for (size_t i = 0; i + 1 < part.size(); ++i) {
      if (platform::UpCase(part[i]) == mark[0] && platform::UpCase(part[i + 1]) == mark[1]) {
        part.erase(i, 2);
        return mark[0] == 'A' ? 0 : 12;
      }
    }
  }
  return -1;
}

int CurrentYear() {
  int year, month, day;
  platform::DecodeDate(platform::Date(), year, month, day);
  return year;
}

std::string ReplaceChar(std::string_view text, char from, char to) {
  std::string result(text);
  for (char& c : result)
    if (c == from) c = to;
  return result;
}

bool PutText(char* buffer, size_t bufferSize, const std::string& text) {
  // The terminator needs a byte too. A text that does not fit leaves an empty one, not a shortened
  // one.
  if (text.size() >= bufferSize) {
    if (bufferSize > 0) buffer[0] = 0;
    return false;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

bool TryFormattedStrToDate(std::string_view text, std::string_view dateFormat, TDateTime& value) {
  const TFormatParts parts = ScanDateFormat(dateFormat);
  // A part that the format does not name stays 0 and is passed on as such.
  int32_t day = 0, month = 0, year = 0;
  std::string_view rest = text;
  for (int i = 0; i < parts.Count; ++i) {
    const bool last = i == parts.Count - 1;
    // The last part takes all that remains, further separators included.
    std::string_view part = last ? rest : CutPart(rest, parts, false);
    int32_t number;
    if (!TryLStrToInt(part, number)) return false;
    switch (parts.Letters[i]) {
      case 'D':
        day = number;
        break;
      case 'M':
        month = number;
        break;
      default: {
        // The typed width decides, not the number: "99" is expanded relative to the current year,
        // while "0099" stays year 99.
        const size_t digits = platform::Trim(part).size();
        year = digits <= 2 ? platform::ExpandTwoDigitYear(
                                 number, CurrentYear(),
                                 platform::FormatSettings().TwoDigitYearCenturyWindow)
                           : number;
        break;
      }
    }
  }
  return platform::TryEncodeDate(year, month, day, value);
}

bool TryFormattedStrToTime(std::string_view text, std::string_view timeFormat, TDateTime& value) {
  const TFormatParts parts = ScanTimeFormat(timeFormat);
  if (parts.Count == 0) return false;
  int32_t hour = 0, minute = 0, second = 0, msec = 0;
  int offset = -1;
  std::string_view rest = text;
  for (int i = 0; i < parts.Count; ++i) {
    const bool last = i == parts.Count - 1;
    std::string part(last ? rest : CutPart(rest, parts, true));
    if (parts.TwelveHour) {
      // The mark may stand in any part, so it is remembered until all parts are read and the hour
      // is known.
      const int found = TakeAmPm(part);
      if (found >= 0) offset = found;
    }
    int32_t number;
    if (!TryLStrToInt(part, number)) return false;
    switch (parts.Letters[i]) {
      case 'H':
        hour = number;
        break;
      case 'M':
        minute = number;
        break;
      case 'S':
        second = number;
        break;
      default:
        msec = number;
        break;
    }
  }
  // 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15. Without a mark the hour is used as typed.
  if (parts.TwelveHour && offset >= 0) {
    if (hour == 12)
      hour = offset == 0 ? 0 : 12;
    else
      hour += offset;
  }
  return platform::TryEncodeTime(hour, minute, second, msec, value);
}

bool TryFormattedStrToDateTime(std::string_view text, std::string_view dateFormat,
                               std::string_view timeFormat, TDateTime& value) {
  if (dateFormat.empty() || timeFormat.empty()) return false;
  text = platform::Trim(text);
  // The first blank ends the date, so the date text cannot contain one but the time can:
  // "12/31/1999 3:05 PM" gives "12/31/1999" and "3:05 PM". Trimming first keeps a leading blank
  // from splitting off an empty date.
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return false;
  TDateTime date, time;
  if (!TryFormattedStrToDate(text.substr(0, blank), dateFormat, date) ||
      !TryFormattedStrToTime(text.substr(blank + 1), timeFormat, time))
    return false;
  value = platform::CombineDateTime(date, time);
  return true;
}

TDateTime FormattedStrToDate(std::string_view text, std::string_view dateFormat) {
  TDateTime value;
  // The view need not end in a NUL, so the message gets a string copy, which lives until the call
  // ends.
  if (!TryFormattedStrToDate(text, dateFormat, value))
    platform::RaiseConvertError("'%s' is not a valid date", std::string(text).c_str());
  return value;
}

TDateTime FormattedStrToTime(std::string_view text, std::string_view timeFormat) {
  TDateTime value;
  if (!TryFormattedStrToTime(text, timeFormat, value))
    platform::RaiseConvertError("'%s' is not a valid time", std::string(text).c_str());
  return value;
}

TDateTime FormattedStrToDateTime(std::string_view text, std::string_view dateFormat,
                                 std::string_view timeFormat) {
  TDateTime value;
  if (!TryFormattedStrToDateTime(text, dateFormat, timeFormat, value))
    platform::RaiseConvertError("'%s' is not a valid date and time", std::string(text).c_str());
  return value;
}

bool FormattedTextToDateTimeValue(char* buffer, uint8_t dataType, std::string_view dateFormat,
                                  std::string_view timeFormat) {
  if (!IsDateTimeType(dataType)) return true;
  // This view lies over the bytes that receive the value, so parsing must finish before the store.
  // The text must be NUL-terminated, and the buffer must have room for the 4 or 8 stored bytes
  // even if the text is shorter.
  const std::string_view text(buffer);
  TDateTime value;
  const bool parsed = dataType == dtDate ? TryFormattedStrToDate(text, dateFormat, value)
                      : dataType == dtTime
                          ? TryFormattedStrToTime(text, timeFormat, value)
                          : TryFormattedStrToDateTime(text, dateFormat, timeFormat, value);
  // A failed parse also overwrites the text: a date becomes 30 December 1899 and a time midnight.
  StoreDateTimeValue(buffer, dataType, parsed ? value : 0.0);
  return parsed;
}

bool DateTimeValueToFormattedText(char* buffer, size_t bufferSize, uint8_t dataType,
                                  std::string_view dateFormat, std::string_view timeFormat) {
  TDateTime value;
  // Unlike the opposite direction, which accepts other types and leaves them alone, this one fails
  // for them and leaves an empty text.
  if (!LoadDateTimeValue(buffer, dataType, value)) {
    if (bufferSize > 0) buffer[0] = 0;
    return false;
  }
  std::string text;
  if (dataType == dtDate)
    text = platform::FormatDateTime(dateFormat, value);
  else if (dataType == dtTime)
    text = platform::FormatDateTime(timeFormat, value);
  else
    text = platform::FormatDateTime(dateFormat, value) + ' ' +
           platform::FormatDateTime(timeFormat, value);
  return PutText(buffer, bufferSize, text);
}

bool FormattedTextToNumericValue(char* buffer, uint8_t dataType, uint8_t decimals,
                                 char decimalChar) {
  if (dataType != dtFloat && dataType != dtBCD) return true;
  // A copy in which the caller's decimal character is replaced by the run-time setting: with ','
  // and a setting of '.', "1,5" is parsed as "1.5". Being a copy, it also survives the write to
  // buffer.
  const std::string text =
      ReplaceChar(buffer, decimalChar, platform::FormatSettings().DecimalSeparator);
  if (dataType == dtFloat) {
    double value = 0;
    const bool parsed = platform::TryStrToFloat(text, value);
    StoreFieldValue<double>(buffer, parsed ? value : 0.0);
    return parsed;
  }
  int64_t currency = 0;
  const bool parsed = platform::TryStrToCurr(text, currency);
  // As with floats, a failed parse stores zero and the original text is lost.
  CurrencyToBcdField(decimals, buffer, parsed ? currency : 0);
  return parsed;
}

bool NumericFieldToText(char* buffer, size_t bufferSize, uint8_t dataType, char decimalChar) {
  // The number becomes a separate string before PutText writes, so buffer can be both source and
  // target. Types other than these two are left as they are and count as success.
  if (dataType == dtFloat)
    return PutText(buffer, bufferSize,
                   platform::FloatToStr(LoadFieldValue<double>(buffer), decimalChar));
  if (dataType == dtBCD)
    return PutText(buffer, bufferSize,
                   platform::CurrToStr(BcdFieldToCurrency(buffer), decimalChar));
  return true;
}

}  // namespace arca
