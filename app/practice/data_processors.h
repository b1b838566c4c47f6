// The data processors of a processing activity: the external subjects named with the date and the
// subject matter of their appointment, kept in two texts of BANCHEDATI. RESPONSABILITRATTAMENTO
// holds their names joined by "; "; IDRESPONSABILITRATTAMENTO one line per processor (lines
// separated by CR LF), each the subject's IDUNICO, TAB, the date "dd/mm/yyyy" or nothing, TAB, the
// subject matter. An older form, still read, lists the IDUNICO values separated by ";".
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/practice/practice_tables.h"
#include "platform/rtl/date_time.h"

namespace tessaro {

struct TResponsabile {
  int32_t IdSoggetto = 0;
  platform::TDateTime Data = 0;  // 0: no date
  std::string Oggetto;           // up to 200 characters
};

// The offered subjects: IDUNICO as text and name.
using TListaValori = std::vector<std::pair<std::string, std::string>>;

// Every subject with ESTERNO true, in the subjects' order.
TListaValori ResponsabiliOfferti(TTabellePratica& tabelle);

// The rows of a codes text. A date that is present but no date raises EConvertError.
std::vector<TResponsabile> LeggiResponsabili(const std::string& codes);

// The two texts of the rows whose subject is offered (the others are dropped).
void ScriviResponsabili(const std::vector<TResponsabile>& rows, const TListaValori& offered,
                        std::string& names, std::string& codes);

// Edits the processors in the dialog "Selezione soggetti responsabili del trattamento"; true
// when the user confirmed with OK, with both texts rewritten; otherwise they stay unchanged.
bool ScegliResponsabiliTrattamento(std::string& names, std::string& codes,
                                   const TListaValori& offered);

// The register's button: the current activity's processors picked and, on OK, stored and posted.
void ModificaResponsabiliTrattamento(TTabellePratica& tabelle);

}  // namespace tessaro
