/*
 * Fills the variables whose values are lists over a whole practice rather than data of the record
 * being merged. The risk rows are read once into memory and serve several lists, while the other
 * lists get the session and folder and read their tables themselves. It runs for each copy of the
 * template, so the lists are built anew every time.
 */
#include "documents/merge/practice_lists.h"

#include "dbengine/components/arca_table.h"
#include "documents/merge/keeper_lists.h"
#include "documents/merge/merge_records.h"
#include "documents/merge/merge_tables.h"
#include "documents/merge/risk_lists.h"
#include "documents/merge/stampa_documenti.h"
#include "documents/merge/training_list.h"

namespace tessaro {
namespace {

// "- " + DESCRIZIONE of every row of the table (with PADRE > 0 for a tree).
std::string Descrizioni(const TTabelleElenchi& pratica, const char* tableName, bool tree) {
  arca::TArcaTable table;
  ApriTabellaStampa(table, pratica.SessionName, pratica.Folder, tableName);
  std::string text;
  for (table.First(); !table.Eof(); table.Next()) {
    // In a tree, rows whose PADRE is 0, negative, empty or no number are left out.
    if (tree && InteroTollerante(TestoCampo(table, "PADRE")) <= 0) continue;
    // The break comes before each item except the first, so the text does not end in one; a table
    // without rows gives an empty text.
    if (!text.empty()) text += "\r\n";
    text += "- " + TestoCampo(table, "DESCRIZIONE");
  }
  return text;
}

}  // namespace

void CompilaElenchi(const TTabelleElenchi& pratica, TVariabiliStampa& variabili) {
  arca::TArcaTable table;
  ApriTabellaStampa(table, pratica.SessionName, pratica.Folder, "RISCHI");
  const std::vector<TRischio> rischi = LeggiRischi(table);
  // The table can close here, since the lists below work from the rows in memory.
  table.Close();
  // Uses the same public name for BANCHEDATI that NomeVariabileTabella gives to its fields.
  variabili.Aggiungi("REGISTROTRATTAMENTI.ELENCO", Descrizioni(pratica, "BANCHEDATI", false));
  variabili.Aggiungi("LUOGHI.ELENCO", Descrizioni(pratica, "LUOGHI", false));
  variabili.Aggiungi("HARDWARE.ELENCO", Descrizioni(pratica, "HARDWARE", true));
  // The number picks the category and does not follow the order of the calls: 1 places, 2
  // subjects, 3 software, 4 hardware.
  variabili.Aggiungi("RISCHI.HARDWARE.ELENCO", ElencoRischiCategoria(rischi, 4));
  variabili.Aggiungi("RISCHI.SOFTWARE.ELENCO", ElencoRischiCategoria(rischi, 3));
  variabili.Aggiungi("RISCHI.LUOGHI.ELENCO", ElencoRischiCategoria(rischi, 1));
  variabili.Aggiungi("RISCHI.SOGGETTI.ELENCO", ElencoRischiCategoria(rischi, 2));
  variabili.Aggiungi("REGISTROTRATTAMENTI.INCARICATI.ELENCO", ElencoIncaricatiRegistro(pratica));
  variabili.Aggiungi("REGISTROTRATTAMENTI.DATIESTESI", DatiEstesiRegistro(pratica, rischi));
  // Both responsible lists come from the same routine; only the field and the two headings differ,
  // and the singular also serves when no responsible is met.
  variabili.Aggiungi(
      "RMAN.ELENCO",
      ElencoResponsabiliHardware(
          pratica, "RESPONSABILEMANUTENZIONE",
          "L'amministratore di sistema, responsabile della gestione e della manutenzione degli "
          "strumenti elettronici è:",
          "Gli amministratori di sistema, responsabili della gestione e della manutenzione degli "
          "strumenti elettronici sono:"));
  variabili.Aggiungi(
      "RC.ELENCO",
      ElencoResponsabiliHardware(pratica, "RESPONSABILECREDENZIALI",
                                 "Il responsabile della custodia delle copie delle credenziali è:",
                                 "I responsabili della custodia delle copie delle credenziali "
                                 "sono:"));
  variabili.Aggiungi("FORMAZIONE.ELENCO", ElencoFormazione(pratica));
  variabili.Aggiungi("RISCHI.ELENCO", AnalisiRischi(rischi, 0));
  variabili.Aggiungi("RISCHI.PREVENZIONI.ELENCO", PrevenzioniRischi(rischi));
}

}  // namespace tessaro
