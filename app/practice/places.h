// The places of a practice (LUOGHI, a list in ORDINE order) with their risk links (IDLUOGHI, the
// risks of category 1): where the data and their media are kept.
#pragma once

#include "app/practice/practice_tables.h"

namespace tessaro {

// Appends a place after the last one with the controller's address.
void AppendiLuogo(TTabellePratica& tabelle);
// Inserts a place with the controller's address before the current one (the places from it on
// move down by one).
void InserisciLuogo(TTabellePratica& tabelle);
// Copies the current place with its risk links.
void DuplicaLuogo(TTabellePratica& tabelle);
// After "Eliminare il luogo selezionato?", deletes the current place with its risk links; the
// hardware placed there keeps the value.
void EliminaLuogo(TTabellePratica& tabelle);

}  // namespace tessaro
