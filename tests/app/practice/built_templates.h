// The document templates built with the program (TESSARO_BUILT_TEMPLATES_DIR of the test binary),
// copied into an installation's template folder.
#pragma once

#include <QDir>
#include <QFile>
#include <string>

namespace tessaro {

inline void CopiaTestiBase(const std::string& folder) {
  const QDir built(TESSARO_BUILT_TEMPLATES_DIR);
  for (const QString& name : built.entryList(QDir::Files))
    QFile::copy(built.filePath(name), QString::fromStdString(folder + "/") + name);
}

}  // namespace tessaro
