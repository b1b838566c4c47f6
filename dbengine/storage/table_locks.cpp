/*
 * Locks are taken here in layers: a table's lock-file entry guards its files as a whole, while
 * record, table and semaphore locks use the data file or the folder's shared sets. Each successful
 * step is noted in lock states or bitmaps only after it succeeds, and later calls decide from
 * those notes what to release. Read and write locks feed change detection and the table's change
 * counter, which lets a cache miss read without a lock and check afterwards. Inside a transaction,
 * releases merely move a lock to the transaction set; UnlockAll(true), called once InTransaction
 * is false, gives it up.
 */
#include "dbengine/storage/table_locks.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>

#include "dbengine/storage/change_counters.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/lock_file.h"
#include "dbengine/storage/shared_record_locks.h"
#include "dbengine/storage/tablefiles/data_file.h"

namespace arca {

namespace {

// NextBitSet looks beyond the position it is given and moves it to the bit found, so a start at 0
// finds numbers from 1 on. The loops over record and semaphore sets below rely on the same
// stepping.
bool AnyBitSet(const TDataBitmap& Bitmap) {
  int32_t position = 0;
  return Bitmap.NextBitSet(position);
}

}  // namespace

// --- TDataTableLocks ---

TDataTableLocks::TDataTableLocks(TDataDirectoryLocks& DataDirectoryLocks, int32_t TableID,
                                 std::string TableName)
    : FDataDirectoryLocks(DataDirectoryLocks),
      FTableID(TableID),
      FTableName(std::move(TableName)) {}

std::string TDataTableLocks::ProperDataDirectoryName() const {
  return FDataDirectoryLocks.ProperDataDirectoryName();
}

void TDataTableLocks::RaiseError(TEngineErrorCode ErrorCode, bool WithTableName) const {
  FDataDirectoryLocks.DataEngine().RaiseError(ErrorCode, {}, {}, ProperDataDirectoryName(),
                                              WithTableName ? FTableName : std::string());
}

int64_t TDataTableLocks::ReadLockBase() const {
  const TDataEngine& engine = FDataDirectoryLocks.DataEngine();
  return engine.ReadLockByte() - FTableID * engine.ReadLockRange();
}

int64_t TDataTableLocks::WriteLockOffset() const {
  const TDataEngine& engine = FDataDirectoryLocks.DataEngine();
  return engine.WriteLockByte() - FTableID * engine.WriteLockRange();
}

int64_t TDataTableLocks::TransLockOffset() const {
  return FDataDirectoryLocks.DataEngine().TransLockByte() - FTableID;
}

// Any state held, not just a read slot, makes this return false, so a writer or a transaction
// holder takes no slot. The state is added after LockSlot succeeds, and ReadUnlock later passes
// the slot number kept in FReadLockSlot back to release the same byte.
bool TDataTableLocks::ReadLock() {
  if (FLockStates != 0) return false;
  const TDataEngine& engine = FDataDirectoryLocks.DataEngine();
  if (!FDataDirectoryLocks.LockSlot(FReadLockSlot, engine.ReadLockRetries(),
                                    engine.ReadLockWaitTime(), ReadLockBase()))
    RaiseError(ARCA_READLOCK);
  AddLockState(lsReadLocked);
  return true;
}

// The state goes last: RaiseError does not return, so after a failed unlock the entry still counts
// as read-locked. The other unlocks of this class keep that order too.
void TDataTableLocks::ReadUnlock() {
  if (!HasLockState(lsReadLocked)) return;
  if (!FDataDirectoryLocks.UnlockSlot(FReadLockSlot, ReadLockBase())) RaiseError(ARCA_READUNLOCK);
  RemoveLockState(lsReadLocked);
}

// The result does not say whether the write lock was obtained: failure raises, and false also
// covers a region taken while the transaction byte was held already or not asked for.
// WriteLockTable uses the result to decide on change detection.
bool TDataTableLocks::WriteLock(bool TransLockIt) {
  if (HasLockState(lsWriteLocked)) return false;
  const TDataEngine& engine = FDataDirectoryLocks.DataEngine();
  bool tookTransByte = false;
  if (TransLockIt && !HasLockState(lsTransLocked)) {
    if (!FDataDirectoryLocks.LockRange(engine.WriteLockRetries(), engine.WriteLockWaitTime(), 1,
                                       TransLockOffset()))
      RaiseError(ARCA_WRITELOCK);
    AddLockState(lsTransLocked);
    tookTransByte = true;
  }
  if (FDataDirectoryLocks.LockRange(engine.WriteLockRetries(), engine.WriteLockWaitTime(),
                                    engine.WriteLockRange(), WriteLockOffset())) {
    AddLockState(lsWriteLocked);
    FHoldsWriteRegion = true;
    // The counter has to be read after the region is held and before BeginCountedWrite makes it
    // odd. With FCountedWrites above 0 an outer counted write of this entry has made it odd
    // already, so no value is recorded.
    const TChangeCounters* trusted = FDataDirectoryLocks.TrustedChangeCounters();
    // A read-only manager locks nothing, so its view of the counter proves nothing.
    FCountBeforeWrite = trusted != nullptr && FCountedWrites == 0 && !FDataDirectoryLocks.ReadOnly()
                            ? trusted->Value(FTableID)
                            : TChangeCounters::kNotSeen;
    BeginCountedWrite();
    return tookTransByte;
  }
  // Give back only what this call took: a transaction byte held before (or the database
  // transaction lock that covers it) stays.
  if (tookTransByte) {
    FDataDirectoryLocks.UnlockRange(1, TransLockOffset());
    RemoveLockState(lsTransLocked);
  }
  RaiseError(ARCA_WRITELOCK);
}

void TDataTableLocks::WriteUnlock(bool TransUnlockIt) {
  if (!HasLockState(lsWriteLocked)) return;
  const TDataEngine& engine = FDataDirectoryLocks.DataEngine();
  // Cleared first, so that a value from an earlier write is not reported for this one when the
  // counters are untrusted or the region was not taken by WriteLock.
  FCountAfterWrite = TChangeCounters::kNotSeen;
  if (FHoldsWriteRegion) {
    // The count ends before the region is given back, so the next writer does not start while this
    // write still keeps the counter odd. Clearing FHoldsWriteRegion at once means that a second
    // call after a failed unlock does not end the count twice. For example, a counter of 6 before
    // the write is odd during it, and the later even value becomes FCountAfterWrite.
    EndCountedWrite();
    FHoldsWriteRegion = false;
    // Still under the region: the counter is the one this write ended with.
    const TChangeCounters* trusted = FDataDirectoryLocks.TrustedChangeCounters();
    if (FCountBeforeWrite != TChangeCounters::kNotSeen && trusted != nullptr && FCountedWrites == 0)
      FCountAfterWrite = trusted->Value(FTableID);
    FCountBeforeWrite = TChangeCounters::kNotSeen;
  }
  if (!FDataDirectoryLocks.UnlockRange(engine.WriteLockRange(), WriteLockOffset()))
    RaiseError(ARCA_WRITEUNLOCK);
  RemoveLockState(lsWriteLocked);
  if (TransUnlockIt && HasLockState(lsTransLocked)) {
    if (!FDataDirectoryLocks.UnlockRange(1, TransLockOffset())) RaiseError(ARCA_WRITEUNLOCK);
    RemoveLockState(lsTransLocked);
  }
}

// Uses the counters whether or not this manager trusts them. A flush inside the write region takes
// FCountedWrites from 1 to 2 and back without touching the shared counter; just the steps 0 to 1
// and 1 to 0 reach BeginWrite and EndWrite. Without counters the nesting is not counted either.
void TDataTableLocks::BeginCountedWrite() {
  TChangeCounters* counters = FDataDirectoryLocks.ChangeCounters();
  if (counters != nullptr && FCountedWrites++ == 0) counters->BeginWrite(FTableID);
}

// The test for a count above 0 keeps the unsigned FCountedWrites from wrapping to 255 when an end
// comes without a counted begin.
void TDataTableLocks::EndCountedWrite() {
  TChangeCounters* counters = FDataDirectoryLocks.ChangeCounters();
  if (counters != nullptr && FCountedWrites > 0 && --FCountedWrites == 0)
    counters->EndWrite(FTableID);
}

// A true result tells the caller that this call took the byte; false means that it was held or
// covered before, by an earlier call or a database-wide lock.
bool TDataTableLocks::TransLock() {
  if (HasLockState(lsTransLocked)) return false;
  const TDataEngine& engine = FDataDirectoryLocks.DataEngine();
  if (!FDataDirectoryLocks.LockRange(engine.TransLockRetries(), engine.TransLockWaitTime(), 1,
                                     TransLockOffset()))
    RaiseError(ARCA_TRANSLOCK, false);
  AddLockState(lsTransLocked);
  return true;
}

void TDataTableLocks::TransUnlock() {
  if (!HasLockState(lsTransLocked)) return;
  if (!FDataDirectoryLocks.UnlockRange(1, TransLockOffset())) RaiseError(ARCA_TRANSUNLOCK, false);
  RemoveLockState(lsTransLocked);
}

// --- TTableLocks ---

TTableLocks::TTableLocks(TTableLocksOwner& Table, const TDataEngine& DataEngine) : FTable(Table) {
  // The three record sets share one size, which GrowRecordLocks maintains; code that has found a
  // record in one of them indexes the others without a range check. The semaphore set keeps its
  // size for good, and that size bounds the valid semaphore numbers.
  FRecordLocks.SetBitCount(kInitialRecordLockBits);
  FTransactionRecordLocks.SetBitCount(kInitialRecordLockBits);
  FSharedRecordLocks.SetBitCount(kInitialRecordLockBits);
  FSemaphoreLocks.SetBitCount(static_cast<int32_t>(DataEngine.SemaphoreLockRange()));
}

void TTableLocks::RaiseError(TEngineErrorCode ErrorCode) const {
  FTable.DataEngine().RaiseError(ErrorCode, {}, {}, FTable.ProperDataDirectoryName(),
                                 FTable.ProperTableName());
}

// Needs a lock-file entry: callers test FDataTableLocks for null first.
TChangeCounters* TTableLocks::TrustedCounters() const {
  return FDataTableLocks->DataDirectoryLocks().TrustedChangeCounters();
}

bool TTableLocks::ReadLockTable() {
  if (FDataTableLocks == nullptr || FTableLock) return false;
  if (!FDataTableLocks->ReadLock()) return false;
  // Forgotten before detection runs, so that if detection throws, an older count does not vouch
  // for a view that was never completed.
  FSeenChangeCount = TChangeCounters::kNotSeen;
  const bool changed = FTable.PerformChangeDetection();
  // No writer works while the slot is held: the counter stands for the view just taken.
  if (TChangeCounters* counters = TrustedCounters())
    FSeenChangeCount = counters->Settle(FDataTableLocks->TableID());
  return changed;
}

// Suppose the count seen was 6. While the counter still reads 6 the caller may read without a
// lock; if a writer then makes it 7, UnlockedReadOvertaken returns true, and the repeated call
// finds 7 instead of 6 and takes a slot. With a lock state held, ReadLockTable returns false
// without taking anything.
bool TTableLocks::ReadLockTableForMiss() {
  if (FDataTableLocks == nullptr || FTableLock) return false;
  if (FDataTableLocks->LockStates() == 0) {
    TChangeCounters* counters = TrustedCounters();
    if (counters != nullptr && counters->Value(FDataTableLocks->TableID()) == FSeenChangeCount)
      return false;
  }
  return ReadLockTable();
}

// A read made under any lock state is not judged by the counter, since it was not an unlocked
// read.
bool TTableLocks::UnlockedReadOvertaken() const {
  if (FDataTableLocks == nullptr || FTableLock || FDataTableLocks->LockStates() != 0) return false;
  TChangeCounters* counters = TrustedCounters();
  return counters != nullptr && counters->Value(FDataTableLocks->TableID()) != FSeenChangeCount;
}

// Detection runs just when WriteLock newly took the transaction byte. If that byte was held
// already, no other writer can have changed the files since, as every writer holds it. Inside a
// transaction the byte is not asked for here, so the result is false although the region may have
// been taken.
bool TTableLocks::WriteLockTable() {
  if (FDataTableLocks == nullptr || FTableLock) return false;
  if (!FDataTableLocks->WriteLock(!FTable.InTransaction())) return false;
  return FTable.PerformChangeDetection();
}

void TTableLocks::WriteUnlockTable() {
  if (FDataTableLocks == nullptr || FTableLock || !FDataTableLocks->HasLockState(lsWriteLocked))
    return;
  // Fetched before WriteUnlock, which resets it. WriteRegionReleased is told after the region is
  // free, and not at all if the unlock raises.
  const uint64_t before = FDataTableLocks->CountBeforeWrite();
  FDataTableLocks->WriteUnlock(!FTable.InTransaction());
  FTable.WriteRegionReleased(before, FDataTableLocks->CountAfterWrite());
}

void TTableLocks::GrowRecordLocks(int32_t RecordNumber) {
  // The three sets grow together, at least doubling, so appending records one by one grows them
  // a few times only; the bits above a record locked are 0 and answer as if absent.
  if (FRecordLocks.BitCount() >= RecordNumber) return;
  // From 8192 bits, record 8193 gives 16384 and record 50000 gives 50000. The arithmetic is 64-bit
  // because doubling a size of 2^30 or more would overflow int32_t; the result is capped at
  // INT32_MAX.
  const int32_t bitCount = static_cast<int32_t>(std::min<int64_t>(
      std::max<int64_t>(RecordNumber, int64_t{2} * FRecordLocks.BitCount()), INT32_MAX));
  for (TDataBitmap* bitmap : {&FRecordLocks, &FTransactionRecordLocks, &FSharedRecordLocks})
    bitmap->SetBitCount(bitCount);
}

// A non-null result implies a lock-file entry, so callers then use FDataTableLocks unchecked. It
// does not imply an owner: reading other owners' sets works without one, whereas Hold is called
// only after Claimed.
TSharedRecordLocks* TTableLocks::SharedLocks() const {
  return FDataTableLocks != nullptr ? FDataTableLocks->DataDirectoryLocks().SharedRecordLocks()
                                    : nullptr;
}

// The function returned refers to the folder's locks and is meant for the duration of one call,
// not for keeping.
std::function<bool(int32_t)> TTableLocks::OwnerAlive() const {
  TDataDirectoryLocks& locks = FDataTableLocks->DataDirectoryLocks();
  return [&locks](int32_t Owner) { return locks.OwnerAlive(Owner); };
}

void TTableLocks::RefuseUnseenLocks(TEngineErrorCode ErrorCode) const {
  if (FDataTableLocks != nullptr && FDataTableLocks->DataDirectoryLocks().WritesRefused())
    RaiseError(ErrorCode);
}

bool TTableLocks::TakeRecordByte(int32_t RecordNumber) {
  TDataFile& dataFile = FTable.DataFile();
  if (!dataFile.LockRecord(RecordNumber)) return false;
  TSharedRecordLocks* shared = SharedLocks();
  if (shared == nullptr) return true;
  // The byte is taken before the sets are read (see TakeSharedRecordLock).
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // Besides looking for a holder, this call withdraws other owners' reservations of the record.
  // Without that, an owner could go on to claim it under its reservation without ever testing the
  // byte just taken.
  if (!shared->HeldElsewhere(FDataTableLocks->TableID(), RecordNumber, OwnerAlive())) return true;
  dataFile.UnlockRecord(RecordNumber);
  return false;
}

TTableLocks::TTake TTableLocks::TakeSharedRecordLock(int32_t RecordNumber) {
  TSharedRecordLocks* shared = SharedLocks();
  TDataFile& dataFile = FTable.DataFile();
  // Outside a transaction, or without an owner's place, the lock goes by the byte instead. Nothing
  // has been published at this point, so there is nothing to undo.
  if (!FTable.InTransaction() || shared == nullptr || !shared->Claimed() || dataFile.ReadOnly())
    return TTake::Unsupported;
  const int32_t tableID = FDataTableLocks->TableID();
  if (!shared->Hold(tableID, RecordNumber)) return TTake::Unsupported;
  // The entry is published before the byte is tested, as a byte is taken before the sets are
  // read: of two takers that meet, at least one sees the other.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // Asked after the fence, because a taker withdraws the reservation before it looks for claims:
  // either the withdrawal is seen here, or that taker sees the entry just published.
  if (shared->Reserved(tableID, RecordNumber)) return TTake::Taken;
  if (dataFile.RecordByteFree(RecordNumber) &&
      !shared->HeldElsewhere(tableID, RecordNumber, OwnerAlive())) {
    // The bitmap may still be too small for this record, since LockRecord grows it after the take:
    // for record 10001 with 8192 bits, the size test stops before bit 10000 is read. A set bit for
    // the preceding record marks a sequential run worth reserving for.
    if (RecordNumber > 1 && RecordNumber - 1 <= FSharedRecordLocks.BitCount() &&
        FSharedRecordLocks.BitSet(RecordNumber - 1))
      ReserveAfter(RecordNumber);
    return TTake::Taken;
  }
  // The claim must leave the set again, or other takers would go on meeting a record that nobody
  // locked.
  shared->Drop(tableID, RecordNumber);
  return TTake::Refused;
}

// After record 100 the run is 101 to 4196, which is 4096 records. Record 4197 then lies outside
// it, tests its byte and, following 4196, reserves 4198 to 8293. At the highest record number the
// run is empty and nothing is reserved.
void TTableLocks::ReserveAfter(int32_t RecordNumber) {
  const int32_t first = RecordNumber + 1;
  const int32_t last = static_cast<int32_t>(std::min<int64_t>(
      int64_t{RecordNumber} + kReservedRecords, FTable.DataEngine().MaximumNumRecords()));
  if (last < first || RecordNumber < FNoReservationBefore) return;
  TSharedRecordLocks* shared = SharedLocks();
  const int32_t tableID = FDataTableLocks->TableID();
  // Published before the bytes and sets are examined, so that a taker arriving meanwhile either
  // finds the reservation to withdraw or is itself found by the tests that follow.
  shared->Reserve(tableID, first, last);
  if (FTable.DataFile().RecordBytesFree(first, last) &&
      !shared->HeldElsewhere(tableID, first, last, OwnerAlive()))
    return;
  // The claims of the run refused test their bytes, without asking again until past it.
  shared->CancelReservation();
  // If the run 101 to 4196 was refused, this becomes 4197, the first record after which a
  // reservation is tried again. UnlockAll for the transaction resets it to 0.
  FNoReservationBefore = last + 1;
}

// The byte is tried only for Unsupported. A refusal means that another holder or taker was met, so
// it counts as a failed attempt and is left to the caller's retries.
bool TTableLocks::TakeRecordLock(int32_t RecordNumber, bool& InSharedSet) {
  const TTake take = TakeSharedRecordLock(RecordNumber);
  InSharedSet = take == TTake::Taken;
  return take == TTake::Unsupported ? TakeRecordByte(RecordNumber) : InSharedSet;
}

// The record enters the shared set before its byte is given up, so at no moment is it free for
// another taker. The held byte also makes a look at the other sets unnecessary. If there is no
// owner, the set is full or the unlock fails, the byte remains the lock and FSharedRecordLocks
// stays unset.
void TTableLocks::KeepRecordLock(int32_t RecordNumber) {
  if (FSharedRecordLocks.BitSet(RecordNumber)) return;
  TSharedRecordLocks* shared = SharedLocks();
  if (shared == nullptr || !shared->Claimed()) return;
  const int32_t tableID = FDataTableLocks->TableID();
  if (!shared->Hold(tableID, RecordNumber)) return;
  if (!FTable.DataFile().UnlockRecord(RecordNumber)) {
    shared->Drop(tableID, RecordNumber);
    return;
  }
  FSharedRecordLocks.SetBit(RecordNumber);
}

// The bit in FSharedRecordLocks decides where the lock lives, so it must match the place exactly:
// a wrong bit would release a byte or an entry that is not the lock.
bool TTableLocks::ReleaseRecordLock(int32_t RecordNumber) {
  if (!FSharedRecordLocks.BitSet(RecordNumber)) return FTable.DataFile().UnlockRecord(RecordNumber);
  SharedLocks()->Drop(FDataTableLocks->TableID(), RecordNumber);
  FSharedRecordLocks.ClearBit(RecordNumber);
  return true;
}

void TTableLocks::DropSharedRecordLocks() {
  TSharedRecordLocks* shared = SharedLocks();
  if (shared == nullptr) return;
  // The owner has a single reservation for all tables of the folder; passing the table ID leaves
  // one made for another table in force.
  shared->CancelReservation(FDataTableLocks->TableID());
  for (int32_t record = 0; FSharedRecordLocks.NextBitSet(record);) {
    shared->Drop(FDataTableLocks->TableID(), record);
    FSharedRecordLocks.ClearBit(record);
  }
}

// Checks come first, then the read lock, then the record, and the bitmaps change only once the
// record is held. A record in the transaction set is still locked, so it skips the read lock and
// the attempts and just changes sets.
bool TTableLocks::LockRecord(int32_t RecordNumber, bool Once) {
  if (FTableLock || FTransactionTableLock) return false;
  if (RecordNumber < 1 || RecordNumber > FTable.DataEngine().MaximumNumRecords() ||
      CheckForRecordLock(RecordNumber))
    RaiseError(ARCA_RECLOCKFAILED);
  RefuseUnseenLocks(ARCA_RECLOCKFAILED);
  bool result = false;
  bool inSharedSet = false;
  if (!CheckForTransactionRecordLock(RecordNumber)) {
    if (!FTable.StrictChangeDetection()) result = ReadLockTable();
    for (int32_t retry = 0; !TakeRecordLock(RecordNumber, inSharedSet);) {
      // Nobody waits for this session's read slot while it waits for the record.
      ReadUnlockTable();
      // With LockRetries at 3 there are up to four attempts and three waits; Once allows one
      // attempt and no wait. When this raises, the read slot has already been given back.
      if (++retry > (Once ? 0 : FTable.LockRetries())) RaiseError(ARCA_RECLOCKFAILED);
      LockRetryWait(FTable.LockWait());
      // Each new slot may reveal a change, and one found in any round must reach the caller, so
      // the result is set but never reset.
      if (ReadLockTable()) result = true;
    }
  }
  GrowRecordLocks(RecordNumber);
  // Only set, never cleared here: a record taken back from the transaction set leaves inSharedSet
  // false, yet may live in the shared set, and its bit must survive for the later release.
  if (inSharedSet) FSharedRecordLocks.SetBit(RecordNumber);
  FRecordLocks.SetBit(RecordNumber);
  // Between calls a locked record stands in either the held set or the transaction set, not in
  // both.
  FTransactionRecordLocks.ClearBit(RecordNumber);
  return result;
}

// InTransaction decides between deferring and releasing. Outside a transaction the bits are
// cleared after the release succeeded, so a failed unlock leaves the record recorded as locked.
void TTableLocks::UnlockRecord(int32_t RecordNumber) {
  if (FTableLock || FTransactionTableLock) return;
  if (!CheckForRecordLock(RecordNumber) && !CheckForTransactionRecordLock(RecordNumber))
    RaiseError(ARCA_UNLOCKFAILED);
  if (FTable.InTransaction()) {
    FTransactionRecordLocks.SetBit(RecordNumber);
    KeepRecordLock(RecordNumber);
  } else {
    if (!ReleaseRecordLock(RecordNumber)) RaiseError(ARCA_UNLOCKFAILED);
    FTransactionRecordLocks.ClearBit(RecordNumber);
  }
  FRecordLocks.ClearBit(RecordNumber);
}

// With deferred bytes 5, 6, 7 and 9, one call unlocks 5 to 7 and clears their bits, while 9 stays
// for UnlockRecord, as single records do. Records held in the shared set are skipped because they
// have no byte to release.
void TTableLocks::ReleaseDeferredByteRuns() {
  if (FTableLock || FTransactionTableLock || FTable.InTransaction()) return;
  // The size test is needed because the scan for a run's end asks about last + 1, which may lie
  // beyond the bitmap.
  const auto byteDeferred = [this](int32_t Record) {
    return Record <= FTransactionRecordLocks.BitCount() && FTransactionRecordLocks.BitSet(Record) &&
           !FRecordLocks.BitSet(Record) && !FSharedRecordLocks.BitSet(Record);
  };
  TDataFile& dataFile = FTable.DataFile();
  for (int32_t record = 0; FTransactionRecordLocks.NextBitSet(record);) {
    if (!byteDeferred(record)) continue;
    int32_t last = record;
    while (byteDeferred(last + 1)) ++last;
    if (last > record && dataFile.UnlockRecords(record, last))
      for (int32_t number = record; number <= last; ++number)
        FTransactionRecordLocks.ClearBit(number);
    record = last;
  }
}

// For transaction locks the reservation goes first, then the byte runs, then the remaining records
// one by one. If the table is still in a transaction, nothing is released: UnlockRecord and
// UnlockTable merely keep the locks deferred. With TransactionLocks false inside a transaction,
// the held records move to the transaction set.
void TTableLocks::UnlockAll(bool TransactionLocks) {
  if (TransactionLocks) {
    if (TSharedRecordLocks* shared = SharedLocks())
      shared->CancelReservation(FDataTableLocks->TableID());
    FNoReservationBefore = 0;
    ReleaseDeferredByteRuns();
  }
  const TDataBitmap& records = TransactionLocks ? FTransactionRecordLocks : FRecordLocks;
  // UnlockRecord may clear the bit just visited; the search continues beyond that number, so the
  // loop still ends. An error leaves the later records locked.
  for (int32_t record = 0; records.NextBitSet(record);) UnlockRecord(record);
  if (TransactionLocks ? FTransactionTableLock : FTableLock) UnlockTable();
}

bool TTableLocks::TakeTableBytes() {
  TDataFile& dataFile = FTable.DataFile();
  if (!dataFile.LockTable()) return false;
  TSharedRecordLocks* shared = SharedLocks();
  if (shared == nullptr) return true;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // This also withdraws other owners' reservations anywhere in the table, so their next claims
  // have to test the bytes now held.
  if (!shared->TableHeldElsewhere(FDataTableLocks->TableID(), OwnerAlive())) return true;
  dataFile.UnlockTable();
  return false;
}

void TTableLocks::LockTableBytes() {
  for (int32_t retry = 0; !TakeTableBytes();) {
    if (++retry > FTable.LockRetries()) RaiseError(ARCA_LOCKED);
    LockRetryWait(FTable.LockWait());
  }
}

bool TTableLocks::LockTable() {
  if (FTableLock || AnyBitSet(FRecordLocks) || AnyBitSet(FTransactionRecordLocks))
    RaiseError(ARCA_LOCKED);
  RefuseUnseenLocks(ARCA_LOCKED);
  bool result = false;
  // A table lock deferred by the transaction still holds its bytes, so it is taken back without an
  // attempt or change detection.
  if (!FTransactionTableLock) {
    LockTableBytes();
    if (FDataTableLocks == nullptr || FDataTableLocks->LockStates() == 0) {
      try {
        result = FTable.PerformChangeDetection();
      } catch (...) {
        // FTableLock is not set yet, so without this unlock the bytes would stay held with nothing
        // recording them.
        FTable.DataFile().UnlockTable();
        throw;
      }
    }
  }
  FTableLock = true;
  return result;
}

// A deferred lock keeps all the bytes, and FTransactionTableLock makes LockRecord and UnlockRecord
// do nothing just as FTableLock does. Outside a transaction one unlock ends both kinds.
void TTableLocks::UnlockTable() {
  if (!FTableLock && !FTransactionTableLock) RaiseError(ARCA_UNLOCKFAILED);
  if (FTable.InTransaction()) {
    FTransactionTableLock = true;
  } else {
    if (!FTable.DataFile().UnlockTable()) RaiseError(ARCA_UNLOCKFAILED);
    FTransactionTableLock = false;
  }
  FTableLock = false;
}

bool TTableLocks::LockSemaphore(int32_t SemaphoreNumber) {
  if (SemaphoreNumber < 1 || SemaphoreNumber > FSemaphoreLocks.BitCount()) return false;
  TDataFile& dataFile = FTable.DataFile();
  for (int32_t retry = 0; !dataFile.LockSemaphore(SemaphoreNumber);) {
    if (++retry > FTable.LockRetries()) return false;
    LockRetryWait(FTable.LockWait());
  }
  FSemaphoreLocks.SetBit(SemaphoreNumber);
  return true;
}

bool TTableLocks::UnlockSemaphore(int32_t SemaphoreNumber) {
  // A semaphore this table does not hold is left alone: its byte may be another session's.
  if (!SemaphoreIsLocked(SemaphoreNumber)) return false;
  if (!FTable.DataFile().UnlockSemaphore(SemaphoreNumber)) return false;
  FSemaphoreLocks.ClearBit(SemaphoreNumber);
  return true;
}

// A semaphore whose unlock fails keeps its bit and is passed over, so the loop ends and the others
// are still released.
void TTableLocks::UnlockAllSemaphores() {
  for (int32_t semaphore = 0; FSemaphoreLocks.NextBitSet(semaphore);) UnlockSemaphore(semaphore);
}

// The range test precedes the bit test because the bitmap grows only when records are locked: with
// 8192 bits, record 9000 is simply not locked.
bool TTableLocks::CheckForRecordLock(int32_t RecordNumber) const {
  return RecordNumber >= 1 && RecordNumber <= FRecordLocks.BitCount() &&
         FRecordLocks.BitSet(RecordNumber);
}

bool TTableLocks::CheckForTransactionRecordLock(int32_t RecordNumber) const {
  return RecordNumber >= 1 && RecordNumber <= FTransactionRecordLocks.BitCount() &&
         FTransactionRecordLocks.BitSet(RecordNumber);
}

bool TTableLocks::RecordIsLocked(int32_t RecordNumber) const {
  return RecordNumber != 0 && CheckForRecordLock(RecordNumber);
}

bool TTableLocks::SemaphoreIsLocked(int32_t SemaphoreNumber) const {
  return SemaphoreNumber >= 1 && SemaphoreNumber <= FSemaphoreLocks.BitCount() &&
         FSemaphoreLocks.BitSet(SemaphoreNumber);
}

}  // namespace arca
