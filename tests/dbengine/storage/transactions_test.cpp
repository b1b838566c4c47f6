/*
 * Runs transactions against real table files, mostly with two sessions on the same tables, and
 * checks the bytes on disk, what the writing session sees and what the other session sees or is
 * refused. The fixture creates and fills tables, hashes their files and records the trigger calls
 * the engine makes. Changes go through the write lock, a flush and the unlock; inside a
 * transaction the same steps have to leave the files untouched until a commit. Several tests end
 * by letting a session lock or write again, since a lock left behind would refuse it.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/util/md5_digest.h"
#include "platform/rtl/string_list.h"
#include "tests/dbengine/support/data_directory_fixture.h"
#include "tests/dbengine/support/lock_test_support.h"

namespace arca::test_support {
namespace {

// Keeps its own copy of the table names, because the list passed to the callback belongs to the
// caller. NoList tells a null list, as in a whole-database transaction, from an empty one.
struct TTriggerCall {
  uint8_t Type;
  TDataDirectory* Directory;
  std::vector<std::string> Tables;
  bool NoList;
};

// ClientData must be the vector registered in SetUp. The tests tell the calls apart by
// TriggerType: 0 for a start, 1 for a commit and 2 for a rollback.
bool RecordTrigger(void* ClientData, uint8_t TriggerType, TDataSession*,
                   TDataDirectory* DataDirectory, platform::TStringList* Tables) {
  TTriggerCall call{TriggerType, DataDirectory, {}, Tables == nullptr};
  if (Tables != nullptr)
    for (int32_t i = 0; i < Tables->Count(); ++i) call.Tables.push_back(Tables->Strings(i));
  static_cast<std::vector<TTriggerCall>*>(ClientData)->push_back(call);
  return true;
}

platform::TStringList Names(std::initializer_list<const char*> Items) {
  platform::TStringList list;
  for (const char* item : Items) list.Add(item);
  return list;
}

class TransactionsTest : public DataDirectoryTest {
 protected:
  void SetUp() override {
    DataDirectoryTest::SetUp();
    // Random read slots of two sessions may meet; a few quick retries absorb that, and a
    // refused lock fails at once.
    SetLockFileRetries(Engine(), 8);
    for (TDataSession* session : {FSession, FOtherSession}) {
      session->SetLockRetries(1);
      session->SetLockWait(0);
    }
    Engine().SetTransactionTriggerCallback(&FTriggers, RecordTrigger);
  }

  // The MD5 digest of each of the table's three files ("-" for a missing one).
  std::vector<std::string> FileHashes(const std::string& Table) const {
    std::vector<std::string> hashes;
    for (const char* extension : {".dat", ".idx", ".blb"}) {
      const std::string path = FilePath(Table + extension);
      if (!std::filesystem::exists(path)) {
        hashes.push_back("-");
        continue;
      }
      // Read through a stream of its own, past the engine's buffers, so a change held back by a
      // transaction does not show.
      std::ifstream in(path, std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      TMD5Digest digest;
      MD5DigestOfString(bytes, digest);
      hashes.push_back(MD5DigestToHexStr(digest));
    }
    return hashes;
  }

  // A change as a cursor writes it: under the write lock, flushed before the unlock.
  static void Append(TDataTable& Table, int32_t Id) {
    Table.WriteLockTable();
    AppendRecord(Table, Id);
    // Flushed while the lock is held, so that the next session to lock the table finds the record
    // in the files.
    Flush(Table);
    Table.WriteUnlockTable();
  }
  static void Update(TDataTable& Table, int32_t Number, int32_t Id) {
    Table.WriteLockTable();
    TRecord* record = nullptr;
    ASSERT_TRUE(Table.GetRecord(nullptr, Number, false, kDirectionNone, record));
    // The ID goes straight into the record buffer at offset 26, so the record is marked dirty
    // explicitly before it is put back.
    StoreFieldValue<int32_t>(record->Buffer() + 26, Id);
    record->SetIsDirty(true);
    Table.PutRecord(record);
    Flush(Table);
    Table.WriteUnlockTable();
  }
  // The record count another session sees after taking its read lock.
  static int32_t SeenRecordCount(TDataTable& Table) {
    Table.ReadLockTable();
    const int32_t count = Table.RecordCount();
    Table.ReadUnlockTable();
    return count;
  }
  // A shared table holding records 1 .. Count with IDs 1 .. Count, written to its files.
  void Fill(TDataDirectory& Folder, const std::string& Name, int32_t Count, bool Blobs = false) {
    CreateClosed(Folder, Name, Blobs);
    TDataTable* table = Open(Folder, Name);
    for (int32_t id = 1; id <= Count; ++id) Append(*table, id);
    Close(Folder, table);
  }

  std::vector<TTriggerCall> FTriggers;
};

// A whole-database transaction over a shared table and an exclusive one whose one-buffer cache
// must grow: nothing reaches the files before commit, a rollback leaves them byte for byte.
TEST_F(TransactionsTest, WholeDatabaseTransactionWritesOnlyAtCommit) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    TDataDirectory& folder = OpenFolder(*FSession);
    TDataDirectory& other = OpenFolder(*FOtherSession);
    Fill(folder, "Shared", 3, true);
    Fill(folder, "Solo", 3);
    const int32_t bufferCount = Engine().MaxDataBufferCount();
    // With one buffer as the limit, a cache that wrote out changed buffers to make room would
    // break the transaction, and the file hashes below would show it.
    Engine().SetMaxDataBufferCount(1);
    TDataTable* shared = Open(folder, "Shared");
    TDataTable* solo = Open(folder, "Solo", true);
    TDataTable* reader = Open(other, "Shared");
    const auto sharedBefore = FileHashes("Shared");
    const auto soloBefore = FileHashes("Solo");
    // On the second pass FTriggers still holds the calls of the first; without this the count of 2
    // below, one start and one end, would not hold.
    FTriggers.clear();

    folder.StartTransaction(nullptr);
    ASSERT_TRUE(folder.InTransaction());
    EXPECT_FALSE(folder.RestrictedTransaction());
    EXPECT_TRUE(shared->InTransaction());
    EXPECT_TRUE(solo->InTransaction());
    for (int32_t id = 4; id <= 60; ++id) {
      Append(*shared, id);
      Append(*solo, id);
    }
    Update(*shared, 1, 100);
    Update(*solo, 2, 200);
    EXPECT_EQ(solo->RecordCount(), 60);
    EXPECT_EQ(RecordId(*solo, 2), 200);
    EXPECT_EQ(RecordId(*solo, 60), 60);
    EXPECT_EQ(shared->DataWrites() + solo->DataWrites(), 0);
    EXPECT_EQ(FileHashes("Shared"), sharedBefore);
    EXPECT_EQ(FileHashes("Solo"), soloBefore);

    // The other session reads the committed state and cannot write.
    EXPECT_EQ(SeenRecordCount(*reader), 3);
    EXPECT_EQ(RecordId(*reader, 1), 1);
    EXPECT_EQ(ErrorCodeOf([&] { reader->WriteLockTable(); }), ARCA_WRITELOCK);

    if (commit) {
      // The second argument decides whether the transaction ends; with false it would go on, as in
      // the intermediate commit test.
      folder.CommitTransaction(false, true);
      EXPECT_NE(FileHashes("Solo"), soloBefore);
      EXPECT_EQ(SeenRecordCount(*reader), 60);
      EXPECT_EQ(RecordId(*reader, 1), 100);
      // Succeeds only if the commit gave back the lock that refused this session above.
      Append(*reader, 61);
    } else {
      folder.RollbackTransaction();
      EXPECT_EQ(FileHashes("Shared"), sharedBefore);
      EXPECT_EQ(FileHashes("Solo"), soloBefore);
      // Unchanged files are not enough: the open table also has to drop its 57 new records from
      // memory.
      EXPECT_EQ(shared->RecordCount(), 3);
      EXPECT_EQ(RecordId(*shared, 1), 1);
      EXPECT_EQ(SeenRecordCount(*reader), 3);
    }
    EXPECT_FALSE(folder.InTransaction());
    EXPECT_FALSE(shared->InTransaction());
    EXPECT_FALSE(solo->DataFile().HoldWrites());
    ASSERT_EQ(FTriggers.size(), 2u);
    EXPECT_EQ(FTriggers[0].Type, 0);
    EXPECT_TRUE(FTriggers[0].NoList);
    EXPECT_EQ(FTriggers[0].Directory, &folder);
    EXPECT_EQ(FTriggers[1].Type, commit ? 1 : 2);

    Close(other, reader);
    Close(folder, solo);
    Close(folder, shared);
    Engine().SetMaxDataBufferCount(bufferCount);
    // Opened anew, so the values come from the files and not from the buffers of the closed table.
    TDataTable* reopened = Open(folder, "Solo");
    EXPECT_EQ(reopened->RecordCount(), commit ? 60 : 3);
    EXPECT_EQ(RecordId(*reopened, 2), commit ? 200 : 2);
    Close(folder, reopened);
    // The next pass creates tables of the same names.
    folder.DeleteDataTable("Shared");
    folder.DeleteDataTable("Solo");
  }
}

TEST_F(TransactionsTest, TablesOpenedDuringAWholeTransactionJoinItExceptResultSets) {
  TDataDirectory& folder = OpenFolder(*FSession);
  Fill(folder, "Late", 1);
  Fill(folder, "Result", 1);
  const auto lateBefore = FileHashes("Late");
  folder.StartTransaction(nullptr);
  TDataTable* late = Open(folder, "Late");
  TDataTable* result = folder.OpenDataTable("Result", "", true, false, true, false, false, false);
  EXPECT_TRUE(late->InTransaction());
  EXPECT_FALSE(result->InTransaction());
  Append(*late, 2);
  // This change is made outside the transaction, so it is still there after the rollback, while
  // the record added to Late is not.
  Append(*result, 2);

  // Its last cursor gone, the table is held by the transaction until it ends.
  Close(folder, late);
  int32_t index = 0;
  EXPECT_TRUE(folder.FindOpenDataTable("Late", index));
  // The rollback also closes the table it was holding, which no cursor uses any more.
  folder.RollbackTransaction();
  EXPECT_FALSE(folder.FindOpenDataTable("Late", index));
  EXPECT_EQ(FileHashes("Late"), lateBefore);
  EXPECT_EQ(result->RecordCount(), 2);
  folder.CloseDataTable(result, true, true, false, false);
}

TEST_F(TransactionsTest, StartInsideATransactionAndEndsOutsideOneDoNothing) {
  TDataDirectory& folder = OpenFolder(*FSession);
  Fill(folder, "First", 0);
  TDataTable* first = Open(folder, "First");
  platform::TStringList empty;
  platform::TStringList listed = Names({"First"});

  // An empty list is the whole database.
  folder.StartTransaction(&empty);
  EXPECT_TRUE(folder.InTransaction());
  EXPECT_FALSE(folder.RestrictedTransaction());
  // A start inside a running transaction is ignored without an error: the list has no effect, and
  // no second trigger call is made.
  folder.StartTransaction(&listed);
  EXPECT_FALSE(folder.RestrictedTransaction());
  EXPECT_TRUE(folder.TransactionDataTableList().empty());
  EXPECT_EQ(FTriggers.size(), 1u);
  folder.CommitTransaction(false, true);
  EXPECT_FALSE(first->InTransaction());

  // With no transaction open these three return quietly; the count stays at 2, one start and one
  // commit.
  folder.CommitTransaction(false, true);
  folder.RollbackTransaction();
  folder.CheckTransaction();
  EXPECT_EQ(FTriggers.size(), 2u);

  // Without triggers; CheckTransaction commits.
  folder.SetSuppressTriggers(true);
  folder.StartTransaction(&listed);
  EXPECT_TRUE(folder.RestrictedTransaction());
  Append(*first, 1);
  folder.CheckTransaction();
  EXPECT_FALSE(folder.InTransaction());
  EXPECT_EQ(FTriggers.size(), 2u);
  // Reopened so that the record count comes from the files, which shows that CheckTransaction
  // wrote the record.
  Close(folder, first);
  first = Open(folder, "First");
  EXPECT_EQ(first->RecordCount(), 1);
  Close(folder, first);
}

TEST_F(TransactionsTest, RestrictedTransactionEnrolsItsTablesInTableIdOrder) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    TDataDirectory& folder = OpenFolder(*FSession);
    TDataDirectory& other = OpenFolder(*FOtherSession);
    Fill(folder, "Alpha", 1);
    Fill(folder, "Beta", 1, true);
    Fill(folder, "Gamma", 1);
    Fill(folder, "Solo", 1);
    TDataTable* beta = Open(folder, "Beta");
    TDataTable* solo = Open(folder, "Solo", true);
    TDataTable* otherAlpha = Open(other, "Alpha");
    TDataTable* otherGamma = Open(other, "Gamma");
    const auto alphaBefore = FileHashes("Alpha");
    const auto betaBefore = FileHashes("Beta");
    FTriggers.clear();

    // Alpha is opened for the transaction alone; a name may carry the data extension.
    platform::TStringList tables = Names({"beta", "Solo", "alpha.dat", "Beta"});
    folder.StartTransaction(&tables);
    ASSERT_TRUE(folder.RestrictedTransaction());
    // A reference to the folder's own list, which is emptied when the transaction ends. Neither it
    // nor alpha may be used after that.
    const std::vector<TDataTable*>& list = folder.TransactionDataTableList();
    // Four names give four entries, because the table named as both beta and Beta is listed twice.
    // The exclusive table comes first and the shared ones follow by table ID.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], solo);
    // Compares entries 1 with 2 and 2 with 3, leaving out solo. Equal IDs are allowed because of
    // the double entry.
    for (size_t i = 1; i + 1 < list.size(); ++i)
      EXPECT_LE(list[i]->DataTableLocks()->TableID(), list[i + 1]->DataTableLocks()->TableID());
    // The two beta entries have equal IDs and so stand together: the order is either beta, beta,
    // alpha or alpha, beta, beta.
    TDataTable* alpha = list[1] == beta ? list[3] : list[1];
    EXPECT_EQ(alpha->TableName(), "alpha");
    EXPECT_EQ(alpha->UseCount(), 0);
    ASSERT_EQ(FTriggers.size(), 1u);
    // The trigger gets the names as the caller wrote them, with the extension and the double
    // entry.
    EXPECT_EQ(FTriggers[0].Tables, (std::vector<std::string>{"beta", "Solo", "alpha.dat", "Beta"}));

    Append(*alpha, 2);
    Append(*beta, 2);
    Append(*solo, 2);
    EXPECT_EQ(FileHashes("Alpha"), alphaBefore);
    EXPECT_EQ(FileHashes("Beta"), betaBefore);
    // Listed tables refuse other writers; the others do not.
    EXPECT_EQ(ErrorCodeOf([&] { otherAlpha->WriteLockTable(); }), ARCA_WRITELOCK);
    EXPECT_EQ(SeenRecordCount(*otherAlpha), 1);
    Append(*otherGamma, 2);

    if (commit)
      folder.CommitTransaction(true, true);
    else
      folder.RollbackTransaction();
    EXPECT_FALSE(folder.InTransaction());
    EXPECT_TRUE(folder.TransactionDataTableList().empty());
    EXPECT_FALSE(beta->DataTableLocks()->HasLockState(lsTransLocked));
    EXPECT_EQ(SeenRecordCount(*otherAlpha), commit ? 2 : 1);
    if (!commit) {
      EXPECT_EQ(FileHashes("Alpha"), alphaBefore);
      EXPECT_EQ(FileHashes("Beta"), betaBefore);
    }
    // The table opened for the transaction is gone with it.
    int32_t index = 0;
    EXPECT_FALSE(folder.FindOpenDataTable("Alpha", index));
    // Would be refused with ARCA_WRITELOCK if the transaction had kept its lock on the table.
    Append(*otherAlpha, 3);

    Close(other, otherGamma);
    Close(other, otherAlpha);
    Close(folder, solo);
    Close(folder, beta);
    for (const char* name : {"Alpha", "Beta", "Gamma", "Solo"}) folder.DeleteDataTable(name);
  }
}

// Both sessions lock the lower table ID first, whatever order they name the tables in: the
// second one fails cleanly instead of holding one byte while waiting for the other.
TEST_F(TransactionsTest, OppositeOrdersOfTwoRestrictedTransactionsNeverDeadlock) {
  TDataDirectory& first = OpenFolder(*FSession);
  TDataDirectory& second = OpenFolder(*FOtherSession);
  Fill(first, "Left", 0);
  Fill(first, "Right", 0);
  TDataTable* left = Open(first, "Left");
  TDataTable* right = Open(first, "Right");
  TDataTable* secondLeft = Open(second, "Left");
  TDataTable* secondRight = Open(second, "Right");
  // The table IDs are not known beforehand, so the test finds out which table is locked first.
  // Both pointers are the second session's tables.
  TDataTable* lower = CompareDataTableIDs(*secondLeft, *secondRight) < 0 ? secondLeft : secondRight;
  TDataTable* higher = lower == secondLeft ? secondRight : secondLeft;

  platform::TStringList forward = Names({"Left", "Right"});
  platform::TStringList backward = Names({"Right", "Left"});
  first.StartTransaction(&backward);
  // Named as Right, Left, yet the list starts with the lower table ID.
  ASSERT_EQ(first.TransactionDataTableList().front()->TableName(), lower->TableName());
  // The first session holds both tables, so the second is refused at the lower one and ends with
  // nothing held.
  EXPECT_EQ(ErrorCodeOf([&] { second.StartTransaction(&forward); }), ARCA_TRANSLOCK);
  EXPECT_FALSE(second.InTransaction());
  EXPECT_TRUE(second.TransactionDataTableList().empty());
  EXPECT_FALSE(lower->DataTableLocks()->HasLockState(lsTransLocked));
  EXPECT_FALSE(higher->DataTableLocks()->HasLockState(lsTransLocked));
  first.CommitTransaction(false, true);

  // Holding only the higher table, the first session makes the second fail after it took the
  // lower one: that byte is given back.
  platform::TStringList higherOnly;
  higherOnly.Add(higher->TableName());
  platform::TStringList lowerOnly;
  lowerOnly.Add(lower->TableName());
  first.StartTransaction(&higherOnly);
  EXPECT_EQ(ErrorCodeOf([&] { second.StartTransaction(&backward); }), ARCA_TRANSLOCK);
  // A failed start has to undo everything for the table it had already taken: the lock, the
  // transaction state and the holding back of writes.
  EXPECT_FALSE(lower->DataTableLocks()->HasLockState(lsTransLocked));
  EXPECT_FALSE(lower->InTransaction());
  EXPECT_FALSE(lower->DataFile().HoldWrites());
  first.CommitTransaction(false, true);
  // Shows that the release reaches other sessions as well: the first one can now lock the lower
  // table itself.
  first.StartTransaction(&lowerOnly);
  EXPECT_TRUE(first.InTransaction());
  first.RollbackTransaction();

  second.StartTransaction(&forward);
  EXPECT_TRUE(second.InTransaction());
  second.CommitTransaction(false, true);
  for (auto [folder, table] :
       {std::pair{&second, secondRight}, {&second, secondLeft}, {&first, right}, {&first, left}})
    Close(*folder, table);
}

TEST_F(TransactionsTest, WholeAndRestrictedTransactionsOfTwoSessionsExcludeEachOther) {
  TDataDirectory& first = OpenFolder(*FSession);
  TDataDirectory& second = OpenFolder(*FOtherSession);
  Fill(first, "Shared", 0);
  TDataTable* table = Open(first, "Shared");
  TDataTable* otherTable = Open(second, "Shared");
  platform::TStringList listed = Names({"Shared"});

  second.StartTransaction(&listed);
  // The second session's start was recorded too and is cleared, so that an empty list shows that a
  // refused start makes no trigger call.
  FTriggers.clear();
  EXPECT_EQ(ErrorCodeOf([&] { first.StartTransaction(nullptr); }), ARCA_TRANSLOCK);
  EXPECT_FALSE(first.InTransaction());
  EXPECT_FALSE(table->InTransaction());
  EXPECT_TRUE(FTriggers.empty());
  second.RollbackTransaction();

  first.StartTransaction(nullptr);
  // The other way round: a whole-database transaction keeps out one that names a single table.
  EXPECT_EQ(ErrorCodeOf([&] { second.StartTransaction(&listed); }), ARCA_TRANSLOCK);
  EXPECT_FALSE(otherTable->InTransaction());
  first.RollbackTransaction();
  second.StartTransaction(&listed);
  second.CommitTransaction(false, true);
  Close(second, otherTable);
  Close(first, table);
}

// An intermediate commit writes what was done so far and keeps every lock; a rollback after it
// drops only the later changes.
TEST_F(TransactionsTest, IntermediateCommitKeepsTheTransactionAndItsLocks) {
  TDataDirectory& first = OpenFolder(*FSession);
  TDataDirectory& second = OpenFolder(*FOtherSession);
  Fill(first, "Orders", 2);
  TDataTable* orders = Open(first, "Orders");
  TDataTable* reader = Open(second, "Orders");
  platform::TStringList listed = Names({"Orders"});

  first.StartTransaction(&listed);
  orders->LockRecord(1);
  Update(*orders, 1, 10);
  // Inside a transaction this does not release the record lock. It stays until the transaction
  // ends, which keeps record 1 from the other session even after the intermediate commit.
  orders->UnlockRecord(1);
  EXPECT_TRUE(orders->CheckForTransactionRecordLock(1));
  first.CommitTransaction(false, false);
  EXPECT_TRUE(first.InTransaction());
  EXPECT_TRUE(orders->InTransaction());
  EXPECT_TRUE(orders->DataFile().HoldWrites());
  // Only the start was reported; an intermediate commit makes no trigger call.
  EXPECT_EQ(FTriggers.size(), 1u);
  // The rollback below has to return to the state after this commit, not to the one at the start.
  const auto committed = FileHashes("Orders");
  reader->ReadLockTable();
  EXPECT_EQ(RecordId(*reader, 1), 10);
  reader->ReadUnlockTable();
  EXPECT_EQ(ErrorCodeOf([&] { reader->LockRecord(1); }), ARCA_RECLOCKFAILED);
  EXPECT_EQ(ErrorCodeOf([&] { reader->WriteLockTable(); }), ARCA_WRITELOCK);

  Update(*orders, 2, 20);
  Append(*orders, 3);
  // Takes back record 2, from 20 to 2, and the appended record 3, while record 1 keeps the
  // committed 10.
  first.RollbackTransaction();
  EXPECT_EQ(FileHashes("Orders"), committed);
  EXPECT_EQ(orders->RecordCount(), 2);
  EXPECT_EQ(RecordId(*orders, 1), 10);
  EXPECT_EQ(RecordId(*orders, 2), 2);
  EXPECT_FALSE(orders->CheckForTransactionRecordLock(1));
  reader->LockRecord(1);
  reader->UnlockRecord(1);
  reader->ReadUnlockTable();
  Close(second, reader);
  Close(first, orders);
}

// A transaction start or a write lock that follows the session's own write may trust the change
// counter instead of reading the headers: every way another session writes the table in between
// must still show there, and the next append must land after that session's records.
TEST_F(TransactionsTest, EveryWriteOfAnotherSessionShowsAtTheNextWriteOfTheSession) {
  TDataDirectory& first = OpenFolder(*FSession);
  TDataDirectory& second = OpenFolder(*FOtherSession);
  // Without the trusted counters the shortcut under test would not be taken, and the checks below
  // would pass without showing anything about it.
  ASSERT_NE(first.Locks().TrustedChangeCounters(), nullptr);
  Fill(first, "Shared", 1);
  TDataTable* table = Open(first, "Shared");
  TDataTable* other = Open(second, "Shared");
  platform::TStringList listed = Names({"Shared"});
  // Each writes Id into the other session's table and gives the number of the record written.
  auto appendOther = [&](int32_t Id) {
    Append(*other, Id);
    return other->RecordCount();
  };
  const std::vector<std::pair<const char*, std::function<int32_t(int32_t)>>> writers = {
      {"an append outside a transaction", appendOther},
      {"an update outside a transaction",
       [&](int32_t Id) {
         Update(*other, 1, Id);
         // An update leaves the record count as it was, so only the ID read back can reveal it.
         return 1;
       }},
      {"a restricted transaction",
       [&](int32_t Id) {
         second.StartTransaction(&listed);
         const int32_t number = appendOther(Id);
         second.CommitTransaction(false, true);
         return number;
       }},
      {"a whole-database transaction",
       [&](int32_t Id) {
         second.StartTransaction(nullptr);
         const int32_t number = appendOther(Id);
         second.CommitTransaction(false, true);
         return number;
       }},
  };
  // Each appends Id as one write of this session; Check runs once it knows the files: after the
  // transaction's start, or under the write lock.
  const std::vector<
      std::pair<const char*, std::function<void(int32_t, const std::function<void()>&)>>>
      ownWrites = {
          {"in a transaction",
           [&](int32_t Id, const std::function<void()>& Check) {
             first.StartTransaction(&listed);
             Check();
             Append(*table, Id);
             first.CommitTransaction(false, true);
           }},
          {"outside a transaction",
           [&](int32_t Id, const std::function<void()>& Check) {
             table->WriteLockTable();
             Check();
             AppendRecord(*table, Id);
             Flush(*table);
             table->WriteUnlockTable();
           }},
      };
  // Fill stored ID 1, and each write below takes the next number, so an ID identifies the write it
  // came from.
  int32_t id = 1;
  for (const auto& [ownName, ownWrite] : ownWrites) {
    SCOPED_TRACE(ownName);
    for (int32_t round = 0; round < 2; ++round) {
      for (const auto& [name, write] : writers) {
        SCOPED_TRACE(name);
        // Makes this session the last writer, the situation in which it may trust the counter. In
        // the first pass this adds ID 2, the other session then adds ID 3 as record 3, and the
        // checked write adds ID 4 as record 4.
        ownWrite(++id, [] {});
        const int32_t written = write(++id);
        // Copied because the next call raises id before the check inside it runs.
        const int32_t writtenId = id;
        const int32_t count = SeenRecordCount(*other);
        ownWrite(++id, [&] {
          // Runs after the start or the lock; a missed change would leave the old count or the old
          // ID here.
          EXPECT_EQ(table->RecordCount(), count);
          EXPECT_EQ(RecordId(*table, written), writtenId);
        });
        EXPECT_EQ(SeenRecordCount(*other), count + 1);
        EXPECT_EQ(RecordId(*other, count + 1), id);
        // The other session's record must still be there: an append based on a stale count would
        // have overwritten it.
        EXPECT_EQ(RecordId(*other, written), writtenId);
      }
    }
  }
  Close(second, other);
  Close(first, table);
}

// A folder reset (and so a session dropping it) rolls an open transaction back.
TEST_F(TransactionsTest, ResetRollsBackAndReleasesTheDatabaseLock) {
  TDataDirectory& first = OpenFolder(*FSession);
  TDataDirectory& second = OpenFolder(*FOtherSession);
  Fill(first, "Shared", 1);
  TDataTable* table = Open(first, "Shared");
  const auto before = FileHashes("Shared");
  first.StartTransaction(nullptr);
  Append(*table, 2);
  // The transaction is still open, so the reset has to undo it: the files stay as before, the open
  // table returns to one record, and a rollback trigger is recorded.
  first.Reset(false);
  EXPECT_FALSE(first.InTransaction());
  EXPECT_EQ(FileHashes("Shared"), before);
  EXPECT_EQ(table->RecordCount(), 1);
  ASSERT_EQ(FTriggers.size(), 2u);
  EXPECT_EQ(FTriggers[1].Type, 2);
  // A whole-database start would be refused if the reset had kept the first session's lock.
  second.StartTransaction(nullptr);
  second.CommitTransaction(false, true);
  Close(first, table);
}

}  // namespace
}  // namespace arca::test_support
