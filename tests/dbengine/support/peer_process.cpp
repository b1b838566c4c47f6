/*
 * Starts a second copy of the running test binary and exchanges lines of text with it over two
 * pipes, one for commands and one for answers. The constructor forks and execs with the child's
 * pipe ends on fixed descriptors, where ServePeerCommands reads and writes. Answers are matched to
 * commands by order alone, so an answer left unread after Send would be returned by the next Ask.
 * Closing the command pipe ends the child's loop.
 */
#include "tests/dbengine/support/peer_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace arca::test_support {

namespace {

constexpr int kPeerCommandFd = 3;
constexpr int kPeerAnswerFd = 4;

bool WriteLine(int Fd, const std::string& Text) {
  const std::string line = Text + "\n";
  // write may take only part of the line: if 4 of 10 bytes went out, the next round offers the
  // other 6.
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t put = write(Fd, line.data() + done, line.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

// One line without its line feed; false at the end of the stream.
bool ReadLine(int Fd, std::string& Line) {
  Line.clear();
  char c = 0;
  while (true) {
    // Reads single bytes so that nothing after the line feed is taken from the pipe and lost to
    // the next call.
    const ssize_t got = read(Fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    if (c == '\n') return true;
    Line.push_back(c);
  }
}

}  // namespace

TPeerProcess::TPeerProcess(const std::string& ServeTest, const std::string& Variable) {
  int commands[2];
  int answers[2];
  // O_CLOEXEC keeps the original pipe ends out of the exec'd peer. If it inherited the write end
  // of its own command pipe, it would never see the end of the stream.
  if (pipe2(commands, O_CLOEXEC) != 0) return;
  if (pipe2(answers, O_CLOEXEC) != 0) {
    close(commands[0]);
    close(commands[1]);
    return;
  }
  // Everything exec needs is built before fork.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  environment.push_back(Variable + "=1");
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + ServeTest;
  char* argv[] = {program.data(), filter.data(), nullptr};

  const pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls until exec.
    const int in = fcntl(commands[0], F_DUPFD, 10);
    const int out = fcntl(answers[1], F_DUPFD, 10);
    const int null = open("/dev/null", O_WRONLY);
    // The copies were made at 10 or above so that dup2 onto 3 cannot overwrite the descriptor
    // still needed for 4. Descriptors made by dup2 stay open across exec. Standard output goes to
    // /dev/null, which keeps the peer's gtest report out of the test's own output.
    if (in < 0 || out < 0 || null < 0 || dup2(in, kPeerCommandFd) < 0 ||
        dup2(out, kPeerAnswerFd) < 0 || dup2(null, STDOUT_FILENO) < 0)
      _exit(127);
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  close(commands[0]);
  // While the parent held this write end, reading an answer from a dead peer would block instead
  // of reaching the end of the stream.
  close(answers[1]);
  if (child < 0) {
    close(commands[1]);
    close(answers[0]);
    return;
  }
  FProcess = child;
  FCommands = commands[1];
  FAnswers = answers[0];
}

TPeerProcess::~TPeerProcess() {
  // The end of the command stream ends the peer's serve loop: it closes what it has open, as a
  // process leaving does. One that does not end soon is killed.
  if (FCommands >= 0) close(FCommands);
  FCommands = -1;
  // 500 rounds of 10 ms make up the time limit. With WNOHANG, waitpid returns 0 while the peer
  // runs; once it is reaped, FProcess is -1 and the Kill below only closes the answer pipe.
  for (int wait = 0; FProcess > 0 && wait < 500; ++wait) {
    int status = 0;
    const pid_t ended = waitpid(FProcess, &status, WNOHANG);
    if (ended == FProcess || (ended < 0 && errno != EINTR))
      FProcess = -1;
    else
      usleep(10000);
  }
  Kill();
}

bool TPeerProcess::Send(const std::string& Command) {
  return FProcess > 0 && WriteLine(FCommands, Command);
}

std::string TPeerProcess::Answer() {
  std::string answer;
  if (FProcess <= 0 || !ReadLine(FAnswers, answer)) return "";
  return answer;
}

std::string TPeerProcess::Ask(const std::string& Command) {
  return Send(Command) ? Answer() : std::string();
}

void TPeerProcess::Kill() {
  if (FProcess > 0) {
    kill(FProcess, SIGKILL);
    int status = 0;
    while (waitpid(FProcess, &status, 0) < 0 && errno == EINTR) {
    }
    FProcess = -1;
  }
  if (FCommands >= 0) close(FCommands);
  if (FAnswers >= 0) close(FAnswers);
  FCommands = -1;
  FAnswers = -1;
}

bool IsPeerProcess(const char* Variable) {
  return std::getenv(Variable) != nullptr;
}

void ServePeerCommands(const std::function<std::string(const std::string&)>& Serve) {
  std::string line;
  while (ReadLine(kPeerCommandFd, line))
    if (!WriteLine(kPeerAnswerFd, Serve(line))) break;
}

std::string RestOfLine(std::istringstream& Words) {
  std::string rest;
  std::getline(Words, rest);
  // After a word is extracted, the stream stands at the blank that follows it. Only that one blank
  // goes, so further blanks stay part of the name.
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  return rest;
}

}  // namespace arca::test_support
