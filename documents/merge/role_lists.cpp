/*
 * Writes the lists that depend on one subject id by scanning the practice's tables and keeping the
 * rows that name this subject. CompilaIncarichi adds the results to the copy's variables:
 * Descrizioni serves equipment and places, while Trattamenti joins links to activities and words
 * the rights with TestoDiritti. CompilaSoggetti clears the same variables when it starts, so it
 * has to run before CompilaIncarichi.
 */
#include "documents/merge/role_lists.h"

#include <vector>

#include "dbengine/components/arca_table.h"
#include "documents/merge/merge_records.h"
#include "documents/merge/merge_tables.h"
#include "documents/merge/stampa_documenti.h"
#include "platform/data/field.h"

namespace tessaro {
namespace {

// A missing or null field counts as no match. The null test comes before the comparison so that a
// field left blank is not taken for subject 0.
bool Uguale(const platform::TDataSet& table, const char* name, int32_t k) {
  const platform::TField* field = table.FindField(name);
  return field != nullptr && !field->IsNull() && field->AsInteger() == k;
}

class TElenco {
 public:
  void Riga(const std::string& line) {
    // The separator goes in front of a line, so the text has no trailing CR LF and a list without
    // rows stays empty.
    if (!FText.empty()) FText += "\r\n";
    FText += line;
  }
  const std::string& Testo() const { return FText; }

 private:
  std::string FText;
};

// "- " + DESCRIZIONE of every row of the table whose field holds k.
std::string Descrizioni(const std::string& sessionName, const std::string& folder,
                        const char* tableName, const char* fieldName, int32_t k) {
  arca::TArcaTable table;
  ApriTabellaStampa(table, sessionName, folder, tableName);
  TElenco list;
  for (table.First(); !table.Eof(); table.Next())
    if (Uguale(table, fieldName, k)) list.Riga("- " + table.FieldByName("DESCRIZIONE")->Text());
  return list.Testo();
}

std::string Trattamenti(const std::string& sessionName, const std::string& folder, int32_t k) {
  arca::TArcaTable links;
  arca::TArcaTable activities;
  ApriTabellaStampa(links, sessionName, folder, "IDBANCHEDATI");
  ApriTabellaStampa(activities, sessionName, folder, "BANCHEDATI");
  TElenco list;
  for (links.First(); !links.Eof(); links.Next()) {
    if (InteroTollerante(links.FieldByName("IDSOGGETTO")->Text()) != k) continue;
    const bool l = CampoVero(links, "SELEZIONATOL"), m = CampoVero(links, "SELEZIONATOM"),
               i = CampoVero(links, "SELEZIONATOI"), c = CampoVero(links, "SELEZIONATOC");
    if (!(l || m || i || c)) continue;
    // Searched last, after the cheaper tests on subject and rights. A link whose activity is not
    // found is left out, since there is no description to print.
    if (!activities.Locate("IDUNICO", links.FieldByName("ID")->AsVariant(), {})) continue;
    list.Riga("- " + activities.FieldByName("DESCRIZIONE")->Text() + " (" +
              TestoDiritti(l, m, i, c) + ")");
  }
  return list.Testo();
}

}  // namespace

std::string TestoDiritti(bool lettura, bool modifica, bool inserimento, bool cancellazione) {
  std::vector<std::string> words;
  if (lettura) words.push_back("LETTURA");
  if (modifica) words.push_back("MODIFICA");
  if (inserimento) words.push_back("INSERIMENTO");
  if (cancellazione) words.push_back("CANCELLAZIONE");
  if (words.empty()) return {};
  if (words.size() == 1) return "SOLO " + words.front();
  std::string text = words.front();
  // Handles the middle words alone: three rights take one turn and give "LETTURA; MODIFICA e
  // INSERIMENTO", while two take none and are joined by " e ".
  for (std::size_t n = 1; n + 1 < words.size(); ++n) text += "; " + words[n];
  return text + " e " + words.back();
}

void CompilaIncarichi(const std::string& sessionName, const std::string& folder, int32_t k,
                      TVariabiliStampa& variabili) {
  variabili.Aggiungi("INCARICATO.TRATTAMENTI", Trattamenti(sessionName, folder, k));
  variabili.Aggiungi("RMAN.HARDWARE",
                     Descrizioni(sessionName, folder, "HARDWARE", "RESPONSABILEMANUTENZIONE", k));
  variabili.Aggiungi("RBKUP.BANCHEDATI", {});
  variabili.Aggiungi("RC.HARDWARE",
                     Descrizioni(sessionName, folder, "HARDWARE", "RESPONSABILECREDENZIALI", k));
  variabili.Aggiungi("RAL.LUOGHI", Descrizioni(sessionName, folder, "LUOGHI", "RESPONSABILE", k));
  variabili.Aggiungi("IOUT.BANCHEDATI", {});
}

}  // namespace tessaro
