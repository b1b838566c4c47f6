// The steps of the start-up and of the main window that need the data-access layer or the
// practice window. A step left empty is skipped by the start-up, and the commands that need it
// are disabled.
#pragma once

#include <functional>
#include <string>

#include "app/schema/archive_upgrades.h"
#include "app/settings/update_check.h"

namespace tessaro {

class TMainForm;
class TPraticaFormBase;

struct TServiziPratica {
  // Creates the tables of an empty practice in the folder; raises the engine's error.
  std::function<void(const std::string& folder)> CreaDatabasePratica;
  // USESKIN of the first row of IMPOSTAZIONI in the archive folder.
  std::function<bool(const std::string& systemPath)> LeggiUseSkin;
  // The version-gated upgrades of the archive tables and of the templates.
  std::function<void()> AggiornaArchivi;
  // The periodic update check of the start-up (AUTOUPDATE) with the given update window; the
  // installer to start, or an empty text.
  std::function<std::string(const TEseguiAutoAggiornamento& eseguiAutoAggiornamento)>
      ControlloPeriodicoAggiornamenti;
  // A new practice window as a child of the main window, not yet initialised.
  std::function<TPraticaFormBase*(TMainForm& mainForm)> CreaPraticaForm;
  // Copies subjects and processing activities from the practice unpacked in the folder into the
  // practice window's practice (the dialog "Copia dati da altro documento").
  std::function<void(TPraticaFormBase& pratica, const std::string& cSourceDir)> CopiaDatiDaPratica;
};

// The steps on the real tables: the practice database, the skin preference, the archive and
// template upgrades (with the given template actions) and the periodic update check. The practice
// window is left to its module.
TServiziPratica ServiziPratica(TAzioniTestiBase azioniTestiBase = {});

}  // namespace tessaro
