// The software and hardware lists and the organisation chart of a practice, printed through the
// main window's (hidden) commands: the PDF files in the documents folder, opened, read back with
// pdftotext.
#include <QDir>
#include <QProcess>

#include "tests/app/practice/register_fixture.h"

namespace tessaro {
namespace {

// Gives back a null string when pdftotext can't start, runs past 60 seconds or exits non-zero, so
// the checks for expected words then fail, while a check that a word is absent would still pass.
// The final "-" sends the text to standard output, where it is read as UTF-8.
QString Testo(const std::string& pdf) {
  QProcess process;
  process.start("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
  if (!process.waitForFinished(60000) || process.exitCode() != 0) return {};
  return QString::fromUtf8(process.readAllStandardOutput());
}

class PracticeReportsTest : public RegisterTest {
 protected:
  // The practice is created in the initialiser list because Form is a reference and must be bound
  // there. It hides the inherited pointer of the same name, so inside this fixture Form is the
  // practice window itself.
  PracticeReportsTest() : Form(NuovaPraticaReale()) {
    // The slash can't stand in a file name: the lists are expected as "Alfa-Beta S.r.l. - ...",
    // while the text of the chart keeps "Alfa/Beta S.r.l.".
    Imposta(*Form.ArcaTableDATI, {{"RAGIONESOCIALE", "Alfa/Beta S.r.l."}});
    const int32_t rossi = Soggetto(Form, "Rossi Mario");
    const int32_t verdi = Soggetto(Form, "Verdi Anna");
    arca::TArcaTable& places = *Form.ArcaTableLUOGHI;
    places.Append();
    places.FieldByName("DESCRIZIONE")->SetAsString("Ufficio amministrativo");
    places.Post();
    // Read after Post, while the new place is still the current row; the hardware item below
    // refers to it by this key.
    const std::string place = places.FieldByName("IDUNICO")->AsString();
    // Roots 1 and 2 are the parents whose headings the software test expects, SISTEMI OPERATIVI
    // and APPLICAZIONI. No item goes below an antivirus heading, which that test relies on.
    Voce(*Form.ArcaTableSOFTWARE, 1, {{"DESCRIZIONE", "Debian GNU/Linux"}, {"VERSIONE", "12"}});
    Voce(*Form.ArcaTableSOFTWARE, 2,
         {{"DESCRIZIONE", "LibreOffice Writer"}, {"PRODUTTORE", "The Document Foundation"}});
    // Place, maintainer and user are stored as keys, not names, so the names in the printed list
    // can only come from a lookup.
    Voce(*Form.ArcaTableHARDWARE, 1,
         {{"DESCRIZIONE", "PC segreteria"},
          {"LUOGO", place},
          {"RESPONSABILEMANUTENZIONE", std::to_string(rossi)},
          {"UTILIZZATORE", std::to_string(verdi)},
          {"FREQUENZAUPDATEPW", "4"},
          {"CARATTERISTICHE", "Portatile"}});
    // Voce writes its values as strings, so the boolean needs its own Edit and Post. Together with
    // frequency "4" it should print as "SI (Agg.to mensile)".
    Form.ArcaTableHARDWARE->Edit();
    Form.ArcaTableHARDWARE->FieldByName("PASSWORD")->SetAsBoolean(true);
    Form.ArcaTableHARDWARE->Post();
    Voce(*Form.ArcaTableHARDWARE, 2, {{"DESCRIZIONE", "Stampante di rete"}});
  }

  using TValori = std::vector<std::pair<std::string, std::string>>;
  // Changes the current row in a single Edit and Post, so the caller must be on the right row
  // first.
  static void Imposta(arca::TArcaTable& table, const TValori& values) {
    table.Edit();
    for (const auto& [field, value] : values) table.FieldByName(field)->SetAsString(value);
    table.Post();
  }
  // An item below the root of the tree table.
  static void Voce(arca::TArcaTable& table, int32_t root, const TValori& values) {
    // The row is posted with its parent and type first; Imposta then edits the same row, which
    // must still be current after Post.
    table.Append();
    table.FieldByName("PADRE")->SetAsInteger(root);
    table.FieldByName("TIPO")->SetAsInteger(1);
    table.Post();
    Imposta(table, values);
  }

  // Runs the command and returns the text of the PDF file it opened.
  QString Stampa(const char* command, const std::string& expected) {
    // Forgets files opened by earlier prints, so the comparison below holds for a second print in
    // the same test too.
    Shell.Opened.clear();
    Trigger(command);
    EXPECT_TRUE(Dialogs.Messages.empty());
    // Comparing the whole vector proves that exactly one file was opened, and under the expected
    // name.
    EXPECT_EQ(Shell.Opened, std::vector<std::string>{Path("stampe") + "/" + expected});
    // EXPECT doesn't stop the test, so an empty list has to be caught here before front() is
    // called.
    return Shell.Opened.empty() ? QString() : Testo(Shell.Opened.front());
  }

  TPraticaForm& Form;
};

TEST_F(PracticeReportsTest, SoftwareListOfThePractice) {
  const QString text =
      Stampa("btnStampaElencoStrumentiSW", "Alfa-Beta S.r.l. - Elenco software.PDF");
  for (const char* expected : {"ELENCO SOFTWARE", "SISTEMI OPERATIVI", "Debian GNU/Linux", "12",
                               "APPLICAZIONI", "LibreOffice Writer", "The Document Foundation"})
    EXPECT_TRUE(text.contains(expected)) << expected;
  EXPECT_FALSE(text.contains("ANTIVIRUS"));  // a category without items prints nothing
  // A second print replaces the first.
  Stampa("btnStampaElencoStrumentiSW", "Alfa-Beta S.r.l. - Elenco software.PDF");
}

TEST_F(PracticeReportsTest, HardwareListLooksUpPlacesAndSubjects) {
  const QString text =
      Stampa("btnStampaElencoStrumentiHW", "Alfa-Beta S.r.l. - Elenco hardware.PDF");
  for (const char* expected :
       {"ELENCO HARDWARE", "ELABORATORI", "PC segreteria", "Ufficio amministrativo", "Rossi Mario",
        "Verdi Anna", "SI (Agg.to mensile)", "Portatile", "ALTRO", "Stampante di rete"})
    EXPECT_TRUE(text.contains(expected)) << expected;
}

TEST_F(PracticeReportsTest, OrganisationChartOfThePractice) {
  ASSERT_TRUE(
      Form.ArcaTableSOGGETTI->Locate("RAGIONESOCIALE", platform::TVariant("Verdi Anna"), 0));
  // Imposta edits the current row, hence the Locate before it. Rossi Mario keeps the 0 that
  // Soggetto gives by default.
  Imposta(*Form.ArcaTableSOGGETTI, {{"INCARICHI", "1"}});  // backups
  const QString text = Stampa("btnStampaOrganigramma", "Organigramma.PDF");
  for (const char* expected :
       {"ORGANIGRAMMA DELLE RESPONSABILITA' AI FINI DELLA TUTELA DELLA PRIVACY", "Alfa/Beta S.r.l.",
        "Amministratore di sistema", "Rossi Mario", "Backup dei dati", "Verdi Anna"})
    EXPECT_TRUE(text.contains(expected)) << expected;
}

TEST_F(PracticeReportsTest, AFileThatCannotBeWrittenIsReportedAndNotOpened) {
  // Without its folder the PDF can't be created, which forces the error path: one message naming
  // the full path, and nothing opened.
  ASSERT_TRUE(QDir(QString::fromStdString(Path("stampe"))).removeRecursively());
  Trigger("btnStampaOrganigramma");
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text,
            "Impossibile creare il file " + Path("stampe") + "/Organigramma.PDF.");
  EXPECT_TRUE(Shell.Opened.empty());
}

}  // namespace
}  // namespace tessaro
