// Number and date checks, month names and date arithmetic on TDateTime, with the process's
// format settings (platform::FormatSettings()).
#pragma once

#include <string>

#include "platform/rtl/date_time.h"

namespace tessaro {

using platform::TDateTime;

// True when the text converts to a floating-point number; with thousands, every thousands
// separator is removed first.
bool IsNumero(const std::string& text, bool thousands);
// True when the text converts to a date with the short date format.
bool IsData(const std::string& text);

// "gennaio" ... "dicembre" into month for 1 to 12; any other number leaves the text as it was.
void NomeMese(int number, std::string& month);

// The date advanced by a period code: 1 one day, 2 seven days, 3 fifteen days (time kept); 4 one
// month, 5 two, 6 three, 7 six months, 8 one year (time dropped; a day that the target month
// lacks becomes its last day); any other code leaves the date unchanged.
TDateTime AvanzaData(int code, TDateTime date);

// "yyyy.mm.dd"; an empty text for a date of zero or less.
std::string DataAnnoMeseGiorno(TDateTime date);

// The date editors' completion of a typed text: declines (false) for an empty text or a valid
// date; otherwise the text + date separator + the current year, else the text + the current
// year, when that is a date. Raises EConvertError "Data non valida" when neither is.
bool CompletaData(const std::string& text, TDateTime& date);

}  // namespace tessaro
