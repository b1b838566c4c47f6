// The manual update check of the main window: refused while practices are open; a check with an
// answer is recorded in LASTUPDATE of AUTOUPDATE (cSystemPath); a verified installer is started.
#pragma once

#include "platform/win/registry.h"

namespace tessaro {

// LASTUPDATE := today in the first row of AUTOUPDATE.
void RegistraControlloAggiornamento();

// True when the installer was started and the program should end.
bool RicercaAggiornamenti(platform::IRegistry& registry, bool documentiAperti);

}  // namespace tessaro
