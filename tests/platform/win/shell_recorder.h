// A shell for tests: records what would be opened or started and answers kShellSuccess.
#pragma once

#include <string>
#include <vector>

#include "platform/win/shell.h"

namespace platform {

// Replaces the current shell for as long as it lives and puts back the one SetShell returned.
// Nested recorders must therefore end in reverse order, or an older one would be put back too
// early.
class TShellRecorder : public IShell {
 public:
  struct TStart {
    std::string Program;
    std::vector<std::string> Arguments;
    std::string WorkingFolder;
  };

  TShellRecorder() : FPrevious(SetShell(this)) {}
  ~TShellRecorder() override { SetShell(FPrevious); }

  int32_t Open(const std::string& target) override {
    Opened.push_back(target);
    return kShellSuccess;
  }
  int32_t StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& workingFolder) override {
    Started.push_back({program, arguments, workingFolder});
    return kShellSuccess;
  }

  std::vector<std::string> Opened;
  std::vector<TStart> Started;

 private:
  // Not owned; it has to outlive the recorder.
  IShell* FPrevious;
};

}  // namespace platform
