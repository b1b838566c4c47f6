/*
 * Keeps the ORDINE values of a table's rows and carries out duplication and link deletion for the
 * practice pages. FaiPostoInOrdine and EliminaCollegamenti work on separate components, so callers
 * refresh their own tables afterwards; the other two change the table passed in and leave its
 * current row on the result.
 */
#include "app/practice/ordered_rows.h"

#include <vector>

#include "app/practice/link_routines.h"
#include "platform/data/field.h"

namespace tessaro {

void FaiPostoInOrdine(TTabellePratica& tabelle, const std::string& table, int32_t padre,
                      int32_t n) {
  auto rows = TabellaSeparata(tabelle, table);
  // The keys are gathered before any row changes, so the edits cannot disturb the scan.
  std::vector<int32_t> moved;
  for (rows->First(); !rows->Eof(); rows->Next())
    if ((padre < 0 || rows->FieldByName("PADRE")->AsInteger() == padre) &&
        rows->FieldByName("ORDINE")->AsInteger() >= n)
      moved.push_back(rows->FieldByName("IDUNICO")->AsInteger());
  for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
    // Returns to each row by key; a row no longer found is passed over.
    if (!rows->Locate("IDUNICO", platform::TVariant(*it), 0)) continue;
    rows->Edit();
    rows->FieldByName("ORDINE")->SetAsInteger(rows->FieldByName("ORDINE")->AsInteger() + 1);
    rows->Post();
  }
}

void OrdineDaIdUnico(arca::TArcaTable& table) {
  table.Edit();
  table.FieldByName("ORDINE")->SetAsInteger(table.FieldByName("IDUNICO")->AsInteger());
  table.Post();
}

void DuplicaConCollegamenti(TTabellePratica& tabelle, arca::TArcaTable& table) {
  // Must come first: it reads the original's IDUNICO, and the next call makes the copy current.
  DuplicaCollegamenti(tabelle, table);
  DuplicaRigaCorrente(table);
  OrdineDaIdUnico(table);
  RiassegnaCollegamenti(tabelle, table);
}

void EliminaCollegamenti(TTabellePratica& tabelle, const std::string& link, int32_t id) {
  auto links = TabellaSeparata(tabelle, link);
  // Each Delete shrinks this range, so the loop ends when it is empty; an id without links deletes
  // nothing.
  links->SetRange({platform::TVariant(id)}, {platform::TVariant(id)});
  links->First();
  while (!links->IsEmpty()) links->Delete();
}

}  // namespace tessaro
