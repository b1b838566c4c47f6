// The commands that bring subjects in from outside the practice: the practice window's request to
// the companion program (answered by the companion's reply to the main window), its imports from
// text and Excel files, and the main window's copy from another practice file.
#include <shapefil.h>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

#include "app/imports/importa_txt_form.h"
#include "app/imports/importa_xls_form.h"
#include "app/practice_copy/copia_dati_form.h"
#include "tests/app/practice/register_fixture.h"
#include "tests/platform/win/process_list_fake.h"

namespace tessaro {
namespace {

class ExchangeCommandsTest : public RegisterTest {
 protected:
  // Replaces the process list the program consults with the fake, so a test decides which programs
  // seem to be running. The list starts empty.
  ExchangeCommandsTest() { Processi = &Processes; }

  // The companion's dBase file with one person.
  void ScriviFileVexo() {
    // The name is kept without extension because the file is first written as .dbf and then
    // renamed to .DBF, which is a different name on a case-sensitive file system.
    const std::string file = Path("temp") + "/VEXOSTUDIO";
    DBFHandle dbf = DBFCreate((file + ".dbf").c_str());
    ASSERT_NE(dbf, nullptr);
    DBFAddField(dbf, "COGNOME", FTString, 40, 0);
    DBFAddField(dbf, "NOME", FTString, 40, 0);
    DBFAddField(dbf, "TIPOLOGIA", FTString, 40, 0);
    DBFWriteStringAttribute(dbf, 0, 0, "ROSSI");
    DBFWriteStringAttribute(dbf, 0, 1, "MARIO");
    DBFWriteStringAttribute(dbf, 0, 2, "PERSONA FISICA");
    DBFClose(dbf);
    ASSERT_TRUE(QFile::rename(QString::fromStdString(file + ".dbf"),
                              QString::fromStdString(file + ".DBF")));
  }

  // Names of the direct subfolders in QDir's sorted order, so that two listings can be compared as
  // they are.
  std::vector<std::string> Cartelle(const std::string& folder) const {
    std::vector<std::string> names;
    for (const QString& name :
         QDir(QString::fromStdString(folder)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
      names.push_back(name.toStdString());
    return names;
  }

  platform::TProcessListFake Processes;
};

TEST_F(ExchangeCommandsTest, TheSubjectsMenuAsksTheCompanionWhoseReplyImportsItsFile) {
  TPraticaForm& form = NuovaPraticaReale();
  ASSERT_TRUE(form.ActionPrelevaDatiVEXO->isEnabled());
  EXPECT_EQ(form.ActionPrelevaDatiVEXO->text().toStdString(),
            "Preleva dati da VEXO Studio Tecnico ...");
  EXPECT_TRUE(form.PopupMenuSOGGETTI->actions().contains(form.ActionPrelevaDatiVEXO));
  form.ActionPrelevaDatiVEXO->trigger();
  // The command does no more than send one request. The subjects arrive later, when the companion
  // replies.
  EXPECT_EQ(Messages.Broadcasts, std::vector<std::string>{"CALL_TESSARO_TO_VEXOSYSTRAY"});

  // The companion writes its file and replies to the main window.
  ScriviFileVexo();
  // The import asks for confirmation while the reply is being handled, so the answer must be ready
  // before the handler is called.
  Dialogs.Answers = {platform::TModalResult::mrYes};
  // Calling the handler directly plays the companion's reply. The import runs inside this call, so
  // the table can be read right after it.
  EXPECT_EQ(Messages.Handler(0, 0), -999);
  // COGNOME and NOME of the file are joined with a space into the single name field.
  EXPECT_EQ(Colonna(*form.ArcaTableSOGGETTI, "RAGIONESOCIALE"),
            std::vector<std::string>{"ROSSI MARIO"});
}

TEST_F(ExchangeCommandsTest, WhileSetPointRunsTheCompanionIsNotAsked) {
  TPraticaForm& form = NuovaPraticaReale();
  Processes.Running = {{42, "SetPoint.exe", ""}};
  Dialogs.Answers = {platform::TModalResult::mrCancel};  // do not try to end it
  form.ActionPrelevaDatiVEXO->trigger();
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  // Searching backwards from position 0 can match at the very start alone, so this compares the
  // beginning of the message and leaves the rest open.
  EXPECT_EQ(Dialogs.Messages[0].Text.rfind("Attenzione! L'applicazione SetPoint di Logitech", 0),
            0u);
  // Cancelling the question about the running program must also stop the request.
  EXPECT_TRUE(Messages.Broadcasts.empty());
}

TEST_F(ExchangeCommandsTest, TheSubjectsMenuImportsTextAndExcelFiles) {
  TPraticaForm& form = NuovaPraticaReale();
  ASSERT_TRUE(form.ActionPrelevaDatiTXT->isEnabled());
  ASSERT_TRUE(form.ActionPrelevaDatiXLS->isEnabled());
  // A subject already present shows that both imports add to the table instead of replacing its
  // rows.
  Soggetto(form, "Bianchi Luca");
  const std::string file = Path("temp") + "/Clienti.txt";
  {
    // The enclosing block ends the life of the file object, which flushes and closes the file
    // before the import opens it.
    QFile out(QString::fromStdString(file));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("Nome;Comune\nNeri Ada;Como\n");
  }
  Dialogs.FileAnswer = file;
  QTimer::singleShot(0, [] {
    auto* w = dynamic_cast<TImportaTXTForm*>(QApplication::activeModalWidget());
    ASSERT_NE(w, nullptr);
    // Row 1 holds the headings Nome and Comune, so starting at row 2 keeps them from being
    // imported as a subject.
    w->seRiga->setValue(2);
    w->Avanti();
    w->rbDelimitatori[dlPuntoVirgola]->setChecked(true);
    w->Avanti();
    // Grid row 0 stands for the first field of the file and row 1 for the second, so "Neri Ada"
    // goes to RAGIONESOCIALE and "Como" to COMUNE.
    static_cast<QComboBox*>(w->grAssociazioni->cellWidget(0, 1))->setCurrentText("RAGIONESOCIALE");
    static_cast<QComboBox*>(w->grAssociazioni->cellWidget(1, 1))->setCurrentText("COMUNE");
    w->Fine();
  });
  form.ActionPrelevaDatiTXT->trigger();
  EXPECT_EQ(Colonna(*form.ArcaTableSOGGETTI, "RAGIONESOCIALE"),
            (std::vector<std::string>{"Bianchi Luca", "Neri Ada"}));

  Dialogs.FileAnswer = std::string(TESSARO_IMPORT_FIXTURES) + "/Soggetti.xlsx";
  QTimer::singleShot(0, [] {
    auto* x = dynamic_cast<TImportazioneXLSForm*>(QApplication::activeModalWidget());
    ASSERT_NE(x, nullptr);
    x->cbRagioneSociale1->setCurrentIndex(1);
    x->cbRagioneSociale2->setCurrentIndex(0);
    x->OK();
  });
  form.ActionPrelevaDatiXLS->trigger();
  // Two subjects were there after the text import, and the sheet adds two more.
  EXPECT_EQ(Colonna(*form.ArcaTableSOGGETTI, "RAGIONESOCIALE").size(), 4u);

  // Cancelling the file dialog imports nothing.
  Dialogs.FileAnswer.reset();
  form.ActionPrelevaDatiTXT->trigger();
  EXPECT_EQ(Colonna(*form.ArcaTableSOGGETTI, "RAGIONESOCIALE").size(), 4u);
}

TEST_F(ExchangeCommandsTest, TheMainWindowCopiesSubjectsFromAnotherPracticeFile) {
  TServiziPratica servizi = ServiziReali();
  servizi.CreaDatabasePratica = CreaDatabasePratica;
  // The service receives the base class while the copy needs the full practice form. The cast to a
  // reference throws std::bad_cast if another kind of form is passed.
  servizi.CopiaDatiDaPratica = [](TPraticaFormBase& pratica, const std::string& folder) {
    CopiaDatiDaPratica(dynamic_cast<TPraticaForm&>(pratica), folder);
  };
  Start(servizi);
  EXPECT_TRUE(Form->Azione("btnCopiaDati")->isEnabled());
  EXPECT_EQ(Form->Azione("btnCopiaDati")->text().toStdString(),
            "Copia dati da altro documento ...");
  // The other practice, saved as a file.
  TPraticaForm& other = NuovaPratica();
  Soggetto(other, "Bianchi Luca");
  const std::string file = Path("data") + "/Beta.TQ5";
  // This answer serves twice: as the name under which the practice is saved here, and later as the
  // file that btnCopiaDati reads.
  Dialogs.FileAnswer = file;
  Trigger("btnSalva");
  // The first practice is closed before the second is created, so its subject has to come from the
  // saved file and not from an open window.
  other.parentWidget()->close();
  DeleteClosedWindows();

  TPraticaForm& form = NuovaPratica();
  Soggetto(form, "Rossi Mario");
  // Taken while the new practice is open, so its own work folder is in the list. An equal list
  // after the copy means that the temporary folder for the other file was removed.
  const std::vector<std::string> folders = Cartelle(Path("temp"));
  QTimer::singleShot(0, [] {
    auto* dialog = dynamic_cast<TCopiaDatiForm*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->cxCheckBoxSOGGETTI->setChecked(true);
    dialog->btnImporta->click();
  });
  Trigger("btnCopiaDati");
  // Rossi was entered first but stands second, because the subjects are read in name order.
  EXPECT_EQ(Colonna(*form.ArcaTableSOGGETTI, "RAGIONESOCIALE"),
            (std::vector<std::string>{"Bianchi Luca", "Rossi Mario"}));
  ASSERT_FALSE(Dialogs.Messages.empty());
  EXPECT_EQ(Dialogs.Messages.back().Text, "Operazione terminata.");
  EXPECT_EQ(Cartelle(Path("temp")), folders);  // the other practice's work folder is gone

  // Cancelling the file dialog copies nothing.
  Dialogs.FileAnswer.reset();
  Trigger("btnCopiaDati");
  EXPECT_EQ(Colonna(*form.ArcaTableSOGGETTI, "RAGIONESOCIALE").size(), 2u);
}

}  // namespace
}  // namespace tessaro
