/*
 * Lists processes by walking the numbered folders of the proc file system, and ends one by signal.
 * The helpers return an empty string for a source they cannot read, which moves Processes on to
 * the next source for the name. An entry with no name from any source is left out.
 */
#include "platform/win/proc_process_list.h"

#include <dirent.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "platform/win/durable_file.h"

namespace platform {
namespace {

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExecutableLink(const std::string& folder) {
  std::string target(4096, '\0');
  // readlink writes no terminating zero, so the returned length sets the size of the text.
  const ssize_t n = ::readlink((folder + "/exe").c_str(), target.data(), target.size());
  if (n <= 0) return {};
  target.resize(static_cast<std::size_t>(n));
  // The kernel marks an executable replaced while running.
  static constexpr std::string_view kDeleted = " (deleted)";
  if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return target;
}

std::string FirstArgument(const std::string& folder) {
  std::ifstream in(folder + "/cmdline", std::ios::binary);
  std::string argument;
  // Arguments in cmdline are separated by zero bytes, so this reads up to the first one.
  std::getline(in, argument, '\0');
  return argument;
}

std::string CommandName(const std::string& folder) {
  std::ifstream in(folder + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

TProcProcessList::TProcProcessList(std::string procFolder) : FProcFolder(std::move(procFolder)) {}

std::vector<TProcessEntry> TProcProcessList::Processes() {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(FProcFolder.c_str()), ::closedir);
  if (!dir) RaiseFileError("Impossibile leggere l'elenco dei processi", FProcFolder);
  std::vector<TProcessEntry> processes;
  while (const dirent* entry = ::readdir(dir.get())) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // "1234" is parsed to its end, while "self" gives 0 and "12ab" stops at 'a'; both of these are
    // passed over.
    if (pid <= 0 || *end != '\0') continue;
    const std::string folder = FProcFolder + "/" + entry->d_name;
    TProcessEntry process;
    process.ProcessID = static_cast<pid_t>(pid);
    process.ExePath = ExecutableLink(folder);
    std::string name = BaseName(process.ExePath);
    if (name.empty()) name = BaseName(FirstArgument(folder));
    if (name.empty()) name = CommandName(folder);
    if (name.empty()) continue;  // ended while being read
    process.ExeFile = std::move(name);
    processes.push_back(std::move(process));
  }
  return processes;
}

bool TProcProcessList::Terminate(pid_t processID) {
  // kill with 0 or a negative number would signal whole groups of processes, hence the test.
  // Success means that the signal was sent, not that the process has ended.
  return processID > 0 && ::kill(processID, SIGTERM) == 0;
}

}  // namespace platform
