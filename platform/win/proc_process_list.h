// The process list read from /proc. The executable name comes from the process's executable link,
// or, where that is not readable (another user's process), from its first command-line argument
// and last from its short command name. Termination sends SIGTERM.
#pragma once

#include <string>

#include "platform/win/process_list.h"

namespace platform {

class TProcProcessList : public IProcessList {
 public:
  explicit TProcProcessList(std::string procFolder = "/proc");

  std::vector<TProcessEntry> Processes() override;
  bool Terminate(pid_t processID) override;

 private:
  std::string FProcFolder;
};

}  // namespace platform
