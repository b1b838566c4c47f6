/*
 * Drives the text control through its public calls: caret, selection and search, saving and
 * loading in each format, page settings, pictures and lists. Files go to a temporary folder, and
 * what was written is checked either as raw bytes or by loading it into a second control.
 * Positions count characters from 0 with a paragraph break as one. Save and Load take a file
 * offset and a flag that limits them to the selection.
 */
#include "platform/text/text_control.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextList>

#include "platform/rtl/sysutils.h"
#include "tests/platform/text/document_summary.h"

namespace platform {
namespace {

// Gives each test a temporary folder of its own, which goes away with the fixture, so tests can
// reuse file names without meeting each other's files.
class TextControlTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return FFolder.filePath(name).toStdString(); }
  static QByteArray Contents(const std::string& path) {
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
  }

  QTemporaryDir FFolder;
};

TEST_F(TextControlTest, PositionsSelectionAndSearch) {
  TTextControl tx;
  tx.SetText("Gentile $NOME$,\r\nla presente per $NOME$");
  EXPECT_EQ(tx.Text(), "Gentile $NOME$,\nla presente per $NOME$");
  EXPECT_EQ(tx.Find("$NOME$", -1), 8);
  EXPECT_EQ(tx.SelLength(), 6);
  EXPECT_EQ(tx.SelText(), "$NOME$");
  tx.SetSelText("Mario Rossi");
  // The 11 characters put in at 8 leave the caret at 19. After it come the comma, the break and 16
  // characters, so the second $NOME$ starts at 37.
  EXPECT_EQ(tx.SelStart(), 19);
  EXPECT_EQ(tx.SelLength(), 0);
  // The line break counts as one position.
  EXPECT_EQ(tx.Find("$NOME$", -1), 37);
  EXPECT_EQ(tx.Find("$nome$", 0), -1);  // case-sensitive
  // Starting at 38, one past the match, finds nothing: the search does not wrap round to the
  // beginning.
  EXPECT_EQ(tx.Find("$NOME$", 38), -1);
  tx.SetSelStart(21);
  // A length of -1 selects from the caret to the end of the text.
  tx.SetSelLength(-1);
  EXPECT_EQ(tx.SelText(), "la presente per $NOME$");
  // A position past the end is brought back to the end instead of raising.
  tx.SetSelStart(1000);
  EXPECT_EQ(tx.SelStart(), static_cast<int32_t>(tx.Text().size()));
}

TEST_F(TextControlTest, OwnFormatKeepsTextFormattingAndPageAndReportsItsEnd) {
  TTextControl tx;
  BuildSampleDocument(tx.Document());
  tx.SetPageSettings({11906, 16837, 1000, 1100, 1200, 1300});
  QFile head(FFolder.filePath("doc.bin"));
  ASSERT_TRUE(head.open(QIODevice::WriteOnly));
  head.write("HEAD");
  head.close();
  tx.Save(Path("doc.bin"), -1, tfNative, false);  // appended after the four bytes
  const qint64 size = QFileInfo(FFolder.filePath("doc.bin")).size();
  EXPECT_TRUE(Contents(Path("doc.bin")).startsWith("HEADTXQ1"));

  TTextControl read;
  // Load returns the file offset where its data ended, not the number of bytes read: the four
  // bytes of "HEAD" are included, so the result equals the file size.
  EXPECT_EQ(read.Load(Path("doc.bin"), 4, tfNative, false), size);
  EXPECT_EQ(Summary(read.Document()), Summary(tx.Document()));
  const int32_t expected[6] = {11906, 16837, 1000, 1100, 1200, 1300};
  // The attributes are numbered in the order of the page settings above: width, height, then the
  // four margins.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(read.LoadSaveAttribute(i), expected[i]) << i;
  // At offset 0 stands "HEAD" and not the signature of the format, so loading raises.
  EXPECT_THROW(read.Load(Path("doc.bin"), 0, tfNative, false), Exception);
}

TEST_F(TextControlTest, SaveTakesPageValuesFromTheAttributesWhereGiven) {
  TTextControl tx;
  tx.SetText("x");
  // The other attributes are left alone; the checks below show that the file then gets the A4
  // width and one-inch margins.
  tx.SetLoadSaveAttribute(2, 2000);  // left margin
  tx.Save(Path("a.html"), 0, tfHTML, false);
  TTextControl read;
  read.Load(Path("a.html"), 0, tfHTML, false);
  EXPECT_EQ(read.Text(), "x");
  EXPECT_EQ(read.LoadSaveAttribute(0), kA4WidthTwips);
  EXPECT_EQ(read.LoadSaveAttribute(2), 2000);
  EXPECT_EQ(read.LoadSaveAttribute(3), kInchTwips);
}

TEST_F(TextControlTest, PdfPagesHaveThePageSize) {
  TTextControl tx;
  BuildSampleDocument(tx.Document());
  const auto mediaBox = [&](const char* name) {
    // Latin-1 maps every byte to one character, so the pattern can search the PDF although much of
    // it is binary.
    const QString pdf = QString::fromLatin1(Contents(Path(name)));
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    const auto match =
        QRegularExpression(R"(/MediaBox\s*\[\s*0\s+0\s+([\d.]+)\s+([\d.]+)\s*\])").match(pdf);
    EXPECT_TRUE(match.hasMatch());
    return std::pair(std::lround(match.captured(1).toDouble()),
                     std::lround(match.captured(2).toDouble()));
  };
  tx.Save(Path("portrait.pdf"), 0, tfPDF, false);
  // A4 in points, 72 to the inch, is 595.28 by 841.89, compared after rounding.
  EXPECT_EQ(mediaBox("portrait.pdf"), std::pair(595L, 842L));
  // Swapping width and height is all it takes to get a landscape page.
  tx.PageWidth = kA4HeightTwips;
  tx.PageHeight = kA4WidthTwips;
  tx.Save(Path("landscape.pdf"), 0, tfPDF, false);
  EXPECT_EQ(mediaBox("landscape.pdf"), std::pair(842L, 595L));
}

TEST_F(TextControlTest, PlainTextAndLoadingIntoTheSelection) {
  TTextControl tx;
  tx.SetText("uno\r\ndue è");
  tx.Save(Path("a.txt"), 0, tfText, false);
  // The file gets a bare line feed although the text was set with a carriage return as well.
  EXPECT_EQ(Contents(Path("a.txt")).toStdString(), "uno\ndue è");

  TTextControl part;
  part.SetText("[inserito]");
  part.Save(Path("part.rtf"), 0, tfRTF, false);
  tx.SetSelStart(3);
  // With the last argument true the file's content goes in at the caret, here after "uno", and the
  // rest of the document stays.
  tx.Load(Path("part.rtf"), 0, tfRTF, true);
  EXPECT_EQ(tx.Text(), "uno[inserito]\ndue è");

  tx.SetSelStart(0);
  tx.SetSelLength(3);
  // With the flag set, Save writes the selected "uno" and nothing else.
  tx.Save(Path("sel.txt"), 0, tfText, true);
  EXPECT_EQ(Contents(Path("sel.txt")).toStdString(), "uno");
  EXPECT_THROW(tx.Load(Path("missing.rtf"), 0, tfRTF, false), Exception);
  EXPECT_EQ(tx.Text(), "uno[inserito]\ndue è");  // a failed load keeps the document
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST_F(TextControlTest, FormFeedBreaksThePageInEveryFormat) {
  TTextControl tx;
  tx.SetText("Prima");
  tx.SetSelStart(5);
  // The form feed starts a new paragraph that carries a page break before it, so Text shows an
  // ordinary line break there. The caret ends at 5 + 1 + 7 + 1 + 4 = 18.
  tx.SetSelText("\fSeconda\r\nriga");
  EXPECT_EQ(tx.Text(), "Prima\nSeconda\nriga");
  EXPECT_EQ(tx.SelStart(), 18);
  for (const auto& [name, format] :
       {std::pair{"p.rtf", tfRTF}, std::pair{"p.html", tfHTML}, std::pair{"p.bin", tfNative}}) {
    tx.Save(Path(name), 0, format, false);
    TTextControl read;
    read.Load(Path(name), 0, format, false);
    std::vector<bool> breaks;
    for (QTextBlock block = read.Document().begin(); block.isValid(); block = block.next())
      breaks.push_back(block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
    EXPECT_EQ(breaks, (std::vector<bool>{false, true, false})) << name;
  }
}

TEST_F(TextControlTest, PictureTravelsInsideRtf) {
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(FFolder.filePath("logo.bmp"), "BMP"));
  TTextControl tx;
  tx.SetText("[x]");
  tx.SetSelStart(1);
  tx.SetSelLength(1);
  tx.ObjectInsertAsChar(Path("logo.bmp"), 50, 50);
  EXPECT_THROW(tx.ObjectInsertAsChar(Path("missing.bmp"), 100, 100), Exception);
  tx.Save(Path("logo.rtf"), 0, tfRTF, false);
  const QByteArray rtf = Contents(Path("logo.rtf"));
  // \picw and \pich keep the 40 by 20 pixels of the image. The goal sizes are in twips and carry
  // the scale: 40 * 15 = 600, halved by the 50 percent to 300.
  EXPECT_TRUE(rtf.contains("{\\pict\\pngblip\\picw40\\pich20\\picwgoal300\\pichgoal150"));
}

TEST_F(TextControlTest, NumberedParagraphsLeaveTheirListWithTheirIndent) {
  TTextControl tx;
  tx.SetText("Titolo\nPrimo\nSecondo");
  QTextCursor cursor(&tx.Document());
  cursor.movePosition(QTextCursor::NextBlock);
  QTextListFormat numbered;
  numbered.setStyle(QTextListFormat::ListDecimal);
  // The cursor stands in the second paragraph, so the list takes in "Primo" alone.
  cursor.createList(numbered);
  tx.SetSelStart(0);
  EXPECT_EQ(tx.ListType(), kListNone);
  // "Primo" starts at 7, after the six letters of "Titolo" and the break, so 8 lies inside the
  // list.
  tx.SetSelStart(8);
  EXPECT_EQ(tx.ListType(), kListNumbered);
  const int32_t indent = tx.IndentL();
  EXPECT_GT(indent, 0);
  tx.SetListType(kListNone);
  EXPECT_EQ(tx.ListType(), kListNone);
  // Leaving the list takes away the number but not the indent, which from then on can be set like
  // that of an ordinary paragraph.
  EXPECT_EQ(tx.IndentL(), indent);
  tx.SetIndentL(indent + 250);
  EXPECT_EQ(tx.IndentL(), indent + 250);
}

}  // namespace
}  // namespace platform
