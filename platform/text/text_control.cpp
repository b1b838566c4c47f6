/*
 * Keeps one QTextDocument and one cursor over it; the cursor's anchor and position are the
 * selection, and the editing methods take their range from it. Replacing the whole document, by
 * SetText or by Load without selection, starts a new cursor at position 0. Save encodes the
 * document, or a temporary copy of the selection, to bytes in memory and then writes them; Load
 * reads the file's bytes and hands them to the reader of the given format. Page values left by
 * Load in FLoadSaveAttributes take precedence over the page properties in a later Save, until the
 * attributes are set again.
 */
#include "platform/text/text_control.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextList>
#include <QUrl>
#include <algorithm>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "platform/text/doc_conversion.h"
#include "platform/text/html_format.h"
#include "platform/text/native_format.h"
#include "platform/text/pdf_writer.h"
#include "platform/text/rtf_reader.h"
#include "platform/text/rtf_units.h"
#include "platform/text/rtf_writer.h"

namespace platform {
namespace {

constexpr int kPageAttributes = 6;

QString ToQString(const std::string& text) {
  QString result = QString::fromStdString(text);
  // CR LF has to go first: replacing lone CRs before it would turn "a\r\nb" into two line ends and
  // so an extra empty paragraph.
  result.replace("\r\n", "\n");
  result.replace('\r', '\n');
  return result;
}

std::string FromQString(QString text) {
  // QTextCursor::selectedText separates paragraphs with U+2029 where toPlainText gives LF; mapping
  // it here lets SelText and Text return the same line ends.
  text.replace(QChar::ParagraphSeparator, '\n');
  return text.toStdString();
}

QByteArray ReadFileFrom(const std::string& fileName, int64_t offset) {
  QFile file(QString::fromStdString(fileName));
  if (!file.open(QIODevice::ReadOnly))
    throw Exception(Format("Impossibile aprire il file %s", fileName.c_str()));
  // An offset equal to the file size passes and gives empty data; only one beyond the end is an
  // error.
  if (offset > file.size()) throw Exception(Format("Il file %s è incompleto", fileName.c_str()));
  file.seek(offset);
  return file.readAll();
}

void WriteFileAt(const std::string& fileName, int64_t offset, const QByteArray& data) {
  QFile file(QString::fromStdString(fileName));
  const QIODevice::OpenMode mode =
      offset < 0 ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly;
  // The conditions run left to right and stop at the first failure. A short write counts as a
  // failure, and the flush brings out errors of data still buffered by QFile before the file
  // closes.
  if (!file.open(mode) || (offset > 0 && !file.seek(offset)) || file.write(data) != data.size() ||
      !file.flush())
    throw Exception(Format("Impossibile scrivere il file %s", fileName.c_str()));
}

// The document's bytes in a format other than its own.
QByteArray Encode(const QTextDocument& document, TTextFormat format, const TPageSettings& page) {
  switch (format) {
    case tfText:
      return QByteArray::fromStdString(FromQString(document.toPlainText()));
    case tfHTML:
      return WriteHtml(document, page);
    case tfRTF:
      return WriteRtf(document, page);
    case tfDOC:
      // DOC is made from the RTF, so whatever WriteRtf leaves out, such as images, is missing in
      // the DOC as well.
      return ConvertRtfToDoc(WriteRtf(document, page));
    case tfPDF:
      return WritePdf(document, page);
    case tfNative:
      return WriteNativeDocument(document, page);
  }
  // Reached when a caller casts a number that is no TTextFormat value; the switch has no default,
  // so a compiler can warn about a new format without a case.
  throw Exception(Format("Formato di documento sconosciuto: %d", static_cast<int>(format)));
}

}  // namespace

// FCursor is built on FDocument, which therefore has to stay declared before it in the class.
TTextControl::TTextControl() : FCursor(&FDocument) {
  FDocument.setDocumentMargin(0);
  FDocument.setDefaultFont(QFont("Times New Roman", 12));
}

TPageSettings TTextControl::PageSettings() const {
  return {PageWidth, PageHeight, PageMarginL, PageMarginT, PageMarginR, PageMarginB};
}

void TTextControl::SetPageSettings(const TPageSettings& page) {
  PageWidth = page.Width;
  PageHeight = page.Height;
  PageMarginL = page.MarginL;
  PageMarginT = page.MarginT;
  PageMarginR = page.MarginR;
  PageMarginB = page.MarginB;
}

int32_t TTextControl::LoadSaveAttribute(int index) const {
  const auto it = FLoadSaveAttributes.find(index);
  return it != FLoadSaveAttributes.end() ? it->second : 0;
}

void TTextControl::SetLoadSaveAttribute(int index, int32_t value) {
  FLoadSaveAttributes[index] = value;
}

// Picks each value separately: with attribute 0 at 11906 and the others at 0, the width is 11906
// and the height and margins come from the page properties.
TPageSettings TTextControl::SavedPageSettings() const {
  const auto pick = [this](int index, int32_t own) {
    const int32_t attribute = LoadSaveAttribute(index);
    return attribute > 0 ? attribute : own;
  };
  return {pick(0, PageWidth),   pick(1, PageHeight),  pick(2, PageMarginL),
          pick(3, PageMarginT), pick(4, PageMarginR), pick(5, PageMarginB)};
}

void TTextControl::SetLoadedPageSettings(const TPageSettings& page) {
  // The order is the attribute numbering 0 to 5 and has to match the indexes that
  // SavedPageSettings picks. PageWidth and the other properties stay as they are.
  const int32_t values[kPageAttributes] = {page.Width,   page.Height,  page.MarginL,
                                           page.MarginT, page.MarginR, page.MarginB};
  for (int i = 0; i < kPageAttributes; ++i) SetLoadSaveAttribute(i, values[i]);
}

int32_t TTextControl::SelStart() const {
  return FCursor.selectionStart();
}

void TTextControl::SetSelStart(int32_t position) {
  // characterCount includes the final paragraph's end, so the last valid position is one less; an
  // empty document counts 1 and gives 0.
  const int last = FDocument.characterCount() - 1;
  FCursor.setPosition(std::clamp(position, 0, last));
}

int32_t TTextControl::SelLength() const {
  return FCursor.selectionEnd() - FCursor.selectionStart();
}

void TTextControl::SetSelLength(int32_t length) {
  const int start = FCursor.selectionStart();
  const int last = FDocument.characterCount() - 1;
  FCursor.setPosition(start);
  // The anchor stays at the start and the position moves to the end. With start 3, length 10 and
  // last 8, the end is clamped from 13 to 8.
  FCursor.setPosition(length < 0 ? last : std::clamp(start + length, start, last),
                      QTextCursor::KeepAnchor);
}

std::string TTextControl::SelText() const {
  return FromQString(FCursor.selectedText());
}

void TTextControl::SetSelText(const std::string& text) {
  // Paragraphs after a form feed break the page before them; the page break stays with the one
  // paragraph that follows it.
  const QStringList pages = ToQString(text).split('\f');
  FCursor.insertText(pages.front());
  for (qsizetype i = 1; i < pages.size(); ++i) {
    QTextBlockFormat format = FCursor.blockFormat();
    format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    const qsizetype lineEnd = pages[i].indexOf('\n');
    FCursor.insertBlock(format);
    // Without a line end in the piece, lineEnd is -1 and left(-1) returns the whole piece, so the
    // loop has nothing left to add for it.
    FCursor.insertText(pages[i].left(lineEnd));
    if (lineEnd < 0) continue;
    // A new block takes the format it is given, so the break has to be switched off here, or the
    // next paragraph would start a page too.
    format.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
    FCursor.insertBlock(format);
    FCursor.insertText(pages[i].mid(lineEnd + 1));
  }
}

void TTextControl::MergeSelectionFormat(const QTextCharFormat& format) {
  // Merging changes just the properties set in the format, so the callers each fill in one and the
  // runs keep the rest of their formatting. With no selection it sets the format for text inserted
  // next at the cursor.
  FCursor.mergeCharFormat(format);
}

void TTextControl::SetFontBold(bool on) {
  QTextCharFormat format;
  format.setFontWeight(on ? QFont::Bold : QFont::Normal);
  MergeSelectionFormat(format);
}

void TTextControl::SetFontUnderline(bool on) {
  QTextCharFormat format;
  format.setFontUnderline(on);
  MergeSelectionFormat(format);
}

void TTextControl::SetFontItalic(bool on) {
  QTextCharFormat format;
  format.setFontItalic(on);
  MergeSelectionFormat(format);
}

void TTextControl::SetForeColor(uint32_t color) {
  QTextCharFormat format;
  format.setForeground(QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
  MergeSelectionFormat(format);
}

// Changes sizes run by run, so differences survive: runs of 10 and 14 points changed by 2 become
// 12 and 16. An empty selection changes nothing.
void TTextControl::ChangeFontSize(int32_t points) {
  struct TRun {
    int From, To;
    double Size;
  };
  const int start = FCursor.selectionStart();
  const int end = FCursor.selectionEnd();
  // The runs are collected before any is changed, because merging a format can split or join
  // fragments under the iterator. The stored positions stay valid, as formatting moves no
  // characters.
  std::vector<TRun> runs;
  for (QTextBlock block = FDocument.findBlock(start); block.isValid() && block.position() < end;
       block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      // Cuts the fragment to the selection, so a run that is partly selected changes only in its
      // selected part.
      const int from = std::max(start, fragment.position());
      const int to = std::min(end, fragment.position() + fragment.length());
      if (from >= to) continue;
      // A run without a size of its own takes the document's default font. A font sized in pixels
      // reports no point size (-1), and 12 is used instead.
      const QFont font = fragment.charFormat().font().resolve(FDocument.defaultFont());
      runs.push_back({from, to, font.pointSizeF() > 0 ? font.pointSizeF() : 12.0});
    }
  for (const TRun& run : runs) {
    QTextCursor cursor(&FDocument);
    cursor.setPosition(run.From);
    cursor.setPosition(run.To, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    // With size 8 and a change of -10 the result would be -2, which is no valid font size; it
    // becomes 1.
    format.setFontPointSize(std::max(1.0, run.Size + points));
    cursor.mergeCharFormat(format);
  }
}

void TTextControl::SetAlignment(int32_t alignment) {
  static constexpr Qt::Alignment kAlignments[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter,
                                                  Qt::AlignJustify};
  QTextBlockFormat format;
  // Out-of-range codes go to the nearest end: -1 aligns left and 7 justifies.
  format.setAlignment(kAlignments[std::clamp(alignment, 0, 3)]);
  FCursor.mergeBlockFormat(format);
}

int32_t TTextControl::ListType() const {
  const QTextList* list = FCursor.block().textList();
  if (list == nullptr) return kListNone;
  const QTextListFormat::Style style = list->format().style();
  const bool bulleted = style == QTextListFormat::ListDisc ||
                        style == QTextListFormat::ListCircle ||
                        style == QTextListFormat::ListSquare;
  // Any style other than the three bullets counts as numbered, letters and Roman numerals
  // included.
  return bulleted ? kListBulleted : kListNumbered;
}

void TTextControl::SetListType(int32_t type) {
  QTextBlock block = FCursor.block();
  QTextList* list = block.textList();
  if (type != kListNone || list == nullptr) return;
  // The paragraph keeps the place its list gave it.
  const double indent =
      block.blockFormat().leftMargin() + list->format().indent() * FDocument.indentWidth();
  list->remove(block);
  QTextBlockFormat format = block.blockFormat();
  format.setObjectIndex(-1);
  // QTextList::remove adds the list's indent to the block's own indent level; left there, it would
  // count a second time beside the new margin.
  format.setIndent(0);
  format.setLeftMargin(indent);
  FCursor.setBlockFormat(format);
}

int32_t TTextControl::IndentL() const {
  const QTextBlock block = FCursor.block();
  const QTextList* list = block.textList();
  // Indent levels of the paragraph and of its list add up, and each is worth one indentWidth on
  // top of the left margin.
  const double levels =
      block.blockFormat().indent() + (list != nullptr ? list->format().indent() : 0);
  return PixelsToTwips(block.blockFormat().leftMargin() + levels * FDocument.indentWidth());
}

void TTextControl::SetIndentL(int32_t twips) {
  // Only the difference goes into the left margin, so the indent levels stay untouched: from 720
  // to 1440 twips, the margin grows by 720. It turns negative when the target is less than the
  // levels alone give.
  const int32_t change = twips - IndentL();
  QTextBlockFormat format;
  format.setLeftMargin(FCursor.blockFormat().leftMargin() + TwipsToPixels(change));
  FCursor.mergeBlockFormat(format);
}

void TTextControl::ObjectInsertAsChar(const std::string& fileName, int32_t scaleX, int32_t scaleY) {
  const QImage image(QString::fromStdString(fileName));
  if (image.isNull())
    throw Exception(Format("Il file %s non contiene un'immagine", fileName.c_str()));
  // The picture travels inside the document (and every format written from it) as a data URL.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  const QString name = "data:image/png;base64," + QString::fromLatin1(png.toBase64());
  // The resource has the same name as the image format below; the document finds the picture by
  // that name.
  FDocument.addResource(QTextDocument::ImageResource, QUrl(name), image);
  QTextImageFormat format;
  format.setName(name);
  // Scaling changes only the displayed size, 200 pixels at 50 percent giving 100; the stored
  // picture keeps its full resolution.
  format.setWidth(image.width() * scaleX / 100.0);
  format.setHeight(image.height() * scaleY / 100.0);
  FCursor.insertImage(format);
}

std::string TTextControl::Text() const {
  return FromQString(FDocument.toPlainText());
}

void TTextControl::SetText(const std::string& text) {
  FDocument.setPlainText(ToQString(text));
  FCursor = QTextCursor(&FDocument);
}

int32_t TTextControl::Find(const std::string& text, int32_t start) {
  // A search from -1 begins at the start of the selection, so repeating it finds the selected
  // match again; a caller that wants the next one passes a later start. Without a match the
  // selection stays as it was.
  const int from = start < 0 ? FCursor.selectionStart() : start;
  const QTextCursor found =
      FDocument.find(QString::fromStdString(text), from, QTextDocument::FindCaseSensitively);
  if (found.isNull()) return -1;
  FCursor = found;
  return found.selectionStart();
}

int64_t TTextControl::Load(const std::string& fileName, int64_t offset, TTextFormat format,
                           bool selection) {
  const QByteArray data = ReadFileFrom(fileName, offset);
  // A load into the selection reads into a document of its own first.
  QTextDocument inserted;
  inserted.setDefaultFont(FDocument.defaultFont());
  QTextDocument& target = selection ? inserted : FDocument;
  // Plain text has no page data, so the zeros stay and reset the attributes; a later Save then
  // falls back on the page properties.
  TPageSettings page{0, 0, 0, 0, 0, 0};
  qsizetype size = data.size();
  switch (format) {
    case tfNative: {
      const TNativeDocument native = ReadNativeDocument(data, 0, target);
      page = native.Page;
      // Only the native format reports its own length, so other data may follow it in the file: at
      // offset 100 with a document of 250 bytes, Load returns 350. The other formats count as read
      // to the end of the file.
      size = native.Size;
      break;
    }
    case tfText:
      target.setPlainText(ToQString(data.toStdString()));
      break;
    case tfHTML:
      page = ReadHtml(data, target);
      break;
    case tfRTF: {
      // ReadRtf works at a cursor, so the old content is removed first.
      target.clear();
      QTextCursor cursor(&target);
      page = ReadRtf(data, cursor);
      break;
    }
    default:
      throw Exception(Format("Il formato %d non si può aprire", static_cast<int>(format)));
  }
  if (selection)
    FCursor.insertFragment(QTextDocumentFragment(&inserted));
  else
    FCursor = QTextCursor(&FDocument);
  SetLoadedPageSettings(page);
  return offset + size;
}

void TTextControl::Save(const std::string& fileName, int64_t offset, TTextFormat format,
                        bool selectionOnly) {
  const TPageSettings page = SavedPageSettings();
  if (!selectionOnly) {
    // Encode finishes before the file is opened, so a conversion that throws leaves an existing
    // file as it was.
    WriteFileAt(fileName, offset, Encode(FDocument, format, page));
    return;
  }
  QTextDocument selected;
  // Runs without a font of their own rely on the default font, so the copy needs the same one.
  selected.setDefaultFont(FDocument.defaultFont());
  QTextCursor(&selected).insertFragment(FCursor.selection());
  WriteFileAt(fileName, offset, Encode(selected, format, page));
}

}  // namespace platform
