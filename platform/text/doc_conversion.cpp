/*
 * Turns RTF bytes into DOC bytes by running LibreOffice as a child process on files in a temporary
 * folder. The call blocks until the process ends or the time limit passes, and the folder goes
 * with its files when the function returns or throws.
 */
#include "platform/text/doc_conversion.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include "platform/rtl/sysutils.h"

namespace platform {
namespace {

constexpr int kConversionTimeoutMs = 180000;

}  // namespace

QString LibreOfficeProgram() {
  for (const char* name : {"soffice", "libreoffice"}) {
    const QString program = QStandardPaths::findExecutable(name);
    if (!program.isEmpty()) return program;
  }
  return {};
}

QByteArray ConvertRtfToDoc(const QByteArray& rtf) {
  const QString program = LibreOfficeProgram();
  if (program.isEmpty())
    throw Exception(
        "Per salvare in formato DOC è necessario LibreOffice Writer, che non risulta installato");
  QTemporaryDir folder;  // created 0700
  if (!folder.isValid()) throw Exception("Impossibile creare la cartella temporanea");
  const QString source = folder.filePath("documento.rtf");
  QFile file(source);
  if (!file.open(QIODevice::WriteOnly) || file.write(rtf) != rtf.size() || !file.flush())
    throw Exception("Impossibile scrivere il file temporaneo per la conversione in DOC");
  file.close();

  QProcess process;
  process.setProgram(program);
  process.setArguments(
      {"-env:UserInstallation=" + QUrl::fromLocalFile(folder.filePath("profilo")).toString(),
       "--headless", "--norestore", "--convert-to", "doc:MS Word 97", "--outdir", folder.path(),
       source});
  // Error output joins standard output, so that the message below can quote both.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start();
  // False after the limit of three minutes, and also when the program could not start.
  const bool finished = process.waitForFinished(kConversionTimeoutMs);
  if (!finished) process.kill();
  // LibreOffice names its output after the source, so documento.rtf becomes documento.doc in the
  // output folder; the two names must change together.
  QFile result(folder.filePath("documento.doc"));
  if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 ||
      !result.open(QIODevice::ReadOnly))
    throw Exception(Format("La conversione in DOC con LibreOffice non è riuscita: %s",
                           process.readAll().trimmed().toStdString().c_str()));
  return result.readAll();
}

}  // namespace platform
