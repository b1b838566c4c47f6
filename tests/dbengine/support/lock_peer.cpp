/*
 * Lets a test place range locks on a file from a second process. The TLockPeer methods pass their
 * calls to a TPeerProcess, and the FileLockPeer.Serve test is the code that process runs. A
 * command line goes through Ask to the peer, where Serve applies it to one TPhysicalFile and
 * returns the result as text. The file object and handle live in the test body and last from one
 * command to the next, so lock and unlock need an earlier open or create.
 */
#include "tests/dbengine/support/lock_peer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "dbengine/storage/io/physical_file.h"
#include "tests/dbengine/support/peer_process.h"

namespace arca {

namespace {

constexpr const char* kPeerVariable = "ARCA_LOCK_PEER";
// Must match the suite and test name of the TEST below, because it becomes the peer's gtest
// filter.
constexpr const char* kPeerTest = "FileLockPeer.Serve";

std::string Serve(std::unique_ptr<TPhysicalFile>& file, int32_t& handle, const std::string& line) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  if (command == "open" || command == "create") {
    // Only open carries this flag, and it has to be read before RestOfLine takes the remaining
    // words as the path.
    int exclusive = 1;
    if (command == "open") words >> exclusive;
    // Close needs the old object and its handle, so it comes before both are replaced.
    if (file) file->Close(handle);
    file = std::make_unique<TPhysicalFile>(nullptr);
    file->SetFileName(test_support::RestOfLine(words));
    file->SetExclusive(exclusive != 0);
    handle = command == "open" ? file->Open() : file->CreateNew();
    return std::to_string(handle);
  }
  if (command == "lock" || command == "unlock") {
    int64_t offset = 0;
    int64_t length = 0;
    words >> offset >> length;
    if (!file) return "0";
    const bool done = command == "lock" ? file->Lock(offset, length) : file->Unlock(offset, length);
    return done ? "1" : "0";
  }
  if (command == "close") {
    if (file) file->Close(handle);
    file.reset();
    return "0";
  }
  return "?";
}

}  // namespace

class TLockPeer::TProcess : public test_support::TPeerProcess {
 public:
  TProcess() : TPeerProcess(kPeerTest, kPeerVariable) {}
};

TLockPeer::TLockPeer() : FProcess(std::make_unique<TProcess>()) {}

TLockPeer::~TLockPeer() = default;

bool TLockPeer::Started() const {
  return FProcess->Started();
}

std::string TLockPeer::Ask(const std::string& command) {
  return FProcess->Ask(command);
}

void TLockPeer::Kill() {
  FProcess->Kill();
}

// The peer's side: runs only in the process that TLockPeer starts.
TEST(FileLockPeer, Serve) {
  if (!test_support::IsPeerProcess(kPeerVariable)) GTEST_SKIP() << "runs only as the peer process";
  std::unique_ptr<TPhysicalFile> file;
  int32_t handle = 0;
  test_support::ServePeerCommands(
      [&](const std::string& line) { return Serve(file, handle, line); });
  if (file) file->Close(handle);
}

}  // namespace arca
