// The shell on the Linux desktop: QDesktopServices for documents and addresses, QProcess for
// programs.
#pragma once

#include "platform/win/shell.h"

namespace platform {

class TDesktopShell : public IShell {
 public:
  int32_t Open(const std::string& target) override;
  int32_t StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& workingFolder) override;
};

}  // namespace platform
