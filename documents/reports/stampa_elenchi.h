// The launchers of the practice's reports: the software list (tipo 1) and the hardware list
// (tipo 2) read from the practice's tables, and the organisation chart, each written as a PDF file
// in the documents folder of the installed workspace (AmbienteStampa) with the hour-glass shown;
// the caller opens the file returned.
#pragma once

#include <string>
#include <vector>

#include "documents/merge/stampa_documenti.h"
#include "documents/reports/list_reports.h"

namespace tessaro {

// The software items below the three categories, category by category in index order.
std::vector<TVoceSoftware> LeggiElencoSoftware(const TPraticaStampa& pratica);
// The hardware items below the two roots, with the place and the subjects looked up by IDUNICO
// (empty when none matches).
std::vector<TVoceHardware> LeggiElencoHardware(const TPraticaStampa& pratica);

// Writes cStampePath + "/" + the controller's name + " - Elenco software" (or " - Elenco
// hardware") + ".PDF", replacing a file of that name; returns its path, or empty after telling
// the user that it could not be written.
std::string EseguiStampaElenchi(const TPraticaStampa& pratica, int tipo);
// Writes cStampePath + "/Organigramma.PDF" in the same way.
std::string EseguiStampaOrganigramma(const TOrganigramma& chart);

}  // namespace tessaro
