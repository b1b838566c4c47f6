/*
 * Coordinates the users of one data directory through byte-range locks on a shared lock file,
 * which also stores the table names; a name's position gives the table its ID. Open creates or
 * opens the file, loads the list, joins the shared change counters and lets the commit journal
 * recover. Shared use takes one random byte of a range and exclusive use takes the whole range,
 * both through the primitives at the end. With FReadOnly set those primitives succeed without
 * locking, and the list is neither read nor written.
 */
#include "dbengine/storage/lock_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "dbengine/storage/change_counters.h"
#include "dbengine/storage/commit_journal.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/engine/engine_link.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/os/os_files.h"
#include "dbengine/storage/table_locks.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "platform/rtl/string_list.h"

namespace arca {

namespace {

// Attempts of the list locks, whatever the engine's lock settings.
constexpr int32_t kListLockRetries = 32768;
// In milliseconds; 32768 waits of 3 ms come to about 98 seconds before the lock counts as refused.
constexpr uint32_t kListLockWaitTime = 3;

// Attempts of each phase of Open.
constexpr int32_t kMemoryOpenRetries = 32768;
// About 164 seconds of waiting per phase.
constexpr uint32_t kMemoryOpenWaitTime = 5;
constexpr int32_t kDiskOpenRetries = 10;
// About one second of waiting per phase.
constexpr uint32_t kDiskOpenWaitTime = 100;

// The update count in four bytes, then the list size in four; that size includes its own four
// bytes.
constexpr int32_t kListHeaderSize = 8;
// The trusting, blind and mapping slot regions, each this long, lie below the journal byte, and
// the segment byte below them.
constexpr int64_t kCounterSlotRange = 0xFFFF;
// The longest list a lock file can hold: 4096 names of 255 bytes with their length bytes.
constexpr int32_t kMaxListBytes = kMaxDataTableLocks * 256;

// The length is stored in one byte, so longer names are cut to 255. The size kept in FListSize and
// the bytes written must both use this value, or the list would not fit its buffer.
int32_t StoredNameLength(const std::string& Name) {
  return static_cast<int32_t>(std::min<size_t>(255, Name.size()));
}

// Creates an empty operating-system file unless a file of that name (ignoring case) exists; the
// folder is synced so that the file survives. True when the file exists afterwards.
bool CreateNewPhysicalFile(const std::string& Name) {
  const std::string path = OSFindFileName(Name);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  // O_EXCL lets just one of several simultaneous creators succeed; the others get EEXIST, which is
  // as good, since the file is there.
  if (fd < 0) return errno == EEXIST;
  close(fd);
  const size_t delimiter = path.rfind('/');
  // The slash stays in the folder name, so a file directly under the root gives "/" and not an
  // empty path.
  const std::string folderName =
      delimiter == std::string::npos ? "." : path.substr(0, delimiter + 1);
  const int folder = open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return true;
}

}  // namespace

void LockRetryWait(uint32_t WaitTime) {
  if (WaitTime == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(WaitTime));
}

TDataDirectoryLocks::TDataDirectoryLocks(TDataDirectoryLocksOwner& DataDirectory)
    : FDataDirectory(DataDirectory),
      FLockFile(DataDirectory.DataEngine()),
      FCommitJournal(std::make_unique<TCommitJournal>(*this)) {}

TDataDirectoryLocks::~TDataDirectoryLocks() {
  // Leaving the counters takes and frees locks in the lock file, so it must come before the file
  // closes. The journal and the table entries were built with a reference to this object and go
  // while it is still whole.
  LeaveChangeCounters();
  FCommitJournal.reset();
  FDataTableLocksList.clear();
  FLockFile.CloseFile();
}

void TDataDirectoryLocks::RaiseError(TEngineErrorCode ErrorCode) const {
  DataEngine().RaiseError(ErrorCode, {}, {}, ProperDataDirectoryName());
}

// --- Open ---

void TDataDirectoryLocks::Open() {
  const bool inMemory = FDataDirectory.InMemory();
  FLockFile.SetFileName(FDataDirectory.Directory() + DataEngine().LockFileName());
  FLockFile.SetInMemory(inMemory);
  FLockFile.SetHidden(true);
  FLockFile.SetExclusive(false);
  const int32_t retries = inMemory ? kMemoryOpenRetries : kDiskOpenRetries;
  const uint32_t waitTime = inMemory ? kMemoryOpenWaitTime : kDiskOpenWaitTime;

  // Ends as soon as the file exists, whoever created it. Running out of retries raises nothing;
  // the state of the file is judged after the next phase.
  for (int32_t retry = 0; !FLockFile.Exists();) {
    if (CreateLockFile()) break;
    if (++retry > retries) break;
    LockRetryWait(waitTime);
  }

  for (int32_t retry = 0; FLockFile.Exists();) {
    try {
      FLockFile.OpenFile();
      // Must be settled before the list is loaded, because the lock primitives and the list
      // routines all test it.
      FReadOnly = FLockFile.MarkedReadOnly() || FLockFile.ReadOnly();
      LoadDataTableLocks();
      break;
    } catch (const EEngineError&) {
      // Another process may be creating or repairing the file: try again after the wait.
      FLockFile.CloseFile();
    }
    if (++retry > retries) break;
    LockRetryWait(waitTime);
  }

  // Without an open file there is nothing to lock, so the manager goes on as read-only.
  if (!FLockFile.IsOpen()) FReadOnly = true;
  // LockSlot never leaves a slot at 0, so a nonzero FCounterSlot shows that an earlier Open has
  // already been through the joining.
  if (!FReadOnly && !inMemory && FChangeCounters == nullptr && FCounterSlot == 0)
    JoinChangeCounters();
  try {
    FCommitJournal->RecoverIfHot();
  } catch (const EEngineError&) {
    // Opening a table recovers again and raises the failure there.
  }
}

int64_t TDataDirectoryLocks::JournalLockOffset() const {
  // The single byte just below the range that TransWriteLockDataDirectory locks.
  return DataEngine().TransWriteLockByte() - DataEngine().TransWriteLockRange() - 1;
}

bool TDataDirectoryLocks::SlotRegionFree(int64_t Base) {
  // One attempt at the whole region succeeds only if nobody else holds a slot in it. The answer
  // holds for that moment only, so callers first take a lock that keeps it meaningful. They must
  // hold no slot of their own in the region, as the unlock covers all of it.
  if (!LockRange(0, 0, kCounterSlotRange, Base)) return false;
  UnlockRange(kCounterSlotRange, Base);
  return true;
}

int64_t TDataDirectoryLocks::CounterSlotBase(int32_t Region) const {
  // Regions count from 1: region 1 ends just below the journal byte and region 2 starts 65535
  // bytes lower than region 1.
  return JournalLockOffset() - Region * kCounterSlotRange;
}

int64_t TDataDirectoryLocks::SegmentLockOffset() const {
  return CounterSlotBase(kMappingSlots) - 1;
}

int64_t TDataDirectoryLocks::OwnerLockOffset(int32_t Owner) const {
  // Owner 0 has the byte just below the segment byte, owner 5 the one five lower.
  return SegmentLockOffset() - 1 - Owner;
}

TSharedRecordLocks* TDataDirectoryLocks::SharedRecordLocks() const {
  return FChangeCounters != nullptr ? &FChangeCounters->RecordLocks() : nullptr;
}

bool TDataDirectoryLocks::OwnerAlive(int32_t Owner) {
  // An owner keeps its byte locked from its claim until it leaves, so a byte that can be locked
  // has no living owner. Another manager probing the byte at the same moment makes it look alive,
  // which errs on the side of keeping the owner's locks.
  if (!LockRange(0, 0, 1, OwnerLockOffset(Owner))) return true;
  UnlockRange(1, OwnerLockOffset(Owner));
  return false;
}

void TDataDirectoryLocks::JoinChangeCounters() {
  const TDataEngine& engine = DataEngine();
  const int64_t trustingBase = CounterSlotBase(kTrustingSlots);
  const int64_t blindBase = CounterSlotBase(kBlindSlots);
  const int64_t mappingBase = CounterSlotBase(kMappingSlots);
  // Under the segment byte nobody removes the segment while this manager joins it.
  if (LockRange(engine.ReadLockRetries(), engine.ReadLockWaitTime(), 1, SegmentLockOffset())) {
    // No mapping slot is held, so nobody uses a segment that may still be there; Open is told that
    // this manager is the first user.
    const bool first = SlotRegionFree(mappingBase);
    FChangeCounters = TChangeCounters::Open(OSFindFileName(FLockFile.FileName()), first);
    if (FChangeCounters != nullptr &&
        !LockSlot(FMappingSlot, engine.ReadLockRetries(), engine.ReadLockWaitTime(), mappingBase)) {
      // Without a mapping slot others could not see that the segment is in use, so it is given up
      // again.
      if (first) FChangeCounters->Remove();
      FChangeCounters.reset();
    }
    UnlockRange(1, SegmentLockOffset());
  }
  if (FChangeCounters != nullptr) {
    // Writes raise the counters from now on; reads trust them only while no blind writer exists.
    FTrustCounters =
        LockSlot(FCounterSlot, engine.ReadLockRetries(), engine.ReadLockWaitTime(), trustingBase) &&
        SlotRegionFree(blindBase);
    if (!FTrustCounters) {
      // The segment stays mapped, but this manager neither trusts its counters nor claims an owner
      // number.
      UnlockSlot(FCounterSlot, trustingBase);
      return;
    }
    // Record locks go to the segment only where every other writer checks them there.
    for (int32_t owner = 0; owner < TSharedRecordLocks::kOwners; ++owner) {
      // The first free byte gives the owner number, and it stays locked as the sign of life that
      // OwnerAlive tests. If all are taken, no number is claimed.
      if (!LockRange(0, 0, 1, OwnerLockOffset(owner))) continue;
      FChangeCounters->RecordLocks().Claim(owner);
      FOwner = owner;
      break;
    }
    return;
  }
  // Reached when the segment could not be joined: the manager registers as a blind writer, which
  // is allowed only while nobody trusts the counters.
  if (LockSlot(FCounterSlot, engine.ReadLockRetries(), engine.ReadLockWaitTime(), blindBase) &&
      SlotRegionFree(trustingBase))
    return;
  // Readers that trust the counters would miss this manager's writes: it reads with its locks
  // and writes nothing.
  UnlockSlot(FCounterSlot, blindBase);
  FWritesRefused = true;
}

void TDataDirectoryLocks::LeaveChangeCounters() {
  if (FChangeCounters == nullptr) return;
  const TDataEngine& engine = DataEngine();
  const int64_t mappingBase = CounterSlotBase(kMappingSlots);
  if (FOwner >= 0) {
    // The record locks go before the owner byte, so that whoever takes the number next does not
    // meet them.
    FChangeCounters->RecordLocks().Release();
    UnlockRange(1, OwnerLockOffset(FOwner));
    FOwner = -1;
  }
  const bool guarded =
      LockRange(engine.ReadLockRetries(), engine.ReadLockWaitTime(), 1, SegmentLockOffset());
  // Given up before the region is tested below, since that test must not cover a slot of this
  // manager.
  UnlockSlot(FMappingSlot, mappingBase);
  // Without the segment byte the segment stays: the next first user replaces it.
  if (guarded) {
    // No mapping slot is left, so this was the last user.
    if (SlotRegionFree(mappingBase)) FChangeCounters->Remove();
    UnlockRange(1, SegmentLockOffset());
  }
  FChangeCounters.reset();
  FTrustCounters = false;
}

bool TDataDirectoryLocks::CreateLockFile() {
  if (!FLockFile.InMemory()) return CreateNewPhysicalFile(FLockFile.FileName());
  // Replacing a registered in-memory lock file is harmless: it is registered without a handle
  // only between its creation (empty) and its first open, or when no folder uses it.
  try {
    FLockFile.CreateFile();
  } catch (const EEngineError&) {
    return false;
  }
  // Open opens the file itself. Still empty, it fails the header read in ReadDataTableLocks and so
  // gets its first list through the repair.
  FLockFile.CloseFile();
  return true;
}

void TDataDirectoryLocks::LoadDataTableLocks() {
  ReadLockLockFile();
  bool intact = false;
  try {
    intact = ReadDataTableLocks();
  } catch (...) {
    // The result is ignored so that the first error is the one reported.
    UnlockSlot(FLockSlot, DataEngine().FileLockByte() - DataEngine().FileLockRange());
    throw;
  }
  // Released before the write lock is sought: two managers that each kept a read byte while
  // waiting for the whole range would block each other.
  ReadUnlockLockFile();
  if (intact) return;
  // Empty, short or never completed: whoever holds the write lock first repairs it.
  WriteLockLockFile();
  try {
    // Read again, because another manager may have repaired the list between the two locks.
    if (!ReadDataTableLocks()) RepairDataTableLocks();
  } catch (...) {
    UnlockRange(DataEngine().FileLockRange(),
                DataEngine().FileLockByte() - DataEngine().FileLockRange());
    throw;
  }
  WriteUnlockLockFile();
}

// --- The table list ---

TDataTableLocks* TDataDirectoryLocks::AddDataTable(const std::string& TableName) {
  WriteLockLockFile();
  TDataTableLocks* result = nullptr;
  try {
    // The list is brought up to date under the write lock, so a new table gets the next ID after
    // those other managers have added.
    if (!ReadDataTableLocks()) RepairDataTableLocks();
    const int32_t index = FindDataTable(TableName);
    if (index >= 0) {
      // The list owns the entry; the pointer stays good while the list grows, as entries are held
      // by unique_ptr.
      result = FDataTableLocksList[index].get();
    } else {
      CheckTableLimit();
      AppendDataTableLocks(TableName);
      try {
        WriteDataTableLocks();
      } catch (...) {
        // The ID was not given out: nobody may hold it for another table.
        FListSize -= 1 + StoredNameLength(TableName);
        FDataTableLocksList.pop_back();
        throw;
      }
      result = FDataTableLocksList.back().get();
    }
  } catch (...) {
    UnlockRange(DataEngine().FileLockRange(),
                DataEngine().FileLockByte() - DataEngine().FileLockRange());
    throw;
  }
  WriteUnlockLockFile();
  return result;
}

// Returns the position, one less than the table ID, or -1. Names that differ only in accents count
// as different tables.
int32_t TDataDirectoryLocks::FindDataTable(std::string_view TableName) const {
  const int32_t count = static_cast<int32_t>(FDataTableLocksList.size());
  for (int32_t index = 0; index < count; ++index)
    if (CompareTextInsensitive(FDataTableLocksList[index]->TableName(), TableName) == 0)
      return index;
  return -1;
}

void TDataDirectoryLocks::CheckTableLimit() const {
  if (FDataTableLocksList.size() >= static_cast<size_t>(kMaxDataTableLocks))
    RaiseError(ARCA_DATABASEFULL);
}

void TDataDirectoryLocks::AppendDataTableLocks(const std::string& TableName) {
  // The ID is the position plus one, and every manager counts the same positions in the file, so
  // entries must not be reordered or taken out of the middle.
  const int32_t tableID = static_cast<int32_t>(FDataTableLocksList.size()) + 1;
  FDataTableLocksList.push_back(std::make_unique<TDataTableLocks>(*this, tableID, TableName));
  FListSize += 1 + StoredNameLength(TableName);
}

void TDataDirectoryLocks::BuildDataTableLocks() {
  platform::TStringList names;
  FDataDirectory.ListTableNames(names);
  // Names beyond the limit are left out; the order in which the directory lists the tables sets
  // their IDs.
  const int32_t count = std::min(names.Count(), kMaxDataTableLocks);
  for (int32_t index = 0; index < count; ++index) AppendDataTableLocks(names.Strings(index));
}

bool TDataDirectoryLocks::ReadDataTableLocks() {
  // Reported as intact so that no caller starts a repair it could not write.
  if (FReadOnly) return true;
  TFileSectionLock section(FLockFile);
  uint8_t header[kListHeaderSize];
  FLockFile.Seek(0, 0);
  if (FLockFile.Read(header, kListHeaderSize, true) < kListHeaderSize) return false;
  const int32_t updateCount = LoadFieldValue<int32_t>(header);
  const int32_t listSize = LoadFieldValue<int32_t>(header + 4);
  // Same count and size as the copy in memory, so the names need no reading. A count of 0 never
  // matches, as it marks a list whose writing was not completed.
  if (updateCount != 0 && updateCount == FUpdateCount && listSize == FListSize) return true;
  FUpdateCount = updateCount;
  // The size includes its own four bytes, so a smaller value cannot be real.
  if (listSize < 4) return false;
  // Limits the buffer to 1048576 bytes, whatever a damaged size field says.
  const int32_t wanted = std::min(listSize - 4, kMaxListBytes);
  std::vector<uint8_t> buffer(static_cast<size_t>(wanted));
  const int32_t got = wanted > 0 ? FLockFile.Read(buffer.data(), wanted, true) : 0;
  // Positions up to the list's count keep their entries; the names are not compared.
  int32_t position = 0;
  int32_t tableID = 1;
  while (position < got && tableID <= kMaxDataTableLocks) {
    const int32_t length = buffer[static_cast<size_t>(position)];
    // A name cut off by the end of the data is not added.
    if (position + 1 + length > got) break;
    if (tableID > static_cast<int32_t>(FDataTableLocksList.size()))
      AppendDataTableLocks(
          std::string(reinterpret_cast<const char*>(buffer.data()) + position + 1, length));
    position += 1 + length;
    ++tableID;
  }
  // Intact means a completed write, all announced bytes present and names that fill them exactly.
  // A size of 8 leaves 4 bytes: the length 3 and the name ABC end at position 4, as required.
  return updateCount != 0 && got == listSize - 4 && position == got;
}

void TDataDirectoryLocks::RepairDataTableLocks() {
  // Entries already known keep their IDs; the directory is consulted only when there are none. The
  // caller must hold the list's write lock.
  if (FDataTableLocksList.empty()) BuildDataTableLocks();
  WriteDataTableLocks();
}

void TDataDirectoryLocks::WriteDataTableLocks() {
  if (FReadOnly) return;
  // The new count is what makes other managers read the list again.
  const int32_t updateCount = NextIDValue(FUpdateCount);
  std::vector<uint8_t> list(static_cast<size_t>(FListSize));
  StoreFieldValue<int32_t>(list.data(), FListSize);
  size_t position = 4;
  for (const std::unique_ptr<TDataTableLocks>& entry : FDataTableLocksList) {
    const int32_t length = StoredNameLength(entry->TableName());
    list[position++] = static_cast<uint8_t>(length);
    std::memcpy(list.data() + position, entry->TableName().data(), static_cast<size_t>(length));
    position += static_cast<size_t>(length);
  }
  uint8_t count[4];
  StoreFieldValue<int32_t>(count, updateCount);
  TFileSectionLock section(FLockFile);
  // The list goes in first and the count last, so a new file whose writing breaks off still has
  // count 0 and is repaired by the next user.
  FLockFile.Seek(4, 0);
  FLockFile.Write(list.data(), static_cast<int32_t>(list.size()));
  FLockFile.Seek(0, 0);
  FLockFile.Write(count, 4);
  FLockFile.Flush();
  // Set only after the writes, so that an exception leaves the old count in memory.
  FUpdateCount = updateCount;
}

// --- List locks ---

void TDataDirectoryLocks::ReadLockLockFile() {
  // A reader locks one byte of the range that a writer needs whole, so readers work side by side
  // while a writer waits for them. FileLockRange must therefore reach the highest slot number.
  if (!LockSlot(FLockSlot, kListLockRetries, kListLockWaitTime,
                DataEngine().FileLockByte() - DataEngine().FileLockRange()))
    RaiseError(ARCA_LOCKREADLOCK);
}

void TDataDirectoryLocks::ReadUnlockLockFile() {
  if (!UnlockSlot(FLockSlot, DataEngine().FileLockByte() - DataEngine().FileLockRange()))
    RaiseError(ARCA_LOCKREADUNLOCK);
}

void TDataDirectoryLocks::WriteLockLockFile() {
  if (!LockRange(kListLockRetries, kListLockWaitTime, DataEngine().FileLockRange(),
                 DataEngine().FileLockByte() - DataEngine().FileLockRange()))
    RaiseError(ARCA_LOCKWRITELOCK);
}

void TDataDirectoryLocks::WriteUnlockLockFile() {
  if (!UnlockRange(DataEngine().FileLockRange(),
                   DataEngine().FileLockByte() - DataEngine().FileLockRange()))
    RaiseError(ARCA_LOCKWRITEUNLOCK);
}

// --- Database locks ---

void TDataDirectoryLocks::TransLockDataDirectory() {
  const TDataEngine& engine = DataEngine();
  if (!LockRange(engine.TransLockRetries(), engine.TransLockWaitTime(), engine.TransLockRange(),
                 engine.TransLockByte() - engine.TransLockRange()))
    RaiseError(ARCA_TRANSLOCK);
  // The tables are marked only once the range is held, so a refused lock leaves their states
  // unchanged.
  for (const std::unique_ptr<TDataTableLocks>& entry : FDataTableLocksList)
    entry->AddLockState(lsTransLocked);
}

void TDataDirectoryLocks::TransUnlockDataDirectory() {
  const TDataEngine& engine = DataEngine();
  if (!UnlockRange(engine.TransLockRange(), engine.TransLockByte() - engine.TransLockRange()))
    RaiseError(ARCA_TRANSUNLOCK);
  for (auto entry = FDataTableLocksList.rbegin(); entry != FDataTableLocksList.rend(); ++entry)
    (*entry)->RemoveLockState(lsTransLocked);
}

void TDataDirectoryLocks::TransWriteLockDataDirectory() {
  const TDataEngine& engine = DataEngine();
  if (!LockRange(engine.WriteLockRetries(), engine.WriteLockWaitTime(),
                 engine.TransWriteLockRange(),
                 engine.TransWriteLockByte() - engine.TransWriteLockRange()))
    RaiseError(ARCA_TRANSLOCK);
  for (const std::unique_ptr<TDataTableLocks>& entry : FDataTableLocksList) {
    entry->AddLockState(lsWriteLocked);
    // Begun only under the lock, for every table in the list, since the transaction may write to
    // any of them.
    entry->BeginCountedWrite();
  }
}

void TDataDirectoryLocks::TransWriteUnlockDataDirectory() {
  const TDataEngine& engine = DataEngine();
  // The counted writes end while the range is still locked, so the next holder finds them
  // finished.
  for (const std::unique_ptr<TDataTableLocks>& entry : FDataTableLocksList)
    entry->EndCountedWrite();
  if (!UnlockRange(engine.TransWriteLockRange(),
                   engine.TransWriteLockByte() - engine.TransWriteLockRange()))
    RaiseError(ARCA_TRANSUNLOCK);
  for (const std::unique_ptr<TDataTableLocks>& entry : FDataTableLocksList)
    entry->RemoveLockState(lsWriteLocked);
}

// --- Lock primitives ---

bool TDataDirectoryLocks::LockSlot(uint16_t& Slot, int32_t Retries, uint32_t WaitTime,
                                   int64_t Base) {
  TDataEngine& engine = DataEngine();
  // Slot 0 is never used: it stands for no slot, and slot 1 is the byte at Base itself.
  Slot = static_cast<uint16_t>(std::max(1, engine.Random(65535)));
  if (FReadOnly) return true;
  for (int32_t retry = 0;;) {
    if (FLockFile.LockRegion(static_cast<uint64_t>(Base + Slot - 1), 1, true)) return true;
    // Retries counts the attempts after the first, so 0 means a single try.
    if (++retry > Retries) return false;
    // Another holder may keep the refused byte for long, so the next attempt picks a new one.
    Slot = static_cast<uint16_t>(std::max(1, engine.Random(65535)));
    LockRetryWait(WaitTime);
  }
}

bool TDataDirectoryLocks::UnlockSlot(uint16_t Slot, int64_t Base) {
  if (FReadOnly) return true;
  return FLockFile.LockRegion(static_cast<uint64_t>(Base + Slot - 1), 1, false);
}

bool TDataDirectoryLocks::LockRange(int32_t Retries, uint32_t WaitTime, int64_t Length,
                                    int64_t Offset) {
  if (FReadOnly) return true;
  for (int32_t retry = 0;;) {
    if (FLockFile.LockRegion(static_cast<uint64_t>(Offset), static_cast<uint64_t>(Length), true))
      return true;
    if (++retry > Retries) return false;
    LockRetryWait(WaitTime);
  }
}

bool TDataDirectoryLocks::UnlockRange(int64_t Length, int64_t Offset) {
  // Matches LockRange, which took nothing in this mode.
  if (FReadOnly) return true;
  return FLockFile.LockRegion(static_cast<uint64_t>(Offset), static_cast<uint64_t>(Length), false);
}

}  // namespace arca
