/*
 * Adds, copies and deletes software items together with two sets of link rows: the risks of an
 * item and its presence on hardware. The commands work from the current row of the window's
 * SOFTWARE, which gives the category, and post the item before linking because the links need its
 * IDUNICO. Link rows written through separate tables show in the window after a refresh, so the
 * commands end by refreshing what they touched. Deletion goes the other way round, links first and
 * the item last.
 */
#include "app/practice/software.h"

#include <QStringList>

#include "app/practice/link_routines.h"
#include "app/practice/ordered_rows.h"
#include "app/practice/pick_list.h"
#include "app/practice/suspended_controls.h"
#include "app/settings/settings_globals.h"
#include "app/tables/table_routines.h"
#include "platform/data/field.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

// The same number that SOFTWARE has in the archive numbering of the risk categories.
constexpr int32_t kCategoriaSoftware = 3;

int32_t Intero(platform::TDataSet& table, const char* field) {
  return table.FieldByName(field)->AsInteger();
}

// False on an empty table too, so callers can use it as their single guard before reading fields.
bool Voce(arca::TArcaTable& software) {
  return !software.IsEmpty() && Intero(software, "TIPO") != 0;
}

// Needs a current row: on an empty table it would still read IDUNICO, so the callers test IsEmpty
// first. Items stand directly below a category, so one step up is enough.
int32_t Categoria(arca::TArcaTable& software) {
  return Voce(software) ? Intero(software, "PADRE") : Intero(software, "IDUNICO");
}

// The item on the hardware: one row for every hardware item below a root, not installed.
void CollegaAllHardware(TTabellePratica& tabelle, int32_t item, int32_t category) {
  auto hardware = TabellaSeparata(tabelle, "HARDWARE");
  auto links = TabellaSeparata(tabelle, "IDHARDWARESW");
  for (hardware->First(); !hardware->Eof(); hardware->Next()) {
    // Hardware rows with PADRE 0 are headings and cannot carry software.
    if (Intero(*hardware, "PADRE") == 0) continue;
    links->Append();
    links->FieldByName("ID")->SetAsInteger(Intero(*hardware, "IDUNICO"));
    // TIPO in this link table is the software's category, unlike TIPO in SOFTWARE, which tells
    // items from categories.
    links->FieldByName("TIPO")->SetAsInteger(category);
    links->FieldByName("IDSOFTWARE")->SetAsString(std::to_string(item));
    links->Post();
  }
  tabelle.ArcaTableIDHARDWARESW->Refresh();
}

// Appends an empty item of the category with that ORDINE (its own IDUNICO for 0) and its links.
void NuovoSoftware(TTabellePratica& tabelle, int32_t category, int32_t ordine) {
  arca::TArcaTable& software = *tabelle.ArcaTableSOFTWARE;
  software.Append();
  software.FieldByName("PADRE")->SetAsInteger(category);
  software.FieldByName("TIPO")->SetAsInteger(1);
  if (ordine > 0) software.FieldByName("ORDINE")->SetAsInteger(ordine);
  software.Post();
  // With 0 the order comes from the row's own identifier, which is read after Post; an explicit
  // order was already set before it.
  if (ordine == 0) OrdineDaIdUnico(software);
  CreaCollegamentiRischi(tabelle, *tabelle.ArcaTableIDSOFTWARE, kCategoriaSoftware);
  CollegaAllHardware(tabelle, Intero(software, "IDUNICO"), category);
}

// The archive item's risk links whose risk the practice has, for the new item.
void CopiaRischiArchivio(TTabellePratica& tabelle, int32_t archiveItem, int32_t item) {
  arca::TArcaTable archive;
  ApriTabellaDB(archive, nullptr, cSystemPath, "IDSOFTWARE", "", false, false);
  archive.SetRange({platform::TVariant(archiveItem)}, {platform::TVariant(archiveItem)});
  auto risks = TabellaSeparata(tabelle, "RISCHI");
  auto links = TabellaSeparata(tabelle, "IDSOFTWARE");
  for (archive.First(); !archive.Eof(); archive.Next()) {
    const std::string risk = archive.FieldByName("IDRISCHIO")->AsString();
    bool number = false;
    const int32_t id = QString::fromStdString(risk).toInt(&number);
    // IDRISCHIO is text, so it is parsed before the lookup. If the archive item links risks 5 and
    // 9 and the practice has just 5, one link is made.
    if (!number || !risks->Locate("IDUNICO", platform::TVariant(id), 0)) continue;
    links->Append();
    links->FieldByName("ID")->SetAsInteger(item);
    links->FieldByName("IDRISCHIO")->SetAsString(risk);
    links->FieldByName("SELEZIONATO")
        ->SetAsBoolean(archive.FieldByName("SELEZIONATO")->AsBoolean());
    links->Post();
  }
}

}  // namespace

void AppendiSoftwareDaArchivio(TTabellePratica& tabelle) {
  arca::TArcaTable& software = *tabelle.ArcaTableSOFTWARE;
  if (software.IsEmpty()) return;
  const int32_t category = Categoria(software);
  std::string list;
  SelezionaDaTabella(cSystemPath + "/SOFTWARE.DAT", "DESCRIZIONE", list, false, true, category);
  // The choice is judged by the list, not by the function's return value, so an empty list ends
  // the command before the archive is opened.
  if (list.empty()) return;
  TControlliSospesi sospesi(software);
  arca::TArcaTable archive;
  ApriTabellaDB(archive, nullptr, cSystemPath, "SOFTWARE", "CodIndex", false, false);
  for (const QString& key : QString::fromStdString(list).split("; ", Qt::SkipEmptyParts)) {
    if (!archive.FindKey({platform::TVariant(int32_t(key.toInt()))})) continue;
    software.Append();
    software.FieldByName("PADRE")->SetAsInteger(category);
    software.FieldByName("TIPO")->SetAsInteger(1);
    // Parent, kind, order and identifier are not copied: the item takes its place in the practice,
    // not the one it had in the archive.
    for (const char* field :
         {"DESCRIZIONE", "PRODUTTORE", "SITOPRODUTTORE", "DESCRIZIONEESTESA", "VERSIONE", "NOTE"})
      software.FieldByName(field)->SetAsString(archive.FieldByName(field)->AsString());
    software.Post();
    // The item's order is settled before its IDUNICO is read for the two sets of links.
    OrdineDaIdUnico(software);
    const int32_t item = Intero(software, "IDUNICO");
    CopiaRischiArchivio(tabelle, key.toInt(), item);
    CollegaAllHardware(tabelle, item, category);
  }
  // One refresh after the loop is enough for the risk links; CollegaAllHardware refreshes the
  // hardware links itself.
  tabelle.ArcaTableIDSOFTWARE->Refresh();
}

void AppendiSoftwareVuoto(TTabellePratica& tabelle) {
  arca::TArcaTable& software = *tabelle.ArcaTableSOFTWARE;
  if (software.IsEmpty()) return;
  TControlliSospesi sospesi(software);
  NuovoSoftware(tabelle, Categoria(software), 0);
}

void InserisciSoftware(TTabellePratica& tabelle) {
  arca::TArcaTable& software = *tabelle.ArcaTableSOFTWARE;
  if (!Voce(software)) return AppendiSoftwareVuoto(tabelle);
  TControlliSospesi sospesi(software);
  const int32_t category = Intero(software, "PADRE");
  const int32_t n = Intero(software, "ORDINE");
  FaiPostoInOrdine(tabelle, "SOFTWARE", category, n);
  // The rows are renumbered outside this table, so it is re-read before the new item is added.
  // With orders 10, 11, 12 and the current item at 11, the others become 12 and 13 and the new one
  // takes 11.
  software.Refresh();
  NuovoSoftware(tabelle, category, n);
}

void DuplicaSoftware(TTabellePratica& tabelle) {
  arca::TArcaTable& software = *tabelle.ArcaTableSOFTWARE;
  if (!Voce(software)) return;
  TControlliSospesi sospesi(software);
  DuplicaConCollegamenti(tabelle, software);
  // The copy is the current row by now, so IDUNICO and PADRE are those of the new item. Its
  // hardware rows are made afresh, not marked as installed.
  CollegaAllHardware(tabelle, Intero(software, "IDUNICO"), Intero(software, "PADRE"));
  tabelle.ArcaTableIDSOFTWARE->Refresh();
}

void EliminaSoftware(TTabellePratica& tabelle) {
  arca::TArcaTable& software = *tabelle.ArcaTableSOFTWARE;
  if (!Voce(software)) return;
  if (!platform::ConfermaSiNo("Eliminare il software selezionato?", platform::mbNo)) return;
  TControlliSospesi sospesi(software);
  // The identifier is saved now because both sets of links are removed by it before the row goes.
  const int32_t item = Intero(software, "IDUNICO");
  EliminaCollegamenti(tabelle, "IDSOFTWARE", item);
  auto installed = TabellaSeparata(tabelle, "IDHARDWARESW");
  const std::string key = std::to_string(item);
  installed->First();
  // After Delete the following row takes the current place, so Next is called just when nothing
  // was deleted; otherwise a row would be skipped.
  while (!installed->Eof()) {
    if (installed->FieldByName("IDSOFTWARE")->AsString() == key)
      installed->Delete();
    else
      installed->Next();
  }
  software.Delete();
  tabelle.ArcaTableIDSOFTWARE->Refresh();
  tabelle.ArcaTableIDHARDWARESW->Refresh();
}

}  // namespace tessaro
