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
// The segment also carries the folder's shared record locks (shared_record_locks.h), after the
// counters. It is named after the lock file's device and inode. It exists only on local file
// systems of known kinds; elsewhere (network and unknown file systems, no shared memory) Open
// gives null and the folder works without counters. A segment is mapped only when it can be
// trusted: a shared-memory file of the full size, owned by the lock file's owner or by this
// process's user, with the permission bits 0600 or those of the lock file (read and write bits,
// the owner's always set). Who creates, joins and removes the segment, and which processes use
// the counters, is settled by lock slots on the lock file (lock_file.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/storage/shared_record_locks.h"

namespace arca {

class TChangeCounters {
 public:
  // A value no settled counter has: a reader that holds it has not looked yet.
  static constexpr uint64_t kNotSeen = 1;

  // The segment's name for the lock file at LockFilePath; empty when the file cannot be found.
  static std::string SegmentName(const std::string& LockFilePath);
  // Maps the counters of the folder whose lock file is LockFilePath. Fresh: the caller is the
  // first user, so a segment of the name is stale (left by a killed process): it is removed and
  // a new one of zero counters created. Otherwise the existing segment is joined. Null when there
  // are none to be had there or the segment found is not trusted (see above).
  static std::unique_ptr<TChangeCounters> Open(const std::string& LockFilePath, bool Fresh);
  ~TChangeCounters();
  TChangeCounters(const TChangeCounters&) = delete;
  TChangeCounters& operator=(const TChangeCounters&) = delete;

  // The segment's size in bytes.
  static size_t Bytes();

  // Removes the segment's name, for the last user of the folder; the mapping stays valid.
  void Remove();

  // The record locks of the segment.
  TSharedRecordLocks& RecordLocks() { return FRecordLocks; }

  // The counter of table TableID (1 .. kMaxDataTableLocks).
  uint64_t Value(int32_t TableID) const;
  // Under the table's write region: odd and changed before the first write, even after the last.
  void BeginWrite(int32_t TableID);
  void EndWrite(int32_t TableID);
  // Under a read slot of the table (no writer alive) and after change detection: the counter,
  // made even first when a killed writer left it odd.
  uint64_t Settle(int32_t TableID);

 private:
  TChangeCounters(std::string Name, uint64_t* Counters);
  uint64_t* Slot(int32_t TableID) const;

  std::string FName;
  uint64_t* FCounters;
  TSharedRecordLocks FRecordLocks;
};

}  // namespace arca
