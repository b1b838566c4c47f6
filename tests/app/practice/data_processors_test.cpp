// The data processors of an activity: the two texts read and written, the dialog driven as a
// person would, and the register's button storing what was picked.
#include "app/practice/data_processors.h"

#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "app/practice/data_processor_form.h"
#include "app/practice/register.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/sysutils.h"
#include "tests/app/practice/register_fixture.h"

namespace tessaro {
namespace {

// Codes and names on offer. Code 99 is not among them, which the test of dropped rows relies on.
const TListaValori kOfferti = {{"12", "Studio Verdi S.a.s."}, {"15", "Paghe Srl"}};

// Dates in the program's short format.
class DataProcessorTextsTest : public ::testing::Test {
 protected:
  // The format settings are shared by the whole program. The initialiser copies them before the
  // body changes them, and the destructor puts the copy back for the tests that follow.
  DataProcessorTextsTest() : FFormat(platform::FormatSettings()) {
    platform::FormatSettings().ShortDateFormat = "dd/MM/yyyy";
    platform::FormatSettings().DateSeparator = '/';
  }
  ~DataProcessorTextsTest() override { platform::FormatSettings() = FFormat; }

 private:
  platform::TFormatSettings FFormat;
};

TEST_F(DataProcessorTextsTest, LegacyListOpensAsRowsAndIsWrittenAsLines) {
  // The legacy form holds codes alone, separated by semicolons, so each row opens with date 0,
  // meaning no date.
  const auto rows = LeggiResponsabili("12;15");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].IdSoggetto, 12);
  EXPECT_EQ(rows[1].IdSoggetto, 15);
  EXPECT_EQ(rows[0].Data, 0);
  std::string names, codes;
  ScriviResponsabili(rows, kOfferti, names, codes);
  // A line is code, date and subject matter separated by tabs. Both tabs are written even when the
  // last two are empty, and CR LF stands between lines but not after the last.
  EXPECT_EQ(codes, "12\t\t\r\n15\t\t");
  EXPECT_EQ(names, "Studio Verdi S.a.s.; Paghe Srl");
}

TEST_F(DataProcessorTextsTest, LinesKeepDatesAndSubjectMatterAndDropWhoIsNoLongerOffered) {
  const auto one = LeggiResponsabili("15\t03/02/2025\tElaborazione paghe");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].Data, platform::EncodeDate(2025, 2, 3));
  EXPECT_EQ(one[0].Oggetto, "Elaborazione paghe");
  // Code 12 has no date, 99 is not offered, and 15 carries 30/12/1899, which is day zero of the
  // date type. That date therefore reads as 0 and is written back as an empty field.
  const auto rows = LeggiResponsabili("12\t\tAssistenza\r\n99\t01/01/2024\t\r\n15\t30/12/1899\t");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].Data, 0);
  std::string names, codes;
  ScriviResponsabili(rows, kOfferti, names, codes);
  EXPECT_EQ(codes, "12\t\tAssistenza\r\n15\t\t");
  EXPECT_EQ(names, "Studio Verdi S.a.s.; Paghe Srl");
  // February 2024 ends on the 29th, so the impossible date must raise an error rather than roll
  // over into March.
  EXPECT_THROW(LeggiResponsabili("12\t31/02/2024\t"), platform::EConvertError);
}

class DataProcessorPickerTest : public RegisterTest {};

TEST_F(DataProcessorPickerTest, TwoProcessorsPickedWithDatesAreStoredInTheActivity) {
  TPraticaForm& form = NuovaPraticaReale();
  const int32_t verdi = Soggetto(form, "Studio Verdi S.a.s.", true);
  // With false as the last argument Rossi is not an external subject, so his name must be missing
  // from the offered list.
  Soggetto(form, "Rossi Mario", false);
  const int32_t paghe = Soggetto(form, "Paghe Srl", true);
  TNuovoTrattamento trattamento;
  trattamento.Descrizione = "Gestione del personale";
  trattamento.NaturaDati = 1;
  SalvaTrattamento(form, trattamento, false);

  std::vector<std::string> offered;
  // Queued before the call that opens the modal dialog, since that call returns only after the
  // dialog has closed.
  QTimer::singleShot(0, [&] {
    auto* dialog = dynamic_cast<TResponsabiliTrattamentoForm*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Selezione soggetti responsabili del trattamento");
    QTableWidget& grid = *dialog->cxGridRTDP;
    ASSERT_EQ(grid.rowCount(), 1);  // a new row to type in at once
    auto* subject = qobject_cast<QComboBox*>(grid.cellWidget(0, 0));
    // Collecting starts at index 1, so the entry at index 0 stays out of the names compared below.
    for (int i = 1; i < subject->count(); ++i)
      offered.push_back(subject->itemText(i).toStdString());
    subject->setCurrentIndex(subject->findText("Studio Verdi S.a.s."));
    grid.item(0, 1)->setText("10/01/2025");
    grid.item(0, 2)->setText("Consulenza informatica");
    dialog->Appendi();
    // The index is looked up in the first row's box, which works because both boxes list the same
    // subjects in the same order.
    qobject_cast<QComboBox*>(grid.cellWidget(1, 0))
        ->setCurrentIndex(subject->findText("Paghe Srl"));
    // The third cell of this row is left empty, so its stored line ends with a tab.
    grid.item(1, 1)->setText("15/02/2025");
    dialog->findChild<QPushButton*>("btnOK")->click();
  });
  ModificaResponsabiliTrattamento(form);
  // The external subjects in the subjects' order (by name).
  EXPECT_EQ(offered, (std::vector<std::string>{"Paghe Srl", "Studio Verdi S.a.s."}));
  arca::TArcaTable& acts = *form.ArcaTableBANCHEDATI;
  // Browse state shows that the change was posted and the record is not left in edit.
  EXPECT_EQ(acts.State(), platform::dsBrowse);
  // The names follow the order of the rows, not that of the offered list, where Paghe Srl comes
  // first.
  EXPECT_EQ(acts.FieldByName("RESPONSABILITRATTAMENTO")->AsString(),
            "Studio Verdi S.a.s.; Paghe Srl");
  EXPECT_EQ(acts.FieldByName("IDRESPONSABILITRATTAMENTO")->AsString(),
            std::to_string(verdi) + "\t10/01/2025\tConsulenza informatica\r\n" +
                std::to_string(paghe) + "\t15/02/2025\t");

  // Annulla leaves both texts as they were.
  QTimer::singleShot(0, [] {
    auto* dialog = dynamic_cast<TResponsabiliTrattamentoForm*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // The stored lines come back as two rows, without the blank one that an empty list starts
    // with.
    EXPECT_EQ(dialog->cxGridRTDP->rowCount(), 2);
    dialog->Appendi();
    dialog->findChild<QPushButton*>("btnAnnulla")->click();
  });
  ModificaResponsabiliTrattamento(form);
  EXPECT_EQ(acts.FieldByName("RESPONSABILITRATTAMENTO")->AsString(),
            "Studio Verdi S.a.s.; Paghe Srl");
}

TEST_F(DataProcessorPickerTest, DeletingOneRowAsksFirst) {
  // The dialog is never shown here, so Elimina is called directly and its question takes the
  // prepared answer.
  TResponsabiliTrattamentoForm dialog("12\t\t\r\n15\t\t", kOfferti);
  ASSERT_EQ(dialog.cxGridRTDP->rowCount(), 2);
  dialog.cxGridRTDP->selectRow(0);
  Dialogs.Answers = {platform::TModalResult::mrNo};
  dialog.Elimina();
  EXPECT_EQ(dialog.cxGridRTDP->rowCount(), 2);
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "Eliminare il soggetto selezionato?");
  Dialogs.Answers = {platform::TModalResult::mrYes};
  dialog.Elimina();
  // Row 0 held code 12, so after the confirmed deletion code 15 is the one left.
  ASSERT_EQ(dialog.Righe().size(), 1u);
  EXPECT_EQ(dialog.Righe()[0].IdSoggetto, 15);
}

}  // namespace
}  // namespace tessaro
