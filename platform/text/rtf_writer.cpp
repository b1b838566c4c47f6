#include "platform/text/rtf_writer.h"

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <cmath>
#include <vector>

#include "platform/text/cp1252.h"
#include "platform/text/rtf_units.h"

namespace platform {
namespace {

class TRtfWriter {
 public:
  explicit TRtfWriter(const QTextDocument& document) : FDocument(document) {}

  QByteArray Write(const TPageSettings& page) {
    QByteArray body;
    for (QTextBlock block = FDocument.begin(); block.isValid(); block = block.next()) {
      WriteBlock(block, body);
      body += "\\par\n";
    }
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (qsizetype i = 0; i < FFonts.size(); ++i) {
      rtf += "{\\f" + QByteArray::number(i) + "\\fnil ";
      AppendText(FFonts[i], rtf);
      rtf += ";}";
    }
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

  void WriteBlock(const QTextBlock& block, QByteArray& out) {
    const QTextBlockFormat format = block.blockFormat();
    out += "\\pard";
    const Qt::Alignment align = format.alignment() & Qt::AlignHorizontal_Mask;
    if (align & Qt::AlignHCenter)
      out += "\\qc";
    else if (align & Qt::AlignRight)
      out += "\\qr";
    else if (align & Qt::AlignJustify)
      out += "\\qj";
    const double left = format.leftMargin() + format.indent() * FDocument.indentWidth();
    AppendMeasure("\\li", left, out);
    AppendMeasure("\\ri", format.rightMargin(), out);
    AppendMeasure("\\fi", format.textIndent(), out);
    AppendMeasure("\\sb", format.topMargin(), out);
    AppendMeasure("\\sa", format.bottomMargin(), out);
    if (QTextList* list = block.textList()) {
      QString marker = list->itemText(block);
      if (marker.isEmpty()) marker = QChar(0x2022);
      out += "{";
      WriteRunFormat(block.charFormat(), out);
      out += " ";
      AppendText(marker, out);
      out += "\\tab}";
    }
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      out += "{";
      WriteRunFormat(fragment.charFormat(), out);
      out += " ";
      AppendText(fragment.text(), out);
      out += "}";
    }
  }

  void WriteRunFormat(const QTextCharFormat& format, QByteArray& out) {
    const QFont font = format.font().resolve(FDocument.defaultFont());
    out += "\\plain\\f" + QByteArray::number(FontIndex(font.family()));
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
        out += "\\~";
      } else if (u == QChar::ObjectReplacementCharacter) {
        continue;
      } else if (u >= 0x20 && u < 0x80) {
        out += static_cast<char>(u);
      } else if (const int byte = UnicodeToCp1252(u); byte >= 0x80) {
        out += "\\'" + QByteArray::number(byte, 16).rightJustified(2, '0');
      } else if (u >= 0x20) {
        out += "\\u" + QByteArray::number(static_cast<int16_t>(u)) + "?";
      }
    }
  }

  const QTextDocument& FDocument;
  QStringList FFonts;
  std::vector<QColor> FColors;
};

}  // namespace

QByteArray WriteRtf(const QTextDocument& document, const TPageSettings& page) {
  return TRtfWriter(document).Write(page);
}

}  // namespace platform
