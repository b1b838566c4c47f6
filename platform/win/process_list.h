// The running processes of the system and their termination.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

namespace platform {

struct TProcessEntry {
  pid_t ProcessID = 0;
  std::string ExeFile;  // executable name without folder
  std::string ExePath;  // full executable path; empty when the system does not show it
};

class IProcessList {
 public:
  virtual ~IProcessList() = default;
  // Raises Exception when the list cannot be taken.
  virtual std::vector<TProcessEntry> Processes() = 0;
  // Asks the process to end; true when the request was delivered.
  virtual bool Terminate(pid_t processID) = 0;
};

}  // namespace platform
