/*
 * Checks the routines that look for a process by name and end it, mostly against a process list
 * held in memory. The fake's two flags choose whether the list can be read and whether Terminate
 * really removes the entry, so each outcome is reached without touching a real process. The
 * SetPoint test also records dialogs and waits, whose counts show how far the routine went before
 * it returned.
 */
#include "app/shared/process_routines.h"

#include <gtest/gtest.h>

#include "platform/rtl/sysutils.h"
#include "tests/platform/ui/dialogs_recorder.h"

namespace tessaro {
namespace {

// A process list with fixed entries; Terminate ends the process when Obeys.
class TFakeProcesses : public platform::IProcessList {
 public:
  std::vector<platform::TProcessEntry> Processes() override {
    if (Fails) throw platform::Exception("no /proc");
    return Entries;
  }
  bool Terminate(pid_t processID) override {
    Terminated.push_back(processID);
    if (Obeys)
      std::erase_if(Entries,
                    [&](const platform::TProcessEntry& e) { return e.ProcessID == processID; });
    // The request counts as accepted even when the process stays, so a caller learns the outcome
    // only by reading the list again.
    return true;
  }
  std::vector<platform::TProcessEntry> Entries{
      {10, "bash", "/usr/bin/bash"}, {11, "SetPoint.exe", ""}, {12, "x", "/opt/SETPOINT.EXE"}};
  std::vector<pid_t> Terminated;
  bool Obeys = true;
  bool Fails = false;
};

TEST(ProcessRoutinesTest, NamesCompareWithoutCaseAndFailuresFindNothing) {
  TFakeProcesses processes;
  EXPECT_TRUE(ProcessoInEsecuzione(processes, "SETPOINT.EXE"));
  EXPECT_TRUE(ProcessoInEsecuzione(processes, "BASH"));
  EXPECT_FALSE(ProcessoInEsecuzione(processes, "vexo"));
  EXPECT_TRUE(TerminaProcesso(processes, "setpoint.exe"));
  // Entry 12 was not asked to end: its name is "x", and a bare file name does not match the end of
  // its path.
  EXPECT_EQ(processes.Terminated, (std::vector<pid_t>{11}));
  EXPECT_TRUE(TerminaProcesso(processes, "/opt/setpoint.exe"));  // the full path matches too
  EXPECT_FALSE(TerminaProcesso(processes, "vexo"));
  // From here Processes throws, and both routines must turn that into false.
  processes.Fails = true;
  EXPECT_FALSE(ProcessoInEsecuzione(processes, "bash"));
  EXPECT_FALSE(TerminaProcesso(processes, "bash"));
  EXPECT_TRUE(ProcessoInEsecuzione("APP_TESTS"));  // this test program, from /proc
}

TEST(ProcessRoutinesTest, TerminaSetPointAsksEndsWaitsAndReports) {
  struct TCase {
    platform::TModalResult Answer;
    bool Obeys;
    bool Result;
    size_t Messages;
    int Waits;
  };
  // Cancel stops after the question, with no wait. Ok with a process that ends gives one wait and
  // true. Ok with a process that stays gives the wait, a second message and false.
  const TCase cases[] = {
      {platform::TModalResult::mrCancel, true, false, 1, 0},
      {platform::TModalResult::mrOk, true, true, 1, 1},
      {platform::TModalResult::mrOk, false, false, 2, 1},
  };
  for (const TCase& c : cases) {
    platform::TDialogsRecorder dialogs;
    dialogs.Answers = {c.Answer};
    TFakeProcesses processes;
    processes.Obeys = c.Obeys;
    int waits = 0;
    EXPECT_EQ(TerminaSetPoint(processes,
                              [&](int ms) {
                                EXPECT_EQ(ms, 5000);
                                ++waits;
                              }),
              c.Result);
    EXPECT_EQ(waits, c.Waits);
    ASSERT_EQ(dialogs.Messages.size(), c.Messages);
    EXPECT_EQ(dialogs.Messages[0].DefaultButton, platform::mbOK);
    EXPECT_EQ(dialogs.Messages[0].Buttons, platform::mbOK | platform::mbCancel);
    if (c.Messages == 2) {
      EXPECT_EQ(dialogs.Messages[1].Text,
                "Attenzione! L'applicazione SetPoint è ancora in esecuzione. Impossibile "
                "proseguire.");
    }
  }
}

}  // namespace
}  // namespace tessaro
