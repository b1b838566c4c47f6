/*
 * Adds, inserts, copies and deletes rows of ArcaTableLUOGHI together with their risk links in
 * ArcaTableIDLUOGHI. Append and insert settle the ORDINE first and then share NuovoLuogo, which
 * fills, posts and links the row. Copy and delete refresh the link table at the end, once its rows
 * have changed. A TControlliSospesi on the places table covers the row changes in each command.
 */
#include "app/practice/places.h"

#include "app/practice/link_routines.h"
#include "app/practice/ordered_rows.h"
#include "app/practice/suspended_controls.h"
#include "platform/data/field.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

constexpr int32_t kCategoriaLuoghi = 1;

// Appends the place with that ORDINE and the controller's address, posts it and links it to the
// risks of its category.
void NuovoLuogo(TTabellePratica& tabelle, int32_t ordine) {
  arca::TArcaTable& places = *tabelle.ArcaTableLUOGHI;
  auto owner = TabellaSeparata(tabelle, "DATI");
  places.Append();
  places.FieldByName("ORDINE")->SetAsInteger(ordine);
  if (!owner->IsEmpty())
    for (const char* field : {"INDIRIZZO", "COMUNE", "PROVINCIA", "CAP"})
      places.FieldByName(field)->SetAsString(owner->FieldByName(field)->AsString());
  places.Post();
  CreaCollegamentiRischi(tabelle, *tabelle.ArcaTableIDLUOGHI, kCategoriaLuoghi);
}

}  // namespace

void AppendiLuogo(TTabellePratica& tabelle) {
  arca::TArcaTable& places = *tabelle.ArcaTableLUOGHI;
  TControlliSospesi sospesi(places);
  // An empty table starts at 1; otherwise the last row has the highest ORDINE, so after 1, 2 and 3
  // the new place gets 4.
  int32_t ordine = 1;
  if (!places.IsEmpty()) {
    places.Last();
    ordine = places.FieldByName("ORDINE")->AsInteger() + 1;
  }
  NuovoLuogo(tabelle, ordine);
}

void InserisciLuogo(TTabellePratica& tabelle) {
  arca::TArcaTable& places = *tabelle.ArcaTableLUOGHI;
  if (places.IsEmpty()) return AppendiLuogo(tabelle);
  TControlliSospesi sospesi(places);
  const int32_t n = places.FieldByName("ORDINE")->AsInteger();
  // The gap comes before the new row: with n = 2, places 2 and 3 become 3 and 4, and the new one
  // takes 2.
  FaiPostoInOrdine(tabelle, "LUOGHI", -1, n);
  places.Refresh();
  NuovoLuogo(tabelle, n);
}

void DuplicaLuogo(TTabellePratica& tabelle) {
  arca::TArcaTable& places = *tabelle.ArcaTableLUOGHI;
  if (places.IsEmpty()) return;
  TControlliSospesi sospesi(places);
  DuplicaConCollegamenti(tabelle, places);
  tabelle.ArcaTableIDLUOGHI->Refresh();
}

void EliminaLuogo(TTabellePratica& tabelle) {
  arca::TArcaTable& places = *tabelle.ArcaTableLUOGHI;
  if (places.IsEmpty()) return;
  if (!platform::ConfermaSiNo("Eliminare il luogo selezionato?", platform::mbNo)) return;
  TControlliSospesi sospesi(places);
  // The links go first, while the current row can still give its IDUNICO.
  EliminaCollegamenti(tabelle, "IDLUOGHI", places.FieldByName("IDUNICO")->AsInteger());
  places.Delete();
  tabelle.ArcaTableIDLUOGHI->Refresh();
}

}  // namespace tessaro
