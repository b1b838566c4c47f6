// The periodic update check of the start-up, on the one row of AUTOUPDATE in the archive folder.
#pragma once

#include <functional>
#include <string>

namespace tessaro {

// The update window (its flag lAuto): the downloaded and verified installer's file name,
// "NOUPDATE", "ANNULLAOP", or an empty text.
using TEseguiAutoAggiornamento = std::function<std::string(bool lAuto)>;

// A LASTUPDATE never set becomes today with FREQUENZA 30. When FREQUENZA is above 0 and at least
// that many days have passed since LASTUPDATE, the update window runs (not when none is given);
// an answer that is not empty stamps LASTUPDATE today. Returns the answer when it names an
// existing file (the installer to start), else an empty text. Raises the engine's error.
std::string ControlloPeriodicoAggiornamenti(const std::string& systemPath,
                                            const TEseguiAutoAggiornamento& aggiorna);

}  // namespace tessaro
