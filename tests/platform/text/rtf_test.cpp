/*
 * Takes documents through the RTF writer and reader and looks at both the bytes and the result.
 * The sample document must come back with the same text, summary and page; RTF in another writer's
 * style must be understood, with its non-text groups left out. Tables, list markers and heading
 * sizes are checked in the written bytes, since tables are read back as plain paragraphs. Input
 * that is not RTF must raise.
 */
#include <gtest/gtest.h>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/rtl/sysutils.h"
#include "platform/text/html_format.h"
#include "platform/text/rtf_reader.h"
#include "platform/text/rtf_writer.h"
#include "tests/platform/text/document_summary.h"

namespace platform {
namespace {

// Sets the same default font as the sample document before reading, so that runs without a font of
// their own resolve alike in both and their summaries can be compared.
TPageSettings ReadInto(const QByteArray& rtf, QTextDocument& document) {
  document.setDefaultFont(QFont("Times New Roman", 12));
  QTextCursor cursor(&document);
  return ReadRtf(rtf, cursor);
}

TEST(RtfTest, WrittenRtfReadsBackWithTextFormattingAndPage) {
  QTextDocument original;
  BuildSampleDocument(original);
  // All six values differ, so a pair swapped in writing or reading cannot go unnoticed.
  const TPageSettings page{16837, 11906, 1000, 1100, 1200, 1300};
  const QByteArray rtf = WriteRtf(original, page);
  EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252"));
  // 8-bit characters as code-page escapes, others as Unicode escapes.
  EXPECT_TRUE(rtf.contains("citt\\'e0") && rtf.contains("\\'80") && rtf.contains("\\u337?"));

  QTextDocument read;
  // This call also fills the document, so it has to come before the two comparisons below.
  EXPECT_EQ(ReadInto(rtf, read), page);
  EXPECT_EQ(read.toPlainText(), original.toPlainText());
  EXPECT_EQ(Summary(read), Summary(original));
}

TEST(RtfTest, ReadsRtfOfOtherWriters) {
  const QByteArray rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}"
      "{\\f1\\fswiss Arial;}}{\\colortbl;\\red0\\green0\\blue255;}"
      "{\\stylesheet{\\s0 Normal;}}{\\*\\generator Other 1.0;}{\\info{\\title Titolo}}"
      "\\paperw11906\\paperh16837\\margl1134\r\n"
      "\\pard\\qc\\f1\\fs28\\b Informativa\\b0\\par\n"
      "\\pard\\plain Societ\\'e0 \\u8364?100 {\\i corsivo}\\line{\\cf1 blu}\\tab x\\~y"
      "{\\field{\\*\\fldinst PAGE}{\\fldrslt 3}}\\emdash\\par\n}";
  QTextDocument read;
  const TPageSettings page = ReadInto(rtf, read);
  EXPECT_EQ(page.Width, 11906);
  EXPECT_EQ(page.MarginL, 1134);
  // The input gives no top margin, and the reader reports 0 instead of a default.
  EXPECT_EQ(page.MarginT, 0);
  EXPECT_EQ(read.blockCount(), 2);  // the final \par opens no empty paragraph
  EXPECT_EQ(read.toRawText().replace(QChar::ParagraphSeparator, '\n').toStdString(),
            "Informativa\nSocietà €100 corsivo\u2028blu\tx\u00a0y3\u2014");
  EXPECT_EQ(Summary(read),
            "C(0,0)[Arial 14 b]Informativa\n"
            "L(0,0)[Times New Roman 12]Società €100 [Times New Roman 12 i]corsivo"
            "[Times New Roman 12]\u2028[Times New Roman 12 #0000ff]blu"
            "[Times New Roman 12]\tx\u00a0y3\u2014\n");
}

TEST(RtfTest, TablesAndListsKeepTheirStructureInTheRtf) {
  QTextDocument document;
  document.setHtml(
      "<p>Prima</p><table border=\"1\" width=\"50%\"><tr><td width=\"25%\">A1</td>"
      "<td valign=\"middle\">B1<p>B1 bis</p></td></tr><tr><td colspan=\"2\">Unita</td></tr>"
      "</table><ol type=\"a\"><li>uno</li><li>due</li></ol><p>Dopo</p>");
  const QByteArray rtf = WriteRtf(document, TPageSettings{});
  // Text width 11906 - 2 * 1440 twips; the table takes half of it, its first column a quarter.
  EXPECT_TRUE(rtf.contains("\\cellx1128\\clvertalc")) << rtf.toStdString();
  // 11906 - 2880 = 9026 twips of text width; half of it, 4513, is the right edge of the last cell,
  // and a quarter of that, rounded, is the 1128 above.
  EXPECT_TRUE(rtf.contains("\\cellx4513\n")) << rtf.toStdString();
  EXPECT_TRUE(rtf.contains("\\clmgf")) << rtf.toStdString();
  EXPECT_TRUE(rtf.contains("\\clmrg")) << rtf.toStdString();
  EXPECT_TRUE(rtf.contains("\\clbrdrt\\brdrs")) << rtf.toStdString();
  EXPECT_EQ(rtf.count("\\row"), 2);
  // The row with the merged cell still writes two cells, one starting the merge and one continuing
  // it, so two rows of two give four.
  EXPECT_EQ(rtf.count("\\cell\n"), 4);
  // The list marker is written out as text followed by a tab, which is why it comes back below as
  // part of the paragraph.
  EXPECT_TRUE(rtf.contains(" a.\\tab}")) << rtf.toStdString();

  // Read back, each cell is a paragraph (the merged one empty), followed by the paragraph that
  // stands after every table.
  QTextDocument read;
  ReadInto(rtf, read);
  EXPECT_EQ(read.toPlainText().toStdString(),
            "Prima\nA1\nB1\nB1 bis\nUnita\n\n\na.\tuno\nb.\tdue\nDopo");
}

TEST(RtfTest, HeadingsReadFromHtmlKeepTheirSizeInTheRtf) {
  QTextDocument document;
  document.setDefaultFont(QFont("Times New Roman", 12));
  ReadHtml("<html><body><h1>Titolo</h1><p>testo</p></body></html>", document);
  const QByteArray rtf = WriteRtf(document, TPageSettings{});
  // In half-points, 48 is 24 points for the heading, twice the 12 points of the body text.
  EXPECT_TRUE(rtf.contains("\\fs48\\b Titolo")) << rtf.toStdString();
  EXPECT_TRUE(rtf.contains("\\fs24 testo")) << rtf.toStdString();
}

TEST(RtfTest, TextThatIsNoRtfIsRefused) {
  QTextDocument read;
  EXPECT_THROW(ReadInto("<html>no</html>", read), Exception);
}

}  // namespace
}  // namespace platform
