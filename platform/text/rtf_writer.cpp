/*
 * Serialises a document to RTF by walking its frames, tables, blocks and runs. The body is built
 * first, because each run registers its font and colour as it is written; the header with both
 * tables is then made from those lists and put in front. Positions in the lists are the numbers
 * used in the body, so entries are only ever appended. Document text, list markers and font names
 * all pass through one escaping routine.
 */
#include "platform/text/rtf_writer.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/rtl/ansi_text.h"
#include "platform/text/rtf_units.h"

namespace platform {
namespace {

class TRtfWriter {
 public:
  explicit TRtfWriter(const QTextDocument& document) : FDocument(document) {}

  QByteArray Write(const TPageSettings& page) {
    // At least one inch, so that margins wider than the page still leave tables a width. A4 with
    // one-inch margins gives 11906 - 2880 = 9026.
    FTextWidth = std::max(page.Width - page.MarginL - page.MarginR, kInchTwips);
    QByteArray body;
    WriteFrame(FDocument.rootFrame()->begin(), false, body);
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (qsizetype i = 0; i < FFonts.size(); ++i) {
      rtf += "{\\f" + QByteArray::number(i) + "\\fnil ";
      AppendText(FFonts[i], rtf);
      rtf += ";}";
    }
    // The leading semicolon is entry 0, the automatic colour, so FColors[0] is entry 1.
    rtf += "}\n{\\colortbl;";
    for (const QColor& color : FColors)
      rtf += "\\red" + QByteArray::number(color.red()) + "\\green" +
             QByteArray::number(color.green()) + "\\blue" + QByteArray::number(color.blue()) + ";";
    rtf += "}\n\\paperw" + QByteArray::number(page.Width) + "\\paperh" +
           QByteArray::number(page.Height) + "\\margl" + QByteArray::number(page.MarginL) +
           "\\margr" + QByteArray::number(page.MarginR) + "\\margt" +
           QByteArray::number(page.MarginT) + "\\margb" + QByteArray::number(page.MarginB) + "\n";
    return rtf + body + "}\n";
  }

 private:
  int FontIndex(const QString& family) {
    qsizetype index = FFonts.indexOf(family);
    if (index < 0) {
      index = FFonts.size();
      FFonts << family;
    }
    return static_cast<int>(index);
  }

  // Colour table index, 1-based (0 is the automatic colour).
  int ColorIndex(const QColor& color) {
    for (std::size_t i = 0; i < FColors.size(); ++i)
      if (FColors[i] == color) return static_cast<int>(i) + 1;
    FColors.push_back(color);
    return static_cast<int>(FColors.size());
  }

  // The blocks and tables of a frame; inside a table cell each paragraph but the last ends with
  // "\\par" (the cell's own end closes the last one) and a nested table is written as its
  // paragraphs.
  void WriteFrame(QTextFrame::iterator it, bool inCell, QByteArray& out) {
    bool first = true;
    for (; !it.atEnd(); ++it) {
      if (QTextFrame* frame = it.currentFrame()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (table != nullptr && !inCell) {
          WriteTable(*table, out);
        } else {
          // The paragraphs of a nested frame need separating from what came before; the recursive
          // call starts with first set and writes no mark ahead of its first paragraph.
          if (inCell && !first) out += "\\par\n";
          WriteFrame(frame->begin(), inCell, out);
        }
      } else {
        if (inCell && !first) out += "\\par\n";
        WriteBlock(it.currentBlock(), inCell, out);
        if (!inCell) out += "\\par\n";
      }
      first = false;
    }
  }

  // Column widths in twips: the format's constraints (percentages of the table, fixed pixels),
  // the rest shared out equally.
  std::vector<int> ColumnWidths(const QTextTable& table) const {
    const QTextTableFormat format = table.format();
    const QTextLength width = format.width();
    int tableWidth = FTextWidth;
    if (width.type() == QTextLength::PercentageLength)
      tableWidth = static_cast<int>(FTextWidth * width.rawValue() / 100);
    else if (width.type() == QTextLength::FixedLength)
      tableWidth = PixelsToTwips(width.rawValue());
    const int columns = table.columns();
    const QList<QTextLength> constraints = format.columnWidthConstraints();
    std::vector<int> widths(static_cast<std::size_t>(columns), 0);
    // In a table of 9026 twips with three columns, the first set to 50%, that one gets 4513 and
    // the others (9026 - 4513) / 2 = 2256 each.
    int used = 0, open = 0;
    for (int c = 0; c < columns; ++c) {
      const QTextLength length = c < constraints.size() ? constraints[c] : QTextLength();
      if (length.type() == QTextLength::PercentageLength)
        widths[c] = static_cast<int>(tableWidth * length.rawValue() / 100);
      else if (length.type() == QTextLength::FixedLength)
        widths[c] = PixelsToTwips(length.rawValue());
      if (widths[c] > 0)
        used += widths[c];
      else
        ++open;
    }
    // An open column gets at least a quarter inch (360 twips) even when the others use up the
    // table, so that the \cellx positions still rise.
    for (int& w : widths)
      if (w == 0) w = std::max((tableWidth - used) / std::max(open, 1), kInchTwips / 4);
    return widths;
  }

  void WriteTable(const QTextTable& table, QByteArray& out) {
    const QTextTableFormat format = table.format();
    const std::vector<int> widths = ColumnWidths(table);
    // Any border width above 0 becomes the same thin line of 10 twips, half a point.
    const QByteArray border = format.border() > 0 ? "\\brdrs\\brdrw10" : "";
    // RTF has no table object, just rows, so each row carries its full definition: first the cell
    // edges, then the contents. Both inner loops run over all grid columns, so that every \cellx
    // has its \cell.
    for (int r = 0; r < table.rows(); ++r) {
      out +=
          "\\trowd\\trgaph" + QByteArray::number(PixelsToTwips(format.cellPadding())) + "\\trleft0";
      int right = 0;
      for (int c = 0; c < table.columns(); ++c) {
        // For a position covered by a merged cell, cellAt returns the merged cell, whose row and
        // column are those of its first position. A cell over columns 0 and 1 gives \clmgf at 0
        // and \clmrg at 1.
        const QTextTableCell cell = table.cellAt(r, c);
        if (cell.column() != c)
          out += "\\clmrg";
        else if (cell.columnSpan() > 1)
          out += "\\clmgf";
        if (cell.row() != r)
          out += "\\clvmrg";
        else if (cell.rowSpan() > 1)
          out += "\\clvmgf";
        const auto align = cell.format().toTableCellFormat().verticalAlignment();
        if (align == QTextCharFormat::AlignMiddle)
          out += "\\clvertalc";
        else if (align == QTextCharFormat::AlignBottom)
          out += "\\clvertalb";
        if (!border.isEmpty())
          for (const char* side : {"t", "l", "b", "r"})
            out += "\\clbrdr" + QByteArray(side) + border;
        // \cellx takes the right edge, not the width: widths 4513, 2256 and 2256 give 4513, 6769
        // and 9025.
        right += widths[c];
        out += "\\cellx" + QByteArray::number(right);
      }
      out += "\n";
      for (int c = 0; c < table.columns(); ++c) {
        const QTextTableCell cell = table.cellAt(r, c);
        // Contents are written once, at the cell's first position; covered positions get an empty
        // paragraph.
        if (cell.row() == r && cell.column() == c)
          WriteFrame(cell.begin(), true, out);
        else
          out += "\\pard\\intbl";
        out += "\\cell\n";
      }
      out += "\\row\n";
    }
  }

  void WriteBlock(const QTextBlock& block, bool inCell, QByteArray& out) {
    const QTextBlockFormat format = block.blockFormat();
    // \pard clears what the previous paragraph set, so only values that differ from the defaults
    // follow; left alignment needs no word.
    out += inCell ? "\\pard\\intbl" : "\\pard";
    if (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) out += "\\pagebb";
    const Qt::Alignment align = format.alignment() & Qt::AlignHorizontal_Mask;
    if (align & Qt::AlignHCenter)
      out += "\\qc";
    else if (align & Qt::AlignRight)
      out += "\\qr";
    else if (align & Qt::AlignJustify)
      out += "\\qj";
    QTextList* list = block.textList();
    // Block indent and list level add up. With an indent width of 40 pixels and no margin, a
    // first-level item gets \li600 and \fi-300, so its marker starts at 300 twips.
    const int levels = format.indent() + (list != nullptr ? list->format().indent() : 0);
    AppendMeasure("\\li", format.leftMargin() + levels * FDocument.indentWidth(), out);
    AppendMeasure("\\ri", format.rightMargin(), out);
    // A list item hangs its marker in the indent.
    AppendMeasure("\\fi", list != nullptr ? -FDocument.indentWidth() / 2 : format.textIndent(),
                  out);
    AppendMeasure("\\sb", format.topMargin(), out);
    AppendMeasure("\\sa", format.bottomMargin(), out);
    if (list != nullptr) {
      QString marker = list->itemText(block);
      if (marker.isEmpty()) marker = QChar(0x2022);
      // The marker is written as ordinary text, and its tab leads to the hanging indent.
      out += "{";
      WriteRunFormat(block.charFormat(), out);
      out += " ";
      AppendText(marker, out);
      out += "\\tab}";
    }
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      if (fragment.charFormat().isImageFormat()) {
        WritePicture(fragment.charFormat().toImageFormat(), out);
        continue;
      }
      out += "{";
      WriteRunFormat(fragment.charFormat(), out);
      // The space ends the last control word; without it a run starting with "5" after \fs24 would
      // read as \fs245.
      out += " ";
      AppendText(fragment.text(), out);
      out += "}";
    }
  }

  // A picture as PNG data, with its size on the page.
  void WritePicture(const QTextImageFormat& format, QByteArray& out) {
    const QImage image =
        FDocument.resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>();
    // A picture whose resource holds no image is left out without an error.
    if (image.isNull()) return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const double width = format.width() > 0 ? format.width() : image.width();
    const double height = format.height() > 0 ? format.height() : image.height();
    // \picw and \pich are the stored pixels, the goal values the size on the page in twips: 96
    // pixels become 1440.
    out += "{\\pict\\pngblip\\picw" + QByteArray::number(image.width()) + "\\pich" +
           QByteArray::number(image.height()) + "\\picwgoal" +
           QByteArray::number(PixelsToTwips(width)) + "\\pichgoal" +
           QByteArray::number(PixelsToTwips(height)) + "\n";
    const QByteArray hex = png.toHex();
    for (qsizetype i = 0; i < hex.size(); i += 128) out += hex.mid(i, 128) + "\n";
    out += "}";
  }

  void WriteRunFormat(const QTextCharFormat& format, QByteArray& out) {
    // Attributes the run leaves unset come from the document's default font, since after \plain a
    // reader would use its own defaults.
    const QFont font = format.font().resolve(FDocument.defaultFont());
    out += "\\plain\\f" + QByteArray::number(FontIndex(font.family()));
    // pointSizeF is -1 for a font sized in pixels, which then counts as 12 pt. \fs takes
    // half-points, so 10.5 pt gives \fs21.
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : 12.0;
    out += "\\fs" + QByteArray::number(static_cast<int>(std::lround(points * 2)));
    if (font.bold()) out += "\\b";
    if (font.italic()) out += "\\i";
    if (font.underline()) out += "\\ul";
    if (font.strikeOut()) out += "\\strike";
    if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript) out += "\\super";
    if (format.verticalAlignment() == QTextCharFormat::AlignSubScript) out += "\\sub";
    if (format.foreground().style() != Qt::NoBrush)
      out += "\\cf" + QByteArray::number(ColorIndex(format.foreground().color()));
  }

  static void AppendMeasure(const char* word, double pixels, QByteArray& out) {
    const int twips = PixelsToTwips(pixels);
    if (twips != 0) out += word + QByteArray::number(twips);
  }

  static void AppendText(const QString& text, QByteArray& out) {
    for (const QChar c : text) {
      const char16_t u = c.unicode();
      if (u == '\\' || u == '{' || u == '}') {
        out += '\\';
        out += static_cast<char>(u);
      } else if (u == '\t') {
        out += "\\tab ";
      } else if (u == QChar::LineSeparator || u == '\n') {
        out += "\\line ";
      } else if (u == QChar::Nbsp) {
        // Tested before the code page, which would write this character as \'a0.
        out += "\\~";
      } else if (u == QChar::ObjectReplacementCharacter) {
        // WriteBlock writes pictures itself, so their placeholder character yields no text.
        continue;
      } else if (u >= 0x20 && u < 0x80) {
        out += static_cast<char>(u);
      } else if (const int byte = UnicodeToCp1252(u); byte >= 0x80) {
        out += "\\'" + QByteArray::number(byte, 16).rightJustified(2, '0');
      } else if (u >= 0x20) {
        // The number is signed 16-bit, so 0xD83D is written as -10179; a character beyond 16 bits
        // comes out as two such escapes, one per surrogate. Control characters that no branch
        // takes are dropped.
        out += "\\u" + QByteArray::number(static_cast<int16_t>(u)) + "?";
      }
    }
  }

  const QTextDocument& FDocument;
  int FTextWidth = 0;  // twips between the margins
  QStringList FFonts;
  std::vector<QColor> FColors;
};

}  // namespace

QByteArray WriteRtf(const QTextDocument& document, const TPageSettings& page) {
  return TRtfWriter(document).Write(page);
}

}  // namespace platform
