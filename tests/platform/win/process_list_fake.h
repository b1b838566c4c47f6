// A process list for tests: the processes it is given, every termination request delivered.
#pragma once

#include <vector>

#include "platform/win/process_list.h"

namespace platform {

class TProcessListFake : public IProcessList {
 public:
  std::vector<TProcessEntry> Processes() override { return Running; }
  bool Terminate(pid_t) override { return true; }
  std::vector<TProcessEntry> Running;
};

}  // namespace platform
