/*
 * Parses RTF in one pass over the bytes and inserts the result at a text cursor. Read splits the
 * input into braces, control words and plain bytes; braces save and restore the group state,
 * control words change it, and characters go to the text, the font table or the colour table by
 * the current destination. Text gathers in a pending string and is inserted with the format in
 * force, so it has to be flushed before that format changes. Fonts and colours are looked up when
 * text is inserted, so their tables must come before the text that uses them.
 */
#include "platform/text/rtf_reader.h"

#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <cctype>
#include <map>
#include <string_view>
#include <vector>

#include "platform/rtl/ansi_text.h"
#include "platform/rtl/sysutils.h"
#include "platform/text/rtf_units.h"

namespace platform {
namespace {

enum class TDestination { Text, FontTable, ColorTable, Skip };

// Character formatting as \plain resets it: 24 half-points are 12 pt, and font -1 stands for the
// \deff font.
struct TCharState {
  int Font = -1;
  int HalfPoints = 24;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool Strike = false;
  int Color = 0;
  QTextCharFormat::VerticalAlignment Vertical = QTextCharFormat::AlignNormal;
};

struct TParaState {
  Qt::Alignment Align = Qt::AlignLeft;
  int Left = 0, Right = 0, First = 0, Before = 0, After = 0;  // twips
  bool PageBreakBefore = false;
};

// What a brace saves and restores. Destination is part of it, so a skipped group or a table ends
// with its closing brace and needs no handling of its own.
struct TGroupState {
  TDestination Destination = TDestination::Text;
  TCharState Char;
  TParaState Para;
  int UnicodeSkip = 1;
};

class TRtfReader {
 public:
  TRtfReader(const QByteArray& rtf, QTextCursor& cursor) : FIn(rtf), FCursor(cursor) {}

  TPageSettings Read() {
    if (!FIn.startsWith("{\\rtf")) throw Exception("Il testo non è in formato RTF");
    // Zeros replace the A4 defaults of TPageSettings, so the caller can tell which values the RTF
    // gave.
    FPage = {0, 0, 0, 0, 0, 0};
    while (FPos < FIn.size()) {
      const char c = FIn[FPos++];
      if (c == '{') {
        FStack.push_back(FState);
      } else if (c == '}') {
        // The end of the outermost group ends the reading, and what follows it is ignored.
        // EndGroup isn't called here, since it would restore the initial state and the last
        // paragraph would lose its format below.
        if (FStack.size() == 1) break;
        EndGroup();
      } else if (c == '\\') {
        ControlSymbolOrWord();
      } else if (c != '\r' && c != '\n') {
        Character(static_cast<uint8_t>(c));
      }
    }
    // Text without a final \par is inserted first, so that the length test below sees it; a block
    // of length 1 holds just its separator and is empty.
    Flush();
    // A final paragraph mark ends the last paragraph; it opens no empty one.
    if (FParagraphs > 0 && FCursor.block().length() == 1)
      FCursor.deletePreviousChar();
    else
      FCursor.setBlockFormat(BlockFormat());
    return FPage;
  }

 private:
  void EndGroup() {
    // A font entry may end at its brace without a semicolon; after a semicolon the name is empty
    // and isn't stored twice.
    if (FState.Destination == TDestination::FontTable && !FFontName.isEmpty()) StoreFont();
    // Flushed before the pop, while the inner group's format still applies.
    Flush();
    if (FStack.empty()) return;
    FState = FStack.back();
    FStack.pop_back();
  }

  void Character(uint8_t byte) { Emit(byte < 0x80 ? QChar(byte) : QChar(Cp1252ToUnicode(byte))); }

  void Emit(QChar c) {
    if (FSkipChars > 0) {
      --FSkipChars;
      return;
    }
    switch (FState.Destination) {
      case TDestination::Text:
        FPending += c;
        break;
      case TDestination::FontTable:
        if (c == ';')
          StoreFont();
        else
          FFontName += c;
        break;
      case TDestination::ColorTable:
        if (c == ';') {
          // In "{\colortbl;\red255\green0\blue0;}" the empty first entry becomes an invalid
          // colour, so \cf0 sets no colour and \cf1 is red.
          FColors.push_back(FColorSet ? QColor(FRed, FGreen, FBlue) : QColor());
          FRed = FGreen = FBlue = 0;
          FColorSet = false;
        }
        break;
      case TDestination::Skip:
        break;
    }
  }

  void StoreFont() {
    FFonts[FFontNumber] = FFontName.trimmed();
    FFontName.clear();
  }

  void ControlSymbolOrWord() {
    if (FPos >= FIn.size()) return;
    const char c = FIn[FPos];
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++FPos;
      ControlSymbol(c);
      return;
    }
    const qsizetype start = FPos;
    while (FPos < FIn.size() && std::isalpha(static_cast<unsigned char>(FIn[FPos]))) ++FPos;
    const std::string_view word(FIn.constData() + start, static_cast<std::size_t>(FPos - start));
    bool hasParameter = false;
    int parameter = 0;
    const qsizetype numberStart = FPos;
    if (FPos < FIn.size() && (FIn[FPos] == '-' || std::isdigit(static_cast<uint8_t>(FIn[FPos])))) {
      ++FPos;
      while (FPos < FIn.size() && std::isdigit(static_cast<unsigned char>(FIn[FPos]))) ++FPos;
      // A number too large for int leaves hasParameter false, and the word then counts as having
      // none.
      parameter = FIn.mid(numberStart, FPos - numberStart).toInt(&hasParameter);
    }
    // One space just ends the control word; a second one is text.
    if (FPos < FIn.size() && FIn[FPos] == ' ') ++FPos;
    ControlWord(word, hasParameter ? parameter : 1, hasParameter);
  }

  void ControlSymbol(char c) {
    switch (c) {
      case '\\':
      case '{':
      case '}':
        Emit(QChar(c));
        break;
      case '~':
        Emit(QChar(QChar::Nbsp));
        break;
      case '_':
        Emit(QChar(0x2011));
        break;
      case '*':
        FState.Destination = TDestination::Skip;
        break;
      case '\'': {
        bool ok = false;
        const int byte = FIn.mid(FPos, 2).toInt(&ok, 16);
        // Both digits are passed over even when they aren't hexadecimal. A valid pair such as \'80
        // goes through Character and gives U+20AC.
        FPos += 2;
        if (ok) Character(static_cast<uint8_t>(byte));
        break;
      }
      case '\r':
      case '\n':
        Paragraph();
        break;
      default:
        break;  // "\-" optional hyphen and unknown symbols
    }
  }

  void ControlWord(std::string_view word, int value, bool hasValue) {
    static const std::map<std::string_view, char16_t> kSymbols = {
        {"tab", '\t'},         {"line", QChar::LineSeparator},
        {"emdash", 0x2014},    {"endash", 0x2013},
        {"bullet", 0x2022},    {"lquote", 0x2018},
        {"rquote", 0x2019},    {"ldblquote", 0x201C},
        {"rdblquote", 0x201D}, {"emspace", 0x2003},
        {"enspace", 0x2002}};
    static const std::map<std::string_view, TDestination> kDestinations = {
        {"fonttbl", TDestination::FontTable},
        {"colortbl", TDestination::ColorTable},
        {"stylesheet", TDestination::Skip},
        {"info", TDestination::Skip},
        {"pict", TDestination::Skip},
        {"object", TDestination::Skip},
        {"header", TDestination::Skip},
        {"headerl", TDestination::Skip},
        {"headerr", TDestination::Skip},
        {"headerf", TDestination::Skip},
        {"footer", TDestination::Skip},
        {"footerl", TDestination::Skip},
        {"footerr", TDestination::Skip},
        {"footerf", TDestination::Skip},
        {"footnote", TDestination::Skip},
        {"listtable", TDestination::Skip},
        {"listoverridetable", TDestination::Skip},
        {"xmlnstbl", TDestination::Skip},
        {"rsidtbl", TDestination::Skip},
        {"generator", TDestination::Skip},
        {"filetbl", TDestination::Skip},
        {"revtbl", TDestination::Skip}};

    if (auto d = kDestinations.find(word); d != kDestinations.end()) {
      // A destination inside a skipped group stays skipped, so a font table within one adds no
      // fonts.
      if (FState.Destination != TDestination::Skip) FState.Destination = d->second;
      return;
    }
    if (auto s = kSymbols.find(word); s != kSymbols.end()) {
      Emit(QChar(s->second));
      return;
    }
    // Formatting words inside the two tables stop here and in the next test, so they don't reach
    // the text state.
    if (FState.Destination == TDestination::FontTable) {
      if (word == "f") FFontNumber = value;
      return;
    }
    if (FState.Destination == TDestination::ColorTable) {
      FColorSet = true;
      if (word == "red")
        FRed = value;
      else if (word == "green")
        FGreen = value;
      else if (word == "blue")
        FBlue = value;
      return;
    }
    if (FState.Destination == TDestination::Skip) {
      if (word == "bin" && hasValue) FPos += value;
      return;
    }
    TextControlWord(word, value, hasValue);
  }

  void TextControlWord(std::string_view word, int value, bool hasValue) {
    TCharState& ch = FState.Char;
    TParaState& para = FState.Para;
    // \b and \b1 switch on, \b0 switches off.
    const bool on = !hasValue || value != 0;
    // Table cells become paragraphs of their own.
    if (word == "par" || word == "page" || word == "sect" || word == "cell") return Paragraph();
    if (word == "u") {
      Emit(QChar(static_cast<char16_t>(value < 0 ? value + 65536 : value)));
      FSkipChars = FState.UnicodeSkip;
      return;
    }
    if (word == "bin" && hasValue) {
      FPos += value;
      return;
    }
    // Earlier text must be inserted with the old format before any change below. The words handled
    // above don't alter the format.
    Flush();
    if (word == "uc")
      FState.UnicodeSkip = value;
    else if (word == "plain")
      ch = TCharState{};
    else if (word == "pard")
      para = TParaState{};
    else if (word == "b")
      ch.Bold = on;
    else if (word == "i")
      ch.Italic = on;
    else if (word == "ul")
      ch.Underline = on;
    else if (word == "ulnone")
      ch.Underline = false;
    else if (word == "strike")
      ch.Strike = on;
    else if (word == "f")
      ch.Font = value;
    else if (word == "deff")
      FDefaultFont = value;
    else if (word == "fs")
      ch.HalfPoints = value;
    else if (word == "cf")
      ch.Color = value;
    else if (word == "super")
      ch.Vertical = QTextCharFormat::AlignSuperScript;
    else if (word == "sub")
      ch.Vertical = QTextCharFormat::AlignSubScript;
    else if (word == "nosupersub")
      ch.Vertical = QTextCharFormat::AlignNormal;
    else if (word == "pagebb")
      para.PageBreakBefore = on;
    else if (word == "ql")
      para.Align = Qt::AlignLeft;
    else if (word == "qc")
      para.Align = Qt::AlignHCenter;
    else if (word == "qr")
      para.Align = Qt::AlignRight;
    else if (word == "qj")
      para.Align = Qt::AlignJustify;
    else if (word == "li")
      para.Left = value;
    else if (word == "ri")
      para.Right = value;
    else if (word == "fi")
      para.First = value;
    else if (word == "sb")
      para.Before = value;
    else if (word == "sa")
      para.After = value;
    else if (word == "paperw")
      FPage.Width = value;
    else if (word == "paperh")
      FPage.Height = value;
    else if (word == "margl")
      FPage.MarginL = value;
    else if (word == "margr")
      FPage.MarginR = value;
    else if (word == "margt")
      FPage.MarginT = value;
    else if (word == "margb")
      FPage.MarginB = value;
  }

  void Paragraph() {
    // A backslash before a line end comes here from any destination, so tables and skipped groups
    // must be kept from adding paragraphs.
    if (FState.Destination != TDestination::Text) return;
    Flush();
    // Paragraph settings count as they stand at the paragraph's end, so the format is applied to
    // the finished block. The new block starts with the same one until \pard or another word
    // changes it.
    FCursor.setBlockFormat(BlockFormat());
    FCursor.insertBlock(BlockFormat(), CharFormat());
    ++FParagraphs;
  }

  void Flush() {
    if (FPending.isEmpty()) return;
    FCursor.insertText(FPending, CharFormat());
    FPending.clear();
  }

  QTextCharFormat CharFormat() const {
    const TCharState& ch = FState.Char;
    QTextCharFormat format;
    const auto font = FFonts.find(ch.Font >= 0 ? ch.Font : FDefaultFont);
    // An unknown or nameless font leaves the family unset, so the document's default applies.
    if (font != FFonts.end() && !font->second.isEmpty()) format.setFontFamilies({font->second});
    format.setFontPointSize(ch.HalfPoints / 2.0);
    format.setFontWeight(ch.Bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(ch.Italic);
    format.setFontUnderline(ch.Underline);
    format.setFontStrikeOut(ch.Strike);
    format.setVerticalAlignment(ch.Vertical);
    if (ch.Color >= 0 && static_cast<std::size_t>(ch.Color) < FColors.size() &&
        FColors[ch.Color].isValid())
      format.setForeground(FColors[ch.Color]);
    return format;
  }

  QTextBlockFormat BlockFormat() const {
    const TParaState& para = FState.Para;
    QTextBlockFormat format;
    format.setAlignment(para.Align);
    format.setLeftMargin(TwipsToPixels(para.Left));
    format.setRightMargin(TwipsToPixels(para.Right));
    format.setTextIndent(TwipsToPixels(para.First));
    format.setTopMargin(TwipsToPixels(para.Before));
    format.setBottomMargin(TwipsToPixels(para.After));
    if (para.PageBreakBefore) format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    return format;
  }

  // Held by reference: the bytes must outlive the reader, and the control words are views into
  // them.
  const QByteArray& FIn;
  QTextCursor& FCursor;
  qsizetype FPos = 0;
  TGroupState FState;
  std::vector<TGroupState> FStack;
  int FParagraphs = 0;
  // Text read but not yet inserted; all of it shares the character format in FState.
  QString FPending;
  // Kept outside the group state, so braces don't reset the count.
  int FSkipChars = 0;
  TPageSettings FPage;
  std::map<int, QString> FFonts;
  int FDefaultFont = 0;
  int FFontNumber = 0;
  QString FFontName;
  std::vector<QColor> FColors;  // invalid for the automatic colour
  bool FColorSet = false;
  int FRed = 0, FGreen = 0, FBlue = 0;
};

}  // namespace

TPageSettings ReadRtf(const QByteArray& rtf, QTextCursor& cursor) {
  return TRtfReader(rtf, cursor).Read();
}

}  // namespace platform
