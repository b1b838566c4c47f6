// Word documents (DOC) by LibreOffice Writer's headless conversion of RTF, run with an argument
// list in a private temporary folder with a profile of its own (so a running LibreOffice does
// not interfere).
#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Raises Exception with an Italian message when LibreOffice is not installed or the conversion
// fails.
QByteArray ConvertRtfToDoc(const QByteArray& rtf);

// The LibreOffice program on the search path ("soffice", else "libreoffice"); empty when absent.
QString LibreOfficeProgram();

}  // namespace platform
