#include "platform/text/text_control.h"

#include <QFile>
#include <QFont>
#include <QTextDocumentFragment>
#include <algorithm>

#include "platform/rtl/sysutils.h"
#include "platform/text/doc_conversion.h"
#include "platform/text/html_format.h"
#include "platform/text/native_format.h"
#include "platform/text/pdf_writer.h"
#include "platform/text/rtf_reader.h"
#include "platform/text/rtf_writer.h"

namespace platform {
namespace {

constexpr int kPageAttributes = 6;

QString ToQString(const std::string& text) {
  QString result = QString::fromStdString(text);
  result.replace("\r\n", "\n");
  result.replace('\r', '\n');
  return result;
}

std::string FromQString(QString text) {
  text.replace(QChar::ParagraphSeparator, '\n');
  return text.toStdString();
}

QByteArray ReadFileFrom(const std::string& fileName, int64_t offset) {
  QFile file(QString::fromStdString(fileName));
  if (!file.open(QIODevice::ReadOnly))
    throw Exception(Format("Impossibile aprire il file %s", fileName.c_str()));
  if (offset > file.size()) throw Exception(Format("Il file %s è incompleto", fileName.c_str()));
  file.seek(offset);
  return file.readAll();
}

void WriteFileAt(const std::string& fileName, int64_t offset, const QByteArray& data) {
  QFile file(QString::fromStdString(fileName));
  const QIODevice::OpenMode mode =
      offset < 0 ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly;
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
      return ConvertRtfToDoc(WriteRtf(document, page));
    case tfPDF:
      return WritePdf(document, page);
    case tfNative:
      return WriteNativeDocument(document, page);
  }
  throw Exception(Format("Formato di documento sconosciuto: %d", static_cast<int>(format)));
}

}  // namespace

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

TPageSettings TTextControl::SavedPageSettings() const {
  const auto pick = [this](int index, int32_t own) {
    const int32_t attribute = LoadSaveAttribute(index);
    return attribute > 0 ? attribute : own;
  };
  return {pick(0, PageWidth),   pick(1, PageHeight),  pick(2, PageMarginL),
          pick(3, PageMarginT), pick(4, PageMarginR), pick(5, PageMarginB)};
}

void TTextControl::SetLoadedPageSettings(const TPageSettings& page) {
  const int32_t values[kPageAttributes] = {page.Width,   page.Height,  page.MarginL,
                                           page.MarginT, page.MarginR, page.MarginB};
  for (int i = 0; i < kPageAttributes; ++i) SetLoadSaveAttribute(i, values[i]);
}

int32_t TTextControl::SelStart() const {
  return FCursor.selectionStart();
}

void TTextControl::SetSelStart(int32_t position) {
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
  FCursor.setPosition(length < 0 ? last : std::clamp(start + length, start, last),
                      QTextCursor::KeepAnchor);
}

std::string TTextControl::SelText() const {
  return FromQString(FCursor.selectedText());
}

void TTextControl::SetSelText(const std::string& text) {
  FCursor.insertText(ToQString(text));
}

std::string TTextControl::Text() const {
  return FromQString(FDocument.toPlainText());
}

void TTextControl::SetText(const std::string& text) {
  FDocument.setPlainText(ToQString(text));
  FCursor = QTextCursor(&FDocument);
}

int32_t TTextControl::Find(const std::string& text, int32_t start) {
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
  TPageSettings page{0, 0, 0, 0, 0, 0};
  qsizetype size = data.size();
  switch (format) {
    case tfNative: {
      const TNativeDocument native = ReadNativeDocument(data, 0, target);
      page = native.Page;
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
    WriteFileAt(fileName, offset, Encode(FDocument, format, page));
    return;
  }
  QTextDocument selected;
  selected.setDefaultFont(FDocument.defaultFont());
  QTextCursor(&selected).insertFragment(FCursor.selection());
  WriteFileAt(fileName, offset, Encode(selected, format, page));
}

}  // namespace platform
