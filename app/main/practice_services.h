// The steps of the start-up and of the main window that need the data-access layer or the
// practice window. Each stays empty until the layer that gives it exists; the commands that need
// an empty step are disabled and the start-up skips it.
#pragma once

#include <functional>
#include <string>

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
  // The periodic update check of the start-up (AUTOUPDATE); true when the program must end.
  std::function<bool()> ControlloPeriodicoAggiornamenti;
  // A new practice window as a child of the main window, not yet initialised.
  std::function<TPraticaFormBase*(TMainForm& mainForm)> CreaPraticaForm;
};

}  // namespace tessaro
