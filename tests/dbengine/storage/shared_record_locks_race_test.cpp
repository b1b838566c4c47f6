// Record and table locks of processes that race for a few records of one table on disk, inside
// and outside transactions, with one attempt each: a shared witness file, which every holder
// marks after it took a lock and clears before it gives the lock up, must never show two holders
// of one record (or of a record and the whole table). A holder that dies mid-transaction leaves
// its shared-set entries behind; they must not keep anybody out. After each round nothing may
// be left locked.
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/engine/engine_link.h"
#include "dbengine/storage/lock_file.h"
#include "dbengine/storage/shared_record_locks.h"
#include "tests/dbengine/support/engine_fixture.h"
#include "tests/dbengine/support/file_test_folder.h"
#include "tests/dbengine/support/lock_test_support.h"
#include "tests/dbengine/support/peer_process.h"

namespace arca {
namespace {

using test_support::TTestLocks;
using test_support::TTestLockTable;

constexpr const char* kPeerVariable = "ARCA_SHARED_RECORD_LOCKS_RACE_PEER";
constexpr const char* kPeerTest = "SharedRecordLocksRacePeer.Serve";
constexpr int32_t kRecords = 4;

// The witness: the holder (1 or 2, 0 for none) of each record and of the table, and the start
// signal of a round.
struct TWitness {
  uint32_t Go;
  uint32_t Table;
  uint32_t Records[kRecords + 1];
};

std::atomic_ref<uint32_t> Atomic(uint32_t& Value) {
  return std::atomic_ref<uint32_t>(Value);
}

// The witness file of the folder, mapped shared.
class TWitnessFile {
 public:
  TWitnessFile(const std::string& Folder, bool Create) {
    const std::string path = Folder + "witness";
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | (Create ? O_CREAT | O_TRUNC : 0), 0600);
    if (fd < 0) return;
    if (!Create || ftruncate(fd, sizeof(TWitness)) == 0) {
      void* memory = mmap(nullptr, sizeof(TWitness), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (memory != MAP_FAILED) FWitness = static_cast<TWitness*>(memory);
    }
    close(fd);
  }
  ~TWitnessFile() {
    if (FWitness != nullptr) munmap(FWitness, sizeof(TWitness));
  }
  TWitnessFile(const TWitnessFile&) = delete;
  TWitnessFile& operator=(const TWitnessFile&) = delete;

  bool Valid() const { return FWitness != nullptr; }
  TWitness& operator*() const { return *FWitness; }

 private:
  TWitness* FWitness = nullptr;
};

// One racer: a lock manager and the table's locks (strict change detection, no retries), marking
// the witness as Me.
class TRacer {
 public:
  TRacer(TDataEngine& Engine, const std::string& Folder, uint32_t Me)
      : FLocks(Engine, Folder, false),
        FTable(Engine, Folder + "customer.dat", false),
        FWitnessFile(Folder, false),
        FMe(Me) {
    FTable.Strict = true;
    FTable.Open(*FLocks, "customer");
  }

  bool Claimed() {
    const TSharedRecordLocks* shared = FLocks->SharedRecordLocks();
    return FWitnessFile.Valid() && shared != nullptr && shared->Claimed();
  }

  // Runs Steps random calls once the round starts; DieAt > 0 ends the process at that step, in
  // the middle of whatever it holds. The answer: "<violations> <locks taken> <locks refused>".
  std::string Race(uint32_t Seed, int Steps, int DieAt) {
    TWitness& witness = *FWitnessFile;
    FViolations = FTaken = FRefused = 0;
    while (Atomic(witness.Go).load() == 0) sched_yield();
    std::mt19937 random(Seed);
    for (int step = 1; step <= Steps; ++step) {
      if (step == DieAt) Die();
      const int32_t record = static_cast<int32_t>(random() % kRecords) + 1;
      switch (random() % 10) {
        case 0:
        case 1:
        case 2:
        case 3:
          LockRecord(record);
          break;
        case 4:
        case 5:
        case 6:
          UnlockRecord(record);
          break;
        case 7:
          if (FTable.Transaction)
            Commit();
          else
            FTable.Transaction = true;
          break;
        case 8:
          LockTable();
          break;
        case 9:
          UnlockTable();
          break;
      }
    }
    Commit();
    for (int32_t n = 1; n <= kRecords; ++n) UnlockRecord(n);
    UnlockTable();
    return std::to_string(FViolations) + " " + std::to_string(FTaken) + " " +
           std::to_string(FRefused);
  }

 private:
  bool Other(uint32_t Holder) const { return Holder != 0 && Holder != FMe; }
  // Marks a lock just taken; a mark of the other holder is a violation.
  void Mark(uint32_t& Slot) {
    uint32_t expected = 0;
    if (!Atomic(Slot).compare_exchange_strong(expected, FMe)) ++FViolations;
  }
  void Clear(uint32_t& Slot) {
    if (Atomic(Slot).load() == FMe) Atomic(Slot).store(0);
  }
  bool TableHeld() const { return FTable.TableIsLocked() || FTable.TransactionTableLock(); }
  bool RecordHeld(int32_t N) const {
    return FTable.CheckForRecordLock(N) || FTable.CheckForTransactionRecordLock(N);
  }
  bool AnyRecordHeld() const {
    for (int32_t n = 1; n <= kRecords; ++n)
      if (RecordHeld(n)) return true;
    return false;
  }
  template <typename TCall>
  bool Attempt(TCall Call) {
    try {
      Call();
    } catch (const EEngineError&) {
      ++FRefused;
      return false;
    }
    ++FTaken;
    return true;
  }

  void LockRecord(int32_t N) {
    if (TableHeld() || FTable.CheckForRecordLock(N)) return;
    const bool deferred = FTable.CheckForTransactionRecordLock(N);
    if (!Attempt([&] { FTable.LockRecord(N); }) || deferred) return;
    TWitness& witness = *FWitnessFile;
    Mark(witness.Records[N]);
    if (Other(Atomic(witness.Table).load())) ++FViolations;
  }
  void UnlockRecord(int32_t N) {
    if (!FTable.CheckForRecordLock(N)) return;
    if (!FTable.Transaction) Clear((*FWitnessFile).Records[N]);
    FTable.UnlockRecord(N);
  }
  void LockTable() {
    if (FTable.TableIsLocked() || AnyRecordHeld()) return;
    const bool deferred = FTable.TransactionTableLock();
    if (!Attempt([&] { FTable.LockTable(); }) || deferred) return;
    TWitness& witness = *FWitnessFile;
    Mark(witness.Table);
    for (int32_t n = 1; n <= kRecords; ++n)
      if (Other(Atomic(witness.Records[n]).load())) ++FViolations;
  }
  void UnlockTable() {
    if (!FTable.TableIsLocked()) return;
    if (!FTable.Transaction) Clear((*FWitnessFile).Table);
    FTable.UnlockTable();
  }
  // The transaction's end releases what it deferred, and a deferred table lock taken back; a
  // record still held stays.
  void Commit() {
    TWitness& witness = *FWitnessFile;
    for (int32_t n = 1; n <= kRecords; ++n)
      if (FTable.CheckForTransactionRecordLock(n) && !FTable.CheckForRecordLock(n))
        Clear(witness.Records[n]);
    if (FTable.TransactionTableLock()) Clear(witness.Table);
    FTable.Transaction = false;
    FTable.UnlockAll(true);
  }
  // The witness forgets this holder first, as its locks go with the process.
  [[noreturn]] void Die() {
    TWitness& witness = *FWitnessFile;
    for (int32_t n = 1; n <= kRecords; ++n) Clear(witness.Records[n]);
    Clear(witness.Table);
    _exit(0);
  }

  TTestLocks FLocks;
  TTestLockTable FTable;
  TWitnessFile FWitnessFile;
  uint32_t FMe;
  int FViolations = 0;
  int FTaken = 0;
  int FRefused = 0;
};

// The peer's side: "open <me> <folder>" opens its racer ("claimed" when it holds shared locks and
// sees the witness), "race <seed> <steps> <die at>" runs a round.
TEST(SharedRecordLocksRacePeer, Serve) {
  if (!test_support::IsPeerProcess(kPeerVariable)) GTEST_SKIP() << "runs only as the peer process";
  test_support::ScopedEngineInstance engine;
  test_support::SetLockFileRetries(engine.Engine(), 2);
  std::unique_ptr<TRacer> racer;
  test_support::ServePeerCommands([&](const std::string& line) -> std::string {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "open") {
      uint32_t me = 0;
      words >> me;
      racer = std::make_unique<TRacer>(engine.Engine(), test_support::RestOfLine(words), me);
      return racer->Claimed() ? "claimed" : "unclaimed";
    }
    if (!racer) return "closed";
    uint32_t seed = 0;
    int steps = 0;
    int dieAt = 0;
    words >> seed >> steps >> dieAt;
    return racer->Race(seed, steps, dieAt);
  });
}

class SharedRecordLocksRaceTest : public test_support::ArcaEngineTest {
 protected:
  void SetUp() override {
    ArcaEngineTest::SetUp();
    ASSERT_TRUE(FFolder.Valid());
    test_support::SetLockFileRetries(Engine(), 2);
    TTestLockTable(Engine(), Folder() + "customer.dat", false).CreateDataFile();
    FWitnessFile = std::make_unique<TWitnessFile>(Folder(), true);
    ASSERT_TRUE(FWitnessFile->Valid());
    for (uint32_t me : {1u, 2u}) ASSERT_TRUE(Start(me));
  }
  void TearDown() override {
    for (auto& peer : FPeers) peer.reset();
    ArcaEngineTest::TearDown();
  }

  std::string Folder() const { return FFolder.Path() + "/"; }
  bool Start(uint32_t Me) {
    std::unique_ptr<test_support::TPeerProcess>& peer = FPeers[Me - 1];
    peer.reset();
    peer = std::make_unique<test_support::TPeerProcess>(kPeerTest, kPeerVariable);
    return peer->Started() && peer->Ask("open " + std::to_string(Me) + " " + Folder()) == "claimed";
  }

  TFileTestFolder FFolder;
  std::unique_ptr<TWitnessFile> FWitnessFile;
  std::unique_ptr<test_support::TPeerProcess> FPeers[2];
};

TEST_F(SharedRecordLocksRaceTest, NeverTwoHoldersAndNothingLeftLocked) {
  constexpr int kRounds = 8;
  constexpr int kSteps = 20000;
  std::mt19937 random(23);
  TWitness& witness = **FWitnessFile;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    // Every other round one of the two dies somewhere in the middle.
    const int dying = round % 2 == 1 ? static_cast<int>(random() % 2) : -1;
    Atomic(witness.Go).store(0);
    for (int who = 0; who < 2; ++who) {
      const int dieAt = who == dying ? static_cast<int>(random() % kSteps) + 1 : 0;
      ASSERT_TRUE(FPeers[who]->Send("race " + std::to_string(random()) + " " +
                                    std::to_string(kSteps) + " " + std::to_string(dieAt)));
    }
    Atomic(witness.Go).store(1);
    for (int who = 0; who < 2; ++who) {
      const std::string answer = FPeers[who]->Answer();
      if (who == dying) {
        EXPECT_EQ(answer, "") << "the peer died";
        continue;
      }
      std::istringstream words(answer);
      int violations = -1;
      int taken = 0;
      int refused = 0;
      words >> violations >> taken >> refused;
      EXPECT_EQ(violations, 0) << "process " << who << ": " << answer;
      RecordProperty("round" + std::to_string(round) + "_process" + std::to_string(who), answer);
    }
    if (dying >= 0) {
      ASSERT_TRUE(Start(static_cast<uint32_t>(dying) + 1));
    }

    // Nothing is left locked: the whole table can be taken, byte by byte and in the sets.
    TTestLocks locks(Engine(), Folder(), false);
    TTestLockTable table(Engine(), Folder() + "customer.dat", false);
    table.Strict = true;
    table.Open(*locks, "customer");
    EXPECT_NO_THROW(table.LockTable());
    EXPECT_NO_THROW(table.UnlockTable());
    for (uint32_t holder : witness.Records) EXPECT_EQ(holder, 0u);
    EXPECT_EQ(witness.Table, 0u);
  }
}

}  // namespace
}  // namespace arca
