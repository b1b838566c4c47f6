/*
 * Checks typed numbers and dates and moves dates on by fixed periods. The checks are trial
 * conversions under the process's format settings, so the same text may pass or fail as those
 * change. CompletaData builds on the same conversion to add a year to a partial date.
 */
#include "app/shared/date_routines.h"

#include <cmath>

#include "platform/rtl/date_time_text.h"
#include "platform/rtl/float_text.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/sysutils.h"

namespace tessaro {
namespace {

// Counts months from year 0, which carries the year over by plain division. 31 January 2024 plus 1
// gives 24289, that is year 2024, remainder 1, so February, and the day is cut to 29.
TDateTime AddMonths(TDateTime date, int months) {
  int year = 0, month = 0, day = 0;
  platform::DecodeDate(date, year, month, day);
  const int total = year * 12 + (month - 1) + months;
  year = total / 12;
  month = total % 12 + 1;
  day = std::min(day, platform::DaysInMonth(year, month));
  // Starting from the input means that a date which cannot be encoded comes back unchanged.
  TDateTime result = date;
  platform::TryEncodeDate(year, month, day, result);
  return result;
}

}  // namespace

bool IsNumero(const std::string& text, bool thousands) {
  std::string plain = text;
  // Separators go wherever they stand: with a point as separator, "1.2.3" is tested as "123".
  if (thousands) std::erase(plain, platform::FormatSettings().ThousandSeparator);
  double value = 0;
  return platform::TryStrToFloat(plain, value);
}

bool IsData(const std::string& text) {
  TDateTime value = 0;
  return platform::TryStrToDate(text, value);
}

void NomeMese(int number, std::string& month) {
  static const char* const kMonths[] = {"gennaio",   "febbraio", "marzo",    "aprile",
                                        "maggio",    "giugno",   "luglio",   "agosto",
                                        "settembre", "ottobre",  "novembre", "dicembre"};
  if (number >= 1 && number <= 12) month = kMonths[number - 1];
}

TDateTime AvanzaData(int code, TDateTime date) {
  switch (code) {
    case 1:
      return date + 1;
    case 2:
      return date + 7;
    case 3:
      return date + 15;
    case 4:
      // A day that was cut is not restored by later steps: 31 January, then 29 February 2024, then
      // 29 March.
      return AddMonths(std::trunc(date), 1);
    case 5:
      return AddMonths(std::trunc(date), 2);
    case 6:
      return AddMonths(std::trunc(date), 3);
    case 7:
      return AddMonths(std::trunc(date), 6);
    case 8:
      return AddMonths(std::trunc(date), 12);
    default:
      return date;
  }
}

std::string DataAnnoMeseGiorno(TDateTime date) {
  if (date <= 0) return "";
  int year = 0, month = 0, day = 0;
  platform::DecodeDate(date, year, month, day);
  return platform::Format("%04d.%02d.%02d", year, month, day);
}

bool CompletaData(const std::string& text, TDateTime& date) {
  if (text.empty() || IsData(text)) return false;
  int year = 0, month = 0, day = 0;
  platform::DecodeDate(platform::Date(), year, month, day);
  const std::string currentYear = std::to_string(year);
  const std::string withSeparator = text + platform::FormatSettings().DateSeparator + currentYear;
  if (platform::TryStrToDate(withSeparator, date)) return true;
  // This form suits a text that already ends in the separator: in 2024, "5/3/" becomes "5/3/2024".
  if (platform::TryStrToDate(text + currentYear, date)) return true;
  throw platform::EConvertError("Data non valida");
}

}  // namespace tessaro
