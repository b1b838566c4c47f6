/*
 * Upgrades the DESTINATARI archive and the base texts in steps, with the version stored in a table
 * telling which steps are still due. AggiornaArchivi checks the version, does the work and then
 * raises the version, so a later run passes the step by. The order matters, since the version one
 * step leaves is the one the next step looks for. The texts are edited by the callbacks in
 * TAzioniTestiBase; the code here supplies the file paths, the paragraph lists and the numbering
 * style.
 */
#include "app/schema/archive_upgrades.h"

#include <exception>

#include "app/schema/table_upgrade.h"
#include "app/settings/settings_globals.h"
#include "app/tables/table_routines.h"
#include "dbengine/components/arca_table.h"
#include "platform/data/field.h"

namespace tessaro {
namespace {

using TLista = std::vector<std::string>;

// These lists are handed to the callbacks as they stand; PassiRiscrittura decides which text gets
// which list. The kH and kR lists use the typographic apostrophe and the kV lists the straight
// one, which are different characters, so keep each as written.
const TLista kH1 = {"Dati personali oggetto del trattamento",
                    "Finalità, base giuridica e natura obbligatoria o facoltativa del trattamento",
                    "Titolare del trattamento",
                    "Destinatari dei dati personali",
                    "Trasferimenti dei dati",
                    "Modalità del trattamento e di conservazione dei dati",
                    "Durata del trattamento",
                    "Diritti dell’interessato"};
const TLista kH2 = {"Oggetto del trattamento",  "Finalità e base giuridica del trattamento",
                    "Modalità del trattamento", "Durata del trattamento",
                    "Titolare del trattamento", "Accesso ai dati",
                    "Comunicazione di dati",    "Trasferimento di dati",
                    "Diritti dell’interessato"};
const TLista kH3 = {
    "Dati personali oggetto del trattamento",
    "Finalità del trattamento, base giuridica e natura obbligatoria o facoltativa del trattamento",
    "Titolare del trattamento",
    "Modalità del trattamento e di conservazione dei dati",
    "Destinatari dei dati personali",
    "Trasferimenti dei dati",
    "Durata del trattamento",
    "Diritti dell’interessato"};
const TLista kH4 = {"Finalità del trattamento", "Modalità del trattamento",
                    "Durata del trattamento", "Titolare del trattamento",
                    "Diritti dell’interessato"};
const TLista kR1 = {"il diritto di ottenere la conferma dell’esistenza",
                    "il diritto di ottenere gratuitamente l’aggiornamento",
                    "il diritto di opporsi, in tutto o in parte al trattamento",
                    "il diritto di proporre reclamo ad una autorità"};
const TLista kR2 = {"il diritto di ottenere la conferma dell’esistenza",
                    "il diritto di ottenere gratuitamente l’accesso",
                    "il diritto di ottenere gratuitamente l’aggiornamento",
                    "il diritto di opporsi, in tutto o in parte al trattamento",
                    "il diritto di proporre reclamo ad una autorità"};
// The entries of kR2 without the first, four out of five. It must stay below kR2, because objects
// in one source file are initialised in the order of their definitions.
const TLista kR3(kR2.begin() + 1, kR2.end());
const TLista kC1 = {
    "Il responsabile del trattamento può avvalersi/non",
    "I dati oggetto del contratto richiamato saranno trattati",
    "Il trattamento sarà svolto dal #DATI-MANCANTI#",
    "Il responsabile del trattamento tratterà i dati personali",
    "Il Responsabile del trattamento garantisce",
    "Il Responsabile del trattamento adotta",
    "Il Responsabile del trattamento si impegna ad assistere il titolare del trattamento con",
    "Il Responsabile del trattamento si impegna ad assistere il titolare del trattamento nel",
    "Il Responsabile del Trattamento, al termine",
    "Il Responsabile del Trattamento metterà",
    "Il responsabile del trattamento informerà"};
const TLista kV1 = {"ottenere la conferma dell'esistenza o meno",
                    "ottenere l'indicazione: a) dell'origine dei dati personali",
                    "ottenere: a) l'aggiornamento, la rettificazione",
                    "opporsi, in tutto o in parte: a) per motivi legittimi"};
const TLista kV2 = {"ottenere dal titolare del trattamento la conferma",
                    "ottenere dal titolare del trattamento la rettifica",
                    "ottenere dal titolare del trattamento la cancellazione",
                    "ottenere dal titolare del trattamento la limitazione",
                    "ricevere in un formato strutturato",
                    "opporsi in qualsiasi momento,",
                    "diritto di non essere sottoposto",
                    "diritto di proporre reclamo"};

// These titles are also file names: the code adds the folder in front and ".nrv" behind, so
// changing a title changes the file that is looked for.
constexpr const char* kClienti = "Informativa sul trattamento dei dati personali (clienti)";
constexpr const char* kDipendenti =
    "Informativa sul trattamento dei dati personali (dipendenti e collaboratori)";
constexpr const char* kFornitori = "Informativa sul trattamento dei dati personali (fornitori)";
constexpr const char* kConsenso = "Consenso informato al trattamento dei dati personali";
constexpr const char* kIncarico = "Conferimento di incarico al responsabile del trattamento dati";

// One action of the rewrite: numbers, or letters in lower or upper case.
struct TAzione {
  enum TTipo { Numeri, Lettere, LettereMaiuscole } Tipo;
  // Points to one of the lists above and does not own it; those lists last as long as the program.
  const TLista* Paragrafi;
  const char* Carattere;
  bool Rientro;
};

// The actions for one text, run in the order listed. Velmaro picks the folder with that suffix,
// and Testo is the file name without its extension.
struct TPasso {
  bool Velmaro;
  const char* Testo;
  std::vector<TAzione> Azioni;
};

// Built at the first call and kept. The same title can occur twice, once per folder, with
// different lists: kClienti takes kH1 and kR1 in the plain folder but kV1 in the other.
const std::vector<TPasso>& PassiRiscrittura() {
  static const std::vector<TPasso> passi = {
      {false, kClienti, {{TAzione::Numeri, &kH1, ".", false}, {TAzione::Lettere, &kR1, ")", true}}},
      {false,
       kDipendenti,
       {{TAzione::Numeri, &kH2, ".", false}, {TAzione::Lettere, &kR2, ")", true}}},
      {false,
       kFornitori,
       {{TAzione::Numeri, &kH3, ".", false}, {TAzione::Lettere, &kR2, ")", true}}},
      {false,
       kConsenso,
       {{TAzione::Numeri, &kH4, ".", false}, {TAzione::Lettere, &kR3, ")", true}}},
      {true, kIncarico, {{TAzione::LettereMaiuscole, &kC1, ")", true}}},
      {true, kConsenso, {{TAzione::Numeri, &kH4, ".", false}, {TAzione::Lettere, &kR3, ")", true}}},
      {true, kClienti, {{TAzione::Numeri, &kV1, ")", true}}},
      {true, kDipendenti, {{TAzione::Lettere, &kV2, ")", true}}},
      {true,
       kFornitori,
       {{TAzione::Numeri, &kH4, ".", false}, {TAzione::Lettere, &kR3, ")", true}}}};
  return passi;
}

// Only names the table and leaves it unopened; the caller owns it.
std::unique_ptr<arca::TArcaTable> Archivio(const std::string& systemPath,
                                           const std::string& tableName) {
  auto table = std::make_unique<arca::TArcaTable>();
  table->SetDatabaseName(systemPath);
  table->SetTableName(tableName);
  return table;
}

// A negative minor accepts any minor version: (1, -1) holds for 1.0 as well as 1.7.
bool Versione(arca::TArcaTable& table, int major, int minor) {
  return table.UserMajorVersion() == major && (minor < 0 || table.UserMinorVersion() == minor);
}

// At version major.minor: the recipient appended, then version 2.toMinor.
void AggiungiDestinatario(const std::string& systemPath, int major, int minor, int toMinor,
                          const std::string& descrizione) {
  auto table = Archivio(systemPath, "DESTINATARI");
  // At any other version nothing is added, which keeps the recipient from being appended again on
  // later runs.
  if (!Versione(*table, major, minor)) return;
  ApriTabellaDB(*table, nullptr, systemPath, "DESTINATARI", "", false, false);
  table->Append();
  table->FieldByName("PADRE")->SetAsInteger(0);
  table->FieldByName("DESCRIZIONE")->SetAsString(descrizione);
  table->Post();
  // Closed before the restructuring, which the AUTOUPDATE steps likewise call on a table they have
  // not opened.
  table->Close();
  RistrutturaTabella(*table, 2, toMinor);
}

// Keeps a standard exception from one action, such as one raised for a single text, from stopping
// the actions after it.
void Esegui(const std::function<void()>& azione) {
  try {
    azione();
  } catch (const std::exception&) {
    // the next action runs
  }
}

void RiscriviTesti(const std::string& baseFolder, const TAzioniTestiBase& azioni) {
  for (const TPasso& passo : PassiRiscrittura()) {
    // With the base folder "/testi/Base", a Velmaro step looks in "/testi/BaseVelmaro/" and the
    // others in "/testi/Base/".
    const std::string file =
        baseFolder + (passo.Velmaro ? "Velmaro" : "") + "/" + passo.Testo + ".nrv";
    for (const TAzione& azione : passo.Azioni)
      Esegui([&] {
        // Numbers have a callback of their own; both letter styles share the other one, whose last
        // argument is true for capitals.
        if (azione.Tipo == TAzione::Numeri)
          azioni.RinumeraTestiBase(file, *azione.Paragrafi, azione.Carattere, azione.Rientro);
        else
          azioni.RinumeraAlfaTestiBase(file, *azione.Paragrafi, azione.Carattere, azione.Rientro,
                                       azione.Tipo == TAzione::LettereMaiuscole);
      });
  }
}

}  // namespace

void AggiornaArchivi(const std::string& systemPath, const std::string& baseFolder,
                     const TAzioniTestiBase& azioni) {
  // Takes DESTINATARI from 1.0 to 2.1, the version that the last step below expects. An archive at
  // 1.0 therefore gets both recipients in one run, one at 2.1 only the second.
  AggiungiDestinatario(systemPath, 1, 0, 1, "Consulenti del lavoro");
  auto autoUpdate = Archivio(systemPath, "AUTOUPDATE");
  // Both callbacks must be set. Otherwise the step is left out and the version stays at 1, so a
  // later call that has them can still do it.
  if (azioni.RinumeraTestiBase && azioni.RinumeraAlfaTestiBase && Versione(*autoUpdate, 1, -1)) {
    RiscriviTesti(baseFolder, azioni);
    // Reached even when single texts failed, because Esegui holds back their exceptions.
    RistrutturaTabella(*autoUpdate, 2, 0);
  }
  // An archive that was at 1 comes here at 2.0 in the same run. If the step above was left out,
  // the version is still 1 and this one does not run either.
  if (azioni.SostituisciInTestiBase && Versione(*autoUpdate, 2, -1)) {
    Esegui([&] {
      // Concerns the consent text of the plain folder only.
      azioni.SostituisciInTestiBase(baseFolder + "/" + kConsenso + ".nrv", "#DATI-MANCANTI#",
                                    "$SELEZIONA-TRATTAMENTI$");
    });
    RistrutturaTabella(*autoUpdate, 3, 0);
  }
  AggiungiDestinatario(systemPath, 2, 1, 2, "Centro servizi esterno");
}

std::string CartellaBaseTesti() {
  std::string base = cTestiPath;
  if (lEdizioneVelmaro) {
    // The last occurrence is removed, so the same word in a parent folder's name stays:
    // "/Velmaro/BaseVelmaro" becomes "/Velmaro/Base". RiscriviTesti adds the suffix itself where a
    // step needs it, so it has to start from the plain folder.
    const size_t suffix = base.rfind("Velmaro");
    if (suffix != std::string::npos) base.erase(suffix, 7);
  }
  return base;
}

}  // namespace tessaro
