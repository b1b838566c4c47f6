// TDataDirectoryLocks: the lock manager of one database folder opened by one session, and its
// lock file ("arca.lck" by default, the engine's LockFileName).
//
// The lock file holds the folder's table list. A table's position in it, counted from 1, is its
// table ID, by which every per-table lock byte is addressed (table_locks.h). Byte ranges far
// beyond the file's end are locked to coordinate the sessions and processes that share the
// folder; between them the only coordination is these non-blocking range locks, retried after a
// fixed sleep (n retries mean at most n + 1 attempts). Every manager has a lock file object of
// its own, so two sessions of one process lock against each other exactly as two processes do.
// The in-memory database runs the same logic on an in-memory lock file.
//
// Lock file format (little-endian, nothing else in the file):
//   offset 0  4 bytes  UpdateCount  signed; advanced by every write of the list (2147483647 is
//                                   followed by 1), never 0 once the list is complete
//   offset 4  4 bytes  ListSize     signed; 4 + the sum over the entries of (1 + name length)
//   offset 8           the entries in table-ID order: a length byte (0..255), the name's bytes
//
// Writing the list writes ListSize and the entries first and UpdateCount last, so a reader never
// takes a half-written list for a new one. The list only grows; at most 4096 entries. Table names
// are bare (no folder, no extension) and equal when CompareTextInsensitive finds them equal:
// when their upper-cased forms by the engine's fixed Windows-1252 case map of the user-default
// locale (Italian, from the committed locale tables) are the same bytes. That folding folds a..z
// and the accented letters and never depends on the machine, so all processes agree on the IDs.
//
// Creating and repairing. A missing lock file is created empty with O_EXCL (in memory: created
// when it is not registered), so two processes creating it at once never replace each other's
// list. The list itself is only ever written under the list write lock: whoever holds it first
// and finds the file empty builds the list from the folder's tables, numbered in listing order.
// A file left empty or short by a killed process is rebuilt the same way, keeping every entry
// that was written completely. A list a killed writer wrote without advancing UpdateCount is
// noticed by its changed ListSize, so its extra entry keeps its ID for everyone.
//
// Lock regions on the lock file (F = FileLockByte, T = TransLockByte, R = WriteLockByte, the
// ranges as the engine gives them; the table locks are in table_locks.h):
//   list read lock            1 byte at F - FileLockRange + s - 1, random slot s in 1..65534
//   list write lock           FileLockRange bytes from F - FileLockRange
//   database transaction      TransLockRange bytes from T - TransLockRange (every table's
//                             transaction byte)
//   database transaction-     TransWriteLockRange bytes from R - TransWriteLockRange (every
//   write lock                table's read/write region)
//   commit journal lock       1 byte at R - TransWriteLockRange - 1 (commit_journal.h)
//   trusting slot             1 byte of the 0xFFFF bytes below the journal byte, random slot
//   blind slot                1 byte of the 0xFFFF bytes below those, random slot
//   mapping slot              1 byte of the 0xFFFF bytes below those, random slot
//   segment byte              1 byte below those
//   record lock owner         1 byte of the 64 below the segment byte, the first free one
//
// Change counters (change_counters.h). A writable folder on disk maps the counters when it can;
// its writes then always raise them. Every manager that maps the segment holds a mapping slot.
// Joining and leaving happen under the segment byte: a manager that finds no mapping slot held is
// the first user and replaces any segment of the name (a stale one that a killed process left)
// with a new one, the others join the segment as it is; one that leaves and finds no other
// mapping slot held removes the segment. A segment that cannot be joined or trusted leaves the
// manager blind. A manager trusts the counters for its reads only while no blind manager (whose
// writes they miss) shares the folder: it takes a trusting slot and gives trust and slot up when
// it finds a blind slot held. A blind manager takes a blind slot and, finding a trusting slot
// held, gives it up and refuses writes to the folder's shared tables (WritesRefused), since the
// trusting readers would miss them; it still takes every lock. Each takes its slot before it
// looks, so of two that meet at least one sees the other.
//
// Shared record locks (shared_record_locks.h). A manager that trusts the counters claims an owner
// of the segment's record locks, holding its owner byte while it lives; one that only maps the
// segment checks the owners' locks without holding any there.
//
// A read-only manager (lock file neither creatable nor writable, or marked read-only) takes no
// lock: every lock and unlock here and in table_locks.h succeeds at once, and the folder is
// read-only.
//
// Errors are raised through the engine with the folder's name (ProperDataDirectoryName).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/storage/io/engine_file.h"

namespace platform {
class TStringList;
}

namespace arca {

class TChangeCounters;
class TCommitJournal;
class TDataEngine;
class TDataTableLocks;
class TSharedRecordLocks;

// What the lock manager asks of its database folder. TDataDirectory derives from it; tests supply
// small folders of their own.
class TDataDirectoryLocksOwner {
 public:
  virtual TDataEngine& DataEngine() const = 0;
  // The folder path ending in the path delimiter (empty for the in-memory database opened
  // without a path).
  virtual const std::string& Directory() const = 0;
  // The folder is the in-memory database.
  virtual bool InMemory() const = 0;
  // The folder's name for messages: its path without the trailing delimiter.
  virtual std::string ProperDataDirectoryName() const = 0;
  // Clears List and adds the bare names of the folder's tables (its data files without their
  // extension), in the order of the engine's file listing.
  virtual void ListTableNames(platform::TStringList& List) = 0;

 protected:
  ~TDataDirectoryLocksOwner() = default;
};

// Most entries of a lock file: one transaction byte per table ID.
inline constexpr int32_t kMaxDataTableLocks = 4096;

// The sleep between two attempts of a lock, in milliseconds (0 only yields).
void LockRetryWait(uint32_t WaitTime);

class TDataDirectoryLocks {
 public:
  // Creates the lock file object and the empty list; nothing is opened.
  explicit TDataDirectoryLocks(TDataDirectoryLocksOwner& DataDirectory);
  // Frees the entries and closes the lock file, which stays on disk.
  ~TDataDirectoryLocks();
  TDataDirectoryLocks(const TDataDirectoryLocks&) = delete;
  TDataDirectoryLocks& operator=(const TDataDirectoryLocks&) = delete;

  // Finds, creates or opens the lock file and loads the table list. Each phase (creating,
  // opening) makes at most 11 attempts 100 ms apart on disk, 32769 attempts 5 ms apart in
  // memory. Never raises an engine error: a lock file that cannot be created, opened or read
  // leaves the manager read-only. A writable folder then recovers a hot commit journal.
  void Open();

  // The entry of that table, appended under the next ID (and written to the lock file) when the
  // name is not listed yet. Raises ARCA_DATABASEFULL for a 4097th entry.
  TDataTableLocks* AddDataTable(const std::string& TableName);
  // The position (from 0) of the first entry of that name, or -1.
  int32_t FindDataTable(std::string_view TableName) const;
  // Raises ARCA_DATABASEFULL when the list holds 4096 entries.
  void CheckTableLimit() const;

  // The database transaction lock (every table's transaction byte) with the engine's
  // TransLockRetries and TransLockWaitTime; ARCA_TRANSLOCK when not obtained. While held, every
  // entry counts as transaction-locked. Unlocking raises ARCA_TRANSUNLOCK when it fails.
  void TransLockDataDirectory();
  void TransUnlockDataDirectory();
  // The database transaction-write lock (every table's read/write region) with the engine's
  // WriteLockRetries and WriteLockWaitTime: waits until no holder has a read slot or write region
  // of any table of the folder and keeps new ones out. ARCA_TRANSLOCK when not obtained; while
  // held, every entry counts as write-locked. Unlocking raises ARCA_TRANSUNLOCK when it fails.
  void TransWriteLockDataDirectory();
  void TransWriteUnlockDataDirectory();

  // Lock primitives on the lock file; true at once when read-only; none raises.
  // A read lock of one random byte of the 0xFFFF-byte region from Base (slot 1..65534, a new
  // slot for every attempt); Slot receives the slot taken.
  bool LockSlot(uint16_t& Slot, int32_t Retries, uint32_t WaitTime, int64_t Base);
  bool UnlockSlot(uint16_t Slot, int64_t Base);
  // An exclusive lock of Length bytes from Offset.
  bool LockRange(int32_t Retries, uint32_t WaitTime, int64_t Length, int64_t Offset);
  bool UnlockRange(int64_t Length, int64_t Offset);

  TDataDirectoryLocksOwner& DataDirectory() const { return FDataDirectory; }
  TDataEngine& DataEngine() const { return FDataDirectory.DataEngine(); }
  TEngineFile& LockFile() { return FLockFile; }
  const TEngineFile& LockFile() const { return FLockFile; }
  // The folder's commit journal as this manager uses it, and the offset of its lock byte.
  TCommitJournal& CommitJournal() { return *FCommitJournal; }
  int64_t JournalLockOffset() const;
  // The folder's change counters, raised by every write; null when this manager has none.
  TChangeCounters* ChangeCounters() const { return FChangeCounters.get(); }
  // The segment's record locks, checked by every manager that maps it and held in it by one
  // that claimed an owner (see above); null without the segment.
  TSharedRecordLocks* SharedRecordLocks() const;
  // Whether the manager that claimed that owner of the record locks is alive.
  bool OwnerAlive(int32_t Owner);
  // The counters, when reads may trust them (see above); else null.
  TChangeCounters* TrustedChangeCounters() const {
    return FTrustCounters ? FChangeCounters.get() : nullptr;
  }
  // The entries in table-ID order: entry i has table ID i + 1.
  const std::vector<std::unique_ptr<TDataTableLocks>>& DataTableLocksList() const {
    return FDataTableLocksList;
  }
  bool ReadOnly() const { return FReadOnly; }
  // A blind manager beside managers that trust the counters: shared tables open read-only.
  bool WritesRefused() const { return FWritesRefused; }
  std::string ProperDataDirectoryName() const { return FDataDirectory.ProperDataDirectoryName(); }

 private:
  // The list read lock (a slot) and write lock (the whole list range), with fixed retries and
  // waits: 32768 retries 3 ms apart. Failures raise ARCA_LOCKREADLOCK ... ARCA_LOCKWRITEUNLOCK.
  void ReadLockLockFile();
  void ReadUnlockLockFile();
  void WriteLockLockFile();
  void WriteUnlockLockFile();
  // Creates the lock file empty unless it exists; false when that failed.
  bool CreateLockFile();
  // Maps the change counters and takes the mapping and the trusting or blind slot (see above).
  void JoinChangeCounters();
  // Unmaps them, removing the segment when this manager is its last user.
  void LeaveChangeCounters();
  // The bases of the slot regions below the journal byte, and the segment byte.
  enum TCounterSlots : int32_t { kTrustingSlots = 1, kBlindSlots = 2, kMappingSlots = 3 };
  int64_t CounterSlotBase(int32_t Region) const;
  int64_t SegmentLockOffset() const;
  int64_t OwnerLockOffset(int32_t Owner) const;
  // True when nobody holds a slot of the 0xFFFF bytes from Base.
  bool SlotRegionFree(int64_t Base);
  // Reads the list under a read slot and, when the file is damaged, repairs it under the write
  // lock.
  void LoadDataTableLocks();
  // Appends the entries that the lock file holds beyond the list (nothing when UpdateCount and
  // ListSize are as last seen). False when the file is damaged: too short for what it says, or
  // never completed (UpdateCount 0); the entries written completely are taken all the same.
  bool ReadDataTableLocks();
  // Under the write lock: rebuilds a damaged lock file from the list (built from the folder's
  // tables when it is empty).
  void RepairDataTableLocks();
  // Advances UpdateCount and writes the whole list, UpdateCount last, then flushes.
  void WriteDataTableLocks();
  // Fills the empty list with the folder's tables, at most 4096.
  void BuildDataTableLocks();
  void AppendDataTableLocks(const std::string& TableName);
  [[noreturn]] void RaiseError(TEngineErrorCode ErrorCode) const;

  TDataDirectoryLocksOwner& FDataDirectory;
  TEngineFile FLockFile;
  int32_t FUpdateCount = 0;
  // ListSize of the list held: 4 + the sum over the entries of (1 + stored name length).
  int32_t FListSize = 4;
  uint16_t FLockSlot = 0;
  std::vector<std::unique_ptr<TDataTableLocks>> FDataTableLocksList;
  bool FReadOnly = false;
  bool FWritesRefused = false;
  std::unique_ptr<TCommitJournal> FCommitJournal;
  std::unique_ptr<TChangeCounters> FChangeCounters;
  uint16_t FCounterSlot = 0;
  uint16_t FMappingSlot = 0;
  // The claimed owner of the shared record locks, or -1.
  int32_t FOwner = -1;
  bool FTrustCounters = false;
};

}  // namespace arca
