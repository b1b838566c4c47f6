// The main road on the real tables: a new practice with its database, the controller named, saved
// as Alfa.TQ5, saved again, closed and reopened from the recent files.
#include <QFileInfo>
#include <set>

#include "app/files/practice_file.h"
#include "app/main/practice_services.h"
#include "dbengine/components/arca_engine.h"
#include "platform/data/field.h"
#include "platform/zip/zip_archive.h"
#include "tests/app/main/main_form_fixture.h"
#include "tests/app/main/table_practice.h"
#include "tests/app/schema/archive_fixture.h"

namespace tessaro {
namespace {

// Repeats the main road with practice windows that work on real database tables instead of a fake.
// The fixture starts the engine and copies an archive before any window exists, and takes them
// down in the opposite order. ServiziSuTabelle puts the table practice into the services given to
// Start, and Attiva returns the active one for its tables to be edited and read. The tests then
// follow the data from the tables through the work folder and the saved file back into a reopened
// practice.
class MainFormTablesTest : public MainFormTest {
 protected:
  MainFormTablesTest() {
    arca::InitializeEngineInstance();
    CopiaArchivio(Path("archivio"));
  }
  // The window and its tables have to go while the engine still runs. Form belongs to the base
  // class and would otherwise be destroyed only after the engine was finalized.
  ~MainFormTablesTest() override {
    Form.reset();
    arca::FinalizeEngineInstance();
  }

  static TServiziPratica ServiziSuTabelle() {
    // The program's own services are kept and only the creation of the practice window is
    // replaced.
    TServiziPratica servizi = ServiziPratica();
    servizi.CreaPraticaForm = [](TMainForm& main) { return new TPraticaSuTabelle(main); };
    return servizi;
  }

  TPraticaSuTabelle* Attiva() const {
    // Null when no practice is active or when it is of another type.
    return dynamic_cast<TPraticaSuTabelle*>(Form->PraticaAttiva());
  }

  // The entries of a practice file, in upper case.
  static std::set<std::string> Entries(const std::string& fileName) {
    const platform::TZipReader archive(fileName);
    std::set<std::string> names;
    for (int64_t i = 0; i < archive.Count(); ++i) {
      std::string name = archive.Name(i);
      // The cast matters for accented letters: toupper is undefined for a negative char.
      for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
      names.insert(name);
    }
    return names;
  }

  static std::vector<std::string> Descrizioni(arca::TArcaTable& table) {
    std::vector<std::string> values;
    // Moves the table's own cursor and leaves it at the end, so a field read afterwards needs a
    // new positioning.
    for (table.First(); !table.Eof(); table.Next())
      values.push_back(table.FieldByName("DESCRIZIONE")->AsString());
    return values;
  }
};

TEST_F(MainFormTablesTest, NewPracticeSavedAsAlfaClosedAndReopenedWithItsTables) {
  TMainForm& form = Start(ServiziSuTabelle());
  EXPECT_TRUE(form.Azione("btnNuovo")->isEnabled());
  EXPECT_TRUE(form.Azione("btnApri")->isEnabled());
  EXPECT_TRUE(lUseSkin);  // IMPOSTAZIONI of the archive
  Trigger("btnNuovo");
  ASSERT_NE(Attiva(), nullptr);
  EXPECT_EQ(Attiva()->Tabella("DATI").RecordCount(), 0);

  arca::TArcaTable& dati = Attiva()->Tabella("DATI");
  dati.Append();
  dati.FieldByName("RAGIONESOCIALE")->SetAsString("Alfa S.r.l.");
  dati.Post();
  arca::TArcaTable& soggetti = Attiva()->Tabella("SOGGETTI");
  soggetti.Append();
  soggetti.FieldByName("RAGIONESOCIALE")->SetAsString("Rossi Mario");
  Attiva()->lPraticaModificata = true;  // the edit stays open: the save posts it

  const std::string alfa = Path("data") + "/Alfa.TQ5";
  Dialogs.FileAnswer = alfa;
  Trigger("btnSalva");
  EXPECT_EQ(Attiva()->cNomeFileTQ5, alfa);
  EXPECT_FALSE(Attiva()->lPraticaModificata);
  EXPECT_EQ(form.btnMRUItem.Items(), std::vector<std::string>{alfa});
  // Every file of the work folder, among them the data and index file of every table.
  const std::set<std::string> entries = Entries(alfa);
  for (const char* table : kTabellePratica)
    for (const char* extension : {".DAT", ".IDX"})
      EXPECT_TRUE(entries.count(std::string(table) + extension)) << table << extension;
  // The archive must hold exactly the files of the work folder. The paths are cut to the name
  // after the last slash and put in upper case like the entries, so temp/1/dati.dat is compared as
  // DATI.DAT.
  std::vector<std::string> files;
  CercaFile(Attiva()->cArchivioPath, "*.*", files, false);
  std::set<std::string> names;
  for (std::string file : files) {
    file = file.substr(file.rfind('/') + 1);
    for (char& c : file) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (file != "." && file != "..") names.insert(file);
  }
  EXPECT_EQ(entries, names);
  EXPECT_TRUE(entries.count("DATI.BLB"));
  // The one record is the append that was still open when the save began.
  EXPECT_EQ(soggetti.RecordCount(), 1);  // reopened after the save

  // The reference taken before the save is still good: the save closes and reopens the same table
  // object.
  dati.Edit();
  dati.FieldByName("RAGIONESOCIALE")->SetAsString("Alfa S.p.A.");
  dati.Post();
  Attiva()->lPraticaModificata = true;
  Dialogs.FileAnswer.reset();
  Trigger("btnSalva");
  EXPECT_FALSE(Attiva()->lPraticaModificata);
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(Path("data") + "/Alfa.~TQ")));

  // Copied now, because the window that holds the path is gone after the close.
  const std::string workFolder = Attiva()->cArchivioPath;
  Trigger("btnChiudi");
  DeleteClosedWindows();
  EXPECT_EQ(form.nMdiChilds, 0);
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(workFolder)));

  QAction* recent = nullptr;
  for (QAction* action : form.Menu("dxBarSubItemFile")->actions())
    if (action->text().toStdString() == alfa) recent = action;
  ASSERT_NE(recent, nullptr);
  recent->trigger();
  ASSERT_NE(Attiva(), nullptr);
  EXPECT_EQ(Attiva()->windowTitle(), "Alfa");
  // A new reference is needed, since dati and soggetti belonged to the closed window.
  arca::TArcaTable& riaperta = Attiva()->Tabella("DATI");
  ASSERT_EQ(riaperta.RecordCount(), 1);
  EXPECT_EQ(riaperta.FieldByName("RAGIONESOCIALE")->AsString(), "Alfa S.p.A.");
  EXPECT_EQ(Attiva()->Tabella("SOGGETTI").FieldByName("RAGIONESOCIALE")->AsString(), "Rossi Mario");
  // The test added none of these rows: they come with a new practice and must survive saving and
  // reopening in the same order.
  EXPECT_EQ(Descrizioni(Attiva()->Tabella("SOFTWARE")),
            (std::vector<std::string>{"SISTEMI OPERATIVI", "APPLICAZIONI", "ANTIVIRUS"}));
  EXPECT_EQ(Descrizioni(Attiva()->Tabella("HARDWARE")),
            (std::vector<std::string>{"ELABORATORI", "ALTRO"}));
  EXPECT_EQ(
      Descrizioni(Attiva()->Tabella("SCADENZARIO")),
      (std::vector<std::string>{"REGISTRO BACKUP DEI DATI", "REGISTRO AGGIORNAMENTI PASSWORD"}));
  EXPECT_EQ(Attiva()->Tabella("RISCHI").FieldByName("ID")->FieldNo(), 5);
  EXPECT_TRUE(Dialogs.Messages.empty());
}

TEST_F(MainFormTablesTest, TheFirstStartUpgradesTheArchiveAndAFailedUpgradeIsShown) {
  Start(ServiziSuTabelle());
  // A separate table object reads the version straight from the archive's file, independent of the
  // window.
  auto destinatari = std::make_unique<arca::TArcaTable>();
  destinatari->SetDatabaseName(Path("archivio"));
  destinatari->SetTableName("DESTINATARI");
  EXPECT_EQ(destinatari->UserMajorVersion(), 2);
  EXPECT_EQ(destinatari->UserMinorVersion(), 2);
  EXPECT_TRUE(Dialogs.Messages.empty());

  // An archive without its recipients: the error box, and the start goes on.
  Form.reset();
  destinatari->DeleteTable();
  // The upgrade now finds no DESTINATARI table and fails.
  Start(ServiziSuTabelle());
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Type, platform::TMsgDlgType::mtError);
  // The version shown in the status bar proves that the start ran on to its end after the error.
  EXPECT_EQ(Form->findChild<QLabel*>("dxStatusBar1Versione")->text(), "v. 2.01p");
}

TEST_F(MainFormTablesTest, TheCorbenoStartChecksForUpdatesAndOpensTheLastPractice) {
  Start(ServiziSuTabelle());
  Trigger("btnNuovo");
  const std::string alfa = Path("data") + "/Alfa.TQ5";
  Dialogs.FileAnswer = alfa;
  Trigger("btnSalva");
  // Destroying the window stores Alfa among the recent files, where the next start finds it.
  Form.reset();

  // Apart from the services, this folder is all that is set up differently for the second start.
  QDir().mkpath(QString::fromStdString(Path("testi") + "CORBENO"));
  TServiziPratica servizi = ServiziSuTabelle();
  int checks = 0;
  // The counter is captured by reference, so the check below sees how often the start called this.
  // The window function it receives must not be empty.
  servizi.ControlloPeriodicoAggiornamenti = [&](const TEseguiAutoAggiornamento& window) {
    ++checks;
    EXPECT_TRUE(bool(window));
    return std::string();  // no installer: the program goes on
  };
  TMainForm& form = Start(std::move(servizi));
  EXPECT_EQ(checks, 1);
  EXPECT_FALSE(form.Terminato());
  // No command was triggered after this start, so the start itself opened the practice.
  ASSERT_NE(Attiva(), nullptr);
  EXPECT_EQ(Attiva()->cNomeFileTQ5, alfa);
}

}  // namespace
}  // namespace tessaro
