/*
 * Tests a detail dataset that shows the rows matching the current master record. The fixture
 * connects both through masterSource, so a move in the master changes which detail rows are
 * visible and takes the detail to the first of them. The tests follow that range through moves, an
 * append, closing the master, disabled controls and an attempt to link the two in a circle.
 */
#include <gtest/gtest.h>

#include "dataset_fixture.h"

namespace platform {
namespace {

// Groups 0 and 1 as masters; people 1..6 with GROUPID = id % 2 as details.
class MasterDetailTest : public ::testing::Test {
 protected:
  MasterDetailTest() : masterSource(nullptr) {
    master = std::make_unique<TVectorDataSet>(nullptr, std::vector<TColumn>{{"GROUP", ftInteger}});
    master->Open();
    master->AddRow({TVariant(int32_t(0))});
    master->AddRow({TVariant(int32_t(1))});
    master->First();
    masterSource.SetDataSet(master.get());
    detail = MakePeople(6);
    detail->SetMaster(&masterSource, "GROUP", "GROUPID");
    // Set last, so the moves made while linking are not counted.
    detail->AfterScroll = [this](TDataSet*) { ++detailMoves; };
  }

  std::vector<int32_t> DetailIds() {
    std::vector<int32_t> ids;
    // The walk moves the cursor, so the starting row is kept and restored afterwards.
    const TBookmark here = detail->GetBookmark();
    for (detail->First(); !detail->Eof(); detail->Next())
      ids.push_back(detail->FieldByName("ID")->AsInteger());
    detail->GotoBookmark(here);
    return ids;
  }

  // Members are destroyed in reverse order: detail and its link go first, then masterSource, then
  // master.
  std::unique_ptr<TVectorDataSet> master;
  TDataSource masterSource;
  std::unique_ptr<TVectorDataSet> detail;
  int detailMoves = 0;
};

TEST_F(MasterDetailTest, TheDetailFollowsTheMastersRecords) {
  master->First();
  EXPECT_EQ(DetailIds(), (std::vector<int32_t>{2, 4, 6}));
  master->Next();
  EXPECT_EQ(detail->FieldByName("ID")->AsInteger(), 1);
  EXPECT_EQ(DetailIds(), (std::vector<int32_t>{1, 3, 5}));
  EXPECT_EQ(detail->RecordCount(), 3);

  detail->Append();
  EXPECT_EQ(detail->FieldByName("GROUPID")->AsInteger(), 1);  // link field from the master
  detail->FieldByName("ID")->SetAsInteger(7);
  detail->Post();
  EXPECT_EQ(DetailIds(), (std::vector<int32_t>{1, 3, 5, 7}));

  master->Close();
  EXPECT_EQ(detail->RecordCount(), 7);  // the master went away: every row shows
}

TEST_F(MasterDetailTest, DisabledControlsSilenceTheMasterLinkAndEnablingMovesTheDetailOnce) {
  master->First();
  detailMoves = 0;
  master->DisableControls();
  master->Next();
  master->Prior();
  master->Next();
  EXPECT_EQ(detailMoves, 0);
  EXPECT_EQ(DetailIds(), (std::vector<int32_t>{2, 4, 6}));
  // DetailIds() scrolled the detail and raised the counter, so it starts again at zero.
  detailMoves = 0;
  master->EnableControls();
  EXPECT_EQ(detailMoves, 1);
  EXPECT_EQ(DetailIds(), (std::vector<int32_t>{1, 3, 5}));

  // Nested disabling: only the outermost enable notifies.
  detailMoves = 0;
  master->DisableControls();
  master->DisableControls();
  master->First();
  master->EnableControls();
  EXPECT_EQ(detailMoves, 0);
  master->EnableControls();
  EXPECT_EQ(detailMoves, 1);
}

TEST_F(MasterDetailTest, CircularLinksAreRefused) {
  TDataSource detailSource(nullptr);
  detailSource.SetDataSet(detail.get());
  EXPECT_FALSE(detail->IsLinkedTo(&masterSource));
  EXPECT_TRUE(master->IsLinkedTo(&detailSource));  // the detail source leads back to the master
  // This would make the detail its own master; the refusal leaves the source on its old dataset.
  EXPECT_THROW(masterSource.SetDataSet(detail.get()), EDatabaseError);
  EXPECT_EQ(masterSource.DataSet(), master.get());
}

}  // namespace
}  // namespace platform
