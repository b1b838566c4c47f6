/*
 * Adds, orders, copies and deletes risks below their categories and keeps the link rows to the
 * concerned entities in step. A command first resolves the category of the window's current row,
 * then changes RISCHI, and writes or deletes links through separately opened tables so that the
 * window's own cursors are not used for scanning. Aggiorna then re-reads the window's tables, and
 * the commands that add a risk locate it again by its IDUNICO. The category must be resolved
 * before the risk is appended, copied or deleted, since those steps change the current row.
 */
#include "app/practice/risks.h"

#include <memory>

#include "app/practice/link_routines.h"
#include "app/practice/pick_list.h"
#include "app/practice/record_filters.h"
#include "app/settings/settings_globals.h"
#include "app/tables/table_routines.h"
#include "platform/data/field.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

// Id 0 with an empty Tabella means no category. Tabella is taken from the row's title, so it may
// also hold text that names none of the entity tables.
struct TCategoria {
  int32_t Id = 0;
  std::string Tabella;  // the entity table T
};

int32_t Intero(platform::TDataSet& table, const char* field) {
  return table.FieldByName(field)->AsInteger();
}

bool RigaRischio(arca::TArcaTable& risks) {
  return !risks.IsEmpty() && Intero(risks, "TIPO") == 0;
}

// The category of the current row; Id 0 when its row is not found.
TCategoria Categoria(TTabellePratica& tabelle) {
  arca::TArcaTable& risks = *tabelle.ArcaTableRISCHI;
  if (risks.IsEmpty()) return {};
  // A category row stands for itself, a risk row for its parent: a risk with PADRE 7 and a
  // category with IDUNICO 7 both give 7.
  const int32_t id = Intero(risks, "TIPO") != 0 ? Intero(risks, "IDUNICO") : Intero(risks, "PADRE");
  auto rows = TabellaSeparata(tabelle, "RISCHI");
  if (!rows->Locate("IDUNICO", platform::TVariant(id), 0)) return {};
  return {id, rows->FieldByName("TITOLO")->AsString()};
}

// The order carries meaning: NumeroCategoriaArchivio turns the position into the archive's
// category number.
const std::vector<std::string>& TabelleEntita() {
  static const std::vector<std::string> tables = {"LUOGHI", "SOGGETTI", "SOFTWARE", "HARDWARE"};
  return tables;
}

bool TabellaEntita(const std::string& table) {
  for (const std::string& name : TabelleEntita())
    if (name == table) return true;
  return false;
}

// The window's component on "ID" + T, when it has one.
arca::TArcaTable* CollegamentiFinestra(TTabellePratica& tabelle, const std::string& table) {
  for (arca::TArcaTable* links : tabelle.TabelleCollegamenti())
    if (links->TableName() == "ID" + table) return links;
  return nullptr;
}

// Links the risk, selected, to every row of T (only rows below a root when T is a tree).
void CollegaRischio(TTabellePratica& tabelle, const TCategoria& category, int32_t risk) {
  // This check also covers a category that was not found, and it keeps an arbitrary title from
  // being used as a table name.
  if (!TabellaEntita(category.Tabella)) return;
  auto rows = TabellaSeparata(tabelle, category.Tabella);
  auto links = TabellaSeparata(tabelle, "ID" + category.Tabella);
  // The presence of a PADRE field tells a tree from a flat table. In a tree the rows with PADRE 0
  // or less are headings and get no link.
  const bool tree = rows->FindField("PADRE") != nullptr;
  for (rows->First(); !rows->Eof(); rows->Next()) {
    if (tree && Intero(*rows, "PADRE") <= 0) continue;
    links->Append();
    links->FieldByName("ID")->SetAsInteger(Intero(*rows, "IDUNICO"));
    // IDRISCHIO holds the number as text, which is why EliminaRischio filters on a string.
    links->FieldByName("IDRISCHIO")->SetAsString(std::to_string(risk));
    links->FieldByName("SELEZIONATO")->SetAsBoolean(true);
    links->Post();
  }
}

void Aggiorna(TTabellePratica& tabelle, const TCategoria& category) {
  if (arca::TArcaTable* links = CollegamentiFinestra(tabelle, category.Tabella)) links->Refresh();
  tabelle.ArcaTableRISCHI->Refresh();
}

// The highest ORDINE among the category's rows, 0 for none.
int32_t UltimoOrdine(TTabellePratica& tabelle, int32_t category) {
  auto rows = TabellaSeparata(tabelle, "RISCHI");
  // The range has one value at both ends, so the loop sees just the rows with that leading key.
  // With ORDINE 1, 2 and 5 the result is 5, and an appended risk gets 6.
  rows->SetRange({platform::TVariant(category)}, {platform::TVariant(category)});
  int32_t last = 0;
  for (rows->First(); !rows->Eof(); rows->Next()) last = std::max(last, Intero(*rows, "ORDINE"));
  return last;
}

// Appends a risk of the activity under the category (its fields copied from source when given),
// links it and returns its IDUNICO.
int32_t AggiungiRischio(TTabellePratica& tabelle, const TCategoria& category, int32_t order,
                        platform::TDataSet* source = nullptr) {
  // The activity's current row supplies ID, so the right activity has to be current. The new
  // risk's row stays current after Post, which is how its IDUNICO can be read for the links.
  arca::TArcaTable& risks = *tabelle.ArcaTableRISCHI;
  risks.Append();
  risks.FieldByName("ID")->SetAsInteger(Intero(*tabelle.ArcaTableBANCHEDATI, "IDUNICO"));
  risks.FieldByName("ORDINE")->SetAsInteger(order);
  risks.FieldByName("PADRE")->SetAsInteger(category.Id);
  risks.FieldByName("TIPO")->SetAsInteger(0);
  // The copied fields leave out the identifiers, the order and the parent, so a risk from the
  // archive keeps the values set above for this practice.
  if (source != nullptr)
    for (const char* field : {"TITOLO", "PROBABILITARISCHIO", "ENTITADANNORISCHIO",
                              "VALUTAZIONERISCHIO", "DESCRIZIONE", "MISURE"})
      risks.FieldByName(field)->AssignField(*source->FieldByName(field));
  risks.Post();
  const int32_t risk = Intero(risks, "IDUNICO");
  CollegaRischio(tabelle, category, risk);
  return risk;
}

void NuovoRischio(TTabellePratica& tabelle, const TCategoria& category, int32_t order) {
  const int32_t risk = AggiungiRischio(tabelle, category, order);
  Aggiorna(tabelle, category);
  // The refresh in Aggiorna may leave another row current, so the new risk is looked up by its
  // key.
  tabelle.ArcaTableRISCHI->Locate("IDUNICO", platform::TVariant(risk), 0);
}

// The archive's number of the category: by its entity table, else the current row's PADRE when
// not 0, else its TIPO.
int32_t NumeroCategoriaArchivio(arca::TArcaTable& risks, const TCategoria& category) {
  const std::vector<std::string>& tables = TabelleEntita();
  // LUOGHI gives 1, SOGGETTI 2, SOFTWARE 3 and HARDWARE 4.
  for (size_t i = 0; i < tables.size(); ++i)
    if (tables[i] == category.Tabella) return int32_t(i) + 1;
  const int32_t padre = Intero(risks, "PADRE");
  return padre != 0 ? padre : Intero(risks, "TIPO");
}

// Splits a picked list at "; " and drops words that are not plain digits. For "12; 7" the first
// word ends at 2, the next starts at 4, and the result is 12 and 7. Words are limited to nine
// digits, so the largest value, 999999999, fits in an int32_t and std::stoi cannot overflow.
std::vector<int32_t> Chiavi(const std::string& list) {
  std::vector<int32_t> keys;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find("; ", start);
    if (end == std::string::npos) end = list.size();
    const std::string word = list.substr(start, end - start);
    if (!word.empty() && word.size() < 10 &&
        word.find_first_not_of("0123456789") == std::string::npos)
      keys.push_back(std::stoi(word));
    start = end + 2;
  }
  return keys;
}

}  // namespace

std::string TestoValutazioneRischio(int32_t value) {
  // The cases are the products of two factors from 1 to 4. Values such as 5, 7 or 10 cannot arise
  // that way and give an empty text.
  switch (value) {
    case 1:
      return "Molto basso (1)";
    case 2:
    case 3:
      return "Basso (" + std::to_string(value) + ")";
    case 4:
    case 6:
    case 8:
      return "Medio (" + std::to_string(value) + ")";
    case 9:
    case 12:
      return "Alto (" + std::to_string(value) + ")";
    case 16:
      return "Altissimo (16)";
    default:
      return {};
  }
}

void TestoCampoValutazioneRischio(platform::TField* sender, std::string& text, bool) {
  // Null is tested first so that an unrated risk shows nothing.
  text = sender->IsNull() ? std::string() : TestoValutazioneRischio(sender->AsInteger());
}

void AppendiRischio(TTabellePratica& tabelle) {
  const TCategoria category = Categoria(tabelle);
  if (category.Id == 0) return;
  NuovoRischio(tabelle, category, UltimoOrdine(tabelle, category.Id) + 1);
}

void InserisciRischio(TTabellePratica& tabelle) {
  arca::TArcaTable& risks = *tabelle.ArcaTableRISCHI;
  if (!RigaRischio(risks)) {
    AppendiRischio(tabelle);
    return;
  }
  const TCategoria category = Categoria(tabelle);
  if (category.Id == 0) return;
  const int32_t n = Intero(risks, "ORDINE");
  auto rows = TabellaSeparata(tabelle, "RISCHI");
  rows->SetRange({platform::TVariant(category.Id)}, {platform::TVariant(category.Id)});
  // Makes room from the end backwards: with ORDINE 1, 2, 3, 4 and n = 2, 4 becomes 5, 3 becomes 4,
  // 2 becomes 3, and the loop stops at 1, leaving 2 free. Going backwards, a raised row moves away
  // from the rows still to be visited; going forwards it could be met again. The early stop needs
  // the rows sorted by ORDINE.
  for (rows->Last(); !rows->Bof();) {
    if (Intero(*rows, "ORDINE") < n) break;
    rows->Edit();
    rows->FieldByName("ORDINE")->SetAsInteger(Intero(*rows, "ORDINE") + 1);
    rows->Post();
    rows->Prior();
  }
  NuovoRischio(tabelle, category, n);
}

void DuplicaRischio(TTabellePratica& tabelle) {
  arca::TArcaTable& risks = *tabelle.ArcaTableRISCHI;
  if (!RigaRischio(risks)) return;
  // Taken before the copy is made. If the category is not found the risk is still copied, but
  // without links.
  const TCategoria category = Categoria(tabelle);
  DuplicaRigaCorrente(risks);
  const int32_t copy = Intero(risks, "IDUNICO");
  risks.Edit();
  // The copy's own IDUNICO becomes its ORDINE, so copy 57 gets 57 and no other rows are
  // renumbered.
  risks.FieldByName("ORDINE")->SetAsInteger(copy);
  risks.Post();
  CollegaRischio(tabelle, category, copy);
  Aggiorna(tabelle, category);
  risks.Locate("IDUNICO", platform::TVariant(copy), 0);
}

void EliminaRischio(TTabellePratica& tabelle) {
  arca::TArcaTable& risks = *tabelle.ArcaTableRISCHI;
  if (!RigaRischio(risks)) return;
  if (!platform::ConfermaSiNo("Eliminare il rischio selezionato?", platform::mbNo)) return;
  const TCategoria category = Categoria(tabelle);
  const std::string risk = risks.FieldByName("IDUNICO")->AsString();
  if (TabellaEntita(category.Tabella)) {
    auto links = TabellaSeparata(tabelle, "ID" + category.Tabella);
    // The loop below deletes until the table looks empty, so this filter is what limits it to the
    // links of one risk.
    FiltraCampo(*links, "IDRISCHIO", risk);
    links->First();
    while (!links->IsEmpty()) links->Delete();
  }
  risks.Delete();
  Aggiorna(tabelle, category);
}

void AppendiRischioDaArchivio(TTabellePratica& tabelle) {
  arca::TArcaTable& risks = *tabelle.ArcaTableRISCHI;
  const TCategoria category = Categoria(tabelle);
  if (category.Id == 0) return;
  std::string list;
  const bool chosen = SelezionaDaTabella(cSystemPath + "/RISCHI.DAT", "TITOLO", list, false, true,
                                         NumeroCategoriaArchivio(risks, category));
  if (!chosen) return;
  risks.Refresh();
  const std::vector<int32_t> keys = Chiavi(list);
  if (keys.empty()) return;
  arca::TArcaTable archive(nullptr);
  ApriTabellaDB(archive, nullptr, cSystemPath, "RISCHI", "", false, false);
  // The highest number is read once and then counted up. A picked key that is no longer in the
  // archive is skipped before ++order runs, so it leaves no gap.
  int32_t order = UltimoOrdine(tabelle, category.Id);
  int32_t last = 0;
  for (const int32_t key : keys)
    if (archive.Locate("IDUNICO", platform::TVariant(key), 0))
      last = AggiungiRischio(tabelle, category, ++order, &archive);
  Aggiorna(tabelle, category);
  // last stays 0 when no picked key was found, and the current row is then left as the refresh put
  // it.
  if (last != 0) risks.Locate("IDUNICO", platform::TVariant(last), 0);
}

// The paragraphs run from the lightest level to the heaviest and are separated by blank lines.
std::string AiutoImpatto() {
  return "LIEVE: se le persone interessate non subirebbero alcun inconveniente o subirebbero "
         "inconvenienti superabili senza difficoltà (esempio: riutilizzo dei dati per scopi di "
         "pubblicità mirata per beni di consumo di tutti i giorni\n\n"
         "MEDIO: se le persone interessate subirebbero inconvenienti significativi, superabili "
         "nonostante alcune difficoltà (esempio: diffamazione, rifiuto temporaneo di accesso a "
         "servizi amministrativi o commerciali, pubblicità mirata su aspetti della vita privata, "
         "intimidazione sui social network)\n\n"
         "GRAVE: se le persone interessate subirebbero conseguenze significative, superabili solo "
         "con difficoltà (esempio: appropriazione indebita di denaro, perdita di lavoro o di "
         "incarichi, ricatti, cyberbullismo ecc.)\n\n"
         "MOLTO GRAVE: se le persone interessate subirebbero conseguenze significative, anche "
         "irrimediabili, che potrebbero non superare (esempio: rischio finanziario con ingenti "
         "debiti, impossibilità a proseguire l’attività lavorativa, perdita di prove in "
         "contenzioso, perdita di accesso a infrastrutture vitali, sanzione penale, sequestro di "
         "persona, perdita di legami familiari ecc.)";
}

std::string AiutoProbabilita() {
  return "IMPROBABILE: se non appare possibile che le fonti di rischio considerate possano creare "
         "una minaccia (ad esempio il furto di supporti cartacei conservati in un locale "
         "dell'organizzazione il cui accesso è controllato da badge e codice d'accesso)\n\n"
         "POCO PROBABILE: se appare difficile che le fonti di rischio considerate possano creare "
         "una minaccia (ad esempio il furto di supporti cartacei conservati in un locale "
         "dell'organizzazione il cui accesso è controllato da badge)\n\n"
         "PROBABILE: se appare possibile che le fonti di rischio considerate possano creare una "
         "minaccia (ad esempio: il furto di supporti cartacei conservati negli uffici di "
         "un'organizzazione il cui accesso è controllato da una persona alla reception)\n\n"
         "MOLTO PROBABILE: se appare estremamente facile che le fonti di rischio considerate "
         "possano creare una minaccia (ad esempio il furto di supporti cartacei conservati nella "
         "sala pubblica dell'organizzazione)";
}

}  // namespace tessaro
