/*
 * Runs the lock calls of two table objects, each opened on its own session's locks, against one
 * shared data file in a single thread, so a conflict comes from the order of calls and not from
 * timing. The fixed cases build one conflict at a time and check the error code, the lock states
 * left behind and how often a byte of the data file was tried. The random cases send the same
 * calls to the tables and to a model of the holders and compare both after each step. A table has
 * to be opened on its locks object before it can lock, and it is destroyed before that object.
 */
#include "dbengine/storage/table_locks.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/lock_file.h"
#include "dbengine/storage/shared_record_locks.h"
#include "tests/dbengine/support/engine_fixture.h"
#include "tests/dbengine/support/file_test_folder.h"
#include "tests/dbengine/support/lock_model.h"
#include "tests/dbengine/support/lock_test_support.h"

namespace arca {
namespace {

using test_support::ErrorCodeOf;
using test_support::OutcomeOf;
using test_support::THolderModel;
using test_support::TLockModel;
using test_support::TOutcome;
using test_support::TTestLocks;
using test_support::TTestLockTable;

// Two sessions of the in-memory database sharing one table, whose data file counts its lock
// attempts.
class TableLocksTest : public test_support::ArcaEngineTest {
 protected:
  // The data file is registered and created before either table is opened. It is created once,
  // through FA, and FB opens what FA made.
  void SetUp() override {
    ArcaEngineTest::SetUp();
    // Random read slots of two sessions may meet; a few quick retries absorb that.
    test_support::SetLockFileRetries(Engine(), 8);
    FData = test_support::RegisterLockCountingFile(Engine(), "mem/customer.dat");
    FLocksA = std::make_unique<TTestLocks>(Engine(), "mem/", true);
    FLocksB = std::make_unique<TTestLocks>(Engine(), "mem/", true);
    FA = std::make_unique<TTestLockTable>(Engine(), "mem/customer.dat", true);
    FB = std::make_unique<TTestLockTable>(Engine(), "mem/customer.dat", true);
    FA->CreateDataFile();
    FA->Open(**FLocksA, "Customer");
    // The spelling differs from FA's on purpose: both must lead to one table ID, or the two
    // sessions would not compete for the same locks. A failed assertion here keeps the test body
    // from running.
    FB->Open(**FLocksB, "CUSTOMER");
    ASSERT_EQ(FA->DataTableLocks()->TableID(), FB->DataTableLocks()->TableID());
  }
  // Tables go before the locks objects they were opened on, and both go before the base fixture
  // takes its engine down. Pointers that a test has already emptied are no problem, since
  // resetting them does nothing.
  void TearDown() override {
    FA.reset();
    FB.reset();
    FLocksA.reset();
    FLocksB.reset();
    ArcaEngineTest::TearDown();
  }

  // Record locks count downwards from the engine's base, so record 9 is the byte at
  // RecordLockByte() - 9. The tests use this to count the attempts on one record.
  int64_t RecordByte(int32_t Record) const { return Engine().RecordLockByte() - Record; }
  int64_t SemaphoreByte(int32_t Semaphore) const {
    return Engine().SemaphoreLockByte() - Semaphore;
  }

  void RunRandomSequences(const std::string& Folder, bool InMemory);

  // Not owned here. It sees the attempts on the in-memory table only, not those of the run on
  // disk.
  test_support::TLockCountingFile* FData = nullptr;
  std::unique_ptr<TTestLocks> FLocksA;
  std::unique_ptr<TTestLocks> FLocksB;
  std::unique_ptr<TTestLockTable> FA;
  std::unique_ptr<TTestLockTable> FB;
};

TEST_F(TableLocksTest, WriteLocksTakeTheTransactionByteOnlyOutsideTransactions) {
  TDataTableLocks& entry = *FA->DataTableLocks();
  EXPECT_TRUE(FA->WriteLockTable());
  // The true result goes with a change detection that ran; a call that returns false leaves this
  // counter as it was.
  EXPECT_EQ(FA->ChangeDetections, 1);
  EXPECT_EQ(entry.LockStates(), lsWriteLocked | lsTransLocked);
  // A read lock on an entry that holds a state takes nothing.
  EXPECT_FALSE(FA->ReadLockTable());
  EXPECT_EQ(entry.LockStates(), lsWriteLocked | lsTransLocked);
  EXPECT_EQ(ErrorCodeOf([&] { FB->ReadLockTable(); }), ARCA_READLOCK);
  FA->WriteUnlockTable();
  EXPECT_EQ(entry.LockStates(), 0);

  FA->Transaction = true;
  // Within a transaction the write lock sets lsWriteLocked alone and runs no change detection, so
  // the counter stays at 1.
  EXPECT_FALSE(FA->WriteLockTable());
  EXPECT_EQ(FA->ChangeDetections, 1);
  EXPECT_EQ(entry.LockStates(), lsWriteLocked);
  FA->WriteUnlockTable();
  EXPECT_EQ(entry.LockStates(), 0);

  // Unlike the write lock, a read lock does detect changes within a transaction, which takes the
  // counter from 1 to 2.
  EXPECT_TRUE(FA->ReadLockTable());
  EXPECT_EQ(FA->ChangeDetections, 2);
  FA->ReadUnlockTable();
  FA->ReadUnlockTable();  // without a slot: nothing
  EXPECT_EQ(entry.LockStates(), 0);
}

TEST_F(TableLocksTest, RecordLockErrors) {
  // Record numbers start at 1. Zero and negative numbers fail with the same code as a record that
  // is already locked.
  EXPECT_EQ(ErrorCodeOf([&] { FA->LockRecord(0); }), ARCA_RECLOCKFAILED);
  EXPECT_EQ(ErrorCodeOf([&] { FA->LockRecord(-1); }), ARCA_RECLOCKFAILED);
  EXPECT_TRUE(FA->LockRecord(5));
  EXPECT_TRUE(FA->RecordIsLocked(5));
  // Record locks are not counted: a second lock by the holder itself is an error, and one unlock
  // frees the record.
  EXPECT_EQ(ErrorCodeOf([&] { FA->LockRecord(5); }), ARCA_RECLOCKFAILED);
  EXPECT_EQ(ErrorCodeOf([&] { FA->UnlockRecord(6); }), ARCA_UNLOCKFAILED);
  EXPECT_EQ(ErrorCodeOf([&] { FA->UnlockRecord(0); }), ARCA_UNLOCKFAILED);
  FA->UnlockRecord(5);
  EXPECT_FALSE(FA->RecordIsLocked(5));
  EXPECT_FALSE(FA->RecordIsLocked(0));
  // The queries raise nothing for numbers that cannot be locked or were never locked; they answer
  // false.
  EXPECT_FALSE(FA->CheckForRecordLock(1000000));
  EXPECT_EQ(ErrorCodeOf([&] { FA->UnlockRecord(5); }), ARCA_UNLOCKFAILED);
  // A record number beyond the first bitmap size grows it.
  FA->LockRecord(20000);
  EXPECT_TRUE(FA->CheckForRecordLock(20000));
  FA->UnlockRecord(20000);
}

TEST_F(TableLocksTest, LockRecordKeepsItsReadLockForTheCaller) {
  // The read slot stays held on return, so the caller can read the record under it and has to call
  // ReadUnlockTable itself.
  EXPECT_TRUE(FA->LockRecord(3));
  EXPECT_EQ(FA->DataTableLocks()->LockStates(), lsReadLocked);
  FA->ReadUnlockTable();
  FA->UnlockRecord(3);

  FA->Strict = true;
  // In strict mode the record is locked without a read slot and without change detection, so the
  // count of 1 below still comes from the first call.
  EXPECT_FALSE(FA->LockRecord(3));
  EXPECT_EQ(FA->DataTableLocks()->LockStates(), 0);
  EXPECT_EQ(FA->ChangeDetections, 1);
  FA->UnlockRecord(3);
}

// n retries make n + 1 attempts; the read slot is given up before every wait and taken anew.
TEST_F(TableLocksTest, LockRecordRetriesExactlyAndWaitsWithoutItsReadSlot) {
  ASSERT_TRUE(FB->LockRecord(9));
  // With its read slot gone, FB holds nothing but the byte of record 9, which is then the only
  // thing FA can fail on.
  FB->ReadUnlockTable();
  for (uint8_t retries : {0, 3}) {
    SCOPED_TRACE(retries);
    FA->Retries = retries;
    // Both counts grow over the life of their objects, so they start anew for each setting: 0
    // retries must give 1 attempt and 3 retries must give 4. Detections match the attempts because
    // each attempt takes a new read slot.
    FA->ChangeDetections = 0;
    FData->Attempts.clear();
    EXPECT_EQ(ErrorCodeOf([&] { FA->LockRecord(9); }), ARCA_RECLOCKFAILED);
    EXPECT_EQ(FData->AttemptsAt(RecordByte(9)), retries + 1);
    EXPECT_EQ(FA->ChangeDetections, retries + 1);
    EXPECT_EQ(FA->DataTableLocks()->LockStates(), 0);
    EXPECT_FALSE(FA->CheckForRecordLock(9));
  }
  // Freed at the third attempt: taken there, with a read slot held again.
  FA->Retries = 5;
  FData->Attempts.clear();
  // The hook runs before an attempt is made, so FB lets go at a known point without a second
  // thread. Five retries would allow six attempts; a count of 3 shows that the loop stops at its
  // first success.
  FData->BeforeLock = [&](int64_t offset, int attempt) {
    if (offset == RecordByte(9) && attempt == 3) FB->UnlockRecord(9);
  };
  EXPECT_TRUE(FA->LockRecord(9));
  FData->BeforeLock = nullptr;
  EXPECT_EQ(FData->AttemptsAt(RecordByte(9)), 3);
  EXPECT_EQ(FA->DataTableLocks()->LockStates(), lsReadLocked);
  EXPECT_TRUE(FA->CheckForRecordLock(9));
}

TEST_F(TableLocksTest, ReleasesInsideATransactionWaitForItsEnd) {
  FA->Transaction = true;
  ASSERT_TRUE(FA->LockRecord(7));
  FA->ReadUnlockTable();
  // The unlock moves the record from the held ones to the deferred ones and keeps its byte in the
  // file locked, which is why FB is still refused below.
  FA->UnlockRecord(7);
  EXPECT_FALSE(FA->CheckForRecordLock(7));
  EXPECT_TRUE(FA->CheckForTransactionRecordLock(7));
  EXPECT_EQ(ErrorCodeOf([&] { FB->LockRecord(7); }), ARCA_RECLOCKFAILED);
  FB->ReadUnlockTable();

  // Locked again before the end: taken back without touching the file.
  FData->Attempts.clear();
  EXPECT_FALSE(FA->LockRecord(7));
  EXPECT_EQ(FData->AttemptsAt(RecordByte(7)), 0);
  EXPECT_TRUE(FA->CheckForRecordLock(7));
  EXPECT_FALSE(FA->CheckForTransactionRecordLock(7));
  FA->UnlockRecord(7);

  // Commit: the deferred locks go.
  FA->Transaction = false;
  // With true, UnlockAll frees what the transaction deferred. The flag is cleared first, as in the
  // other places here that end a transaction.
  FA->UnlockAll(true);
  EXPECT_FALSE(FA->CheckForTransactionRecordLock(7));
  EXPECT_TRUE(FB->LockRecord(7));
  FB->UnlockRecord(7);
  FB->ReadUnlockTable();

  // The same for the table lock.
  FA->Transaction = true;
  ASSERT_TRUE(FA->LockTable());
  FA->UnlockTable();
  EXPECT_FALSE(FA->TableIsLocked());
  EXPECT_TRUE(FA->TransactionTableLock());
  EXPECT_EQ(ErrorCodeOf([&] { FB->LockTable(); }), ARCA_LOCKED);
  // The deferred table lock still covers the records of its own session, so this neither fails nor
  // takes a lock of its own.
  EXPECT_FALSE(FA->LockRecord(1));
  FA->Transaction = false;
  FA->UnlockAll(true);
  EXPECT_FALSE(FA->TransactionTableLock());
  EXPECT_TRUE(FB->LockTable());
  FB->UnlockTable();
}

TEST_F(TableLocksTest, TableAndRecordLocksExcludeEachOther) {
  ASSERT_TRUE(FA->LockRecord(3));
  FA->ReadUnlockTable();
  // A session's own record lock blocks its table lock just as another session's does; the records
  // have to be unlocked first.
  EXPECT_EQ(ErrorCodeOf([&] { FA->LockTable(); }), ARCA_LOCKED);
  EXPECT_EQ(ErrorCodeOf([&] { FB->LockTable(); }), ARCA_LOCKED);
  FA->UnlockRecord(3);

  EXPECT_TRUE(FA->LockTable());
  EXPECT_TRUE(FA->TableIsLocked());
  EXPECT_EQ(ErrorCodeOf([&] { FA->LockTable(); }), ARCA_LOCKED);
  // The table lock already covers record 4, so the call succeeds without marking the record as
  // locked.
  EXPECT_FALSE(FA->LockRecord(4));
  EXPECT_FALSE(FA->CheckForRecordLock(4));
  FA->UnlockRecord(4);  // nothing while the table lock is held
  EXPECT_EQ(ErrorCodeOf([&] { FB->LockRecord(4); }), ARCA_RECLOCKFAILED);
  // The table lock skips the lock-file locks of its holder.
  EXPECT_FALSE(FA->ReadLockTable());
  EXPECT_EQ(FA->DataTableLocks()->LockStates(), 0);
  FA->UnlockTable();
  EXPECT_EQ(ErrorCodeOf([&] { FA->UnlockTable(); }), ARCA_UNLOCKFAILED);
  EXPECT_TRUE(FB->LockRecord(4));
}

TEST_F(TableLocksTest, LockTableDetectsChangesOnlyForANewView) {
  EXPECT_TRUE(FA->LockTable());
  EXPECT_EQ(FA->ChangeDetections, 1);
  FA->UnlockTable();
  ASSERT_TRUE(FA->ReadLockTable());
  // The read slot held since the line before already gave this session a current view, so only
  // ReadLockTable raises the count from 1 to 2.
  EXPECT_FALSE(FA->LockTable());
  EXPECT_EQ(FA->ChangeDetections, 2);
  FA->UnlockTable();
  FA->ReadUnlockTable();
}

TEST_F(TableLocksTest, Semaphores) {
  // Semaphores run from 1 to 1024. A number outside that range and a semaphore held elsewhere are
  // both answered with false, not with an engine error.
  EXPECT_FALSE(FA->LockSemaphore(0));
  EXPECT_FALSE(FA->LockSemaphore(-1));
  EXPECT_FALSE(FA->LockSemaphore(1025));
  EXPECT_FALSE(FA->UnlockSemaphore(1025));
  EXPECT_TRUE(FA->LockSemaphore(1024));
  EXPECT_TRUE(FA->SemaphoreIsLocked(1024));
  EXPECT_EQ(FData->AttemptsAt(SemaphoreByte(1024)), 1);
  FB->Retries = 2;
  FData->Attempts.clear();
  EXPECT_FALSE(FB->LockSemaphore(1024));
  EXPECT_EQ(FData->AttemptsAt(SemaphoreByte(1024)), 3);
  // A semaphore that another session holds is not released by this one.
  EXPECT_FALSE(FB->UnlockSemaphore(1024));
  EXPECT_FALSE(FB->LockSemaphore(1024));
  // Semaphores are not deferred by transactions.
  FA->Transaction = true;
  EXPECT_TRUE(FA->LockSemaphore(1));
  EXPECT_TRUE(FA->UnlockSemaphore(1));
  EXPECT_TRUE(FB->LockSemaphore(1));
  // This takes effect although FA is still in a transaction, so FB gets semaphore 1024 at once.
  FA->UnlockAllSemaphores();
  EXPECT_FALSE(FA->SemaphoreIsLocked(1024));
  EXPECT_TRUE(FB->LockSemaphore(1024));
}

// Releases everything the table holds, as closing it after its transaction does.
void ReleaseAll(TTestLockTable& Table) {
  // The flag goes first because unlocks made within a transaction are only deferred. The table
  // must be open, as its lock entry is used below, but it may hold nothing, as at the first seed
  // of the random run.
  Table.Transaction = false;
  Table.UnlockAll(true);
  Table.UnlockAll(false);
  Table.UnlockAllSemaphores();
  Table.ReadUnlockTable();
  Table.WriteUnlockTable();
  Table.DataTableLocks()->TransUnlock();
}

// Random sequences of two sessions' lock calls on the table in Folder, checked against the model.
void TableLocksTest::RunRandomSequences(const std::string& Folder, bool InMemory) {
  // Small numbers make the two sessions meet often on the same record or semaphore.
  constexpr int32_t kRecords = 6;
  constexpr int32_t kSemaphores = 3;
  TLockModel model;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    // The holders below start empty, so no lock of the previous seed may be left.
    ReleaseAll(*FA);
    ReleaseAll(*FB);
    // Replacing the tables first destroys the old ones while the locks objects they were opened on
    // still exist.
    FA = std::make_unique<TTestLockTable>(Engine(), Folder + "customer.dat", InMemory);
    FB = std::make_unique<TTestLockTable>(Engine(), Folder + "customer.dat", InMemory);
    FLocksA = std::make_unique<TTestLocks>(Engine(), Folder, InMemory);
    FLocksB = std::make_unique<TTestLocks>(Engine(), Folder, InMemory);
    // In memory, SetUp has already created the file. On disk it is created once and the later
    // seeds open it again.
    if (!InMemory && seed == 1) FA->CreateDataFile();
    FA->Open(**FLocksA, "customer");
    FB->Open(**FLocksB, "customer");
    TTestLockTable* tables[2] = {FA.get(), FB.get()};
    THolderModel holders[2];
    // The standard fixes the numbers this generator gives for a seed, and plain remainders are
    // used instead of the library's distributions, whose results may differ between
    // implementations. A failing seed and step can therefore be repeated.
    std::mt19937 random(seed);
    for (int step = 0; step < 3000; ++step) {
      const int who = static_cast<int>(random() % 2);
      TTestLockTable& table = *tables[who];
      THolderModel& x = holders[who];
      const THolderModel& y = holders[1 - who];
      const int32_t record = static_cast<int32_t>(random() % kRecords) + 1;
      // Gives 0 to 3, so the invalid semaphore 0 is tried too, while records stay within 1 to 6.
      const int32_t semaphore = static_cast<int32_t>(random() % (kSemaphores + 1));
      // Record locks, record unlocks and read unlocks have two of the 16 values each and so come
      // up twice as often as the other calls.
      const int operation = static_cast<int>(random() % 16);
      SCOPED_TRACE(::testing::Message() << "step " << step << " session " << who << " op "
                                        << operation << " record " << record);
      // Steps that only set a flag leave both outcomes at their defaults, which compare equal
      // below.
      TOutcome expected;
      TOutcome actual;
      switch (operation) {
        case 0:
        case 1:
          expected = model.LockRecord(x, y, record);
          actual = OutcomeOf([&] { return table.LockRecord(record); });
          break;
        case 2:
        case 3:
          expected = model.UnlockRecord(x, record);
          // The comma yields false whatever the call returns, so for the unlocks only the error
          // code can differ from the model.
          actual = OutcomeOf([&] { return table.UnlockRecord(record), false; });
          break;
        case 4:
          expected = model.LockTable(x, y);
          actual = OutcomeOf([&] { return table.LockTable(); });
          break;
        case 5:
          expected = model.UnlockTable(x);
          actual = OutcomeOf([&] { return table.UnlockTable(), false; });
          break;
        case 6:
          expected = model.ReadLockTable(x, y);
          actual = OutcomeOf([&] { return table.ReadLockTable(); });
          break;
        case 7:
        case 8:
          expected = model.ReadUnlockTable(x);
          actual = OutcomeOf([&] { return table.ReadUnlockTable(), false; });
          break;
        case 9:
          expected = model.WriteLockTable(x, y);
          actual = OutcomeOf([&] { return table.WriteLockTable(); });
          break;
        case 10:
          expected = model.WriteUnlockTable(x);
          actual = OutcomeOf([&] { return table.WriteUnlockTable(), false; });
          break;
        case 11:
          expected = model.LockSemaphore(x, y, semaphore);
          actual = OutcomeOf([&] { return table.LockSemaphore(semaphore); });
          break;
        case 12:
          expected = model.UnlockSemaphore(x, semaphore);
          actual = OutcomeOf([&] { return table.UnlockSemaphore(semaphore); });
          break;
        case 13:
          if (x.InTransaction) {
            // Only the table's flag is cleared here; the holder's is left to the model.
            expected = model.EndTransaction(x);
            actual = OutcomeOf([&] {
              table.Transaction = false;
              table.UnlockAll(true);
              return false;
            });
          } else {
            x.InTransaction = table.Transaction = true;
          }
          break;
        case 14:
          expected = model.UnlockAllHeld(x);
          actual = OutcomeOf([&] { return table.UnlockAll(false), false; });
          break;
        case 15:
          x.Strict = table.Strict = !x.Strict;
          break;
      }
      // A failed assertion leaves only this function, so the calling test goes on with the lines
      // after its call.
      ASSERT_EQ(actual.Code, expected.Code);
      ASSERT_EQ(actual.Result, expected.Result);
      // Only the session that acted is checked. A wrong effect on the other one shows up after
      // that session's next step.
      for (int32_t n = 1; n <= kRecords; ++n) {
        ASSERT_EQ(table.CheckForRecordLock(n), x.Records.count(n) != 0) << n;
        ASSERT_EQ(table.CheckForTransactionRecordLock(n), x.Deferred.count(n) != 0) << n;
      }
      for (int32_t n = 1; n <= kSemaphores; ++n)
        ASSERT_EQ(table.SemaphoreIsLocked(n), x.Semaphores.count(n) != 0) << n;
      ASSERT_EQ(table.TableIsLocked(), x.Table);
      ASSERT_EQ(table.TransactionTableLock(), x.DeferredTable);
      ASSERT_EQ(table.DataTableLocks()->LockStates(), x.States());
      ASSERT_EQ(table.ChangeDetections, x.ChangeDetections);
    }
  }
}

TEST_F(TableLocksTest, RandomSequencesOfTwoSessionsMatchAModelOfWhoHoldsWhat) {
  RunRandomSequences("mem/", true);
}

// On disk the folder has shared record locks: deferred records are held there.
TEST_F(TableLocksTest, RandomSequencesOnDiskMatchTheModelWithSharedRecordLocks) {
  // This object is gone before TearDown runs, which is why the tables and locks opened in the
  // folder are let go at the end of the body.
  TFileTestFolder folder;
  ASSERT_TRUE(folder.Valid());
  // Paths are built by plain joining, so the folder has to end with a slash.
  RunRandomSequences(folder.Path() + "/", false);
  // Shows that the run really went through the shared record locks; without them it could match
  // the model and prove nothing about them.
  ASSERT_NE((*FLocksA)->SharedRecordLocks(), nullptr);
  EXPECT_TRUE((*FLocksA)->SharedRecordLocks()->Claimed());
  ReleaseAll(*FA);
  ReleaseAll(*FB);
  FA.reset();
  FB.reset();
  FLocksA.reset();
  FLocksB.reset();
}

}  // namespace
}  // namespace arca
