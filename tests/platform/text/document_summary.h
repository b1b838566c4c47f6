// A document's text and formatting as one comparable text: per paragraph its alignment, indents
// in twips and its runs with their resolved font, size, styles and colour.
#pragma once

#include <QTextBlock>
#include <QTextDocument>
#include <cmath>
#include <string>

namespace platform {

// Walks the blocks in document order and, inside each, the runs of equal character format, writing
// one line per block, such as "C(0,0)[Arial 14 b]Informativa". Two documents can be compared by
// comparing these texts. Other properties, such as lists, page breaks and right margins, do not
// show up as differences.
inline std::string Summary(const QTextDocument& document) {
  std::string out;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const QTextBlockFormat bf = block.blockFormat();
    // The mask drops the vertical flags. Whatever matches none of the tests below is written as
    // "L", so an unset alignment equals an explicit left one.
    const Qt::Alignment a = bf.alignment() & Qt::AlignHorizontal_Mask;
    out += (a & Qt::AlignHCenter)   ? "C"
           : (a & Qt::AlignRight)   ? "R"
           : (a & Qt::AlignJustify) ? "J"
                                    : "L";
    // Qt margins are taken as pixels at 96 to the inch, 15 twips each: a margin of 48 gives 720.
    // Rounding absorbs small conversion errors.
    out += "(" + std::to_string(std::lround(bf.leftMargin() * 15)) + "," +
           std::to_string(std::lround(bf.textIndent() * 15)) + ")";
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat cf = it.fragment().charFormat();
      // Fills what the run leaves unset from the document's default font, so a run that names the
      // default font equals one that inherits it.
      const QFont font = cf.font().resolve(document.defaultFont());
      out +=
          "[" + font.family().toStdString() + " " + std::to_string(std::lround(font.pointSizeF()));
      if (font.bold()) out += " b";
      if (font.italic()) out += " i";
      if (font.underline()) out += " u";
      if (font.strikeOut()) out += " s";
      if (cf.verticalAlignment() == QTextCharFormat::AlignSuperScript) out += " sup";
      // A run without a colour of its own writes none, so it differs from one set explicitly to
      // black.
      if (cf.foreground().style() != Qt::NoBrush)
        out += " " + cf.foreground().color().name().toStdString();
      out += "]" + it.fragment().text().toStdString();
    }
    out += "\n";
  }
  return out;
}

// A document of three paragraphs with every kind of formatting the program's templates use.
inline void BuildSampleDocument(QTextDocument& document) {
  document.setDefaultFont(QFont("Times New Roman", 12));
  QTextCursor cursor(&document);
  QTextBlockFormat centred;
  centred.setAlignment(Qt::AlignHCenter);
  cursor.setBlockFormat(centred);
  QTextCharFormat title;
  title.setFontWeight(QFont::Bold);
  title.setFontPointSize(16);
  cursor.insertText("LETTERA DI INCARICO", title);
  QTextBlockFormat justified;
  justified.setAlignment(Qt::AlignJustify);
  justified.setLeftMargin(48);
  justified.setTextIndent(24);
  cursor.insertBlock(justified);
  // The empty format is passed on purpose: without it the text would take the cursor's current
  // format instead of the document's defaults.
  cursor.insertText("Il titolare ", QTextCharFormat());
  QTextCharFormat field;
  field.setFontItalic(true);
  field.setFontUnderline(true);
  field.setFontFamilies({"Arial"});
  cursor.insertText("$DATI.RAGIONESOCIALE$", field);
  QTextCharFormat red;
  red.setForeground(QColor(200, 0, 0));
  red.setFontStrikeOut(true);
  cursor.insertText(" nomina — città, perciò € {1}\\ a\tb", red);
  QTextBlockFormat right;
  right.setAlignment(Qt::AlignRight);
  cursor.insertBlock(right);
  QTextCharFormat small;
  small.setFontPointSize(9);
  cursor.insertText("Firma ő 😀", small);
  QTextCharFormat sup;
  sup.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
  cursor.insertText("1", sup);
}

}  // namespace platform
