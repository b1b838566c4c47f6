// The lists that belong to the subject of one copy: the processing activities of a person in
// charge with the rights, the equipment of an administrator or of a keeper of credentials, the
// places of a keeper of premises.
#pragma once

#include <cstdint>
#include <string>

namespace tessaro {

struct TVariabiliStampa;

// "SOLO LETTURA", "LETTURA e MODIFICA", "LETTURA; MODIFICA e INSERIMENTO" ... for the rights set.
std::string TestoDiritti(bool lettura, bool modifica, bool inserimento, bool cancellazione);

// Adds "INCARICATO.TRATTAMENTI", "RMAN.HARDWARE", "RBKUP.BANCHEDATI", "RC.HARDWARE",
// "RAL.LUOGHI" and "IOUT.BANCHEDATI" for the subject id k, each a list of lines joined by CR LF.
void CompilaIncarichi(const std::string& sessionName, const std::string& folder, int32_t k,
                      TVariabiliStampa& variabili);

}  // namespace tessaro
