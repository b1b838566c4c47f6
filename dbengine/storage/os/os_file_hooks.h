// A seam under the engine's file layer for tests: a process-wide object that os_files.h calls
// around every operation that opens, changes or syncs a file or a folder entry. Tests install one
// to count those operations, to make one of them fail with a chosen error, or to remember what was
// not yet durable so that a crash can be imitated. With none installed (the normal case) each
// wrapper pays one test of a pointer.
#pragma once

#include <cstdint>
#include <string>

namespace arca {

enum class TOSFileOperation : uint8_t {
  Open,        // Path; Handle after success
  Create,      // Path (an existing file of that name is emptied); Handle after success
  Write,       // Handle, Buffer, Count, Position
  Truncate,    // Handle, Size
  Sync,        // Handle
  FolderSync,  // Path: the folder
  Move,        // Path to NewPath
  Delete,      // Path
};

// One call of the file layer. Paths are the names the call resolved (the existing file that the
// given name denotes, ignoring case).
struct TOSFileCall {
  TOSFileOperation Operation = TOSFileOperation::Open;
  int32_t Handle = -1;
  const std::string* Path = nullptr;
  const std::string* NewPath = nullptr;
  const void* Buffer = nullptr;
  int32_t Count = 0;
  int64_t Position = 0;
  int64_t Size = 0;
};

class TOSFileHooks {
 public:
  virtual ~TOSFileHooks() = default;
  // Before the call touches anything: 0 lets it go on, an error number (EIO, ENOSPC, ...) makes it
  // fail with that error as the last operating-system error. May run on any thread.
  virtual int32_t Before(const TOSFileCall& Call) = 0;
  // After a call that succeeded.
  virtual void After(const TOSFileCall& Call) = 0;
};

// Installs Hooks (nullptr removes them) and returns the ones installed before. The caller keeps
// the object alive while it is installed and installs it while no file call runs.
TOSFileHooks* OSSetFileHooks(TOSFileHooks* Hooks);
// The installed hooks, nullptr when none.
TOSFileHooks* OSFileHooks();

}  // namespace arca
