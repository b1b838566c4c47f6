/*
 * Loads, saves and edits documents in a text control, and keeps the control's page properties in
 * step with the file. Native files go through LoadTemplate and SaveTemplate, which handle the
 * header and page record themselves and leave the document data to the control; other formats go
 * straight to the control. The helpers throw platform::Exception, which CaricaDocumentoTX and
 * SalvaDocumentoTX turn into a message. The caller's TPageRecord links a load to a later save, as
 * it carries the reserved bytes across.
 */
#include "documents/text/text_control_routines.h"

#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QWidget>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

using platform::TTextControl;
using platform::TTextFormat;

constexpr int kLanguageItalian = 39;
constexpr int32_t kOutOfSight = -5000;
constexpr int kAttributePageValuesSaved = 38;

[[noreturn]] void RaiseShortFile(const std::string& fileName) {
  throw platform::Exception(platform::Format("Il file %s è incompleto", fileName.c_str()));
}

// Reads from the current file position, so successive calls walk through the header, the count and
// the records. Fewer bytes than asked for, or a read error, raise the exception instead of
// returning a partly filled buffer.
std::vector<uint8_t> ReadHead(QFile& file, qint64 size, const std::string& fileName) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  if (file.read(reinterpret_cast<char*>(bytes.data()), size) != size) RaiseShortFile(fileName);
  return bytes;
}

QString UpperFileName(const std::string& fileName) {
  return QFileInfo(QString::fromStdString(fileName)).fileName().toUpper();
}

void CopyPageToAttributes(TTextControl& tx) {
  // Attributes 0 to 5 follow this order, and ApplyAttributesToPage must list the properties in the
  // same one. The page record differs: it has the margins first and the height before the width.
  const int32_t values[] = {tx.PageWidth,   tx.PageHeight,  tx.PageMarginL,
                            tx.PageMarginT, tx.PageMarginR, tx.PageMarginB};
  for (int i = 0; i < 6; ++i) tx.SetLoadSaveAttribute(i, values[i]);
}

void ApplyAttributesToPage(TTextControl& tx) {
  int32_t* properties[] = {&tx.PageWidth,   &tx.PageHeight,  &tx.PageMarginL,
                           &tx.PageMarginT, &tx.PageMarginR, &tx.PageMarginB};
  // Only positive attributes are taken over; for the others the property keeps the value it had,
  // such as the one just set from the page record.
  for (int i = 0; i < 6; ++i)
    if (tx.LoadSaveAttribute(i) > 0) *properties[i] = tx.LoadSaveAttribute(i);
}

void ApplyPageRecord(TTextControl& tx, const TPageRecord& record) {
  tx.PageMarginL = record.MarginL;
  tx.PageMarginT = record.MarginT;
  tx.PageMarginR = record.MarginR;
  tx.PageMarginB = record.MarginB;
  tx.PageWidth = record.PageWidth;
  tx.PageHeight = record.PageHeight;
}

void LoadTemplate(const std::string& fileName, bool selection, TTextControl& tx,
                  TPageRecord& pageRecord) {
  QFile file(QString::fromStdString(fileName));
  if (!file.open(QIODevice::ReadOnly))
    throw platform::Exception(platform::Format("Impossibile aprire %s", fileName.c_str()));
  const std::vector<uint8_t> header = ReadHead(file, kTestoBaseHeaderSize, fileName);
  const int32_t tag = DecodeInt32(header.data());
  if (tag == kTestoBaseTag) {
    // The buffer returned by ReadHead is a temporary that lives until the end of this statement,
    // long enough for the decoding.
    pageRecord = DecodePageRecord(ReadHead(file, kPageRecordSize, fileName).data());
    ApplyPageRecord(tx, pageRecord);
    // The record is applied before the load, and the attributes after it, so positive attributes
    // win over the record. The document starts at offset 5 + 27 = 32.
    file.close();
    tx.Load(fileName, kTestoBaseDataOffset, platform::tfNative, selection);
    ApplyAttributesToPage(tx);
  } else if (tag == kTestoBaseOldTag) {
    tx.HeaderFooter = 0;
    const int32_t count = DecodeInt32(ReadHead(file, 4, fileName).data());
    // The count comes from the file, so it is checked before it drives the loop; a bad one is
    // reported like a short file.
    if (count < 1 || count > 3) RaiseShortFile(fileName);
    for (int32_t i = 0; i < count; ++i) {
      const TPageRecord record = DecodePageRecord(ReadHead(file, kPageRecordSize, fileName).data());
      // Records of other kinds are read just to move past them. In this layout pageRecord is not
      // filled, so the caller's record stays as it was.
      if (record.Kind == kPageRecordPage) ApplyPageRecord(tx, record);
    }
    // After the last record the position is where the first document starts: with two records 5 +
    // 4 + 2 * 27 = 63.
    const qint64 offset = file.pos();
    file.close();
    tx.Load(fileName, offset, platform::tfNative, selection);
    tx.HeaderFooter = 5;
  } else {
    // Without a page record the control gets default page settings, so those of a document loaded
    // earlier do not remain.
    tx.SetPageSettings(platform::TPageSettings{});
    file.close();
    tx.Load(fileName, kTestoBaseHeaderSize, platform::tfNative, selection);
  }
}

// The format code of a file name: its last three characters, upper-cased.
TTextFormat FormatOfFileName(const std::string& fileName) {
  // Three characters are compared without looking for a dot, which is why "pagina.html" is
  // recognised by "TML". Any other ending, ".nrv" included, means a template.
  const QString last = QString::fromStdString(fileName).right(3).toUpper();
  if (last == "RTF") return platform::tfRTF;
  if (last == "HTM" || last == "TML") return platform::tfHTML;
  if (last == "TXT") return platform::tfText;
  if (last == "DOC") return platform::tfDOC;
  if (last == "PDF") return platform::tfPDF;
  return platform::tfNative;
}

void SaveTemplate(const std::string& fileName, uint8_t headerByte, TPageRecord& pageRecord,
                  TTextControl& tx) {
  // The fields are filled one by one, not by assigning a new record, so that Reserved keeps the
  // bytes of the last load.
  pageRecord.Kind = kPageRecordPage;
  pageRecord.MarginL = tx.PageMarginL;
  pageRecord.MarginT = tx.PageMarginT;
  pageRecord.MarginR = tx.PageMarginR;
  pageRecord.MarginB = tx.PageMarginB;
  pageRecord.PageHeight = tx.PageHeight;
  pageRecord.PageWidth = tx.PageWidth;
  const auto header = EncodeTestoBaseHeader(kTestoBaseTag, headerByte);
  const auto record = EncodePageRecord(pageRecord);
  QFile file(QString::fromStdString(fileName));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(reinterpret_cast<const char*>(header.data()), header.size()) != header.size() ||
      file.write(reinterpret_cast<const char*>(record.data()), record.size()) != record.size() ||
      !file.flush())
    throw platform::Exception(platform::Format("Impossibile scrivere %s", fileName.c_str()));
  // Header and record are on disk and the file is closed before the control opens it by name to
  // add its document data behind them.
  file.close();
  CopyPageToAttributes(tx);
  tx.Save(fileName, -1, platform::tfNative, false);
}

bool IsMdiChild(QWidget* window) {
  // The walk starts at the window itself and goes up through its parents; a null window gives
  // false.
  for (QWidget* w = window; w != nullptr; w = w->parentWidget())
    if (qobject_cast<QMdiSubWindow*>(w) != nullptr) return true;
  return false;
}

}  // namespace

bool PreparaTX(TTextControl& tx, TTextControl& tx2, TTextControl& tx3, bool portrait) {
  tx.Language = kLanguageItalian;
  // Page size, language and view mode go to the first control alone; the loop below treats all
  // three alike.
  tx.PageWidth = portrait ? platform::kA4WidthTwips : platform::kA4HeightTwips;
  tx.PageHeight = portrait ? platform::kA4HeightTwips : platform::kA4WidthTwips;
  tx.ViewMode = 1;
  for (TTextControl* control : {&tx, &tx2, &tx3}) {
    control->Top = kOutOfSight;
    control->FormatSelection = true;
  }
  return true;
}

bool CaricaDocumentoTX(const std::string& fileName, int16_t formatCode, bool selection,
                       QWidget* owner, TTextControl& tx, bool caption, TPageRecord& pageRecord) {
  // Remembers whether the owner had a cursor of its own. If it merely inherited one, restoreCursor
  // unsets the hour-glass, since setting the old shape would stop it from following its parent.
  const bool ownCursor = owner != nullptr && owner->testAttribute(Qt::WA_SetCursor);
  const QCursor previousCursor = owner != nullptr ? owner->cursor() : QCursor();
  const auto restoreCursor = [&] {
    if (owner == nullptr) return;
    if (ownCursor)
      owner->setCursor(previousCursor);
    else
      owner->unsetCursor();
  };
  if (owner != nullptr) owner->setCursor(Qt::WaitCursor);
  try {
    if (formatCode == platform::tfNative)
      LoadTemplate(fileName, selection, tx, pageRecord);
    else
      tx.Load(fileName, 0, static_cast<TTextFormat>(formatCode), selection);
  } catch (const platform::Exception&) {
    platform::MostraErrore("Errore durante l'apertura " + fileName);
    restoreCursor();
    if (owner != nullptr && qobject_cast<QMainWindow*>(owner) == nullptr) owner->close();
    return false;
  }
  if (owner != nullptr) {
    if (caption) owner->setWindowTitle(UpperFileName(fileName));
    owner->show();
  }
  restoreCursor();
  return true;
}

void SalvaDocumentoTX(const std::string& fileName, uint8_t headerByte, QWidget* window,
                      TPageRecord& pageRecord, bool caption, TTextControl& tx) {
  const TTextFormat format = FormatOfFileName(fileName);
  try {
    if (format == platform::tfNative) {
      SaveTemplate(fileName, headerByte, pageRecord, tx);
    } else {
      // The caret position is read before the save and put back after it; the template branch does
      // not do this.
      const int32_t selStart = tx.SelStart();
      // Plain text has no page set-up, so the page attributes are set only for the other formats.
      if (format != platform::tfText) {
        CopyPageToAttributes(tx);
        tx.SetLoadSaveAttribute(kAttributePageValuesSaved, 1);
      }
      tx.Save(fileName, 0, format, false);
      tx.SetSelStart(selStart);
    }
  } catch (const platform::Exception& e) {
    platform::Dialogs().MessageDlg(platform::TMsgDlgType::mtError, "Errore",
                                   "Errore nel salvare il file " + fileName + "\r\n" + e.Message,
                                   platform::mbOK, platform::mbOK);
    // Returning here keeps the old title when nothing was saved.
    return;
  }
  // IsMdiChild is false for a null window, so it also guards the call below.
  if (caption && format != platform::tfPDF && IsMdiChild(window))
    window->setWindowTitle(UpperFileName(fileName));
}

void SostituisciCampo(TTextControl& tx, const std::string& field, const std::string& value) {
  // The field "NOME" is looked for as "$NOME$".
  const std::string marker = "$" + field + "$";
  tx.SetSelStart(0);
  while (tx.Find(marker, -1) >= 0) tx.SetSelText(value);
}

int32_t InserisciTesto(TTextControl& tx, const std::string& text, int32_t position) {
  tx.SetSelStart(position);
  tx.SetSelText(text);
  // The result can be passed on as the position of the next insertion: "ab" inserted at 10 gives
  // 12.
  return tx.SelStart();
}

}  // namespace tessaro
