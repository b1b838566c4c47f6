/*
 * Writes TDateTime values by a pattern and reads them back from user text, both under the current
 * FormatSettings(). FormatDateTime decodes the value and then walks the pattern token by token.
 * The parsers put a TScanner over the text and hand it to ScanDate and ScanTime, which move its
 * position forward; the public function then requires that only blanks are left. ScanDate stops
 * right after the date, so TryStrToDateTime can read a time with the same scanner. Parsed values
 * are stored only on success.
 */
#include "platform/rtl/date_time_text.h"

#include "platform/rtl/format_settings.h"
#include "platform/rtl/text_utils.h"

namespace platform {

namespace {

// at must not lie beyond the end, or the unsigned subtraction would wrap round.
bool StartsWithText(std::string_view text, size_t at, std::string_view part) {
  return text.size() - at >= part.size() && SameText(text.substr(at, part.size()), part);
}

// Whether the pattern holds an AM/PM pattern outside quotes (the hour then runs 1..12).
bool HasAmPmPattern(std::string_view format) {
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '"' || c == '\'') {
      const size_t close = format.find(c, i + 1);
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (c == 'a' || c == 'A') {
      if (StartsWithText(format, i, "am/pm") || StartsWithText(format, i, "a/p") ||
          StartsWithText(format, i, "ampm"))
        return true;
    }
  }
  return false;
}

void AppendNumber(std::string& out, int value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

// Reads date and time texts position by position.
class TScanner {
 public:
  // Keeps a view only, so the text must outlive the scanner.
  explicit TScanner(std::string_view text) : text_(text) {}

  bool AtEnd() {
    SkipBlanks();
    return pos_ == text_.size();
  }
  size_t Position() const { return pos_; }
  void SetPosition(size_t pos) { pos_ = pos; }

  // Up to 9 decimal digits; digits receives their count.
  bool Number(int& value, int& digits) {
    SkipBlanks();
    value = 0;
    digits = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      // Nine digits fit an int; a tenth makes the number fail instead of overflowing.
      if (digits == 9) return false;
      value = value * 10 + (text_[pos_++] - '0');
      ++digits;
    }
    return digits > 0;
  }
  bool Number(int& value) {
    int digits;
    return Number(value, digits);
  }

  bool Char(char c) {
    // A separator that is itself a blank would be lost if blanks were skipped first.
    if (c != ' ') SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // The text in any letter case; an empty text never matches.
  bool Text(std::string_view part) {
    SkipBlanks();
    // An empty TimeAMString would otherwise match anywhere, and 15:30 would be refused as a
    // morning hour.
    if (part.empty() || !StartsWithText(text_, pos_, part)) return false;
    pos_ += part.size();
    return true;
  }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

enum class TDateOrder { MDY, DMY, YMD };

// The first D, M or Y decides: yyyy-mm-dd gives YMD. A format without these letters counts as
// month first.
TDateOrder DateOrder(std::string_view shortDateFormat) {
  for (const char c : shortDateFormat) {
    switch (UpCase(c)) {
      case 'D':
        return TDateOrder::DMY;
      case 'M':
        return TDateOrder::MDY;
      case 'Y':
        return TDateOrder::YMD;
      default:
        break;
    }
  }
  return TDateOrder::MDY;
}

int CurrentYear() {
  int year, month, day;
  DecodeDate(Date(), year, month, day);
  return year;
}

bool ScanDate(TScanner& scanner, TDateTime& value) {
  const TFormatSettings& settings = FormatSettings();
  int n1, n2, n3, l1, l2, l3;
  if (!scanner.Number(n1, l1) || !scanner.Char(settings.DateSeparator) || !scanner.Number(n2, l2))
    return false;
  const TDateOrder order = DateOrder(settings.ShortDateFormat);
  int year = 0, month = 0, day = 0, yearDigits = 0;
  // Without a second separator the text may still go on, for example with a time, so the two
  // numbers are taken as day and month.
  if (scanner.Char(settings.DateSeparator)) {
    if (!scanner.Number(n3, l3)) return false;
    switch (order) {
      case TDateOrder::MDY:
        month = n1, day = n2, year = n3, yearDigits = l3;
        break;
      case TDateOrder::DMY:
        day = n1, month = n2, year = n3, yearDigits = l3;
        break;
      case TDateOrder::YMD:
        year = n1, month = n2, day = n3, yearDigits = l1;
        break;
    }
  } else {
    year = CurrentYear();
    yearDigits = 4;
    if (order == TDateOrder::DMY) {
      day = n1, month = n2;
    } else {
      month = n1, day = n2;
    }
  }
  // Counts the digits typed, not the size of the number: 05 is expanded, while 0005 stays year 5.
  if (yearDigits <= 2)
    year = ExpandTwoDigitYear(year, CurrentYear(), settings.TwoDigitYearCenturyWindow);
  return TryEncodeDate(year, month, day, value);
}

// -1 without a mark, 0 for AM, 12 for PM.
int ScanAmPm(TScanner& scanner) {
  const TFormatSettings& settings = FormatSettings();
  if (scanner.Text(settings.TimeAMString) || scanner.Text("AM")) return 0;
  if (scanner.Text(settings.TimePMString) || scanner.Text("PM")) return 12;
  return -1;
}

bool ScanTime(TScanner& scanner, TDateTime& value) {
  const TFormatSettings& settings = FormatSettings();
  int baseHour = ScanAmPm(scanner);
  int hour, minute = 0, second = 0, msec = 0;
  if (!scanner.Number(hour)) return false;
  const bool hasMinutes = scanner.Char(settings.TimeSeparator);
  if (hasMinutes) {
    if (!scanner.Number(minute)) return false;
    if (scanner.Char(settings.TimeSeparator)) {
      if (!scanner.Number(second)) return false;
      // The digits are a plain count of milliseconds: .5 means 5 ms, not half a second, and .1000
      // fails in TryEncodeTime.
      if (scanner.Char(settings.DecimalSeparator) && !scanner.Number(msec)) return false;
    }
  }
  // A trailing mark is read only when none came first; a second one stays unread and fails the
  // caller's end check.
  if (baseHour < 0) baseHour = ScanAmPm(scanner);
  if (!hasMinutes && baseHour < 0) return false;
  if (baseHour >= 0) {
    if (hour == 0 || hour > 12) return false;
    // 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15.
    hour = hour % 12 + baseHour;
  }
  return TryEncodeTime(hour, minute, second, msec, value);
}

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime value) {
  const TFormatSettings& settings = FormatSettings();
  int year, month, day, hour, minute, second, msec;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
  if (format.empty()) {
    std::string text;
    // The format passed on is not empty, so the inner call cannot come back to this branch.
    if (!settings.ShortDateFormat.empty()) text = FormatDateTime(settings.ShortDateFormat, value);
    if (hour + minute + second + msec != 0 && !settings.LongTimeFormat.empty())
      text += ' ' + FormatDateTime(settings.LongTimeFormat, value);
    return text;
  }
  const bool twelveHour = HasAmPmPattern(format);
  std::string out;
  char lastToken = ' ';
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    char token = UpCase(c);
    size_t count = 1;
    if (token >= 'A' && token <= 'Z') {
      while (i + count < format.size() && UpCase(format[i + count]) == token) ++count;
      // Other characters leave lastToken alone, so the colon in hh:mm does not hide the H. The
      // token is then stored as N, and a later mm is the month again.
      if (token == 'M' && lastToken == 'H') token = 'N';
      lastToken = token;
    }
    switch (token) {
      case 'Y':
        if (count <= 2)
          AppendNumber(out, year % 100, 2);
        else
          AppendNumber(out, year, 4);
        break;
      case 'M':
        // Month 0 comes from a value that DecodeDate cannot place; it is printed as a number, but
        // has no name to look up.
        if (count <= 2)
          AppendNumber(out, month, static_cast<int>(count));
        else if (month >= 1)
          out +=
              count == 3 ? settings.ShortMonthNames[month - 1] : settings.LongMonthNames[month - 1];
        break;
      case 'D':
        if (count <= 2) {
          AppendNumber(out, day, static_cast<int>(count));
        } else {
          const int weekDay = DayOfWeek(value) - 1;
          out += count == 3 ? settings.ShortDayNames[weekDay] : settings.LongDayNames[weekDay];
        }
        break;
      case 'H': {
        int shown = hour;
        if (twelveHour) shown = hour % 12 == 0 ? 12 : hour % 12;
        AppendNumber(out, shown, count >= 2 ? 2 : 1);
        break;
      }
      case 'N':
        AppendNumber(out, minute, count >= 2 ? 2 : 1);
        break;
      case 'S':
        AppendNumber(out, second, count >= 2 ? 2 : 1);
        break;
      case 'Z':
        AppendNumber(out, msec, count >= 3 ? 3 : 1);
        break;
      case 'A':
        if (StartsWithText(format, i, "am/pm")) {
          // Copies the half that applies from the pattern itself, so at 15:00 AM/PM gives PM and
          // am/pm gives pm.
          out.append(format.substr(hour >= 12 ? i + 3 : i, 2));
          count = 5;
        } else if (StartsWithText(format, i, "a/p")) {
          out += format[hour >= 12 ? i + 2 : i];
          count = 3;
        } else if (StartsWithText(format, i, "ampm")) {
          out += hour >= 12 ? settings.TimePMString : settings.TimeAMString;
          count = 4;
        } else {
          out.append(format.substr(i, count));
        }
        break;
      case '/':
        out += settings.DateSeparator;
        break;
      case ':':
        out += settings.TimeSeparator;
        break;
      case '"':
      case '\'': {
        size_t close = format.find(c, i + 1);
        // Without a closing quote the rest is literal; count then steps one past the end, which
        // ends the loop.
        if (close == std::string_view::npos) close = format.size();
        out.append(format.substr(i + 1, close - i - 1));
        count = close - i + 1;
        break;
      }
      default:
        out.append(format.substr(i, count));
        break;
    }
    i += count;
  }
  return out;
}

int ExpandTwoDigitYear(int year, int currentYear, int window) {
  // With currentYear 2024 and window 50 the base is 1974: 80 becomes 1980, while 30 becomes 1930,
  // falls before the base and moves to 2030.
  const int base = currentYear - window;
  year += base / 100 * 100;
  if (window > 0 && year < base) year += 100;
  return year;
}

TDateTime CombineDateTime(TDateTime date, TDateTime time) {
  // date should be whole: day -1 with 0.25 gives -1.25, which decodes as 06:00 on 29 December
  // 1899.
  return date >= 0 ? date + time : date - time;
}

bool TryStrToDate(std::string_view text, TDateTime& value) {
  TScanner scanner(text);
  TDateTime date;
  if (!ScanDate(scanner, date) || !scanner.AtEnd()) return false;
  value = date;
  return true;
}

bool TryStrToTime(std::string_view text, TDateTime& value) {
  TScanner scanner(text);
  TDateTime time;
  if (!ScanTime(scanner, time) || !scanner.AtEnd()) return false;
  value = time;
  return true;
}

bool TryStrToDateTime(std::string_view text, TDateTime& value) {
  TScanner scanner(text);
  TDateTime date, time = 0;
  if (ScanDate(scanner, date) &&
      (scanner.AtEnd() || (ScanTime(scanner, time) && scanner.AtEnd()))) {
    value = CombineDateTime(date, time);
    return true;
  }
  // The time is tried from the start of the text. If both separators are a point and the day comes
  // first, 20.45 fails as a date for its month 45 and is read as 20:45.
  return TryStrToTime(text, value);
}

}  // namespace platform
