// A file system for fault tests, installed under the engine's file layer (os_file_hooks.h) for one
// folder: it counts the operations that change the folder's files, makes a chosen one fail with a
// chosen error, and imitates a crash.
//
// Counting. Every create, write, truncate, sync, rename and delete of a file of the folder and
// every sync of the folder itself is a change; a test counts the changes of a step once and then
// loops over every one of them as the injection point.
//
// Crash. The object remembers, per file, what was written or cut since that file's last sync
// (pre-images and sizes), and the creates, renames and deletes not yet made durable by a sync of
// the folder. CrashAtChange(N) lets change N and everything after it fail with EIO, as though the
// process had died just before it. Crash() then puts the folder in the state a power failure
// could leave: every unsynced write and truncation is undone (optionally the last write is torn:
// only a prefix of it survives), then every entry change not made durable is undone, newest
// first. From then on every operation on the folder fails until Reset(), so the test can free the
// engine without it writing anything, and reopen.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "dbengine/storage/os/os_file_hooks.h"

namespace arca::test_support {

class TFaultFileSystem : public TOSFileHooks {
 public:
  // Installs itself for the files of Folder; the destructor puts the hooks before it back.
  explicit TFaultFileSystem(const std::string& Folder);
  ~TFaultFileSystem() override;
  TFaultFileSystem(const TFaultFileSystem&) = delete;
  TFaultFileSystem& operator=(const TFaultFileSystem&) = delete;

  // Operations of a kind, and changes of every kind, since the last Reset or ResetCounts.
  int64_t Count(TOSFileOperation Kind) const;
  int64_t Changes() const;
  // What change N (counted from the last Reset or ResetCounts) was: "write alpha.dat 512+1024",
  // "sync alpha.idx", "folder sync", ...; empty past the last one.
  std::string Describe(int64_t N) const;
  void ResetCounts();

  // Change number N (0-based, counted from now) fails once with Error (EIO, ENOSPC, ...).
  void FailChange(int64_t N, int32_t Error);
  // Operation number N of the kind (0-based, counted from now) fails once with Error.
  void FailNth(TOSFileOperation Kind, int64_t N, int32_t Error);
  // Whether the armed failure has happened.
  bool FailureInjected() const;

  // Change number N (counted from now) and every operation after it fail with EIO.
  void CrashAtChange(int64_t N);
  // Whether operations fail since a crash point was reached or Crash was called.
  bool Dead() const;
  // Reverts what was not durable (see above); with TornPrefix >= 0 the first TornPrefix bytes of
  // the last unsynced write (at most all but one) survive. Every later operation on the folder
  // fails until Reset.
  void Crash(int32_t TornPrefix = -1);
  // Forgets what was pending, counts and armed faults; operations go through again.
  void Reset();

  int32_t Before(const TOSFileCall& Call) override;
  void After(const TOSFileCall& Call) override;

 private:
  struct TFileID {
    dev_t Device = 0;
    ino_t Inode = 0;
    auto operator<=>(const TFileID&) const = default;
  };
  // What a write or truncation overwrote: Old at Offset, and the size before it.
  struct TPreImage {
    int64_t Sequence = 0;
    int64_t Offset = 0;
    int64_t OldSize = 0;
    std::vector<uint8_t> Old;
    std::vector<uint8_t> New;  // what a write wrote
  };
  struct TFileState {
    std::string Path;
    std::vector<TPreImage> Unsynced;
  };
  // A create, rename or delete of the folder not yet made durable.
  struct TEntryChange {
    TOSFileOperation Kind = TOSFileOperation::Create;
    std::string Path;
    std::string NewPath;
    std::vector<uint8_t> Content;  // of a deleted file, as it was durable
    mode_t Mode = 0600;
  };

  bool InFolder(const std::string& Path) const;
  bool IsFolder(const std::string& Path) const;
  // The state of the file behind a descriptor, nullptr when it is not one of the folder.
  TFileState* FileOf(int32_t Handle, TFileID* ID = nullptr);
  // Counts a change; the error it must fail with, or 0.
  int32_t CountChange(TOSFileOperation Kind, std::string Description);
  // The durable contents of the file at Path.
  std::vector<uint8_t> DurableContents(const std::string& Path, const TFileID& ID) const;
  void RecordPreImage(TFileState& State, int32_t Handle, int64_t Offset, int64_t Count,
                      const void* New);

  mutable std::mutex FMutex;
  TOSFileHooks* FPrevious = nullptr;
  TFileID FFolder;
  std::array<int64_t, 8> FCounts{};
  int64_t FChanges = 0;
  int64_t FSequence = 0;
  // The armed failure: an index among changes (Kind unset) or among one kind's operations.
  int64_t FFailAt = -1;
  bool FFailAnyChange = true;
  TOSFileOperation FFailKind = TOSFileOperation::Write;
  int32_t FFailError = 0;
  bool FFailureInjected = false;
  int64_t FCrashAt = -1;
  bool FDead = false;
  std::vector<std::string> FDescriptions;
  std::map<TFileID, TFileState> FFiles;
  std::vector<TEntryChange> FEntryChanges;
  // Deletes under way: the durable contents taken before the call.
  std::map<std::string, TEntryChange> FDeleting;
};

}  // namespace arca::test_support
