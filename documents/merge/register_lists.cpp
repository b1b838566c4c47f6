/*
 * Builds the register's texts by walking the practice's tables and appending tagged lines to a
 * string. DatiEstesiRegistro steps through BANCHEDATI and hands each row to DatiAttivita, which
 * turns coded fields into words, takes the risks from rows the caller has already read and asks
 * ElencoIncaricati for the people. ElencoIncaricatiRegistro follows the link table IDBANCHEDATI
 * across activities instead. Both lists of people drop a link for which Diritti finds no right.
 */
#include "documents/merge/register_lists.h"

#include <array>
#include <memory>

#include "dbengine/components/arca_query.h"
#include "dbengine/components/arca_table.h"
#include "documents/merge/merge_records.h"
#include "documents/merge/merge_tables.h"
#include "documents/merge/risk_lists.h"
#include "documents/merge/risk_texts.h"
#include "documents/merge/subject_blocks.h"
#include "platform/data/field.h"

namespace tessaro {
namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kLegenda =
    "<ITALIC>Legenda: L=Lettura   M=Modifica   I=Inserimento   C=Cancellazione</ITALIC>";

// The letters of the access rights set on the link row.
std::string Diritti(const platform::TDataSet& row) {
  std::string letters;
  // The twelfth character of each field name is the letter itself, so the names must keep this
  // length and ending. With SELEZIONATOL and SELEZIONATOI set the result is "LI", in the order
  // used by kLegenda.
  for (const char* flag : {"SELEZIONATOL", "SELEZIONATOM", "SELEZIONATOI", "SELEZIONATOC"})
    if (CampoVero(row, flag)) letters += flag[11];
  return letters;
}

void Apri(arca::TArcaTable& table, const TTabelleElenchi& pratica, const char* name) {
  ApriTabellaStampa(table, pratica.SessionName, pratica.Folder, name);
}

std::string Riga(const std::string& label, const std::string& value) {
  return "<ITALIC>" + label + "</ITALIC>" + value + kCrLf;
}

// The three threats of the activity with their sources, impact and probability.
std::string AnalisiMinacce(const platform::TDataSet& activity) {
  struct TMinaccia {
    const char* Titolo;
    const char* Prefisso;
  };
  // Each prefix is joined to FONTI, IMPATTO and PROBABILITA to give the field names: ACCILL reads
  // ACCILLFONTI, ACCILLIMPATTO and ACCILLPROBABILITA. A further threat needs three such fields in
  // the activity's row.
  static constexpr std::array<TMinaccia, 3> kMinacce = {
      {{"- ACCESSO ILLEGITTIMO AI DATI", "ACCILL"},
       {"- MODIFICHE NON AUTORIZZATE AI DATI", "MODIND"},
       {"- CANCELLAZIONE O DISTRUZIONE DEI DATI", "CANCDATI"}}};
  const auto intero = [&](const std::string& name) {
    return InteroTollerante(TestoCampo(activity, name));
  };
  std::string text =
      std::string("<UNDERLINE>Analisi dei rischi relativi al trattamento</UNDERLINE>") + kCrLf +
      kCrLf;
  for (const TMinaccia& minaccia : kMinacce) {
    const std::string prefix = minaccia.Prefisso;
    text += std::string(minaccia.Titolo) + kCrLf + kCrLf;
    text += Riga("Possibili fonti di rischio: ", FontiRischio(intero(prefix + "FONTI")));
    text += Riga("Impatto sui soggetti interessati: ", TestoImpatto(intero(prefix + "IMPATTO")));
    // The extra CR LF leaves a blank line after the threat, which also parts the last one from
    // what DatiAttivita appends next.
    text +=
        Riga("Probabilità del rischio: ", TestoProbabilita(intero(prefix + "PROBABILITA"))) + kCrLf;
  }
  return text;
}

std::string DatiAttivita(const TTabelleElenchi& pratica, const std::vector<TRischio>& rischi,
                         const platform::TDataSet& activity) {
  const auto testo = [&](const char* name) { return TestoCampo(activity, name); };
  // Codes start at 1, so value 2 gives texts[1]; a value outside 1 to 3 gives null and the caller
  // leaves the text out. The array is a temporary of the call, but the returned pointer is to a
  // string literal and stays valid after it.
  const auto scelta = [&](const char* name, const std::array<const char*, 3>& texts) {
    const int32_t value = InteroTollerante(testo(name));
    return value >= 1 && value <= static_cast<int32_t>(texts.size()) ? texts[value - 1] : nullptr;
  };
  std::string text =
      "<BOLD><UNDERLINE><BIG>" + testo("DESCRIZIONE") + "</BIG></UNDERLINE></BOLD>" + kCrLf + kCrLf;
  for (const auto& [name, label] :
       {std::pair{"DATACREAZIONE", "Data di creazione: "},
        std::pair{"DATALASTUPDATE", "Data di ultimo aggiornamento: "}}) {
    const platform::TField* field = activity.FindField(name);
    // A missing or null date drops the whole line, label included.
    if (field != nullptr && !field->IsNull()) text += Riga(label, field->Text());
  }
  if (const char* natura = scelta("NATURADATI", {"COMUNI", "PARTICOLARI", "CONDANNE PENALI"}))
    text += Riga("Natura dei dati trattati: ", natura);
  text += "<ITALIC>Modalità del trattamento: </ITALIC>";
  if (const char* supporto =
          scelta("SUPPORTO", {"ELETTRONICO; ", "CARTACEO; ", "ELETTRONICO E CARTACEO; "}))
    text += supporto;
  const int32_t cifratura = InteroTollerante(testo("CIFRATURA"));
  if (cifratura == 1) text += std::string("NON CIFRATO.") + kCrLf;
  if (cifratura == 2) text += std::string("CIFRATO.") + kCrLf;
  text += Riga("Finalità perseguite: ", testo("FINALITA"));
  text += Riga("Categorie di soggetti interessati: ", testo("INTERESSATI"));
  text += Riga("Categorie di dati trattati: ", testo("CATDATI"));
  if (!testo("DESTINATARI").empty())
    text += Riga("Categorie di destinatari: ", testo("DESTINATARI"));
  if (CampoVero(activity, "PAESIEXTRAUE"))
    text += Riga("Trasferimenti dati verso paesi terzi: ", testo("NOTEPAESIEXTRAUE"));
  text += Riga("Termini ultimi previsti per la cancellazione: ", testo("TERMINICANCELLAZIONE"));
  const std::string responsabili = testo("RESPONSABILITRATTAMENTO");
  // Both branches leave one blank line: the line before has already ended itself, so a bare CR LF
  // is enough when nobody is named.
  text += responsabili.empty() ? kCrLf
                               : Riga("Responsabile del trattamento dati: ", responsabili) + kCrLf;
  if (CampoVero(activity, "STAMPAANALISI")) text += AnalisiMinacce(activity);
  const int32_t id = InteroTollerante(testo("IDUNICO"));
  if (CampoVero(activity, "STAMPAMISURE")) text += AnalisiRischi(rischi, id) + kCrLf + kCrLf;
  if (CampoVero(activity, "STAMPAINCARICATI")) {
    const std::string incaricati = ElencoIncaricati(pratica, id);
    // An empty list means nobody has a right on this activity, and then the extra line break is
    // left out too.
    if (!incaricati.empty()) text += incaricati + kCrLf;
  }
  return text;
}

// Deletes the in-memory table when it exists.
void EliminaTabellaMemoria(const char* name) {
  arca::TArcaTable table;
  table.SetDatabaseName("Memory");
  table.SetTableName(name);
  // Exists is asked first because a statement that failed may have left no table to delete.
  if (table.Exists()) table.DeleteTable();
}

// The query of the persons in charge; frees the query and then its in-memory result table.
class TElencoTemporaneo {
 public:
  TElencoTemporaneo() : FQuery(std::make_unique<arca::TArcaQuery>()) {}
  ~TElencoTemporaneo() {
    // An exception leaving a destructor would end the program, also while the error of a failed
    // ExecSQL is still unwinding, hence the catch. The query goes first so that it no longer uses
    // the result table when that table is deleted.
    try {
      FQuery.reset();
      EliminaTabellaMemoria("TMPELENCO");
    } catch (const std::exception&) {
      // The list was not made; the merge reports the query's own error.
    }
  }
  arca::TArcaQuery& Query() { return *FQuery; }

 private:
  std::unique_ptr<arca::TArcaQuery> FQuery;
};

}  // namespace

// Follows the links in table order and starts a heading when the activity differs from the one
// before. Links of one activity must stand next to each other to share a heading: activities 3, 3,
// 5 give two headings, 3, 5, 3 give three.
std::string ElencoIncaricatiRegistro(const TTabelleElenchi& pratica) {
  arca::TArcaTable links;
  arca::TArcaTable activities;
  arca::TArcaTable subjects;
  Apri(links, pratica, "IDBANCHEDATI");
  Apri(activities, pratica, "BANCHEDATI");
  Apri(subjects, pratica, "SOGGETTI");
  std::string text;
  bool located = false;
  int32_t previous = 0;
  bool listed = false;
  for (links.First(); !links.Eof(); links.Next()) {
    const std::string rights = Diritti(links);
    if (rights.empty()) continue;
    const platform::TVariant id = links.FieldByName("ID")->AsVariant();
    activities.Locate("IDUNICO", id, {});
    const std::string subject = TestoCampo(links, "IDSOGGETTO");
    // A zero is accepted just when the text is exactly "0", so an IDSOGGETTO that reads as zero
    // for another reason starts no search.
    if (int32_t k = InteroTollerante(subject);
        (k != 0 || subject == "0") && subjects.Locate("IDUNICO", platform::TVariant(k), {}))
      located = true;
    // One CR LF ends the previous person's line; a change of activity adds a second, which makes
    // the blank line before its heading.
    if (!text.empty()) text += kCrLf;
    const int32_t activity = InteroTollerante(TestoCampo(activities, "IDUNICO"));
    // The flag is needed because previous starts at 0: without it, a first activity whose id is 0
    // would get no heading.
    if (!listed || activity != previous) {
      if (!text.empty()) text += kCrLf;
      text +=
          "<UNDERLINE>" + TestoCampo(activities, "DESCRIZIONE") + "</UNDERLINE>" + kCrLf + kCrLf;
      previous = activity;
      listed = true;
    }
    text += " - " + (located ? TestoCampo(subjects, "RAGIONESOCIALE") : std::string()) + "\t\t" +
            rights;
  }
  // Unlike ElencoIncaricati, this returns the heading and the legend even when no link has a
  // right.
  return std::string(
             "Elenco dei trattamenti, incaricati al trattamento e relativi diritti di "
             "accesso:") +
         kCrLf + kCrLf + text + kCrLf + kCrLf + kLegenda;
}

std::string DatiEstesiRegistro(const TTabelleElenchi& pratica,
                               const std::vector<TRischio>& rischi) {
  arca::TArcaTable activities;
  Apri(activities, pratica, "BANCHEDATI");
  std::string text;
  for (activities.First(); !activities.Eof();) {
    text += DatiAttivita(pratica, rischi, activities);
    // Next runs inside the body so that Eof already tells whether another activity follows, and
    // the separator is not written after the last one.
    activities.Next();
    if (!activities.Eof()) text += kCrLf;
  }
  return TogliACapoFinali(text);
}

std::string ElencoIncaricati(const TTabelleElenchi& pratica, int32_t a) {
  // Created before the statement is set up, so the in-memory table is removed on both returns and
  // also when ExecSQL raises. Each run fills the same table name, so the previous result has to be
  // gone before the next activity is listed.
  TElencoTemporaneo temporaneo;
  arca::TArcaQuery& query = temporaneo.Query();
  query.SetSessionName(pratica.SessionName);
  query.SetDatabaseName(pratica.Folder);
  // The activity's id is an integer of the table: no user text enters the statement.
  query.SetSQL(std::string("SELECT SOGGETTI.RAGIONESOCIALE,IDBANCHEDATI.* INTO ") +
               "\"\\MEMORY\\TMPELENCO\"" +
               " FROM IDBANCHEDATI LEFT JOIN SOGGETTI ON "
               "CAST(SOGGETTI.IDUNICO AS VARCHAR(20))=IDSOGGETTO WHERE IDBANCHEDATI.ID=" +
               std::to_string(a) + " ORDER BY RAGIONESOCIALE");
  // The left join keeps a link without a matching subject, which then has rights but a null
  // RAGIONESOCIALE. The cast lets the subject's IDUNICO be compared with IDSOGGETTO as text.
  query.ExecSQL();
  // The query shows the table it filled.
  std::string text;
  for (query.First(); !query.Eof(); query.Next()) {
    const std::string rights = Diritti(query);
    if (rights.empty()) continue;
    if (!text.empty()) text += kCrLf;
    text += " - " + rights + "\t" + TestoCampo(query, "RAGIONESOCIALE");
  }
  // Heading and legend are added after this test, so links without rights give a wholly empty
  // text, which DatiAttivita checks for.
  if (text.empty()) return {};
  return std::string(
             "<UNDERLINE>Incaricati al trattamento e relativi diritti di accesso"
             "</UNDERLINE>") +
         kCrLf + kCrLf + text + kCrLf + kCrLf + kLegenda;
}

}  // namespace tessaro
