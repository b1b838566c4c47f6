// The main road of a practice through the main window: new, save as, save again, close, reopen
// from the recent files; and the rules around it.
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiSubWindow>

#include "app/files/practice_file.h"
#include "app/main/practice_lock.h"
#include "platform/zip/zip_archive.h"
#include "tests/app/main/main_form_fixture.h"

namespace tessaro {
namespace {

// Runs a practice through the main window's own commands and checks what each step leaves in the
// active window, on disk, in the recent files and among the messages. A test starts the window,
// sets Dialogs.FileAnswer before the command that will ask for a name, triggers the command and
// reads the state back. Messages add up within a test, so later checks count the earlier ones too.
// Windows are counted after a close only once DeleteClosedWindows has run. EntryNames keeps the
// archive's own order, so comparing its result checks the order of the entries as well as their
// names.
std::vector<std::string> EntryNames(const std::string& fileName) {
  const platform::TZipReader archive(fileName);
  std::vector<std::string> names;
  for (int64_t i = 0; i < archive.Count(); ++i) names.push_back(archive.Name(i));
  return names;
}

TEST_F(MainFormTest, NewPracticeSavedAsAlfaSavedAgainClosedAndReopenedFromTheRecentFiles) {
  TMainForm& form = Start();
  Trigger("btnNuovo");
  ASSERT_NE(Active(), nullptr);
  EXPECT_EQ(Active()->cNomeFileTQ5, Path("data") + "/Nuovo documento.TQ5");
  EXPECT_EQ(Active()->windowTitle(), "Nuovo documento");
  EXPECT_EQ(form.nMdiChilds, 1);
  EXPECT_TRUE(form.btnMRUItem.Items().empty());  // a new practice is no recent file
  const std::string workFolder = Active()->cArchivioPath;
  EXPECT_EQ(workFolder, Path("temp") + "/1");

  Active()->Nome = "Alfa S.r.l.";
  // The flag is set by hand, so that finding it false after the save shows that the save cleared
  // it.
  Active()->lPraticaModificata = true;
  const std::string alfa = Path("data") + "/Alfa.TQ5";
  Dialogs.FileAnswer = alfa;
  Trigger("btnSalva");  // "Nuovo documento" asks for a name
  EXPECT_EQ(Active()->cNomeFileTQ5, alfa);
  EXPECT_FALSE(Active()->lPraticaModificata);
  // The save closes the tables first and opens them again afterwards. The comparison is exact, so
  // a second round or a missing reopening would fail.
  EXPECT_EQ(Active()->Calls, (std::vector<std::string>{"ChiudiTutto", "ApriTutto"}));
  EXPECT_EQ(EntryNames(alfa), (std::vector<std::string>{"DATI.DAT", "LUOGHI.DAT", "SOGGETTI.DAT"}));
  EXPECT_EQ(form.btnMRUItem.Items(), std::vector<std::string>{alfa});
  EXPECT_EQ(Active()->windowTitle(), "Alfa");
  ASSERT_EQ(form.btnWindows.size(), 1u);
  EXPECT_EQ(form.btnWindows[0].Caption, "Alfa");
  EXPECT_TRUE(Active()->isEnabled());

  Active()->Nome = "Alfa S.p.A.";
  Active()->lPraticaModificata = true;
  // With no answer left, a save that asked for a name again would end as a cancelled one and keep
  // the flag. A cleared flag therefore shows that the second save went straight to Alfa.TQ5.
  Dialogs.FileAnswer.reset();
  Trigger("btnSalva");
  EXPECT_FALSE(Active()->lPraticaModificata);
  // Saving over an existing file keeps the earlier one beside it, with the extension changed:
  // Alfa.TQ5 becomes Alfa.~TQ.
  const std::string backup = Path("data") + "/Alfa.~TQ";
  ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(backup)));
  // The backup opens like any other practice file: it is unpacked and the folder it went to is
  // returned, so DATI.DAT can be read from there.
  const std::string check = ApriFilePratica({Path("temp"), Path("bin")}, backup);
  QFile old(QString::fromStdString(check + "/DATI.DAT"));
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), "Alfa S.r.l.");  // the backup holds the previous save

  Trigger("btnChiudi");
  DeleteClosedWindows();
  EXPECT_EQ(form.nMdiChilds, 0);
  EXPECT_TRUE(form.btnWindows.empty());

  // The File menu holds fixed commands as well, so the recent entry is found by its text, which is
  // the full path.
  QAction* recent = nullptr;
  for (QAction* action : form.Menu("dxBarSubItemFile")->actions())
    if (action->text().toStdString() == alfa) recent = action;
  ASSERT_NE(recent, nullptr);
  EXPECT_TRUE(recent->isEnabled());
  recent->trigger();
  ASSERT_NE(Active(), nullptr);
  // This name was written by the second save, so the reopened file is the current one and not the
  // backup.
  EXPECT_EQ(Active()->Nome, "Alfa S.p.A.");
  EXPECT_EQ(Active()->windowTitle(), "Alfa");
  EXPECT_TRUE(Dialogs.Messages.empty());

  // The reference form points to the window destroyed here and must not be used below this line.
  Form.reset();  // FormDestroy writes the recent files
  EXPECT_EQ(Registry.ReadString(platform::TRootKey::HKEY_CURRENT_USER,
                                "\\SOFTWARE\\Norvel\\Tessaro\\MRU", "MAIN"),
            alfa);
}

TEST_F(MainFormTest, CancellingTheSaveAsDialogWritesNothingAndKeepsTheModifiedFlag) {
  Start();
  Trigger("btnNuovo");
  Active()->lPraticaModificata = true;
  // An empty answer stands for a dialog that was cancelled.
  Dialogs.FileAnswer.reset();
  Trigger("btnSalva");
  EXPECT_TRUE(Active()->lPraticaModificata);
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("data") + "/Nuovo documento.TQ5")));
  EXPECT_TRUE(Active()->isEnabled());
}

// The file name, the title and the recent files may change only once the file has been written;
// here the write fails after the tables were closed.
TEST_F(MainFormTest, AFailedSaveReopensTheTablesAndKeepsTheFileAndTheModifiedFlag) {
  TMainForm& form = Start();
  Trigger("btnNuovo");
  Active()->lPraticaModificata = true;
  Dialogs.FileAnswer = Path("data") + "/manca/Alfa.TQ5";  // a folder that does not exist
  Trigger("btnSalva");
  // The tables are opened again on the failing road too; otherwise the practice would stay on
  // screen with its tables closed.
  EXPECT_EQ(Active()->Calls, (std::vector<std::string>{"ChiudiTutto", "ApriTutto"}));
  EXPECT_TRUE(Active()->isEnabled());
  EXPECT_TRUE(Active()->lPraticaModificata);
  EXPECT_EQ(Active()->cNomeFileTQ5, Path("data") + "/Nuovo documento.TQ5");
  EXPECT_EQ(Active()->windowTitle(), "Nuovo documento");
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Type, platform::TMsgDlgType::mtError);
  EXPECT_TRUE(form.btnMRUItem.Items().empty());
}

TEST_F(MainFormTest, ASecondNewPracticeIsNumberedAndTheSameFileIsNotOpenedTwice) {
  TMainForm& form = Start();
  Trigger("btnNuovo");
  Trigger("btnNuovo");
  // The first practice was never saved, so the number does not come from a file on disk. File
  // names count from the plain name, then (1), while work folders count from 1, so the second
  // practice has folder 2.
  EXPECT_EQ(Active()->cNomeFileTQ5, Path("data") + "/Nuovo documento (1).TQ5");
  EXPECT_EQ(Active()->cArchivioPath, Path("temp") + "/2");

  const std::string alfa = Path("data") + "/Alfa.TQ5";
  Dialogs.FileAnswer = alfa;
  Trigger("btnSalvaConNome");
  Dialogs.FileAnswer = alfa;
  Trigger("btnApri");
  // Still the two windows from before: opening Alfa again adds no third one.
  EXPECT_EQ(form.nMdiChilds, 2);
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "Il documento " + alfa + " è già aperto.");

  // Nor may another window save over it.
  form.setFocus();
  // The first window still has its default name, so its save will ask for one, and
  // Dialogs.FileAnswer still says Alfa.
  QMdiSubWindow* first = form.btnWindows.front().Window;
  first->widget()->setFocus();
  dynamic_cast<QMdiArea*>(form.centralWidget())->setActiveSubWindow(first);
  // Makes sure the switch of windows took effect; otherwise the save below would come from the
  // window that already owns Alfa.
  ASSERT_EQ(Active()->cNomeFileTQ5, Path("data") + "/Nuovo documento.TQ5");
  Trigger("btnSalva");
  ASSERT_EQ(Dialogs.Messages.size(), 2u);
  EXPECT_EQ(Dialogs.Messages[1].Text, "Il documento " + alfa + " è aperto in un'altra finestra.");
  EXPECT_EQ(Active()->cNomeFileTQ5, Path("data") + "/Nuovo documento.TQ5");
}

// Prendi returns null while the file is held, even when the path is spelled differently, as in
// data/../data/Alfa.TQ5. The mark goes with the window: it is taken by a save or an opening and
// released when the window closes.
TEST_F(MainFormTest, APracticeOpenInAnotherProgramIsRefusedUntilItsWindowCloses) {
  TMainForm& form = Start();
  Trigger("btnNuovo");
  const std::string alfa = Path("data") + "/Alfa.TQ5";
  const std::string beta = Path("data") + "/Beta.TQ5";
  Dialogs.FileAnswer = alfa;
  Trigger("btnSalva");
  // While the window holds Alfa, another program cannot take it.
  EXPECT_EQ(TBloccoPratica::Prendi(Path("temp"), Path("data") + "/../data/Alfa.TQ5"), nullptr);
  Trigger("btnChiudi");
  DeleteClosedWindows();
  {
    // The mark is held until the end of this block, where other is destroyed; the next opening
    // succeeds because of that.
    const auto other = TBloccoPratica::Prendi(Path("temp"), alfa);  // the other program
    ASSERT_NE(other, nullptr);
    Dialogs.FileAnswer = alfa;
    Trigger("btnApri");
    EXPECT_EQ(form.nMdiChilds, 0);
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0].Text, "Il documento " + alfa + " è già aperto.");
  }
  // The answer given in the block is still set, so the same file is asked for again.
  Trigger("btnApri");
  ASSERT_EQ(form.nMdiChilds, 1);
  // Save as Beta moves the mark: Alfa is free, Beta is held.
  Dialogs.FileAnswer = beta;
  Trigger("btnSalvaConNome");
  EXPECT_EQ(Active()->cNomeFileTQ5, beta);
  // The mark obtained here is a temporary and is released again at the end of the statement.
  EXPECT_NE(TBloccoPratica::Prendi(Path("temp"), alfa), nullptr);
  EXPECT_EQ(TBloccoPratica::Prendi(Path("temp"), beta), nullptr);
}

TEST_F(MainFormTest, AnArchiveWithoutDatiIsRefusedAndLeavesTheRecentFiles) {
  const std::string folder = Path("other");
  QDir(FRoot.path()).mkpath("other");
  QFile note(QString::fromStdString(folder + "/nota.txt"));
  // An empty nota.txt is the only file packed, which gives a readable archive that has no DATI
  // table.
  ASSERT_TRUE(note.open(QIODevice::WriteOnly));
  note.close();
  const std::string fileName = Path("data") + "/Beta.TQ5";
  SalvaFilePratica({Path("temp"), Path("bin")}, folder, fileName);
  // Written before Start, because the recent files are read while the window starts.
  Registry.WriteString(platform::TRootKey::HKEY_CURRENT_USER, "\\SOFTWARE\\Norvel\\Tessaro\\MRU",
                       "MAIN", fileName);
  TMainForm& form = Start();
  // The entry must be there first, so that the empty list further down means it was removed.
  ASSERT_EQ(form.btnMRUItem.Items().size(), 1u);
  Dialogs.FileAnswer = fileName;
  Trigger("btnApri");
  EXPECT_EQ(form.nMdiChilds, 0);
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "Impossibile aprire il documento " + fileName + ".");
  EXPECT_TRUE(form.btnMRUItem.Items().empty());
  EXPECT_TRUE(QDir(QString::fromStdString(Path("temp"))).entryList({"1"}, QDir::Dirs).isEmpty());

  // A damaged file: the archive's error, then the refusal; its partial work folder is gone.
  const std::string damagedName = Path("data") + "/Rotto.TQ5";
  QFile damaged(QString::fromStdString(damagedName));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write("not a zip");
  damaged.close();
  Dialogs.FileAnswer = damagedName;
  Trigger("btnApri");
  // One message from the refusal above and two from this file, hence the indexes 1 and 2 below.
  ASSERT_EQ(Dialogs.Messages.size(), 3u);
  EXPECT_EQ(Dialogs.Messages[1].Type, platform::TMsgDlgType::mtError);
  EXPECT_EQ(Dialogs.Messages[2].Text, "Impossibile aprire il documento " + damagedName + ".");
  EXPECT_EQ(form.nMdiChilds, 0);
  EXPECT_TRUE(QDir(QString::fromStdString(Path("temp")))
                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                  .isEmpty());
}

TEST_F(MainFormTest, CommandsFollowTheActivePracticeAndItsPage) {
  TMainForm& form = Start();
  const auto enabled = [&](const char* name) { return form.Azione(name)->isEnabled(); };
  for (const char* name : {"btnSalva", "btnCopia", "btnIncolla", "btnAppendi", "btnElimina"})
    EXPECT_FALSE(enabled(name)) << name;
  EXPECT_FALSE(form.Menu("dxBarSubItemStampe")->menuAction()->isEnabled());
  Trigger("btnNuovo");
  // The page is set directly on the practice, so UpdateItems has to be called for the commands to
  // follow it.
  Active()->Pagina = 1;
  form.UpdateItems();
  EXPECT_TRUE(form.Menu("dxBarSubItemStampe")->menuAction()->isEnabled());
  EXPECT_FALSE(enabled("btnInserisci"));
  EXPECT_FALSE(enabled("btnSpostaSu"));
  EXPECT_TRUE(enabled("btnElimina"));
  EXPECT_FALSE(enabled("btnTaglia"));  // no text editor focused
  EXPECT_TRUE(enabled("btnCopia"));
  EXPECT_TRUE(enabled("btnIncolla"));
  Active()->Pagina = 9;
  auto* editor = new QLineEdit(Active());
  editor->show();
  form.activateWindow();
  // Qt gives the keyboard focus only within the active window, so the form is activated before the
  // editor asks for it.
  QApplication::setActiveWindow(&form);
  editor->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), editor);
  form.UpdateItems();
  EXPECT_TRUE(enabled("btnTaglia"));
  EXPECT_TRUE(enabled("btnInserisci"));
  EXPECT_FALSE(enabled("btnElimina"));
  EXPECT_FALSE(enabled("btnSpostaGiu"));

  Trigger("btnDuplica");  // disabled on this page: nothing
  Trigger("btnAppendi");
  Trigger("btnStampaCorsi");
  Trigger("btnStampaOrganigramma");
  // Four commands were triggered and three calls arrive: the disabled one leaves no trace, and
  // Appendi reaches the practice as Trafficator 5.
  EXPECT_EQ(Active()->Calls, (std::vector<std::string>{"Trafficator 5", "Stampa btnStampaCorsi",
                                                       "Stampa btnStampaOrganigramma"}));
  // The registered message handler passes the call on to the active practice, which records it
  // last.
  EXPECT_EQ(Messages.Handler(0, 0), -999);
  EXPECT_EQ(Active()->Calls.back(), "Vexo");
}

TEST_F(MainFormTest, ClosingTheProgramStopsAtAPracticeThatKeepsItsWindow) {
  TMainForm& form = Start();
  Trigger("btnNuovo");
  Trigger("btnNuovo");
  Trigger("btnEsci");  // with practice windows: closes only the active one
  DeleteClosedWindows();
  EXPECT_EQ(form.nMdiChilds, 1);
  EXPECT_TRUE(form.isVisible());
  Trigger("btnNuovo");
  // The older practice will refuse to close, while the one just created will agree.
  dynamic_cast<TFakePratica*>(form.Pratiche().front())->Risposta = false;
  EXPECT_FALSE(form.close());
  DeleteClosedWindows();
  // The count falls from two to one: the other practice had already closed when this one refused,
  // and the main window stays open.
  EXPECT_EQ(form.nMdiChilds, 1);
  EXPECT_TRUE(form.isVisible());
  dynamic_cast<TFakePratica*>(form.Pratiche().front())->Risposta = true;
  EXPECT_TRUE(form.close());
  DeleteClosedWindows();
  EXPECT_EQ(form.nMdiChilds, 0);
}

}  // namespace
}  // namespace tessaro
