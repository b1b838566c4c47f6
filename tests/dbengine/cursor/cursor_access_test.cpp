#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/tablefiles/blob_file.h"
#include "dbengine/storage/tablefiles/index_page.h"
#include "dbengine/storage/util/md5_digest.h"
#include "tests/dbengine/support/data_cursor_fixture.h"

namespace arca::test_support {
namespace {

class CursorAccessTest : public DataCursorTest {
 protected:
  void SetUp() override {
    DataCursorTest::SetUp();
    TDataDirectory& folder = OpenFolder(*FSession);
    CreateTable(folder, "T",
                LayFields({{"ID", dtInteger}, {"NAME", dtString, 0, 20}, {"M", dtBlob, stMemo}}));
    FCursor = OpenCursor(folder, "T", true);
  }
  void TearDown() override {
    FCursor.reset();
    DataCursorTest::TearDown();
  }

  std::unique_ptr<TDataCursor> FCursor;
};

TEST_F(CursorAccessTest, FreedRecordSlotsAreTakenBeforeTheFileGrows) {
  TDataTable& table = *FCursor->DataTable();
  const int32_t first = AppendRecord(*FCursor, 1, "a");
  const int32_t second = AppendRecord(*FCursor, 2, "b");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);

  // Freed while the chain is empty: the slot ends the chain.
  TRecord* record = nullptr;
  ASSERT_TRUE(FCursor->GetRecord(first, false, kDirectionNone, record, true));
  FCursor->DeallocateRecord(*record);
  FCursor->PutRecord(record);
  EXPECT_EQ(FCursor->NextFreeRecordNumber(), first);
  ASSERT_TRUE(FCursor->GetRecord(first, false, kDirectionNone, record, false));
  EXPECT_EQ(record->Status(), kRecordDeleted);
  EXPECT_EQ(record->NextFreeNumber(), 0);
  FCursor->PutRecord(record);

  // The next allocation takes it, the one after extends the file.
  record = FCursor->AllocateRecord();
  EXPECT_EQ(record->Number(), first);
  EXPECT_EQ(record->OriginalNumber(), first);
  record->SetStatus(kRecordLive);
  FCursor->PutRecord(record);
  EXPECT_EQ(FCursor->NextFreeRecordNumber(), table.PhysicalRecordsUsed() + 1);
  record = FCursor->AllocateRecord();
  EXPECT_EQ(record->Number(), 3);
  FCursor->PutRecord(record);

  // Under cached updates a deleted slot is only marked.
  FCursor->SetCachedUpdates(true);
  ASSERT_TRUE(FCursor->GetRecord(second, false, kDirectionNone, record, true));
  FCursor->DeallocateRecord(*record);
  EXPECT_EQ(record->Status(), kRecordDeleted);
  FCursor->PutRecord(record);
  EXPECT_EQ(FCursor->NextFreeRecordNumber(), table.PhysicalRecordsUsed() + 1);
  FCursor->SetCachedUpdates(false);

  // A free chain that leads to a live record is corrupt: the record is never handed out.
  FCursor->SetNextFreeRecordNumber(first);
  EXPECT_EQ(CursorErrorCode([&] { FCursor->AllocateRecord(); }), ARCA_FILECORRUPT);
}

// The record hash leaves out the BLOB reference: a record whose bytes in the hash gaps are zero
// hashes as the digest of its bytes after the header does; one with bytes there does not.
TEST_F(CursorAccessTest, ARecordClearInItsHashGapsHashesAsItsBytes) {
  const TFieldDefinition& blob = *FCursor->GetFieldDefinition(3);
  const TDataCursor::THashGaps gaps = FCursor->RecordHashGaps();
  EXPECT_TRUE(std::any_of(gaps.begin(), gaps.end(), [&](const auto& Gap) {
    return Gap.first <= blob.Offset && blob.Offset + blob.DataSize + 1 <= Gap.second;
  }));
  std::mt19937 random(11);
  std::vector<uint8_t> record(size_t(FCursor->PhysicalRecordSize()));
  for (int round = 0; round < 200; ++round) {
    for (uint8_t& byte : record) byte = uint8_t(random());
    const bool clear = round % 2 == 0;
    if (clear)
      for (const auto& [from, to] : gaps) std::fill(record.begin() + from, record.begin() + to, 0);
    ASSERT_EQ(TDataCursor::HashGapsClear(gaps, record), clear);
    EXPECT_EQ(
        MD5DigestsEqual(FCursor->CalcRecordHash(record, true), FCursor->CalcRecordHash(record)),
        clear);
  }
}

TEST_F(CursorAccessTest, RecordReadsStayInsideTheSlotsInUse) {
  AppendRecord(*FCursor, 1, "a");
  TRecord* record = nullptr;
  for (int32_t number : {0, -1, 2, 1000})
    EXPECT_EQ(
        CursorErrorCode([&] { FCursor->GetRecord(number, false, kDirectionNone, record, true); }),
        ARCA_FILECORRUPT);
  EXPECT_EQ(FCursor->DataTable()->PhysicalRecordsUsed(), 1);
  // A stamped read of a live record gives it its number and the cursor's record size.
  ASSERT_TRUE(FCursor->GetRecord(1, false, kDirectionNone, record, true));
  EXPECT_EQ(record->OriginalNumber(), 1);
  EXPECT_EQ(size_t(record->Size()), size_t(FCursor->RecordSize()));
  FCursor->PutRecord(record);
}

TEST_F(CursorAccessTest, RootPagesAndTheFreePageChain) {
  TPage* root = nullptr;
  bool restart = true;
  EXPECT_FALSE(FCursor->GetRootPage(root, restart));  // an empty index
  EXPECT_FALSE(restart);
  EXPECT_EQ(root, nullptr);

  // A page allocated with the chain empty is new at the end, and the chain stays empty.
  const int32_t used = FCursor->DataTable()->PhysicalPagesUsed();
  TPage* page = FCursor->AllocatePage();
  EXPECT_EQ(page->Number(), used + 1);
  EXPECT_EQ(FCursor->GetNextFreePageNumber(), used + 2);
  // Freed, it heads the chain with no link and is taken again next.
  FCursor->DeallocatePage(*page);
  EXPECT_EQ(page->RightNumber(), 0);
  FCursor->PutPage(page);
  EXPECT_EQ(FCursor->GetNextFreePageNumber(), used + 1);
  page = FCursor->AllocatePage();
  EXPECT_EQ(page->Number(), used + 1);

  // A root that is no root with keys is corrupt.
  page->SetPageType(ptLeaf);
  FCursor->PutPage(page);
  FCursor->SetRootPageNumber(used + 1);
  EXPECT_EQ(CursorErrorCode([&] { FCursor->GetRootPage(root, restart); }), ARCA_INDEXCORRUPT);
  FCursor->SetRootPageNumber(0);
  EXPECT_EQ(FCursor->CreatePage()->KeySize(), FCursor->KeySize());

  FCursor->SelectIndex(kPhysicalIndexPos);
  EXPECT_THROW(FCursor->GetRootPage(root, restart), std::logic_error);
}

TEST_F(CursorAccessTest, BlockAllocationAndReadAhead) {
  TBlock* block = FCursor->AllocateBlock();
  EXPECT_EQ(block->Number(), 1);
  EXPECT_TRUE(block->IsDirty());
  block->SetNextNumber(77);
  FCursor->PutBlock(block);
  EXPECT_EQ(FCursor->GetNextFreeBlockNumber(), 2);

  // A block taken off the free chain leaves its link to the chain and comes back initialised.
  FCursor->SetNextFreeBlockNumber(1);
  block = FCursor->AllocateBlock();
  EXPECT_EQ(block->Number(), 1);
  EXPECT_EQ(block->NextNumber(), 0);
  EXPECT_EQ(FCursor->GetNextFreeBlockNumber(), 77);
  FCursor->PutBlock(block);
  FCursor->SetNextFreeBlockNumber(0);

  ASSERT_TRUE(FCursor->GetBlock(1, true, 5, block));
  FCursor->PutBlock(block);
  EXPECT_EQ(FCursor->LimitReadAheadBlocks(1), 1);
  EXPECT_EQ(FCursor->LimitReadAheadBlocks(8), 5);

  // Record runs are at least ReadAheadRecords long.
  FCursor->SetReadAheadRecords(3);
  EXPECT_EQ(FCursor->GetReadAheadCount(16, kDirectionForward), 3);
}

// Visible: the slots 1, 6, 11, ..., 96 without 51 (nine invisible slots from 47 to 55).
bool EveryFifthSlotBut51(void* /*ClientData*/, TDataCursor& /*Cursor*/, int32_t /*RecordSize*/,
                         const uint8_t* /*RecordBuffer*/, int32_t RecordNum) {
  return RecordNum % 5 == 1 && RecordNum != 51;
}

// A physical read-ahead is read as slots from the current one, so it reaches as far as the
// visible slots the walk takes next: up to MaxCount slots, and no further than a gap of more than
// MaxCount / 4 + 2 invisible slots.
TEST_F(CursorAccessTest, PhysicalReadAheadSpansTheVisibleSlotsAhead) {
  for (int32_t i = 1; i <= 100; ++i) AppendRecord(*FCursor, i, "N" + std::to_string(i));
  FCursor->SelectIndex(kPhysicalIndexPos);
  FCursor->ActivateFilter(FCursor->AddFilter(nullptr, nullptr, &EveryFifthSlotBut51, false, false));
  ASSERT_EQ(FCursor->RecordCount(), 19);
  struct TCase {
    int32_t Start;
    int32_t MaxCount;
    uint8_t Direction;
    int32_t Slots;
  };
  const TCase cases[] = {
      {1, 40, kDirectionForward, 36},    // to 36: 41 lies beyond 40 slots
      {1, 24, kDirectionForward, 21},    // to 21
      {41, 24, kDirectionForward, 6},    // to 46: the gap of 9 is wider than 8
      {41, 40, kDirectionForward, 36},   // across the gap of 9 (at most 12) to 76
      {96, 20, kDirectionBackward, 16},  // down to 81
      {96, 40, kDirectionForward, 1},    // nothing visible ahead
  };
  for (const TCase& c : cases) {
    FCursor->SetToPhysicalPosition(c.Start);
    EXPECT_EQ(FCursor->GetReadAheadCount(c.MaxCount, c.Direction), c.Slots)
        << "from " << c.Start << ", at most " << c.MaxCount;
  }
}

}  // namespace
}  // namespace arca::test_support
