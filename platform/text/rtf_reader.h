// Reads RTF into a document, as far as the program's documents need: paragraphs with alignment,
// indents and spacing; runs with font, size, bold, italic, underline, strike-out, colour and
// super- and subscript; tabs, line breaks, special characters, "\'hh" and Unicode escapes; field
// results; the text of table cells, each cell a paragraph. Style sheets, pictures, objects,
// headers and footers and every other "\*" destination are skipped. Raises Exception when the
// text is no RTF.
#pragma once

#include <QByteArray>

#include "platform/text/page_settings.h"

class QTextCursor;

namespace platform {

// Inserts the RTF at the cursor; returns the page size and margins it gives (0 where absent).
TPageSettings ReadRtf(const QByteArray& rtf, QTextCursor& cursor);

}  // namespace platform
