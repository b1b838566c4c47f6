// Runs LibreOffice's headless conversion for tests, with a private profile in the folder.
#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include "platform/text/doc_conversion.h"

namespace tessaro {

// Converts the files into the folder's "out" subfolder; false (with LibreOffice's output) when
// LibreOffice is missing or reports an error.
inline bool ConvertWithLibreOffice(const QTemporaryDir& folder, const QString& target,
                                   const QStringList& files, QString* output) {
  const QString program = platform::LibreOfficeProgram();
  if (program.isEmpty()) {
    *output = "LibreOffice is not installed (scripts/install_deps.sh installs it)";
    return false;
  }
  QProcess process;
  const QStringList arguments{
      "-env:UserInstallation=" + QUrl::fromLocalFile(folder.filePath("profile")).toString(),
      "--headless",
      "--norestore",
      "--convert-to",
      target,
      "--outdir",
      folder.filePath("out")};
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments + files);
  const bool finished = process.waitForFinished(300000);
  *output = process.readAll();
  return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
         !output->contains("Error");
}

}  // namespace tessaro
