// The subjects of a practice (SOGGETTI) with their links: every subject takes part in every
// training course (IDFORMAZIONE) and every processing activity (IDBANCHEDATI), and keeps its own
// risks (IDSOGGETTI). The operations keep one course row and one activity row per subject.
#pragma once

#include <cstdint>
#include <string>

#include "app/practice/practice_tables.h"

namespace tessaro {

// The appointments of INCARICHI, bit 0 first.
inline constexpr const char* kIncarichi[] = {"Backup dei dati", "Controllo e accesso ai locali",
                                             "Custodia copie credenziali",
                                             "Amministratore di sistema"};
// The appointments held, joined by "; " (a single blank when none).
std::string TestoIncarichi(int32_t incarichi);
// A document key "INCARICHI_" + n holds for the value whose four base-2 digits, highest first,
// have "1" at position n (1 to 4).
bool HaIncarico(int32_t incarichi, const std::string& key);

// Appends a subject of TIPO 1, posted, with a selected course row per course and an activity row
// per processing activity.
void AppendiSoggetto(TTabellePratica& tabelle);
// Copies the current subject with its risk links; the copy's course rows are not selected.
void DuplicaSoggetto(TTabellePratica& tabelle);
// After "Eliminare il soggetto selezionato?", deletes the current subject with its risk, course
// and activity rows.
void EliminaSoggetto(TTabellePratica& tabelle);
// Adds the course and activity rows that a subject lacks.
void RiallineaSoggettiFormazioneBancheDati(TTabellePratica& tabelle);

}  // namespace tessaro
