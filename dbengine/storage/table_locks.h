// The locks by which sessions and processes share one table.
//
// TDataTableLocks: a table's entry in its folder's lock file (lock_file.h), created and owned by
// the folder's lock manager, with the lock-file locks of the table. They guard the table's files
// as a whole: readers hold a read lock while they read buffers and headers, a writer the write
// lock while it writes and flushes, and the transaction byte keeps other writers out while a
// transaction owns the table. With R = the engine's ReadLockByte (= WriteLockByte), T =
// TransLockByte and ID the table ID:
//   read lock         1 byte at R - ID x ReadLockRange + s - 1, random slot s in 1..65534
//   write lock        WriteLockRange bytes from R - ID x WriteLockRange
//   transaction lock  1 byte at T - ID
// Retries and waits are the engine's (Read/Write/TransLock Retries and WaitTime); n retries mean
// at most n + 1 attempts with one wait before each repetition. Writers outside a transaction take
// the transaction byte before the write region.
//
// TTableLocks: the lock state of one shared open table (TDataTable derives from it): the wrappers
// of its lock-file entry, and its record, whole-table and semaphore locks on bytes of its data
// file (data_file.h). Releases of record and table locks made inside a transaction are deferred
// to its end: the byte stays locked and the number moves to the transaction set. Where the folder
// has shared record locks (shared_record_locks.h) and the session holds locks there, a record
// locked inside a transaction is held in the shared set from the start (its byte only tested),
// and a deferred record's lock that its byte held moves to the set; every record and table lock
// taken checks that set too. A record claimed so right after the one before it reserves the next
// kReservedRecords, whose claims then test no byte while the reservation lasts (to the end of the
// transaction, unless another taker withdraws it). Record and table locks retry with the
// session's LockRetries and LockWait; semaphores report failure as false.
//
// Errors are raised through the engine with the folder's name and, except ARCA_TRANSLOCK and
// ARCA_TRANSUNLOCK, the table's name. A failed lock leaves states and bitmaps as they were.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dbengine/storage/change_counters.h"
#include "dbengine/storage/errors/engine_error_codes.h"
#include "dbengine/storage/tablefiles/table_file_owner.h"
#include "dbengine/storage/util/data_bitmap.h"

namespace arca {

class TChangeCounters;
class TDataDirectoryLocks;
class TDataEngine;
class TDataFile;
class TSharedRecordLocks;

// Lock states of a lock-file entry, as bits of TLockStates.
enum TLockState : uint8_t {
  // The entry holds a read slot.
  lsReadLocked = 1,
  // It holds its write region, or the database transaction-write lock covers it.
  lsWriteLocked = 2,
  // It holds its transaction byte, or the database transaction lock covers it.
  lsTransLocked = 4,
};
using TLockStates = uint8_t;

class TDataTableLocks {
 public:
  TDataTableLocks(TDataDirectoryLocks& DataDirectoryLocks, int32_t TableID, std::string TableName);
  TDataTableLocks(const TDataTableLocks&) = delete;
  TDataTableLocks& operator=(const TDataTableLocks&) = delete;

  // Takes a read slot: true when it took one, false (taking nothing) when the entry already holds
  // any lock state. ARCA_READLOCK when out of retries.
  bool ReadLock();
  // Releases the read slot, if held; ARCA_READUNLOCK when that fails.
  void ReadUnlock();
  // Takes the write region, first the transaction byte when asked and not held; true only when
  // this call took the transaction byte. False at once when write-locked already. ARCA_WRITELOCK
  // when out of retries; then only a transaction byte this call took is released again.
  bool WriteLock(bool TransLockIt);
  // Releases the write region, when held, and then, when asked, the transaction byte;
  // ARCA_WRITEUNLOCK when either fails.
  void WriteUnlock(bool TransUnlockIt);
  // Takes the transaction byte: true when taken, false when held already. ARCA_TRANSLOCK when out
  // of retries.
  bool TransLock();
  // Releases it, if held; ARCA_TRANSUNLOCK when that fails.
  void TransUnlock();

  // Writes of the table's files are counted through these, nesting: the write region, the
  // database transaction-write lock and every flush count one each; the first makes the table's
  // change counter odd, the last even again (change_counters.h).
  void BeginCountedWrite();
  void EndCountedWrite();
  // While the write region WriteLock took is held and the folder's change counters are trusted:
  // the table's counter just before this entry's write began (no other writer can have moved it
  // since, under the transaction byte every writer holds); else kNotSeen.
  uint64_t CountBeforeWrite() const { return FCountBeforeWrite; }
  // After WriteUnlock gave that region back: the even counter its write ended with; else
  // kNotSeen.
  uint64_t CountAfterWrite() const { return FCountAfterWrite; }

  // Marks a state that a database-wide lock covers (the table joins the whole-database
  // transaction, whose lock holds its transaction byte) or no longer covers; nothing is locked.
  void AddLockState(TLockState State) { FLockStates |= State; }
  void RemoveLockState(TLockState State) { FLockStates &= static_cast<TLockStates>(~State); }

  TDataDirectoryLocks& DataDirectoryLocks() const { return FDataDirectoryLocks; }
  int32_t TableID() const { return FTableID; }
  const std::string& TableName() const { return FTableName; }
  TLockStates LockStates() const { return FLockStates; }
  bool HasLockState(TLockState State) const { return (FLockStates & State) != 0; }
  uint16_t ReadLockSlot() const { return FReadLockSlot; }
  std::string ProperDataDirectoryName() const;

 private:
  int64_t ReadLockBase() const;
  int64_t WriteLockOffset() const;
  int64_t TransLockOffset() const;
  [[noreturn]] void RaiseError(TEngineErrorCode ErrorCode, bool WithTableName = true) const;

  TDataDirectoryLocks& FDataDirectoryLocks;
  int32_t FTableID;
  std::string FTableName;
  TLockStates FLockStates = 0;
  uint16_t FReadLockSlot = 0;
  // WriteLock took the write region (not the database transaction-write lock).
  bool FHoldsWriteRegion = false;
  uint8_t FCountedWrites = 0;
  uint64_t FCountBeforeWrite = TChangeCounters::kNotSeen;
  uint64_t FCountAfterWrite = TChangeCounters::kNotSeen;
};

// A counted write of a table's files for its whole scope (BeginCountedWrite); nothing for a table
// without a lock-file entry.
class TCountedWrite {
 public:
  explicit TCountedWrite(TDataTableLocks* Locks) : FLocks(Locks) {
    if (FLocks != nullptr) FLocks->BeginCountedWrite();
  }
  ~TCountedWrite() {
    if (FLocks != nullptr) FLocks->EndCountedWrite();
  }
  TCountedWrite(const TCountedWrite&) = delete;
  TCountedWrite& operator=(const TCountedWrite&) = delete;

 private:
  TDataTableLocks* FLocks;
};

// What the lock operations ask of the shared open table that holds them, beyond what its files
// ask (TTableFileOwner: the engine, the names, StrictChangeDetection, InTransaction). TDataTable
// derives from it; tests supply small tables of their own.
class TTableLocksOwner : public TTableFileOwner {
 public:
  // The table's data file, open while locks are asked for; it carries the record, table and
  // semaphore lock bytes.
  virtual TDataFile& DataFile() = 0;
  // True when another session changed the table since this one last read its headers; the
  // caches are dropped then.
  virtual bool PerformChangeDetection() = 0;
  // WriteUnlockTable gave back the write region it held: the table's change counter just before
  // that write began and just after it ended (CountBeforeWrite, CountAfterWrite; either may be
  // kNotSeen).
  virtual void WriteRegionReleased(uint64_t CountBefore, uint64_t CountAfter) = 0;
  // The owning session's record-lock settings: retries, and the wait between attempts in ms.
  virtual uint8_t LockRetries() const = 0;
  virtual uint16_t LockWait() const = 0;

 protected:
  ~TTableLocksOwner() = default;
};

// The record bitmaps start with this many bits and grow to the highest record number locked.
inline constexpr int32_t kInitialRecordLockBits = 8192;
// The records a reservation covers (ReserveAfter).
inline constexpr int32_t kReservedRecords = 4096;

class TTableLocks {
 public:
  // Makes no call to Table, which may be the object deriving from this one.
  TTableLocks(TTableLocksOwner& Table, const TDataEngine& DataEngine);
  TTableLocks(const TTableLocks&) = delete;
  TTableLocks& operator=(const TTableLocks&) = delete;

  // The table's lock-file entry; null when the table is open exclusively or marked read-only.
  TDataTableLocks* DataTableLocks() const { return FDataTableLocks; }
  void SetDataTableLocks(TDataTableLocks* Value) { FDataTableLocks = Value; }

  // The lock-file locks of the table, skipped (false) without an entry or while this table holds
  // its whole-table lock. A true result means the table's files changed since this session last
  // looked (PerformChangeDetection ran for a lock taken here and found a change). The write lock
  // takes the transaction byte too when the table is not in a transaction.
  bool ReadLockTable();
  // Inline: every read scope ends here, most of them without a read slot to give back.
  void ReadUnlockTable() {
    if (FDataTableLocks != nullptr && !FTableLock && FDataTableLocks->HasLockState(lsReadLocked))
      FDataTableLocks->ReadUnlock();
  }
  // ReadLockTable for a cache miss: when the folder's trusted change counter of the table equals
  // the one seen under this table's last read slot (nothing written since, no writer at work) and
  // the entry holds no lock state, nothing is locked and the result is false. A read made so is
  // checked afterwards by UnlockedReadOvertaken.
  bool ReadLockTableForMiss();
  // True when the read just made without any lock may have met a writer (the counter moved): the
  // caller discards it and asks ReadLockTableForMiss again, which then takes the read slot.
  bool UnlockedReadOvertaken() const;
  bool WriteLockTable();
  void WriteUnlockTable();

  // Locks record N (from 1): false, doing nothing, while the table lock is held. Unless the
  // session has StrictChangeDetection, the table's read lock is taken first (and stays held for
  // the caller to release); the result is its change detection. While it waits for the record it
  // gives up the read slot and takes a new one before each further attempt. ARCA_RECLOCKFAILED
  // for N < 1, a record this table locked already, or out of retries. A record whose release was
  // deferred by the transaction is taken back without touching the file. Once: a single
  // attempt, whatever the session's retries.
  bool LockRecord(int32_t RecordNumber, bool Once = false);
  // Nothing while the table lock is held. ARCA_UNLOCKFAILED for a record this table has not
  // locked or when the unlock fails. Inside a transaction the byte stays locked until its end.
  void UnlockRecord(int32_t RecordNumber);
  // Unlocks every record of the transaction set (TransactionLocks) or of the held set, ascending,
  // and then the table lock of that kind.
  void UnlockAll(bool TransactionLocks);
  void UnlockAllSemaphores();
  // For the data file's close: the records held in the folder's shared set leave it, as the
  // file's byte locks go with the file.
  void DropSharedRecordLocks();

  // The whole-table lock (every record byte). ARCA_LOCKED when held already, while records are
  // locked, or out of retries. Runs change detection when it took the bytes and the entry held no
  // lock state; its result is the result.
  bool LockTable();
  // ARCA_UNLOCKFAILED when not held or when the unlock fails; deferred inside a transaction.
  void UnlockTable();

  // Semaphores 1 .. SemaphoreLockRange: false for a number out of range, out of retries, or (to
  // unlock) not held by this table; never deferred, never raising.
  bool LockSemaphore(int32_t SemaphoreNumber);
  bool UnlockSemaphore(int32_t SemaphoreNumber);

  // The number is in the held set (false beyond the bitmap's size); the same for the transaction
  // set; RecordIsLocked is false for 0.
  bool CheckForRecordLock(int32_t RecordNumber) const;
  bool CheckForTransactionRecordLock(int32_t RecordNumber) const;
  bool RecordIsLocked(int32_t RecordNumber) const;
  bool TableIsLocked() const { return FTableLock; }
  bool TransactionTableLock() const { return FTransactionTableLock; }
  bool SemaphoreIsLocked(int32_t SemaphoreNumber) const;

 private:
  // Attempts TakeTableBytes until it succeeds; ARCA_LOCKED when out of retries.
  void LockTableBytes();
  // One attempt at the whole table's bytes, or at record N's byte: false, holding nothing, when
  // the bytes are held or another session holds the record (any record) in the shared set.
  bool TakeTableBytes();
  bool TakeRecordByte(int32_t RecordNumber);
  // Inside a transaction, where this session holds locks in the shared set: record N enters the
  // set first and is taken when its byte is free and no other session holds it there; Refused
  // leaves nothing held. Unsupported (nothing done) elsewhere or when the set is full.
  enum class TTake : uint8_t { Taken, Refused, Unsupported };
  TTake TakeSharedRecordLock(int32_t RecordNumber);
  // After record N was claimed so, right after N - 1: reserves the records after it in the shared
  // set, so that claims of the next ones need no byte test while the reservation lasts.
  void ReserveAfter(int32_t RecordNumber);
  // One attempt at record N, in the shared set (InSharedSet) or by its byte.
  bool TakeRecordLock(int32_t RecordNumber, bool& InSharedSet);
  // Inside a transaction: moves a released record's lock from its byte to the shared set when
  // this session holds locks there (the byte stays locked when it cannot).
  void KeepRecordLock(int32_t RecordNumber);
  // Gives the record's lock up wherever it is held; false when the byte's unlock fails.
  bool ReleaseRecordLock(int32_t RecordNumber);
  // After the transaction: releases the deferred records that hold their bytes, in runs of
  // consecutive numbers, one unlock a run; a run whose unlock fails is left to UnlockRecord.
  void ReleaseDeferredByteRuns();
  // A manager that cannot see the shared sets beside managers that hold locks in them takes no
  // record or table lock: raises ErrorCode.
  void RefuseUnseenLocks(TEngineErrorCode ErrorCode) const;
  TSharedRecordLocks* SharedLocks() const;
  std::function<bool(int32_t)> OwnerAlive() const;
  void GrowRecordLocks(int32_t RecordNumber);
  [[noreturn]] void RaiseError(TEngineErrorCode ErrorCode) const;

  // The trusted change counters of the table's folder, or null.
  TChangeCounters* TrustedCounters() const;

  TTableLocksOwner& FTable;
  TDataTableLocks* FDataTableLocks = nullptr;
  // The change counter as settled under this table's last read slot (change_counters.h).
  uint64_t FSeenChangeCount = 1;
  TDataBitmap FRecordLocks;
  TDataBitmap FTransactionRecordLocks;
  // The locked records (of either set) whose lock is held in the shared set, not by their byte.
  TDataBitmap FSharedRecordLocks;
  // ReserveAfter tries no reservation after a record below this one.
  int32_t FNoReservationBefore = 0;
  bool FTableLock = false;
  bool FTransactionTableLock = false;
  TDataBitmap FSemaphoreLocks;
};

}  // namespace arca
