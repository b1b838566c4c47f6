/*
 * Checks which targets the desktop shell opens and how it starts programs. Opened addresses go
 * through QDesktopServices to a recorder, so no browser or mail program appears. Started programs
 * run detached, so the second test learns what they did from a file they write.
 */
#include "platform/win/desktop_shell.h"

#include <gtest/gtest.h>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include "tests/platform/win/url_recorder.h"

namespace platform {
namespace {

// Waits for a detached program's output file (the program runs on its own).
QByteArray WaitForFile(const QString& path) {
  // Waits at most 600 x 50 ms = 30 seconds. The ".done" marker is created after the output is
  // complete, so a half-written file is not read.
  for (int i = 0; i < 600 && !QFile::exists(path + ".done"); ++i) QThread::msleep(50);
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

TEST(DesktopShellTest, OpensOnlyFilesAndWebAndMailAddresses) {
  TUrlRecorder recorder;
  for (const char* scheme : {"http", "https", "mailto", "file"})
    QDesktopServices::setUrlHandler(scheme, &recorder, "Open");
  QTemporaryDir folder;
  const QString document = folder.filePath("Alfa - lettera.rtf");
  // The document has to exist, because a missing path is answered with kShellFileNotFound.
  QFile(document).open(QIODevice::WriteOnly);

  TDesktopShell shell;
  EXPECT_EQ(shell.Open("https://www.garanteprivacy.it/"), kShellSuccess);
  EXPECT_EQ(shell.Open("MAILTO:assistenza@example.com"), kShellSuccess);
  EXPECT_EQ(shell.Open(document.toStdString()), kShellSuccess);
  EXPECT_EQ(shell.Open("ftp://example.com/x"), kShellNoAssociation);
  EXPECT_EQ(shell.Open("javascript:alert(1)"), kShellNoAssociation);
  EXPECT_EQ(shell.Open("smb://server/share"), kShellNoAssociation);
  EXPECT_EQ(shell.Open(folder.filePath("missing.rtf").toStdString()), kShellFileNotFound);
  // The handler table belongs to the whole process, so it is restored before the ASSERT below can
  // leave the test early.
  for (const char* scheme : {"http", "https", "mailto", "file"})
    QDesktopServices::unsetUrlHandler(scheme);

  ASSERT_EQ(recorder.Opened.size(), 3);
  EXPECT_EQ(recorder.Opened[0], QUrl("https://www.garanteprivacy.it/"));
  // QUrl lowercases the scheme, so the "MAILTO:" given above arrives as "mailto".
  EXPECT_EQ(recorder.Opened[1].scheme(), "mailto");
  EXPECT_EQ(recorder.Opened[2], QUrl::fromLocalFile(document));
}

TEST(DesktopShellTest, StartsAProgramWithArgumentsTakenLiterally) {
  QTemporaryDir folder;
  const QString out = folder.filePath("out.txt");
  // If a shell ever parsed this text, the semicolon would end the command and "touch injected"
  // would create a file in the working folder.
  const std::string tricky = "a b; touch injected \"$(id)\"";
  TDesktopShell shell;
  // With "sh -c", the argument after the script becomes $0, so tricky is $1 and the output path is
  // $2. printf repeats its format for both values.
  EXPECT_EQ(shell.StartProgram("/bin/sh",
                               {"-c", "printf '%s|' \"$1\" \"$(pwd)\" > \"$2\"; touch \"$2.done\"",
                                "sh", tricky, out.toStdString()},
                               folder.path().toStdString()),
            kShellSuccess);
  EXPECT_EQ(WaitForFile(out).toStdString(), tricky + "|" + folder.path().toStdString() + "|");
  EXPECT_FALSE(QFile::exists(folder.filePath("injected")));
  EXPECT_EQ(shell.StartProgram("/nonexistent/penndra", {"x"}, ""), kShellFileNotFound);
  EXPECT_EQ(shell.StartProgram("no-such-program-here", {}, ""), kShellFileNotFound);
}

}  // namespace
}  // namespace platform
