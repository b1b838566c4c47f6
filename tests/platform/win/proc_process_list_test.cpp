/*
 * Tests the process list against the real /proc and against a folder laid out like it. The real
 * one shows that a child can be found and ended; the made-up one shows where names come from when
 * there is no exe link to read.
 */
#include "platform/win/proc_process_list.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/rtl/sysutils.h"

namespace platform {
namespace {

// The result points into the list, so the list must outlive it; null means the process is absent.
const TProcessEntry* FindPid(const std::vector<TProcessEntry>& list, pid_t pid) {
  for (const TProcessEntry& entry : list)
    if (entry.ProcessID == pid) return &entry;
  return nullptr;
}

TEST(ProcProcessListTest, ListsAndTerminatesAChildProcess) {
  QProcess child;
  child.start("sleep", {"300"});
  ASSERT_TRUE(child.waitForStarted());
  TProcProcessList processes;
  const auto list = processes.Processes();
  const TProcessEntry* entry = FindPid(list, static_cast<pid_t>(child.processId()));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->ExeFile, "sleep");
  EXPECT_TRUE(entry->ExePath.ends_with("/sleep")) << entry->ExePath;
  const TProcessEntry* self = FindPid(list, ::getpid());
  ASSERT_NE(self, nullptr);
  // Ties the test to the name of its executable; renaming the test program breaks this line.
  EXPECT_EQ(self->ExeFile, "platform_win_tests");

  EXPECT_TRUE(processes.Terminate(static_cast<pid_t>(child.processId())));
  ASSERT_TRUE(child.waitForFinished());
  // QProcess reports CrashExit when a signal ended the child, unlike a normal return.
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
  // For POSIX kill, process 0 means the caller's whole group, so a request for it has to be
  // refused.
  EXPECT_FALSE(processes.Terminate(0));
}

TEST(ProcProcessListTest, NamesComeFromTheCommandLineOrCommandWhenTheLinkIsHidden) {
  QTemporaryDir proc;
  const QDir dir(proc.path());
  auto write = [&](const QString& name, const QByteArray& data) {
    dir.mkpath(QFileInfo(dir.filePath(name)).path());
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(data);
  };
  // Arguments are separated by zero bytes as in /proc. sizeof keeps the inner zero and the final
  // one, where a plain C string would stop after the program name.
  static const char kCommandLine[] = "C:/Programmi/Logitech/SETPOINT.EXE\0/s";
  write("123/cmdline", QByteArray(kCommandLine, sizeof kCommandLine));
  write("124/comm", "kworker\n");
  write("125/cmdline", "");  // ended process: nothing to name
  write("self/cmdline", QByteArray("x\0", 2));
  dir.mkpath("abc");
  const auto list = TProcProcessList(proc.path().toStdString()).Processes();
  // Of the five entries 123 and 124 remain: 125 has no name, and "self" and "abc" are not numbers.
  ASSERT_EQ(list.size(), 2u);
  const TProcessEntry* setPoint = FindPid(list, 123);
  ASSERT_NE(setPoint, nullptr);
  EXPECT_EQ(setPoint->ExeFile, "SETPOINT.EXE");
  EXPECT_EQ(setPoint->ExePath, "");
  ASSERT_NE(FindPid(list, 124), nullptr);
  EXPECT_EQ(FindPid(list, 124)->ExeFile, "kworker");
}

TEST(ProcProcessListTest, AMissingProcFolderRaises) {
  EXPECT_THROW(TProcProcessList("/nonexistent/proc").Processes(), Exception);
}

}  // namespace
}  // namespace platform
