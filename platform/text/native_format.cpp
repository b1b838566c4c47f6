/*
 * Packs a rich-text document and its page settings into one block of bytes and unpacks it again.
 * Both directions rely on the same fixed 32-byte header, whose fields must keep the same order in
 * the writer and the reader.
 */
#include "platform/text/native_format.h"

#include <QTextDocument>

#include "platform/rtl/sysutils.h"

namespace platform {
namespace {

constexpr char kMagic[4] = {'T', 'X', 'Q', '1'};
constexpr qsizetype kHeaderSize = 4 + 6 * 4 + 4;

// Low byte first: 11906 (0x2E82) is stored as 82 2E 00 00.
void PutUInt32(QByteArray& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t GetUInt32(const QByteArray& data, qsizetype at) {
  uint32_t value = 0;
  // The cast to uint8_t stops bytes from 0x80 up being sign-extended over the higher bits.
  for (int i = 0; i < 4; ++i) value |= uint32_t(static_cast<uint8_t>(data[at + i])) << (8 * i);
  return value;
}

}  // namespace

QByteArray WriteNativeDocument(const QTextDocument& document, const TPageSettings& page) {
  const QByteArray html = document.toHtml().toUtf8();
  QByteArray out(kMagic, 4);
  for (int32_t value :
       {page.Width, page.Height, page.MarginL, page.MarginT, page.MarginR, page.MarginB})
    PutUInt32(out, static_cast<uint32_t>(value));
  PutUInt32(out, static_cast<uint32_t>(html.size()));
  return out + html;
}

TNativeDocument ReadNativeDocument(const QByteArray& data, qsizetype offset,
                                   QTextDocument& document) {
  // The length test comes before the fixed-position reads, which rely on a whole header being
  // there.
  if (offset < 0 || data.size() - offset < kHeaderSize ||
      data.mid(offset, 4) != QByteArray(kMagic, 4))
    throw Exception("Il documento non è nel formato del controllo di testo");
  auto value = [&](int index) {
    return static_cast<int32_t>(GetUInt32(data, offset + 4 + 4 * index));
  };
  TNativeDocument result;
  result.Page = {value(0), value(1), value(2), value(3), value(4), value(5)};
  const uint32_t size = GetUInt32(data, offset + 28);
  // Bytes beyond the stated size are accepted; Size tells the caller where they begin.
  if (static_cast<uint64_t>(data.size() - offset - kHeaderSize) < size)
    throw Exception("Il documento è incompleto");
  document.setHtml(QString::fromUtf8(data.constData() + offset + kHeaderSize, size));
  result.Size = kHeaderSize + size;
  return result;
}

}  // namespace platform
