// A second process for tests of cross-process sharing and range locks: a peer process
// (peer_process.h) whose serve test works one TPhysicalFile at a time.
//
// Commands (one line each; the answer is one line):
//   open <exclusive 0|1> <path>   Open of a new file object: the handle or a negated code
//   create <path>                 CreateNew of a new file object: the handle or a negated code
//   lock <offset> <length>        Lock: 1 or 0
//   unlock <offset> <length>      Unlock: 1 or 0
//   close                         closes and frees the file object: 0
#pragma once

#include <memory>
#include <string>

namespace arca {

class TLockPeer {
 public:
  TLockPeer();
  // Ends the peer (kills it when it is still running) and waits for it.
  ~TLockPeer();
  TLockPeer(const TLockPeer&) = delete;
  TLockPeer& operator=(const TLockPeer&) = delete;

  bool Started() const;
  // Sends one command and returns the answer; empty when the peer is gone.
  std::string Ask(const std::string& command);
  // Kills the peer at once (SIGKILL) and waits until it is gone.
  void Kill();

 private:
  // The peer process, kept out of this header.
  class TProcess;
  std::unique_ptr<TProcess> FProcess;
};

}  // namespace arca
