// HTML of a document (Qt's rich text), with the page size and margins as a CSS "@page" rule.
#pragma once

#include <QByteArray>

#include "platform/text/page_settings.h"

class QTextDocument;

namespace platform {

QByteArray WriteHtml(const QTextDocument& document, const TPageSettings& page);
// Replaces the document's contents, relative font sizes turned into point sizes; returns the page values of an "@page" rule in points as
// WriteHtml writes it (0 where absent).
TPageSettings ReadHtml(const QByteArray& html, QTextDocument& document);

}  // namespace platform
