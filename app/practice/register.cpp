/*
 * Creates, duplicates, deletes and edits BANCHEDATI rows along with the IDBANCHEDATI and RISCHI
 * rows that belong to them. The window's own table supplies the current activity and ends on the
 * result, while loops over orders, links and risks run on handles from TabellaSeparata. The
 * window's tables are therefore refreshed after such work, and RISCHI is filtered again after a
 * creation or a copy. An activity has to be posted before its dependent rows are written, because
 * they carry its IDUNICO in their ID field.
 */
#include "app/practice/register.h"

#include <map>
#include <utility>

#include "app/practice/link_routines.h"
#include "app/practice/ordered_rows.h"
#include "app/practice/pick_list.h"
#include "app/practice/record_filters.h"
#include "app/practice/suspended_controls.h"
#include "app/settings/settings_globals.h"
#include "app/tables/table_routines.h"
#include "dbengine/components/arca_database.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

int32_t Intero(platform::TDataSet& table, const char* field) {
  return table.FieldByName(field)->AsInteger();
}

// A zero writes nothing: the field keeps what Append gave it, so an unanswered choice is not
// stored as the code 0.
void ImpostaIntero(platform::TDataSet& table, const char* field, int32_t value) {
  if (value != 0) table.FieldByName(field)->SetAsInteger(value);
}

// Moves the activities from ORDINE n on one place down.
void FaiSpazio(TTabellePratica& tabelle, int32_t n) {
  auto rows = TabellaSeparata(tabelle, "BANCHEDATI");
  // The keys are collected before any row changes, because a new ORDINE can move a row in the
  // index and make the walk meet it twice or skip it.
  std::vector<int32_t> moved;
  for (rows->First(); !rows->Eof(); rows->Next())
    if (Intero(*rows, "ORDINE") >= n) moved.push_back(Intero(*rows, "IDUNICO"));
  // Backwards, so that in ORDINE order the last row moves first. With n = 3 and orders 2, 3, 4,
  // the 4 becomes 5 before the 3 becomes 4, and no two rows share a place in between.
  for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
    if (!rows->Locate("IDUNICO", platform::TVariant(*it), 0)) continue;
    rows->Edit();
    rows->FieldByName("ORDINE")->SetAsInteger(Intero(*rows, "ORDINE") + 1);
    rows->Post();
  }
}

// One access-rights row without rights per subject.
void CollegaSoggetti(TTabellePratica& tabelle, int32_t activity) {
  auto subjects = TabellaSeparata(tabelle, "SOGGETTI");
  auto links = TabellaSeparata(tabelle, "IDBANCHEDATI");
  for (subjects->First(); !subjects->Eof(); subjects->Next()) {
    // Only the two keys are written; the rights fields stay as Append leaves them.
    links->Append();
    links->FieldByName("ID")->SetAsInteger(activity);
    links->FieldByName("IDSOGGETTO")->SetAsString(subjects->FieldByName("IDUNICO")->AsString());
    links->Post();
  }
  tabelle.ArcaTableIDBANCHEDATI->Refresh();
}

void CopiaRischiArchivio(TTabellePratica& tabelle, int32_t activity) {
  arca::TArcaTable archive(nullptr);
  ApriTabellaDB(archive, nullptr, cSystemPath, "RISCHI", "", false, false);
  // No filter is set on either table here: every row the archive shows is copied, and the copies
  // are told apart from other activities' risks by their ID.
  auto target = TabellaSeparata(tabelle, "RISCHI");
  CopiaAlberoRischi(archive, *target, activity);
}

// Deletes whatever the current range or filter shows, so the caller must narrow the rows first.
// There is no Next: each Delete brings another row under the cursor until none is left.
void EliminaTutte(arca::TArcaTable& rows) {
  rows.First();
  while (!rows.IsEmpty()) rows.Delete();
}

}  // namespace

const std::array<const char*, 9> kCampiRisposte = {
    "ACCILLFONTI",   "ACCILLIMPATTO",   "ACCILLPROBABILITA",
    "MODINDFONTI",   "MODINDIMPATTO",   "MODINDPROBABILITA",
    "CANCDATIFONTI", "CANCDATIIMPATTO", "CANCDATIPROBABILITA"};

std::string UnisciLista(const std::vector<std::string>& texts) {
  std::string list;
  for (const std::string& text : texts) {
    // The test is on the text built so far, so {"", "a", "b"} gives "a; b" and an empty vector
    // gives "".
    if (!list.empty()) list += "; ";
    list += text;
  }
  return list;
}

void SalvaTrattamento(TTabellePratica& tabelle, const TNuovoTrattamento& trattamento,
                      bool inserisci) {
  arca::TArcaTable& acts = *tabelle.ArcaTableBANCHEDATI;
  TControlliSospesi sospesi(acts);
  // Stays 0 when appending or when the table is empty; the new row then takes its own IDUNICO as
  // ORDINE.
  int32_t n = 0;
  if (inserisci && !acts.IsEmpty()) {
    // Read before FaiSpazio, which moves this very row on: inserting at 3 turns the old 3 into 4
    // and leaves 3 for the new activity.
    n = Intero(acts, "ORDINE");
    FaiSpazio(tabelle, n);
  }
  acts.Append();
  acts.FieldByName("PADRE")->SetAsInteger(0);
  acts.FieldByName("DESCRIZIONE")->SetAsString(trattamento.Descrizione);
  ImpostaIntero(acts, "NATURADATI", trattamento.NaturaDati);
  ImpostaIntero(acts, "SUPPORTO", trattamento.Supporto);
  ImpostaIntero(acts, "CIFRATURA", trattamento.Cifratura);
  if (trattamento.TipoTabella > 0)
    acts.FieldByName("TIPOTABELLA")->SetAsString(std::to_string(trattamento.TipoTabella));
  acts.FieldByName("FINALITA")->SetAsString(UnisciLista(trattamento.Finalita));
  acts.FieldByName("CATDATI")->SetAsString(UnisciLista(trattamento.CatDati));
  acts.FieldByName("INTERESSATI")->SetAsString(UnisciLista(trattamento.Interessati));
  acts.FieldByName("DESTINATARI")->SetAsString(UnisciLista(trattamento.Destinatari));
  acts.FieldByName("ANALISIRISCHI")->SetAsBoolean(trattamento.AnalisiRischi);
  if (trattamento.AnalisiRischi)
    for (size_t i = 0; i < kCampiRisposte.size(); ++i)
      ImpostaIntero(acts, kCampiRisposte[i], trattamento.Risposte[i]);
  acts.FieldByName("STAMPAANALISI")->SetAsBoolean(trattamento.AnalisiRischi);
  acts.FieldByName("STAMPAMISURE")->SetAsBoolean(trattamento.AnalisiRischi);
  acts.FieldByName("STAMPAINCARICATI")->SetAsBoolean(true);
  if (platform::TField* created = acts.FindField("DATACREAZIONE"))
    created->SetAsDateTime(platform::Date());
  acts.Post();
  // The key is read back after the first Post, and a second edit stores the order: with n = 0 and
  // IDUNICO 12, ORDINE becomes 12.
  const int32_t activity = Intero(acts, "IDUNICO");
  acts.Edit();
  acts.FieldByName("ORDINE")->SetAsInteger(n > 0 ? n : activity);
  acts.Post();
  CollegaSoggetti(tabelle, activity);
  if (trattamento.AnalisiRischi) CopiaRischiArchivio(tabelle, activity);
  tabelle.ArcaTableRISCHI->Refresh();
  FiltraRischi(tabelle, activity);
}

void CopiaAlberoRischi(arca::TArcaTable& source, arca::TArcaTable& target, int32_t activity) {
  // Two passes, since a child may be read before its parent has a copy. If rows 5 (PADRE 0) and 6
  // (PADRE 5) become 105 and 106, the first pass leaves 106 pointing at 5 and the second turns
  // that into 105.
  std::map<int32_t, int32_t> copies;                 // source IDUNICO -> copy's IDUNICO
  std::vector<std::pair<int32_t, int32_t>> parents;  // copy's IDUNICO, source PADRE
  for (source.First(); !source.Eof(); source.Next()) {
    const int32_t original = Intero(source, "IDUNICO");
    const int32_t parent = Intero(source, "PADRE");
    CopiaCampi(source, target, true, false);
    // Set after CopiaCampi, which also brings over the source row's own ID.
    target.FieldByName("ID")->SetAsInteger(activity);
    target.Post();
    copies[original] = Intero(target, "IDUNICO");
    parents.emplace_back(copies[original], parent);
  }
  for (const auto& [copy, parent] : parents) {
    // Roots already have the right PADRE, copied as 0.
    if (parent == 0) continue;
    const auto found = copies.find(parent);
    if (!target.Locate("IDUNICO", platform::TVariant(copy), 0)) continue;
    target.Edit();
    target.FieldByName("PADRE")->SetAsInteger(found != copies.end() ? found->second : 0);
    target.Post();
  }
}

void DuplicaBancaDati(TTabellePratica& tabelle) {
  arca::TArcaTable& acts = *tabelle.ArcaTableBANCHEDATI;
  if (acts.IsEmpty()) return;
  TControlliSospesi sospesi(acts);
  // Must be read before DuplicaConCollegamenti, after which the current row is the copy.
  const int32_t original = Intero(acts, "IDUNICO");
  DuplicaConCollegamenti(tabelle, acts);
  const int32_t copy = Intero(acts, "IDUNICO");
  auto source = TabellaSeparata(tabelle, "RISCHI");
  // The filter keeps other activities' risks out, and also the rows being appended, whose ID is
  // the copy's; source and target are two handles on the same table.
  FiltraCampo(*source, "ID", std::to_string(original));
  auto target = TabellaSeparata(tabelle, "RISCHI");
  CopiaAlberoRischi(*source, *target, copy);
  tabelle.ArcaTableRISCHI->Refresh();
  FiltraRischi(tabelle, copy);
  tabelle.ArcaTableIDBANCHEDATI->Refresh();
}

void EliminaBancaDati(TTabellePratica& tabelle) {
  arca::TArcaTable& acts = *tabelle.ArcaTableBANCHEDATI;
  if (acts.IsEmpty()) return;
  if (!platform::ConfermaSiNo("Eliminare il trattamento selezionato?", platform::mbNo)) return;
  TControlliSospesi sospesi(acts);
  const int32_t activity = Intero(acts, "IDUNICO");
  arca::TArcaDatabase& database = *acts.Database();
  // Needed after success and after failure alike, because the dependent rows are deleted through
  // other handles than the window's.
  const auto refresh = [&tabelle] {
    tabelle.ArcaTableBANCHEDATI->Refresh();
    tabelle.ArcaTableIDBANCHEDATI->Refresh();
    tabelle.ArcaTableRISCHI->Refresh();
  };
  database.StartTransaction();
  try {
    auto links = TabellaSeparata(tabelle, "IDBANCHEDATI");
    links->SetRange({platform::TVariant(activity)}, {platform::TVariant(activity)});
    EliminaTutte(*links);
    auto risks = TabellaSeparata(tabelle, "RISCHI");
    FiltraCampo(*risks, "ID", std::to_string(activity));
    EliminaTutte(*risks);
    // The activity goes last, once nothing refers to it any more.
    acts.Delete();
    database.Commit();
  } catch (...) {
    database.Rollback();
    // A failed step can leave the table in an edit state, which is dropped before the refresh. The
    // error then goes on to the caller.
    if (acts.State() != platform::dsBrowse) acts.Cancel();
    refresh();
    throw;
  }
  refresh();
}

void FiltraRischi(TTabellePratica& tabelle, int32_t activity) {
  FiltraCampo(*tabelle.ArcaTableRISCHI, "ID", std::to_string(activity));
}

int32_t PadreListaArchivio(arca::TArcaTable& activities, const std::string& field) {
  if (field == "DESTINATARI") return 0;
  if (lEdizioneZentra || Intero(activities, "NATURADATI") == 1) return 1;
  const std::string type = activities.FieldByName("TIPOTABELLA")->AsString();
  // At most nine digits, so stoi cannot overflow. "7" gives 7, while "", "1" and "abc" all give 2.
  const bool number = !type.empty() && type.size() < 10 &&
                      type.find_first_not_of("0123456789") == std::string::npos;
  return number && std::stoi(type) > 1 ? std::stoi(type) : 2;
}

bool PrelevaListaDaTabella(TTabellePratica& tabelle, const std::string& field) {
  arca::TArcaTable& activities = *tabelle.ArcaTableBANCHEDATI;
  // Pending edits are posted first, so the list starts from the stored record and a cancelled pick
  // list loses none of them.
  if (activities.State() == platform::dsEdit || activities.State() == platform::dsInsert)
    activities.Post();
  if (activities.IsEmpty()) return false;
  std::string list = activities.FieldByName(field)->AsString();
  if (!SelezionaDaTabella(cSystemPath + "/" + field + ".DAT", "DESCRIZIONE", list, true, false,
                          PadreListaArchivio(activities, field)))
    return false;
  activities.Edit();
  activities.FieldByName(field)->SetAsString(list);
  activities.Post();
  return true;
}

bool ScegliTipoTabella(TTabellePratica& tabelle) {
  arca::TArcaTable& activities = *tabelle.ArcaTableBANCHEDATI;
  if (activities.IsEmpty()) return false;
  std::string key = activities.FieldByName("TIPOTABELLA")->AsString();
  // Only the chooser's starting key: nothing is stored if the choice is cancelled.
  if (key.empty()) key = "2";
  if (!ScegliTabellaDati(key)) return false;
  // An edit already under way is joined, not restarted, so its other changes are posted together
  // with the key.
  if (activities.State() != platform::dsEdit && activities.State() != platform::dsInsert)
    activities.Edit();
  activities.FieldByName("TIPOTABELLA")->SetAsString(key);
  activities.Post();
  return true;
}

}  // namespace tessaro
