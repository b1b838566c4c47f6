#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "tests/dbengine/support/cursor_search_fixture.h"

namespace arca::test_support {
namespace {

using CursorFindTest = CursorSearchTest;

// Makes the index active the way an index change does: bounds refreshed, before the first record.
void UseIndex(TDataCursor& Cursor, uint8_t IndexPos) {
  Cursor.SelectIndex(IndexPos);
  Cursor.SetFiltersInEffect(Cursor.IsPhysicalNavigation());
  Cursor.RefreshRangeAndFilters();
  Cursor.SetToBegin();
}

// Probe values: those of some rows, and random ones of the same alphabets (and beyond them).
std::vector<std::vector<TTestValue>> Probes(std::mt19937& Random,
                                            const std::vector<TModelRow>& Rows) {
  std::vector<std::vector<TTestValue>> probes;
  for (size_t i = 0; i < Rows.size(); i += 7) probes.push_back(Rows[i].Values);
  for (const TModelRow& row : CursorSearchTest::RandomRows(Random, 40))
    probes.push_back(row.Values);
  probes.push_back({IntValue(0), TextValue("0"), TextValue("0"), IntValue(-100)});
  probes.push_back({IntValue(1000), TextValue("zzzz"), TextValue("zz"), IntValue(100)});
  probes.push_back({IntValue(0), NullValue(), NullValue(), NullValue()});
  return probes;
}

TEST_F(CursorFindTest, FindMatchesASortedModelOnEveryKindOfIndex) {
  TDataDirectory& folder = OpenFolder(*FSession);
  const std::vector<TFieldDefinition> fields = SearchFields();
  CreateTable(folder, "S", fields, SearchIndexes(fields), 1024);
  auto cursor = OpenCursor(folder, "S");
  std::mt19937 random(20240601);
  std::vector<TModelRow> rows = RandomRows(random, 300);
  Fill(*cursor, rows);
  const std::vector<TModelIndex> models = SearchModels(fields);
  const auto probes = Probes(random, rows);
  std::vector<uint8_t> found(cursor->RecordSize());

  for (uint8_t position : {kByName, kByNameCI, kByCityId, kByNDesc, kByCityNDesc}) {
    UseIndex(*cursor, position);
    const TModelIndex& model = models[position];
    const std::vector<TModelRow> sorted = model.Sorted(rows);
    const int32_t keyFields = cursor->KeyFieldCount();
    int32_t iteration = 0;
    for (const auto& probe : probes) {
      const std::string probeKey = model.Key(probe);
      const std::vector<uint8_t> buffer = RecordWith(*cursor, probe);
      std::vector<uint8_t> keyBytes(cursor->KeySize());
      cursor->IndexKeys().GetKeyValues(buffer.data(), keyBytes.data());
      for (int32_t count = 0; count <= keyFields; ++count) {
        // Partial lengths apply to a following text field.
        std::vector<uint16_t> partials = {0};
        if (count < keyFields &&
            cursor->IndexKeys().KeyFieldDefinition(count + 1).DataType == dtString)
          partials = {0, 1, 2, 3};
        for (uint16_t partial : partials) {
          for (bool soft : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << "index " << int(position) << " probe id " << probe[0].Int << " count "
                         << count << " partial " << partial << " soft " << soft);
            const bool prefix = (count > 0 && count < keyFields) || !cursor->KeyUnique() ||
                                (count == 0 && partial > 0);
            const int32_t wholeFields = count == 0 && partial == 0 ? keyFields : count;
            size_t length = prefix ? model.FieldsLength(wholeFields) : probeKey.size();
            if (prefix && partial > 0) length += partial + 1u;
            auto landing = std::find_if(sorted.begin(), sorted.end(), [&](const TModelRow& row) {
              return model.Key(row.Values, row.RecordID).compare(0, length, probeKey, 0, length) >=
                     0;
            });
            const bool exists =
                landing != sorted.end() && model.Key(landing->Values, landing->RecordID)
                                                   .compare(0, length, probeKey, 0, length) == 0;

            cursor->SetToBegin();
            const bool useKey = (++iteration % 2) == 0;
            const bool result = useKey ? cursor->Find(true, keyBytes, count, soft, partial, found)
                                       : cursor->Find(false, buffer, count, soft, partial, found);
            EXPECT_EQ(result, exists);
            if (!prefix && !soft && !exists) {
              // A whole-key search that misses does not move the cursor.
              EXPECT_TRUE(cursor->IsBOF());
              continue;
            }
            const int32_t expected = landing != sorted.end() ? landing->Id : sorted.back().Id;
            EXPECT_EQ(CurrentId(*cursor), expected);
            EXPECT_EQ(IdOf(*cursor, found), expected);
            EXPECT_FALSE(cursor->IsBOF());
            EXPECT_FALSE(cursor->IsEOF());
          }
        }
      }
    }
  }
}

TEST_F(CursorFindTest, FindByPartialTextFollowsTheTableLocale) {
  TDataDirectory& folder = OpenFolder(*FSession);
  const std::vector<TFieldDefinition> fields = SearchFields();
  CreateTable(folder, "L", fields, SearchIndexes(fields), 1024, UserDefaultLocaleID);
  auto cursor = OpenCursor(folder, "L");
  std::mt19937 random(77);
  const std::string alphabet =
      "aAbB\xE1\xC1"
      "c";  // with a and A acute
  auto randomName = [&](int32_t MaxLength) {
    std::string name;
    const int32_t length = std::uniform_int_distribution<int32_t>(1, MaxLength)(random);
    for (int32_t i = 0; i < length; ++i)
      name += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)];
    return name;
  };
  std::vector<TModelRow> rows;
  for (int32_t id = 1; id <= 200; ++id)
    rows.push_back({id, 0, {IntValue(id), TextValue(randomName(4)), NullValue(), NullValue()}});
  Fill(*cursor, rows);
  UseIndex(*cursor, kByName);
  // The locale's order of the names, ties by RecordID.
  std::vector<TModelRow> sorted = rows;
  std::stable_sort(sorted.begin(), sorted.end(), [](const TModelRow& a, const TModelRow& b) {
    return LocaleCompareStr(UserDefaultLocaleID, a.Values[1].Text.c_str(), b.Values[1].Text.c_str(),
                            0, false) < 0;
  });

  for (int32_t probeCount = 0; probeCount < 60; ++probeCount) {
    const std::string probe = randomName(4);
    for (uint16_t partial = 1; partial <= 3; ++partial) {
      SCOPED_TRACE(::testing::Message() << "probe " << probe << " partial " << partial);
      const std::string head = probe.substr(0, partial);
      auto landing = std::find_if(sorted.begin(), sorted.end(), [&](const TModelRow& row) {
        return LocaleCompareStr(UserDefaultLocaleID, row.Values[1].Text.c_str(), head.c_str(), 12,
                                false) >= 0;
      });
      const bool exists = landing != sorted.end() &&
                          LocaleCompareStr(UserDefaultLocaleID, landing->Values[1].Text.c_str(),
                                           probe.c_str(), partial, false) == 0;
      const auto buffer =
          RecordWith(*cursor, {IntValue(0), TextValue(probe), NullValue(), NullValue()});
      EXPECT_EQ(cursor->Find(false, buffer, 0, false, partial, {}), exists);
      EXPECT_EQ(CurrentId(*cursor), landing != sorted.end() ? landing->Id : sorted.back().Id);
    }
  }
  // The locale puts a before B; bytes would not.
  const auto lower = RecordWith(*cursor, {IntValue(0), TextValue("a"), NullValue(), NullValue()});
  const auto upper = RecordWith(*cursor, {IntValue(0), TextValue("B"), NullValue(), NullValue()});
  std::vector<uint8_t> lowerKey(cursor->KeySize()), upperKey(cursor->KeySize());
  cursor->IndexKeys().GetKeyValues(lower.data(), lowerKey.data());
  cursor->IndexKeys().GetKeyValues(upper.data(), upperKey.data());
  EXPECT_LT(cursor->IndexKeys().CompareKeys(lowerKey.data(), upperKey.data()), 0);
}

class CursorFindCasesTest : public CursorSearchTest {
 protected:
  void SetUp() override {
    CursorSearchTest::SetUp();
    TDataDirectory& folder = OpenFolder(*FSession);
    Fields = SearchFields();
    CreateTable(folder, "C", Fields, SearchIndexes(Fields), 1024);
    Cursor = OpenCursor(folder, "C");
    // ID, NAME, CITY, N.
    Rows = {{1, 0, {IntValue(1), TextValue("Rossi"), TextValue("x"), IntValue(5)}},
            {2, 0, {IntValue(2), TextValue("rossi"), TextValue("y"), IntValue(3)}},
            {3, 0, {IntValue(3), TextValue("Bianchi"), TextValue("x"), NullValue()}},
            {4, 0, {IntValue(4), TextValue("Rossi"), TextValue("y"), IntValue(5)}},
            {5, 0, {IntValue(5), NullValue(), TextValue("z"), IntValue(1)}},
            {6, 0, {IntValue(6), TextValue("Verdi"), NullValue(), IntValue(3)}},
            {7, 0, {IntValue(7), TextValue("Rosa"), TextValue("x"), IntValue(5)}}};
    Fill(*Cursor, Rows);
  }
  void TearDown() override {
    Cursor.reset();
    CursorSearchTest::TearDown();
  }

  std::vector<uint8_t> Record(const std::string& Name, const std::string& City = "",
                              int32_t Id = 0) {
    return RecordWith(*Cursor, {IntValue(Id), Name.empty() ? NullValue() : TextValue(Name),
                                City.empty() ? NullValue() : TextValue(City), NullValue()});
  }
  TDataCursor::TKeyFields KeyFields(std::initializer_list<uint16_t> Numbers) {
    TDataCursor::TKeyFields fields{};
    std::copy(Numbers.begin(), Numbers.end(), fields.begin());
    return fields;
  }

  std::vector<TFieldDefinition> Fields;
  std::unique_ptr<TDataCursor> Cursor;
  std::vector<TModelRow> Rows;
};

TEST_F(CursorFindCasesTest, FindEdgesAndBadInput) {
  UseIndex(*Cursor, kByName);
  // All field values on a non-unique index: the first of the equal keys by RecordID.
  EXPECT_TRUE(Cursor->Find(false, Record("Rossi"), 1, false, 0, {}));
  EXPECT_EQ(CurrentId(*Cursor), 1);
  // A null key sorts first and is found like any value.
  EXPECT_TRUE(Cursor->Find(false, Record(""), 1, false, 0, {}));
  EXPECT_EQ(CurrentId(*Cursor), 5);
  // Above every key: the last visible record, false.
  std::vector<uint8_t> found(Cursor->RecordSize());
  EXPECT_FALSE(Cursor->Find(false, Record("zz"), 1, true, 0, found));
  EXPECT_EQ(CurrentId(*Cursor), 2);
  EXPECT_EQ(IdOf(*Cursor, found), 2);
  EXPECT_FALSE(Cursor->IsEOF());

  // No buffer: false, nothing moves.
  EXPECT_FALSE(Cursor->Find(false, {}, 1, false, 0, found));
  EXPECT_EQ(CurrentId(*Cursor), 2);
  EXPECT_FALSE(Cursor->CompareFind({}, 1));
  EXPECT_FALSE(Cursor->ExactFind({}, found));

  std::vector<uint8_t> shortBuffer(Cursor->RecordSize() - 1);
  EXPECT_THROW(Cursor->Find(false, shortBuffer, 1, false, 0, {}), std::length_error);
  EXPECT_THROW(Cursor->Find(true, std::vector<uint8_t>(Cursor->KeySize() - 1), 1, false, 0, {}),
               std::length_error);
  EXPECT_THROW(Cursor->Find(false, Record("Rossi"), 2, false, 0, {}), std::invalid_argument);
  EXPECT_THROW(Cursor->Find(false, Record("Rossi"), -1, false, 0, {}), std::invalid_argument);
  EXPECT_THROW(Cursor->Find(false, Record("Rossi"), 1, false, 0, shortBuffer), std::length_error);
  UseIndex(*Cursor, kPhysicalIndexPos);
  EXPECT_THROW(Cursor->Find(false, Record("Rossi"), 1, false, 0, {}), std::logic_error);
}

TEST_F(CursorFindCasesTest, FindOnAPrefixOfAUniqueIndex) {
  UseIndex(*Cursor, kByCityId);
  // One field of two: the first record of that city.
  EXPECT_TRUE(Cursor->Find(false, Record("", "y"), 1, false, 0, {}));
  EXPECT_EQ(CurrentId(*Cursor), 2);
  // Both fields: the unique key itself, exactly or as the nearest following key.
  EXPECT_TRUE(Cursor->Find(false, Record("", "x", 3), 2, false, 0, {}));
  EXPECT_EQ(CurrentId(*Cursor), 3);
  EXPECT_FALSE(Cursor->Find(false, Record("", "x", 4), 2, true, 0, {}));
  EXPECT_EQ(CurrentId(*Cursor), 7);
  // A field count of 0 on a unique index is the whole key.
  EXPECT_TRUE(Cursor->Find(false, Record("", "z", 5), 0, false, 0, {}));
  EXPECT_EQ(CurrentId(*Cursor), 5);
}

TEST_F(CursorFindCasesTest, ExactFindAndCompareFind) {
  UseIndex(*Cursor, kByCityId);
  std::vector<uint8_t> found(Cursor->RecordSize());
  EXPECT_TRUE(Cursor->ExactFind(Record("", "y", 4), found));
  EXPECT_EQ(IdOf(*Cursor, found), 4);
  EXPECT_EQ(CurrentId(*Cursor), 4);
  EXPECT_FALSE(Cursor->ExactFind(Record("", "y", 5), found));

  // A non-unique index ignores the RecordID of the record searched for.
  UseIndex(*Cursor, kByName);
  std::vector<uint8_t> rossi = Record("Rossi");
  StoreFieldValue<int32_t>(rossi.data() + kRecordIDOffset, 999);
  ASSERT_TRUE(Cursor->ExactFind(rossi, found));
  const int32_t id = IdOf(*Cursor, found);
  EXPECT_TRUE(id == 1 || id == 4) << id;

  // It ignores the range, too.
  const auto verdi = Record("Verdi");
  Cursor->SetRange(false, verdi, 1, verdi, 1);
  ASSERT_EQ(Cursor->RecordCount(), 1);
  EXPECT_TRUE(Cursor->ExactFind(Record("Bianchi"), found));
  EXPECT_EQ(IdOf(*Cursor, found), 3);
  Cursor->ResetRange();

  UseIndex(*Cursor, kByCityId);
  // A prefix present: true on its first record.
  EXPECT_TRUE(Cursor->CompareFind(Record("", "y"), 1));
  EXPECT_EQ(CurrentId(*Cursor), 2);
  // A prefix between keys: the following record sorts above it.
  EXPECT_FALSE(Cursor->CompareFind(Record("", "xa"), 1));
  EXPECT_EQ(CurrentId(*Cursor), 2);
  // Above every key: the last record, which sorts below the prefix.
  EXPECT_TRUE(Cursor->CompareFind(Record("", "zz"), 1));
  EXPECT_EQ(CurrentId(*Cursor), 5);
  EXPECT_FALSE(Cursor->IsEOF());
  // The whole key: the seek's own answer.
  EXPECT_TRUE(Cursor->CompareFind(Record("", "x", 7), 0));
  EXPECT_EQ(CurrentId(*Cursor), 7);
  EXPECT_EQ(Cursor->RecordNumber(), 4);
}

TEST_F(CursorFindCasesTest, FindOnCaseInsensitiveAndDescendingIndexes) {
  UseIndex(*Cursor, kByNameCI);
  EXPECT_TRUE(Cursor->Find(false, Record("ROSSI"), 1, false, 0, {}));
  EXPECT_EQ(CurrentId(*Cursor), 1);
  // Three characters of a text: Rosa comes before the Rossis.
  EXPECT_TRUE(Cursor->Find(false, Record("rOs"), 0, false, 3, {}));
  EXPECT_EQ(CurrentId(*Cursor), 7);
  EXPECT_TRUE(Cursor->Find(false, Record("ross"), 0, false, 4, {}));
  EXPECT_EQ(CurrentId(*Cursor), 1);

  // N descending: 5 5 5 3 3 1 null; the nearest following key of 4 is the first 3.
  UseIndex(*Cursor, kByNDesc);
  std::vector<uint8_t> four = Record("");
  uint8_t value[4];
  StoreFieldValue<int32_t>(value, 4);
  Cursor->PutPhysicalField(4, four, value, false);
  EXPECT_FALSE(Cursor->Find(false, four, 1, true, 0, {}));
  EXPECT_EQ(CurrentId(*Cursor), 2);
  EXPECT_EQ(Cursor->RecordNumber(), 4);
  // Null sorts last in a descending field.
  EXPECT_TRUE(Cursor->Find(false, Record(""), 1, false, 0, {}));
  EXPECT_EQ(CurrentId(*Cursor), 3);
  EXPECT_EQ(Cursor->RecordNumber(), 7);
}

TEST_F(CursorFindCasesTest, LocateThroughAnIndex) {
  std::vector<uint8_t> found(Cursor->RecordSize());
  // The primary index stays active; the search runs through ByName.
  UseIndex(*Cursor, kPrimaryIndexPos);
  EXPECT_TRUE(Cursor->Locate(1, KeyFields({2}), Record("Rossi"), false, 0, found));
  EXPECT_EQ(IdOf(*Cursor, found), 1);
  EXPECT_EQ(CurrentId(*Cursor), 1);
  EXPECT_EQ(Cursor->IndexPos(), kPrimaryIndexPos);
  EXPECT_EQ(Cursor->RecordNumber(), 1);
  std::vector<uint8_t> next(Cursor->RecordSize());
  ASSERT_EQ(Cursor->GetNextRecord(next), 0);
  EXPECT_EQ(IdOf(*Cursor, next), 2);  // the primary order goes on from there

  EXPECT_TRUE(Cursor->Locate(1, KeyFields({2}), Record("Verdi"), false, 0, found));
  EXPECT_EQ(CurrentId(*Cursor), 6);
  EXPECT_EQ(Cursor->RecordNumber(), 6);

  // Case-insensitive and partial: through ByNameCI, the first by the upper-cased text.
  EXPECT_TRUE(Cursor->Locate(1, KeyFields({2}), Record("ROSSI"), true, 0, found));
  EXPECT_EQ(CurrentId(*Cursor), 1);
  EXPECT_TRUE(Cursor->Locate(1, KeyFields({2}), Record("ros"), true, 3, found));
  EXPECT_EQ(CurrentId(*Cursor), 7);
  // Case-sensitive: "rossi" is record 2 only.
  EXPECT_TRUE(Cursor->Locate(1, KeyFields({2}), Record("rossi"), false, 0, found));
  EXPECT_EQ(CurrentId(*Cursor), 2);

  // Two fields through the unique index on both.
  EXPECT_TRUE(Cursor->Locate(2, KeyFields({3, 1}), Record("", "y", 4), false, 0, found));
  EXPECT_EQ(CurrentId(*Cursor), 4);
  // The leading field of a two-field index.
  EXPECT_TRUE(Cursor->Locate(1, KeyFields({3}), Record("", "z"), false, 0, found));
  EXPECT_EQ(CurrentId(*Cursor), 5);
  // A partial length on a field that is not a text is ignored: N = 3 exactly, not a prefix of
  // its key bytes (which all of 5, 3 and 1 share).
  std::vector<uint8_t> three = Record("");
  uint8_t value[4];
  StoreFieldValue<int32_t>(value, 3);
  Cursor->PutPhysicalField(4, three, value, false);
  EXPECT_TRUE(Cursor->Locate(1, KeyFields({4}), three, false, 2, found));
  EXPECT_EQ(CurrentId(*Cursor), 2);

  // A miss through another index leaves the cursor where it was.
  Cursor->SetToBegin();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Cursor->GetNextRecord({}), 0);
  ASSERT_EQ(CurrentId(*Cursor), 3);
  std::fill(found.begin(), found.end(), uint8_t(0xAB));
  EXPECT_FALSE(Cursor->Locate(1, KeyFields({2}), Record("Neri"), false, 0, found));
  EXPECT_EQ(found[0], 0xAB);  // untouched
  EXPECT_EQ(CurrentId(*Cursor), 3);
  ASSERT_EQ(Cursor->GetNextRecord(next), 0);
  EXPECT_EQ(IdOf(*Cursor, next), 4);
  // ... also at a crack.
  Cursor->SetToBegin();
  EXPECT_FALSE(Cursor->Locate(1, KeyFields({2}), Record("Neri"), false, 0, found));
  EXPECT_TRUE(Cursor->IsBOF());
  ASSERT_EQ(Cursor->GetNextRecord(next), 0);
  EXPECT_EQ(IdOf(*Cursor, next), 1);

  // Through the active index a miss stands on the nearest record.
  UseIndex(*Cursor, kByName);
  EXPECT_FALSE(Cursor->Locate(1, KeyFields({2}), Record("Neri"), false, 0, found));
  EXPECT_EQ(CurrentId(*Cursor), 7);
  EXPECT_EQ(Cursor->IndexPos(), kByName);
}

TEST_F(CursorFindCasesTest, LocateInPhysicalOrderAndThroughATemporaryFilter) {
  std::vector<uint8_t> found(Cursor->RecordSize());
  UseIndex(*Cursor, kPhysicalIndexPos);
  EXPECT_TRUE(Cursor->Locate(1, KeyFields({2}), Record("Bianchi"), false, 0, found));
  EXPECT_TRUE(Cursor->IsPhysicalNavigation());
  EXPECT_EQ(CurrentId(*Cursor), 3);
  EXPECT_EQ(Cursor->PhysicalRecordNumber(), 3);
  std::vector<uint8_t> next(Cursor->RecordSize());
  ASSERT_EQ(Cursor->GetNextRecord(next), 0);
  EXPECT_EQ(IdOf(*Cursor, next), 4);

  // No index serves ID alone, nor NAME under a range of another index: a temporary filter finds
  // the record in the cursor's own order, and a miss leaves the position as it was.
  EXPECT_TRUE(Cursor->Locate(1, KeyFields({1}), Record("", "", 7), false, 0, found));
  EXPECT_EQ(CurrentId(*Cursor), 7);
  EXPECT_EQ(IdOf(*Cursor, found), 7);
  EXPECT_TRUE(Cursor->Filters().empty());
  UseIndex(*Cursor, kByCityId);
  const auto x = Record("", "x");
  Cursor->SetRange(false, x, 1, x, 1);
  EXPECT_TRUE(Cursor->Locate(1, KeyFields({2}), Record("ROS"), true, 3, found));
  EXPECT_EQ(CurrentId(*Cursor), 1);  // Rossi in x comes first by CITY, ID; Rossi in y is outside
  ASSERT_EQ(Cursor->GetNextRecord(next), 0);
  EXPECT_EQ(IdOf(*Cursor, next), 3);
  EXPECT_FALSE(Cursor->Locate(1, KeyFields({2}), Record("Verdi"), false, 0, found));
  EXPECT_EQ(CurrentId(*Cursor), 3);
  // With the range on the index used, the search stays inside it.
  EXPECT_TRUE(Cursor->Locate(1, KeyFields({3}), Record("", "x"), false, 0, found));
  EXPECT_EQ(CurrentId(*Cursor), 1);

  EXPECT_FALSE(Cursor->Locate(1, KeyFields({2}), {}, false, 0, found));
  EXPECT_THROW(Cursor->Locate(0, KeyFields({}), x, false, 0, found), std::invalid_argument);
  EXPECT_EQ(CursorErrorCode([&] { Cursor->Locate(1, KeyFields({9}), x, false, 0, found); }),
            ARCA_OUTOFRANGE);
}

TEST_F(CursorFindCasesTest, IndexAvailableForFields) {
  struct TCase {
    std::vector<uint16_t> Fields;
    bool CaseInsensitive;
    bool MatchDescending;
    int Expected;  // -1: none
  };
  const std::vector<TCase> cases = {
      {{2}, false, false, kByName},
      {{2}, true, false, kByNameCI},
      {{3}, false, false, kByCityId},  // the first index whose leading field it is
      {{3, 1}, false, false, kByCityId},
      {{3, 4}, false, false, kByCityNDesc},
      {{3, 4}, false, true, -1},  // its second field descends
      {{4}, false, false, kByNDesc},
      {{4}, true, false, kByNDesc},  // no text field: case does not count
      {{4}, false, true, -1},
      {{1}, false, false, -1},
      {{1, 3}, false, false, -1},  // the order of the fields counts
      {{65535}, false, false, kPrimaryIndexPos},
  };
  for (const TCase& c : cases) {
    TDataCursor::TKeyFields fields{};
    std::copy(c.Fields.begin(), c.Fields.end(), fields.begin());
    uint8_t position = 200;
    const bool available = Cursor->IndexAvailableForFields(
        uint16_t(c.Fields.size()), fields, c.CaseInsensitive, c.MatchDescending, position);
    EXPECT_EQ(available, c.Expected >= 0) << c.Fields[0];
    if (available) {
      EXPECT_EQ(position, c.Expected) << c.Fields[0];
    }
  }

  // Whole definitions: all fields unless partial matches are allowed.
  const TIndexDefinition& cityId = Cursor->GetIndexDefinition(kByCityId);
  TIndexDefinition city;
  city.KeyFieldCount = 1;
  city.KeyFields[0] = 3;
  EXPECT_TRUE(Cursor->CompareIndexDefinitions(city, cityId, true, true));
  EXPECT_FALSE(Cursor->CompareIndexDefinitions(city, cityId, false, false));
  EXPECT_TRUE(Cursor->CompareIndexDefinitions(cityId, cityId, false, true));
  EXPECT_FALSE(Cursor->CompareIndexDefinitions(cityId, city, true, false));
  city.KeyCaseInsensitive = true;
  EXPECT_FALSE(Cursor->CompareIndexDefinitions(city, cityId, true, false));
}

TEST_F(CursorFindCasesTest, SetCurrentRecordBySlot) {
  Cursor->SetToEnd();
  Cursor->SetCurrentRecord(3);
  EXPECT_EQ(CurrentId(*Cursor), 3);
  EXPECT_EQ(Cursor->CurrentRecord()->Number(), 3);
  EXPECT_FALSE(Cursor->IsBOF());
  EXPECT_FALSE(Cursor->IsEOF());
  for (int32_t outside : {0, -1, 8}) {
    Cursor->SetCurrentRecord(outside);
    EXPECT_EQ(Cursor->CurrentRecord()->Number(), 0);
    EXPECT_EQ(IdOf(*Cursor, Cursor->CurrentRecordBuffer()), 0);
  }
}

TEST_F(CursorFindTest, AnotherCursorsRecordsAreFoundAtTheNextSearch) {
  TDataDirectory& folder = OpenFolder(*FSession);
  const std::vector<TFieldDefinition> fields = SearchFields();
  CreateTable(folder, "S", fields, SearchIndexes(fields), 1024);
  auto reader = OpenCursor(folder, "S");
  auto writer = OpenCursor(folder, "S");
  UseIndex(*reader, kByName);
  const auto probe =
      RecordWith(*reader, {IntValue(0), TextValue("Neri"), NullValue(), NullValue()});
  EXPECT_FALSE(reader->Find(false, probe, 1, false, 0, {}));
  Append(*writer, {IntValue(1), TextValue("Bianchi"), NullValue(), NullValue()});
  Append(*writer, {IntValue(2), TextValue("Neri"), NullValue(), NullValue()});
  EXPECT_TRUE(reader->Find(false, probe, 1, false, 0, {}));
  EXPECT_EQ(CurrentId(*reader), 2);
  EXPECT_EQ(reader->RecordCount(), 2);
  EXPECT_EQ(reader->RecordNumber(), 2);
}

TEST_F(CursorFindTest, KeysAtTheLimitAreSearchedAndRanged) {
  TDataDirectory& folder = OpenFolder(*FSession);
  // Seven strings of 512 characters and one of 506: 4106 key bytes and the RecordID.
  std::vector<TFieldShape> shapes = {{"ID", dtInteger}};
  for (int i = 1; i <= 8; ++i)
    shapes.push_back({"S" + std::to_string(i), dtString, 0, uint16_t(i < 8 ? 512 : 506)});
  const std::vector<TFieldDefinition> fields = LayFields(shapes);
  const TIndexDefinition wide = SecondaryIndex(fields, "Wide", {2, 3, 4, 5, 6, 7, 8, 9}, false);
  ASSERT_EQ(wide.KeySize, kMaxKeySize);
  CreateTable(folder, "W", fields, {wide}, 16384);
  auto cursor = OpenCursor(folder, "W");
  auto values = [](int32_t Id, char Letter) {
    std::vector<TTestValue> v = {IntValue(Id)};
    for (int i = 1; i <= 8; ++i) v.push_back(TextValue(std::string(i < 8 ? 512 : 506, Letter)));
    return v;
  };
  std::vector<TModelRow> rows = {{1, 0, values(1, 'c')},
                                 {2, 0, values(2, 'a')},
                                 {3, 0, values(3, 'b')},
                                 {4, 0, values(4, 'b')}};
  Fill(*cursor, rows);
  UseIndex(*cursor, 1);
  ASSERT_EQ(cursor->KeySize(), kMaxKeySize);
  const auto b = RecordWith(*cursor, values(0, 'b'));
  EXPECT_TRUE(cursor->Find(false, b, 8, false, 0, {}));
  EXPECT_EQ(CurrentId(*cursor), 3);
  EXPECT_TRUE(cursor->Find(false, b, 0, false, 0, {}));
  EXPECT_EQ(CurrentId(*cursor), 3);
  std::vector<uint8_t> key(cursor->KeySize());
  cursor->IndexKeys().GetKeyValues(b.data(), key.data());
  EXPECT_TRUE(cursor->Find(true, key, 3, false, 0, {}));
  cursor->SetRange(false, b, 0, b, 0);
  EXPECT_EQ(VisibleIds(*cursor), (std::vector<int32_t>{3, 4}));
  cursor->SetRange(true, key, 1, key, 1);
  EXPECT_EQ(VisibleIds(*cursor), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(std::count(cursor->EndBuffer().begin() + 4106, cursor->EndBuffer().end(), 255), 4);
}

}  // namespace
}  // namespace arca::test_support
