#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "tests/dbengine/support/cursor_search_fixture.h"

namespace arca::test_support {
namespace {

class CursorRangesTest : public CursorSearchTest {
 protected:
  // A new table of the search fields and indexes holding Count random rows, which Rows receives.
  std::unique_ptr<TDataCursor> FilledTable(const std::string& Name, std::mt19937& Random,
                                           int32_t Count, std::vector<TModelRow>& Rows) {
    TDataDirectory& folder = OpenFolder(*FSession);
    const std::vector<TFieldDefinition> fields = SearchFields();
    CreateTable(folder, Name, fields, SearchIndexes(fields), 1024);
    auto cursor = OpenCursor(folder, Name);
    Rows = RandomRows(Random, Count);
    Fill(*cursor, Rows);
    return cursor;
  }
};

void UseIndex(TDataCursor& Cursor, uint8_t IndexPos) {
  Cursor.SelectIndex(IndexPos);
  Cursor.SetFiltersInEffect(Cursor.IsPhysicalNavigation());
  Cursor.RefreshRangeAndFilters();
  Cursor.SetToBegin();
}

TEST_F(CursorRangesTest, RangesMatchASortedModelAndConfineNavigation) {
  std::mt19937 random(4711);
  std::vector<TModelRow> rows;
  auto cursor = FilledTable("S", random, 250, rows);
  const std::vector<TModelIndex> models = SearchModels(SearchFields());
  // Bounds: values of rows (ends at existing keys) and random values (between and beyond).
  std::vector<std::vector<TTestValue>> bounds;
  for (size_t i = 0; i < rows.size(); i += 11) bounds.push_back(rows[i].Values);
  for (const TModelRow& row : RandomRows(random, 15)) bounds.push_back(row.Values);
  std::vector<uint8_t> buffer(cursor->RecordSize());

  for (uint8_t position : {kByName, kByNameCI, kByCityId, kByNDesc, kByCityNDesc}) {
    UseIndex(*cursor, position);
    const TModelIndex& model = models[position];
    const std::vector<TModelRow> sorted = model.Sorted(rows);
    const int32_t keyFields = cursor->KeyFieldCount();
    for (int32_t trial = 0; trial < 40; ++trial) {
      const auto& low = bounds[std::uniform_int_distribution<size_t>(0, bounds.size() - 1)(random)];
      const auto& high =
          trial % 5 == 0
              ? low
              : bounds[std::uniform_int_distribution<size_t>(0, bounds.size() - 1)(random)];
      const int32_t lowCount = std::uniform_int_distribution<int32_t>(0, keyFields)(random);
      const int32_t highCount = std::uniform_int_distribution<int32_t>(0, keyFields)(random);
      SCOPED_TRACE(::testing::Message() << "index " << int(position) << " low " << low[0].Int << "/"
                                        << lowCount << " high " << high[0].Int << "/" << highCount);
      auto length = [&](int32_t Count) {
        const bool prefix = (Count > 0 && Count < keyFields) || !cursor->KeyUnique();
        return prefix ? model.FieldsLength(Count == 0 ? keyFields : Count) : model.Key(low).size();
      };
      const std::string lowKey = model.Key(low);
      const std::string highKey = model.Key(high);
      const size_t lowLength = length(lowCount);
      const size_t highLength = length(highCount);
      std::vector<int32_t> expected;
      for (const TModelRow& row : sorted) {
        const std::string key = model.Key(row.Values, row.RecordID);
        if (key.compare(0, lowLength, lowKey, 0, lowLength) >= 0 &&
            key.compare(0, highLength, highKey, 0, highLength) <= 0)
          expected.push_back(row.Id);
      }

      cursor->SetRange(false, RecordWith(*cursor, low), lowCount, RecordWith(*cursor, high),
                       highCount);
      ASSERT_TRUE(cursor->RangeInEffect());
      EXPECT_EQ(cursor->RecordCount(), int32_t(expected.size()));
      EXPECT_EQ(VisibleIds(*cursor), expected);
      // The first record read in one step, from wherever the reads above left the cursor.
      const uint16_t first = cursor->GetFirstRecord(buffer);
      if (expected.empty()) {
        EXPECT_EQ(first, ARCA_EOF);
        EXPECT_TRUE(cursor->IsBOF() && cursor->IsEOF());
        continue;
      }
      ASSERT_EQ(first, 0);
      EXPECT_EQ(IdOf(*cursor, buffer), expected.front());
      EXPECT_EQ(cursor->RecordNumber(), 1);
      if (expected.size() > 1) {
        ASSERT_EQ(cursor->GetNextRecord(buffer), 0);
        EXPECT_EQ(IdOf(*cursor, buffer), expected[1]);
      }
      // Backward from the end, then by record number, all inside the range.
      std::vector<int32_t> backward;
      cursor->SetToEnd();
      while (cursor->GetPriorRecord(buffer) == 0) backward.push_back(IdOf(*cursor, buffer));
      EXPECT_EQ(std::vector<int32_t>(backward.rbegin(), backward.rend()), expected);
      const int32_t n = std::uniform_int_distribution<int32_t>(1, int32_t(expected.size()))(random);
      EXPECT_TRUE(cursor->SetToRecordNumber(n));
      EXPECT_EQ(CurrentId(*cursor), expected[size_t(n - 1)]);
      EXPECT_FALSE(cursor->SetToRecordNumber(int32_t(expected.size()) + 1));
      // A search for any key stands on a record of the range.
      const auto& probe =
          bounds[std::uniform_int_distribution<size_t>(0, bounds.size() - 1)(random)];
      cursor->Find(false, RecordWith(*cursor, probe), 0, true, 0, {});
      EXPECT_NE(std::find(expected.begin(), expected.end(), CurrentId(*cursor)), expected.end());
    }
    cursor->ResetRange();
    EXPECT_FALSE(cursor->RangeInEffect());
    EXPECT_EQ(cursor->RecordCount(), cursor->TotalRecordCount());
    EXPECT_EQ(VisibleIds(*cursor), IdsOf(sorted));
  }
}

// The range of one value of the first key field, given as the value alone, is the range that a
// record holding the value gives with one field count: on text (case-insensitive too), descending
// and two-field indexes, for values held by rows, values between them and NULL.
TEST_F(CursorRangesTest, AFirstFieldRangeIsTheRangeOfARecordHoldingTheValue) {
  std::mt19937 random(1913);
  std::vector<TModelRow> rows;
  auto cursor = FilledTable("V", random, 150, rows);
  std::vector<std::vector<TTestValue>> values;
  for (size_t i = 0; i < rows.size(); i += 7) values.push_back(rows[i].Values);
  for (const TModelRow& row : RandomRows(random, 10)) values.push_back(row.Values);
  values.push_back({NullValue(), NullValue(), NullValue(), NullValue()});
  const std::pair<uint8_t, uint16_t> firstFields[] = {
      {kByName, 2}, {kByNameCI, 2}, {kByCityId, 3}, {kByNDesc, 4}, {kByCityNDesc, 3}};
  for (const auto& [position, fieldNum] : firstFields) {
    UseIndex(*cursor, position);
    const TFieldDefinition& field = *cursor->GetPhysicalFieldDefinition(fieldNum);
    for (const std::vector<TTestValue>& value : values) {
      const std::vector<uint8_t> record = RecordWith(*cursor, value);
      SCOPED_TRACE(::testing::Message() << "index " << int(position) << " value "
                                        << (value[fieldNum - 1].Null ? std::string("NULL")
                                            : fieldNum == 4          ? std::to_string(value[3].Int)
                                                                     : value[fieldNum - 1].Text));
      cursor->SetRange(false, record, 1, record, 1);
      const int32_t count = cursor->RecordCount();
      const std::vector<int32_t> ids = VisibleIds(*cursor);
      cursor->SetFirstFieldRange(record[field.Offset] != 0 ? record.data() + field.Offset + 1
                                                           : nullptr);
      ASSERT_TRUE(cursor->RangeInEffect());
      EXPECT_EQ(cursor->RecordCount(), count);
      EXPECT_EQ(VisibleIds(*cursor), ids);
    }
    cursor->ResetRange();
  }
}

// Equality ranges set one after another, as a join probes, on an index that another cursor (of
// the same session or of another one) grows between them, splitting its pages on every level:
// each range shows the model's rows, also when the index stayed as it was since the last one.
TEST_F(CursorRangesTest, EqualityRangesSeeTheIndexGrownBetweenThem) {
  // Each read then looks for another session's changes.
  FSession->SetStrictChangeDetection(true);
  for (const bool otherSession : {false, true}) {
    SCOPED_TRACE(otherSession ? "other session" : "same session");
    TDataDirectory& folder = OpenFolder(*FSession);
    const std::vector<TFieldDefinition> fields = SearchFields();
    const std::string name = otherSession ? "G2" : "G1";
    CreateTable(folder, name, fields, SearchIndexes(fields), 1024);
    auto writer = OpenCursor(otherSession ? OpenFolder(*FOtherSession) : folder, name);
    auto cursor = OpenCursor(folder, name);
    std::mt19937 random(otherSession ? 53 : 59);
    auto value = [&] { return std::uniform_int_distribution<int32_t>(0, 40)(random); };
    // N and ID by RecordID: the ByNDesc order within one N.
    std::map<int32_t, std::pair<int32_t, int32_t>> rows;
    auto add = [&] {
      const int32_t id = int32_t(rows.size()) + 1;
      const int32_t n = value();
      rows[Append(*writer, {IntValue(id), TextValue("a"), TextValue("x"), IntValue(n)})] = {n, id};
    };
    for (int32_t i = 0; i < 200; ++i) add();
    UseIndex(*cursor, kByNDesc);
    std::vector<uint8_t> buffer(cursor->RecordSize());
    for (int32_t probe = 0; probe < 90; ++probe) {
      if (probe % 3 != 0)
        for (int32_t i = std::uniform_int_distribution<int32_t>(1, 8)(random); i > 0; --i) add();
      const int32_t n = value();
      SCOPED_TRACE(::testing::Message() << "probe " << probe << " N " << n);
      std::vector<int32_t> expected;
      for (const auto& [recordId, row] : rows)
        if (row.first == n) expected.push_back(row.second);
      const std::vector<uint8_t> key =
          RecordWith(*cursor, {IntValue(0), NullValue(), NullValue(), IntValue(n)});
      // As a SQL join sets it, from the value alone, every other probe.
      if (probe % 2 == 0) {
        cursor->SetRange(false, key, 1, key, 1);
      } else {
        uint8_t bytes[4];
        StoreFieldValue<int32_t>(bytes, n);
        cursor->SetFirstFieldRange(bytes);
      }
      ASSERT_EQ(cursor->RecordCount(), int32_t(expected.size()));
      const uint16_t first = cursor->GetFirstRecord(buffer);
      if (expected.empty()) {
        EXPECT_EQ(first, ARCA_EOF);
        continue;
      }
      ASSERT_EQ(first, 0);
      EXPECT_EQ(IdOf(*cursor, buffer), expected.front());
      EXPECT_EQ(cursor->RecordNumber(), 1);
      EXPECT_EQ(VisibleIds(*cursor), expected);
    }
  }
}

class CursorRangeCasesTest : public CursorSearchTest {
 protected:
  void SetUp() override {
    CursorSearchTest::SetUp();
    TDataDirectory& folder = OpenFolder(*FSession);
    const std::vector<TFieldDefinition> fields = SearchFields();
    CreateTable(folder, "C", fields, SearchIndexes(fields), 1024);
    Cursor = OpenCursor(folder, "C");
    // ByName order: null 5, Bianchi 3, Rosa 7, Rossi 1, Rossi 4, Verdi 6, rossi 2.
    std::vector<TModelRow> rows = {
        {1, 0, {IntValue(1), TextValue("Rossi"), TextValue("x"), IntValue(5)}},
        {2, 0, {IntValue(2), TextValue("rossi"), TextValue("y"), IntValue(3)}},
        {3, 0, {IntValue(3), TextValue("Bianchi"), TextValue("x"), NullValue()}},
        {4, 0, {IntValue(4), TextValue("Rossi"), TextValue("y"), IntValue(5)}},
        {5, 0, {IntValue(5), NullValue(), TextValue("z"), IntValue(1)}},
        {6, 0, {IntValue(6), TextValue("Verdi"), NullValue(), IntValue(3)}},
        {7, 0, {IntValue(7), TextValue("Rosa"), TextValue("x"), IntValue(5)}}};
    Fill(*Cursor, rows);
    UseIndex(*Cursor, kByName);
  }
  void TearDown() override {
    Cursor.reset();
    CursorSearchTest::TearDown();
  }

  std::vector<uint8_t> Name(const std::string& Value) {
    return RecordWith(*Cursor, {IntValue(0), Value.empty() ? NullValue() : TextValue(Value),
                                NullValue(), NullValue()});
  }
  void Range(const std::string& Low, const std::string& High) {
    Cursor->SetRange(false, Name(Low), 1, Name(High), 1);
  }

  std::unique_ptr<TDataCursor> Cursor;
};

TEST_F(CursorRangeCasesTest, EqualEndsShowOneValueAndReversedEndsNone) {
  Range("Rossi", "Rossi");
  EXPECT_EQ(Cursor->RecordCount(), 2);
  EXPECT_EQ(VisibleIds(*Cursor), (std::vector<int32_t>{1, 4}));
  EXPECT_TRUE(Cursor->SetToRecordNumber(2));
  EXPECT_EQ(CurrentId(*Cursor), 4);
  EXPECT_EQ(Cursor->RecordNumber(), 2);

  // A value between the keys, and ends the wrong way round: nothing.
  for (auto [low, high] :
       {std::pair<std::string, std::string>{"Neri", "Neri"}, {"Verdi", "Bianchi"}}) {
    Range(low, high);
    EXPECT_EQ(Cursor->RecordCount(), 0);
    std::vector<uint8_t> buffer(Cursor->RecordSize(), 0xEE);
    Cursor->SetToBegin();
    EXPECT_TRUE(Cursor->IsBOF() && Cursor->IsEOF());
    EXPECT_EQ(Cursor->GetNextRecord(buffer), ARCA_EOF);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), Cursor->RecordSize());
    EXPECT_EQ(Cursor->GetPriorRecord(buffer), ARCA_BOF);
    EXPECT_EQ(Cursor->GetCurrentRecord(buffer, false), ARCA_NOCURRREC);
    EXPECT_FALSE(Cursor->SetToRecordNumber(1));
    EXPECT_FALSE(Cursor->Find(false, Name("Rossi"), 1, false, 0, {}));
  }
}

TEST_F(CursorRangeCasesTest, RangeEndsAtTheFirstAndLastKeys) {
  // From the null name (the first key) to the last key: everything.
  Cursor->SetRange(false, {}, 0, Name("rossi"), 1);
  EXPECT_EQ(Cursor->RecordCount(), 7);
  // Both ends missing: the key of a record whose key fields are all null.
  Cursor->SetRange(false, {}, 0, {}, 0);
  EXPECT_EQ(VisibleIds(*Cursor), (std::vector<int32_t>{5}));
  // Ends on the first and on the last key.
  Range("", "Bianchi");
  EXPECT_EQ(VisibleIds(*Cursor), (std::vector<int32_t>{5, 3}));
  Range("Verdi", "rossi");
  EXPECT_EQ(VisibleIds(*Cursor), (std::vector<int32_t>{6, 2}));
  // Navigation stops at the ends of the range.
  std::vector<uint8_t> buffer(Cursor->RecordSize());
  Cursor->SetToEnd();
  ASSERT_EQ(Cursor->GetPriorRecord(buffer), 0);
  EXPECT_EQ(IdOf(*Cursor, buffer), 2);
  ASSERT_EQ(Cursor->GetPriorRecord(buffer), 0);
  EXPECT_EQ(IdOf(*Cursor, buffer), 6);
  EXPECT_EQ(Cursor->GetPriorRecord(buffer), ARCA_BOF);
  ASSERT_EQ(Cursor->GetNextRecord(buffer), 0);
  EXPECT_EQ(IdOf(*Cursor, buffer), 6);
  // A search outside the range lands on its nearest end.
  EXPECT_FALSE(Cursor->Find(false, Name("Bianchi"), 1, false, 0, {}));
  EXPECT_EQ(CurrentId(*Cursor), 6);
  EXPECT_FALSE(Cursor->Find(false, Name("zz"), 1, true, 0, {}));
  EXPECT_EQ(CurrentId(*Cursor), 2);
}

TEST_F(CursorRangeCasesTest, SetChangeAndResetKeepTheCurrentRecordWhereTheyCan) {
  ASSERT_TRUE(Cursor->Find(false, Name("Rosa"), 1, false, 0, {}));
  // A range holding the current record keeps it.
  Range("Bianchi", "Rossi");
  EXPECT_EQ(CurrentId(*Cursor), 7);
  EXPECT_EQ(Cursor->RecordNumber(), 2);
  // A range above it moves to its first record, one below it to its last.
  Range("Rossi", "Verdi");
  EXPECT_EQ(CurrentId(*Cursor), 1);
  EXPECT_EQ(Cursor->RecordCount(), 3);
  Range("", "Bianchi");
  EXPECT_EQ(CurrentId(*Cursor), 3);
  EXPECT_EQ(Cursor->RecordNumber(), 2);
  // Reset: the whole table, still on the same record.
  Cursor->ResetRange();
  EXPECT_FALSE(Cursor->RangeInEffect());
  EXPECT_EQ(Cursor->RecordCount(), Cursor->TotalRecordCount());
  EXPECT_EQ(CurrentId(*Cursor), 3);
  EXPECT_EQ(Cursor->RecordNumber(), 2);
  EXPECT_TRUE(std::all_of(Cursor->BeginBuffer().begin(), Cursor->BeginBuffer().end(),
                          [](uint8_t b) { return b == 0; }));
  // A crack stays a crack.
  Cursor->SetToBegin();
  Range("Rossi", "Rossi");
  EXPECT_TRUE(Cursor->IsBOF());
  std::vector<uint8_t> buffer(Cursor->RecordSize());
  ASSERT_EQ(Cursor->GetNextRecord(buffer), 0);
  EXPECT_EQ(IdOf(*Cursor, buffer), 1);
}

TEST_F(CursorRangeCasesTest, PrefixRangesOnTwoFieldIndexesAndBadInput) {
  // The first field of a unique two-field index: every ID of the cities x to y.
  UseIndex(*Cursor, kByCityId);
  const auto x = RecordWith(*Cursor, {IntValue(0), NullValue(), TextValue("x"), NullValue()});
  const auto y = RecordWith(*Cursor, {IntValue(0), NullValue(), TextValue("y"), NullValue()});
  Cursor->SetRange(false, x, 1, y, 1);
  EXPECT_EQ(VisibleIds(*Cursor), (std::vector<int32_t>{1, 3, 7, 2, 4}));
  // Whole keys of the unique index: from (x, 3) to (y, 2).
  const auto x3 = RecordWith(*Cursor, {IntValue(3), NullValue(), TextValue("x"), NullValue()});
  const auto y2 = RecordWith(*Cursor, {IntValue(2), NullValue(), TextValue("y"), NullValue()});
  Cursor->SetRange(false, x3, 2, y2, 0);
  EXPECT_EQ(VisibleIds(*Cursor), (std::vector<int32_t>{3, 7, 2}));
  // Key bytes given: the same.
  std::vector<uint8_t> low(Cursor->KeySize()), high(Cursor->KeySize());
  Cursor->IndexKeys().GetKeyValues(x3.data(), low.data());
  Cursor->IndexKeys().GetKeyValues(y2.data(), high.data());
  Cursor->SetRange(true, low, 2, high, 2);
  EXPECT_EQ(VisibleIds(*Cursor), (std::vector<int32_t>{3, 7, 2}));

  // City x with N descending: 5 5 null in ByCityNDesc... N from 5 down to 5.
  UseIndex(*Cursor, kByCityNDesc);
  Cursor->SetRange(false, x, 1, x, 1);
  EXPECT_EQ(VisibleIds(*Cursor), (std::vector<int32_t>{1, 7, 3}));

  EXPECT_THROW(Cursor->SetRange(false, x, 3, x, 1), std::invalid_argument);
  EXPECT_THROW(Cursor->SetRange(true, std::vector<uint8_t>(3), 1, x, 1), std::length_error);
  EXPECT_TRUE(Cursor->RangeInEffect());  // the failed calls changed nothing
  EXPECT_EQ(VisibleIds(*Cursor), (std::vector<int32_t>{1, 7, 3}));
  UseIndex(*Cursor, kPhysicalIndexPos);
  EXPECT_THROW(Cursor->SetRange(false, x, 1, x, 1), std::logic_error);
  Cursor->ResetRange();
  EXPECT_EQ(Cursor->RecordCount(), 7);
}

}  // namespace
}  // namespace arca::test_support
