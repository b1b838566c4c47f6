// The lists of the register of processing activities: the persons in charge of every activity
// with their access rights, and every activity with its extended data, threats, risk analysis
// and persons in charge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaro {

struct TRischio;

// Where the practice's tables are: the session's name and the practice's folder.
struct TTabelleElenchi {
  std::string SessionName;
  std::string Folder;
};

// "REGISTROTRATTAMENTI.INCARICATI.ELENCO": heading, the activities with the persons in charge
// and the letters of their rights, legend.
std::string ElencoIncaricatiRegistro(const TTabelleElenchi& pratica);

// "REGISTROTRATTAMENTI.DATIESTESI": every activity with its data; trimmed.
std::string DatiEstesiRegistro(const TTabelleElenchi& pratica, const std::vector<TRischio>& rischi);

// The persons in charge of the activity a with their rights, read through the SQL statement into
// the in-memory table TMPELENCO (deleted afterwards in every case); empty when none has a right.
std::string ElencoIncaricati(const TTabelleElenchi& pratica, int32_t a);

}  // namespace tessaro
