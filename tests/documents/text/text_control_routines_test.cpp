/*
 * Drives the routines that load and save documents, replace fields, insert text and prepare a
 * control's page. The TemplateTest cases work in the fixture's temporary folder: they save with
 * SalvaDocumentoTX or build a file from header, page record and native data, then check the bytes
 * on disk or what CaricaDocumentoTX reads back. The TPageRecord passed along links the two, since
 * a load fills it and a later save writes it out again. Failures are seen as messages in a
 * TDialogsRecorder, created before the call it observes.
 */
#include "documents/text/text_control_routines.h"

#include <gtest/gtest.h>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

#include "tests/documents/text/template_fixture.h"
#include "tests/platform/text/document_summary.h"
#include "tests/platform/ui/dialogs_recorder.h"

namespace tessaro {
namespace {

using platform::TTextControl;

TEST_F(TemplateTest, TemplateRoundTripKeepsHeaderPageRecordTextAndFormatting) {
  // A template whose page record carries two bytes of its own in its last two places.
  TTextControl source;
  platform::BuildSampleDocument(source.Document());
  // The order is width, height, then left, top, right and bottom margin; the file's page record
  // puts the margins first and height before width.
  source.SetPageSettings({11906, 16837, 1000, 1100, 1200, 1300});
  TPageRecord record;
  record.Reserved = {0xAB, 0xCD};
  SalvaDocumentoTX(Path("Nomina.nrv"), 0, nullptr, record, false, source);
  const QByteArray written = Contents(Path("Nomina.nrv"));
  // Five header bytes, then the 27 of the page record: kind 1, the margins 1000, 1100, 1200 and
  // 1300, height 16837, width 11906 and the two reserved bytes.
  const QByteArray head = QByteArray::fromHex(
      "bc02000000"
      "01"
      "e8030000"
      "4c040000"
      "b0040000"
      "14050000"
      "c5410000"
      "822e0000"
      "abcd");
  EXPECT_EQ(written.left(32).toHex(), head.toHex());

  TTextControl tx;
  TPageRecord loaded;
  platform::TDialogsRecorder dialogs;
  CaricaDocumentoTX(Path("Nomina.nrv"), platform::tfNative, false, nullptr, tx, false, loaded);
  EXPECT_TRUE(dialogs.Messages.empty());
  // The test set only Reserved in this record, so the equality also shows that the save filled in
  // kind, margins and page size from the control.
  EXPECT_EQ(loaded, record);
  EXPECT_EQ(tx.PageSettings(), source.PageSettings());
  EXPECT_EQ(platform::Summary(tx.Document()), platform::Summary(source.Document()));

  // A merged document saved with the same buffer carries the template's bytes.
  SalvaDocumentoTX(Path("Alfa - Nomina.nrv"), 0, nullptr, loaded, false, tx);
  EXPECT_EQ(Contents(Path("Alfa - Nomina.nrv")).left(32).toHex(), head.toHex());
  // Loading and saving again must not change a single byte, the native data after the first 32
  // included.
  EXPECT_EQ(Contents(Path("Alfa - Nomina.nrv")), written);
}

TEST_F(TemplateTest, TheDocumentsOwnPageValuesWinOverThePageRecord) {
  TPageRecord record;
  record.Kind = 1;
  record.MarginL = 1000;
  record.MarginT = record.MarginR = record.MarginB = 900;
  record.PageHeight = 16837;
  record.PageWidth = 11906;
  // The two sources disagree on the left margin alone: 1000 in the page record, 1200 in the
  // document's own data. The buffer keeps the first and the control ends up with the second.
  Write(Path("a.nrv"),
        Head(kTestoBaseTag, record) + NativeData("testo", {11906, 16837, 1200, 900, 900, 900}));
  TTextControl tx;
  TPageRecord loaded;
  CaricaDocumentoTX(Path("a.nrv"), platform::tfNative, false, nullptr, tx, false, loaded);
  EXPECT_EQ(loaded.MarginL, 1000);
  EXPECT_EQ(tx.PageMarginL, 1200);
  EXPECT_EQ(tx.PageMarginT, 900);
  EXPECT_EQ(tx.Text(), "testo");
}

TEST_F(TemplateTest, OtherTagsAndTheOlderLayout) {
  // Any other tag: A4 portrait with one-inch margins, the document from offset 5.
  TTextControl tx;
  // Unlikely values set beforehand, so that the defaults found after the load can only come from
  // the load itself.
  tx.SetPageSettings({100, 100, 5, 5, 5, 5});
  TPageRecord loaded;
  const auto header = EncodeTestoBaseHeader(5, 0);
  // No page record follows the header here. The native data carries a page of its own, 100 by 200,
  // and the defaults must still win over it.
  Write(Path("other.nrv"), QByteArray(reinterpret_cast<const char*>(header.data()), 5) +
                               NativeData("vecchio", {100, 200, 300, 400, 500, 600}));
  CaricaDocumentoTX(Path("other.nrv"), platform::tfNative, false, nullptr, tx, false, loaded);
  EXPECT_EQ(tx.PageSettings(), platform::TPageSettings{});
  EXPECT_EQ(tx.Text(), "vecchio");

  // Tag 23: a count, the records (kind 1 sets the page), then the document.
  TPageRecord page;
  page.Kind = 1;
  page.MarginL = 700;
  page.MarginT = page.MarginR = page.MarginB = 800;
  page.PageHeight = 11906;
  page.PageWidth = 16837;
  const auto old = EncodeTestoBaseHeader(kTestoBaseOldTag, 0);
  const auto record = EncodePageRecord(page);
  QByteArray file(reinterpret_cast<const char*>(old.data()), 5);
  // The count, 1, as four bytes with the low one first.
  file += QByteArray::fromHex("01000000");
  file += QByteArray(reinterpret_cast<const char*>(record.data()), 27);
  // The document is saved with default page settings, so the 700 and 16837 expected below can only
  // come from the record.
  Write(Path("old.nrv"), file + NativeData("antico", {}));
  CaricaDocumentoTX(Path("old.nrv"), platform::tfNative, false, nullptr, tx, false, loaded);
  EXPECT_EQ(tx.PageMarginL, 700);
  EXPECT_EQ(tx.PageWidth, 16837);
  EXPECT_EQ(tx.Text(), "antico");
  EXPECT_EQ(tx.HeaderFooter, 5);
}

TEST_F(TemplateTest, AFailedLoadReportsAndClosesTheOwnerButNotTheMainWindow) {
  TPageRecord record;
  record.Kind = 1;
  // Header and page record take 32 bytes, so 31 cut off the record's last byte and the load fails
  // before it reaches a document.
  Write(Path("short.nrv"), Head(kTestoBaseTag, record).left(31));
  platform::TDialogsRecorder dialogs;
  TTextControl tx;
  tx.SetText("prima");
  QWidget owner;
  owner.show();
  TPageRecord loaded;
  CaricaDocumentoTX(Path("short.nrv"), platform::tfNative, false, &owner, tx, true, loaded);
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(dialogs.Messages[0].Text, "Errore durante l'apertura " + Path("short.nrv") + ".");
  EXPECT_EQ(dialogs.Messages[0].Type, platform::TMsgDlgType::mtError);
  EXPECT_EQ(dialogs.Beeps, 1);
  // A failed load must leave nothing half done: the owner is closed, its wait cursor is gone and
  // the control still holds the earlier text.
  EXPECT_FALSE(owner.isVisible());
  EXPECT_NE(owner.cursor().shape(), Qt::WaitCursor);
  EXPECT_EQ(tx.Text(), "prima");

  QMainWindow mainWindow;
  mainWindow.show();
  // A missing file fails in the same way, but a QMainWindow as owner stays open, because closing
  // it would end more than this one document.
  CaricaDocumentoTX(Path("missing.nrv"), platform::tfNative, false, &mainWindow, tx, false, loaded);
  EXPECT_EQ(dialogs.Messages.size(), 2u);
  EXPECT_TRUE(mainWindow.isVisible());
}

TEST_F(TemplateTest, ALoadShowsTheOwnerWithTheFileNameAsCaption) {
  TTextControl source;
  source.SetText("x");
  TPageRecord record;
  SalvaDocumentoTX(Path("Informativa clienti.nrv"), 0, nullptr, record, false, source);
  QWidget owner;
  TTextControl tx;
  // The owner has not been shown before, so its visibility comes from the load. The caption is the
  // file name without its folder, in capitals.
  CaricaDocumentoTX(Path("Informativa clienti.nrv"), platform::tfNative, false, &owner, tx, true,
                    record);
  EXPECT_TRUE(owner.isVisible());
  EXPECT_EQ(owner.windowTitle(), "INFORMATIVA CLIENTI.NRV");
}

TEST_F(TemplateTest, TheLastThreeCharactersChooseTheFormat) {
  TTextControl tx;
  tx.SetText("Informativa");
  TPageRecord record;
  platform::TDialogsRecorder dialogs;
  // Letter case does not matter, and "html" is recognised by its last three letters, "tml". Other
  // endings, or a name without a dot, give the native format, which starts with BC 02, the low
  // bytes of the tag 700.
  const std::pair<std::string, QByteArray> cases[] = {
      {"a.html", "<!DOCTYPE HTML"}, {"a.htm", "<!DOCTYPE HTML"}, {"a.Rtf", "{\\rtf1"},
      {"a.TXT", "Informativa"},     {"a.pdf", "%PDF"},           {"a.nrv", "\xBC\x02"},
      {"a.doc.bak", "\xBC\x02"},    {"senzapunto", "\xBC\x02"}};
  for (const auto& [name, start] : cases) {
    SalvaDocumentoTX(Path(name), 0, nullptr, record, false, tx);
    EXPECT_TRUE(Contents(Path(name)).startsWith(start)) << name;
  }
  EXPECT_TRUE(dialogs.Messages.empty());
}

TEST_F(TemplateTest, ASaveFailureShowsTheFileNameAndTheReason) {
  platform::TDialogsRecorder dialogs;
  TTextControl tx;
  TPageRecord record;
  // The folder does not exist, so the file cannot be created.
  const std::string bad = Path("missing-folder/a.nrv");
  SalvaDocumentoTX(bad, 0, nullptr, record, false, tx);
  // Without LibreOffice a DOC cannot be written ("DOC" without a dot is a DOC too).
  const QByteArray path = qgetenv("PATH");
  // Points the program search at the test's folder, where there is no LibreOffice. The environment
  // belongs to the whole process, so the old value is put back right after the save.
  qputenv("PATH", FFolder.path().toUtf8());
  SalvaDocumentoTX(Path("aDOC"), 0, nullptr, record, false, tx);
  qputenv("PATH", path);
  ASSERT_EQ(dialogs.Messages.size(), 2u);
  EXPECT_EQ(dialogs.Messages[0].Type, platform::TMsgDlgType::mtError);
  EXPECT_EQ(dialogs.Messages[0].Buttons, platform::mbOK);
  // Only the fixed beginning is compared; the reason follows after the line break.
  EXPECT_TRUE(dialogs.Messages[0].Text.starts_with("Errore nel salvare il file " + bad + "\r\n"));
  EXPECT_EQ(dialogs.Messages[1].Text,
            "Errore nel salvare il file " + Path("aDOC") +
                "\r\nPer salvare in formato DOC è necessario LibreOffice Writer, che non risulta "
                "installato");
}

TEST_F(TemplateTest, AnMdiChildTakesTheSavedFileNameAsCaptionExceptForPdf) {
  QMdiArea area;
  auto* child = new QWidget;
  QMdiSubWindow* window = area.addSubWindow(child);
  window->setWindowTitle("Documento");
  TTextControl tx;
  TPageRecord record;
  // The four saves change one condition at a time. The caption changes only when the flag is true,
  // the format is not PDF and the window is an MDI child; the plain widget at the end keeps its
  // empty title.
  SalvaDocumentoTX(Path("Alfa.pdf"), 0, window, record, true, tx);
  EXPECT_EQ(window->windowTitle(), "Documento");
  SalvaDocumentoTX(Path("Alfa.rtf"), 0, window, record, false, tx);
  EXPECT_EQ(window->windowTitle(), "Documento");
  SalvaDocumentoTX(Path("Alfa.rtf"), 0, window, record, true, tx);
  EXPECT_EQ(window->windowTitle(), "ALFA.RTF");
  QWidget plain;
  SalvaDocumentoTX(Path("Beta.rtf"), 0, &plain, record, true, tx);
  EXPECT_EQ(plain.windowTitle(), "");
}

TEST(TextRoutinesTest, FieldsAreReplacedOncePerOccurrenceKeepingTheirFormat) {
  TTextControl tx;
  QTextCursor cursor(&tx.Document());
  cursor.insertText("Gentile ");
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  cursor.insertText("$NOME$", bold);
  cursor.insertText(", il $NOME$ e $NOMEX$.", QTextCharFormat());
  // The new text contains the marker itself, so the search has to go on after each replacement;
  // starting over would find it again without end. "$NOMEX$" stays, because the closing "$" is
  // part of the match.
  SostituisciCampo(tx, "NOME", "[$NOME$]");
  EXPECT_EQ(tx.Text(), "Gentile [$NOME$], il [$NOME$] e $NOMEX$.");
  const QTextBlock block = tx.Document().begin();
  auto it = block.begin();
  // The first fragment is the plain "Gentile ", the second the bold marker's replacement.
  ++it;
  EXPECT_EQ(it.fragment().text(), "[$NOME$]");
  EXPECT_TRUE(it.fragment().charFormat().font().bold());
  SostituisciCampo(tx, "NOMEX", "");
  EXPECT_EQ(tx.Text(), "Gentile [$NOME$], il [$NOME$] e .");
}

TEST(TextRoutinesTest, InsertedTextReturnsThePositionAfterIt) {
  TTextControl tx;
  tx.SetText("0123456789ABCDEF");
  // "\r\n" becomes one paragraph break, so position 10 moves to 11 and not 12. The next insertion
  // goes in before that break: 10 + 3 = 13.
  EXPECT_EQ(InserisciTesto(tx, "\r\n", 10), 11);
  EXPECT_EQ(InserisciTesto(tx, "abc", 10), 13);
  EXPECT_EQ(InserisciTesto(tx, "x\r\ny", 0), 3);  // a line break inside counts as one
  EXPECT_EQ(InserisciTesto(tx, "città", 3), 8);   // characters, not bytes
  EXPECT_EQ(tx.Text(), "x\nycittà0123456789abc\nABCDEF");
}

TEST(TextRoutinesTest, PreparaTXSetsThePage) {
  TTextControl tx, tx2;
  // One control may serve as both the second and third argument, and below as all three.
  EXPECT_TRUE(PreparaTX(tx, tx2, tx2, true));
  EXPECT_EQ(tx.Language, 39);
  EXPECT_EQ(tx.PageWidth, 11906);
  EXPECT_EQ(tx.PageHeight, 16837);
  EXPECT_EQ(tx.ViewMode, 1);
  EXPECT_EQ(tx.Top, -5000);
  EXPECT_TRUE(tx.FormatSelection && tx2.FormatSelection);
  EXPECT_EQ(tx2.Top, -5000);
  EXPECT_TRUE(PreparaTX(tx, tx, tx, false));
  // With false the page lies on its side: width and height are swapped.
  EXPECT_EQ(tx.PageWidth, 16837);
  EXPECT_EQ(tx.PageHeight, 11906);
}

}  // namespace
}  // namespace tessaro
