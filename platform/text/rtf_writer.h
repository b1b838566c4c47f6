// RTF of a document: paragraphs with alignment, indents and spacing; runs with font, size, bold,
// italic, underline, strike-out, colour and super- and subscript; tabs and line breaks; the page
// size and margins; tables with column widths, borders, merged cells and vertical alignment; list
// items with their markers. Text outside Windows-1252 is written as Unicode escapes. Images are
// left out.
#pragma once

#include <QByteArray>

#include "platform/text/page_settings.h"

class QTextDocument;

namespace platform {

QByteArray WriteRtf(const QTextDocument& document, const TPageSettings& page);

}  // namespace platform
