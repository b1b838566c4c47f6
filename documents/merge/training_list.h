// The training plan: every course with selected participants, its dates and its participants.
#pragma once

#include <string>

namespace tessaro {

struct TTabelleElenchi;

// "FORMAZIONE.ELENCO".
std::string ElencoFormazione(const TTabelleElenchi& pratica);

}  // namespace tessaro
