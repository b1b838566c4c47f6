// The processing-activity wizard driven as a person would: its pages, checks and messages, and
// the activity it writes.
#include "app/practice/activity_wizard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include "tests/app/practice/register_fixture.h"

namespace tessaro {
namespace {

class ActivityWizardTest : public RegisterTest {
 protected:
  using W = TWizardTrattamentiForm;
  // Runs the wizard with the steps applied once it is shown.
  bool Esegui(TPraticaForm& form, const std::function<void(W&)>& steps) {
    // The call below blocks while the modal wizard is open, so the steps are queued first and run
    // from the wizard's own event loop. Capturing steps by reference works because this function
    // is still waiting when they run.
    QTimer::singleShot(0, [&steps] {
      auto* wizard = dynamic_cast<W*>(QApplication::activeModalWidget());
      ASSERT_NE(wizard, nullptr);
      steps(*wizard);
      // Steps that end early, for example on a failed ASSERT, leave the wizard open. Without this
      // reject its modal loop would go on and the test would hang.
      if (wizard->isVisible()) wizard->reject();
    });
    return EseguiWizardTrattamenti(form, false);
  }
  // A code that is not in the box gives index -1 from findData, which clears the choice instead of
  // raising an error.
  static void Scegli(QComboBox* box, int code) { box->setCurrentIndex(box->findData(code)); }
};

TEST_F(ActivityWizardTest, CreatesTheActivityFromTheTickedLists) {
  TPraticaForm& form = NuovaPraticaReale();
  const int32_t rossi = Soggetto(form, "Rossi Mario");
  const int32_t bianchi = Soggetto(form, "Bianchi Anna");
  std::vector<std::string> purposes, categories, subjects;
  const bool written = Esegui(form, [&](W& w) {
    EXPECT_EQ(w.windowTitle(), "Nuovo trattamento dati personali");
    // A refused step keeps the page and leaves its message in Dialogs.Messages, where the whole
    // sequence is compared once the wizard has closed.
    w.Avanti();  // no description
    EXPECT_EQ(w.Pagina(), W::pgSetup);
    w.cxTextEditDESCRIZIONE->setText("Gestione del personale");
    Scegli(w.cxComboBoxNATURADATI, 2);
    Scegli(w.cxComboBoxSUPPORTO, 1);
    Scegli(w.cxComboBoxCIFRATURA, 2);
    w.cxCheckBoxANALISIRISCHI->setChecked(true);
    // Nature 2 leads to the data type page, while nature 1 in the next test goes straight to the
    // purposes.
    w.Avanti();
    ASSERT_EQ(w.Pagina(), W::pgTipologia);
    w.Avanti();  // no data type
    EXPECT_EQ(w.Pagina(), W::pgTipologia);
    w.Griglie[W::lsTabelle]->Inverti(1);
    w.Griglie[W::lsTabelle]->Inverti(0);  // one choice: the first one stays
    w.Avanti();
    ASSERT_EQ(w.Pagina(), W::pgFinalita);
    // Row 1 was ticked first and keeps the choice, which gives table number 2. The activity later
    // stores it in TIPOTABELLA as the text "2".
    EXPECT_EQ(w.nIDTabella, 2);
    // Finishing from this page is refused as well while no purpose is ticked, which produces the
    // third message.
    w.Fine();  // nothing ticked
    EXPECT_EQ(w.Pagina(), W::pgFinalita);
    // The texts are read from the grid as the rows are ticked, so the expected fields follow the
    // wizard's lists instead of repeating their wording here.
    for (int row : {0, 2}) {
      w.Griglie[W::lsFinalita]->Inverti(row);
      purposes.push_back(w.Griglie[W::lsFinalita]->item(row, 1)->text().toStdString());
    }
    w.Avanti();
    ASSERT_EQ(w.Pagina(), W::pgCatDati);
    w.Ricerche[1]->setText("");
    for (int row : {0, 1, 3}) {
      w.Griglie[W::lsCatDati]->Inverti(row);
      categories.push_back(w.Griglie[W::lsCatDati]->item(row, 1)->text().toStdString());
    }
    w.Avanti();
    ASSERT_EQ(w.Pagina(), W::pgInteressati);
    for (int row : {0, 1}) {
      w.Griglie[W::lsInteressati]->Inverti(row);
      subjects.push_back(w.Griglie[W::lsInteressati]->item(row, 1)->text().toStdString());
    }
    w.Avanti();
    ASSERT_EQ(w.Pagina(), W::pgDestinatari);
    // No recipient is ticked and the wizard still moves on, so this list may stay empty, unlike
    // the purposes. DESTINATARI is then stored as an empty text.
    w.Avanti();
    ASSERT_EQ(w.Pagina(), W::pgRischi);
    // The first index picks the risk and the second the source, stored as a bit. Sources 0 and 2
    // of risk 0 give 1 + 4 = 5 in ACCILLFONTI, and index 2 of Probabilita ends in
    // CANCDATIPROBABILITA.
    w.Fonti[0][0]->setChecked(true);
    w.Fonti[0][2]->setChecked(true);
    Scegli(w.Impatti[0], 3);
    Scegli(w.Probabilita[2], 2);
    w.Fine();
  });
  EXPECT_TRUE(written);
  std::vector<std::string> texts;
  for (const auto& message : Dialogs.Messages) texts.push_back(message.Text);
  // Comparing the complete list also proves that no further message came up on the later pages.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Indicare la descrizione del trattamento.",
                       "Selezionare la tipologia di dati trattati.",
                       "Per proseguire è necessario selezionare dall'elenco le finalità di "
                       "trattamento dei dati personali in oggetto."}));
  arca::TArcaTable& acts = *form.ArcaTableBANCHEDATI;
  ASSERT_EQ(acts.RecordCount(), 1);
  const std::string id = acts.FieldByName("IDUNICO")->AsString();
  EXPECT_EQ(acts.FieldByName("DESCRIZIONE")->AsString(), "Gestione del personale");
  EXPECT_EQ(acts.FieldByName("NATURADATI")->AsInteger(), 2);
  EXPECT_EQ(acts.FieldByName("TIPOTABELLA")->AsString(), "2");
  EXPECT_EQ(acts.FieldByName("SUPPORTO")->AsInteger(), 1);
  EXPECT_EQ(acts.FieldByName("CIFRATURA")->AsInteger(), 2);
  EXPECT_EQ(acts.FieldByName("FINALITA")->AsString(), UnisciLista(purposes));
  EXPECT_EQ(acts.FieldByName("CATDATI")->AsString(), UnisciLista(categories));
  EXPECT_EQ(acts.FieldByName("INTERESSATI")->AsString(), UnisciLista(subjects));
  EXPECT_EQ(acts.FieldByName("DESTINATARI")->AsString(), "");
  EXPECT_EQ(acts.FieldByName("ACCILLFONTI")->AsInteger(), 5);
  EXPECT_EQ(acts.FieldByName("ACCILLIMPATTO")->AsInteger(), 3);
  // Risk 0 was given an impact but no probability, and an unset choice must stay null rather than
  // become 0.
  EXPECT_TRUE(acts.FieldByName("ACCILLPROBABILITA")->IsNull());
  EXPECT_EQ(acts.FieldByName("CANCDATIPROBABILITA")->AsInteger(), 2);
  EXPECT_TRUE(acts.FieldByName("ANALISIRISCHI")->AsBoolean());
  // The steps never pick a subject, yet both subjects of the practice must be linked to the new
  // activity by its IDUNICO.
  EXPECT_EQ(Righe(form, "IDBANCHEDATI", {"ID", "IDSOGGETTO"}),
            (std::vector<std::string>{"ID=" + id + " IDSOGGETTO=" + std::to_string(rossi),
                                      "ID=" + id + " IDSOGGETTO=" + std::to_string(bianchi)}));
  EXPECT_EQ(Righe(form, "RISCHI", {"ID"}).size(), 48u);
  // The form's own RISCHI table must show the new rows too, without the test reopening it.
  EXPECT_EQ(form.ArcaTableRISCHI->RecordCount(), 48);
}

TEST_F(ActivityWizardTest, CommonDataSkipTheDataTypeAndCancelWritesNothing) {
  TPraticaForm& form = NuovaPraticaReale();
  const bool written = Esegui(form, [&](W& w) {
    w.cxTextEditDESCRIZIONE->setText("Clienti");
    Scegli(w.cxComboBoxNATURADATI, 1);
    // Common data go from the setup page directly to the purposes, and Indietro below must skip
    // the data type page in the same way.
    w.Avanti();
    EXPECT_EQ(w.Pagina(), W::pgFinalita);
    for (int row = 0; row < w.Griglie[W::lsFinalita]->rowCount(); ++row)
      EXPECT_TRUE(w.Griglie[W::lsFinalita]->item(row, 1)->text().size() > 0);
    w.Ricerche[0]->setText("");
    w.Indietro();
    EXPECT_EQ(w.Pagina(), W::pgSetup);
    Scegli(w.cxComboBoxNATURADATI, 3);
    // The answer has to be set before Avanti, because the warning is asked and answered inside
    // that call.
    Dialogs.Answers = {platform::TModalResult::mrNo};
    w.Avanti();  // the criminal-convictions warning, declined
    EXPECT_EQ(w.Pagina(), W::pgSetup);
    // This closes the wizard, so Esegui finds it hidden, skips its own reject and returns false.
    w.btnAnnulla->click();
  });
  EXPECT_FALSE(written);
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].DefaultButton, platform::mbNo);
  EXPECT_NE(Dialogs.Messages[0].Text.find("Proseguire ugualmente?"), std::string::npos);
  EXPECT_TRUE(form.ArcaTableBANCHEDATI->IsEmpty());
}

// The wizard on its purposes page and its risk page as a person sees them, saved as the artefacts
// activity_wizard_purposes.png and activity_wizard_risks.png (a virtual X display shows them as on
// a desktop: scripts/screenshot_wizard.sh).
TEST_F(ActivityWizardTest, ScreenshotsOfThePurposesAndRiskPages) {
  TPraticaForm& form = NuovaPraticaReale();
  // The wizard is shown without a modal loop here, so the steps can run directly in the test body
  // instead of through Esegui.
  TWizardTrattamentiForm w(form, false);
  w.show();
  w.cxTextEditDESCRIZIONE->setText("Gestione del personale");
  Scegli(w.cxComboBoxNATURADATI, 1);
  Scegli(w.cxComboBoxSUPPORTO, 3);
  Scegli(w.cxComboBoxCIFRATURA, 2);
  w.cxCheckBoxANALISIRISCHI->setChecked(true);
  w.Avanti();
  ASSERT_EQ(w.Pagina(), W::pgFinalita);
  for (int row : {0, 2}) w.Griglie[W::lsFinalita]->Inverti(row);
  ASSERT_TRUE(QDir().mkpath(TESSARO_ARTEFACTS_DIR));
  const QString folder = QString(TESSARO_ARTEFACTS_DIR) + "/";
  // Pending layout and paint events are handled first, so that the grabbed picture shows the ticks
  // just made.
  QCoreApplication::processEvents();
  EXPECT_TRUE(w.grab().save(folder + "activity_wizard_purposes.png", "PNG"));
  // The first pass leaves the purposes and ticks a category, the second leaves the categories and
  // ticks a data subject. The two calls after the loop pass the data subjects and the recipients.
  for (W::TLista list : {W::lsCatDati, W::lsInteressati}) {
    w.Avanti();
    w.Griglie[list]->Inverti(0);
  }
  w.Avanti();
  w.Avanti();
  ASSERT_EQ(w.Pagina(), W::pgRischi);
  w.Fonti[0][0]->setChecked(true);
  Scegli(w.Impatti[0], 3);
  Scegli(w.Probabilita[0], 2);
  QCoreApplication::processEvents();
  EXPECT_TRUE(w.grab().save(folder + "activity_wizard_risks.png", "PNG"));
}

}  // namespace
}  // namespace tessaro
