// The training plan: every course with selected participants, its dates and its participants.
#pragma once

#include <string>

namespace tessaro {

struct TTabellePratica;

// "FORMAZIONE.ELENCO".
std::string ElencoFormazione(const TTabellePratica& pratica);

}  // namespace tessaro
