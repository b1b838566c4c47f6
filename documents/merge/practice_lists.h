// The practice-wide lists every copy of a merged template gets: the register, the places, the
// hardware, the risks and their measures, the system administrators, the keepers of
// credentials, the training plan and the persons in charge. Each is a text of lines joined by
// CR LF with the markup tags the merge turns into formatting.
#pragma once

#include "documents/merge/register_lists.h"

namespace tessaro {

struct TVariabiliStampa;

// Adds "REGISTROTRATTAMENTI.ELENCO" ... "RISCHI.PREVENZIONI.ELENCO" from the practice's tables.
// Raises the engine's error.
void CompilaElenchi(const TTabelleElenchi& pratica, TVariabiliStampa& variabili);

}  // namespace tessaro
