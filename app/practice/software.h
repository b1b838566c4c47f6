// The software of a practice (SOFTWARE): a tree whose roots (TIPO 0) are the categories "SISTEMI
// OPERATIVI", "APPLICAZIONI" and "ANTIVIRUS" and whose items (TIPO 1) stand below them, each with
// its risk links (IDSOFTWARE, the risks of category 3) and one row per hardware item in
// IDHARDWARESW (installed or not). The category of a new item is the current row's when that is
// an item, the current row itself when it is a category.
#pragma once

#include "app/practice/practice_tables.h"

namespace tessaro {

// "Appendi software da archivio ...": the items ticked in the archive's software of the category
// become items of the practice with the archive's risk links that the practice's risks have.
void AppendiSoftwareDaArchivio(TTabellePratica& tabelle);
// "Appendi software (vuoto)": an empty item at the end of the category.
void AppendiSoftwareVuoto(TTabellePratica& tabelle);
// "Inserisci software (vuoto)": on a category as AppendiSoftwareVuoto; on an item an empty item
// before it (the items from it on move down by one).
void InserisciSoftware(TTabellePratica& tabelle);
// Copies the current item with its risk links (items only).
void DuplicaSoftware(TTabellePratica& tabelle);
// After "Eliminare il software selezionato?", deletes the current item with its risk links and its
// rows on the hardware (items only).
void EliminaSoftware(TTabellePratica& tabelle);

}  // namespace tessaro
