// TChangeCounters: one change counter per table ID of a database folder, in a shared-memory
// segment that every process and session sharing the folder maps, so that a reader can tell
// without a system call that no table file changed since it last looked.
//
// A writer makes its table's counter odd (and different) when it takes the table's write region
// and even again before it gives the region back, so an even counter that equals the value a
// reader saw under its read slot means that nothing was written since, and nothing is being
// written. A writer killed while writing leaves the counter odd: readers then take the slow way
// (read slot and change detection, which recovers the journal) and the first of them settles the
// counter to an even value.
//
// The segment is named after the lock file's device and inode and takes the lock file's
// permission bits. It exists only on local file systems of known kinds; elsewhere (network and
// unknown file systems, no shared memory) Open gives null and the folder works without counters.
// Which processes use the counters is settled by lock slots on the lock file (lock_file.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace arca {

class TChangeCounters {
 public:
  // A value no settled counter has: a reader that holds it has not looked yet.
  static constexpr uint64_t kNotSeen = 1;

  // Maps the counters of the folder whose lock file is LockFilePath; null when they cannot be
  // had there (see above).
  static std::unique_ptr<TChangeCounters> Open(const std::string& LockFilePath);
  ~TChangeCounters();
  TChangeCounters(const TChangeCounters&) = delete;
  TChangeCounters& operator=(const TChangeCounters&) = delete;

  // The counter of table TableID (1 .. kMaxDataTableLocks).
  uint64_t Value(int32_t TableID) const;
  // Under the table's write region: odd and changed before the first write, even after the last.
  void BeginWrite(int32_t TableID);
  void EndWrite(int32_t TableID);
  // Under a read slot of the table (no writer alive) and after change detection: the counter,
  // made even first when a killed writer left it odd.
  uint64_t Settle(int32_t TableID);

 private:
  TChangeCounters(uint64_t* Counters, size_t Bytes);
  uint64_t* Slot(int32_t TableID) const;

  uint64_t* FCounters;
  size_t FBytes;
};

}  // namespace arca
