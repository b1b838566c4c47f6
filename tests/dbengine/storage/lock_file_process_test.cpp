// The lock file and table locks between two processes: this one and a peer process (the test
// binary) that runs a lock manager of its own on the same folder, or holds raw byte ranges.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/components/engine_error.h"
#include "dbengine/storage/change_counters.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/io/engine_file.h"
#include "dbengine/storage/lock_file.h"
#include "dbengine/storage/table_locks.h"
#include "tests/dbengine/support/engine_fixture.h"
#include "tests/dbengine/support/file_test_folder.h"
#include "tests/dbengine/support/lock_peer.h"
#include "tests/dbengine/support/lock_test_support.h"
#include "tests/dbengine/support/peer_process.h"

namespace arca {
namespace {

using test_support::ErrorCodeOf;
using test_support::TTestLocks;

constexpr const char* kPeerVariable = "ARCA_LOCK_FILE_PEER";
constexpr const char* kPeerTest = "LockFilePeer.Serve";

// The rest of the line after the words read so far, without its leading blank.
std::string RestOf(std::istringstream& Words) {
  std::string rest;
  std::getline(Words, rest);
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  return rest;
}

// The peer's commands (answers: a number, "1"/"0" for a result, "ok", or "E<code>"):
//   open <folder>                     opens a lock manager on the folder: its ReadOnly
//   close                             closes it
//   retries <n>                       lock-file retries of the engine, no waits
//   add <name>                        AddDataTable: the table ID
//   readlock|readunlock <name>        the entry's ReadLock (result) or ReadUnlock
//   writelock|writeunlock <0|1> <name>  WriteLock (result) or WriteUnlock, with the byte or not
//   translock|transunlock <name>      TransLock (result) or TransUnlock
//   dbtranslock, dbtransunlock, dbtranswritelock, dbtranswriteunlock
std::string ServeLockCommand(TDataEngine& Engine, std::unique_ptr<TTestLocks>& Locks,
                             const std::string& Line) {
  std::istringstream words(Line);
  std::string command;
  words >> command;
  try {
    if (command == "open") {
      Locks.reset();
      Locks = std::make_unique<TTestLocks>(Engine, RestOf(words), false);
      return (*Locks)->ReadOnly() ? "1" : "0";
    }
    if (command == "retries") {
      int retries = 0;
      words >> retries;
      test_support::SetLockFileRetries(Engine, static_cast<uint16_t>(retries));
      return "ok";
    }
    if (!Locks) return "closed";
    if (command == "close") return Locks.reset(), "ok";
    if (command == "dbtranslock") return (*Locks)->TransLockDataDirectory(), "ok";
    if (command == "dbtransunlock") return (*Locks)->TransUnlockDataDirectory(), "ok";
    if (command == "dbtranswritelock") return (*Locks)->TransWriteLockDataDirectory(), "ok";
    if (command == "dbtranswriteunlock") return (*Locks)->TransWriteUnlockDataDirectory(), "ok";
    int flag = 0;
    if (command == "writelock" || command == "writeunlock") words >> flag;
    TDataTableLocks& entry = Locks->Entry(RestOf(words));
    if (command == "add") return std::to_string(entry.TableID());
    if (command == "readlock") return entry.ReadLock() ? "1" : "0";
    if (command == "readunlock") return entry.ReadUnlock(), "ok";
    if (command == "writelock") return entry.WriteLock(flag != 0) ? "1" : "0";
    if (command == "writeunlock") return entry.WriteUnlock(flag != 0), "ok";
    if (command == "translock") return entry.TransLock() ? "1" : "0";
    if (command == "transunlock") return entry.TransUnlock(), "ok";
  } catch (const EArcaEngineError& e) {
    return "E" + std::to_string(e.ErrorCode());
  }
  return "?";
}

// The peer's side: runs only in the process that a test starts.
TEST(LockFilePeer, Serve) {
  if (!test_support::IsPeerProcess(kPeerVariable)) GTEST_SKIP() << "runs only as the peer process";
  test_support::ScopedEngineInstance engine;
  std::unique_ptr<TTestLocks> locks;
  test_support::ServePeerCommands(
      [&](const std::string& line) { return ServeLockCommand(engine.Engine(), locks, line); });
}

std::string Code(TEngineErrorCode ErrorCode) {
  return "E" + std::to_string(ErrorCode);
}

class LockFileProcessTest : public test_support::ArcaEngineTest {
 protected:
  void SetUp() override {
    ArcaEngineTest::SetUp();
    ASSERT_TRUE(FFolder.Valid());
    test_support::SetLockFileRetries(Engine(), 2);
  }

  std::string Directory() const { return FFolder.Path() + "/"; }

  void MakeTable(const std::string& Name) {
    TEngineFile file(Engine());
    file.SetFileName(Directory() + Name + ".dat");
    file.CreateFile();
  }

  // A peer with a lock manager open on the folder.
  std::unique_ptr<test_support::TPeerProcess> StartPeer() {
    auto peer = std::make_unique<test_support::TPeerProcess>(kPeerTest, kPeerVariable);
    EXPECT_TRUE(peer->Started());
    EXPECT_EQ(peer->Ask("retries 2"), "ok");
    EXPECT_EQ(peer->Ask("open " + Directory()), "0");
    return peer;
  }

  std::unique_ptr<TTestLocks> OpenLocks() {
    return std::make_unique<TTestLocks>(Engine(), Directory(), false);
  }

  // The change counters' segment of the folder, as a file of /dev/shm.
  std::string SegmentPath() const {
    return "/dev/shm" + TChangeCounters::SegmentName(Directory() + "arca.lck");
  }
  bool SegmentExists() const {
    struct stat file {};
    return stat(SegmentPath().c_str(), &file) == 0;
  }

  TFileTestFolder FFolder;
};

TEST_F(LockFileProcessTest, TwoProcessesGiveAndFindTheSameTableIDs) {
  MakeTable("Orders");
  auto peer = StartPeer();
  auto locks = OpenLocks();
  EXPECT_EQ(peer->Ask("add ORDERS"), "1");
  EXPECT_EQ(locks->Entry("orders").TableID(), 1);
  EXPECT_EQ(peer->Ask("add Customer"), "2");
  EXPECT_EQ(locks->Entry("CUSTOMER").TableID(), 2);
  EXPECT_EQ(locks->Entry("Invoices").TableID(), 3);
  EXPECT_EQ(peer->Ask("add invoices"), "3");
  EXPECT_EQ(locks->Entry("Citt\xE0").TableID(), 4);
  EXPECT_EQ(peer->Ask("add CITT\xC0"), "4");
  EXPECT_EQ(peer->Ask("add Customer"), "2");
}

TEST_F(LockFileProcessTest, ProcessesCreatingTheLockFileAtOnceAgree) {
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) names.push_back("table" + std::to_string(i));
  for (const std::string& name : names) MakeTable(name);
  auto peer = std::make_unique<test_support::TPeerProcess>(kPeerTest, kPeerVariable);
  ASSERT_EQ(peer->Ask("retries 2"), "ok");
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    std::remove((Directory() + "arca.lck").c_str());
    ASSERT_TRUE(peer->Send("open " + Directory()));
    auto locks = OpenLocks();
    ASSERT_EQ(peer->Answer(), "0");
    // Each process adds a table of its own, then both find every table under one ID.
    EXPECT_EQ(peer->Ask("add peer" + std::to_string(round)), "21");
    EXPECT_EQ(locks->Entry("mine" + std::to_string(round)).TableID(), 22);
    for (const std::string& name : names)
      EXPECT_EQ(peer->Ask("add " + name), std::to_string(locks->Entry(name).TableID()));
  }
}

TEST_F(LockFileProcessTest, TableLocksHeldInOneProcessFailAtOnceInTheOther) {
  auto peer = StartPeer();
  auto locks = OpenLocks();
  TDataTableLocks& entry = locks->Entry("Customer");
  ASSERT_EQ(peer->Ask("add customer"), "1");

  // A reader elsewhere keeps this writer out; readers go on together.
  EXPECT_EQ(peer->Ask("readlock customer"), "1");
  EXPECT_EQ(ErrorCodeOf([&] { entry.WriteLock(true); }), ARCA_WRITELOCK);
  EXPECT_EQ(entry.LockStates(), 0);
  EXPECT_TRUE(entry.ReadLock());
  EXPECT_EQ(peer->Ask("writelock 1 customer"), Code(ARCA_WRITELOCK));
  entry.ReadUnlock();
  EXPECT_EQ(peer->Ask("readunlock customer"), "ok");

  // A writer elsewhere keeps readers, writers and transactions of the table out.
  EXPECT_EQ(peer->Ask("writelock 1 customer"), "1");
  EXPECT_EQ(ErrorCodeOf([&] { entry.ReadLock(); }), ARCA_READLOCK);
  EXPECT_EQ(ErrorCodeOf([&] { entry.WriteLock(false); }), ARCA_WRITELOCK);
  EXPECT_EQ(ErrorCodeOf([&] { entry.TransLock(); }), ARCA_TRANSLOCK);
  EXPECT_EQ(peer->Ask("writeunlock 1 customer"), "ok");

  // This process's transaction byte keeps the peer's writers out, not its readers.
  EXPECT_TRUE(entry.TransLock());
  EXPECT_EQ(peer->Ask("writelock 1 customer"), Code(ARCA_WRITELOCK));
  EXPECT_EQ(peer->Ask("translock customer"), Code(ARCA_TRANSLOCK));
  EXPECT_EQ(peer->Ask("readlock customer"), "1");
  EXPECT_EQ(peer->Ask("readunlock customer"), "ok");
  entry.TransUnlock();
  EXPECT_EQ(peer->Ask("translock customer"), "1");
}

TEST_F(LockFileProcessTest, DatabaseLocksAcrossProcesses) {
  auto peer = StartPeer();
  auto locks = OpenLocks();
  locks->Entry("a");
  TDataTableLocks& b = locks->Entry("b");
  ASSERT_EQ(peer->Ask("add a"), "1");
  ASSERT_EQ(peer->Ask("add b"), "2");

  EXPECT_EQ(peer->Ask("dbtranslock"), "ok");
  EXPECT_EQ(ErrorCodeOf([&] { (*locks)->TransLockDataDirectory(); }), ARCA_TRANSLOCK);
  EXPECT_EQ(ErrorCodeOf([&] { b.WriteLock(true); }), ARCA_WRITELOCK);
  EXPECT_TRUE(b.ReadLock());
  // The peer's commit waits for this reader.
  EXPECT_EQ(peer->Ask("dbtranswritelock"), Code(ARCA_TRANSLOCK));
  b.ReadUnlock();
  EXPECT_EQ(peer->Ask("dbtranswritelock"), "ok");
  EXPECT_EQ(ErrorCodeOf([&] { b.ReadLock(); }), ARCA_READLOCK);
  EXPECT_EQ(peer->Ask("dbtranswriteunlock"), "ok");
  EXPECT_EQ(peer->Ask("dbtransunlock"), "ok");
  (*locks)->TransLockDataDirectory();
  EXPECT_EQ(peer->Ask("translock a"), Code(ARCA_TRANSLOCK));
  (*locks)->TransUnlockDataDirectory();
}

// Record, table and semaphore bytes of the data file, held by a peer through its own file.
TEST_F(LockFileProcessTest, RecordTableAndSemaphoreLocksAcrossProcesses) {
  const std::string dataFile = Directory() + "customer.dat";
  auto locks = OpenLocks();
  test_support::TTestLockTable table(Engine(), dataFile, false);
  table.CreateDataFile();
  table.Open(**locks, "customer");
  TLockPeer peer;
  ASSERT_TRUE(peer.Started());
  ASSERT_GT(std::stoi(peer.Ask("open 0 " + dataFile)), 0);
  const int64_t record = Engine().RecordLockByte();
  const int64_t semaphore = Engine().SemaphoreLockByte();
  const std::string tableRange = std::to_string(record - Engine().RecordLockRange()) + " " +
                                 std::to_string(Engine().RecordLockRange());

  EXPECT_EQ(peer.Ask("lock " + std::to_string(record - 7) + " 1"), "1");
  EXPECT_EQ(ErrorCodeOf([&] { table.LockRecord(7); }), ARCA_RECLOCKFAILED);
  EXPECT_EQ(ErrorCodeOf([&] { table.LockTable(); }), ARCA_LOCKED);
  EXPECT_TRUE(table.LockRecord(3));
  table.ReadUnlockTable();
  EXPECT_EQ(peer.Ask("lock " + std::to_string(record - 3) + " 1"), "0");
  EXPECT_EQ(peer.Ask("lock " + tableRange), "0");
  table.UnlockRecord(3);
  EXPECT_EQ(peer.Ask("unlock " + std::to_string(record - 7) + " 1"), "1");

  EXPECT_TRUE(table.LockTable());
  EXPECT_EQ(peer.Ask("lock " + std::to_string(record - 1) + " 1"), "0");
  table.UnlockTable();

  EXPECT_TRUE(table.LockSemaphore(1024));
  EXPECT_EQ(peer.Ask("lock " + std::to_string(semaphore - 1024) + " 1"), "0");
  EXPECT_TRUE(table.UnlockSemaphore(1024));
  EXPECT_EQ(peer.Ask("lock " + std::to_string(semaphore - 1024) + " 1"), "1");
  EXPECT_FALSE(table.LockSemaphore(1024));
}

TEST_F(LockFileProcessTest, AKilledProcessLeavesNoLocksBehind) {
  const std::string dataFile = Directory() + "customer.dat";
  auto locks = OpenLocks();
  test_support::TTestLockTable table(Engine(), dataFile, false);
  table.CreateDataFile();
  table.Open(**locks, "customer");
  TDataTableLocks& orders = locks->Entry("orders");

  auto peer = StartPeer();
  TLockPeer raw;
  ASSERT_GT(std::stoi(raw.Ask("open 0 " + dataFile)), 0);
  EXPECT_EQ(peer->Ask("writelock 1 orders"), "1");
  EXPECT_EQ(peer->Ask("readlock customer"), "1");
  EXPECT_EQ(raw.Ask("lock " + std::to_string(Engine().RecordLockByte() - 7) + " 1"), "1");
  EXPECT_EQ(ErrorCodeOf([&] { (*locks)->TransWriteLockDataDirectory(); }), ARCA_TRANSLOCK);
  EXPECT_EQ(ErrorCodeOf([&] { table.LockRecord(7); }), ARCA_RECLOCKFAILED);

  peer->Kill();
  raw.Kill();
  (*locks)->TransLockDataDirectory();
  (*locks)->TransUnlockDataDirectory();
  (*locks)->TransWriteLockDataDirectory();
  (*locks)->TransWriteUnlockDataDirectory();
  EXPECT_FALSE(orders.WriteLock(false));
  orders.WriteUnlock(false);
  EXPECT_TRUE(table.LockRecord(7));
}

// A process killed just after creating the lock file leaves it empty: the next one rebuilds it,
// and every process then agrees on the IDs.
TEST_F(LockFileProcessTest, AKilledCreatorsEmptyLockFileIsRebuilt) {
  MakeTable("alpha");
  MakeTable("beta");
  TLockPeer creator;
  ASSERT_GT(std::stoi(creator.Ask("create " + Directory() + "arca.lck")), 0);
  creator.Kill();
  auto locks = OpenLocks();
  EXPECT_FALSE((*locks)->ReadOnly());
  ASSERT_EQ((*locks)->DataTableLocksList().size(), 2u);
  EXPECT_EQ((*locks)->FindDataTable("beta"), 1);
  auto peer = StartPeer();
  EXPECT_EQ(peer->Ask("add BETA"), "2");
  EXPECT_EQ(peer->Ask("add gamma"), "3");
  EXPECT_EQ(locks->Entry("Gamma").TableID(), 3);
}

// The counters' segment goes with the folder's last user, also when the others were killed, and
// a stale one is replaced by the next first user.
TEST_F(LockFileProcessTest, TheCounterSegmentLivesAsLongAsTheFolderHasUsers) {
  auto peer = StartPeer();
  ASSERT_TRUE(SegmentExists());
  auto locks = OpenLocks();
  ASSERT_NE((*locks)->TrustedChangeCounters(), nullptr);
  EXPECT_EQ(peer->Ask("close"), "ok");
  EXPECT_TRUE(SegmentExists()) << "still mapped here";
  locks.reset();
  EXPECT_FALSE(SegmentExists());

  locks = OpenLocks();
  EXPECT_EQ(peer->Ask("open " + Directory()), "0");
  peer->Kill();
  EXPECT_TRUE(SegmentExists());
  locks.reset();
  EXPECT_FALSE(SegmentExists()) << "a killed peer's mapping slot went with it";

  // Killed as the only user: the segment stays, with a killed writer's odd counter, until the
  // next first user replaces it.
  peer = StartPeer();
  EXPECT_EQ(peer->Ask("add customer"), "1");
  peer->Kill();
  ASSERT_TRUE(SegmentExists());
  {
    const int fd = open(SegmentPath().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const uint64_t odd = 77;
    EXPECT_EQ(pwrite(fd, &odd, sizeof odd, 0), static_cast<ssize_t>(sizeof odd));
    close(fd);
  }
  locks = OpenLocks();
  ASSERT_NE((*locks)->TrustedChangeCounters(), nullptr);
  EXPECT_EQ((*locks)->TrustedChangeCounters()->Value(1), 0u);
  locks.reset();
  EXPECT_FALSE(SegmentExists());
}

// A segment put in place of the folder's (of the wrong permissions or size) is not joined: the
// newcomer is blind and, beside a manager that trusts the counters, refuses writes.
TEST_F(LockFileProcessTest, ASegmentOfTheWrongKindIsNotTrusted) {
  struct TCase {
    const char* Name;
    mode_t Mode;
    off_t Size;
    // Another user's (nobody's), which only the superuser can arrange.
    bool Foreign;
  };
  const off_t size = static_cast<off_t>(TChangeCounters::Bytes());
  const TCase cases[] = {
      {"writable by others", 0602, size, false},
      {"a regular file of the name, empty", 0600, 0, false},
      {"too short", 0600, 4096, false},
      {"another user's", 0600, size, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Foreign && geteuid() != 0) continue;
    auto first = OpenLocks();
    ASSERT_NE((*first)->TrustedChangeCounters(), nullptr);
    ASSERT_EQ(unlink(SegmentPath().c_str()), 0);
    const int fd = open(SegmentPath().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fchmod(fd, c.Mode), 0);
    EXPECT_EQ(ftruncate(fd, c.Size), 0);
    EXPECT_EQ(c.Foreign ? fchown(fd, 65534, 65534) : 0, 0);
    close(fd);

    auto second = OpenLocks();
    EXPECT_EQ((*second)->ChangeCounters(), nullptr);
    EXPECT_TRUE((*second)->WritesRefused());
    EXPECT_FALSE((*second)->ReadOnly()) << "it still locks";
    EXPECT_NE((*first)->TrustedChangeCounters(), nullptr);
    second.reset();
    first.reset();
    EXPECT_FALSE(SegmentExists()) << "the last user removes whatever has the name";
  }
}

}  // namespace
}  // namespace arca
