// The batch rewrite of templates: replacing a text, renumbering list paragraphs with numbers or
// letters, missing and unreadable templates.
#include "documents/templates/aggiorna_testi_base_form.h"

#include <gtest/gtest.h>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>

#include "documents/text/text_control_routines.h"
#include "tests/documents/text/template_fixture.h"
#include "tests/platform/text/document_summary.h"
#include "tests/platform/ui/dialogs_recorder.h"

namespace tessaro {
namespace {

using platform::TTextControl;

class TemplateRewriteTest : public TemplateTest {
 protected:
  // A template: a heading, three numbered paragraphs and a plain one that repeats a text.
  std::string Informativa(const std::string& name) {
    // The last paragraph repeats the text of the third list paragraph. A renumbering that searched
    // for the text alone would change it too.
    TTextControl tx;
    tx.SetText(
        "Informativa #DATI-MANCANTI#\nFinalità del trattamento\nModalità del trattamento\n"
        "Durata del trattamento\nLa Durata del trattamento è di dieci anni. #DATI-MANCANTI#");
    // The cursor starts in the heading. NextBlock takes it to paragraph 1, where the list is
    // created, and the loop adds paragraphs 2 and 3, leaving the last one outside.
    QTextCursor cursor(&tx.Document());
    cursor.movePosition(QTextCursor::NextBlock);
    QTextListFormat numbered;
    numbered.setStyle(QTextListFormat::ListDecimal);
    QTextList* list = cursor.createList(numbered);
    for (int i = 0; i < 2; ++i) {
      cursor.movePosition(QTextCursor::NextBlock);
      list->add(cursor.block());
    }
    TPageRecord record;
    // Distinct values, so that a test can see whether a rewrite keeps the page record.
    record.Reserved = {3, 4};
    SalvaDocumentoTX(Path(name), 0, nullptr, record, false, tx);
    return Path(name);
  }
  // Paragraphs still in a list are marked with "# ". This tells automatic numbering, which is not
  // part of the text, from a number written into the paragraph.
  static std::vector<std::string> Paragraphs(const std::string& path,
                                             TPageRecord* record = nullptr) {
    TTextControl tx;
    TPageRecord read;
    CaricaDocumentoTX(path, platform::tfNative, false, nullptr, tx, false, read);
    if (record != nullptr) *record = read;
    std::vector<std::string> texts;
    for (QTextBlock block = tx.Document().begin(); block.isValid(); block = block.next())
      texts.push_back((block.textList() != nullptr ? "# " : "") + block.text().toStdString());
    return texts;
  }
  static int32_t Indent(const std::string& path, int paragraph) {
    TTextControl tx;
    TPageRecord read;
    CaricaDocumentoTX(path, platform::tfNative, false, nullptr, tx, false, read);
    // IndentL reports on the paragraph of the selection, so the selection is moved there first.
    // Paragraphs are counted from 0, which makes 1 the first numbered one.
    tx.SetSelStart(tx.Document().findBlockByNumber(paragraph).position());
    return tx.IndentL();
  }

  platform::TDialogsRecorder FDialogs;
};

TEST_F(TemplateRewriteTest, ReplaceEverywhereKeepingThePageRecordAndSkippingMissingFiles) {
  const std::string path = Informativa("Consenso.nrv");
  // The missing file comes first, so the changes in the second show that the batch goes on after
  // skipping it without a message.
  SostituisciInTestiBase({Path("Manca.nrv"), path}, "#DATI-MANCANTI#", "$SELEZIONA-TRATTAMENTI$");
  TPageRecord record;
  const auto texts = Paragraphs(path, &record);
  EXPECT_EQ(texts.front(), "Informativa $SELEZIONA-TRATTAMENTI$");
  EXPECT_EQ(texts.back(), "La Durata del trattamento è di dieci anni. $SELEZIONA-TRATTAMENTI$");
  EXPECT_EQ(record.Reserved, (std::array<uint8_t, 2>{3, 4}));
  EXPECT_TRUE(FDialogs.Messages.empty());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("Manca.nrv"))));

  // A text that does not occur leaves the content as it was.
  TTextControl before;
  CaricaDocumentoTX(path, platform::tfNative, false, nullptr, before, false, record);
  SostituisciInTestiBase({path}, "assente", "x");
  TTextControl after;
  CaricaDocumentoTX(path, platform::tfNative, false, nullptr, after, false, record);
  // The two documents are compared as read back, by their summaries, so it does not matter whether
  // the file was saved again.
  EXPECT_EQ(platform::Summary(after.Document()), platform::Summary(before.Document()));
}

TEST_F(TemplateRewriteTest, NumberedParagraphsTakeNumbersOrLetters) {
  const std::vector<std::string> headings{"Finalità del trattamento", "Modalità del trattamento",
                                          "Durata del trattamento"};
  const std::string numbers = Informativa("Numeri.nrv");
  // Measured before the rewrite, because the automatic list is gone afterwards and the indent has
  // to stay.
  const int32_t indent = Indent(numbers, 1);
  RinumeraTestiBase({numbers}, headings, ".", false);
  EXPECT_EQ(
      Paragraphs(numbers),
      (std::vector<std::string>{"Informativa #DATI-MANCANTI#", "1. Finalità del trattamento",
                                "2. Modalità del trattamento", "3. Durata del trattamento",
                                "La Durata del trattamento è di dieci anni. #DATI-MANCANTI#"}));
  EXPECT_EQ(Indent(numbers, 1), indent);

  const std::string lower = Informativa("Lettere.nrv");
  // With the flags true and false the labels are small letters and the indent grows by 250 twips.
  // With false and true, further down, they are capitals.
  RinumeraAlfaTestiBase({lower}, headings, ")", true, false);
  EXPECT_EQ(Paragraphs(lower)[2], "b) Modalità del trattamento");
  // The control's own format keeps indents in whole pixels (15 twips).
  EXPECT_NEAR(Indent(lower, 1), indent + 250, 15);

  const std::string upper = Informativa("Maiuscole.nrv");
  RinumeraAlfaTestiBase({upper}, headings, ")", false, true);
  EXPECT_EQ(Paragraphs(upper)[3], "C) Durata del trattamento");
  EXPECT_TRUE(FDialogs.Messages.empty());
}

TEST_F(TemplateRewriteTest, AnUnreadableTemplateIsReportedAndNotOverwritten) {
  const std::string broken = Path("Rotto.nrv");
  // The length is given because the bytes contain zeros, at which a plain C string would end.
  Write(broken, QByteArray("\xBC\x02\x00\x00\x00\x01\x02", 7));
  const std::string good = Informativa("Buono.nrv");
  // The unreadable template stands between two good ones, and both must still be rewritten.
  // Altro.nrv is created while the arguments are built, so it exists before the batch starts.
  SostituisciInTestiBase({good, broken, Informativa("Altro.nrv")}, "Informativa", "Nota");
  ASSERT_EQ(FDialogs.Messages.size(), 1u);
  EXPECT_EQ(FDialogs.Messages[0].Text, "Errore durante l'apertura " + broken + ".");
  EXPECT_EQ(Contents(broken), QByteArray("\xBC\x02\x00\x00\x00\x01\x02", 7));
  EXPECT_EQ(Paragraphs(good).front(), "Nota #DATI-MANCANTI#");
  EXPECT_EQ(Paragraphs(Path("Altro.nrv")).front(), "Nota #DATI-MANCANTI#");
}

TEST(TemplateLabelsTest, NumbersAndLetters) {
  // The position counts from 0, so 0 gives "1", 11 gives "12" and 2 gives "c". The last argument
  // chooses capitals.
  EXPECT_EQ(EtichettaElenco(TAzione::aResetNumbered, 0, false), "1");
  EXPECT_EQ(EtichettaElenco(TAzione::aResetNumbered, 11, false), "12");
  EXPECT_EQ(EtichettaElenco(TAzione::aResetAlfaNumbered, 2, false), "c");
  EXPECT_EQ(EtichettaElenco(TAzione::aResetAlfaNumbered, 0, true), "A");
}

}  // namespace
}  // namespace tessaro
