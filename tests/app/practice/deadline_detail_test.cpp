// The deadline detail driven as a person would: an entry carried out with the next one added, an
// entry already carried out left as it was, and the executor following the chosen activity.
#include "app/practice/deadline_detail.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "app/practice/register.h"
#include "app/practice/training.h"
#include "platform/rtl/date_time.h"
#include "tests/app/practice/register_fixture.h"

namespace tessaro {
namespace {

using D = TDettaglioScadenzaForm;

// The tests build the practice with Pratica, drive the dialog through Apri and then compare the
// schedule rows that Voci returns.
class DeadlineDetailTest : public RegisterTest {
 protected:
  // A practice with a computer whose password changes monthly, the backup keeper Rossi and an
  // entry "Cambio password" of the password register, current.
  TPraticaForm& Pratica() {
    TPraticaForm& form = NuovaPraticaReale();
    Rossi = Soggetto(form, "Rossi Mario", false, 1);  // "Backup dei dati"
    Soggetto(form, "Bianchi Anna");
    arca::TArcaTable& hardware = *form.ArcaTableHARDWARE;
    hardware.First();
    // The first hardware row serves as the parent under which the computer is added.
    const int32_t root = hardware.FieldByName("IDUNICO")->AsInteger();
    hardware.Append();
    hardware.FieldByName("PADRE")->SetAsInteger(root);
    hardware.FieldByName("DESCRIZIONE")->SetAsString("Server");
    // With this frequency an entry carried out on 31/01/2025 gets its successor on 28/02/2025.
    hardware.FieldByName("FREQUENZAUPDATEPW")->SetAsInteger(4);
    hardware.Post();
    arca::TArcaTable& deadlines = *form.ArcaTableSCADENZARIO;
    // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value.
    // Locate must also come before AppendiScadenza, which adds the entry under the register that
    // is current.
    EXPECT_TRUE(
        deadlines.Locate("DESCRIZIONE", platform::TVariant("REGISTRO AGGIORNAMENTI PASSWORD"), 0));
    Registro = deadlines.FieldByName("IDUNICO")->AsInteger();
    AppendiScadenza(form);
    // The appended entry is now the current row, so this edit renames it and leaves the register
    // alone.
    deadlines.Edit();
    deadlines.FieldByName("DESCRIZIONE")->SetAsString("Cambio password");
    deadlines.Post();
    return form;
  }
  // Opens the dialog on the current entry with the steps applied once it is shown.
  static void Apri(TPraticaForm& form, const std::function<void(D&)>& steps) {
    // A failed ASSERT inside the timer leaves just the lambda, so this flag lets the caller check
    // that the dialog really came up.
    bool shown = false;
    QTimer::singleShot(0, [&steps, &shown] {
      auto* dialog = dynamic_cast<D*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      shown = true;
      steps(*dialog);
      // Closes a dialog that the steps left open, since its modal loop would otherwise keep the
      // test waiting.
      if (dialog->isVisible()) dialog->reject();
    });
    ApriDettaglioScadenza(form);
    EXPECT_TRUE(shown);
  }
  // Each schedule row becomes one text of these six fields, so comparing two results also reveals
  // changes to rows the dialog should not touch.
  static std::vector<std::string> Voci(TPraticaForm& form) {
    return Righe(
        form, "SCADENZARIO",
        {"PADRE", "DATASCADENZA", "DESCRIZIONE", "DATAESECUZIONE", "BANCADATI", "SOGGETTO"});
  }
  static void Clicca(D& dialog, const char* button) {
    dialog.findChild<QPushButton*>(button)->click();
  }
  int32_t Rossi = 0, Registro = 0;
};

TEST_F(DeadlineDetailTest, CarriedOutOnTheLastOfJanuaryAddsTheNextOnTheLastOfFebruary) {
  TPraticaForm& form = Pratica();
  const int32_t activity = Attivita(form, "Gestione del personale");
  Apri(form, [&](D& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Dettaglio scadenza");
    EXPECT_EQ(dialog.lblDESCRIZIONE->text(), "Cambio password");
    // An entry not yet carried out is offered with today's date as its execution date.
    EXPECT_EQ(dialog.cxDateEditDATAESECUZIONE->date(), QDate::currentDate());
    // The only activity, and the subject keeping the backups.
    EXPECT_EQ(dialog.cxLookupComboBoxBANCADATI->currentData().toInt(), activity);
    EXPECT_EQ(dialog.cxLookupComboBoxBANCADATI->currentText(), "Gestione del personale");
    EXPECT_EQ(dialog.cxLookupComboBoxSOGGETTO->currentText(), "Rossi Mario");
    EXPECT_FALSE(dialog.cxCheckBoxSUCCESSIVA->isHidden());
    EXPECT_EQ(dialog.cxCheckBoxSUCCESSIVA->text(), "Inserimento automatico scadenza successiva");
    // February 2025 has no 31st, so one month later must fall back to the 28th instead of running
    // into March.
    dialog.cxDateEditDATAESECUZIONE->setDate(QDate(2025, 1, 31));
    dialog.cxCheckBoxSUCCESSIVA->setChecked(true);
    Clicca(dialog, "btnOK");
  });
  const std::string registro = std::to_string(Registro);
  const std::vector<std::string> entries = Voci(form);
  // Two rows stood in the schedule before this entry, which puts it at index 2 and its successor
  // at index 3.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[2], "PADRE=" + registro +
                            " DATASCADENZA= DESCRIZIONE=Cambio password DATAESECUZIONE=31/01/2025 "
                            "BANCADATI=" +
                            std::to_string(activity) + " SOGGETTO=" + std::to_string(Rossi));
  // The successor takes over the parent and the description, while execution date, activity and
  // subject stay empty until it is carried out in turn.
  EXPECT_EQ(entries[3], "PADRE=" + registro +
                            " DATASCADENZA=28/02/2025 DESCRIZIONE=Cambio password "
                            "DATAESECUZIONE= BANCADATI= SOGGETTO=");

  // Carried out already: no next deadline offered, OK and Annulla change nothing.
  ASSERT_TRUE(form.ArcaTableSCADENZARIO->Locate(
      "DATAESECUZIONE", platform::TVariant(platform::EncodeDate(2025, 1, 31)), 0));
  // Apri opens the current row, which the Locate above has set to the entry carried out in
  // January. The dialog must show the stored date here, not today's.
  Apri(form, [](D& dialog) {
    EXPECT_TRUE(dialog.cxCheckBoxSUCCESSIVA->isHidden());
    EXPECT_EQ(dialog.cxDateEditDATAESECUZIONE->date(), QDate(2025, 1, 31));
    EXPECT_EQ(dialog.cxLookupComboBoxSOGGETTO->currentText(), "Rossi Mario");
    Clicca(dialog, "btnOK");
  });
  EXPECT_EQ(Voci(form), entries);
  // The date is really changed this time, so equal rows afterwards prove that Annulla discards the
  // input.
  Apri(form, [](D& dialog) {
    dialog.cxDateEditDATAESECUZIONE->setDate(QDate(2025, 3, 1));
    Clicca(dialog, "btnAnnulla");
  });
  EXPECT_EQ(Voci(form), entries);
  // Neither way of closing the dialog may leave the table in edit state.
  EXPECT_EQ(form.ArcaTableSCADENZARIO->State(), platform::dsBrowse);
}

TEST_F(DeadlineDetailTest, ChoosingAnActivityNamesTheBackupKeeper) {
  TPraticaForm& form = Pratica();
  Attivita(form, "Clienti");
  const int32_t second = Attivita(form, "Fornitori");
  // Moves to the entry that Pratica added, the last of the three rows, because the dialog works on
  // the current one.
  form.ArcaTableSCADENZARIO->Last();
  Apri(form, [&](D& dialog) {
    // Two activities: none chosen, nobody named.
    EXPECT_EQ(dialog.cxLookupComboBoxBANCADATI->currentData().toInt(), 0);
    EXPECT_EQ(dialog.cxLookupComboBoxSOGGETTO->currentData().toInt(), 0);
    QComboBox* activities = dialog.cxLookupComboBoxBANCADATI;
    activities->setCurrentIndex(activities->findData(second));
    // Qt emits activated just for a choice made by the user, not for setCurrentIndex. The signal
    // is therefore sent by hand, so that the executor follows the activity.
    Q_EMIT activities->activated(activities->currentIndex());
    EXPECT_EQ(dialog.cxLookupComboBoxSOGGETTO->currentData().toInt(), Rossi);
    dialog.cxDateEditDATAESECUZIONE->setDate(QDate(2025, 5, 10));
    Clicca(dialog, "btnOK");  // no next deadline asked for
  });
  const std::vector<std::string> entries = Voci(form);
  // The box for the next deadline was left unticked, so the schedule keeps its three rows and
  // gains no successor.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2], "PADRE=" + std::to_string(Registro) +
                            " DATASCADENZA= DESCRIZIONE=Cambio password DATAESECUZIONE=10/05/2025 "
                            "BANCADATI=" +
                            std::to_string(second) + " SOGGETTO=" + std::to_string(Rossi));
}

}  // namespace
}  // namespace tessaro
