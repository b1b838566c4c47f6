// Page 5 of the practice window driven as a person would: the register tree's selection, the
// risk tab's commands, the help on the scales, the list memos' pick lists, the data-type chooser
// and the persons in charge with their rights.
#include "app/practice/register_page.h"

#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <set>

#include "app/practice/pick_list.h"
#include "app/practice/register.h"
#include "app/practice/rights_grid.h"
#include "app/practice/risks.h"
#include "tests/app/practice/register_fixture.h"

namespace tessaro {
namespace {

class RegisterPageTest : public RegisterTest {
 protected:
  // Two subjects, an activity with risk analysis and one without, the register page shown on the
  // first.
  TPraticaForm& PraticaConAttivita() {
    // Has to run before the other helpers are used: it sets the four keys, and Seleziona compares
    // with Con. Con is created before Senza because Seleziona expects it in the first row of the
    // tree.
    TPraticaForm& form = NuovaPraticaReale();
    Rossi = Soggetto(form, "Rossi Mario");
    Bianchi = Soggetto(form, "Bianchi Anna");
    Con = Attivita(form, "Gestione del personale", true);
    Senza = Attivita(form, "Clienti", false);
    // Creating Senza left it current, so the first activity has to be focused again.
    Seleziona(form, Con);
    return form;
  }
  // Focuses the node of the activity (the activities are created in register order).
  void Seleziona(TPraticaForm& form, int32_t activity) const {
    QAbstractItemModel* model = form.cxDBTreeListREGISTRO->model();
    // Only the two activities made by PraticaConAttivita are known here: Con is row 0, any other
    // key is taken as row 1. The check that follows proves that the focus change moved the table
    // as well.
    form.cxDBTreeListREGISTRO->setCurrentIndex(model->index(activity == Con ? 0 : 1, 0));
    EXPECT_EQ(form.ArcaTableBANCHEDATI->FieldByName("IDUNICO")->AsInteger(), activity);
  }
  // The IDs of the rows the window's RISCHI shows.
  static std::set<std::string> IdRischi(TPraticaForm& form) {
    // The set folds the many risk rows of one activity into a single ID, so comparing it with one
    // key proves that no row of another activity is shown.
    const auto ids = Colonna(*form.ArcaTableRISCHI, "ID");
    return {ids.begin(), ids.end()};
  }
  // Runs the steps on the modal dialog of type D the command opens.
  template <typename D>
  static void NelDialogo(const std::function<void(D&)>& steps,
                         const std::function<void()>& command) {
    // The timer fires only once an event loop runs, and that is the dialog's own, started inside
    // command(). It must therefore be set before the command, which returns when the dialog
    // closes; until then the captured reference to steps stays valid.
    QTimer::singleShot(0, [&steps] {
      auto* dialog = dynamic_cast<D*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      steps(*dialog);
    });
    command();
  }
  static void Clicca(TPraticaForm& form, const char* button) {
    auto* found = form.findChild<QToolButton*>(button);
    ASSERT_NE(found, nullptr) << button;
    found->click();
  }
  // Keys of the two subjects and of the activities with and without risk analysis; 0 until
  // PraticaConAttivita has run.
  int32_t Rossi = 0, Bianchi = 0, Con = 0, Senza = 0;
};

TEST_F(RegisterPageTest, FocusingAnActivityShowsItsPageTabsAndRisks) {
  TPraticaForm& form = PraticaConAttivita();
  TPaginaRegistro& page = *form.PaginaRegistro;
  EXPECT_EQ(form.PaginaAttiva(), pgBancheDati);
  EXPECT_EQ(page.dxLayoutGroupREGISTRO->title().toStdString(),
            "Registro delle attività di trattamento (art. 30 Regolamento UE 679/2016) - Gestione "
            "del personale");
  EXPECT_TRUE(page.Schede->isTabVisible(TPaginaRegistro::scAnalisi));
  EXPECT_TRUE(page.Schede->isTabVisible(TPaginaRegistro::scMisure));
  EXPECT_EQ(IdRischi(form), std::set<std::string>{std::to_string(Con)});

  // This activity has no risk analysis, so both tabs disappear and the filter on its key leaves no
  // risk.
  Seleziona(form, Senza);
  EXPECT_FALSE(page.Schede->isTabVisible(TPaginaRegistro::scAnalisi));
  EXPECT_FALSE(page.Schede->isTabVisible(TPaginaRegistro::scMisure));
  EXPECT_TRUE(form.ArcaTableRISCHI->IsEmpty());

  // The navigation bar clears the focus; focusing the same node again changes nothing, a click
  // selects it and shows the page.
  form.dxNavBarMAINLinkClick(pgTitolare);
  EXPECT_FALSE(form.cxDBTreeListREGISTRO->currentIndex().isValid());
  // Taking the filter off makes a later refresh visible: rows still showing after the focus mean
  // nothing was applied again, an empty table after the click means the filter is back.
  form.ArcaTableRISCHI->SetFiltered(false);
  Seleziona(form, Senza);
  EXPECT_EQ(form.PaginaAttiva(), pgTitolare);
  EXPECT_FALSE(form.ArcaTableRISCHI->IsEmpty());
  form.cxDBTreeListREGISTROClick();
  EXPECT_EQ(form.PaginaAttiva(), pgBancheDati);
  EXPECT_TRUE(form.ArcaTableRISCHI->IsEmpty());

  // A save closes and reopens the tables: the risks follow the selected activity again.
  Seleziona(form, Con);
  // The same device for saving: with the filter off, the single ID at the end can only come from
  // the save putting it back.
  form.ArcaTableRISCHI->SetFiltered(false);
  Dialogs.FileAnswer = Path("data") + "/Alfa.TQ5";
  Trigger("btnSalva");
  EXPECT_FALSE(form.lPraticaModificata);
  EXPECT_EQ(IdRischi(form), std::set<std::string>{std::to_string(Con)});
}

TEST_F(RegisterPageTest, CommandsWorkOnTheRiskTreeOnlyWhileItsTabIsShown) {
  TPraticaForm& form = PraticaConAttivita();
  arca::TArcaTable& risks = *form.ArcaTableRISCHI;
  const int64_t activities = form.ArcaTableBANCHEDATI->RecordCount();
  // Counted through the filter, so these are the risks and categories of the current activity
  // only.
  const size_t rows = Colonna(risks, "IDUNICO").size();
  // The tab shown decides which table Trafficator works on; on this one it is the risk tree.
  form.PaginaRegistro->Schede->setCurrentIndex(TPaginaRegistro::scMisure);
  // SOGGETTI is a category row of the tree. With it current, the appended risk must become its
  // child and carry the activity's key in ID.
  ASSERT_TRUE(risks.Locate("TITOLO", platform::TVariant("SOGGETTI"), 0));
  const int32_t category = risks.FieldByName("IDUNICO")->AsInteger();
  form.Trafficator(5);  // append
  EXPECT_EQ(risks.FieldByName("PADRE")->AsInteger(), category);
  EXPECT_EQ(risks.FieldByName("ID")->AsInteger(), Con);
  const std::string risk = risks.FieldByName("IDUNICO")->AsString();
  // One link row for each of the two subjects, and none for the risks and categories that came
  // with the activity.
  EXPECT_EQ(Righe(form, "IDSOGGETTI", {"IDRISCHIO"}),
            (std::vector<std::string>{"IDRISCHIO=" + risk, "IDRISCHIO=" + risk}));
  form.Trafficator(4);  // duplicate
  // The copy has become the current row, under a key of its own.
  EXPECT_NE(risks.FieldByName("IDUNICO")->AsString(), risk);
  const int32_t order = risks.FieldByName("ORDINE")->AsInteger();
  // Snapshot of the register's order, compared after the move to show that moving a risk leaves
  // the activities where they were.
  const std::vector<std::string> register_ = Righe(form, "BANCHEDATI", {"IDUNICO", "ORDINE"});
  form.Trafficator(8);  // the copy moves above the risk it copied
  EXPECT_LT(risks.FieldByName("ORDINE")->AsInteger(), order);
  EXPECT_EQ(risks.FieldByName("PADRE")->AsInteger(), category);
  EXPECT_EQ(Righe(form, "BANCHEDATI", {"IDUNICO", "ORDINE"}), register_);
  // Answers the confirmation that deleting asks for.
  Dialogs.Answers = {platform::TModalResult::mrYes};
  form.Trafficator(7);  // delete
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "Eliminare il rischio selezionato?");
  // One appended, one duplicated and one deleted leave one row more than at the start.
  EXPECT_EQ(Colonna(risks, "IDUNICO").size(), rows + 1);
  EXPECT_EQ(form.ArcaTableBANCHEDATI->RecordCount(), activities);

  // Back on the general tab the same command number works on the activities: it duplicated a risk
  // before, now it adds a row to the register.
  form.PaginaRegistro->Schede->setCurrentIndex(TPaginaRegistro::scGenerali);
  form.Trafficator(4);  // the activity is duplicated
  EXPECT_EQ(form.ArcaTableBANCHEDATI->RecordCount(), activities + 1);
}

TEST_F(RegisterPageTest, ScaleCaptionsShowTheirHelp) {
  TPraticaForm& form = PraticaConAttivita();
  // Two of the three captions stand for impact and one for probability, so the first and third
  // messages must be the same text.
  Clicca(form, "cxLabelACCILLIMPATTO");
  Clicca(form, "cxLabelCANCDATIPROBABILITA");
  Clicca(form, "cxLabelENTITADANNORISCHIO");
  ASSERT_EQ(Dialogs.Messages.size(), 3u);
  // The message box ends the text with its full stop.
  EXPECT_EQ(Dialogs.Messages[0].Text, AiutoImpatto() + ".");
  EXPECT_EQ(Dialogs.Messages[1].Text, AiutoProbabilita() + ".");
  EXPECT_EQ(Dialogs.Messages[2].Text, AiutoImpatto() + ".");
  EXPECT_EQ(Dialogs.Messages[0].Type, platform::TMsgDlgType::mtInformation);
  // The levels are separated by blank lines, so splitting there gives one entry per level, four
  // for each scale, from the mildest up.
  const QStringList impact = QString::fromStdString(AiutoImpatto()).split("\n\n");
  ASSERT_EQ(impact.size(), 4);
  EXPECT_TRUE(impact[0].startsWith("LIEVE: "));
  EXPECT_TRUE(impact[3].startsWith("MOLTO GRAVE: "));
  const QStringList probability = QString::fromStdString(AiutoProbabilita()).split("\n\n");
  ASSERT_EQ(probability.size(), 4);
  EXPECT_TRUE(probability[1].startsWith("POCO PROBABILE: "));
}

TEST_F(RegisterPageTest, PickedPurposesKeepWhatWasTypedByHand) {
  TPraticaForm& form = PraticaConAttivita();
  arca::TArcaTable& activity = *form.ArcaTableBANCHEDATI;
  activity.Edit();
  activity.FieldByName("FINALITA")->SetAsString("Scritta a mano");
  activity.FieldByName("TIPOTABELLA")->SetAsString("4");  // not used for common data
  activity.Post();
  // The activity has data nature 1, so the purposes take parent 1 although the type just written
  // is 4; recipients give 0.
  EXPECT_EQ(PadreListaArchivio(activity, "FINALITA"), 1);
  EXPECT_EQ(PadreListaArchivio(activity, "DESTINATARI"), 0);
  std::string first;
  NelDialogo<TSelezionaForm>(
      [&first](TSelezionaForm& dialog) {
        // The text is read before Conferma, while the dialog and its grid still exist.
        first = dialog.cxGrid->item(0, 1)->text().toStdString();
        dialog.cxGrid->Inverti(0);
        dialog.Conferma();
      },
      [&form] { Clicca(form, "cxDBBlobEditFINALITAPreleva"); });
  ASSERT_FALSE(first.empty());
  // The picked text goes in front and the typed one follows after "; ", so nothing written by hand
  // is lost.
  EXPECT_EQ(activity.FieldByName("FINALITA")->AsString(), first + "; Scritta a mano");
  // The command must post its own change and not leave the row in edit state.
  EXPECT_EQ(activity.State(), platform::dsBrowse);
  // Special categories take the data type as range, 2 when it is none.
  activity.Edit();
  // With nature 2 the type counts: the "4" stored above, ignored until now, becomes the parent for
  // the data categories.
  activity.FieldByName("NATURADATI")->SetAsInteger(2);
  activity.Post();
  EXPECT_EQ(PadreListaArchivio(activity, "CATDATI"), 4);
  activity.Edit();
  activity.FieldByName("TIPOTABELLA")->SetAsString("");
  activity.Post();
  EXPECT_EQ(PadreListaArchivio(activity, "CATDATI"), 2);
}

TEST_F(RegisterPageTest, DataTypeButtonFollowsTheNatureOfTheData) {
  TPraticaForm& form = PraticaConAttivita();
  arca::TArcaTable& activity = *form.ArcaTableBANCHEDATI;
  QToolButton* button = form.PaginaRegistro->cxDBButtonEditTIPOTABELLA;
  // Attivita creates activities with nature 1, for which there is no type to choose.
  EXPECT_FALSE(button->isEnabled());
  activity.Edit();
  activity.FieldByName("NATURADATI")->SetAsInteger(2);
  activity.FieldByName("TIPOTABELLA")->SetAsString("");
  activity.Post();
  EXPECT_TRUE(button->isEnabled());
  NelDialogo<TSelezionaTabellaForm>(
      [](TSelezionaTabellaForm& dialog) {
        EXPECT_EQ(dialog.cxGrid->currentRow(), 0);  // the empty type starts on "2"
        // Row 0 stands for type "2", so row 4 stands for "6". The shown name runs one behind the
        // stored value: "6" reads TABELLA 5.
        dialog.cxGrid->selectRow(4);
        dialog.findChild<QPushButton*>("btnOK")->click();
      },
      [button] { button->click(); });
  EXPECT_EQ(activity.FieldByName("TIPOTABELLA")->AsString(), "6");
  EXPECT_EQ(activity.FieldByName("TIPOTABELLA")->DisplayText(), "TABELLA 5");
  activity.Edit();
  // Going back to common data resets the type to "1", so the chosen "6" doesn't stay behind, and
  // the button is disabled again.
  activity.FieldByName("NATURADATI")->SetAsInteger(1);
  activity.Post();
  EXPECT_EQ(activity.FieldByName("TIPOTABELLA")->AsString(), "1");
  EXPECT_FALSE(button->isEnabled());
}

TEST_F(RegisterPageTest, PersonsInChargeSortedByNameWithTheirRights) {
  TPraticaForm& form = PraticaConAttivita();
  form.cxDBTreeListREGISTROClick();
  TGrigliaDiritti& grid = *form.PaginaRegistro->cxGridINCARICATI;
  ASSERT_EQ(grid.rowCount(), 2);
  // Rossi was created first, so this order shows that the grid sorts by name.
  EXPECT_EQ(grid.item(0, 0)->text().toStdString(), "Bianchi Anna");
  EXPECT_EQ(grid.item(1, 0)->text().toStdString(), "Rossi Mario");
  grid.Inverti(0, 1);  // L
  grid.Inverti(0, 4);  // C
  grid.Inverti(1, 2);  // M
  EXPECT_EQ(grid.item(0, 4)->checkState(), Qt::Checked);
  const std::string con = std::to_string(Con);
  // The table is read in index order, where Rossi comes first although he is second in the grid:
  // his M was set through grid row 1. Rights not given read as empty text, not as False.
  EXPECT_EQ(Righe(form, "IDBANCHEDATI",
                  {"ID", "IDSOGGETTO", "SELEZIONATOL", "SELEZIONATOM", "SELEZIONATOC"})[0],
            "ID=" + con + " IDSOGGETTO=" + std::to_string(Rossi) +
                " SELEZIONATOL= SELEZIONATOM=True SELEZIONATOC=");
  EXPECT_EQ(Righe(form, "IDBANCHEDATI",
                  {"ID", "IDSOGGETTO", "SELEZIONATOL", "SELEZIONATOM", "SELEZIONATOC"})[1],
            "ID=" + con + " IDSOGGETTO=" + std::to_string(Bianchi) +
                " SELEZIONATOL=True SELEZIONATOM= SELEZIONATOC=True");
}

TEST_F(RegisterPageTest, RisksFromTheArchiveFollowTheLastOfTheCategory) {
  TPraticaForm& form = PraticaConAttivita();
  arca::TArcaTable& risks = *form.ArcaTableRISCHI;
  ASSERT_TRUE(risks.Locate("TITOLO", platform::TVariant("SOGGETTI"), 0));
  const int32_t category = risks.FieldByName("IDUNICO")->AsInteger();
  int32_t last = 0;
  // Finds the highest ORDINE in the category. From "PADRE=7 ORDINE=3" the text after the last "="
  // gives 3; the space after the parent keeps 7 from matching 70. A category without risks leaves
  // last at 0.
  for (const std::string& row : Righe(form, "RISCHI", {"PADRE", "ORDINE"}))
    if (row.starts_with("PADRE=" + std::to_string(category) + " "))
      last = std::max(last, std::stoi(row.substr(row.rfind('=') + 1)));
  std::vector<std::string> titles;
  NelDialogo<TSelezionaForm>(
      [&titles](TSelezionaForm& dialog) {
        // Rows 1 and 2, not the first, so that the titles added must come from the selection and
        // not from the top of the list.
        for (int row : {1, 2}) {
          titles.push_back(dialog.cxGrid->item(row, 1)->text().toStdString());
          dialog.cxGrid->Inverti(row);
        }
        dialog.Conferma();
      },
      [&form] {
        // The menu entry is found by its text; trigger() opens the dialog and returns once the
        // steps above have confirmed it.
        for (QAction* action : form.PopupMenuRISCHI->actions())
          if (action->text() == "Appendi rischio da archivio") action->trigger();
      });
  ASSERT_EQ(titles.size(), 2u);
  std::vector<std::string> added;
  // Keeps the rows of this category whose ORDINE is one or two above the old maximum: with last at
  // 3 these are 4 and 5. TITOLO is asked for last so that ORDINE is followed by a space.
  for (const std::string& row : Righe(form, "RISCHI", {"ID", "PADRE", "ORDINE", "TITOLO"}))
    if (row.find("PADRE=" + std::to_string(category) + " ORDINE=") != std::string::npos &&
        (row.find("ORDINE=" + std::to_string(last + 1) + " ") != std::string::npos ||
         row.find("ORDINE=" + std::to_string(last + 2) + " ") != std::string::npos))
      added.push_back(row);
  const std::string head = "ID=" + std::to_string(Con) + " PADRE=" + std::to_string(category);
  // The exact texts prove the activity, the parent, the order without gaps and that the titles
  // keep the sequence of the archive list.
  EXPECT_EQ(added, (std::vector<std::string>{
                       head + " ORDINE=" + std::to_string(last + 1) + " TITOLO=" + titles[0],
                       head + " ORDINE=" + std::to_string(last + 2) + " TITOLO=" + titles[1]}));
  // Each is linked, selected, to both subjects.
  EXPECT_EQ(Righe(form, "IDSOGGETTI", {"SELEZIONATO"}).size(), 4u);
  // The last risk added is left current.
  EXPECT_EQ(risks.FieldByName("TITOLO")->AsString(), titles[1]);
  // The rating must already be worked out for a risk from the archive: probability times damage,
  // so 2 and 3 give 6.
  EXPECT_EQ(risks.FieldByName("VALUTAZIONERISCHIO")->AsInteger(),
            risks.FieldByName("PROBABILITARISCHIO")->AsInteger() *
                risks.FieldByName("ENTITADANNORISCHIO")->AsInteger());
}

}  // namespace
}  // namespace tessaro
