// The practice-wide lists of the merge on a sample practice with a record of every kind they read.
#include <gtest/gtest.h>

#include "documents/merge/practice_lists.h"
#include "documents/merge/risk_texts.h"
#include "tests/documents/merge/practice_fixture.h"

namespace tessaro {
namespace {

// Builds one practice whose rows refer to each other through IDUNICO, so a parent is inserted
// first and its number looked up before its children are written. The expected texts in the tests
// follow from these rows, and changing a row here usually means changing several of them.
class GeneratedListsTest : public PracticeTest {
 protected:
  void SetUp() override {
    PracticeTest::SetUp();
    const TSoggettiProva prova = SoggettiProva();
    const std::string& rossi = prova.rossi;
    const std::string& beta = prova.beta;
    // Under the starting heads: two instruments of one administrator, one without.
    arca::TArcaTable& hardware = Tabella("HARDWARE");
    // The two heads are looked up without being inserted here, so they must already be in the new
    // practice's table.
    const std::string elaboratori = Id(hardware, "DESCRIZIONE", "ELABORATORI");
    const std::string altro = Id(hardware, "DESCRIZIONE", "ALTRO");
    // The credentials keeper is the same for every instrument, while the maintenance administrator
    // varies; an empty rman stands for an instrument that has none.
    const auto strumento = [&](const std::string& padre, const char* ordine, const char* name,
                               const std::string& rman) {
      Riga(hardware, {{"PADRE", padre},
                      {"ORDINE", ordine},
                      {"DESCRIZIONE", name},
                      {"RESPONSABILEMANUTENZIONE", rman},
                      {"RESPONSABILECREDENZIALI", beta}});
    };
    // ORDINE starts again from 1 under each head, so the full list Server, Notebook, Stampante
    // depends on the order of the heads as well as on this number.
    strumento(elaboratori, "1", "Server", rossi);
    strumento(elaboratori, "2", "Notebook", rossi);
    strumento(altro, "1", "Stampante", "");
    Riga(Tabella("LUOGHI"), {{"ORDINE", "1"}, {"DESCRIZIONE", "Ufficio di Milano"}});
    arca::TArcaTable& banche = Tabella("BANCHEDATI");
    // The fully filled activity. Its codes come out as words in the extended data: NATURADATI 2 as
    // PARTICOLARI, SUPPORTO 3 as ELETTRONICO E CARTACEO, CIFRATURA 2 as CIFRATO, ACCILLIMPATTO 3
    // as Grave. The three STAMPA fields set to True go with the analysis, measures and
    // persons-in-charge sections expected for it.
    Riga(banche, {{"PADRE", "0"},
                  {"ORDINE", "1"},
                  {"DESCRIZIONE", "Gestione del personale"},
                  {"NATURADATI", "2"},
                  {"SUPPORTO", "3"},
                  {"CIFRATURA", "2"},
                  {"FINALITA", "Paghe"},
                  {"DESTINATARI", "INPS"},
                  {"PAESIEXTRAUE", "True"},
                  {"NOTEPAESIEXTRAUE", "Nessuno"},
                  {"RESPONSABILITRATTAMENTO", "Beta Servizi S.r.l."},
                  {"STAMPAANALISI", "True"},
                  {"ACCILLFONTI", "5"},
                  {"ACCILLIMPATTO", "3"},
                  {"ACCILLPROBABILITA", "2"},
                  {"STAMPAMISURE", "True"},
                  {"STAMPAINCARICATI", "True"}});
    // The bare activity, with no codes, texts or STAMPA fields, shows which labels remain when
    // there is nothing to print after them.
    Riga(banche, {{"PADRE", "0"}, {"ORDINE", "2"}, {"DESCRIZIONE", "Clienti"}});
    const std::string personale = Id(banche, "DESCRIZIONE", "Gestione del personale");
    const std::string clienti = Id(banche, "DESCRIZIONE", "Clienti");
    arca::TArcaTable& diritti = Tabella("IDBANCHEDATI");
    // Each selected right adds its letter, so L and M give "LM" beside this person.
    Riga(diritti, {{"ID", personale},
                   {"IDSOGGETTO", rossi},
                   {"SELEZIONATOL", "True"},
                   {"SELEZIONATOM", "True"}});
    // A row with no right selected: this subject must not appear under the personnel activity.
    Riga(diritti, {{"ID", personale}, {"IDSOGGETTO", beta}});
    Riga(diritti, {{"ID", clienti}, {"IDSOGGETTO", beta}, {"SELEZIONATOC", "True"}});
    // The practice's four categories, a risk in the first and one in the last, and a category of
    // the first activity with its own risk.
    arca::TArcaTable& rischi = Tabella("RISCHI");
    // ID 0 marks a risk row as belonging to the whole practice, and PADRE 0 marks it as a
    // category. SOGGETTI and SOFTWARE get no risks, so their lists must be empty and their
    // headings absent from the combined texts.
    for (const char* categoria : {"LUOGHI", "SOGGETTI", "SOFTWARE", "HARDWARE"})
      Riga(rischi, {{"ID", "0"}, {"PADRE", "0"}, {"TITOLO", categoria}});
    // The id is 0 for a practice-wide risk or the IDUNICO of an activity, and padre is the IDUNICO
    // of the category row, which must therefore exist already.
    const auto rischio = [&](const std::string& id, const std::string& padre, const char* titolo,
                             const char* descrizione, const char* misure, const char* p,
                             const char* e, const char* v) {
      Riga(rischi, {{"ID", id},
                    {"PADRE", padre},
                    {"TITOLO", titolo},
                    {"DESCRIZIONE", descrizione},
                    {"MISURE", misure},
                    {"PROBABILITARISCHIO", p},
                    {"ENTITADANNORISCHIO", e},
                    {"VALUTAZIONERISCHIO", v}});
    };
    // The description ends in a line break on purpose: the plain list is expected to keep it.
    rischio("0", Id(rischi, "TITOLO", "LUOGHI"), "Furto", "Ingresso di estranei\r\n", "Serrature",
            "2", "3", "6");
    // The missing description tests how each list treats it, and the overall value 5 has no text,
    // so its label is printed with nothing after it.
    rischio("0", Id(rischi, "TITOLO", "HARDWARE"), "Guasto disco", "", "Backup", "1", "4", "5");
    // A category tied to the activity by its ID. Its longer title keeps it apart from the
    // practice's LUOGHI when Id searches by TITOLO, yet its risks are printed under the same
    // heading about access to the premises.
    Riga(rischi, {{"ID", personale}, {"PADRE", "0"}, {"TITOLO", "LUOGHI DEL PERSONALE"}});
    // With neither description nor measures, both labels disappear and the block ends at the
    // overall value: 4, 4 and 16 read Molto probabile, Molto grave and Altissimo.
    rischio(personale, Id(rischi, "TITOLO", "LUOGHI DEL PERSONALE"), "Archivio aperto", "", "", "4",
            "4", "16");
    arca::TArcaTable& corsi = Tabella("FORMAZIONE");
    Riga(corsi, {{"PADRE", "0"},
                 {"ORDINE", "1"},
                 {"DESCRIZIONE", "Privacy di base"},
                 {"ORETOTALI", "4"},
                 {"MOTIVAZIONE", "Obbligo di legge"}});
    Riga(corsi, {{"PADRE", "0"}, {"ORDINE", "2"}, {"DESCRIZIONE", "Corso avanzato"}});
    arca::TArcaTable& partecipanti = Tabella("IDFORMAZIONE");
    const std::string base = Id(corsi, "DESCRIZIONE", "Privacy di base");
    Riga(partecipanti, {{"ID", base}, {"IDSOGGETTO", rossi}, {"SELEZIONATO", "True"}});
    Riga(partecipanti, {{"ID", base}, {"IDSOGGETTO", beta}, {"SELEZIONATO", "True"}});
    // SELEZIONATO is left unset, so the advanced course has a participant row but no selected
    // participant.
    Riga(partecipanti, {{"ID", Id(corsi, "DESCRIZIONE", "Corso avanzato")}, {"IDSOGGETTO", rossi}});
    // Comes last because the table references taken above are used up to this point; the lists are
    // compiled afterwards from the session and folder.
    FTables.clear();
  }

  // Moves the table to the row found and returns its IDUNICO. A failed search is reported but does
  // not stop the setup, so the number returned then belongs to whatever row is current and later
  // failures may stem from it.
  static std::string Id(arca::TArcaTable& table, const char* field, const std::string& value) {
    EXPECT_TRUE(table.Locate(field, platform::TVariant(value), {})) << value;
    return table.FieldByName("IDUNICO")->AsString();
  }

  // Compiles all the lists in one go from the session name and the practice folder, not from the
  // fixture's table objects. A test that changes the data has to do so before calling it.
  TVariabiliStampa Elenchi() {
    TVariabiliStampa variabili;
    CompilaElenchi({FSession->SessionName(), Folder("pratica")}, variabili);
    return variabili;
  }
};

TEST(RiskTextsTest, LevelsOverallValuesAndThreatSources) {
  EXPECT_EQ(TestoImpatto(4), "Molto grave");
  EXPECT_EQ(TestoImpatto(0), "");
  EXPECT_EQ(TestoProbabilita(2), "Poco probabile");
  EXPECT_EQ(TestoProbabilita(5), "");
  // Overall values are matched exactly, not by range: 5 lies between 3 (Basso) and 6 (Medio) and
  // still gives no text.
  for (const auto& [value, text] : std::vector<std::pair<int, std::string>>{{1, "Molto basso"},
                                                                            {3, "Basso"},
                                                                            {6, "Medio"},
                                                                            {5, ""},
                                                                            {12, "Alto"},
                                                                            {16, "Altissimo"}})
    EXPECT_EQ(TestoValutazione(value), text) << value;
  // One number can stand for several sources: 5 gives two texts joined by a semicolon, and 0 gives
  // none.
  EXPECT_EQ(FontiRischio(5),
            "Persone appartenenti all'organizzazione malintenzionate; Persone esterne, non "
            "appartenenti all'organizzazione");
  EXPECT_EQ(FontiRischio(0), "");
}

TEST_F(GeneratedListsTest, PlainListsOfRegisterPlacesHardwareAndRisks) {
  const TVariabiliStampa variabili = Elenchi();
  // Reports a variable that was never set, which would otherwise look the same as one set to an
  // empty text; the empty risk lists below rely on that difference.
  const auto valore = [&](const char* name) {
    const std::string* value = variabili.Valore(name);
    EXPECT_NE(value, nullptr) << name;
    return value == nullptr ? std::string() : *value;
  };
  // Entries are joined by line breaks, with none after the last.
  EXPECT_EQ(valore("REGISTROTRATTAMENTI.ELENCO"), "- Gestione del personale\r\n- Clienti");
  EXPECT_EQ(valore("LUOGHI.ELENCO"), "- Ufficio di Milano");
  // The heads ELABORATORI and ALTRO group the instruments but are not listed themselves.
  EXPECT_EQ(valore("HARDWARE.ELENCO"), "- Server\r\n- Notebook\r\n- Stampante");
  EXPECT_EQ(valore("RISCHI.LUOGHI.ELENCO"), "- Furto. Ingresso di estranei\r\n");
  // The full stop and space after the title stay even when there is no description.
  EXPECT_EQ(valore("RISCHI.HARDWARE.ELENCO"), "- Guasto disco. ");
  EXPECT_EQ(valore("RISCHI.SOFTWARE.ELENCO"), "");
  EXPECT_EQ(valore("RISCHI.SOGGETTI.ELENCO"), "");
  // Numbering restarts at 1 in each category, and the two categories without risks leave no
  // heading.
  EXPECT_EQ(valore("RISCHI.PREVENZIONI.ELENCO"),
            "<UNDERLINE>Misure preventive e correttive - rischi relativi all'accesso ai "
            "locali\r\n\r\n</UNDERLINE><ITALIC>1) Furto</ITALIC><SMALL>\r\n\r\nSerrature</SMALL>"
            "\r\n\r\n\r\n\r\n<UNDERLINE>Misure preventive e correttive - rischi relativi alla "
            "strumentazione hardware\r\n\r\n</UNDERLINE><ITALIC>1) Guasto disco</ITALIC><SMALL>"
            "\r\n\r\nBackup</SMALL>");
  // Here an empty description removes its whole line, whereas an overall value without a text
  // keeps its label.
  EXPECT_EQ(valore("RISCHI.ELENCO"),
            "<UNDERLINE>Analisi dei rischi e misure preventive e correttive relative all'accesso "
            "ai locali\r\n\r\n</UNDERLINE><ITALIC>1) Furto</ITALIC><SMALL>\r\n\r\nDescrizione del "
            "rischio: Ingresso di estranei\r\n\r\nProbabilità del rischio: Poco probabile\r\n"
            "Entità del rischio: Grave\r\nValutazione globale del rischio: Medio\r\n\r\nMisure "
            "preventive e correttive: Serrature</SMALL>\r\n\r\n<UNDERLINE>Analisi dei rischi e "
            "misure preventive e correttive relative alla strumentazione hardware\r\n\r\n"
            "</UNDERLINE><ITALIC>1) Guasto disco</ITALIC><SMALL>\r\n\r\nProbabilità del rischio: "
            "Improbabile\r\nEntità del rischio: Molto grave\r\nValutazione globale del rischio: "
            "\r\n\r\nMisure preventive e correttive: Backup</SMALL>");
}

TEST_F(GeneratedListsTest, AdministratorsKeepersAndTraining) {
  const TVariabiliStampa variabili = Elenchi();
  // One administrator and an instrument without one: two responsible texts, the plural heading.
  EXPECT_EQ(*variabili.Valore("RMAN.ELENCO"),
            "Gli amministratori di sistema, responsabili della gestione e della manutenzione degli "
            "strumenti elettronici sono:\r\n\r\n- ROSSI MARIO, residente in Monza (MB), Via Verdi "
            "2, codice fiscale RSSMRA80A01F205X, per i seguenti strumenti: Server, Notebook");
  EXPECT_EQ(*variabili.Valore("RC.ELENCO"),
            "Il responsabile della custodia delle copie delle credenziali è:\r\n\r\n- BETA SERVIZI "
            "S.R.L., con sede in Bergamo (BG), Via Mare 3, codice fiscale 09876543210, partita IVA "
            "09876543210, per i seguenti strumenti: Server, Notebook, Stampante");
  // The course without selected participants is left out; no dates leave the labels bare.
  EXPECT_EQ(*variabili.Valore("FORMAZIONE.ELENCO"),
            "<UNDERLINE>1) Privacy di base</UNDERLINE>\r\n\r\nData di inizio prevista: \t\tOre "
            "totali previste: 4\r\nData di inizio effettiva: \t\tData di conclusione: \r\n\r\n"
            "Finalità: Obbligo di legge\r\n\r\nElenco dei partecipanti:\r\n- Rossi Mario\r\n- "
            "Beta Servizi S.r.l.");
}

TEST_F(GeneratedListsTest, RegisterWithPersonsInChargeAndExtendedData) {
  const TVariabiliStampa variabili = Elenchi();
  // The same legend closes the persons-in-charge list and the activity's section in the extended
  // data.
  const std::string legenda =
      "<ITALIC>Legenda: L=Lettura   M=Modifica   I=Inserimento   C=Cancellazione</ITALIC>";
  // The rights follow the name here, while the extended data puts them before it. The subject
  // without rights on the personnel activity is missing from its group.
  EXPECT_EQ(*variabili.Valore("REGISTROTRATTAMENTI.INCARICATI.ELENCO"),
            "Elenco dei trattamenti, incaricati al trattamento e relativi diritti di accesso:\r\n"
            "\r\n<UNDERLINE>Gestione del personale</UNDERLINE>\r\n\r\n - Rossi Mario\t\tLM\r\n"
            "\r\n<UNDERLINE>Clienti</UNDERLINE>\r\n\r\n - Beta Servizi S.r.l.\t\tC\r\n\r\n" +
                legenda);
  const std::string dati = *variabili.Valore("REGISTROTRATTAMENTI.DATIESTESI");
  // Checks selected passages of a long text, each looked for on its own. The third starts at the
  // end of the last threat, whose fields were never filled, so its probability label is bare and
  // the activity's own risks follow directly.
  for (const std::string& part : std::vector<std::string>{
           "<BOLD><UNDERLINE><BIG>Gestione del personale</BIG></UNDERLINE></BOLD>\r\n\r\n"
           "<ITALIC>Natura dei dati trattati: </ITALIC>PARTICOLARI\r\n<ITALIC>Modalità del "
           "trattamento: </ITALIC>ELETTRONICO E CARTACEO; CIFRATO.\r\n<ITALIC>Finalità perseguite: "
           "</ITALIC>Paghe\r\n",
           "<ITALIC>Categorie di destinatari: </ITALIC>INPS\r\n<ITALIC>Trasferimenti dati verso "
           "paesi terzi: </ITALIC>Nessuno\r\n<ITALIC>Termini ultimi previsti per la cancellazione: "
           "</ITALIC>\r\n<ITALIC>Responsabile del trattamento dati: </ITALIC>Beta Servizi S.r.l."
           "\r\n\r\n<UNDERLINE>Analisi dei rischi relativi al trattamento</UNDERLINE>\r\n\r\n"
           "- ACCESSO ILLEGITTIMO AI DATI\r\n\r\n<ITALIC>Possibili fonti di rischio: </ITALIC>"
           "Persone appartenenti all'organizzazione malintenzionate; Persone esterne, non "
           "appartenenti all'organizzazione\r\n<ITALIC>Impatto sui soggetti interessati: "
           "</ITALIC>Grave\r\n<ITALIC>Probabilità del rischio: </ITALIC>Poco probabile\r\n\r\n"
           "- MODIFICHE NON AUTORIZZATE AI DATI\r\n\r\n",
           "<ITALIC>Probabilità del rischio: </ITALIC>\r\n\r\n<UNDERLINE>Analisi dei rischi e "
           "misure preventive e correttive "
           "relative all'accesso ai locali\r\n\r\n</UNDERLINE><ITALIC>1) Archivio aperto</ITALIC>"
           "<SMALL>\r\n\r\nProbabilità del rischio: Molto probabile\r\nEntità del rischio: Molto "
           "grave\r\nValutazione globale del rischio: Altissimo</SMALL>\r\n\r\n"
           "<UNDERLINE>Incaricati al trattamento e relativi diritti di accesso</UNDERLINE>\r\n\r\n"
           " - LM\tRossi Mario\r\n\r\n" +
               legenda + "\r\n\r\n",
           "\r\n<BOLD><UNDERLINE><BIG>Clienti</BIG></UNDERLINE></BOLD>\r\n\r\n<ITALIC>Modalità del "
           "trattamento: </ITALIC><ITALIC>Finalità perseguite: </ITALIC>\r\n"})
    EXPECT_NE(dati.find(part), std::string::npos) << part << "\nin\n" << dati;
  // The bare activity comes last and has no sections switched on, so the text stops at the
  // deletion-terms label without a closing line break.
  EXPECT_TRUE(dati.ends_with("<ITALIC>Termini ultimi previsti per la cancellazione: </ITALIC>"))
      << dati;
  // The persons-in-charge statement leaves no in-memory table behind.
  arca::TArcaTable temporanea;
  // Exists looks the table up by database and name, so both are set first.
  temporanea.SetDatabaseName("Memory");
  temporanea.SetTableName("TMPELENCO");
  EXPECT_FALSE(temporanea.Exists());
}

TEST_F(GeneratedListsTest, AnEmptyRegisterKeepsTheHeadingAndLegendOfThePersonsInCharge) {
  // The access rights are emptied along with the activities, so no right is left pointing at a
  // deleted activity.
  for (const char* name : {"BANCHEDATI", "IDBANCHEDATI"}) {
    arca::TArcaTable& table = Tabella(name);
    while (!table.IsEmpty()) table.Delete();
  }
  FTables.clear();
  const TVariabiliStampa variabili = Elenchi();
  // The two activity texts are still set, but empty.
  EXPECT_EQ(*variabili.Valore("REGISTROTRATTAMENTI.ELENCO"), "");
  EXPECT_EQ(*variabili.Valore("REGISTROTRATTAMENTI.DATIESTESI"), "");
  // With no activities between them, heading and legend are separated by four line breaks: the two
  // that follow the heading and the two that come before the legend.
  EXPECT_EQ(*variabili.Valore("REGISTROTRATTAMENTI.INCARICATI.ELENCO"),
            "Elenco dei trattamenti, incaricati al trattamento e relativi diritti di accesso:\r\n"
            "\r\n\r\n\r\n<ITALIC>Legenda: L=Lettura   M=Modifica   I=Inserimento   "
            "C=Cancellazione</ITALIC>");
}

}  // namespace
}  // namespace tessaro
