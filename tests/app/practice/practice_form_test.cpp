// The practice window through the main window: its session and work folder, the main road of a
// new practice (controller, subjects, save as, close, reopen), the save question on close, the
// navigation bar and the editing commands.
#include "app/practice/practice_form.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWheelEvent>

#include "documents/editor/norvel_editor_form.h"
#include "platform/ui/db_controls.h"
#include "tests/app/practice/practice_fixture.h"

namespace tessaro {
namespace {

// Exercises the practice window from the outside, as a user would, through toolbar commands,
// navigation items, typed text and window closing. Each test opens practices with NuovaPratica and
// then reads the window's tables, its modified flag, its work folder on disk and the recorded
// dialogs. Dialog answers must be queued before the action that asks, and a file dialog without an
// answer counts as cancelled. Closing goes through Chiudi, after which a form that agreed to close
// no longer exists, so anything needed later is copied first.
bool Esiste(const std::string& path) {
  return QFileInfo::exists(QString::fromStdString(path));
}

// Closes the MDI child that holds the form and delivers the posted deletion at once. If the close
// is refused the form stays alive; otherwise the caller's reference is dangling on return.
void Chiudi(TPraticaForm& form) {
  qobject_cast<QMdiSubWindow*>(form.parentWidget())->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Items of the navigation bar and the pg constants share the same numbers, so a page constant
// serves as the item index.
void Vai(TPraticaForm& form, int item) {
  form.dxNavBarMAIN->Item(item)->click();
}

// Follows one practice through its whole life: filled in, a cancelled save, a real save, close and
// reopen from the file.
TEST_F(PracticeFormTest, NewPracticeWithControllerAndSubjectsSavedClosedAndReopened) {
  TPraticaForm& form = NuovaPratica();
  EXPECT_EQ(form.ArcaSessionPRATICA->SessionName(), "Session_" + form.Name());
  EXPECT_EQ(form.ArcaSessionPRATICA->PrivateDir(), Path("temp"));
  for (arca::TArcaTable* table : form.TabellePrincipali()) EXPECT_TRUE(table->Active());
  for (arca::TArcaTable* table : form.TabelleCollegamenti()) EXPECT_TRUE(table->Active());
  EXPECT_EQ(form.PaginaAttiva(), pgTitolare);
  EXPECT_EQ(form.focusWidget(), form.cxDBTextEditRAGIONESOCIALE);
  // Opening the tables and placing the focus must not count as a change.
  EXPECT_FALSE(form.lPraticaModificata);
  // Copied, because the form that owns the path is destroyed before the folder is checked.
  const std::string workFolder = form.cArchivioPath;

  Scrivi(form, "cxDBTextEditRAGIONESOCIALE", "Alfa S.r.l.");
  Scrivi(form, "cxDBTextEditCOMUNE", "padova");
  Vai(form, pgSoggetti);
  EXPECT_EQ(form.PaginaAttiva(), pgSoggetti);
  EXPECT_EQ(form.ArcaTableDATI->FieldByName("COMUNE")->AsString(), "PADOVA");  // upper case
  EXPECT_FALSE(Form->Azione("btnInserisci")->isEnabled());
  EXPECT_FALSE(form.dxLayoutGroupSOGGETTO->isEnabled());  // no subject yet
  Trigger("btnAppendi");
  EXPECT_TRUE(form.dxLayoutGroupSOGGETTO->isEnabled());
  Scrivi(form, "cxDBTextEditSOGGETTIRAGIONESOCIALE", "Rossi Mario");
  // Item 3 stands for bit 3 of INCARICHI: 1 << 3 = 8, the value read back after reopening.
  form.findChild<platform::TDBCheckedList*>("cxDBCheckComboBoxINCARICHI")->Item(3)->trigger();
  // Appending the second subject must also store the first, whose name and role are still being
  // edited.
  Trigger("btnAppendi");
  Scrivi(form, "cxDBTextEditSOGGETTIRAGIONESOCIALE", "Bianchi Anna");
  // FileAnswer is not set yet, so the file dialog returns without a name.
  Trigger("btnSalva");  // asks the file name
  ASSERT_TRUE(Dialogs.Messages.empty());
  EXPECT_TRUE(form.lPraticaModificata);  // the dialog was cancelled: nothing written
  const std::string alfa = Path("data") + "/Alfa.TQ5";
  Dialogs.FileAnswer = alfa;
  Trigger("btnSalva");
  EXPECT_FALSE(form.lPraticaModificata);
  EXPECT_EQ(form.cNomeFileTQ5, alfa);
  EXPECT_EQ(form.ArcaTableSOGGETTI->FieldByName("RAGIONESOCIALE")->AsString(), "Bianchi Anna");
  // Bianchi was appended last but comes first, since the rows follow the name. Colonna puts the
  // current row back after its walk.
  EXPECT_EQ(Colonna(*form.ArcaTableSOGGETTI, "RAGIONESOCIALE"),
            (std::vector<std::string>{"Bianchi Anna", "Rossi Mario"}));

  Chiudi(form);
  EXPECT_TRUE(Dialogs.Messages.empty());  // saved: no question
  EXPECT_FALSE(Esiste(workFolder));
  EXPECT_EQ(Form->nMdiChilds, 0);

  Form->ApriPratica(nullptr, alfa);
  ASSERT_NE(Pratica(), nullptr);
  TPraticaForm& again = *Pratica();
  EXPECT_EQ(again.ArcaTableDATI->FieldByName("RAGIONESOCIALE")->AsString(), "Alfa S.r.l.");
  EXPECT_EQ(again.cxDBTextEditRAGIONESOCIALE->property("text").toString(), "Alfa S.r.l.");
  ASSERT_TRUE(
      again.ArcaTableSOGGETTI->Locate("RAGIONESOCIALE", platform::TVariant("Rossi Mario"), 0));
  EXPECT_EQ(again.ArcaTableSOGGETTI->FieldByName("INCARICHI")->AsInteger(), 8);
  // The test never sets TIPO; the 1 was given to the subject by the window.
  EXPECT_EQ(again.ArcaTableSOGGETTI->FieldByName("TIPO")->AsInteger(), 1);
}

// Two windows open at once must not share data: a subject posted in the first must leave the
// second's table empty.
TEST_F(PracticeFormTest, EveryWindowHasItsOwnSessionAndFolder) {
  TPraticaForm& first = NuovaPratica();
  TPraticaForm& second = NuovaPratica();
  EXPECT_NE(first.ArcaSessionPRATICA->SessionName(), second.ArcaSessionPRATICA->SessionName());
  EXPECT_NE(first.cArchivioPath, second.cArchivioPath);
  first.ArcaTableSOGGETTI->Append();
  first.ArcaTableSOGGETTI->Post();
  EXPECT_EQ(second.ArcaTableSOGGETTI->RecordCount(), 0);
}

// Goes through the answers to the save question in turn: none asked for an untouched practice,
// then cancel, yes with a cancelled file dialog, and no.
TEST_F(PracticeFormTest, CloseAsksOnlyForAModifiedPracticeAndKeepsItOnCancel) {
  TPraticaForm& clean = NuovaPratica();
  std::string folder = clean.cArchivioPath;
  Chiudi(clean);
  EXPECT_TRUE(Dialogs.Messages.empty());
  EXPECT_FALSE(Esiste(folder));

  TPraticaForm& form = NuovaPratica();
  folder = form.cArchivioPath;
  Scrivi(form, "cxDBTextEditRAGIONESOCIALE", "Beta");  // written, not yet posted
  Dialogs.Answers = {platform::TModalResult::mrCancel};
  Chiudi(form);
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "Salvare le modifiche a Nuovo documento?");
  EXPECT_EQ(Dialogs.Messages[0].Buttons, platform::mbYes | platform::mbNo | platform::mbCancel);
  EXPECT_EQ(Dialogs.Messages[0].DefaultButton, platform::mbYes);
  // The same window must survive, not a new one in its place, hence the comparison of addresses.
  ASSERT_EQ(Pratica(), &form);
  EXPECT_TRUE(form.lPraticaModificata);  // the pending edit was posted

  Dialogs.Answers = {platform::TModalResult::mrYes};  // and then the file dialog is cancelled
  Chiudi(form);
  ASSERT_EQ(Pratica(), &form);
  EXPECT_TRUE(form.lPraticaModificata);
  // While the window lives its folder must too, as the open tables are stored there.
  EXPECT_TRUE(Esiste(folder));

  Dialogs.Answers = {platform::TModalResult::mrNo};
  Chiudi(form);
  EXPECT_EQ(Pratica(), nullptr);
  EXPECT_FALSE(Esiste(folder));
  // Answering no must not leave a file under the default title either.
  EXPECT_FALSE(Esiste(Path("data") + "/Nuovo documento.TQ5"));
}

// Puts two tables on rows other than their first, saves, and expects both to stand where they
// were.
TEST_F(PracticeFormTest, SaveReopensEveryTableOnItsRow) {
  TPraticaForm& form = NuovaPratica();
  for (const char* name : {"Alfa", "Beta", "Gamma"}) {
    form.ArcaTableSOGGETTI->Append();
    form.ArcaTableSOGGETTI->FieldByName("RAGIONESOCIALE")->SetAsString(name);
    form.ArcaTableSOGGETTI->Post();
  }
  // Beta is the second of three subjects, so neither a jump to the first row nor one to the last
  // would pass.
  ASSERT_TRUE(form.ArcaTableSOGGETTI->Locate("RAGIONESOCIALE", platform::TVariant("Beta"), 0));
  form.ArcaTableSOFTWARE->Last();
  Dialogs.FileAnswer = Path("data") + "/Gamma.TQ5";
  Trigger("btnSalva");
  EXPECT_EQ(form.ArcaTableSOGGETTI->FieldByName("RAGIONESOCIALE")->AsString(), "Beta");
  EXPECT_EQ(form.ArcaTableSOFTWARE->FieldByName("DESCRIZIONE")->AsString(), "ANTIVIRUS");
  EXPECT_TRUE(form.ArcaSessionPRATICA->Active());
  // The positions kept for the save must be used up, and the window enabled again.
  EXPECT_TRUE(form.aTbPos.empty());
  EXPECT_TRUE(form.isEnabled());
}

// Checks which navigation items are visible, then that the register page limits the hardware table
// and the next page lifts the limit.
TEST_F(PracticeFormTest, NavigationBarShowsFourItemsAndLimitsTheHardwareOnTheRegister) {
  TPraticaForm& form = NuovaPratica();
  std::vector<int> shown;
  for (int item = 0; item < form.dxNavBarMAIN->ItemCount(); ++item)
    if (form.dxNavBarMAIN->ItemVisible(item)) shown.push_back(item);
  EXPECT_EQ(shown, (std::vector<int>{pgTitolare, pgSoggetti, pgBancheDati, pgFormazione}));
  Vai(form, pgBancheDati);
  EXPECT_EQ(form.PaginaAttiva(), pgBancheDati);
  // Both starting rows, ELABORATORI and ALTRO, are top-level and fall outside the range set by
  // this page.
  EXPECT_EQ(Colonna(*form.ArcaTableHARDWARE, "DESCRIZIONE"), std::vector<std::string>{});
  // The range is lifted by hand to reach the first row and learn its key.
  form.ArcaTableHARDWARE->CancelRange();
  form.ArcaTableHARDWARE->First();
  const int32_t elaboratori = form.ArcaTableHARDWARE->FieldByName("IDUNICO")->AsInteger();
  ASSERT_EQ(elaboratori, 1);
  // Clicking the item of the page already shown must set the range again.
  Vai(form, pgBancheDati);
  EXPECT_TRUE(form.ArcaTableHARDWARE->Ranged());
  Vai(form, pgFormazione);
  EXPECT_FALSE(form.ArcaTableHARDWARE->Ranged());
  EXPECT_EQ(Colonna(*form.ArcaTableHARDWARE, "DESCRIZIONE"),
            (std::vector<std::string>{"ELABORATORI", "ALTRO"}));
}

// The same code can act on one page and do nothing on another: 7 is ignored on page 0 but deletes
// on the subjects page.
TEST_F(PracticeFormTest, CommandsWithoutAnOperationOnThePageChangeNothing) {
  TPraticaForm& form = NuovaPratica();
  // Trafficator is called directly, so a disabled toolbar button cannot hide a command that would
  // act.
  for (int code : {4, 7, 10, 11, 12, 13}) form.Trafficator(code);  // page 0
  Vai(form, pgSoggetti);
  for (int code : {6, 8, 9, 10, 11, 12, 13}) form.Trafficator(code);
  EXPECT_EQ(form.ArcaTableSOGGETTI->RecordCount(), 0);
  EXPECT_EQ(form.ArcaTableDATI->RecordCount(), 0);
  EXPECT_FALSE(form.lPraticaModificata);
  EXPECT_TRUE(Dialogs.Messages.empty());
  form.Trafficator(5);
  EXPECT_EQ(form.ArcaTableSOGGETTI->RecordCount(), 1);
  // Deleting asks first; the answer has to be waiting before code 7 is sent.
  Dialogs.Answers = {platform::TModalResult::mrYes};
  form.Trafficator(7);
  EXPECT_EQ(form.ArcaTableSOGGETTI->RecordCount(), 0);
}

// Code 1 cuts and code 3 pastes, and both act on the editor that has the focus, so the focus is
// moved between them.
TEST_F(PracticeFormTest, ClipboardCommandsWorkOnTheFocusedEditor) {
  TPraticaForm& form = NuovaPratica();
  Scrivi(form, "cxDBTextEditINDIRIZZO", "Via Roma 1");
  auto* address = form.findChild<QLineEdit*>("cxDBTextEditINDIRIZZO");
  address->setFocus();
  address->selectAll();
  form.Trafficator(1);
  EXPECT_EQ(address->text(), "");
  auto* town = form.findChild<QLineEdit*>("cxDBTextEditTRIBUNALE");
  town->setFocus();
  form.Trafficator(3);
  EXPECT_EQ(town->text(), "Via Roma 1");
}

TEST_F(PracticeFormTest, WebAndMailButtonsOpenTheFieldsAddress) {
  TPraticaForm& form = NuovaPratica();
  for (const char* site : {"www.alfa.it", "https://alfa.it"}) {
    // Scrivi selects the old text before typing, so the second site replaces the first.
    Scrivi(form, "cxDBButtonEditSITO", site);
    form.findChild<QToolButton*>("cxDBButtonEditSITOPulsante")->click();
  }
  Scrivi(form, "cxDBButtonEditEMAIL", "info@alfa.it");
  form.findChild<QToolButton*>("cxDBButtonEditEMAILPulsante")->click();
  EXPECT_EQ(Shell.Opened, (std::vector<std::string>{"http://www.alfa.it", "https://alfa.it",
                                                    "mailto: info@alfa.it"}));
  EXPECT_EQ(form.ArcaTableDATI->State(), platform::dsBrowse);  // posted first
}

// The flag is switched between two windows, so the first shows the general title and the second,
// built afterwards, the agency's.
TEST_F(PracticeFormTest, TheVelmaroEditionNamesTheControllerAsAnAgency) {
  TPraticaForm& form = NuovaPratica();
  EXPECT_EQ(form.dxLayoutGroupTITOLARE->title().toStdString(),
            "Dati dell'organizzazione titolare del trattamento (azienda, studio, ente ecc.)");
  lEdizioneVelmaro = true;
  TPraticaForm& agency = NuovaPratica();
  EXPECT_EQ(agency.dxLayoutGroupTITOLARE->title().toStdString(),
            "Dati dell'agenzia immobiliare titolare del trattamento");
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

// Covers the hint shown over an empty register, the nesting of records by PADRE, and the link from
// the selected node back to the table.
TEST_F(PracticeFormTest, RegisterTreeShowsTheActivitiesUnderTheirParents) {
  TPraticaForm& form = NuovaPratica();
  auto* empty = form.findChild<QLabel*>("cxDBTreeListREGISTROVuoto");
  ASSERT_NE(empty, nullptr);
  // isHidden() tells whether the label itself was hidden; isVisible() would also depend on its
  // parents being shown.
  EXPECT_FALSE(empty->isHidden());
  EXPECT_EQ(empty->text().toStdString(),
            "Nessun record inserito. Utilizzare il comando Appendi [+] oppure le funzioni del "
            "popup menu associato al tasto destro del mouse.");
  // The hint depends on the page: the Appendi command is named on the first page but not on the
  // subjects page.
  Vai(form, pgSoggetti);
  EXPECT_EQ(empty->text().toStdString(),
            "Nessun record inserito. Utilizzare le funzioni del popup menu associato al tasto "
            "destro del mouse.");
  arca::TArcaTable& register_ = *form.ArcaTableBANCHEDATI;
  // The first record gets IDUNICO 1, so "Paghe" with PADRE 1 hangs under "Personale", while the
  // two records with PADRE 0 are roots: three records, two top rows.
  for (const auto& [parent, name] :
       std::vector<std::pair<int, const char*>>{{0, "Personale"}, {1, "Paghe"}, {0, "Clienti"}}) {
    register_.Append();
    register_.FieldByName("PADRE")->SetAsInteger(parent);
    register_.FieldByName("ORDINE")->SetAsInteger(0);
    register_.FieldByName("DESCRIZIONE")->SetAsString(name);
    register_.Post();
  }
  EXPECT_TRUE(empty->isHidden());
  QAbstractItemModel* model = form.cxDBTreeListREGISTRO->model();
  ASSERT_EQ(model->rowCount(), 2);
  const QModelIndex personale = model->index(0, 0);
  EXPECT_EQ(model->data(personale).toString(), "Personale");
  ASSERT_EQ(model->rowCount(personale), 1);
  EXPECT_EQ(model->data(model->index(0, 0, personale)).toString(), "Paghe");
  EXPECT_EQ(model->data(model->index(1, 0)).toString(), "Clienti");
  // Selecting a node must move the table's current record to it.
  form.cxDBTreeListREGISTRO->setCurrentIndex(model->index(0, 0, personale));
  EXPECT_EQ(register_.FieldByName("DESCRIZIONE")->AsString(), "Paghe");
}

// The two commands differ in what they need: the register wants at least one activity, the breach
// form opens in an empty practice.
TEST_F(PracticeFormTest, TheBreachFormOpensAndTheRegisterNeedsAnActivity) {
  TPraticaForm& form = NuovaPratica();
  Trigger("btnStampaRegistroAttivitaTrattamento");
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text,
            "Per stampare il registro delle attività di trattamento è necessario inserire "
            "almeno un trattamento dati.");
  Trigger("btnNotificaViolazione");
  // The list holds the PDF alone, so the refused register opened nothing.
  EXPECT_EQ(Shell.Opened,
            std::vector<std::string>{Path("testi") + "/Modello segnalazione data breach.pdf"});
  EXPECT_FALSE(form.lStampaDocumentiFormAperta);
}

// Scrolling over the grid changes the current record and not just the view.
TEST_F(PracticeFormTest, TheWheelMovesTheSubjectsCurrentRow) {
  TPraticaForm& form = NuovaPratica();
  Vai(form, pgSoggetti);
  for (const char* name : {"Alfa", "Beta"}) {
    form.ArcaTableSOGGETTI->Append();
    form.ArcaTableSOGGETTI->FieldByName("RAGIONESOCIALE")->SetAsString(name);
    form.ArcaTableSOGGETTI->Post();
  }
  // Posting left the table on the last subject, so it is taken back to Alfa to give the wheel a
  // row to move to.
  form.ArcaTableSOGGETTI->First();
  QWidget* viewport = form.cxGridSOGGETTI->viewport();
  const QPointF centre = viewport->rect().center();
  // Qt counts 120 units for one notch, and a negative y turns the wheel towards the user: one row
  // down.
  QWheelEvent down(centre, viewport->mapToGlobal(centre), {}, {0, -120}, Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  // The viewport receives a scroll area's wheel events, and sendEvent handles them before
  // returning, so the row can be checked at once.
  QCoreApplication::sendEvent(viewport, &down);
  EXPECT_EQ(form.ArcaTableSOGGETTI->FieldByName("RAGIONESOCIALE")->AsString(), "Beta");
  EXPECT_EQ(form.cxGridSOGGETTI->currentIndex().row(), 1);
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

// The user agrees to save but the file cannot be written; the window, its changes and its folder
// must all remain.
TEST_F(PracticeFormTest, AFailedSaveOnCloseKeepsThePracticeOpenWithItsFolder) {
  TPraticaForm& form = NuovaPratica();
  const std::string folder = form.cArchivioPath;
  Scrivi(form, "cxDBTextEditRAGIONESOCIALE", "Delta");
  Dialogs.Answers = {platform::TModalResult::mrYes};
  Dialogs.FileAnswer = Path("manca") + "/Delta.TQ5";  // a folder that does not exist
  Chiudi(form);
  ASSERT_EQ(Pratica(), &form);
  EXPECT_TRUE(form.lPraticaModificata);
  EXPECT_TRUE(Esiste(folder));
  ASSERT_EQ(Dialogs.Messages.size(), 2u);  // the question, then the error
  EXPECT_EQ(Dialogs.Messages[1].Type, platform::TMsgDlgType::mtError);
  // After the failure the tables must be usable, so that work can go on or the save be tried
  // again.
  EXPECT_TRUE(form.ArcaTableDATI->Active());
}

// Destroys windows without the usual close, first the practice alone and then the main window with
// a practice still in it.
TEST_F(PracticeFormTest, AWindowDestroyedModifiedAsksAndDeletesItsFolderOnlyWhenAnswered) {
  TPraticaForm& form = NuovaPratica();
  std::string folder = form.cArchivioPath;
  Scrivi(form, "cxDBTextEditRAGIONESOCIALE", "Epsilon");
  Dialogs.Answers = {platform::TModalResult::mrNo};
  // Deleting the subwindow destroys the form with it, so form must not be used below; the folder
  // was copied before.
  delete form.parentWidget();  // destroyed without the close question
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "Salvare le modifiche a Nuovo documento?");
  // On this road the default is no, while an ordinary close proposes yes.
  EXPECT_EQ(Dialogs.Messages[0].DefaultButton, platform::mbNo);
  EXPECT_FALSE(Esiste(folder));
  EXPECT_EQ(Form->nMdiChilds, 0);

  TPraticaForm& other = NuovaPratica();
  folder = other.cArchivioPath;
  Scrivi(other, "cxDBTextEditRAGIONESOCIALE", "Zeta");
  Form.reset();  // the main window goes first: nobody can save the practice, its folder stays
  // Still the one message from the first part: the second practice is destroyed without a
  // question.
  EXPECT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_TRUE(Esiste(folder));
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

// Saves two practices to their own files, changes both, and closes the main window answering yes
// twice; reopening shows which data went where.
TEST_F(PracticeFormTest, ClosingTheMainWindowSavesEachPracticeItNames) {
  std::vector<TPraticaForm*> forms;
  for (const char* name : {"Alfa", "Beta"}) {
    TPraticaForm& form = NuovaPratica();
    Dialogs.FileAnswer = Path("data") + "/" + name + ".TQ5";
    Trigger("btnSalva");
    forms.push_back(&form);
  }
  // With no file answer left, a save that asked for a name would be cancelled, so the close must
  // write to the names already known.
  Dialogs.FileAnswer.reset();
  for (TPraticaForm* form : forms) {
    form->ArcaTableDATI->Append();
    form->ArcaTableDATI->FieldByName("RAGIONESOCIALE")
        ->SetAsString(form->windowTitle().toStdString() + " S.p.A.");
    form->ArcaTableDATI->Post();
  }
  // Alfa is made active although Beta was opened last; the questions then come for Beta first and
  // Alfa second.
  Form->findChild<QMdiArea*>()->setActiveSubWindow(
      qobject_cast<QMdiSubWindow*>(forms[0]->parentWidget()));
  ASSERT_EQ(Pratica(), forms[0]);
  Dialogs.Answers = {platform::TModalResult::mrYes, platform::TModalResult::mrYes};
  EXPECT_TRUE(Form->close());
  ASSERT_EQ(Dialogs.Messages.size(), 2u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "Salvare le modifiche a Beta?");
  EXPECT_EQ(Dialogs.Messages[1].Text, "Salvare le modifiche a Alfa?");
  // The closed practices are destroyed here, and the pointers in forms are dangling from now on.
  // The main window object still exists and can open files.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Form->nMdiChilds, 0);
  for (const char* name : {"Alfa", "Beta"}) {
    Form->ApriPratica(nullptr, Path("data") + "/" + name + ".TQ5");
    ASSERT_FALSE(Form->Pratiche().empty());
    // The practice just opened is the last in the list.
    auto* reopened = dynamic_cast<TPraticaForm*>(Form->Pratiche().back());
    EXPECT_EQ(reopened->ArcaTableDATI->FieldByName("RAGIONESOCIALE")->AsString(),
              std::string(name) + " S.p.A.");
  }
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

// Edits a memo field through the modal editor opened by its button, and checks that the text
// reaches the record.
TEST_F(PracticeFormTest, TheLegalRepresentativesAreEditedInTheExtendedEditor) {
  TPraticaForm& form = NuovaPratica();
  Scrivi(form, "cxDBTextEditRAGIONESOCIALE", "Alfa");
  std::string title;
  // Queued before the click, which does not return until the editor is closed. The title is copied
  // out because the editor is read from inside this call alone.
  QTimer::singleShot(0, [&title] {
    auto* editor = dynamic_cast<TNorvelEditorForm*>(QApplication::activeModalWidget());
    ASSERT_NE(editor, nullptr);
    title = editor->windowTitle().toStdString();
    editor->cxRichEditDESCRIZIONE->setPlainText("Mario Rossi, amministratore unico");
    editor->cxButtonOK->click();
  });
  form.findChild<QToolButton*>("cxDBBlobEditRAPPRESENTANTILEGALIPulsante")->click();
  EXPECT_EQ(title, "Rappresentanti legali");
  // Confirming the editor also posts the record, so no edit is left pending.
  EXPECT_EQ(form.ArcaTableDATI->State(), platform::dsBrowse);
  EXPECT_EQ(form.ArcaTableDATI->FieldByName("RAPPRESENTANTILEGALI")->AsString(),
            "Mario Rossi, amministratore unico");
  // The name typed before the editor was opened must survive in the same record.
  EXPECT_EQ(form.ArcaTableDATI->FieldByName("RAGIONESOCIALE")->AsString(), "Alfa");
}

}  // namespace
}  // namespace tessaro
