/*
 * Tests the lock file that sessions share in one table folder: the list of table names in it and
 * the byte-range locks taken on it. Most tests open several TTestLocks on one folder as separate
 * sessions, and many read or write the raw bytes to check a result or set up a state. A name's
 * place in the list gives its table ID, and the ID gives the offsets to lock, so sessions must
 * agree on the list before their locks can exclude each other. The parameterised tests run on disk
 * and in memory, the read-only ones on disk, and the attempt counts in memory.
 */
#include "dbengine/storage/lock_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/io/engine_file.h"
#include "dbengine/storage/table_locks.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "tests/dbengine/support/engine_fixture.h"
#include "tests/dbengine/support/file_test_folder.h"
#include "tests/dbengine/support/lock_test_support.h"

namespace arca {
namespace {

using test_support::ErrorCodeOf;
using test_support::TTestLocks;

// The bytes of a lock file holding these names under that update count.
std::string LockFileBytes(int32_t UpdateCount, const std::vector<std::string>& Names) {
  std::string entries;
  for (const std::string& name : Names) {
    // An entry is one length byte followed by the name, with no terminator, so a name can have at
    // most 255 bytes.
    entries.push_back(static_cast<char>(name.size()));
    entries += name;
  }
  std::string bytes(8, '\0');
  StoreFieldValue<int32_t>(bytes.data(), UpdateCount);
  // The size field counts its own four bytes but not the update count before it. For "alpha",
  // "Beta" and "Gamma" the entries take 6 + 5 + 6 = 17 bytes, so the field holds 21 and the file
  // is 25 bytes long.
  StoreFieldValue<int32_t>(bytes.data() + 4, static_cast<int32_t>(entries.size() + 4));
  return bytes + entries;
}

// Gives -1 when the four count bytes are not all there, so a cut-off file fails the comparisons
// made with the result.
int32_t UpdateCountOf(const std::string& Bytes) {
  return Bytes.size() < 4 ? -1 : LoadFieldValue<int32_t>(Bytes.data());
}

// The names of a complete lock file; empty when it is not complete.
std::vector<std::string> NamesOf(const std::string& Bytes) {
  std::vector<std::string> names;
  if (Bytes.size() < 8) return names;
  // The size field sits at offset 4 and includes itself, so the list ends at 4 plus its value. A
  // stored 0 gives 4, which cannot equal a file size of 8 or more, and the file counts as
  // incomplete.
  const size_t end = 4 + static_cast<size_t>(LoadFieldValue<int32_t>(Bytes.data() + 4));
  if (end != Bytes.size()) return {};
  for (size_t position = 8; position < end;) {
    // The cast to uint8_t matters where char is signed: a length byte above 127 would otherwise
    // become a huge size_t.
    const size_t length = static_cast<uint8_t>(Bytes[position]);
    // A length byte that reaches past the list makes the whole result empty, not just shorter, so
    // a test cannot mistake a broken list for a short one.
    if (position + 1 + length > end) return {};
    names.push_back(Bytes.substr(position + 1, length));
    position += 1 + length;
  }
  return names;
}

// Reads the names from an open manager and checks on the way that the table IDs run 1, 2, 3 and so
// on in list order.
std::vector<std::string> NamesOf(TDataDirectoryLocks& Locks) {
  std::vector<std::string> names;
  for (const auto& entry : Locks.DataTableLocksList()) {
    EXPECT_EQ(entry->TableID(), static_cast<int32_t>(names.size()) + 1);
    names.push_back(entry->TableName());
  }
  return names;
}

// A folder on disk or of the in-memory database, with raw access to its files.
class LockFileTest : public test_support::ArcaEngineTest,
                     public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ArcaEngineTest::SetUp();
    ASSERT_TRUE(FFolder.Valid());
    // With two retries a refused lock is tried three times before its error comes, which keeps the
    // many expected refusals short.
    test_support::SetLockFileRetries(Engine(), 2);
  }

  bool InMemory() const { return GetParam(); }
  std::string Directory() const { return InMemory() ? "mem/" : FFolder.Path() + "/"; }
  std::string LockFileName() const { return Directory() + "arca.lck"; }

  // Every call builds a manager of its own on the same folder, so two results behave as two
  // sessions. The caller owns the manager.
  std::unique_ptr<TTestLocks> OpenLocks() {
    return std::make_unique<TTestLocks>(Engine(), Directory(), InMemory());
  }

  // Creates an (empty) data file, so that the folder lists the table.
  void MakeTable(const std::string& Name) {
    TEngineFile file(Engine());
    file.SetInMemory(InMemory());
    file.SetFileName(Directory() + Name + ".dat");
    file.CreateFile();
  }

  std::string ReadRaw(const std::string& Name) {
    TEngineFile file(Engine());
    file.SetInMemory(InMemory());
    file.SetFileName(Name);
    file.OpenFile();
    std::string bytes(static_cast<size_t>(file.GetSize()), '\0');
    file.Seek(0, 0);
    if (!bytes.empty()) file.Read(bytes.data(), static_cast<int32_t>(bytes.size()), false);
    return bytes;
  }

  // Writes the whole file, sharing it with any manager that has it open.
  void WriteRaw(const std::string& Name, const std::string& Bytes) {
    TEngineFile file(Engine());
    file.SetInMemory(InMemory());
    file.SetFileName(Name);
    // An existing file is opened and overwritten in place, because managers that already hold it
    // open must see the new bytes at their next access.
    if (file.Exists()) {
      file.OpenFile();
    } else {
      file.CreateFile();
    }
    file.Seek(0, 0);
    if (!Bytes.empty()) file.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    // The damage cases put a shorter file over a longer one, so the old tail must be gone after
    // this zero-length write, made at the position where the new bytes end.
    file.Write(nullptr, 0);
  }

  TFileTestFolder FFolder;
};

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, LockFileTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Memory" : "Disk";
                         });

// The tables are created out of order on purpose. The expected list is sorted without regard to
// case; plain byte order would put "Beta" and "Gamma" before "alpha". A newly created file starts
// with update count 1.
TEST_P(LockFileTest, OpenCreatesTheListOfTheFolderTablesInListingOrder) {
  MakeTable("Beta");
  MakeTable("alpha");
  MakeTable("Gamma");
  auto locks = OpenLocks();
  EXPECT_FALSE((*locks)->ReadOnly());
  const std::vector<std::string> expected = {"alpha", "Beta", "Gamma"};
  EXPECT_EQ(NamesOf(**locks), expected);
  EXPECT_EQ(ReadRaw(LockFileName()), LockFileBytes(1, expected));

  // A second session reads the same list.
  auto second = OpenLocks();
  EXPECT_EQ(NamesOf(**second), expected);
}

TEST_P(LockFileTest, TableNamesAreFoundIgnoringCaseByOneFixedFolding) {
  MakeTable("Orders");
  auto locks = OpenLocks();
  TDataTableLocks* customer = (*locks)->AddDataTable("Customer");
  EXPECT_EQ(customer->TableID(), 2);
  // A name that differs only in case gives back the very same object, so one table never gets two
  // IDs.
  EXPECT_EQ((*locks)->AddDataTable("CUSTOMER"), customer);
  EXPECT_EQ((*locks)->AddDataTable("customer"), customer);
  EXPECT_EQ((*locks)->AddDataTable("ORDERS")->TableID(), 1);
  // Windows-1252 accented letters fold too ("Città" and "CITTÀ"); an accent is not a case.
  TDataTableLocks* citta = (*locks)->AddDataTable("Citt\xE0");
  EXPECT_EQ(citta->TableID(), 3);
  EXPECT_EQ((*locks)->AddDataTable("CITT\xC0"), citta);
  EXPECT_EQ((*locks)->AddDataTable("Citta")->TableID(), 4);
  // FindDataTable answers with the zero-based place in the list, while TableID is that place plus
  // one: "Citta" has ID 4 and is found at 3. That leaves -1 free for a name not in the list.
  EXPECT_EQ((*locks)->FindDataTable("cItTa"), 3);
  EXPECT_EQ((*locks)->FindDataTable("Missing"), -1);

  // The file keeps each name as it was first spelled; later spellings leave no trace in it.
  const std::vector<std::string> expected = {"Orders", "Customer", "Citt\xE0", "Citta"};
  EXPECT_EQ(NamesOf(ReadRaw(LockFileName())), expected);
  auto reopened = OpenLocks();
  EXPECT_EQ(NamesOf(**reopened), expected);
}

TEST_P(LockFileTest, SessionsAgreeOnTheIDsTheyAdd) {
  auto first = OpenLocks();
  auto second = OpenLocks();
  EXPECT_EQ((*first)->AddDataTable("X")->TableID(), 1);
  // The second session reads the first one's entry before it appends its own.
  EXPECT_EQ((*second)->AddDataTable("Y")->TableID(), 2);
  EXPECT_EQ(NamesOf(**second), (std::vector<std::string>{"X", "Y"}));
  EXPECT_EQ((*first)->AddDataTable("y")->TableID(), 2);
  EXPECT_EQ((*first)->AddDataTable("Z")->TableID(), 3);
  EXPECT_EQ((*second)->AddDataTable("z")->TableID(), 3);
  // Creation gives count 1, and adding X, Y and Z raises it to 2, 3 and 4. Asking for "y" and "z"
  // finds existing entries and writes nothing.
  EXPECT_EQ(UpdateCountOf(ReadRaw(LockFileName())), 4);
}

// The count steps from 2147483647 to 1, passing over both the negative values and 0. Zero has to
// stay out of use because it marks a file whose count was not yet written.
TEST_P(LockFileTest, UpdateCountWrapsFromTheLargestValueToOne) {
  WriteRaw(LockFileName(), LockFileBytes(2147483647, {"a"}));
  auto locks = OpenLocks();
  (*locks)->AddDataTable("b");
  EXPECT_EQ(ReadRaw(LockFileName()), LockFileBytes(1, {"a", "b"}));
}

TEST_P(LockFileTest, A4097thTableIsRefused) {
  std::vector<std::string> names;
  // Fills the list up to its limit directly in the file, which spares 4096 separate additions.
  for (int i = 1; i <= kMaxDataTableLocks; ++i) names.push_back("t" + std::to_string(i));
  WriteRaw(LockFileName(), LockFileBytes(7, names));
  auto locks = OpenLocks();
  EXPECT_EQ((*locks)->DataTableLocksList().size(), 4096u);
  // A full list still serves the names it holds; only a new name is refused.
  EXPECT_EQ((*locks)->AddDataTable("T4096")->TableID(), 4096);
  EXPECT_EQ(ErrorCodeOf([&] { (*locks)->AddDataTable("new"); }), ARCA_DATABASEFULL);
  EXPECT_EQ((*locks)->DataTableLocksList().size(), 4096u);
  // The refusal comes before any write: the count is still 7 and the list unchanged.
  EXPECT_EQ(ReadRaw(LockFileName()), LockFileBytes(7, names));
}

// A killed process may leave the lock file empty (killed while creating it) or short (killed
// while writing its list); the next open rebuilds it instead of leaving the folder unusable.
TEST_P(LockFileTest, DamagedLockFilesAreRebuilt) {
  const std::string complete = LockFileBytes(5, {"x", "yy", "zzz"});
  std::string tooLong = complete;
  // The three entries take 2 + 3 + 4 = 9 bytes, so a complete file has size field 13 and 17 bytes
  // in all. Storing 18 claims an end at 22, which the file does not reach.
  StoreFieldValue<int32_t>(tooLong.data() + 4, 4 + 2 + 3 + 4 + 5);  // a fourth entry was due
  // Adds a length byte of 5 with just two characters after it, so the last entry breaks off inside
  // its name and must be dropped.
  std::string cutInAName = tooLong + std::string("\x05wo", 3);
  struct Case {
    const char* What;
    std::string Bytes;
    std::vector<std::string> Names;
  };
  // Expected when the file gives no usable names: the list is then built from the data files of
  // the folder. Where whole entries can still be read, those are kept instead and the folder is
  // not consulted.
  const std::vector<std::string> folder = {"alpha", "Beta"};
  const std::vector<Case> cases = {
      {"empty", "", folder},
      {"shorter than its counts", std::string("\x01\x00\x00", 3), folder},
      {"list written, count not yet", LockFileBytes(0, {"x", "yy"}), {"x", "yy"}},
      {"list shorter than its size", tooLong, {"x", "yy", "zzz"}},
      {"last name cut off", cutInAName, {"x", "yy", "zzz"}},
      {"size below its own 4 bytes", LockFileBytes(3, {}).substr(0, 4) + std::string(4, '\0'),
       folder},
  };
  MakeTable("Beta");
  MakeTable("alpha");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteRaw(LockFileName(), c.Bytes);
    {
      // This manager lives only inside the block, so it is gone before the raw bytes are read and
      // before the next case overwrites the file.
      auto locks = OpenLocks();
      EXPECT_FALSE((*locks)->ReadOnly());
      EXPECT_EQ(NamesOf(**locks), c.Names);
      // The list keeps growing from the rebuilt file.
      EXPECT_EQ((*locks)->AddDataTable("added")->TableID(),
                static_cast<int32_t>(c.Names.size()) + 1);
    }
    std::vector<std::string> names = c.Names;
    names.push_back("added");
    const std::string bytes = ReadRaw(LockFileName());
    EXPECT_EQ(NamesOf(bytes), names);
    // Whatever count the damaged file held, the rebuilt one has at least 1, so the next session
    // takes it as complete.
    EXPECT_GE(UpdateCountOf(bytes), 1);
  }
}

// The folder holds "alpha" but the list names just "zeta", and it stays that way: a complete list
// is not compared with the folder. Opening writes nothing either, so the count is still 9.
TEST_P(LockFileTest, ACompleteLockFileIsKeptAsItIs) {
  MakeTable("alpha");
  WriteRaw(LockFileName(), LockFileBytes(9, {"zeta"}));
  auto locks = OpenLocks();
  EXPECT_EQ(NamesOf(**locks), (std::vector<std::string>{"zeta"}));
  EXPECT_EQ(ReadRaw(LockFileName()), LockFileBytes(9, {"zeta"}));
}

// A writer killed after writing its list but before its count leaves an entry nobody was given;
// the changed list size shows it, so the next table takes the next ID and every session agrees.
TEST_P(LockFileTest, AnEntryWrittenWithoutItsCountKeepsItsID) {
  auto locks = OpenLocks();
  (*locks)->AddDataTable("a");
  const int32_t count = UpdateCountOf(ReadRaw(LockFileName()));
  // Puts the second entry in the file under the old count, which is the state between the two
  // writes of an addition.
  WriteRaw(LockFileName(), LockFileBytes(count, {"a", "orphan"}));
  // ID 2 belongs to "orphan" although no session asked for it. Giving it to "b" would make two
  // sessions lock different tables under one ID.
  EXPECT_EQ((*locks)->AddDataTable("b")->TableID(), 3);
  EXPECT_EQ((*locks)->FindDataTable("ORPHAN"), 1);
  auto other = OpenLocks();
  EXPECT_EQ(NamesOf(**other), (std::vector<std::string>{"a", "orphan", "b"}));
}

TEST_P(LockFileTest, TheDatabaseTransactionLockCoversEveryTable) {
  auto first = OpenLocks();
  auto second = OpenLocks();
  first->Entry("t1");
  first->Entry("t2");
  // Both sessions need an entry for the same table, since a conflict shows only between different
  // managers.
  TDataTableLocks& other = second->Entry("t2");
  (*first)->TransLockDataDirectory();
  for (const auto& entry : (*first)->DataTableLocksList())
    EXPECT_EQ(entry->LockStates(), lsTransLocked);
  EXPECT_EQ(ErrorCodeOf([&] { other.TransLock(); }), ARCA_TRANSLOCK);
  // WriteLock(true) needs the table's transaction byte first, and that byte lies inside the range
  // held by the other session. The error is still the write lock's own.
  EXPECT_EQ(ErrorCodeOf([&] { other.WriteLock(true); }), ARCA_WRITELOCK);
  // Refused locks must leave no state behind, or a later unlock would release something this
  // session never had.
  EXPECT_EQ(other.LockStates(), 0);
  EXPECT_EQ(ErrorCodeOf([&] { (*second)->TransLockDataDirectory(); }), ARCA_TRANSLOCK);
  // Readers go on.
  EXPECT_TRUE(other.ReadLock());
  other.ReadUnlock();

  (*first)->TransUnlockDataDirectory();
  for (const auto& entry : (*first)->DataTableLocksList()) EXPECT_EQ(entry->LockStates(), 0);
  EXPECT_TRUE(other.TransLock());
  other.TransUnlock();
}

// Unlike the plain transaction lock, this one covers the bytes that readers use. A single reader
// on any table therefore blocks it, and while it is held no reader gets in.
TEST_P(LockFileTest, TheTransactionWriteLockWaitsForReadersAndKeepsThemOut) {
  auto first = OpenLocks();
  auto second = OpenLocks();
  first->Entry("t1");
  TDataTableLocks& other = second->Entry("t2");
  ASSERT_TRUE(other.ReadLock());
  EXPECT_EQ(ErrorCodeOf([&] { (*first)->TransWriteLockDataDirectory(); }), ARCA_TRANSLOCK);
  // The failed attempt has to undo its partial work, so the entry shows no lock at all.
  EXPECT_EQ((*first)->DataTableLocksList()[0]->LockStates(), 0);
  other.ReadUnlock();

  (*first)->TransWriteLockDataDirectory();
  for (const auto& entry : (*first)->DataTableLocksList())
    EXPECT_EQ(entry->LockStates(), lsWriteLocked);
  EXPECT_EQ(ErrorCodeOf([&] { other.ReadLock(); }), ARCA_READLOCK);
  EXPECT_EQ(ErrorCodeOf([&] { other.WriteLock(false); }), ARCA_WRITELOCK);
  (*first)->TransWriteUnlockDataDirectory();
  EXPECT_EQ((*first)->DataTableLocksList()[0]->LockStates(), 0);
  EXPECT_TRUE(other.ReadLock());
  other.ReadUnlock();
}

TEST_P(LockFileTest, ReadersTakeDifferentSlotsAndAWriterWaitsForAllOfThem) {
  auto first = OpenLocks();
  auto second = OpenLocks();
  auto writer = OpenLocks();
  TDataTableLocks& a = first->Entry("t");
  TDataTableLocks& b = second->Entry("t");
  TDataTableLocks& w = writer->Entry("t");
  ASSERT_TRUE(a.ReadLock());
  ASSERT_TRUE(b.ReadLock());
  // Readers share a table by locking one byte each at different slots. If both took the same slot,
  // the second reader would be shut out.
  EXPECT_NE(a.ReadLockSlot(), b.ReadLockSlot());
  EXPECT_GE(a.ReadLockSlot(), 1);
  EXPECT_LE(a.ReadLockSlot(), 65534);
  EXPECT_EQ(ErrorCodeOf([&] { w.WriteLock(false); }), ARCA_WRITELOCK);
  a.ReadUnlock();
  // One reader is still left, so the writer, which needs the whole region, is refused again.
  EXPECT_EQ(ErrorCodeOf([&] { w.WriteLock(false); }), ARCA_WRITELOCK);
  b.ReadUnlock();
  // False is no failure here, since a refusal ends in an error code. The state checked next shows
  // that the lock was taken, and WriteUnlock gets the same false.
  EXPECT_FALSE(w.WriteLock(false));
  EXPECT_EQ(w.LockStates(), lsWriteLocked);
  w.WriteUnlock(false);
}

TEST(LockFileReadOnlyTest, AReadOnlyLockFileTakesNoLocks) {
  test_support::ScopedEngineInstance engine;
  TFileTestFolder folder;
  const std::string name = folder / "arca.lck";
  {
    // The creator is gone before the file mode changes, so the next manager has to open the file
    // anew and meets it as read-only.
    TTestLocks creator(engine.Engine(), folder.Path() + "/", false);
    creator->AddDataTable("t");
  }
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  TTestLocks locks(engine.Engine(), folder.Path() + "/", false);
  EXPECT_TRUE(locks->ReadOnly());
  TDataTableLocks& entry = locks.Entry("t");
  EXPECT_TRUE(entry.ReadLock());
  entry.ReadUnlock();
  EXPECT_TRUE(entry.WriteLock(true));
  locks->TransLockDataDirectory();
  locks->TransUnlockDataDirectory();
  uint16_t slot = 0;
  // In read-only mode the lock calls report success without touching the file, so callers need no
  // special path for such folders.
  EXPECT_TRUE(locks->LockSlot(slot, 0, 0, 1000));
  EXPECT_TRUE(locks->LockRange(0, 0, 10, 1000));
  // Nothing was locked on the file.
  ASSERT_NE(locks->LockFile().BaseFile(), nullptr);
  // The base file takes the offset before the length, the reverse of LockRange, so this is the
  // same range of 10 bytes at 1000.
  EXPECT_TRUE(locks->LockFile().BaseFile()->Lock(1000, 10));
  EXPECT_TRUE(locks->LockFile().BaseFile()->Unlock(1000, 10));
}

TEST(LockFileReadOnlyTest, ALockFileThatCannotBeCreatedMakesTheFolderReadOnly) {
  test_support::ScopedEngineInstance engine;
  TFileTestFolder folder;
  TTestLocks locks(engine.Engine(), folder.Path() + "/missing/", false);
  EXPECT_TRUE(locks->ReadOnly());
  EXPECT_FALSE(locks->LockFile().IsOpen());
  // Without a lock file the table list lives in this manager alone, and numbering still starts at
  // 1.
  EXPECT_EQ(locks.Entry("t").TableID(), 1);
}

// Lock attempts counted on an in-memory lock file: n retries make exactly n + 1 attempts.
class LockFileRetryTest : public test_support::ArcaEngineTest {
 protected:
  void SetUp() override {
    ArcaEngineTest::SetUp();
    // The counting file must be registered before the managers are built, because they open the
    // lock file when they are created.
    FFile = test_support::RegisterLockCountingFile(Engine(), "mem/arca.lck");
    FFirst = std::make_unique<TTestLocks>(Engine(), "mem/", true);
    FSecond = std::make_unique<TTestLocks>(Engine(), "mem/", true);
  }
  void TearDown() override {
    // The managers were built on the engine, so they go before the base class tears it down.
    FSecond.reset();
    FFirst.reset();
    ArcaEngineTest::TearDown();
  }

  // Sums over a half-open range because a reader may try a different slot at each attempt; no
  // single offset would show them all.
  int AttemptsBetween(int64_t From, int64_t To) const {
    int attempts = 0;
    for (const auto& [offset, count] : FFile->Attempts)
      if (offset >= From && offset < To) attempts += count;
    return attempts;
  }

  test_support::TLockCountingFile* FFile = nullptr;
  std::unique_ptr<TTestLocks> FFirst;
  std::unique_ptr<TTestLocks> FSecond;
};

TEST_F(LockFileRetryTest, RetriesMakeExactlyRetriesPlusOneAttempts) {
  // Table N has its transaction byte N below the engine's base, and its region N ranges below the
  // write lock base. "t" is the first table, so one step down gives both of its places.
  const int64_t transByte = Engine().TransLockByte() - 1;
  const int64_t region = Engine().WriteLockByte() - Engine().WriteLockRange();
  TDataTableLocks& holder = FFirst->Entry("t");
  TDataTableLocks& waiter = FSecond->Entry("t");
  ASSERT_TRUE(holder.WriteLock(true));
  for (uint16_t retries : {0, 1, 5}) {
    SCOPED_TRACE(retries);
    test_support::SetLockFileRetries(Engine(), retries);
    FFile->Attempts.clear();
    EXPECT_EQ(ErrorCodeOf([&] { waiter.WriteLock(true); }), ARCA_WRITELOCK);
    EXPECT_EQ(FFile->AttemptsAt(transByte), retries + 1);
    // The waiter never gets past the transaction byte, so it must not have tried the region at
    // all.
    EXPECT_EQ(FFile->AttemptsAt(region), 0);
    FFile->Attempts.clear();
    EXPECT_EQ(ErrorCodeOf([&] { waiter.ReadLock(); }), ARCA_READLOCK);
    EXPECT_EQ(AttemptsBetween(region, region + Engine().ReadLockRange()), retries + 1);
    FFile->Attempts.clear();
    EXPECT_EQ(ErrorCodeOf([&] { waiter.TransLock(); }), ARCA_TRANSLOCK);
    EXPECT_EQ(FFile->AttemptsAt(transByte), retries + 1);
    FFile->Attempts.clear();
    // LockRange reports a refusal as false where the table methods end in an error, but it makes
    // the same number of attempts.
    EXPECT_FALSE((*FSecond)->LockRange(retries, 0, 1, transByte));
    EXPECT_EQ(FFile->AttemptsAt(transByte), retries + 1);
  }
  EXPECT_EQ(waiter.LockStates(), 0);
}

TEST_F(LockFileRetryTest, ALockFreedWhileWaitingIsTakenAtThatAttempt) {
  const int64_t transByte = Engine().TransLockByte() - 1;
  TDataTableLocks& holder = FFirst->Entry("t");
  TDataTableLocks& waiter = FSecond->Entry("t");
  ASSERT_TRUE(holder.TransLock());
  test_support::SetLockFileRetries(Engine(), 5);
  FFile->Attempts.clear();
  FFile->BeforeLock = [&](int64_t offset, int attempt) {
    // The holder lets go just before the third attempt, so that attempt succeeds and the remaining
    // three of the six allowed are not made.
    if (offset == transByte && attempt == 3) holder.TransUnlock();
  };
  EXPECT_TRUE(waiter.TransLock());
  // The callback refers to local variables of this test, so it is taken off before they go out of
  // scope.
  FFile->BeforeLock = nullptr;
  EXPECT_EQ(FFile->AttemptsAt(transByte), 3);
  EXPECT_EQ(waiter.LockStates(), lsTransLocked);
  waiter.TransUnlock();
}

// A writer killed between the two writes leaves a list that readers do not take for a new one.
TEST_F(LockFileRetryTest, TheListIsWrittenBeforeItsCount) {
  FFile->WriteOffsets.clear();
  (*FFirst)->AddDataTable("t");
  // Offset 4 takes the size and entries, offset 0 the count. In the reverse order a reader could
  // see a new count above an old list.
  EXPECT_EQ(FFile->WriteOffsets, (std::vector<int64_t>{4, 0}));
}

// A write lock that fails on its region gives back only a transaction byte it took itself.
TEST_P(LockFileTest, AFailedWriteLockReleasesOnlyWhatItTook) {
  auto writer = OpenLocks();
  auto reader = OpenLocks();
  auto other = OpenLocks();
  TDataTableLocks& w = writer->Entry("t");
  TDataTableLocks& r = reader->Entry("t");
  TDataTableLocks& o = other->Entry("t");
  ASSERT_TRUE(r.ReadLock());

  // The byte was taken by this call: released again.
  EXPECT_EQ(ErrorCodeOf([&] { w.WriteLock(true); }), ARCA_WRITELOCK);
  EXPECT_EQ(w.LockStates(), 0);
  // A third session proves the release: it can take the byte only if the writer really gave it up
  // on the file and not just in its own state.
  ASSERT_TRUE(o.TransLock());
  o.TransUnlock();

  // The byte was held before (a restricted transaction): it stays.
  ASSERT_TRUE(w.TransLock());
  EXPECT_EQ(ErrorCodeOf([&] { w.WriteLock(true); }), ARCA_WRITELOCK);
  EXPECT_EQ(w.LockStates(), lsTransLocked);
  // If the failed call had released the byte, this lock would succeed while the writer still
  // believed it held it.
  EXPECT_EQ(ErrorCodeOf([&] { o.TransLock(); }), ARCA_TRANSLOCK);
  w.TransUnlock();
  r.ReadUnlock();
}

// Table 4096's transaction byte is the first byte of the database transaction lock: a failed
// write lock of that table must not give the whole lock back.
TEST_P(LockFileTest, AFailedWriteLockKeepsTheDatabaseTransactionLock) {
  std::vector<std::string> names;
  for (int i = 1; i <= kMaxDataTableLocks; ++i) names.push_back("t" + std::to_string(i));
  WriteRaw(LockFileName(), LockFileBytes(1, names));
  auto writer = OpenLocks();
  auto reader = OpenLocks();
  auto other = OpenLocks();
  ASSERT_TRUE(reader->Entry("t4096").ReadLock());
  (*writer)->TransLockDataDirectory();
  TDataTableLocks& last = writer->Entry("t4096");
  EXPECT_EQ(ErrorCodeOf([&] { last.WriteLock(true); }), ARCA_WRITELOCK);
  EXPECT_EQ(last.LockStates(), lsTransLocked);
  EXPECT_EQ(ErrorCodeOf([&] { (*other)->TransLockDataDirectory(); }), ARCA_TRANSLOCK);
  // Table 5 lies elsewhere in the same range, so this shows that the rest of the lock survived as
  // well.
  EXPECT_EQ(ErrorCodeOf([&] { other->Entry("t5").TransLock(); }), ARCA_TRANSLOCK);
  (*writer)->TransUnlockDataDirectory();
  reader->Entry("t4096").ReadUnlock();
  EXPECT_TRUE(other->Entry("t5").TransLock());
  other->Entry("t5").TransUnlock();
}

TEST_P(LockFileTest, LockBytesFollowTheEngineLayout) {
  auto locks = OpenLocks();
  auto probe = OpenLocks();
  TDataTableLocks& entry = locks->Entry("a");
  TDataTableLocks& second = locks->Entry("b");
  ASSERT_EQ(second.TableID(), 2);
  // Standard layout: table 2's transaction byte at 0xFFFF0000 - 2, its region from
  // 0xFFFEF000 - 2 x 0xFFFF; the database locks as the engine's bases give them.
  ASSERT_TRUE(second.WriteLock(true));
  EXPECT_FALSE((*probe)->LockRange(0, 0, 1, 0xFFFF0000 - 2));
  // One byte higher is table 1's transaction byte, which must be free. Neighbouring tables lie
  // side by side, so an offset wrong by one would lock the wrong table.
  EXPECT_TRUE((*probe)->LockRange(0, 0, 1, 0xFFFF0000 - 1));
  EXPECT_TRUE((*probe)->UnlockRange(1, 0xFFFF0000 - 1));
  EXPECT_FALSE((*probe)->LockRange(0, 0, 1, 0xFFFEF000 - 2 * 0xFFFF));
  // The last byte of table 2's region; the next one up already belongs to table 1.
  EXPECT_FALSE((*probe)->LockRange(0, 0, 1, 0xFFFEF000 - 0xFFFF - 1));
  EXPECT_TRUE((*probe)->LockRange(0, 0, 1, 0xFFFEF000 - 0xFFFF));
  EXPECT_TRUE((*probe)->UnlockRange(1, 0xFFFEF000 - 0xFFFF));
  second.WriteUnlock(true);
  (*locks)->TransLockDataDirectory();
  // The range runs from table 4096's byte at 0xFFFEF000 up to table 1's byte at 0xFFFEFFFF, 4096
  // bytes for as many tables.
  EXPECT_FALSE((*probe)->LockRange(0, 0, 1, 0xFFFEF000));
  EXPECT_FALSE((*probe)->LockRange(0, 0, 1, 0xFFFEFFFF));
  EXPECT_TRUE((*probe)->LockRange(0, 0, 1, 0xFFFEEFFF));
  EXPECT_TRUE((*probe)->UnlockRange(1, 0xFFFEEFFF));
  (*locks)->TransUnlockDataDirectory();
  (*locks)->TransWriteLockDataDirectory();
  // Table 4096's region starts at 0xFFFEF000 - 4096 x 0xFFFF = 0xEFFF0000, so this is the lowest
  // byte the database write lock must hold.
  EXPECT_FALSE((*probe)->LockRange(0, 0, 1, 0xEFFF0000));
  EXPECT_FALSE((*probe)->LockRange(0, 0, 1, 0xFFFEEFFF));
  // Just below the lowest region, so it stays free.
  EXPECT_TRUE((*probe)->LockRange(0, 0, 1, 0xEFFEFFFF));
  EXPECT_TRUE((*probe)->UnlockRange(1, 0xEFFEFFFF));
  (*locks)->TransWriteUnlockDataDirectory();
  EXPECT_EQ(entry.LockStates(), 0);
}

}  // namespace
}  // namespace arca
