// The lists of the system administrators and of the keepers of the credentials' copies, each with
// the equipment in the charge.
#pragma once

#include <string>

namespace tessaro {

struct TTabelleElenchi;

// "RMAN.ELENCO" (field RESPONSABILEMANUTENZIONE) or "RC.ELENCO" (RESPONSABILECREDENZIALI): every
// responsible subject of the hardware once, with its data and its equipment, after the heading in
// the singular or the plural by the number of distinct responsible texts met.
std::string ElencoResponsabiliHardware(const TTabelleElenchi& pratica, const char* field,
                                       const char* singular, const char* plural);

}  // namespace tessaro
