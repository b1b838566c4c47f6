/*
 * Checks that the dataset's cursor stays on the right record whether it buffers one record or
 * several. A grid-like link asks for the buffer count through a data source, and the parameterised
 * tests repeat moves, deletions and bookmark jumps for each count. The remaining tests cover where
 * new records land and which events a move sends. MakePeople numbers the records from 1, so ID and
 * RecNo agree until a test inserts or deletes.
 */
#include <gtest/gtest.h>

#include "dataset_fixture.h"
#include "platform/data/data_link.h"

namespace platform {
namespace {

// A link that asks the dataset for a number of buffers, as a grid does.
class TGridLink : public TDataLink {
 public:
  TGridLink(TDataSource* source, int32_t rows) {
    // The count is set first, so the link already carries it when it joins the dataset.
    SetBufferCount(rows);
    SetDataSource(source);
  }
};

int32_t Id(TDataSet& dataSet) {
  return dataSet.FieldByName("ID")->AsInteger();
}

class DataSetRingTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(DataSetRingTest, MoveByPastBothEndsStopsAtTheLastAndFirstRecords) {
  auto dataSet = MakePeople(8);
  TDataSource source(nullptr);
  source.SetDataSet(dataSet.get());
  TGridLink grid(&source, GetParam());
  EXPECT_EQ(dataSet->BufferCount(), GetParam());

  dataSet->First();
  EXPECT_EQ(dataSet->MoveBy(3), 3);
  EXPECT_EQ(Id(*dataSet), 4);
  EXPECT_EQ(dataSet->RecNo(), 4);
  // MoveBy returns the distance really covered: from record 4 of 8 a move of 100 covers 4, and
  // from record 8 a move of -100 covers -7.
  EXPECT_EQ(dataSet->MoveBy(100), 4);
  EXPECT_TRUE(dataSet->Eof());
  EXPECT_EQ(Id(*dataSet), 8);
  EXPECT_EQ(dataSet->MoveBy(1), 0);
  EXPECT_EQ(dataSet->MoveBy(-100), -7);
  EXPECT_TRUE(dataSet->Bof());
  EXPECT_EQ(Id(*dataSet), 1);
  EXPECT_EQ(dataSet->MoveBy(-1), 0);
  // Fewer records than buffers may be loaded after a move, so the count is only bounded here.
  // After Last() it must be full.
  EXPECT_LE(dataSet->RecordBufferCount(), GetParam());
  EXPECT_LT(dataSet->ActiveRecord(), dataSet->RecordBufferCount());

  dataSet->Last();
  EXPECT_EQ(Id(*dataSet), 8);
  EXPECT_EQ(dataSet->RecordBufferCount(), GetParam());
  // Walking back over 8 records with at most 5 buffers forces the window to scroll, and the active
  // row must stay inside it at every step.
  for (int id = 7; id >= 1; --id) {
    dataSet->Prior();
    EXPECT_EQ(Id(*dataSet), id);
    EXPECT_GE(grid.ActiveRecord(), 0);
    EXPECT_LT(grid.ActiveRecord(), GetParam());
  }
}

TEST_P(DataSetRingTest, DeletingTheActiveRecordResyncsOnTheNextOrTheNewLast) {
  auto dataSet = MakePeople(6);
  TDataSource source(nullptr);
  source.SetDataSet(dataSet.get());
  TGridLink grid(&source, GetParam());

  // This stands on ID 3, so its deletion brings up ID 4. Deleting the last record, ID 6, has no
  // successor and falls back to ID 5, now the fourth of 1, 2, 4, 5.
  dataSet->MoveBy(2);
  dataSet->Delete();
  EXPECT_EQ(Id(*dataSet), 4);
  EXPECT_EQ(dataSet->RecordCount(), 5);
  dataSet->Last();
  dataSet->Delete();
  EXPECT_EQ(Id(*dataSet), 5);
  EXPECT_EQ(dataSet->RecNo(), 4);

  // Deleted behind the dataset's back: a refresh stays on the record that took its place.
  dataSet->First();
  dataSet->Next();
  // Index 1 holds ID 2, the current record, and ID 4 moves into its place.
  dataSet->Rows.erase(dataSet->Rows.begin() + 1);
  dataSet->Refresh();
  EXPECT_EQ(Id(*dataSet), 4);

  while (!dataSet->IsEmpty()) dataSet->Delete();
  EXPECT_TRUE(dataSet->Eof());
  EXPECT_TRUE(dataSet->Bof());
  EXPECT_THROW(dataSet->Delete(), EDatabaseError);
}

TEST_P(DataSetRingTest, ExactResyncOfAVanishedRecordRaisesTheSubclassError) {
  auto dataSet = MakePeople(5);
  TDataSource source(nullptr);
  source.SetDataSet(dataSet.get());
  TGridLink grid(&source, GetParam());

  dataSet->MoveBy(3);
  const TBookmark bookmark = dataSet->GetBookmark();
  EXPECT_TRUE(dataSet->BookmarkValid(bookmark));
  dataSet->First();
  dataSet->GotoBookmark(bookmark);
  EXPECT_EQ(Id(*dataSet), 4);

  dataSet->Rows.erase(dataSet->Rows.begin() + 3);
  EXPECT_FALSE(dataSet->BookmarkValid(bookmark));
  dataSet->First();
  // A bookmark jump must find the exact record. Unlike Refresh() above, it does not settle for a
  // neighbour.
  EXPECT_THROW(dataSet->GotoBookmark(bookmark), ERowNotFound);
}

// With 1 buffer there is no neighbouring record to fall back on; 5 is fewer than the 8 and 6
// records of the first two tests, so the window has to move.
INSTANTIATE_TEST_SUITE_P(BufferCounts, DataSetRingTest, ::testing::Values(1, 5));

TEST(DataSetRing, InsertGoesBeforeTheActiveRecordAndAppendAfterTheLast) {
  auto dataSet = MakePeople(3);
  dataSet->Next();
  dataSet->Insert();
  dataSet->FieldByName("ID")->SetAsInteger(10);
  dataSet->Post();
  EXPECT_EQ(Id(*dataSet), 10);
  // The new record went in front of ID 2 and so became the second.
  EXPECT_EQ(dataSet->RecNo(), 2);
  dataSet->First();
  dataSet->Append();
  dataSet->FieldByName("ID")->SetAsInteger(20);
  dataSet->Post();
  EXPECT_EQ(dataSet->RecNo(), 5);
  std::vector<int32_t> ids;
  for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) ids.push_back(Id(*dataSet));
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 10, 2, 3, 20}));

  // A cancelled insert returns to the record that was active.
  dataSet->First();
  dataSet->Next();
  dataSet->Insert();
  dataSet->Cancel();
  EXPECT_EQ(Id(*dataSet), 10);
}

TEST(DataSetRing, RecNoMovesWithScrollEventsOnlyWhenItChanges) {
  auto dataSet = MakePeople(5);
  TEventRecorder recorder(*dataSet);
  // The dataset is already on record 1, so this must send nothing.
  dataSet->SetRecNo(1);
  EXPECT_TRUE(recorder.Take().empty());
  dataSet->SetRecNo(4);
  EXPECT_EQ(Id(*dataSet), 4);
  EXPECT_EQ(recorder.Take(),
            (std::vector<std::string>{"BeforeScroll", "DataChange", "AfterScroll"}));
}

}  // namespace
}  // namespace platform
