// The cursor's filters against a model: callback filters added, activated, deactivated, reset
// and dropped at random, with and without reusing earlier bitmaps, records written through the
// cursor and by another session, ranges and index switches; after every step the visible count
// and the walks in both directions equal a std::set of the records that pass. Then the filter
// list's limits and errors, a failure injected during activation, the reuse of earlier bitmaps,
// the read-lock cadence of a scan and the sorted key list of a selective filter.
#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/components/engine_error.h"
#include "dbengine/cursor/cursor_filter.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/tablefiles/index_file.h"
#include "dbengine/storage/tablefiles/index_page.h"
#include "tests/dbengine/support/cursor_search_fixture.h"

namespace arca::test_support {
namespace {

// The values of a record buffer of the search table: ID, NAME, CITY, N.
std::vector<TTestValue> ValuesOf(TDataCursor& Cursor, std::span<const uint8_t> Buffer) {
  std::vector<TTestValue> values;
  for (uint16_t field = 1; field <= 4; ++field) {
    uint8_t bytes[16] = {};
    bool blank = true;
    Cursor.GetField(field, Buffer, bytes, blank);
    if (blank)
      values.push_back(NullValue());
    else if (field == 2 || field == 3)
      values.push_back(TextValue(reinterpret_cast<const char*>(bytes)));
    else
      values.push_back(IntValue(LoadFieldValue<int32_t>(bytes)));
  }
  return values;
}

// The conditions the callbacks answer, by kind.
bool Passes(int32_t Kind, const std::vector<TTestValue>& V) {
  switch (Kind) {
    case 0:
      return !V[3].Null && V[3].Int > 0;
    case 1:
      return !V[1].Null && !V[1].Text.empty() && V[1].Text[0] == 'a';
    case 2:
      return V[2].Null;
    case 3:
      return V[0].Int % 3 == 0;
    default:
      return V[3].Null || V[3].Int <= 1;
  }
}

struct TCallbackFilter {
  explicit TCallbackFilter(int32_t FilterKind = 0) : Kind(FilterKind) {}
  int32_t Kind;
  int32_t Calls = 0;
  // The call (counted from 1) that raises; 0 never.
  int32_t FailAt = 0;
  // The IDs of the records asked about.
  std::set<int32_t> Seen;
};

bool AcceptRecord(void* ClientData, TDataCursor& Cursor, int32_t RecordSize,
                  const uint8_t* RecordBuffer, int32_t /*RecordNum*/) {
  auto& filter = *static_cast<TCallbackFilter*>(ClientData);
  if (++filter.Calls == filter.FailAt) throw std::runtime_error("injected failure");
  const std::vector<TTestValue> values =
      ValuesOf(Cursor, std::span(RecordBuffer, size_t(RecordSize)));
  filter.Seen.insert(values[0].Int);
  return Passes(filter.Kind, values);
}

class CursorFiltersTest : public CursorSearchTest {
 protected:
  void SetUp() override {
    CursorSearchTest::SetUp();
    const std::vector<TFieldDefinition> fields = SearchFields();
    CreateTable(OpenFolder(*FSession), "Filtered", fields, SearchIndexes(fields), 1024);
  }

  std::unique_ptr<TDataCursor> Open(TDataSession& Session) {
    auto cursor = OpenCursor(OpenFolder(Session), "Filtered");
    cursor->SetIndexPos(kPrimaryIndexPos);
    return cursor;
  }

  static int32_t AddCallback(TDataCursor& Cursor, TCallbackFilter& Filter, bool UseExisting) {
    return Cursor.AddFilter(nullptr, &Filter, &AcceptRecord, UseExisting, false);
  }

  // The IDs walked from the last visible record to the first.
  static std::vector<int32_t> VisibleIdsBackward(TDataCursor& Cursor) {
    std::vector<int32_t> ids;
    std::vector<uint8_t> buffer(Cursor.RecordSize());
    Cursor.SetToEnd();
    while (ids.size() <= size_t(Cursor.TotalRecordCount()) && Cursor.GetPriorRecord(buffer) == 0)
      ids.push_back(IdOf(Cursor, buffer));
    return ids;
  }
};

// One filter of the model.
struct TModelFilter {
  int32_t Handle = 0;
  std::unique_ptr<TCallbackFilter> Callback;
  bool Active = false;
};

TEST_F(CursorFiltersTest, RandomFilterOperationsMatchTheModel) {
  std::mt19937 random(2207);
  const std::vector<TFieldDefinition> fields = SearchFields();
  const std::vector<TModelIndex> models = SearchModels(fields);
  // Every read takes the read lock, which sees the other session's writes at once.
  FSession->SetStrictChangeDetection(true);
  auto cursor = Open(*FSession);
  auto other = Open(*FOtherSession);
  std::vector<TModelRow> rows = RandomRows(random, 160);
  Fill(*cursor, rows);
  int32_t nextId = int32_t(rows.size()) + 1;

  std::vector<TModelFilter> filters;
  uint8_t order = kPrimaryIndexPos;
  bool ranged = false;
  auto pick = [&](int32_t n) { return std::uniform_int_distribution<int32_t>(0, n - 1)(random); };
  auto inRange = [&](const TModelRow& row) {
    const TModelIndex& byName = models[kByName];
    const std::vector<TTestValue> a = {NullValue(), TextValue("a"), NullValue(), NullValue()};
    const std::vector<TTestValue> b = {NullValue(), TextValue("b"), NullValue(), NullValue()};
    const std::string key = byName.Key(row.Values, 0, 1);
    return key >= byName.Key(a, 0, 1) && key <= byName.Key(b, 0, 1);
  };
  auto visible = [&](const TModelRow& row) {
    if (ranged && !inRange(row)) return false;
    for (const TModelFilter& f : filters)
      if (f.Active && !Passes(f.Callback->Kind, row.Values)) return false;
    return true;
  };

  for (int32_t step = 0; step < 160; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int32_t action = pick(12);
    SCOPED_TRACE("action " + std::to_string(action));
    if (action == 0 && filters.size() < 6) {
      TModelFilter f;
      f.Callback = std::make_unique<TCallbackFilter>();
      f.Callback->Kind = pick(5);
      f.Handle = AddCallback(*cursor, *f.Callback, pick(2) == 0);
      filters.push_back(std::move(f));
    } else if (action <= 2 && !filters.empty()) {
      TModelFilter& f = filters[size_t(pick(int32_t(filters.size())))];
      if (pick(4) == 0) {
        // A failure injected during the activation leaves the filter as it was.
        const int32_t before = cursor->RecordCount();
        f.Callback->FailAt = f.Callback->Calls + 1 + pick(20);
        try {
          cursor->ActivateFilter(f.Handle);
          f.Active = true;
        } catch (const std::runtime_error&) {
          EXPECT_EQ(cursor->RecordCount(), before);
          EXPECT_EQ(cursor->FindFilter(f.Handle).IsActive(), f.Active);
        }
        f.Callback->FailAt = 0;
      } else {
        cursor->ActivateFilter(f.Handle);
        f.Active = true;
      }
    } else if (action == 3 && !filters.empty()) {
      TModelFilter& f = filters[size_t(pick(int32_t(filters.size())))];
      cursor->DeactivateFilter(f.Handle);
      f.Active = false;
    } else if (action == 4 && !filters.empty()) {
      const size_t at = size_t(pick(int32_t(filters.size())));
      cursor->DropFilter(filters[at].Handle);
      filters.erase(filters.begin() + std::ptrdiff_t(at));
    } else if (action == 5 && !filters.empty()) {
      cursor->ResetFilter(filters[size_t(pick(int32_t(filters.size())))].Handle);
    } else if (action == 6) {
      const uint8_t orders[] = {kPrimaryIndexPos, kByName, kByNDesc, kPhysicalIndexPos};
      order = orders[pick(4)];
      cursor->SetIndexPos(order);
      ranged = false;
      if (order == kByName && pick(2) == 0) {
        const auto a = RecordWith(*cursor, {NullValue(), TextValue("a"), NullValue(), NullValue()});
        const auto b = RecordWith(*cursor, {NullValue(), TextValue("b"), NullValue(), NullValue()});
        cursor->SetRange(false, a, 1, b, 1);
        ranged = true;
      }
    } else if (action <= 8) {
      // An insert through the cursor, or by the other session.
      TModelRow row = RandomRows(random, 1).front();
      row.Id = nextId++;
      row.Values[0] = IntValue(row.Id);
      TDataCursor& writer = action == 7 ? *cursor : *other;
      auto buffer = RecordWith(writer, row.Values);
      writer.AppendRecord(buffer, true, true, false, false, false);
      row.RecordID = writer.LastRecordID();
      rows.push_back(row);
    } else if (action <= 10 && cursor->RecordCount() > 0) {
      // A change or a delete of a visible record through the cursor.
      std::vector<uint8_t> buffer(cursor->RecordSize());
      cursor->SetToBegin();
      const int32_t skip = pick(cursor->RecordCount());
      for (int32_t i = 0; i <= skip; ++i) ASSERT_EQ(cursor->GetNextRecord(buffer), 0);
      ASSERT_EQ(cursor->GetCurrentRecord(buffer, true), 0);
      const int32_t id = IdOf(*cursor, buffer);
      auto row =
          std::find_if(rows.begin(), rows.end(), [&](const TModelRow& r) { return r.Id == id; });
      ASSERT_NE(row, rows.end());
      if (action == 9) {
        TModelRow changed = RandomRows(random, 1).front();
        row->Values[1] = changed.Values[1];
        row->Values[3] = changed.Values[3];
        FillRecord(*cursor, row->Values, buffer);
        cursor->ModifyRecord(buffer, true, true, false);
      } else {
        cursor->DeleteRecord(buffer, true);
        rows.erase(row);
      }
    }

    // The model: the visible rows in the active order.
    std::vector<int32_t> expected;
    const std::vector<TModelRow> ordered =
        order == kPhysicalIndexPos ? rows : models[order].Sorted(rows);
    for (const TModelRow& row : ordered)
      if (visible(row)) expected.push_back(row.Id);
    const std::vector<int32_t> forward = VisibleIds(*cursor);
    std::vector<int32_t> backward = VisibleIdsBackward(*cursor);
    std::reverse(backward.begin(), backward.end());
    if (order == kPhysicalIndexPos) {
      EXPECT_EQ(std::set<int32_t>(forward.begin(), forward.end()),
                std::set<int32_t>(expected.begin(), expected.end()));
      EXPECT_EQ(forward.size(), expected.size());
    } else {
      EXPECT_EQ(forward, expected);
    }
    EXPECT_EQ(backward, forward);
    EXPECT_EQ(cursor->RecordCount(), int32_t(expected.size()));
    // The first visible record in one step, from the end where the backward reads left it.
    std::vector<uint8_t> first(cursor->RecordSize());
    if (forward.empty()) {
      EXPECT_EQ(cursor->GetFirstRecord(first), ARCA_EOF);
    } else {
      ASSERT_EQ(cursor->GetFirstRecord(first), 0);
      EXPECT_EQ(IdOf(*cursor, first), forward.front());
    }
  }
}

TEST_F(CursorFiltersTest, FilterListLimitsAndErrors) {
  auto cursor = Open(*FSession);
  std::mt19937 random(5);
  std::vector<TModelRow> rows = RandomRows(random, 20);
  Fill(*cursor, rows);
  TCallbackFilter filter;
  for (int32_t i = 0; i < TDataCursor::kMaxFilters; ++i) AddCallback(*cursor, filter, false);
  try {
    AddCallback(*cursor, filter, false);
    FAIL() << "a 65th filter was accepted";
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ARCA_INTERNALLIMIT);
  }
  cursor->DropFilter(0);
  EXPECT_TRUE(cursor->Filters().empty());
  try {
    cursor->AddFilter(nullptr, nullptr, nullptr, false, false);
    FAIL() << "a filter without condition was accepted";
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ARCA_INVALIDFILTER);
  }
  try {
    cursor->ActivateFilter(7);
    FAIL() << "an unknown handle was accepted";
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ARCA_NOSUCHFILTER);
  }
  // Adding shows nothing new; deactivating the only filter gives the table's count again.
  filter.Kind = 3;
  const int32_t handle = AddCallback(*cursor, filter, false);
  EXPECT_EQ(cursor->RecordCount(), 20);
  cursor->ActivateFilter(handle);
  EXPECT_EQ(cursor->RecordCount(), 6);
  EXPECT_TRUE(cursor->FiltersInEffect());
  cursor->DeactivateFilter(handle);
  EXPECT_FALSE(cursor->FiltersInEffect());
  EXPECT_EQ(cursor->RecordCount(), 20);
}

TEST_F(CursorFiltersTest, ReusedBitmapsAreReadOnlyForPassingRecordsAndRebuiltWhenTheirSourceGoes) {
  auto cursor = Open(*FSession);
  std::mt19937 random(8);
  std::vector<TModelRow> rows = RandomRows(random, 90);
  Fill(*cursor, rows);
  cursor->SetIndexPos(kPhysicalIndexPos);
  TCallbackFilter first{3};
  TCallbackFilter second{0};
  const int32_t firstHandle = AddCallback(*cursor, first, false);
  const int32_t secondHandle = AddCallback(*cursor, second, true);
  cursor->ActivateFilter(firstHandle);
  cursor->ActivateFilter(secondHandle);
  EXPECT_EQ(first.Seen.size(), 90u);
  EXPECT_EQ(second.Seen.size(), 30u);
  for (int32_t id : second.Seen) EXPECT_EQ(id % 3, 0) << id;
  int32_t both = 0;
  int32_t secondAlone = 0;
  for (const TModelRow& row : rows) {
    both += Passes(3, row.Values) && Passes(0, row.Values);
    secondAlone += Passes(0, row.Values);
  }
  EXPECT_EQ(cursor->RecordCount(), both);
  // Without the filter it started from, the second one answers for every record.
  cursor->DropFilter(firstHandle);
  EXPECT_EQ(cursor->RecordCount(), secondAlone);
  EXPECT_EQ(int32_t(VisibleIds(*cursor).size()), secondAlone);
}

TEST_F(CursorFiltersTest, AScanWithoutReadLockPortionsDoesNotDivideByZero) {
  Engine().SetMaxReadLockCount(0);
  auto cursor = Open(*FSession);
  std::mt19937 random(9);
  std::vector<TModelRow> rows = RandomRows(random, 30);
  Fill(*cursor, rows);
  TCallbackFilter filter{3};
  cursor->ActivateFilter(AddCallback(*cursor, filter, false));
  EXPECT_EQ(cursor->RecordCount(), 10);
}

TEST_F(CursorFiltersTest, PhysicalOrderNeverShowsADeletedRecord) {
  auto cursor = Open(*FSession);
  std::mt19937 random(10);
  std::vector<TModelRow> rows = RandomRows(random, 12);
  Fill(*cursor, rows);
  cursor->SetIndexPos(kPhysicalIndexPos);
  std::vector<uint8_t> buffer(cursor->RecordSize());
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(buffer), 0);
  ASSERT_EQ(cursor->GetNextRecord(buffer), 0);
  cursor->DeleteRecord(buffer, true);
  EXPECT_EQ(cursor->RecordCount(), 11);
  const std::vector<int32_t> ids = VisibleIds(*cursor);
  EXPECT_EQ(ids.size(), 11u);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), rows[1].Id), 0);
}

// A callback that passes the records whose ID is at most the limit in ClientData.
bool IdAtMost(void* ClientData, TDataCursor& Cursor, int32_t RecordSize,
              const uint8_t* RecordBuffer, int32_t /*RecordNum*/) {
  return CursorSearchTest::IdOf(Cursor, std::span(RecordBuffer, size_t(RecordSize))) <=
         *static_cast<int32_t*>(ClientData);
}

TEST_F(CursorFiltersTest, ASelectiveFilterKeepsASortedKeyListWithinTheThreshold) {
  const uint8_t saved = Engine().FilterIndexThreshhold();
  Engine().SetFilterIndexThreshhold(10);
  auto cursor = Open(*FSession);
  std::mt19937 random(11);
  std::vector<TModelRow> rows = RandomRows(random, 200);
  Fill(*cursor, rows);
  cursor->SetIndexPos(1);
  int32_t limit = 21;
  const int32_t handle = cursor->AddFilter(nullptr, &limit, &IdAtMost, false, false);
  // 21 of 200 slots pass: above 10%, no list; 20 pass: a list of 20 entries.
  cursor->ActivateFilter(handle);
  EXPECT_EQ(cursor->RecordCount(), 21);
  EXPECT_EQ(cursor->FilterKeyCount(), 0);
  limit = 20;
  cursor->ResetFilter(handle);
  EXPECT_EQ(cursor->FilterKeyCount(), 20);
  const std::vector<int32_t> walked = VisibleIds(*cursor);
  std::vector<int32_t> backward = VisibleIdsBackward(*cursor);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(walked, backward);
  ASSERT_EQ(walked.size(), 20u);
  // The same records in the same order as the index walk without a list.
  Engine().SetFilterIndexThreshhold(0);
  cursor->ResetFilter(handle);
  EXPECT_EQ(cursor->FilterKeyCount(), 0);
  EXPECT_EQ(VisibleIds(*cursor), walked);
  Engine().SetFilterIndexThreshhold(10);
  cursor->ResetFilter(handle);
  // Record numbers go through the list.
  std::vector<uint8_t> buffer(cursor->RecordSize());
  cursor->SetToBegin();
  for (int32_t i = 0; i < 5; ++i) ASSERT_EQ(cursor->GetNextRecord(buffer), 0);
  const int32_t fifth = cursor->RecordNumber();
  cursor->SetToBegin();
  EXPECT_TRUE(cursor->SetToRecordNumber(fifth));
  EXPECT_EQ(CurrentId(*cursor), walked[4]);

  // A change that makes a record fail takes its key out; a new record that passes comes in at
  // its sorted place; a deleted one leaves.
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(buffer), 0);
  ASSERT_EQ(cursor->GetCurrentRecord(buffer, true), 0);
  const int32_t first = IdOf(*cursor, buffer);
  std::vector<TTestValue> values = ValuesOf(*cursor, buffer);
  values[0] = IntValue(first + 1000);
  FillRecord(*cursor, values, buffer);
  cursor->ModifyRecord(buffer, true, true, false);
  EXPECT_EQ(cursor->RecordCount(), 19);
  EXPECT_EQ(cursor->FilterKeyCount(), 19);
  std::vector<int32_t> expected(walked.begin() + 1, walked.end());
  EXPECT_EQ(VisibleIds(*cursor), expected);

  values[0] = IntValue(0);
  auto fresh = RecordWith(*cursor, values);
  cursor->AppendRecord(fresh, true, true, false, false, false);
  EXPECT_EQ(cursor->RecordCount(), 20);
  EXPECT_EQ(cursor->FilterKeyCount(), 20);
  const std::vector<int32_t> withNew = VisibleIds(*cursor);
  EXPECT_EQ(std::count(withNew.begin(), withNew.end(), 0), 1);
  Engine().SetFilterIndexThreshhold(0);
  cursor->ResetFilter(handle);
  EXPECT_EQ(VisibleIds(*cursor), withNew);
  Engine().SetFilterIndexThreshhold(10);
  cursor->ResetFilter(handle);

  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(buffer), 0);
  ASSERT_EQ(cursor->GetCurrentRecord(buffer, true), 0);
  cursor->DeleteRecord(buffer, true);
  EXPECT_EQ(cursor->RecordCount(), 19);
  EXPECT_EQ(cursor->FilterKeyCount(), 19);
  EXPECT_EQ(VisibleIds(*cursor), std::vector<int32_t>(withNew.begin() + 1, withNew.end()));

  // Most records passing: no list.
  limit = 2000;
  cursor->ResetFilter(handle);
  EXPECT_EQ(cursor->RecordCount(), 200);
  EXPECT_EQ(cursor->FilterKeyCount(), 0);
  Engine().SetFilterIndexThreshhold(saved);
}

TEST_F(CursorFiltersTest, AFilterChangeRepositionsAtTheNextRead) {
  auto cursor = Open(*FSession);
  std::mt19937 random(12);
  std::vector<TModelRow> rows = RandomRows(random, 30);
  Fill(*cursor, rows);
  std::vector<uint8_t> buffer(cursor->RecordSize());
  // On ID 4 (the primary index orders by ID); the filter keeps the IDs divisible by 3.
  cursor->SetToBegin();
  for (int32_t i = 0; i < 4; ++i) ASSERT_EQ(cursor->GetNextRecord(buffer), 0);
  ASSERT_EQ(IdOf(*cursor, buffer), 4);
  TCallbackFilter filter{3};
  const int32_t handle = AddCallback(*cursor, filter, false);
  cursor->ActivateFilter(handle);
  EXPECT_EQ(cursor->RecordCount(), 10);
  // The hidden record gives way to the next visible one.
  ASSERT_EQ(cursor->GetCurrentRecord(buffer, false), 0);
  EXPECT_EQ(IdOf(*cursor, buffer), 6);
  ASSERT_EQ(cursor->GetPriorRecord(buffer), 0);
  EXPECT_EQ(IdOf(*cursor, buffer), 3);
  // Dropping the filter keeps the record.
  cursor->DropFilter(handle);
  ASSERT_EQ(cursor->GetCurrentRecord(buffer, false), 0);
  EXPECT_EQ(IdOf(*cursor, buffer), 3);
  ASSERT_EQ(cursor->GetNextRecord(buffer), 0);
  EXPECT_EQ(IdOf(*cursor, buffer), 4);
  // A filter that hides everything leaves no current record.
  const int32_t all = cursor->AddFilter(
      nullptr, nullptr, [](void*, TDataCursor&, int32_t, const uint8_t*, int32_t) { return false; },
      false, false);
  cursor->ActivateFilter(all);
  EXPECT_EQ(cursor->RecordCount(), 0);
  EXPECT_EQ(cursor->GetCurrentRecord(buffer, false), ARCA_NOCURRREC);
}

// A callback that hides the IDs from HideFrom to HideTo, counting its calls.
struct THiddenIds {
  int32_t HideFrom = 0;
  int32_t HideTo = -1;
  int32_t Calls = 0;
};

bool OutsideHiddenIds(void* ClientData, TDataCursor& Cursor, int32_t RecordSize,
                      const uint8_t* RecordBuffer, int32_t /*RecordNum*/) {
  auto& hidden = *static_cast<THiddenIds*>(ClientData);
  ++hidden.Calls;
  const int32_t id = CursorSearchTest::IdOf(Cursor, std::span(RecordBuffer, size_t(RecordSize)));
  return id < hidden.HideFrom || id > hidden.HideTo;
}

// A callback's answers can change while the table does not: a shared cursor whose reads take the
// read lock asks again at its next read; an exclusive one, and a shared one whose reads take no
// read lock, keep the bitmap.
TEST_F(CursorFiltersTest, ACallbackFilterIsAskedAgainAtEveryReadLock) {
  struct TCase {
    const char* Name;
    bool Strict;
    bool Exclusive;
    bool AskedAgain;
  };
  const TCase cases[] = {{"shared, read lock per read", true, false, true},
                         {"shared, no read lock per read", false, false, false},
                         {"exclusive", true, true, false}};
  std::mt19937 random(13);
  std::vector<TModelRow> rows = RandomRows(random, 30);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FSession->SetStrictChangeDetection(c.Strict);
    auto cursor = OpenCursor(OpenFolder(*FSession), "Filtered", c.Exclusive);
    cursor->SetIndexPos(kPrimaryIndexPos);
    if (cursor->RecordCount() == 0) Fill(*cursor, rows);
    THiddenIds hidden;
    cursor->ActivateFilter(cursor->AddFilter(nullptr, &hidden, &OutsideHiddenIds, false, false));
    ASSERT_EQ(cursor->RecordCount(), 30);
    std::vector<uint8_t> buffer(cursor->RecordSize());
    cursor->SetToBegin();
    for (int32_t i = 0; i < 15; ++i) ASSERT_EQ(cursor->GetNextRecord(buffer), 0);
    ASSERT_EQ(IdOf(*cursor, buffer), 15);

    hidden.HideFrom = 11;
    hidden.HideTo = 20;
    const int32_t callsBefore = hidden.Calls;
    ASSERT_EQ(cursor->GetCurrentRecord(buffer, false), 0);
    if (c.AskedAgain) {
      // The hidden current record gives way to the next visible one.
      EXPECT_EQ(IdOf(*cursor, buffer), 21);
      EXPECT_EQ(cursor->RecordCount(), 20);
      EXPECT_GE(hidden.Calls - callsBefore, 30);
    } else {
      EXPECT_EQ(cursor->RecordCount(), 30);
      EXPECT_LT(hidden.Calls - callsBefore, 30);
    }
  }
}

// Every accessor of the position, and the operations that start from it, read straight after
// a filter change against a cursor refreshed after each change (which repositions at once): in
// index and in physical order, for a change that hides the current record, one that hides it
// and shows it again (the position stays where the first change put it), two filters in turn,
// and one that hides everything.
TEST_F(CursorFiltersTest, PositionAccessorsSeeAFilterChangeAtOnce) {
  std::mt19937 random(31);
  std::vector<TModelRow> rows = RandomRows(random, 30);
  Fill(*Open(*FSession), rows);
  using TAccessor = std::function<std::string(TDataCursor&)>;
  auto number = [](auto Read) {
    return TAccessor([Read](TDataCursor& Cursor) { return std::to_string(Read(Cursor)); });
  };
  const std::vector<std::pair<std::string, TAccessor>> accessors = {
      {"GetBookmark",
       [](TDataCursor& Cursor) {
         std::string bookmark(Cursor.BookmarkSize(), '\0');
         Cursor.GetBookmark(
             std::span(reinterpret_cast<uint8_t*>(bookmark.data()), bookmark.size()));
         return bookmark;
       }},
      {"RecordNumber", number([](TDataCursor& C) { return C.RecordNumber(); })},
      {"PhysicalRecordNumber", number([](TDataCursor& C) { return C.PhysicalRecordNumber(); })},
      {"CurRecordNumber", number([](TDataCursor& C) { return C.CurRecordNumber(); })},
      {"SequenceNumber", number([](TDataCursor& C) { return C.SequenceNumber(); })},
      {"CurKeyCounter", number([](TDataCursor& C) { return C.CurKeyCounter(); })},
      {"IsBOF", number([](TDataCursor& C) { return C.IsBOF(); })},
      {"IsEOF", number([](TDataCursor& C) { return C.IsEOF(); })},
      {"CurrentRecord", number([](TDataCursor& C) { return C.CurrentRecord()->Number(); })},
      {"CurrentRecordBuffer",
       number([](TDataCursor& C) { return IdOf(C, C.CurrentRecordBuffer()); })},
      {"RecordIsLocked", number([](TDataCursor& C) { return C.RecordIsLocked(); })},
      {"CurrentPage", number([](TDataCursor& C) {
         return C.CurrentPage() == nullptr ? -1 : C.CurrentPage()->NumberOfKeys();
       })},
      // Operations that start from the position.
      {"SelectIndex", number([](TDataCursor& C) {
         C.SetIndexPos(kByName);
         return CurrentId(C);
       })},
      {"SetToDataCursor", number([this](TDataCursor& C) {
         // Without a current record (everything hidden) the source has nothing to offer.
         auto other = Open(*FSession);
         try {
           other->SetToDataCursor(C);
         } catch (const EArcaEngineError& e) {
           return -int32_t(e.ErrorCode());
         }
         return CurrentId(*other);
       })},
      {"GetNextRecord", number([](TDataCursor& C) {
         std::vector<uint8_t> buffer(C.RecordSize());
         return C.GetNextRecord(buffer) == 0 ? IdOf(C, buffer) : 0;
       })},
  };
  struct TScenario {
    std::string Name;
    uint8_t Order;
    // The filter kinds activated one after the other (each dropped before the next), and
    // whether the last stays.
    std::vector<int32_t> Kinds;
    bool KeepLast;
  };
  const std::vector<TScenario> scenarios = {
      {"hidden, index order", kPrimaryIndexPos, {3}, true},
      {"hidden then shown, index order", kPrimaryIndexPos, {3}, false},
      {"hidden, physical order", kPhysicalIndexPos, {3}, true},
      {"hidden then shown, physical order", kPhysicalIndexPos, {3}, false},
      {"two filters in turn", kPrimaryIndexPos, {3, 4}, true},
      {"everything hidden", kPrimaryIndexPos, {-1}, true},
  };
  for (const TScenario& scenario : scenarios) {
    for (const auto& [name, read] : accessors) {
      SCOPED_TRACE(scenario.Name + ": " + name);
      // Settle refreshes after every change: the reposition is made at once.
      auto change = [&](TDataCursor& Cursor, std::vector<std::unique_ptr<TCallbackFilter>>& Kept,
                        bool Settle) {
        Cursor.SetIndexPos(scenario.Order);
        Cursor.SetToBegin();
        std::vector<uint8_t> buffer(Cursor.RecordSize());
        for (int32_t i = 0; i < 4; ++i) ASSERT_EQ(Cursor.GetNextRecord(buffer), 0);
        for (size_t i = 0; i < scenario.Kinds.size(); ++i) {
          const int32_t kind = scenario.Kinds[i];
          Kept.push_back(std::make_unique<TCallbackFilter>(kind));
          const int32_t handle =
              kind < 0
                  ? Cursor.AddFilter(
                        nullptr, nullptr,
                        [](void*, TDataCursor&, int32_t, const uint8_t*, int32_t) { return false; },
                        false, false)
                  : AddCallback(Cursor, *Kept.back(), false);
          Cursor.ActivateFilter(handle);
          if (Settle) Cursor.Refresh();
          if (i + 1 < scenario.Kinds.size() || !scenario.KeepLast) {
            Cursor.DropFilter(handle);
            if (Settle) Cursor.Refresh();
          }
        }
      };
      std::vector<std::unique_ptr<TCallbackFilter>> lazyFilters, settledFilters;
      auto lazy = Open(*FSession);
      auto settled = Open(*FSession);
      change(*lazy, lazyFilters, false);
      change(*settled, settledFilters, true);
      EXPECT_EQ(read(*lazy), read(*settled));
    }
  }
}

// A callback that passes the IDs of the std::set<int32_t> at ClientData.
bool IdChosen(void* ClientData, TDataCursor& Cursor, int32_t RecordSize,
              const uint8_t* RecordBuffer, int32_t /*RecordNum*/) {
  const auto& ids = *static_cast<const std::set<int32_t>*>(ClientData);
  const int32_t id = CursorSearchTest::IdOf(Cursor, std::span(RecordBuffer, size_t(RecordSize)));
  return ids.count(id) != 0;
}

// A filter change onto fewer visible records than a key walk is worth takes the new position
// from their records and leaves it pending: from a current record hidden at any place among
// them, in two orders, with the filter kept, dropped, or replaced by another one, the reads
// find what a cursor refreshed after every change (which repositions at once) finds.
TEST_F(CursorFiltersTest, AFewVisibleRecordsGiveThePositionOfAnImmediateReposition) {
  const uint8_t saved = Engine().FilterIndexThreshhold();
  Engine().SetFilterIndexThreshhold(100);
  std::mt19937 random(41);
  std::vector<TModelRow> rows = RandomRows(random, 30);
  Fill(*Open(*FSession), rows);
  const std::set<int32_t> first{5, 11, 17};
  const std::set<int32_t> second{2, 23, 29};
  enum TAfter { Kept, Dropped, Replaced };
  auto reads = [](TDataCursor& Cursor) {
    std::vector<uint8_t> buffer(Cursor.RecordSize());
    std::vector<int32_t> seen = {CurrentId(Cursor), Cursor.RecordNumber(), Cursor.IsEOF()};
    seen.push_back(Cursor.GetNextRecord(buffer) == 0 ? IdOf(Cursor, buffer) : 0);
    seen.push_back(Cursor.GetPriorRecord(buffer) == 0 ? IdOf(Cursor, buffer) : 0);
    seen.push_back(Cursor.GetPriorRecord(buffer) == 0 ? IdOf(Cursor, buffer) : 0);
    return seen;
  };
  for (const uint8_t order : {kPrimaryIndexPos, kByName}) {
    for (int32_t steps = 1; steps <= 30; steps += 3) {
      for (const TAfter after : {Kept, Dropped, Replaced}) {
        SCOPED_TRACE("order " + std::to_string(order) + ", " + std::to_string(steps) +
                     " steps, case " + std::to_string(after));
        auto change = [&](TDataCursor& Cursor, bool Settle) {
          Cursor.SetIndexPos(order);
          Cursor.SetToBegin();
          std::vector<uint8_t> buffer(Cursor.RecordSize());
          for (int32_t i = 0; i < steps; ++i) ASSERT_EQ(Cursor.GetNextRecord(buffer), 0);
          const int32_t handle = Cursor.AddFilter(nullptr, const_cast<std::set<int32_t>*>(&first),
                                                  &IdChosen, false, false);
          Cursor.ActivateFilter(handle);
          ASSERT_EQ(Cursor.RecordCount(), 3);
          if (Settle) Cursor.Refresh();
          if (after == Kept) return;
          // Without a refresh the drop finds the position from the records, not the index.
          TIndexFile& index = Cursor.DataTable()->IndexFile();
          const int32_t pages = index.CacheHits() + index.CacheMisses();
          Cursor.DropFilter(handle);
          if (Settle) {
            Cursor.Refresh();
          } else {
            EXPECT_EQ(index.CacheHits() + index.CacheMisses(), pages);
          }
          if (after == Dropped) return;
          Cursor.ActivateFilter(Cursor.AddFilter(nullptr, const_cast<std::set<int32_t>*>(&second),
                                                 &IdChosen, false, false));
          if (Settle) Cursor.Refresh();
        };
        auto lazy = Open(*FSession);
        auto settled = Open(*FSession);
        change(*lazy, false);
        change(*settled, true);
        EXPECT_EQ(reads(*lazy), reads(*settled));
      }
    }
  }
  Engine().SetFilterIndexThreshhold(saved);
}

}  // namespace
}  // namespace arca::test_support
