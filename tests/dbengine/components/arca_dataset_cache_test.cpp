/*
 * Checks cached updates: after BeginCachedUpdates, inserts, edits and deletes stay in a cache
 * until ApplyCachedUpdates writes them or CancelCachedUpdates drops them. Items is the dataset
 * under test, while a second component on the same table shows what is really stored or stores a
 * clashing key in the meantime. Either way of ending the caching, even an apply that fails, must
 * leave Items reading the stored table again.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/components/arca_record.h"
#include "dbengine/components/arca_table.h"
#include "dbengine/components/engine_error.h"
#include "platform/data/field.h"
#include "platform/rtl/silent_abort.h"
#include "tests/dbengine/components/items_table_fixture.h"

namespace arca {
namespace {

using platform::TVariant;
using platform::TVariantArray;

class CachedUpdatesTest : public test_support::ItemsTableTest {
 protected:
  // What the stored table holds, read through another component.
  std::vector<std::string> Stored() {
    // Items cannot be used for this, because while caching it shows its cached rows.
    auto other = Table();
    other->Open();
    return Rows(*other);
  }
  // Inserts, changes and deletes one record each through the cache.
  void ChangeThroughCache() {
    // Without a range, 1:item1, 2:item2, 3:item3 turns into 1:first, 3:item3, 4:item4: First
    // stands on 1, which is edited, and Next on 2, which is deleted.
    Items->BeginCachedUpdates();
    ASSERT_TRUE(Items->CachingUpdates());
    Add(*Items, 4, "item4");
    Items->First();
    Items->Edit();
    Items->FieldByName("NOME")->SetAsString("first");
    Items->Post();
    Items->Next();
    Items->Delete();
  }
};

TEST_F(CachedUpdatesTest, ChangesReachTheTableOnlyWhenApplied) {
  // Outside caching both calls must do nothing.
  Items->ApplyCachedUpdates();
  Items->CancelCachedUpdates();
  ChangeThroughCache();
  EXPECT_EQ(Rows(*Items), (std::vector<std::string>{"1:first", "3:item3", "4:item4"}));
  EXPECT_EQ(Stored(), (std::vector<std::string>{"1:item1", "2:item2", "3:item3"}));
  Items->ApplyCachedUpdates();
  EXPECT_FALSE(Items->CachingUpdates());
  const std::vector<std::string> applied{"1:first", "3:item3", "4:item4"};
  EXPECT_EQ(Stored(), applied);
  EXPECT_EQ(Rows(*Items), applied);
  // Applying again has nothing to apply: nothing is inserted twice.
  Items->ApplyCachedUpdates();
  Items->BeginCachedUpdates();
  Items->ApplyCachedUpdates();
  EXPECT_EQ(Stored(), applied);
}

TEST_F(CachedUpdatesTest, CancelledChangesLeaveTheTableAndItsRangeAsTheyWere) {
  // Set before caching starts, so the cancel has a range to bring back.
  Items->SetRange({TVariant(int32_t(2))}, {TVariant(int32_t(3))});
  ChangeThroughCache();
  Items->CancelCachedUpdates();
  EXPECT_FALSE(Items->CachingUpdates());
  EXPECT_TRUE(Items->Ranged());
  EXPECT_EQ(Rows(*Items), (std::vector<std::string>{"2:item2", "3:item3"}));
  // Stored reads through a component without a range, so record 1 appears here but not in Items.
  EXPECT_EQ(Stored(), (std::vector<std::string>{"1:item1", "2:item2", "3:item3"}));
}

TEST_F(CachedUpdatesTest, AFilterMadeWhileCachingStaysWithTheCache) {
  Items->SetFilter("NOME <> 'item2'");
  Items->SetFiltered(true);
  Items->BeginCachedUpdates();
  // The two filters leave different rows, so the result shows which one is in force: the table's
  // own keeps 1 and 3, this one only 3.
  Items->SetFilter("NOME = 'item3'");
  Items->SetFiltered(true);
  EXPECT_EQ(Rows(*Items), (std::vector<std::string>{"3:item3"}));
  Items->CancelCachedUpdates();
  // The table's own filter is back, and unfiltering takes it off the table's cursor.
  EXPECT_TRUE(Items->Filtered());
  EXPECT_EQ(Rows(*Items), (std::vector<std::string>{"1:item1", "3:item3"}));
  Items->SetFiltered(false);
  EXPECT_EQ(Rows(*Items), (std::vector<std::string>{"1:item1", "2:item2", "3:item3"}));
  // The next caching starts without the filter of the last.
  Items->BeginCachedUpdates();
  EXPECT_EQ(Rows(*Items), (std::vector<std::string>{"1:item1", "2:item2", "3:item3"}));
  Items->CancelCachedUpdates();
}

TEST_F(CachedUpdatesTest, AFailedApplyLeavesTheTableAsBefore) {
  ChangeThroughCache();
  // Key 7 is still free, so the cache accepts it; the clash arises only when the changes are
  // applied.
  Add(*Items, 7, "cached");
  // Meanwhile another component stores the same key.
  auto other = Table();
  other->Open();
  Add(*other, 7, "elsewhere");
  // Closed before the apply, so that only its stored record stands in the way.
  other.reset();
  try {
    Items->ApplyCachedUpdates();
    // Records the failure without leaving the test, so the checks below still run.
    ADD_FAILURE() << "no error";
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ARCA_KEYVIOL);
  }
  EXPECT_FALSE(Items->CachingUpdates());
  // Only key 7 clashed, yet the edit of 1, the delete of 2 and the insert of 4 are undone as well.
  EXPECT_EQ(Stored(), (std::vector<std::string>{"1:item1", "2:item2", "3:item3", "7:elsewhere"}));
  EXPECT_EQ(Rows(*Items), Stored());
}

TEST_F(CachedUpdatesTest, TheErrorEventSkipsOrAbortsAFailingChange) {
  for (const platform::TUpdateAction answer : {platform::uaSkip, platform::uaAbort}) {
    SCOPED_TRACE(int(answer));
    std::vector<std::string> failed;
    // Called for a change that cannot be applied. The action arrives as uaFail, and the handler
    // answers by overwriting it.
    Items->OnCachedUpdateError = [&](TArcaDataSet& sender, TArcaRecord& record,
                                     const std::exception&, TUpdateType type,
                                     platform::TUpdateAction& action) {
      EXPECT_EQ(&sender, Items.get());
      EXPECT_EQ(action, platform::uaFail);
      failed.push_back(std::to_string(int(type)) + ":" + record.GetFieldValue("NOME").AsString());
      action = answer;
    };
    // Taken before the round's changes; 20 and 21 sort after the existing keys, so the expected
    // rows can simply be appended.
    const std::vector<std::string> before = Stored();
    Items->BeginCachedUpdates();
    Add(*Items, 20, "new");
    Add(*Items, 21, "clash");
    auto other = Table();
    other->Open();
    Add(*other, 21, "stored");
    other.reset();
    // Skipping drops the clashing insert alone: 20 is stored, and 21 keeps the other component's
    // value. Aborting takes 20 back too, although it had no clash.
    if (answer == platform::uaSkip) {
      Items->ApplyCachedUpdates();
      std::vector<std::string> expected = before;
      expected.push_back("20:new");
      expected.push_back("21:stored");
      EXPECT_EQ(Stored(), expected);
    } else {
      // The silent abort: nothing of the apply stays.
      EXPECT_THROW(Items->ApplyCachedUpdates(), platform::EAbort);
      std::vector<std::string> expected = before;
      expected.push_back("21:stored");
      EXPECT_EQ(Stored(), expected);
    }
    // One call in all, for the insert of 21, whose update type has the number 0; the insert of 20
    // raises no event.
    EXPECT_EQ(failed, std::vector<std::string>{"0:clash"});
    EXPECT_FALSE(Items->CachingUpdates());
    // The next round uses new keys.
    auto cleanup = Table();
    // Both rounds use keys 20 and 21, so the rows of this round must go before the next one
    // starts. After the abort there is no 20, and its loop ends at once.
    cleanup->Open();
    while (cleanup->FindKey({TVariant(int32_t(21))})) cleanup->Delete();
    while (cleanup->FindKey({TVariant(int32_t(20))})) cleanup->Delete();
  }
}

}  // namespace
}  // namespace arca
