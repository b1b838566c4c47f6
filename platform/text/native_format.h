// The control's own document data: the bytes "TXQ1", the page width, height and left, top,
// right and bottom margins (signed 32-bit little-endian twips), the length of the document
// (unsigned 32-bit) and the document as Qt's rich text in UTF-8.
#pragma once

#include <QByteArray>

#include "platform/text/page_settings.h"

class QTextDocument;

namespace platform {

QByteArray WriteNativeDocument(const QTextDocument& document, const TPageSettings& page);

struct TNativeDocument {
  TPageSettings Page;
  qsizetype Size = 0;  // bytes read from the offset on
};

// Reads the data at offset into the document (replacing its contents). Raises Exception when
// the data there is not in this format or is cut short.
TNativeDocument ReadNativeDocument(const QByteArray& data, qsizetype offset,
                                   QTextDocument& document);

}  // namespace platform
