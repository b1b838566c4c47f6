/*
 * Exercises the cursor's record, table, write and semaphore locks, and the buffer flushing and
 * change detection tied to them. Two sessions open the same table within one test, so a conflict
 * shows up as an error code, or as a false result for semaphores. Several tests change the table
 * through a second cursor and check that the first notices when it next takes a lock or reads for
 * editing. The flush tests compare the bytes of the table's files before and after to tell
 * buffered changes from written ones.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/table_locks.h"
#include "tests/dbengine/support/cursor_navigation_fixture.h"
#include "tests/dbengine/support/lock_test_support.h"

namespace arca::test_support {
namespace {

using Buffer = std::vector<uint8_t>;

// Reads through a stream of its own, so the result shows what has reached the file and not what a
// cursor still buffers. A file that cannot be opened gives an empty string.
std::string FileBytes(const std::string& Path) {
  std::ifstream file(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Gives both sessions a lock policy without retries or waits, so that an expected conflict fails
// at once. A test that needs retries raises them on its own session.
class CursorLocksTest : public CursorNavigationTest {
 protected:
  void SetUp() override {
    CursorNavigationTest::SetUp();
    // A held lock fails without the default waits; the quick retries absorb two sessions' random
    // read slots meeting.
    SetLockFileRetries(Engine(), 8);
    for (TDataSession* session : {FSession, FOtherSession}) {
      session->SetLockRetries(0);
      session->SetLockWait(0);
    }
  }

  // The table Nomi in Folder with the names N00001 .. N0000<Count>.
  void FillNames(TDataDirectory& Folder, int32_t Count) {
    // The digit is appended without padding, so Count should stay at 9 or below: 10 would give
    // "N000010", which sorts before "N00002". The writer is released on return, before a test
    // opens the table exclusively.
    CreateNamesTable(Folder, "Nomi");
    auto writer = OpenCursor(Folder, "Nomi");
    for (int32_t i = 1; i <= Count; ++i) AppendRecord(*writer, i, "N0000" + std::to_string(i));
  }
};

// On an exclusively opened table the record, table and write lock calls are accepted without error
// but leave no lock behind. Semaphores are still really taken.
TEST_F(CursorLocksTest, AnExclusiveCursorTakesNoLocksButSemaphores) {
  TDataDirectory& folder = OpenFolder(*FSession);
  FillNames(folder, 3);
  auto cursor = OpenCursor(folder, "Nomi", true);
  ASSERT_TRUE(cursor->SetToRecordNumber(2));

  // Record number 0 stands for the record the cursor is on, here the second.
  cursor->LockRecord(0);
  EXPECT_FALSE(cursor->RecordIsLocked());
  cursor->UnlockRecord(0);
  cursor->LockTable();
  EXPECT_FALSE(cursor->TableIsLocked());
  cursor->UnlockTable();
  // A read lock nested inside a write lock, released in the reverse order, must pass without error
  // too.
  cursor->WriteLockTable();
  cursor->ReadLockTable();
  cursor->ReadUnlockTable();
  cursor->WriteUnlockTable();
  Buffer record(cursor->RecordSize());
  // The buffer was never filled from the table, yet the locking read succeeds and still takes no
  // lock.
  ASSERT_EQ(cursor->GetCurrentRecord(record, true), 0);
  EXPECT_FALSE(cursor->RecordIsLocked());

  EXPECT_TRUE(cursor->LockSemaphore(3));
  EXPECT_TRUE(cursor->DataTable()->SemaphoreIsLocked(3));
  EXPECT_TRUE(cursor->UnlockSemaphore(3));
  // The semaphore was released one line above, so a second release reports false. Number 0 is
  // refused as a semaphore.
  EXPECT_FALSE(cursor->UnlockSemaphore(3));
  EXPECT_FALSE(cursor->LockSemaphore(0));
}

// Follows one record's lock byte through two sessions: taken by the first, refused to the second
// after its retries, then passed on once released.
TEST_F(CursorLocksTest, RecordLocksOfTwoSessionsConflictAndRetryAsTheSessionSays) {
  // The in-memory table's data file counts the attempts on each lock byte.
  TLockCountingFile* dataFile = RegisterLockCountingFile(Engine(), "Nomi.dat");
  TDataDirectory& first = OpenFolder(*FSession, true);
  TDataDirectory& second = OpenFolder(*FOtherSession, true);
  FillNames(first, 5);
  auto a = OpenByName(first, "Nomi");
  auto b = OpenByName(second, "Nomi");
  ASSERT_TRUE(a->SetToRecordNumber(2));
  ASSERT_TRUE(b->SetToRecordNumber(2));
  const int32_t slot = a->PhysicalRecordNumber();
  // Record lock bytes run downwards from the engine's base: the record in slot 2 is locked at base
  // - 2.
  const int64_t recordByte = Engine().RecordLockByte() - slot;

  Buffer record(a->RecordSize());
  // The plain read fills the buffer first, because a locking read on a shared table compares the
  // caller's copy with the stored record. It takes no lock, so the count below is 1, from the
  // locking read alone.
  ASSERT_EQ(a->GetCurrentRecord(record, false), 0);
  ASSERT_EQ(a->GetCurrentRecord(record, true), 0);  // the pessimistic protocol locks
  EXPECT_TRUE(a->RecordIsLocked());
  EXPECT_EQ(dataFile->AttemptsAt(recordByte), 1);

  // Three retries after the first try make 4 attempts by the second session, on top of the 1
  // already counted for the first.
  FOtherSession->SetLockRetries(3);
  EXPECT_EQ(CursorErrorCode([&] { b->LockRecord(0); }), ARCA_RECLOCKFAILED);
  EXPECT_EQ(dataFile->AttemptsAt(recordByte), 1 + 4);
  EXPECT_FALSE(b->RecordIsLocked());
  // The whole-table lock covers the record's byte.
  EXPECT_EQ(CursorErrorCode([&] { b->LockTable(); }), ARCA_LOCKED);
  // The read slot taken for the lock's change check is not kept.
  EXPECT_FALSE(b->DataTable()->DataTableLocks()->HasLockState(lsReadLocked));

  a->UnlockRecord(0);
  EXPECT_FALSE(a->RecordIsLocked());
  b->LockRecord(0);
  EXPECT_TRUE(b->RecordIsLocked());
  // The roles are now reversed, and the record is named by its physical slot instead of 0.
  EXPECT_EQ(CursorErrorCode([&] { a->LockRecord(slot); }), ARCA_RECLOCKFAILED);
  b->UnlockRecord(0);
  // Releasing a record lock that is no longer held is an error, unlike a semaphore, where it would
  // be a false result.
  EXPECT_EQ(CursorErrorCode([&] { b->UnlockRecord(0); }), ARCA_UNLOCKFAILED);

  // Semaphores report failure as a result.
  EXPECT_TRUE(a->LockSemaphore(5));
  EXPECT_FALSE(b->LockSemaphore(5));
  EXPECT_TRUE(a->UnlockSemaphore(5));
  EXPECT_TRUE(b->LockSemaphore(5));
  EXPECT_TRUE(b->UnlockSemaphore(5));
}

// Table locks and write locks are tried in turn. Each is refused to the second session while the
// first holds it and granted after its release, and each has its own error code.
TEST_F(CursorLocksTest, TableAndWriteLocksOfTwoSessionsExcludeEachOther) {
  TDataDirectory& first = OpenFolder(*FSession);
  TDataDirectory& second = OpenFolder(*FOtherSession);
  FillNames(first, 3);
  auto a = OpenByName(first, "Nomi");
  auto b = OpenByName(second, "Nomi");

  a->LockTable();
  EXPECT_TRUE(a->TableIsLocked());
  // The answer concerns the cursor's own lock: the second cursor reports false although the table
  // is locked by the first.
  EXPECT_FALSE(b->TableIsLocked());
  EXPECT_EQ(CursorErrorCode([&] { b->LockTable(); }), ARCA_LOCKED);
  ASSERT_TRUE(b->SetToRecordNumber(1));
  // A table lock held by another session also blocks single records, here with the record lock's
  // error code.
  EXPECT_EQ(CursorErrorCode([&] { b->LockRecord(0); }), ARCA_RECLOCKFAILED);
  a->UnlockTable();
  EXPECT_FALSE(a->TableIsLocked());
  b->LockTable();
  b->UnlockTable();

  a->WriteLockTable();
  EXPECT_EQ(CursorErrorCode([&] { b->WriteLockTable(); }), ARCA_WRITELOCK);
  a->WriteUnlockTable();
  b->WriteLockTable();
  b->WriteUnlockTable();
}

// Each kind of lock must bring in what another session wrote before the caller relies on the
// cursor's count and position. The cursor stays on "N00003" throughout while its record number
// follows the rows added and removed before it.
TEST_F(CursorLocksTest, ALockThatRevealsAnotherSessionsChangeResynchronises) {
  TDataDirectory& first = OpenFolder(*FSession);
  TDataDirectory& second = OpenFolder(*FOtherSession);
  FillNames(first, 5);
  auto cursor = OpenByName(first, "Nomi");
  ASSERT_TRUE(cursor->SetToRecordNumber(3));
  auto writer = OpenCursor(second, "Nomi");
  AppendRecord(*writer, 10, "N00000");
  const int32_t last = AppendRecord(*writer, 11, "N00009");
  // Nothing tells this session yet.
  EXPECT_EQ(cursor->RecordCount(), 5);

  // Two rows were added, so 5 becomes 7. "N00000" sorts before the current row and moves it from 3
  // to 4; "N00009" sorts after it and changes only the count.
  cursor->LockTable();
  EXPECT_EQ(cursor->RecordCount(), 7);
  EXPECT_EQ(CurrentName(*cursor), "N00003");
  EXPECT_EQ(cursor->RecordNumber(), 4);
  // Taking the lock has already absorbed the change, so nothing is left to detect.
  EXPECT_FALSE(cursor->PerformChangeDetection());
  cursor->UnlockTable();

  // Removes "N00009", behind the current row: the count drops to 6 and the row stays current.
  DeleteRecordLow(*writer, last);
  cursor->WriteLockTable();
  EXPECT_EQ(cursor->RecordCount(), 6);
  EXPECT_EQ(CurrentName(*cursor), "N00003");
  cursor->WriteUnlockTable();

  // The slot before the last one holds "N00000". Removing it brings the count back to 5 and the
  // current row back to number 3.
  DeleteRecordLow(*writer, last - 1);
  cursor->LockRecord(0);
  EXPECT_EQ(cursor->RecordCount(), 5);
  EXPECT_EQ(cursor->RecordNumber(), 3);
  EXPECT_TRUE(cursor->RecordIsLocked());
  EXPECT_FALSE(cursor->DataTable()->DataTableLocks()->HasLockState(lsReadLocked));
  cursor->UnlockRecord(0);
}

// Runs the edit test once for each lock protocol, since the check for a stale copy must hold
// whether or not the read leaves a lock.
class CursorEditLockTest : public CursorLocksTest,
                           public ::testing::WithParamInterface<TLockProtocol> {};

// Reading for edit succeeds only if the caller's buffer still matches the stored record. A refused
// read must leave no lock behind, under the pessimistic protocol as well.
TEST_P(CursorEditLockTest, AStaleCopyOfTheRecordCannotBeEdited) {
  const bool pessimistic = GetParam() == lpPessimistic;
  FSession->SetLockProtocol(GetParam());
  TDataDirectory& folder = OpenFolder(*FSession);
  FillNames(folder, 4);
  auto cursor = OpenByName(folder, "Nomi");
  auto writer = OpenCursor(folder, "Nomi");
  ASSERT_TRUE(cursor->SetToRecordNumber(2));
  Buffer record(cursor->RecordSize());
  ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);

  // Another cursor changes the record after this copy was read.
  TouchRecordLow(*writer, cursor->PhysicalRecordNumber());
  // The record still exists here, but a changed record gives the same error code as a deleted one.
  EXPECT_EQ(CursorErrorCode([&] { cursor->GetCurrentRecord(record, true); }), ARCA_KEYORRECDELETED);
  EXPECT_FALSE(cursor->RecordIsLocked());

  // A fresh plain read renews the copy, after which the locking read is accepted. Only the
  // pessimistic protocol then holds a lock.
  ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);
  ASSERT_EQ(cursor->GetCurrentRecord(record, true), 0);
  EXPECT_EQ(cursor->RecordIsLocked(), pessimistic);
  EXPECT_EQ(Buffer(cursor->LastRecord()->Buffer(), cursor->LastRecord()->Buffer() + record.size()),
            record);
  if (pessimistic) cursor->UnlockRecord(0);

  // A deleted record: the cursor stands on its neighbour, which is not the caller's copy.
  DeleteRecordLow(*writer, cursor->PhysicalRecordNumber());
  EXPECT_EQ(CursorErrorCode([&] { cursor->GetCurrentRecord(record, true); }), ARCA_KEYORRECDELETED);
  EXPECT_FALSE(cursor->RecordIsLocked());
  EXPECT_EQ(CurrentName(*cursor), "N00003");
}

// The generator gives the two runs readable name suffixes in place of their parameter index.
INSTANTIATE_TEST_SUITE_P(Protocols, CursorEditLockTest,
                         ::testing::Values(lpPessimistic, lpOptimistic), [](const auto& info) {
                           return info.param == lpPessimistic ? "Pessimistic" : "Optimistic";
                         });

// An exclusive cursor keeps its changes in memory on an ordinary flush, although the table's
// update stamp already moves. Only a forced flush, with true as the first argument, brings them to
// the files.
TEST_F(CursorLocksTest, AnExclusiveCursorWritesOnlyWhenTheFlushIsForced) {
  TDataDirectory& folder = OpenFolder(*FSession);
  FillNames(folder, 2);
  auto cursor = OpenCursor(folder, "Nomi", true);
  TDataTable& table = *cursor->DataTable();
  const std::string dataBefore = FileBytes(FilePath("Nomi.dat"));
  const std::string indexBefore = FileBytes(FilePath("Nomi.idx"));
  const int32_t stamp = table.LastDataUpdateStamp();

  // A record written as the write path writes it, then flushed as the write path flushes.
  TRecord* record = cursor->AllocateRecord();
  const int32_t slot = record->Number();
  // Status and RecordID are set before the key is taken from the buffer. The dirty mark tells the
  // flush that this record has to be written.
  record->SetStatus(kRecordLive);
  record->SetID(cursor->NextRecordID());
  record->SetIsDirty(true);
  TKeyBuffer key{};
  cursor->IndexKeys().GetKeyValues(record->Buffer(), key.data());
  // The index entry and the record count are maintained by hand here, because AllocateRecord is
  // used directly instead of an append.
  TIndexTree(cursor->IndexPages(), cursor->IndexKeys()).AddIndexKey(key.data(), slot);
  table.IncRecordCount();
  cursor->PutRecord(record);
  // Same arguments as the second flush below except for the force flag, so the difference in the
  // files comes from that flag alone.
  cursor->FlushBuffers(false, false, true, true, false);

  EXPECT_EQ(FileBytes(FilePath("Nomi.dat")), dataBefore);
  EXPECT_EQ(FileBytes(FilePath("Nomi.idx")), indexBefore);
  EXPECT_NE(table.LastDataUpdateStamp(), stamp);

  cursor->FlushBuffers(true, false, true, true, false);
  EXPECT_NE(FileBytes(FilePath("Nomi.dat")), dataBefore);
  EXPECT_NE(FileBytes(FilePath("Nomi.idx")), indexBefore);
  EXPECT_EQ(int64_t(std::filesystem::file_size(FilePath("Nomi.dat"))), cursor->DataFileSize());
}

// On a shared table an ordinary flush does write the file, and the cursor must not mistake its own
// write for another session's.
TEST_F(CursorLocksTest, ASharedCursorsFlushIsNotAChangeFromOutside) {
  TDataDirectory& folder = OpenFolder(*FSession);
  FillNames(folder, 2);
  auto cursor = OpenByName(folder, "Nomi");
  const std::string dataBefore = FileBytes(FilePath("Nomi.dat"));
  cursor->WriteLockTable();
  TRecord* record = nullptr;
  ASSERT_TRUE(cursor->GetRecord(1, false, kDirectionNone, record, true));
  // Inverting the byte guarantees a difference from the stored one, so the file comparison below
  // cannot pass or fail by chance.
  record->Buffer()[kRecordHashOffset] ^= 0xFF;
  record->SetIsDirty(true);
  cursor->PutRecord(record);
  // The flush comes before the write lock is released, so the change is in the file by the time
  // another session can take that lock.
  cursor->FlushBuffers(false, false, true, false, false);
  cursor->WriteUnlockTable();
  EXPECT_NE(FileBytes(FilePath("Nomi.dat")), dataBefore);
  EXPECT_FALSE(cursor->PerformChangeDetection());
  cursor->FlushOSBuffers();
}

TEST_F(CursorLocksTest, SizesAndHeaderValuesComeFromTheOpenTable) {
  TDataDirectory& folder = OpenFolder(*FSession);
  FillNames(folder, 3);
  // Only the table name is set and the table is not opened: the size is then 0, while the
  // description can still be read.
  TDataCursor closed(folder);
  closed.SetTableName("Nomi");
  EXPECT_EQ(closed.TableSize(), 0);
  EXPECT_EQ(closed.Description(), "cursor test");

  auto cursor = OpenCursor(folder, "Nomi");
  EXPECT_EQ(cursor->BlobFileSize(), 0);
  EXPECT_EQ(cursor->TableSize(),
            cursor->DataFileSize() + cursor->IndexFileSize() + cursor->BlobFileSize());
  // The sizes the cursor reports must match the files on disk. The table has no blob data, so its
  // total is the data file plus the index file.
  EXPECT_EQ(cursor->DataFileSize(), int64_t(std::filesystem::file_size(FilePath("Nomi.dat"))));
  EXPECT_EQ(cursor->IndexFileSize(), int64_t(std::filesystem::file_size(FilePath("Nomi.idx"))));
  EXPECT_EQ(cursor->PhysicalRecordsUsed(), 3);
  EXPECT_GE(cursor->PhysicalPagesUsed(), 2);
  EXPECT_EQ(cursor->PhysicalBlocksUsed(), 0);
  EXPECT_EQ(cursor->Description(), "cursor test");
  EXPECT_FALSE(cursor->Encrypted());
  EXPECT_EQ(cursor->Password(), "");
  // Stamped at the last header write, a day count since 1899-12-30.
  EXPECT_GT(cursor->LastUpdated(), 40000.0);

  // Freed buffers are read again from the file.
  cursor->FreeBuffers(true, true, true);
  ASSERT_TRUE(cursor->SetToRecordNumber(3));
  EXPECT_EQ(CurrentName(*cursor), "N00003");
}

}  // namespace
}  // namespace arca::test_support
