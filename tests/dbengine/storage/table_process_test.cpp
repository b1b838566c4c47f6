// Shared open tables and database folders between two processes: this one and a peer process
// (the test binary) with an engine, a session and a folder of its own on the same disk folder.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/components/engine_error.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/data_session.h"
#include "platform/rtl/sysutils.h"
#include "tests/dbengine/support/data_directory_fixture.h"
#include "tests/dbengine/support/lock_test_support.h"
#include "tests/dbengine/support/peer_process.h"

namespace arca::test_support {
namespace {

constexpr const char* kPeerVariable = "ARCA_TABLE_PEER";
constexpr const char* kPeerTest = "TableProcessPeer.Serve";

// The fixture's table helpers, for the peer, which runs without the fixture.
struct TableRecords : DataDirectoryTest {
  using DataDirectoryTest::AppendRecord;
  using DataDirectoryTest::Flush;
};

// Rounds of a restricted transaction over two open tables named in the order given, each
// appending one record (IDs from FirstId on) to both and committing; a transaction refused by the
// other process's is tried again. The number of refusals.
int32_t RunTransactions(TDataDirectory& Folder, int32_t Rounds, int32_t FirstId,
                        const std::string& First, const std::string& Second,
                        const std::map<std::string, TDataTable*>& Tables) {
  platform::TStringList names;
  names.Add(First);
  names.Add(Second);
  int32_t refused = 0;
  for (int32_t round = 0; round < Rounds;) {
    try {
      Folder.StartTransaction(&names);
    } catch (const EArcaEngineError& e) {
      if (e.ErrorCode() != ARCA_TRANSLOCK) throw;
      ++refused;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    for (const std::string& name : {First, Second}) {
      TDataTable& table = *Tables.at(name);
      table.WriteLockTable();
      TableRecords::AppendRecord(table, FirstId + round);
      TableRecords::Flush(table);
      table.WriteUnlockTable();
    }
    Folder.CommitTransaction(true, true);
    ++round;
  }
  return refused;
}

// The peer: one session, at most one open folder and its open tables by name.
class TTablePeer {
 public:
  explicit TTablePeer(TDataEngine& Engine) : FEngine(Engine) { FEngine.StartDataSession(FSession); }
  ~TTablePeer() {
    CloseFolder();
    FEngine.CloseDataSession(FSession);
  }

  // Commands (answers: "ok", "1"/"0" for a result, a number, or "E<code>" for an engine error):
  //   settings <lock-file retries> <record retries> <record wait>   no waits for lock-file locks
  //   folder <path>                  opens the folder (closing the one open before)
  //   closefolder                    closes every table and the folder
  //   open <exclusive 0|1> <name>    OpenDataTable: the table ID of its lock entry, 0 without one
  //   close <name>
  //   readlock|writelock <name>      ReadLockTable or WriteLockTable: changes detected (1/0)
  //   readunlock|writeunlock <name>
  //   lockrecord|unlockrecord <n> <name>   LockRecord (changes detected) or UnlockRecord
  //   locksemaphore <n> <name>       LockSemaphore (1/0)
  //   append <id> <name>             a record appended as a cursor writes: under the write lock,
  //                                  flushed before the unlock
  //   setid <record> <id> <name>     the ID field of a record changed in place and flushed
  //   describe <name> <text>         the description in the data header changed and flushed
  //   rootpage <page> <name>         the primary index's root page changed and flushed
  //   count <name>                   RecordCount
  //   delete <name>, rename <name> <new name>
  //   transactions <rounds> <first id> <name> <name>   RunTransactions: the number refused
  //   after <ms> <command>           the command, after a sleep: for a holder that lets go while
  //                                  the other process is already retrying
  std::string Serve(const std::string& Line) {
    std::istringstream words(Line);
    std::string command;
    words >> command;
    if (command == "after") {
      int milliseconds = 0;
      words >> milliseconds;
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
      return Serve(RestOfLine(words));
    }
    try {
      if (command == "settings") {
        int fileRetries = 0;
        int retries = 0;
        int wait = 0;
        words >> fileRetries >> retries >> wait;
        SetLockFileRetries(FEngine, static_cast<uint16_t>(fileRetries));
        FSession->SetLockRetries(static_cast<uint8_t>(retries));
        FSession->SetLockWait(static_cast<uint16_t>(wait));
        return "ok";
      }
      if (command == "folder") {
        CloseFolder();
        FFolder = OpenDataDirectory(*FSession, "Test", RestOfLine(words), false, false, false);
        return "ok";
      }
      if (command == "closefolder") return CloseFolder(), "ok";
      if (FFolder == nullptr) return "no folder";
      if (command == "transactions") {
        int rounds = 0;
        int firstId = 0;
        std::string first;
        std::string second;
        words >> rounds >> firstId >> first >> second;
        return std::to_string(RunTransactions(*FFolder, rounds, firstId, first, second, FTables));
      }
      if (command == "open") {
        int exclusive = 0;
        std::string name;
        words >> exclusive >> name;
        TDataTable* table =
            FFolder->OpenDataTable(name, "", exclusive != 0, false, false, false, false, false);
        FTables[name] = table;
        return std::to_string(table->DataTableLocks() ? table->DataTableLocks()->TableID() : 0);
      }
      if (command == "delete") {
        std::string name;
        words >> name;
        return FFolder->DeleteDataTable(name), "ok";
      }
      if (command == "rename") {
        std::string name;
        std::string newName;
        words >> name >> newName;
        return FFolder->RenameDataTable(name, *FFolder, newName, false), "ok";
      }
      int number = 0;
      int value = 0;
      if (command == "lockrecord" || command == "unlockrecord" || command == "locksemaphore" ||
          command == "append" || command == "rootpage")
        words >> number;
      if (command == "setid") words >> number >> value;
      std::string name;
      words >> name;
      auto found = FTables.find(name);
      if (found == FTables.end()) return "not open";
      TDataTable& table = *found->second;
      if (command == "close") {
        FTables.erase(found);
        return FFolder->CloseDataTable(&table, true, false, false, false), "ok";
      }
      if (command == "readlock") return table.ReadLockTable() ? "1" : "0";
      if (command == "readunlock") return table.ReadUnlockTable(), "ok";
      if (command == "writelock") return table.WriteLockTable() ? "1" : "0";
      if (command == "writeunlock") return table.WriteUnlockTable(), "ok";
      if (command == "lockrecord") return table.LockRecord(number) ? "1" : "0";
      if (command == "unlockrecord") return table.UnlockRecord(number), "ok";
      if (command == "locksemaphore") return table.LockSemaphore(number) ? "1" : "0";
      if (command == "count") return std::to_string(table.RecordCount());
      if (command == "append" || command == "setid" || command == "describe" ||
          command == "rootpage") {
        table.WriteLockTable();
        Change(table, command, number, value, RestOfLine(words));
        TableRecords::Flush(table);
        table.WriteUnlockTable();
        return "ok";
      }
    } catch (const EArcaEngineError& e) {
      return "E" + std::to_string(e.ErrorCode());
    } catch (const platform::Exception& e) {
      return "X " + e.Message;
    }
    return "?";
  }

 private:
  static void Change(TDataTable& Table, const std::string& Command, int Number, int Value,
                     const std::string& Text) {
    if (Command == "append") {
      TableRecords::AppendRecord(Table, Number);
    } else if (Command == "setid") {
      TRecord* record = nullptr;
      if (!Table.GetRecord(nullptr, Number, false, kDirectionNone, record))
        throw platform::Exception("record not read");
      StoreFieldValue<int32_t>(record->Buffer() + 26, Value);
      record->SetIsDirty(true);
      Table.PutRecord(record);
    } else if (Command == "describe") {
      Table.UpdateDataHeader(Table.LocaleID(), Table.UserMajorVersion(), Table.UserMinorVersion(),
                             false, "", Text, Table.IndexPageSize(), Table.BlobBlockSize(),
                             Table.GetLastAutoIncID());
    } else {
      Table.SetRootPageNumber(kPrimaryIndexPos, Number);
    }
  }

  void CloseFolder() {
    if (FFolder == nullptr) return;
    for (auto& [name, table] : FTables) FFolder->CloseDataTable(table, true, false, false, false);
    FTables.clear();
    FSession->CloseDataDirectory(FFolder, false);
    FFolder = nullptr;
  }

  TDataEngine& FEngine;
  TDataSession* FSession = nullptr;
  TDataDirectory* FFolder = nullptr;
  std::map<std::string, TDataTable*> FTables;
};

// The peer's side: runs only in the process that a test starts.
TEST(TableProcessPeer, Serve) {
  if (!IsPeerProcess(kPeerVariable)) GTEST_SKIP() << "runs only as the peer process";
  ScopedEngineInstance engine;
  TTablePeer peer(engine.Engine());
  ServePeerCommands([&](const std::string& line) { return peer.Serve(line); });
}

std::string Code(TEngineErrorCode ErrorCode) {
  return "E" + std::to_string(ErrorCode);
}

class TableProcessTest : public DataDirectoryTest {
 protected:
  void SetUp() override {
    DataDirectoryTest::SetUp();
    SetLockFileRetries(Engine(), 2);
    FSession->SetLockRetries(2);
    FSession->SetLockWait(0);
  }

  // A peer whose lock-file locks and record locks fail after two retries without waiting, with
  // the test folder open unless asked not to.
  std::unique_ptr<TPeerProcess> StartPeer(bool OpenTheFolder = true) {
    auto peer = std::make_unique<TPeerProcess>(kPeerTest, kPeerVariable);
    EXPECT_TRUE(peer->Started());
    EXPECT_EQ(peer->Ask("settings 2 2 0"), "ok");
    if (OpenTheFolder) {
      EXPECT_EQ(peer->Ask("folder " + FolderPath()), "ok");
    }
    return peer;
  }

  static int32_t TableID(const TDataTable& Table) {
    return Table.DataTableLocks() ? Table.DataTableLocks()->TableID() : 0;
  }
};

TEST_F(TableProcessTest, FoldersOpenedAtOnceWithoutALockFileAgreeOnTableIDs) {
  std::vector<std::string> names;
  {
    TDataDirectory& maker = OpenFolder(*FOtherSession);
    for (int i = 0; i < 8; ++i) {
      names.push_back("Table" + std::to_string(i));
      CreateClosed(maker, names.back());
    }
    FOtherSession->CloseDataDirectory(&maker, false);
  }
  auto peer = StartPeer(false);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(std::remove(FilePath("arca.lck").c_str()), 0);
    ASSERT_TRUE(peer->Send("folder " + FolderPath()));
    TDataDirectory& folder = OpenFolder(*FSession);
    ASSERT_EQ(peer->Answer(), "ok");
    EXPECT_FALSE(folder.ReadOnly());

    // Every table of the folder is listed; a table new to the lock file takes the next ID, in
    // either process, and each process finds the other's.
    const std::string mine = "Mine" + std::to_string(round);
    const std::string theirs = "Theirs" + std::to_string(round);
    CreateClosed(folder, mine);
    CreateClosed(folder, theirs);
    const int32_t listed = static_cast<int32_t>(names.size());
    EXPECT_EQ(peer->Ask("open 0 " + theirs), std::to_string(listed + 1));
    std::vector<TDataTable*> tables = {Open(folder, mine)};
    EXPECT_EQ(TableID(*tables.back()), listed + 2);
    EXPECT_EQ(peer->Ask("open 0 " + mine), std::to_string(listed + 2));
    tables.push_back(Open(folder, theirs));
    EXPECT_EQ(TableID(*tables.back()), listed + 1);
    // The tables listed when the lock file was made hold the IDs 1 .. listed, the same in both
    // processes, whatever the case of the name opened.
    std::vector<int32_t> ids;
    for (const std::string& name : names) {
      tables.push_back(Open(folder, name));
      ids.push_back(TableID(*tables.back()));
      std::string upper = name;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(peer->Ask("open 0 " + upper), std::to_string(ids.back())) << name;
    }
    std::sort(ids.begin(), ids.end());
    for (int32_t i = 0; i < listed; ++i) EXPECT_EQ(ids[static_cast<size_t>(i)], i + 1);
    names.push_back(mine);
    names.push_back(theirs);

    for (TDataTable* table : tables) Close(folder, table);
    EXPECT_EQ(peer->Ask("closefolder"), "ok");
    FSession->CloseDataDirectory(&folder, false);
  }
}

TEST_F(TableProcessTest, TableLocksElsewhereKeepWritersOutUntilReleased) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateClosed(folder, "Customer");
  TDataTable* table = Open(folder, "Customer");
  auto peer = StartPeer();
  ASSERT_EQ(peer->Ask("open 0 customer"), std::to_string(TableID(*table)));
  const TDataTableLocks& entry = *table->DataTableLocks();

  // A reader elsewhere: this writer fails after its retries and gives its transaction byte back;
  // readers go on.
  EXPECT_EQ(peer->Ask("readlock customer"), "0");
  EXPECT_EQ(ErrorCodeOf([&] { table->WriteLockTable(); }), ARCA_WRITELOCK);
  EXPECT_EQ(entry.LockStates(), 0);
  EXPECT_FALSE(table->ReadLockTable());
  table->ReadUnlockTable();
  // A writer still retrying when the reader lets go gets the lock, and keeps the other out.
  Engine().SetWriteLockRetries(5000);
  Engine().SetWriteLockWaitTime(5);
  ASSERT_TRUE(peer->Send("after 200 readunlock customer"));
  EXPECT_FALSE(table->WriteLockTable());
  EXPECT_EQ(peer->Answer(), "ok");
  EXPECT_EQ(peer->Ask("writelock customer"), Code(ARCA_WRITELOCK));
  EXPECT_EQ(peer->Ask("readlock customer"), Code(ARCA_READLOCK));
  table->WriteUnlockTable();

  // A writer elsewhere keeps this process's readers and writers out.
  SetLockFileRetries(Engine(), 2);
  EXPECT_EQ(peer->Ask("writelock customer"), "0");
  EXPECT_EQ(ErrorCodeOf([&] { table->ReadLockTable(); }), ARCA_READLOCK);
  EXPECT_EQ(ErrorCodeOf([&] { table->WriteLockTable(); }), ARCA_WRITELOCK);
  EXPECT_EQ(entry.LockStates(), 0);
  // A reader still retrying when the writer lets go gets in.
  Engine().SetReadLockRetries(5000);
  Engine().SetReadLockWaitTime(5);
  ASSERT_TRUE(peer->Send("after 200 writeunlock customer"));
  EXPECT_FALSE(table->ReadLockTable());
  EXPECT_EQ(peer->Answer(), "ok");
  EXPECT_EQ(peer->Ask("writelock customer"), Code(ARCA_WRITELOCK));
  table->ReadUnlockTable();
  EXPECT_EQ(peer->Ask("writelock customer"), "0");
  EXPECT_EQ(peer->Ask("writeunlock customer"), "ok");
  Close(folder, table);
}

TEST_F(TableProcessTest, RecordLockedElsewhereFailsAfterTheSessionsRetries) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateClosed(folder, "Customer");
  TDataTable* table = Open(folder, "Customer");
  auto peer = StartPeer();
  ASSERT_EQ(peer->Ask("open 0 Customer"), std::to_string(TableID(*table)));

  EXPECT_EQ(peer->Ask("lockrecord 7 Customer"), "0");
  EXPECT_EQ(peer->Ask("readunlock Customer"), "ok");
  FSession->SetLockRetries(3);
  FSession->SetLockWait(1);
  EXPECT_EQ(ErrorCodeOf([&] { table->LockRecord(7); }), ARCA_RECLOCKFAILED);
  // Nothing is left held: no record bit, no read slot.
  EXPECT_FALSE(table->RecordIsLocked(7));
  EXPECT_EQ(table->DataTableLocks()->LockStates(), 0);
  // Other records are free, and the peer cannot take one held here.
  EXPECT_FALSE(table->LockRecord(3));
  table->ReadUnlockTable();
  EXPECT_EQ(peer->Ask("lockrecord 3 Customer"), Code(ARCA_RECLOCKFAILED));
  table->UnlockRecord(3);
  EXPECT_EQ(peer->Ask("lockrecord 3 Customer"), "0");
  EXPECT_EQ(peer->Ask("readunlock Customer"), "ok");

  // A locker still retrying when the other lets go gets the record.
  FSession->SetLockRetries(255);
  FSession->SetLockWait(100);
  ASSERT_TRUE(peer->Send("after 200 unlockrecord 7 Customer"));
  EXPECT_FALSE(table->LockRecord(7));
  table->ReadUnlockTable();
  EXPECT_EQ(peer->Answer(), "ok");
  EXPECT_TRUE(table->RecordIsLocked(7));
  EXPECT_EQ(peer->Ask("lockrecord 7 Customer"), Code(ARCA_RECLOCKFAILED));
  Close(folder, table);
}

TEST_F(TableProcessTest, AKilledProcessLeavesNoTableLocksOrOpenTablesBehind) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateClosed(folder, "Customer");
  CreateClosed(folder, "Orders");
  CreateClosed(folder, "Archive");
  TDataTable* customer = Open(folder, "Customer");
  TDataTable* orders = Open(folder, "Orders");
  auto peer = StartPeer();
  ASSERT_GT(std::stoi(peer->Ask("open 0 Customer")), 0);
  ASSERT_GT(std::stoi(peer->Ask("open 0 Orders")), 0);
  ASSERT_EQ(peer->Ask("open 1 Archive"), "0");
  EXPECT_EQ(peer->Ask("writelock Customer"), "0");
  EXPECT_EQ(peer->Ask("lockrecord 5 Orders"), "0");
  EXPECT_EQ(peer->Ask("locksemaphore 9 Orders"), "1");

  EXPECT_EQ(ErrorCodeOf([&] { customer->ReadLockTable(); }), ARCA_READLOCK);
  EXPECT_EQ(ErrorCodeOf([&] { orders->WriteLockTable(); }), ARCA_WRITELOCK);
  EXPECT_EQ(ErrorCodeOf([&] { orders->LockRecord(5); }), ARCA_RECLOCKFAILED);
  EXPECT_FALSE(orders->LockSemaphore(9));
  EXPECT_EQ(ErrorCodeOf([&] { Open(folder, "Archive"); }), ARCA_OSEACCES);

  peer->Kill();
  EXPECT_FALSE(customer->WriteLockTable());
  customer->WriteUnlockTable();
  EXPECT_FALSE(orders->LockRecord(5));
  orders->ReadUnlockTable();
  EXPECT_TRUE(orders->LockSemaphore(9));
  Close(folder, orders);
  Close(folder, customer);
  TDataTable* archive = Open(folder, "Archive", true);
  Close(folder, archive);
  folder.DeleteDataTable("Archive");
  folder.DeleteDataTable("Customer");
  EXPECT_FALSE(std::filesystem::exists(FilePath("Customer.dat")));
}

TEST_F(TableProcessTest, AnExclusiveTableRefusesOpenDeleteAndRenameInTheOtherProcess) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateClosed(folder, "Customer");
  auto peer = StartPeer();

  // Open exclusively elsewhere: refused here, and nothing of the failed open stays behind.
  ASSERT_EQ(peer->Ask("open 1 Customer"), "0");
  EXPECT_EQ(ErrorCodeOf([&] { Open(folder, "Customer"); }), ARCA_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { Open(folder, "Customer", true); }), ARCA_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { folder.DeleteDataTable("Customer"); }), ARCA_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { folder.RenameDataTable("Customer", folder, "Moved", false); }),
            ARCA_OSEACCES);
  EXPECT_FALSE(folder.HasOpenTables());
  for (const char* name : {"Customer.dat", "Customer.idx"})
    EXPECT_TRUE(std::filesystem::exists(FilePath(name))) << name;
  EXPECT_EQ(peer->Ask("close Customer"), "ok");

  // Open exclusively here: refused there.
  TDataTable* exclusive = Open(folder, "Customer", true);
  EXPECT_EQ(peer->Ask("open 0 Customer"), Code(ARCA_OSEACCES));
  EXPECT_EQ(peer->Ask("open 1 Customer"), Code(ARCA_OSEACCES));
  EXPECT_EQ(peer->Ask("delete Customer"), Code(ARCA_OSEACCES));
  EXPECT_EQ(peer->Ask("rename Customer Moved"), Code(ARCA_OSEACCES));
  Close(folder, exclusive);

  // Once closed, the other process may rename it.
  EXPECT_EQ(peer->Ask("rename Customer Moved"), "ok");
  EXPECT_FALSE(folder.DataTableExists("Customer", false, false));
  TDataTable* moved = Open(folder, "Moved");
  EXPECT_EQ(moved->FieldCount(), 2);
  Close(folder, moved);
}

TEST_F(TableProcessTest, ChangesFlushedElsewhereShowThroughTheHeaderStamp) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateClosed(folder, "Customer");
  TDataTable* table = Open(folder, "Customer");
  auto peer = StartPeer();
  ASSERT_GT(std::stoi(peer->Ask("open 0 Customer")), 0);
  EXPECT_FALSE(table->PerformChangeDetection());

  // A record written elsewhere shows with the next read lock; the one after it sees no change.
  EXPECT_EQ(peer->Ask("append 10 Customer"), "ok");
  EXPECT_TRUE(table->ReadLockTable());
  EXPECT_EQ(table->RecordCount(), 1);
  EXPECT_EQ(RecordId(*table, 1), 10);
  table->ReadUnlockTable();
  EXPECT_FALSE(table->ReadLockTable());
  table->ReadUnlockTable();

  // A record changed in place: the copy cached here is dropped.
  EXPECT_EQ(peer->Ask("setid 1 11 Customer"), "ok");
  EXPECT_TRUE(table->PerformChangeDetection());
  EXPECT_EQ(RecordId(*table, 1), 11);

  // A change of the data header alone, and one of the index header alone.
  EXPECT_EQ(peer->Ask("describe Customer Clients of 2024"), "ok");
  EXPECT_TRUE(table->PerformChangeDetection());
  EXPECT_EQ(table->Description(), "Clients of 2024");
  EXPECT_EQ(peer->Ask("rootpage 5 Customer"), "ok");
  EXPECT_TRUE(table->PerformChangeDetection());
  EXPECT_EQ(table->GetRootPageNumber(kPrimaryIndexPos), 5);
  EXPECT_FALSE(table->PerformChangeDetection());

  // And the other way round.
  EXPECT_FALSE(table->WriteLockTable());
  AppendRecord(*table, 20);
  Flush(*table);
  table->WriteUnlockTable();
  EXPECT_EQ(peer->Ask("readlock Customer"), "1");
  EXPECT_EQ(peer->Ask("count Customer"), "2");
  EXPECT_EQ(peer->Ask("readunlock Customer"), "ok");
  Close(folder, table);
}

// A write lock that follows this process's own write may trust the change counter instead of
// reading the headers: each kind of write made elsewhere in between still shows under it.
TEST_F(TableProcessTest, ChangesFlushedElsewhereShowAtTheWriteLockAfterAnOwnWrite) {
  TDataDirectory& folder = OpenFolder(*FSession);
  ASSERT_NE(folder.Locks().TrustedChangeCounters(), nullptr);
  CreateClosed(folder, "Customer");
  TDataTable* table = Open(folder, "Customer");
  auto peer = StartPeer();
  ASSERT_GT(std::stoi(peer->Ask("open 0 Customer")), 0);
  auto ownAppend = [&](int32_t Id) {
    table->WriteLockTable();
    AppendRecord(*table, Id);
    Flush(*table);
    table->WriteUnlockTable();
  };
  ownAppend(1);
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"append 30 Customer", [&] { EXPECT_EQ(RecordId(*table, table->RecordCount()), 30); }},
      {"setid 1 31 Customer", [&] { EXPECT_EQ(RecordId(*table, 1), 31); }},
      {"describe Customer Clients of 2025",
       [&] { EXPECT_EQ(table->Description(), "Clients of 2025"); }},
      {"rootpage 7 Customer", [&] { EXPECT_EQ(table->GetRootPageNumber(kPrimaryIndexPos), 7); }},
  };
  int32_t id = 40;
  for (const auto& [command, seen] : changes) {
    SCOPED_TRACE(command);
    ownAppend(++id);
    EXPECT_EQ(peer->Ask(command), "ok");
    EXPECT_TRUE(table->WriteLockTable());
    seen();
    table->WriteUnlockTable();
  }
  Close(folder, table);
}

// Two processes running restricted transactions over the same two tables, named in opposite
// orders, both get through: each locks the lower table ID first, so neither holds one table while
// waiting for the other.
TEST_F(TableProcessTest, OppositeOrdersOfRestrictedTransactionsInTwoProcessesNeverDeadlock) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateClosed(folder, "Left");
  CreateClosed(folder, "Right");
  std::map<std::string, TDataTable*> tables = {{"Left", Open(folder, "Left")},
                                               {"Right", Open(folder, "Right")}};
  auto peer = StartPeer();
  ASSERT_GT(std::stoi(peer->Ask("open 0 Left")), 0);
  ASSERT_GT(std::stoi(peer->Ask("open 0 Right")), 0);
  constexpr int32_t kRounds = 40;
  ASSERT_TRUE(peer->Send("transactions " + std::to_string(kRounds) + " 1000 Right Left"));
  RunTransactions(folder, kRounds, 1, "Left", "Right", tables);
  const std::string refused = peer->Answer();
  ASSERT_FALSE(refused.empty() || refused[0] == 'E' || refused[0] == 'X') << refused;
  for (auto& [name, table] : tables) {
    table->ReadLockTable();
    EXPECT_EQ(table->RecordCount(), 2 * kRounds) << name;
    table->ReadUnlockTable();
    Close(folder, table);
  }
}

}  // namespace
}  // namespace arca::test_support
