// The pick lists over the archive's tables: the starting list ticked, kept or dropped words,
// ranges, and the data-type chooser.
#include "app/practice/pick_list.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "platform/rtl/sysutils.h"
#include "tests/app/practice/register_fixture.h"

namespace tessaro {
namespace {

// Runs the pick dialogs over the archive's FINALITA table, mostly without showing them. A list of
// words separated by "; " goes into TSelezionaForm, which ticks the matching rows, and Conferma()
// writes the ticked rows back into cSelezione. The three texts here are rows under PADRE 1, and
// their place in the table decides the order of the expected lists. The last two tests open the
// modal functions instead and work the dialog from a queued timer.
const std::string kContratto =
    "Esecuzione di un contratto o di misure precontrattuali richieste dall'interessato";
const std::string kClienti =
    "Gestione dei rapporti con i clienti: offerte, ordini, consegne e fatturazione";
const std::string kFornitori =
    "Gestione dei rapporti con i fornitori: ordini, acquisti e pagamenti";

class PickListTest : public RegisterTest {
 protected:
  PickListTest() { Start(); }
  std::string Finalita() const { return Path("archivio") + "/FINALITA.DAT"; }
  // The form opened on FINALITA, PADRE 1, confirmed with OK.
  std::string Conferma(const std::string& list, bool keep, bool keys = false) {
    // The last argument is the PADRE value that limits the rows; keep decides whether words
    // without a row survive, and keys whether row keys replace the texts.
    TSelezionaForm form(Finalita(), "DESCRIZIONE", list, keep, keys, 1);
    EXPECT_EQ(form.windowTitle(), "Seleziona finalita");
    form.Conferma();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    return form.cSelezione;
  }
};

TEST_F(PickListTest, StartingListComesBackInTableOrder) {
  // The words go in as supplier, contract and come back as contract, supplier, because the result
  // follows the rows and not the typed order.
  EXPECT_EQ(Conferma(kFornitori + "; " + kContratto, false), kContratto + "; " + kFornitori);
  EXPECT_EQ(Conferma("", false), "");
}

TEST_F(PickListTest, UnmatchedWordsAreKeptOnlyWithTheFlag) {
  const std::string typed = "Scritta a mano; " + kClienti;
  // The unmatched word was typed first but is put after the ticked rows.
  EXPECT_EQ(Conferma(typed, true), kClienti + "; Scritta a mano");
  EXPECT_EQ(Conferma(typed, false), kClienti);
  // A word twice ticks its row once; the second stays unmatched.
  EXPECT_EQ(Conferma(kClienti + "; " + kClienti, true), kClienti + "; " + kClienti);
  EXPECT_EQ(Conferma(kClienti + "; " + kClienti, false), kClienti);
}

TEST_F(PickListTest, RangeShowsOnlyItsRowsAndKeysCanBeReturned) {
  TSelezionaForm form(Finalita(), "DESCRIZIONE", kContratto, true, true, 2);
  for (int row = 0; row < form.cxGrid->rowCount(); ++row)
    EXPECT_NE(form.cxGrid->item(row, 1)->text().toStdString(), kContratto);
  // Nothing in this range matches the starting word, so row 0 is unticked and inverting it selects
  // it.
  form.cxGrid->Inverti(0);
  // Column 0 carries the record's key as user data, while column 1 shows the text.
  const int32_t key = form.cxGrid->item(0, 0)->data(Qt::UserRole).toInt();
  form.Conferma();
  // With keys requested, the ticked row returns its number, but the word that lies outside the
  // range is kept as text.
  EXPECT_EQ(form.cSelezione, std::to_string(key) + "; " + kContratto);

  TSelezionaForm all(Finalita(), "DESCRIZIONE", "", false, false, 1);
  all.cxGrid->SelezionaTutto(true);
  all.Conferma();
  // Just the start of the list is compared, as more rows may follow; the 2 counts the "; " between
  // the first two texts.
  EXPECT_EQ(all.cSelezione.substr(0, kContratto.size() + kClienti.size() + 2),
            kContratto + "; " + kClienti);
}

TEST_F(PickListTest, CancelGivesFalseAndTheListBack) {
  std::string list = kClienti;
  // The call below blocks in the dialog's own event loop, so the click must be queued first; the
  // timer fires once that loop runs.
  QTimer::singleShot(0, [] {
    auto* dialog = dynamic_cast<TSelezionaForm*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // Row 0 is the contract text, so a change is pending when the dialog is cancelled and must not
    // reach the list.
    dialog->cxGrid->Inverti(0);
    dialog->findChild<QPushButton*>("btnAnnulla")->click();
  });
  EXPECT_FALSE(SelezionaDaTabella(Finalita(), "DESCRIZIONE", list, false, false, 1));
  EXPECT_EQ(list, kClienti);
}

TEST_F(PickListTest, DataTypeChooserStartsOnTheKeyAndReturnsTheChosenOne) {
  // The key has to be a number; the constructor itself refuses other text.
  EXPECT_THROW(TSelezionaTabellaForm("x"), platform::EConvertError);
  std::string key = "3";
  QTimer::singleShot(0, [] {
    auto* dialog = dynamic_cast<TSelezionaTabellaForm*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->cxGrid->currentRow(), 1);
    EXPECT_EQ(dialog->cxGrid->rowCount(), 8);
    // Row and key differ: key 3 was found in row 1, and row 4 gives back key 6.
    dialog->cxGrid->selectRow(4);
    dialog->findChild<QPushButton*>("btnOK")->click();
  });
  EXPECT_TRUE(ScegliTabellaDati(key));
  EXPECT_EQ(key, "6");
}

}  // namespace
}  // namespace tessaro
