#include "dbengine/storage/change_counters.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "dbengine/storage/lock_file.h"
#include "dbengine/storage/tablefiles/buffer_cursor.h"
#include "tests/dbengine/support/data_directory_fixture.h"
#include "tests/dbengine/support/lock_test_support.h"

namespace arca::test_support {
namespace {

// A cursor of the table as the buffer cache sees it; Between runs once between the check of a
// miss and its read, as another process's write would.
class TMissCursor : public TBufferCursor {
 public:
  explicit TMissCursor(TDataTable& Table) : FTable(Table) {}
  bool ReadLockTableIfShared() override {
    ++Checks;
    const bool changed = FTable.ReadLockTableForMiss();
    if (Between) std::exchange(Between, nullptr)();
    return changed;
  }
  bool ReadOvertaken() override { return FTable.UnlockedReadOvertaken(); }
  int32_t GetReadAheadCount(int32_t, uint8_t) override { return 1; }
  int32_t LimitReadAheadBlocks(int32_t Count) override { return Count; }

  std::function<void()> Between;
  int32_t Checks = 0;

 private:
  TDataTable& FTable;
};

class ChangeCountersTest : public DataDirectoryTest {
 protected:
  void SetUp() override {
    DataDirectoryTest::SetUp();
    SetLockFileRetries(Engine(), 2);
    FWriterFolder = &OpenFolder(*FSession);
    FReaderFolder = &OpenFolder(*FOtherSession);
    ASSERT_NE(FReaderFolder->Locks().TrustedChangeCounters(), nullptr);
    CreateClosed(*FWriterFolder, "Shared");
    FWriter = Open(*FWriterFolder, "Shared");
    FReader = Open(*FReaderFolder, "Shared");
    for (int32_t id = 1; id <= 3; ++id) WriteRecord(0, id);
    // The reader's look at the table under a read slot, whose counter it trusts from then on.
    EXPECT_TRUE(FReader->ReadLockTable());
    FReader->ReadUnlockTable();
    FCursor = std::make_unique<TMissCursor>(*FReader);
  }
  void TearDown() override {
    Close(*FReaderFolder, FReader);
    Close(*FWriterFolder, FWriter);
    DataDirectoryTest::TearDown();
  }

  // As a cursor writes: under the write lock, flushed before the unlock. Number 0 appends.
  void WriteRecord(int32_t Number, int32_t Id) {
    FWriter->WriteLockTable();
    if (Number == 0) {
      AppendRecord(*FWriter, Id);
    } else {
      TRecord* record = nullptr;
      ASSERT_TRUE(FWriter->GetRecord(nullptr, Number, false, kDirectionNone, record));
      StoreFieldValue<int32_t>(record->Buffer() + 26, Id);
      record->SetIsDirty(true);
      FWriter->PutRecord(record);
    }
    Flush(*FWriter);
    FWriter->WriteUnlockTable();
  }
  // Record Number's ID as the reader's cursor reads it; 0 when the read found the table changed.
  int32_t ReadId(int32_t Number) {
    TRecord* record = nullptr;
    if (!FReader->GetRecord(FCursor.get(), Number, false, kDirectionNone, record)) return 0;
    const int32_t id = LoadFieldValue<int32_t>(record->Buffer() + 26);
    FReader->PutRecord(record);
    return id;
  }
  uint64_t Counter() const {
    return FReaderFolder->Locks().TrustedChangeCounters()->Value(
        FReader->DataTableLocks()->TableID());
  }
  void DropReaderCache() { FReader->FreeBuffers(false, false, false); }

  TDataDirectory* FWriterFolder = nullptr;
  TDataDirectory* FReaderFolder = nullptr;
  TDataTable* FWriter = nullptr;
  TDataTable* FReader = nullptr;
  std::unique_ptr<TMissCursor> FCursor;
};

TEST_F(ChangeCountersTest, AWriteMakesTheCounterOddWhileItLastsAndEvenAndHigherAfterIt) {
  const uint64_t before = Counter();
  EXPECT_EQ(before % 2, 0u);
  FWriter->WriteLockTable();
  const uint64_t during = Counter();
  EXPECT_EQ(during % 2, 1u);
  AppendRecord(*FWriter, 4);
  Flush(*FWriter);
  EXPECT_EQ(Counter(), during) << "a flush inside the write region counts with it";
  FWriter->WriteUnlockTable();
  EXPECT_EQ(Counter() % 2, 0u);
  EXPECT_GT(Counter(), before);

  // A flush without the write region counts by itself.
  const uint64_t flushed = Counter();
  AppendRecord(*FWriter, 5);
  Flush(*FWriter);
  EXPECT_GT(Counter(), flushed);
  EXPECT_EQ(Counter() % 2, 0u);
}

TEST_F(ChangeCountersTest, AMissOnAnUnchangedTableTakesNoReadSlot) {
  EXPECT_EQ(ReadId(1), 1);
  DropReaderCache();
  // Another holder of the table's whole read/write region, which no counted writer is: a read
  // slot could not be had now.
  TDataDirectoryLocks& other = FWriterFolder->Locks();
  const int64_t region =
      Engine().WriteLockByte() - FReader->DataTableLocks()->TableID() * Engine().WriteLockRange();
  ASSERT_TRUE(other.LockRange(0, 0, Engine().WriteLockRange(), region));
  EXPECT_EQ(ReadId(2), 2);
  EXPECT_EQ(ReadId(3), 3);
  EXPECT_EQ(FReader->DataTableLocks()->LockStates(), 0);
  other.UnlockRange(Engine().WriteLockRange(), region);
}

TEST_F(ChangeCountersTest, EveryWriteShowsAtTheNextMissAndCachedRecordsGoWithIt) {
  EXPECT_EQ(ReadId(1), 1);
  for (int32_t round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    WriteRecord(1, 100 + round);
    DropReaderCache();
    // The miss takes the read slot, finds the table changed and reads again.
    EXPECT_EQ(ReadId(2), 0);
    EXPECT_EQ(ReadId(1), 100 + round);
    EXPECT_EQ(FReader->DataTableLocks()->LockStates(), lsReadLocked);
    FReader->ReadUnlockTable();
    // Seen under that slot: the next miss trusts the counter again.
    DropReaderCache();
    EXPECT_EQ(ReadId(3), 3);
    EXPECT_EQ(FReader->DataTableLocks()->LockStates(), 0);
  }
}

TEST_F(ChangeCountersTest, AReadThatAWriterOvertookIsDroppedAndTheChangeReported) {
  FCursor->Checks = 0;
  FCursor->Between = [&] { WriteRecord(2, 22); };
  EXPECT_EQ(ReadId(2), 0);
  EXPECT_EQ(FCursor->Checks, 2) << "checked again after the overtaken read";
  EXPECT_EQ(ReadId(2), 22);
  FReader->ReadUnlockTable();
}

TEST_F(ChangeCountersTest, AKilledWritersOddCounterIsSettledUnderAReadSlot) {
  TChangeCounters& counters = *FWriterFolder->Locks().ChangeCounters();
  const int32_t id = FReader->DataTableLocks()->TableID();
  counters.BeginWrite(id);  // and never ended
  EXPECT_EQ(ReadId(2), 2);
  EXPECT_EQ(FReader->DataTableLocks()->LockStates(), lsReadLocked);
  FReader->ReadUnlockTable();
  EXPECT_EQ(Counter() % 2, 0u);
  DropReaderCache();
  EXPECT_EQ(ReadId(3), 3);
  EXPECT_EQ(FReader->DataTableLocks()->LockStates(), 0);
}

TEST_F(ChangeCountersTest, AFolderSharedWithABlindManagerIsNotTrusted) {
  // A blind manager's slot, as one that could not map the counters holds it.
  TDataDirectoryLocks& writerLocks = FWriterFolder->Locks();
  const int64_t blindSlot = writerLocks.JournalLockOffset() - 2 * 0xFFFF + 7;
  ASSERT_TRUE(writerLocks.LockRange(0, 0, 1, blindSlot));
  TDataSession* third = nullptr;
  Engine().StartDataSession(third);
  TDataDirectory& folder = OpenFolder(*third);
  EXPECT_NE(folder.Locks().ChangeCounters(), nullptr) << "its writes still count";
  EXPECT_EQ(folder.Locks().TrustedChangeCounters(), nullptr);
  EXPECT_FALSE(folder.Locks().ReadOnly());
  writerLocks.UnlockRange(1, blindSlot);
  Engine().CloseDataSession(third);
}

TEST_F(ChangeCountersTest, ABlindManagerBesideTrustingOnesOpensSharedTablesReadOnly) {
  // Another segment of the name, which the newcomer does not trust (others may write it).
  const std::string name = TChangeCounters::SegmentName(FolderPath() + "arca.lck");
  ASSERT_EQ(shm_unlink(name.c_str()), 0);
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fchmod(fd, 0602), 0);
  close(fd);
  TDataSession* third = nullptr;
  Engine().StartDataSession(third);
  TDataDirectory& folder = OpenFolder(*third);
  EXPECT_TRUE(folder.Locks().WritesRefused());
  TDataTable* table = Open(folder, "Shared");
  EXPECT_TRUE(table->ReadOnly());
  Close(folder, table);
  Engine().CloseDataSession(third);
}

}  // namespace
}  // namespace arca::test_support
