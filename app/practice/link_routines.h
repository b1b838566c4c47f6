// The link routines that every page of the practice window shares: the risk links of a new entity,
// and the copy of an entity's links for its duplicate (first under the placeholder ID -1, then
// given the copy's IDUNICO). Each works on separate table components of the practice's session.
#pragma once

#include <memory>
#include <string>

#include "app/practice/practice_tables.h"

namespace tessaro {

// A table component of its own on a practice table, open on its primary index.
std::unique_ptr<arca::TArcaTable> TabellaSeparata(TTabellePratica& tabelle,
                                                  const std::string& table);

// Adds to the link table (a detail of the current entity) one selected row per practice risk whose
// PADRE is the category (1 places, 3 software, 4 hardware); the link table goes to its first row.
void CreaCollegamentiRischi(TTabellePratica& tabelle, arca::TArcaTable& link, int32_t category);
// Inserts a copy of the table's current row and posts it (copy on append, switched off again
// whatever happens); the copy is the current row afterwards.
void DuplicaRigaCorrente(arca::TArcaTable& table);
// Copies the link rows of the entity table's current row ("ID" + table, and IDHARDWARESW for
// HARDWARE) into new rows with ID -1.
void DuplicaCollegamenti(TTabellePratica& tabelle, arca::TArcaTable& entity);
// Gives the link rows with ID -1 the IDUNICO of the entity table's current row.
void RiassegnaCollegamenti(TTabellePratica& tabelle, arca::TArcaTable& entity);

}  // namespace tessaro
