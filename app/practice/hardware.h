// The hardware of a practice (HARDWARE): a tree whose roots are "ELABORATORI" (TIPO 0) and "ALTRO"
// (TIPO 1) and whose items stand below them with their root's TIPO, each with its risk links
// (IDHARDWARE, the risks of category 4) and one row per software item in IDHARDWARESW (TIPO the
// software's category, SELEZIONATO = installed).
#pragma once

#include "app/practice/practice_tables.h"

namespace tessaro {

// Appends an item at the end of the current root (the current item's root).
void AppendiHardware(TTabellePratica& tabelle);
// On a root as AppendiHardware; on an item an item before it (the items from it on move down).
void InserisciHardware(TTabellePratica& tabelle);
// Copies the current item with its risk links and its software rows (items only).
void DuplicaHardware(TTabellePratica& tabelle);
// After "Eliminare l'hardware selezionato?", deletes the current item with its risk links and its
// software rows (items only).
void EliminaHardware(TTabellePratica& tabelle);

}  // namespace tessaro
