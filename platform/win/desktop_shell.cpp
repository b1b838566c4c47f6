/*
 * Opens documents and web or mail addresses with the desktop's default application and starts
 * programs detached from this process. Open sorts its text by scheme into address, local path or
 * refusal. Both methods report their outcome as a kShell code.
 */
#include "platform/win/desktop_shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

namespace platform {
namespace {

// "scheme:" in front of the text, as an address has it; a path has none.
QString SchemeOf(const QString& target) {
  // At least two characters must precede the colon, so "C:/a.txt" counts as a path and not as an
  // address with scheme "c".
  static const QRegularExpression scheme("^([A-Za-z][A-Za-z0-9+.-]+):");
  const auto match = scheme.match(target);
  return match.hasMatch() ? match.captured(1).toLower() : QString();
}

}  // namespace

int32_t TDesktopShell::Open(const std::string& target) {
  const QString text = QString::fromStdString(target);
  const QString scheme = SchemeOf(text);
  QUrl url;
  if (scheme == "http" || scheme == "https" || scheme == "mailto") {
    url = QUrl(text, QUrl::StrictMode);
    if (!url.isValid()) return kShellNoAssociation;
  } else if (scheme.isEmpty()) {
    if (!QFileInfo::exists(text)) return kShellFileNotFound;
    url = QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath());
  } else {
    // Other schemes, "file:" included, are not passed on to the desktop.
    return kShellNoAssociation;
  }
  return QDesktopServices::openUrl(url) ? kShellSuccess : kShellNoAssociation;
}

int32_t TDesktopShell::StartProgram(const std::string& program,
                                    const std::vector<std::string>& arguments,
                                    const std::string& workingFolder) {
  const QString name = QString::fromStdString(program);
  // findExecutable searches PATH for a bare name; a relative path such as "./tool" is covered by
  // the second test, against the current folder.
  if (QStandardPaths::findExecutable(name).isEmpty() &&
      !(name.contains('/') && QFileInfo(name).isExecutable()))
    return kShellFileNotFound;
  QStringList list;
  for (const std::string& argument : arguments) list << QString::fromStdString(argument);
  return QProcess::startDetached(name, list, QString::fromStdString(workingFolder))
             ? kShellSuccess
             : kShellOutOfResources;
}

}  // namespace platform
