/*
 * Runs a second process that opens and locks files on command, so that tests can see how locks
 * behave between processes. The constructor starts the test program again with just the Serve test
 * selected, joined to it by two pipes. Ask sends one command line and waits for one answer line,
 * which Serve produces from the single file it keeps open. Kill ends the process without any
 * cleanup on its side.
 */
#include "tests/dbengine/storage/lock_peer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "dbengine/storage/physical_file.h"

// Stands outside the namespace, since inside it the name would mean another variable than the C
// library's.
extern char** environ;

namespace arca {

namespace {

constexpr const char* PeerVariable = "ARCA_LOCK_PEER";
// The peer finds its pipes at these numbers after exec, just above the three standard streams.
constexpr int PeerCommandFd = 3;
constexpr int PeerAnswerFd = 4;

bool WriteLine(int fd, const std::string& text) {
  const std::string line = text + "\n";
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t put = write(fd, line.data() + done, line.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

// One line without its line feed; false at the end of the stream.
bool ReadLine(int fd, std::string& line) {
  line.clear();
  char c = 0;
  while (true) {
    // Reads byte by byte because nothing is buffered between calls: bytes taken beyond the line
    // feed would be lost.
    const ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    if (c == '\n') return true;
    line.push_back(c);
  }
}

// The rest of the stream after the words read so far, without its leading blank.
std::string RestOf(std::istringstream& words) {
  // The file name comes last in a command, so it may contain blanks.
  std::string rest;
  std::getline(words, rest);
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  return rest;
}

std::string Serve(std::unique_ptr<TPhysicalFile>& file, int32_t& handle, const std::string& line) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  if (command == "open" || command == "create") {
    int exclusive = 1;
    if (command == "open") words >> exclusive;
    if (file) file->Close(handle);
    file = std::make_unique<TPhysicalFile>(nullptr);
    file->SetFileName(RestOf(words));
    file->SetExclusive(exclusive != 0);
    handle = command == "open" ? file->Open() : file->CreateNew();
    return std::to_string(handle);
  }
  if (command == "lock" || command == "unlock") {
    int64_t offset = 0;
    int64_t length = 0;
    words >> offset >> length;
    // With no file open the answer is the same as for a refused lock.
    if (!file) return "0";
    const bool done = command == "lock" ? file->Lock(offset, length) : file->Unlock(offset, length);
    return done ? "1" : "0";
  }
  if (command == "close") {
    if (file) file->Close(handle);
    file.reset();
    return "0";
  }
  // Even an unknown command gets an answer, or Ask would wait forever.
  return "?";
}

}  // namespace

TLockPeer::TLockPeer() {
  int commands[2];
  int answers[2];
  if (pipe2(commands, O_CLOEXEC) != 0) return;
  if (pipe2(answers, O_CLOEXEC) != 0) {
    close(commands[0]);
    close(commands[1]);
    return;
  }
  // Everything exec needs is built before fork.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  environment.push_back(std::string(PeerVariable) + "=1");
  std::vector<char*> envp;
  // Pointers are taken only once the vector is complete, because its growth moves the strings.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe";
  std::string filter = "--gtest_filter=FileLockPeer.Serve";
  char* argv[] = {program.data(), filter.data(), nullptr};

  const pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls until exec.
    const int in = fcntl(commands[0], F_DUPFD, 10);
    const int out = fcntl(answers[1], F_DUPFD, 10);
    const int null = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || null < 0 || dup2(in, PeerCommandFd) < 0 ||
        dup2(out, PeerAnswerFd) < 0 || dup2(null, STDOUT_FILENO) < 0)
      _exit(127);
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  close(commands[0]);
  // The parent must drop its copy of the writing end, or ReadLine would never see the end of the
  // stream when the peer dies.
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

TLockPeer::~TLockPeer() {
  Kill();
}

std::string TLockPeer::Ask(const std::string& command) {
  std::string answer;
  if (FProcess <= 0 || !WriteLine(FCommands, command) || !ReadLine(FAnswers, answer)) return "";
  return answer;
}

void TLockPeer::Kill() {
  // The guard matters: kill with -1 would signal every process it may reach.
  if (FProcess > 0) {
    kill(FProcess, SIGKILL);
    int status = 0;
    // Waits until the process is really gone, so that its locks are released when Kill returns.
    while (waitpid(FProcess, &status, 0) < 0 && errno == EINTR) {
    }
    FProcess = -1;
  }
  if (FCommands >= 0) close(FCommands);
  if (FAnswers >= 0) close(FAnswers);
  FCommands = -1;
  FAnswers = -1;
}

// The peer's side: runs only in the process that TLockPeer starts.
TEST(FileLockPeer, Serve) {
  if (std::getenv(PeerVariable) == nullptr) GTEST_SKIP() << "runs only as the peer process";
  std::unique_ptr<TPhysicalFile> file;
  int32_t handle = 0;
  std::string line;
  // Ends when the command pipe closes, so the peer does not outlive a test program that goes away.
  while (ReadLine(PeerCommandFd, line)) {
    if (!WriteLine(PeerAnswerFd, Serve(file, handle, line))) break;
  }
  if (file) file->Close(handle);
}

}  // namespace arca
