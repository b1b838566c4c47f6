// A second process for cross-process tests: the test binary itself, started with fork and exec
// and running only one test (the serve test) that answers commands line by line on a pipe.
//
//   In the test:   TPeerProcess peer("MyPeer.Serve", "ARCA_MY_PEER");
//                  std::string answer = peer.Ask("command");
//   The peer:      TEST(MyPeer, Serve) {
//                    if (!IsPeerProcess("ARCA_MY_PEER")) GTEST_SKIP() << "runs only as the peer";
//                    ServePeerCommands([&](const std::string& line) { return ...; });
//                  }
#pragma once

#include <sys/types.h>

#include <functional>
#include <sstream>
#include <string>

namespace arca::test_support {

class TPeerProcess {
 public:
  // Starts /proc/self/exe with --gtest_filter=ServeTest and Variable=1 in its environment.
  TPeerProcess(const std::string& ServeTest, const std::string& Variable);
  // Ends the command stream and waits for the peer to end (killing it after about 5 s).
  ~TPeerProcess();
  TPeerProcess(const TPeerProcess&) = delete;
  TPeerProcess& operator=(const TPeerProcess&) = delete;

  bool Started() const { return FProcess > 0; }
  // Sends one command and returns the answer; empty when the peer is gone.
  std::string Ask(const std::string& Command);
  // Sends a command without waiting; Answer collects its answer later.
  bool Send(const std::string& Command);
  std::string Answer();
  // Kills the peer at once (SIGKILL) and waits until it is gone.
  void Kill();

 private:
  pid_t FProcess = -1;
  int FCommands = -1;
  int FAnswers = -1;
};

// Whether this process was started as the peer with that variable.
bool IsPeerProcess(const char* Variable);
// The peer's loop: answers every command line with Serve's one-line answer until the test ends
// the stream.
void ServePeerCommands(const std::function<std::string(const std::string&)>& Serve);
// The rest of a command line after the words read so far, without its leading blank: a name or
// path that may hold blanks.
std::string RestOfLine(std::istringstream& Words);

}  // namespace arca::test_support
