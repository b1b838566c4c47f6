// PDF of a document laid out on pages of the given size and margins.
#pragma once

#include <QByteArray>

#include "platform/text/page_settings.h"

class QTextDocument;

namespace platform {

QByteArray WritePdf(const QTextDocument& document, const TPageSettings& page);

}  // namespace platform
