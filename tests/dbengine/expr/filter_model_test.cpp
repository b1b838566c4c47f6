// Filters against a model: random expression and callback filters added, activated, deactivated
// and dropped on one cursor, records written through it and through a cursor of another session,
// and index switches; after every step the record count and the walks both ways give the
// records of a std::set model, in the order of the active index, with the sorted key list of
// selective filters in use wherever filters allow it and with it never built. A callback that
// fails during an activation leaves the filter inactive and the count as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "dbengine/cursor/cursor_filter.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/expr/filter_condition.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "tests/dbengine/support/data_cursor_fixture.h"

namespace arca::test_support {
namespace {

constexpr uint16_t kName = 2;
constexpr uint16_t kQty = 3;

struct TRow {
  std::optional<std::string> Name;
  std::optional<int32_t> Qty;
};
using TPredicate = std::function<bool(const TRow&)>;

struct TExpressionCase {
  const char* Text;
  TPredicate Passes;
};
const TExpressionCase kExpressions[] = {
    {"QTY > 50", [](const TRow& r) { return r.Qty && *r.Qty > 50; }},
    {"NAME = 'b'", [](const TRow& r) { return r.Name == "b"; }},
    {"QTY BETWEEN 10 AND 30 OR NAME = 'c'",
     [](const TRow& r) { return (r.Qty && *r.Qty >= 10 && *r.Qty <= 30) || r.Name == "c"; }},
    {"NOT (QTY < 20)", [](const TRow& r) { return !(r.Qty && *r.Qty < 20); }},
};

// The callback filter: even quantities, failing once its countdown reaches 0.
struct TCallbackState {
  int32_t FailAfter = -1;
};
bool EvenQuantity(void* ClientData, TDataCursor& Cursor, int32_t Size, const uint8_t* Record,
                  int32_t) {
  auto& state = *static_cast<TCallbackState*>(ClientData);
  if (state.FailAfter == 0) throw std::runtime_error("callback refused");
  if (state.FailAfter > 0) --state.FailAfter;
  uint8_t bytes[4] = {};
  bool blank = true;
  Cursor.GetPhysicalField(kQty, std::span<const uint8_t>(Record, size_t(Size)), bytes, blank);
  return !blank && LoadFieldValue<int32_t>(bytes) % 2 == 0;
}
bool EvenPredicate(const TRow& Row) {
  return Row.Qty && *Row.Qty % 2 == 0;
}

// The engine's FilterIndexThreshhold: 100 builds the key list whenever filters allow it, 0 never.
class FilterModelTest : public DataCursorTest, public ::testing::WithParamInterface<uint8_t> {
 protected:
  void SetUp() override {
    DataCursorTest::SetUp();
    // Each session sees the other one's writes at its next read.
    FSession->SetStrictChangeDetection(true);
    FOtherSession->SetStrictChangeDetection(true);
    TDataDirectory& directory = OpenFolder(*FSession);
    const std::vector<TFieldDefinition> fields =
        LayFields({{"ID", dtInteger}, {"NAME", dtString, 0, 8}, {"QTY", dtInteger}});
    CreateTable(directory, "model", fields,
                {SecondaryIndex(fields, "ByName", {kName}, false),
                 SecondaryIndex(fields, "ByQty", {kQty}, false)});
    FCursor = OpenCursor(directory, "model");
    FOther = OpenCursor(OpenFolder(*FOtherSession), "model");
    FCursor->SetIndexPos(kPrimaryIndexPos);
    FOther->SetIndexPos(kPrimaryIndexPos);
    FSavedThreshold = FCursor->DataEngine().FilterIndexThreshhold();
    FCursor->DataEngine().SetFilterIndexThreshhold(GetParam());
  }
  void TearDown() override {
    if (FCursor) FCursor->DataEngine().SetFilterIndexThreshhold(FSavedThreshold);
    FOther.reset();
    FCursor.reset();
    DataCursorTest::TearDown();
  }

  void Fill(TDataCursor& Cursor, std::vector<uint8_t>& Record, const TRow& Row) {
    Cursor.InitRecord(Record);
    if (Row.Name)
      Cursor.PutPhysicalField(
          kName, Record,
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Row.Name->c_str()),
                                   Row.Name->size() + 1),
          false);
    if (Row.Qty) {
      uint8_t bytes[4];
      StoreFieldValue<int32_t>(bytes, *Row.Qty);
      Cursor.PutPhysicalField(kQty, Record, std::span<const uint8_t>(bytes, 4), false);
    }
  }

  std::unique_ptr<TDataCursor> FCursor;
  std::unique_ptr<TDataCursor> FOther;
  uint8_t FSavedThreshold = 0;
};

// The order of a walk along the name (1) or quantity (2) index: NULL first, then the value,
// then the RecordID that ends every key of a non-unique index.
std::vector<int32_t> InIndexOrder(const std::set<int32_t>& Slots,
                                  const std::map<int32_t, TRow>& Rows,
                                  const std::map<int32_t, int32_t>& RecordIDs, uint8_t IndexPos) {
  std::vector<int32_t> order(Slots.begin(), Slots.end());
  auto key = [&](int32_t slot) {
    const TRow& row = Rows.at(slot);
    const bool present = IndexPos == 1 ? row.Name.has_value() : row.Qty.has_value();
    const std::string text = IndexPos == 1 && row.Name ? *row.Name : std::string();
    const int32_t number = IndexPos == 2 && row.Qty ? *row.Qty : 0;
    return std::make_tuple(present, text, number, RecordIDs.at(slot));
  };
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return key(a) < key(b); });
  return order;
}

TEST_P(FilterModelTest, CountsAndWalksFollowTheModel) {
  std::mt19937 random(2107);
  auto pick = [&](int32_t n) { return std::uniform_int_distribution<int32_t>(0, n - 1)(random); };
  auto randomRow = [&] {
    TRow row;
    if (pick(5) != 0) row.Name = std::string(1, char('a' + pick(3)));
    if (pick(6) != 0) row.Qty = pick(100);
    return row;
  };
  std::map<int32_t, TRow> rows;          // by slot
  std::map<int32_t, int32_t> recordIDs;  // by slot
  // The filters of the cursor by handle, with their predicates and whether they are active.
  struct TModelFilter {
    TPredicate Passes;
    bool Active = false;
  };
  std::map<int32_t, TModelFilter> filters;
  TCallbackState callback;
  std::vector<uint8_t> record(FCursor->RecordSize());
  const uint8_t orders[] = {kPrimaryIndexPos, 1, 2, kPhysicalIndexPos};

  for (int32_t step = 0; step < 250; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int32_t action = pick(10);
    TDataCursor& writer = pick(2) == 0 ? *FCursor : *FOther;
    if (action <= 2 || rows.size() < 5) {
      const TRow row = randomRow();
      Fill(writer, record, row);
      writer.AppendRecord(record, true, true, false, false, false);
      rows[RecordSlotNumber(record.data())] = row;
      recordIDs[RecordSlotNumber(record.data())] = LoadFieldValue<int32_t>(record.data() + 5);
    } else if (action <= 4) {
      // A change or a delete of a record found by its slot.
      auto it = rows.begin();
      std::advance(it, pick(int32_t(rows.size())));
      const uint8_t saved = writer.IndexPos();
      writer.SetIndexPos(kPhysicalIndexPos);
      writer.SetToPhysicalPosition(it->first);
      writer.RefreshCurrentRecord(kDirectionNone);
      // The writer's own filters may hide the record. The edit locks the record its buffer
      // holds.
      if (writer.GetCurrentRecord(record, false) == 0 &&
          writer.PhysicalRecordNumber() == it->first) {
        ASSERT_EQ(writer.GetCurrentRecord(record, true), 0);
        if (action == 3) {
          it->second = randomRow();
          Fill(writer, record, it->second);
          SetRecordSlotNumber(record.data(), it->first);
          writer.ModifyRecord(record, true, true, false);
        } else {
          writer.DeleteRecord(record, true);
          rows.erase(it);
        }
      }
      writer.SetIndexPos(saved);
    } else if (action == 5) {
      const TExpressionCase& c = kExpressions[size_t(pick(4))];
      const int32_t handle = AddExpressionFilter(*FCursor, c.Text, false, false, false, false);
      FCursor->ActivateFilter(handle);
      filters[handle] = {c.Passes, true};
    } else if (action == 6) {
      // A callback filter, whose activation fails now and then.
      const int32_t handle = FCursor->AddFilter(nullptr, &callback, &EvenQuantity, false, false);
      callback.FailAfter = pick(3) == 0 ? pick(int32_t(rows.size())) : -1;
      const int32_t before = FCursor->RecordCount();
      if (callback.FailAfter >= 0) {
        EXPECT_THROW(FCursor->ActivateFilter(handle), std::runtime_error);
        EXPECT_FALSE(FCursor->FindFilter(handle).IsActive());
        EXPECT_EQ(FCursor->RecordCount(), before);
        callback.FailAfter = -1;
        filters[handle] = {EvenPredicate, false};
      } else {
        FCursor->ActivateFilter(handle);
        filters[handle] = {EvenPredicate, true};
      }
    } else if (action == 7 && !filters.empty()) {
      auto it = filters.begin();
      std::advance(it, pick(int32_t(filters.size())));
      if (pick(2) == 0) {
        FCursor->DropFilter(it->first);
        filters.erase(it);
      } else if (it->second.Active) {
        FCursor->DeactivateFilter(it->first);
        it->second.Active = false;
      } else {
        FCursor->ActivateFilter(it->first);
        it->second.Active = true;
      }
    } else {
      FCursor->SetIndexPos(orders[pick(4)]);
    }

    std::set<int32_t> expected;
    for (const auto& [slot, row] : rows) {
      bool passes = true;
      for (const auto& [handle, filter] : filters)
        if (filter.Active && !filter.Passes(row)) passes = false;
      if (passes) expected.insert(slot);
    }
    std::set<int32_t> forward;
    std::vector<int32_t> walked;
    FCursor->SetToBegin();
    while (FCursor->GetNextRecord(record) == 0) {
      ASSERT_TRUE(forward.insert(RecordSlotNumber(record.data())).second);
      walked.push_back(RecordSlotNumber(record.data()));
    }
    EXPECT_EQ(forward, expected);
    const uint8_t order = FCursor->IndexPos();
    if (order == 1 || order == 2) {
      EXPECT_EQ(walked, InIndexOrder(expected, rows, recordIDs, order));
    }
    if (GetParam() == 0) {
      EXPECT_EQ(FCursor->FilterKeyCount(), 0);
    }
    std::set<int32_t> backward;
    FCursor->SetToEnd();
    while (FCursor->GetPriorRecord(record) == 0) backward.insert(RecordSlotNumber(record.data()));
    EXPECT_EQ(backward, expected);
    EXPECT_EQ(FCursor->RecordCount(), int32_t(expected.size()));
  }
}

// A walk in physical order under a filter that an index answers, while records ahead of it
// change: through the other session and through a cursor of the same session, out of the filter
// and into it, and through the walking cursor itself out of it. Each record shows as it is when
// the walk reaches it.
TEST_P(FilterModelTest, APhysicalWalkSeesRecordsChangedAheadOfIt) {
  const std::unique_ptr<TDataCursor> same = OpenCursor(OpenFolder(*FSession), "model");
  std::vector<uint8_t> record(FCursor->RecordSize());
  // Slot n holds QTY 60 + n for the even slots and n for the odd ones.
  for (int32_t n = 1; n <= 30; ++n) {
    Fill(*FCursor, record, {std::string("a"), n % 2 == 0 ? 60 + n : n});
    FCursor->AppendRecord(record, true, true, false, false, false);
  }
  FCursor->SetIndexPos(kPhysicalIndexPos);
  FCursor->ActivateFilter(AddExpressionFilter(*FCursor, "QTY > 50", false, false, false, false));
  ASSERT_EQ(FCursor->RecordCount(), 15);
  auto change = [&](TDataCursor& Writer, int32_t Slot, int32_t Qty) {
    std::vector<uint8_t> buffer(Writer.RecordSize());
    const uint8_t saved = Writer.IndexPos();
    Writer.SetIndexPos(kPhysicalIndexPos);
    Writer.SetToPhysicalPosition(Slot);
    Writer.RefreshCurrentRecord(kDirectionNone);
    // The lock compares the record with the caller's copy of it.
    ASSERT_EQ(Writer.GetCurrentRecord(buffer, false), 0);
    ASSERT_EQ(Writer.GetCurrentRecord(buffer, true), 0);
    ASSERT_EQ(Writer.PhysicalRecordNumber(), Slot);
    Fill(Writer, buffer, {std::string("a"), Qty});
    SetRecordSlotNumber(buffer.data(), Slot);
    Writer.ModifyRecord(buffer, true, true, false);
    Writer.SetIndexPos(saved);
  };
  std::vector<int32_t> walked;
  FCursor->SetToBegin();
  while (FCursor->GetNextRecord(record) == 0) {
    const int32_t slot = RecordSlotNumber(record.data());
    walked.push_back(slot);
    if (slot == 4) {
      change(*FOther, 6, 6);   // out
      change(*FOther, 7, 70);  // in
    } else if (slot == 8) {
      change(*same, 10, 10);  // out
      change(*same, 11, 71);  // in
    } else if (slot == 12) {
      change(*FCursor, 14, 14);  // out
      // Back onto the record the walk stands on.
      std::vector<uint8_t> current(FCursor->RecordSize());
      FCursor->SetToPhysicalPosition(12);
      FCursor->RefreshCurrentRecord(kDirectionNone);
      ASSERT_EQ(FCursor->GetCurrentRecord(current, false), 0);
      ASSERT_EQ(RecordSlotNumber(current.data()), 12);
    }
  }
  const std::vector<int32_t> expected = {2, 4, 7, 8, 11, 12, 16, 18, 20, 22, 24, 26, 28, 30};
  EXPECT_EQ(walked, expected);
  EXPECT_EQ(FCursor->RecordCount(), 14);
}

INSTANTIATE_TEST_SUITE_P(KeyList, FilterModelTest, ::testing::Values(uint8_t(100), uint8_t(0)),
                         [](const ::testing::TestParamInfo<uint8_t>& Info) {
                           return Info.param == 0 ? std::string("Off") : std::string("On");
                         });

}  // namespace
}  // namespace arca::test_support
