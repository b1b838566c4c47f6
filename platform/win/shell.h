// Opening documents and addresses with the desktop's handlers and starting programs. Results
// follow the shell's convention: above 32 on success, otherwise one of the error codes below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr int32_t kShellOutOfResources = 0;
constexpr int32_t kShellFileNotFound = 2;
constexpr int32_t kShellNoAssociation = 31;
constexpr int32_t kShellSuccess = 42;

class IShell {
 public:
  virtual ~IShell() = default;
  // Opens a file with its associated program, or an "http://", "https://" or "mailto:" address
  // with the desktop's handler. Any other address scheme is refused (kShellNoAssociation).
  virtual int32_t Open(const std::string& target) = 0;
  // Starts a program detached with an argument list (never through a command interpreter); an
  // empty working folder keeps the current one.
  virtual int32_t StartProgram(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::string& workingFolder) = 0;
};

// The process's shell: the one installed with SetShell, else the desktop shell.
IShell& Shell();
// Installs a shell (a test's recorder; null restores the desktop shell); returns the previous one.
IShell* SetShell(IShell* shell);

}  // namespace platform
