// Record locks of two processes on one table of a folder on disk, where a transaction's deferred
// record locks are held in the folder's shared segment: a peer process (the test binary) runs a
// lock manager and the table of its own.
#include "dbengine/storage/shared_record_locks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/lock_file.h"
#include "tests/dbengine/support/engine_fixture.h"
#include "tests/dbengine/support/file_test_folder.h"
#include "tests/dbengine/support/lock_model.h"
#include "tests/dbengine/support/lock_peer.h"
#include "tests/dbengine/support/lock_test_support.h"
#include "tests/dbengine/support/peer_process.h"

namespace arca {
namespace {

using test_support::OutcomeOf;
using test_support::THolderModel;
using test_support::TLockModel;
using test_support::TOutcome;
using test_support::TTestLocks;
using test_support::TTestLockTable;

constexpr const char* kPeerVariable = "ARCA_SHARED_RECORD_LOCKS_PEER";
constexpr const char* kPeerTest = "SharedRecordLocksPeer.Serve";

// One holder of the table: a lock manager on the folder and the table's locks, with strict change
// detection (no read slots) and no record-lock retries.
struct THolder {
  THolder(TDataEngine& Engine, const std::string& Folder)
      : Locks(Engine, Folder, false), Table(Engine, Folder + "customer.dat", false) {
    Table.Strict = true;
    Table.Open(*Locks, "customer");
  }
  ~THolder() {
    Table.Transaction = false;
    Table.UnlockAll(true);
    Table.UnlockAll(false);
  }

  TTestLocks Locks;
  TTestLockTable Table;
};

// The lock calls both processes make, by name: the outcome as "<code> <result>".
//   lock <n>, unlock <n>, locktable, unlocktable, begin, commit (the transaction's end),
//   unlockall (the held locks)
std::string Apply(TTestLockTable& Table, const std::string& Line) {
  std::istringstream words(Line);
  std::string command;
  int32_t record = 0;
  words >> command >> record;
  TOutcome outcome;
  if (command == "lock") outcome = OutcomeOf([&] { return Table.LockRecord(record); });
  if (command == "unlock") outcome = OutcomeOf([&] { return Table.UnlockRecord(record), false; });
  if (command == "locktable") outcome = OutcomeOf([&] { return Table.LockTable(); });
  if (command == "unlocktable") outcome = OutcomeOf([&] { return Table.UnlockTable(), false; });
  if (command == "begin") Table.Transaction = true;
  if (command == "commit") {
    outcome = OutcomeOf([&] {
      Table.Transaction = false;
      Table.UnlockAll(true);
      return false;
    });
  }
  if (command == "unlockall") outcome = OutcomeOf([&] { return Table.UnlockAll(false), false; });
  return std::to_string(outcome.Code) + " " + (outcome.Result ? "1" : "0");
}

// The peer's side: "open <folder>" opens its holder ("claimed" when it holds shared locks), every
// other line is a lock call.
TEST(SharedRecordLocksPeer, Serve) {
  if (!test_support::IsPeerProcess(kPeerVariable)) GTEST_SKIP() << "runs only as the peer process";
  test_support::ScopedEngineInstance engine;
  test_support::SetLockFileRetries(engine.Engine(), 2);
  std::unique_ptr<THolder> holder;
  test_support::ServePeerCommands([&](const std::string& line) -> std::string {
    if (line.rfind("open ", 0) == 0) {
      holder = std::make_unique<THolder>(engine.Engine(), line.substr(5));
      TSharedRecordLocks* shared = (*holder->Locks).SharedRecordLocks();
      return shared != nullptr && shared->Claimed() ? "claimed" : "unclaimed";
    }
    if (!holder) return "closed";
    return Apply(holder->Table, line);
  });
}

// The owners' sets against a set model: what one owner holds is what another finds, record by
// record and in ranges, through removals, reuse of emptied slots and emptying; a place claimed
// again starts empty.
TEST(SharedRecordLocksSet, WhatOneOwnerHoldsIsWhatTheOthersFind) {
  std::unique_ptr<void, decltype(&std::free)> memory(std::calloc(1, TSharedRecordLocks::Bytes()),
                                                     &std::free);
  ASSERT_NE(memory, nullptr);
  TSharedRecordLocks holder(memory.get());
  TSharedRecordLocks checker(memory.get());
  holder.Claim(0);
  checker.Claim(5);
  const auto alive = [](int32_t) { return true; };
  std::set<std::pair<int32_t, int32_t>> model;
  std::mt19937 random(11);
  for (int step = 0; step < 60000; ++step) {
    const int32_t table = static_cast<int32_t>(random() % 3) + 1;
    const int32_t record = static_cast<int32_t>(random() % 20000) + 1;
    // Mostly growing, then shrinking to empty and growing again.
    const bool add = (step / 15000) % 2 == 0 ? random() % 4 != 0 : random() % 4 == 0;
    if (add) {
      ASSERT_TRUE(holder.Hold(table, record));
      model.insert({table, record});
    } else {
      holder.Drop(table, record);
      model.erase({table, record});
    }
    const int32_t probe = static_cast<int32_t>(random() % 20000) + 1;
    ASSERT_EQ(checker.HeldElsewhere(table, probe, alive), model.count({table, probe}) != 0)
        << "step " << step;
    const int32_t last = probe + static_cast<int32_t>(random() % 150);
    const auto inRange = model.lower_bound({table, probe});
    ASSERT_EQ(checker.HeldElsewhere(table, probe, last, alive),
              inRange != model.end() && inRange->first == table && inRange->second <= last)
        << "step " << step << " range " << probe << " .. " << last;
    ASSERT_FALSE(holder.HeldElsewhere(table, record, alive)) << "its own set is not elsewhere";
    const auto first = model.lower_bound({table, 0});
    ASSERT_EQ(checker.TableHeldElsewhere(table, alive),
              first != model.end() && first->first == table);
  }
  for (const auto& [table, record] : model) holder.Drop(table, record);
  EXPECT_FALSE(checker.TableHeldElsewhere(1, alive));

  // Full at half the slots, a block of 64 records each: the byte lock stays for the rest. A
  // block taken holds all its records, also after it was emptied.
  int32_t blocks = 0;
  while (holder.Hold(4, 64 * (blocks + 1))) ++blocks;
  EXPECT_EQ(blocks, 16384);
  for (int32_t record = 64; record < 128; ++record) ASSERT_TRUE(holder.Hold(4, record)) << record;
  EXPECT_FALSE(holder.Hold(5, 64));
  holder.Drop(4, 64 * blocks);
  EXPECT_FALSE(checker.HeldElsewhere(4, 64 * blocks, alive));
  EXPECT_TRUE(holder.Hold(4, 64 * blocks + 1));
  EXPECT_TRUE(checker.HeldElsewhere(4, 64 * blocks + 1, alive));
  EXPECT_TRUE(checker.HeldElsewhere(4, 64, 64, alive));
  EXPECT_TRUE(checker.HeldElsewhere(4, 100, 200, alive));
  EXPECT_FALSE(checker.HeldElsewhere(4, 129, 191, alive));
  EXPECT_FALSE(checker.HeldElsewhere(4, 64, [](int32_t) { return false; })) << "a dead owner";

  // A killed holder's place, claimed again: nothing of it is held any more.
  TSharedRecordLocks successor(memory.get());
  successor.Claim(0);
  EXPECT_FALSE(checker.TableHeldElsewhere(4, alive));
  EXPECT_TRUE(successor.Hold(4, 1));
  EXPECT_TRUE(checker.HeldElsewhere(4, 1, alive));
}

// An owner's reservation against a model: what it still covers after other owners' takes of
// records, ranges and whole tables withdrew parts of it, and after it was replaced or cancelled.
// It never holds a record.
TEST(SharedRecordLocksSet, ReservationsEndWhereAnotherTakerWithdrewThem) {
  std::unique_ptr<void, decltype(&std::free)> memory(std::calloc(1, TSharedRecordLocks::Bytes()),
                                                     &std::free);
  ASSERT_NE(memory, nullptr);
  TSharedRecordLocks reserver(memory.get());
  TSharedRecordLocks taker(memory.get());
  TSharedRecordLocks unclaimed(memory.get());
  reserver.Claim(2);
  taker.Claim(7);
  const auto alive = [](int32_t) { return true; };
  // The model: the reserved table and records first .. last (none when last < first).
  int32_t table = 0;
  int32_t first = 1;
  int32_t last = 0;
  const auto withdraw = [&](int32_t Table, int32_t First, int32_t Last) {
    if (Table == table && First <= last && Last >= first) last = First > first ? First - 1 : 0;
  };
  std::mt19937 random(5);
  for (int step = 0; step < 20000; ++step) {
    const int32_t t = static_cast<int32_t>(random() % 2) + 1;
    const int32_t record = static_cast<int32_t>(random() % 300) + 1;
    const int32_t length = static_cast<int32_t>(random() % 80);
    switch (random() % 9) {
      case 0:
        reserver.Reserve(t, record, record + length);
        table = t;
        first = record;
        last = record + length;
        break;
      case 1: {
        const bool any = random() % 2 == 0;
        reserver.CancelReservation(any ? 0 : t);
        if (any || table == t) last = 0;
        break;
      }
      case 2:
      case 3:
        EXPECT_FALSE(taker.HeldElsewhere(t, record, alive)) << "a reservation holds nothing";
        withdraw(t, record, record);
        break;
      case 4:
        EXPECT_FALSE(unclaimed.HeldElsewhere(t, record, record + length, alive));
        withdraw(t, record, record + length);
        break;
      case 5:
        if (random() % 4 == 0) {
          EXPECT_FALSE(taker.TableHeldElsewhere(t, alive));
          withdraw(t, 1, INT32_MAX);
        }
        break;
      default:
        EXPECT_FALSE(reserver.HeldElsewhere(t, record, alive)) << "its own stays";
        break;
    }
    for (int32_t probe : {record, record + length, first - 1, first, last, last + 1})
      for (int32_t probeTable : {1, 2})
        ASSERT_EQ(reserver.Reserved(probeTable, probe),
                  probeTable == table && probe >= first && probe <= last)
            << "step " << step << " table " << probeTable << " record " << probe;
  }
}

class SharedRecordLocksTest : public test_support::ArcaEngineTest {
 protected:
  void SetUp() override {
    ArcaEngineTest::SetUp();
    ASSERT_TRUE(FFolder.Valid());
    test_support::SetLockFileRetries(Engine(), 2);
    TTestLockTable(Engine(), Folder() + "customer.dat", false).CreateDataFile();
    FPeer = std::make_unique<test_support::TPeerProcess>(kPeerTest, kPeerVariable);
    ASSERT_TRUE(FPeer->Started());
    ASSERT_EQ(FPeer->Ask("open " + Folder()), "claimed");
    FHolder = std::make_unique<THolder>(Engine(), Folder());
    ASSERT_TRUE((*FHolder->Locks).SharedRecordLocks()->Claimed());
  }
  void TearDown() override {
    FPeer.reset();
    FHolder.reset();
    ArcaEngineTest::TearDown();
  }

  std::string Folder() const { return FFolder.Path() + "/"; }
  TTestLockTable& Table() { return FHolder->Table; }
  std::string Local(const std::string& Line) { return Apply(Table(), Line); }
  static std::string Expected(const TOutcome& Outcome) {
    return std::to_string(Outcome.Code) + " " + (Outcome.Result ? "1" : "0");
  }

  TFileTestFolder FFolder;
  std::unique_ptr<test_support::TPeerProcess> FPeer;
  std::unique_ptr<THolder> FHolder;
};

TEST_F(SharedRecordLocksTest, RandomCallsOfTwoProcessesMatchTheModel) {
  constexpr int32_t kRecords = 8;
  TLockModel model;
  THolderModel holders[2];
  holders[0].Strict = holders[1].Strict = true;
  std::mt19937 random(7);
  for (int step = 0; step < 1500; ++step) {
    const int who = static_cast<int>(random() % 2);
    THolderModel& x = holders[who];
    const THolderModel& y = holders[1 - who];
    const int32_t record = static_cast<int32_t>(random() % kRecords) + 1;
    TOutcome expected;
    std::string call;
    switch (random() % 10) {
      case 0:
      case 1:
      case 2:
        call = "lock " + std::to_string(record);
        expected = model.LockRecord(x, y, record);
        break;
      case 3:
      case 4:
      case 5:
        call = "unlock " + std::to_string(record);
        expected = model.UnlockRecord(x, record);
        break;
      case 6:
        call = "locktable";
        expected = model.LockTable(x, y);
        break;
      case 7:
        call = "unlocktable";
        expected = model.UnlockTable(x);
        break;
      case 8:
        call = x.InTransaction ? "commit" : "begin";
        if (x.InTransaction)
          expected = model.EndTransaction(x);
        else
          x.InTransaction = true;
        break;
      case 9:
        call = "unlockall";
        expected = model.UnlockAllHeld(x);
        break;
    }
    SCOPED_TRACE(::testing::Message() << "step " << step << " process " << who << " " << call);
    ASSERT_EQ(who == 0 ? Local(call) : FPeer->Ask(call), Expected(expected));
    if (who == 0) {
      for (int32_t n = 1; n <= kRecords; ++n) {
        ASSERT_EQ(Table().CheckForRecordLock(n), x.Records.count(n) != 0) << n;
        ASSERT_EQ(Table().CheckForTransactionRecordLock(n), x.Deferred.count(n) != 0) << n;
      }
    }
  }
}

// A deferred record holds no byte of the data file; a killed holder's records and its table
// claim go with it.
TEST_F(SharedRecordLocksTest, AKilledTransactionsRecordLocksVanish) {
  for (const char* call : {"begin", "lock 3", "lock 5", "unlock 3", "unlock 5"})
    ASSERT_EQ(FPeer->Ask(call), "0 0") << call;
  TLockPeer raw;
  const std::string dataFile = Folder() + "customer.dat";
  ASSERT_GT(std::stoi(raw.Ask("open 0 " + dataFile)), 0);
  const std::string byte3 = std::to_string(Engine().RecordLockByte() - 3) + " 1";
  EXPECT_EQ(raw.Ask("lock " + byte3), "1") << "the byte is free";
  EXPECT_EQ(raw.Ask("unlock " + byte3), "1");
  EXPECT_EQ(raw.Ask("close"), "0");

  EXPECT_EQ(Local("lock 3"), std::to_string(ARCA_RECLOCKFAILED) + " 0");
  EXPECT_EQ(Local("locktable"), std::to_string(ARCA_LOCKED) + " 0");
  EXPECT_EQ(Local("lock 4"), "0 0");
  EXPECT_EQ(FPeer->Ask("lock 4"), std::to_string(ARCA_RECLOCKFAILED) + " 0");
  EXPECT_EQ(Local("unlock 4"), "0 0");

  FPeer->Kill();
  EXPECT_EQ(Local("lock 5"), "0 0");
  EXPECT_EQ(Local("unlock 5"), "0 0");
  EXPECT_EQ(Local("locktable"), "0 1");
  EXPECT_EQ(Local("unlocktable"), "0 0");
}

// A record locked inside a transaction is held in the shared set from the start, without its
// byte; two sessions of one process, which share the data file's descriptor, exclude each other
// as two processes do, whichever way each holds its record.
TEST_F(SharedRecordLocksTest, ATransactionsLockHoldsNoByteAndKeepsEveryoneOut) {
  THolder second(Engine(), Folder());
  ASSERT_TRUE((*second.Locks).SharedRecordLocks()->Claimed());
  const std::string failed = std::to_string(ARCA_RECLOCKFAILED) + " 0";
  const auto Second = [&](const std::string& Line) { return Apply(second.Table, Line); };
  ASSERT_EQ(Local("begin"), "0 0");
  ASSERT_EQ(Local("lock 3"), "0 0");
  TLockPeer raw;
  ASSERT_GT(std::stoi(raw.Ask("open 0 " + Folder() + "customer.dat")), 0);
  const std::string byte3 = std::to_string(Engine().RecordLockByte() - 3) + " 1";
  EXPECT_EQ(raw.Ask("lock " + byte3), "1") << "the byte is free";
  EXPECT_EQ(raw.Ask("unlock " + byte3), "1");

  EXPECT_EQ(Second("lock 3"), failed) << "outside a transaction, by the byte";
  EXPECT_EQ(Second("begin"), "0 0");
  EXPECT_EQ(Second("lock 3"), failed) << "inside one, in the shared set";
  EXPECT_EQ(FPeer->Ask("lock 3"), failed);
  EXPECT_EQ(Second("locktable"), std::to_string(ARCA_LOCKED) + " 0");
  EXPECT_EQ(Second("commit"), "0 0");

  // A byte held by the other session keeps the transaction's lock out.
  EXPECT_EQ(Second("lock 5"), "0 0");
  EXPECT_EQ(Local("lock 5"), failed);
  EXPECT_EQ(Second("unlock 5"), "0 0");
  EXPECT_EQ(Local("lock 5"), "0 0");

  // The lock stays through its unlock until the transaction ends.
  EXPECT_EQ(Local("unlock 3"), "0 0");
  EXPECT_EQ(Second("lock 3"), failed);
  EXPECT_EQ(Local("commit"), "0 0");
  EXPECT_EQ(Second("lock 3"), "0 0");
  EXPECT_EQ(FPeer->Ask("lock 5"), failed) << "a lock still held after the transaction";
  EXPECT_EQ(Local("unlock 5"), "0 0");
  EXPECT_EQ(FPeer->Ask("lock 5"), "0 0");
  EXPECT_EQ(Second("unlock 3"), "0 0");
}

// Beyond the set's room (16,384 blocks of 64 records) a transaction's records keep their bytes;
// its end releases them all, in runs, and leaves a record still held locked.
TEST_F(SharedRecordLocksTest, RecordsBeyondTheSetsRoomKeepTheirBytesToTheEnd) {
  constexpr int32_t kInSet = 16384;
  const std::string failed = std::to_string(ARCA_RECLOCKFAILED) + " 0";
  // One record of each block, then the rest of the last block and the one past it.
  std::vector<int32_t> records;
  for (int32_t block = 1; block <= kInSet + 1; ++block) records.push_back(64 * block);
  for (int32_t record = 64 * (kInSet + 1) + 1; record <= 64 * (kInSet + 1) + 4; ++record)
    records.push_back(record);
  const int32_t stillHeld = records.back() - 1;
  Table().Transaction = true;
  for (int32_t record : records) ASSERT_FALSE(Table().LockRecord(record)) << record;
  for (int32_t record : records)
    if (record != stillHeld) Table().UnlockRecord(record);
  const std::vector<int32_t> probes = {
      64, 64 * kInSet, 64 * (kInSet + 1), records.back() - 2, stillHeld, records.back()};
  for (int32_t record : probes)
    EXPECT_EQ(FPeer->Ask("lock " + std::to_string(record)), failed) << record;
  EXPECT_EQ(Local("commit"), "0 0");
  for (int32_t record : probes) {
    if (record == stillHeld) continue;
    EXPECT_EQ(FPeer->Ask("lock " + std::to_string(record)), "0 0") << record;
    EXPECT_FALSE(Table().CheckForTransactionRecordLock(record)) << record;
  }
  EXPECT_EQ(FPeer->Ask("lock " + std::to_string(stillHeld)), failed);
  EXPECT_EQ(Local("unlock " + std::to_string(stillHeld)), "0 0");
  EXPECT_EQ(FPeer->Ask("lock " + std::to_string(stillHeld)), "0 0");
}

// Records claimed one after another (appends) reserve those after them; the reservation locks
// nothing: the other process takes a reserved record, by its byte or in its own transaction, and
// the reserving transaction then finds it held, while its other claims go on.
TEST_F(SharedRecordLocksTest, AReservationLocksNothingAndGivesWayToOtherTakers) {
  const std::string failed = std::to_string(ARCA_RECLOCKFAILED) + " 0";
  const auto lock = [](int32_t Record) { return "lock " + std::to_string(Record); };
  const auto unlock = [](int32_t Record) { return "unlock " + std::to_string(Record); };
  ASSERT_EQ(Local("begin"), "0 0");
  for (int32_t record = 1; record <= 3; ++record) ASSERT_EQ(Local(lock(record)), "0 0") << record;
  EXPECT_EQ(FPeer->Ask(lock(5)), "0 0") << "by its byte";
  EXPECT_EQ(FPeer->Ask(lock(3)), failed);
  EXPECT_EQ(Local(lock(4)), "0 0");
  EXPECT_EQ(Local(lock(5)), failed);
  EXPECT_EQ(FPeer->Ask(unlock(5)), "0 0");
  EXPECT_EQ(Local(lock(5)), "0 0");
  EXPECT_EQ(Local(lock(6)), "0 0");

  ASSERT_EQ(FPeer->Ask("begin"), "0 0");
  EXPECT_EQ(FPeer->Ask(lock(8)), "0 0") << "in the peer's own transaction";
  EXPECT_EQ(Local(lock(7)), "0 0");
  EXPECT_EQ(Local(lock(8)), failed);
  EXPECT_EQ(FPeer->Ask("commit"), "0 0");
  EXPECT_EQ(Local(lock(8)), failed) << "held after the peer's transaction";
  EXPECT_EQ(FPeer->Ask(unlock(8)), "0 0");
  EXPECT_EQ(Local(lock(8)), "0 0");

  EXPECT_EQ(FPeer->Ask(lock(3000)), "0 0");
  for (int32_t record = 9; record < 3000; ++record) ASSERT_EQ(Local(lock(record)), "0 0") << record;
  EXPECT_EQ(Local(lock(3000)), failed);
  EXPECT_EQ(Local(lock(3001)), "0 0");
  EXPECT_EQ(Local(lock(3002)), "0 0");
  for (int32_t record : {1, 7, 2999, 3001, 3002})
    EXPECT_EQ(FPeer->Ask(lock(record)), failed) << record;
  EXPECT_EQ(FPeer->Ask(lock(3005)), "0 0") << "reserved, not locked";
  EXPECT_EQ(Local(lock(3003)), "0 0");
  EXPECT_EQ(Local(lock(3005)), failed);
  EXPECT_EQ(FPeer->Ask("unlockall"), "0 0");
  EXPECT_EQ(FPeer->Ask("locktable"), std::to_string(ARCA_LOCKED) + " 0");
  EXPECT_EQ(Local("commit"), "0 0");
  EXPECT_EQ(FPeer->Ask("locktable"), std::to_string(ARCA_LOCKED) + " 0")
      << "the records still held after the transaction";
  EXPECT_EQ(Local("unlockall"), "0 0");
  EXPECT_EQ(FPeer->Ask("locktable"), "0 1");
  EXPECT_EQ(FPeer->Ask("unlocktable"), "0 0");
}

// A byte held ahead of records claimed one after another, or a claim of the other process's
// transaction, keeps a reservation off it: the claims test their bytes again and stop there.
TEST_F(SharedRecordLocksTest, ALockHeldAheadLeavesNoReservationOverIt) {
  const std::string failed = std::to_string(ARCA_RECLOCKFAILED) + " 0";
  const auto lock = [](int32_t Record) { return "lock " + std::to_string(Record); };
  ASSERT_EQ(FPeer->Ask(lock(100)), "0 0") << "by its byte";
  ASSERT_EQ(FPeer->Ask("begin"), "0 0");
  ASSERT_EQ(FPeer->Ask(lock(5000)), "0 0") << "in the peer's transaction";
  ASSERT_EQ(Local("begin"), "0 0");
  for (int32_t record = 1; record < 100; ++record) ASSERT_EQ(Local(lock(record)), "0 0") << record;
  EXPECT_EQ(Local(lock(100)), failed);
  EXPECT_EQ(FPeer->Ask(lock(99)), failed);
  EXPECT_EQ(FPeer->Ask(lock(101)), "0 0");
  EXPECT_EQ(Local(lock(101)), failed);
  for (int32_t record = 4990; record < 5000; ++record)
    ASSERT_EQ(Local(lock(record)), "0 0") << record;
  EXPECT_EQ(Local(lock(5000)), failed);
  EXPECT_EQ(Local("commit"), "0 0");
  EXPECT_EQ(Local("unlockall"), "0 0");
  EXPECT_EQ(FPeer->Ask(lock(99)), "0 0");
}

}  // namespace
}  // namespace arca
