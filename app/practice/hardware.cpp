/*
 * Adds, inserts, duplicates and deletes items of the hardware tree, working from the current row
 * of the window's own HARDWARE table. Each command first tells an item from a root by PADRE, then
 * suspends the table's controls until it returns. New rows go through NuovoHardware, which posts
 * the row before making its links because they need its IDUNICO. Link rows written through
 * separate table components appear in the window's tables only after the Refresh calls.
 */
#include "app/practice/hardware.h"

#include "app/practice/link_routines.h"
#include "app/practice/ordered_rows.h"
#include "app/practice/suspended_controls.h"
#include "platform/data/field.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

// The PADRE of the RISCHI rows that CreaCollegamentiRischi links to a new hardware item.
constexpr int32_t kCategoriaHardware = 4;

int32_t Intero(platform::TDataSet& table, const char* field) {
  return table.FieldByName(field)->AsInteger();
}

// True on an item, whose PADRE is its root's IDUNICO; false on a root (PADRE 0) and on an empty
// table.
bool Voce(arca::TArcaTable& hardware) {
  return !hardware.IsEmpty() && Intero(hardware, "PADRE") != 0;
}

// Every software item below a category, not installed on the item.
void CollegaAlSoftware(TTabellePratica& tabelle, int32_t item) {
  auto software = TabellaSeparata(tabelle, "SOFTWARE");
  auto links = TabellaSeparata(tabelle, "IDHARDWARESW");
  for (software->First(); !software->Eof(); software->Next()) {
    // Software roots are categories, not programs, so they get no link row.
    if (Intero(*software, "PADRE") == 0) continue;
    links->Append();
    links->FieldByName("ID")->SetAsInteger(item);
    // The software's PADRE doubles as the link's TIPO: a program below category 3 gives a row with
    // TIPO 3.
    links->FieldByName("TIPO")->SetAsInteger(Intero(*software, "PADRE"));
    links->FieldByName("IDSOFTWARE")->SetAsString(software->FieldByName("IDUNICO")->AsString());
    links->Post();
  }
  tabelle.ArcaTableIDHARDWARESW->Refresh();
}

// Appends an item below the root with the TIPO and ORDINE (its own IDUNICO for 0) and its links.
void NuovoHardware(TTabellePratica& tabelle, int32_t root, int32_t tipo, int32_t ordine) {
  arca::TArcaTable& hardware = *tabelle.ArcaTableHARDWARE;
  hardware.Append();
  hardware.FieldByName("PADRE")->SetAsInteger(root);
  hardware.FieldByName("TIPO")->SetAsInteger(tipo);
  if (ordine > 0) hardware.FieldByName("ORDINE")->SetAsInteger(ordine);
  hardware.Post();
  // Runs only after the Post above, since OrdineDaIdUnico edits a row that already exists.
  if (ordine == 0) OrdineDaIdUnico(hardware);
  CreaCollegamentiRischi(tabelle, *tabelle.ArcaTableIDHARDWARE, kCategoriaHardware);
  CollegaAlSoftware(tabelle, Intero(hardware, "IDUNICO"));
}

}  // namespace

void AppendiHardware(TTabellePratica& tabelle) {
  arca::TArcaTable& hardware = *tabelle.ArcaTableHARDWARE;
  if (hardware.IsEmpty()) return;
  TControlliSospesi sospesi(hardware);
  // On a root the new item goes below that root, on an item it becomes a sibling; TIPO can be read
  // from either, as items carry their root's TIPO.
  const int32_t root = Voce(hardware) ? Intero(hardware, "PADRE") : Intero(hardware, "IDUNICO");
  NuovoHardware(tabelle, root, Intero(hardware, "TIPO"), 0);
}

void InserisciHardware(TTabellePratica& tabelle) {
  arca::TArcaTable& hardware = *tabelle.ArcaTableHARDWARE;
  if (!Voce(hardware)) return AppendiHardware(tabelle);
  TControlliSospesi sospesi(hardware);
  // The three values are read before the refresh and the append, which may change the current row.
  const int32_t root = Intero(hardware, "PADRE");
  const int32_t tipo = Intero(hardware, "TIPO");
  const int32_t n = Intero(hardware, "ORDINE");
  FaiPostoInOrdine(tabelle, "HARDWARE", root, n);
  // The shift was written by another component, so this table has to reread it. With ORDINE 3, 5,
  // 8 and the current item at 5, the others become 3, 6, 9 and the new item takes 5.
  hardware.Refresh();
  NuovoHardware(tabelle, root, tipo, n);
}

void DuplicaHardware(TTabellePratica& tabelle) {
  arca::TArcaTable& hardware = *tabelle.ArcaTableHARDWARE;
  if (!Voce(hardware)) return;
  TControlliSospesi sospesi(hardware);
  DuplicaConCollegamenti(tabelle, hardware);
  tabelle.ArcaTableIDHARDWARE->Refresh();
  tabelle.ArcaTableIDHARDWARESW->Refresh();
}

void EliminaHardware(TTabellePratica& tabelle) {
  arca::TArcaTable& hardware = *tabelle.ArcaTableHARDWARE;
  if (!Voce(hardware)) return;
  if (!platform::ConfermaSiNo("Eliminare l'hardware selezionato?", platform::mbNo)) return;
  TControlliSospesi sospesi(hardware);
  // The id is kept in a local because both link deletions need it while the row still exists; the
  // item goes last.
  const int32_t item = Intero(hardware, "IDUNICO");
  EliminaCollegamenti(tabelle, "IDHARDWARE", item);
  EliminaCollegamenti(tabelle, "IDHARDWARESW", item);
  hardware.Delete();
  tabelle.ArcaTableIDHARDWARE->Refresh();
  tabelle.ArcaTableIDHARDWARESW->Refresh();
}

}  // namespace tessaro
