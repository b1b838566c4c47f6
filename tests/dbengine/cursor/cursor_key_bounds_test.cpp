// Comparisons answered from index ranges against a plain predicate: on ascending, descending and
// case-insensitive indexes over integers and texts with NULLs and duplicates, every comparison
// operator with a value, NULL, the extremes and an absent value, prefixes, BETWEEN and NOT
// BETWEEN with NULL and reversed bounds give the records the predicate accepts, and the key
// counts give their number. Then the choice of the index that serves a field.
#include <algorithm>
#include <cctype>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_table.h"
#include "tests/dbengine/support/cursor_search_fixture.h"

namespace arca::test_support {
namespace {

// ID integer, NAME string of 12, N integer.
constexpr uint8_t kByName = 1;
constexpr uint8_t kByNameCI = 2;
constexpr uint8_t kByN = 3;
constexpr uint8_t kByNDesc = 4;
constexpr uint8_t kByNameDesc = 5;

// A value of the predicate: absent for NULL (an empty text is NULL).
using TValue = std::optional<std::string>;
using TNumber = std::optional<int32_t>;

// The comparison of the engine's evaluator, NULL rules included: on numbers a NULL operand makes
// only not-equal true, two NULLs only =, >= and <=; texts order as texts with NULL as the empty
// text, and compare for (in)equality with the NULL rules.
template <typename T>
bool Compare(TConditionOperator Op, const std::optional<T>& X, const std::optional<T>& V,
             bool TextOrder) {
  if (TextOrder && Op != coEQ && Op != coNE) {
    const T x = X.value_or(T());
    const T v = V.value_or(T());
    switch (Op) {
      case coGT:
        return x > v;
      case coLT:
        return x < v;
      case coGE:
        return x >= v;
      default:
        return x <= v;
    }
  }
  if (!X || !V) {
    if (!X && !V) return Op == coEQ || Op == coGE || Op == coLE;
    return Op == coNE;
  }
  switch (Op) {
    case coEQ:
      return *X == *V;
    case coNE:
      return *X != *V;
    case coGT:
      return *X > *V;
    case coLT:
      return *X < *V;
    case coGE:
      return *X >= *V;
    default:
      return *X <= *V;
  }
}

std::string Upper(std::string Text) {
  for (char& c : Text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return Text;
}

class CursorKeyBoundsTest : public CursorSearchTest {
 protected:
  void SetUp() override {
    CursorSearchTest::SetUp();
    FFields = LayFields({{"ID", dtInteger}, {"NAME", dtString, 0, 12}, {"N", dtInteger}});
    TIndexDefinition byName = SecondaryIndex(FFields, "ByName", {2}, false);
    TIndexDefinition byNameCI = SecondaryIndex(FFields, "ByNameCI", {2}, false);
    byNameCI.KeyCaseInsensitive = true;
    TIndexDefinition byN = SecondaryIndex(FFields, "ByN", {3}, false);
    TIndexDefinition byNDesc = SecondaryIndex(FFields, "ByNDesc", {3}, false);
    byNDesc.KeyDescending = true;
    byNDesc.KeyDescendingFields[0] = true;
    TIndexDefinition byNameDesc = SecondaryIndex(FFields, "ByNameDesc", {2, 1}, false);
    byNameDesc.KeyDescendingFields[0] = true;
    CreateTable(OpenFolder(*FSession), "Bounds", FFields,
                {byName, byNameCI, byN, byNDesc, byNameDesc}, 1024);
    FCursor = OpenCursor(OpenFolder(*FSession), "Bounds");
    FCursor->SetIndexPos(kPrimaryIndexPos);

    // Names of "abAB" with NULLs and duplicates, numbers -3 .. 3 with NULLs, the extremes among
    // them; a few deleted.
    std::mt19937 random(104);
    auto pick = [&](int32_t n) { return std::uniform_int_distribution<int32_t>(0, n - 1)(random); };
    for (int32_t id = 1; id <= 400; ++id) {
      TRow row;
      row.Id = id;
      if (pick(8) != 0) {
        const int32_t length = 1 + pick(3);
        for (int32_t i = 0; i < length; ++i) row.Name += "abAB"[pick(4)];
      }
      if (pick(6) != 0) row.N = pick(7) - 3;
      if (id == 7) row.N = INT32_MIN;
      if (id == 9) row.N = INT32_MAX;
      std::vector<TTestValue> values = {IntValue(id),
                                        row.Name.empty() ? NullValue() : TextValue(row.Name),
                                        row.N ? IntValue(*row.N) : NullValue()};
      auto buffer = RecordWith(*FCursor, values);
      FCursor->AppendRecord(buffer, false, true, false, false, false);
      FRows.push_back(row);
    }
    std::vector<uint8_t> buffer(FCursor->RecordSize());
    FCursor->SetToBegin();
    while (FCursor->GetNextRecord(buffer) == 0) {
      const int32_t id = IdOf(*FCursor, buffer);
      if (id != 3 && id != 50 && id != 51 && id != 200) continue;
      FCursor->DeleteRecord(buffer, true);
      FRows.erase(
          std::find_if(FRows.begin(), FRows.end(), [&](const TRow& r) { return r.Id == id; }));
    }
    FSlots.SetBitCount(FCursor->PhysicalRecordsUsed());
  }

  void TearDown() override {
    FCursor.reset();
    CursorSearchTest::TearDown();
  }

  struct TRow {
    int32_t Id = 0;
    std::string Name;
    TNumber N;
  };

  // The IDs of the records whose bits are set.
  std::set<int32_t> IdsOf(const TDataBitmap& Bitmap) {
    std::set<int32_t> ids;
    int32_t n = 0;
    while (Bitmap.NextBitSet(n)) ids.insert(ReadId(*FCursor, n));
    return ids;
  }

  template <typename Accept>
  std::set<int32_t> Expected(Accept&& Accepts) const {
    std::set<int32_t> ids;
    for (const TRow& row : FRows)
      if (Accepts(row)) ids.insert(row.Id);
    return ids;
  }

  // The value buffers of a text and a number, null for NULL.
  static const uint8_t* TextBytes(const TValue& Value) {
    return Value ? reinterpret_cast<const uint8_t*>(Value->c_str()) : nullptr;
  }
  const uint8_t* NumberBytes(const TNumber& Value) {
    if (!Value) return nullptr;
    StoreFieldValue<int32_t>(FNumber, *Value);
    return FNumber;
  }

  std::vector<TFieldDefinition> FFields;
  std::unique_ptr<TDataCursor> FCursor;
  std::vector<TRow> FRows;
  TDataBitmap FSlots;
  uint8_t FNumber[4] = {};
};

constexpr TConditionOperator kComparisons[] = {coEQ, coNE, coGT, coLT, coGE, coLE};

TEST_F(CursorKeyBoundsTest, NumberComparisonsEqualThePredicate) {
  const std::vector<TNumber> values = {0, -3, 3, 2, 99, -99, INT32_MIN, INT32_MAX, std::nullopt};
  for (uint8_t index : {kByN, kByNDesc}) {
    FCursor->SelectIndex(index);
    for (TConditionOperator op : kComparisons)
      for (const TNumber& value : values) {
        SCOPED_TRACE("index " + std::to_string(index) + " op " + std::to_string(op) + " value " +
                     (value ? std::to_string(*value) : "NULL"));
        FCursor->BuildCompareBitmap(FSlots, op, NumberBytes(value), 0);
        const std::set<int32_t> expected =
            Expected([&](const TRow& r) { return Compare(op, r.N, value, false); });
        EXPECT_EQ(IdsOf(FSlots), expected);
        EXPECT_EQ(FCursor->GetOptimizationCount(op, NumberBytes(value), 0),
                  int32_t(expected.size()));
      }
  }
}

TEST_F(CursorKeyBoundsTest, TextComparisonsAndPrefixesEqualThePredicate) {
  const std::vector<TValue> values = {"a", "ab", "B", "b", "bbbb", "zz", "A", std::nullopt};
  for (uint8_t index : {kByName, kByNameCI, kByNameDesc}) {
    FCursor->SelectIndex(index);
    const bool insensitive = index == kByNameCI;
    auto fold = [&](const TValue& v) -> TValue {
      if (!v || v->empty()) return std::nullopt;
      return insensitive ? Upper(*v) : *v;
    };
    for (TConditionOperator op : kComparisons)
      for (const TValue& value : values) {
        SCOPED_TRACE("index " + std::to_string(index) + " op " + std::to_string(op) + " value " +
                     value.value_or("NULL"));
        FCursor->BuildCompareBitmap(FSlots, op, TextBytes(value), 0);
        const std::set<int32_t> expected =
            Expected([&](const TRow& r) { return Compare(op, fold(r.Name), fold(value), true); });
        EXPECT_EQ(IdsOf(FSlots), expected);
        EXPECT_EQ(FCursor->GetOptimizationCount(op, TextBytes(value), 0), int32_t(expected.size()));
      }
    // Prefixes: equal and not equal on the leading characters.
    for (const std::string prefix : {"a", "ab", "B", "q"}) {
      for (TConditionOperator op : {coEQ, coNE}) {
        SCOPED_TRACE("index " + std::to_string(index) + " prefix " + prefix);
        FCursor->BuildCompareBitmap(FSlots, op, TextBytes(prefix), uint16_t(prefix.size()));
        const std::set<int32_t> expected = Expected([&](const TRow& r) {
          const TValue name = fold(r.Name);
          const bool starts = name && name->compare(0, prefix.size(), *fold(prefix)) == 0;
          return op == coEQ ? starts : !starts;
        });
        EXPECT_EQ(IdsOf(FSlots), expected);
      }
    }
  }
}

TEST_F(CursorKeyBoundsTest, BetweenAndNotBetweenEqualThePredicate) {
  const std::vector<std::pair<TNumber, TNumber>> numbers = {{-1, 2},
                                                            {2, -1},
                                                            {3, 3},
                                                            {std::nullopt, 2},
                                                            {-1, std::nullopt},
                                                            {std::nullopt, std::nullopt},
                                                            {INT32_MIN, INT32_MAX}};
  for (uint8_t index : {kByN, kByNDesc}) {
    FCursor->SelectIndex(index);
    for (const auto& [low, high] : numbers)
      for (TConditionOperator op : {coBETWEEN, coNOTBETWEEN}) {
        SCOPED_TRACE("index " + std::to_string(index) + " op " + std::to_string(op));
        uint8_t lowBytes[4];
        uint8_t highBytes[4];
        if (low) StoreFieldValue<int32_t>(lowBytes, *low);
        if (high) StoreFieldValue<int32_t>(highBytes, *high);
        FCursor->BuildBetweenBitmap(FSlots, op, low ? lowBytes : nullptr,
                                    high ? highBytes : nullptr);
        EXPECT_EQ(IdsOf(FSlots), Expected([&](const TRow& r) {
                    const bool between =
                        Compare(coGE, r.N, low, false) && Compare(coLE, r.N, high, false);
                    return between != (op == coNOTBETWEEN);
                  }));
      }
  }
  const std::vector<std::pair<TValue, TValue>> texts = {
      {"a", "b"}, {"b", "a"}, {std::nullopt, "aB"}, {"B", std::nullopt}, {"A", "Bz"}};
  for (uint8_t index : {kByName, kByNameDesc}) {
    FCursor->SelectIndex(index);
    for (const auto& [low, high] : texts)
      for (TConditionOperator op : {coBETWEEN, coNOTBETWEEN}) {
        SCOPED_TRACE("index " + std::to_string(index) + " text op " + std::to_string(op));
        FCursor->BuildBetweenBitmap(FSlots, op, TextBytes(low), TextBytes(high));
        auto fold = [](const std::string& v) -> TValue { return v.empty() ? TValue() : TValue(v); };
        EXPECT_EQ(IdsOf(FSlots), Expected([&](const TRow& r) {
                    const bool between = Compare(coGE, fold(r.Name), low, true) &&
                                         Compare(coLE, fold(r.Name), high, true);
                    return between != (op == coNOTBETWEEN);
                  }));
      }
  }
}

TEST_F(CursorKeyBoundsTest, ABitmapBuiltAgainReadsTheKeysWrittenSince) {
  // The walks of one cursor share a leaf: after a walk of another index and rows that split the
  // leaves the first walk read, every comparison still equals the predicate.
  const auto expectPredicate = [&](TConditionOperator Op, int32_t Value) {
    SCOPED_TRACE("op " + std::to_string(Op) + " value " + std::to_string(Value));
    FCursor->BuildCompareBitmap(FSlots, Op, NumberBytes(Value), 0);
    EXPECT_EQ(IdsOf(FSlots),
              Expected([&](const TRow& r) { return Compare(Op, r.N, TNumber(Value), false); }));
  };
  FCursor->SelectIndex(kByN);
  expectPredicate(coEQ, 2);
  FCursor->SelectIndex(kByNameDesc);
  FCursor->BuildCompareBitmap(FSlots, coEQ, TextBytes(std::string("ab")), 0);
  for (int32_t id = 401; id <= 900; ++id) {
    TRow row;
    row.Id = id;
    row.Name = "b";
    row.N = id % 3 == 0 ? 2 : 1;
    auto buffer = RecordWith(*FCursor, {IntValue(id), TextValue(row.Name), IntValue(*row.N)});
    FCursor->AppendRecord(buffer, false, true, false, false, false);
    FRows.push_back(row);
  }
  FSlots.SetBitCount(FCursor->PhysicalRecordsUsed());
  for (uint8_t index : {kByN, kByNDesc}) {
    FCursor->SelectIndex(index);
    for (TConditionOperator op : {coEQ, coGE, coLT, coNE}) expectPredicate(op, 2);
  }
}

TEST_F(CursorKeyBoundsTest, TheSmallestServingIndexIsChosen) {
  FCursor->SelectIndex(kPrimaryIndexPos);
  // NAME: ByName and ByNameCI differ in case; ByNameDesc has the larger key.
  EXPECT_TRUE(FCursor->ChangeToIndexForFields(2, false, false));
  EXPECT_EQ(FCursor->IndexPos(), kByName);
  EXPECT_TRUE(FCursor->ChangeToIndexForFields(2, true, false));
  EXPECT_EQ(FCursor->IndexPos(), kByNameCI);
  // N: two indexes of equal size; the lower position wins, case does not matter for a number.
  EXPECT_TRUE(FCursor->ChangeToIndexForFields(3, true, false));
  EXPECT_EQ(FCursor->IndexPos(), kByN);
  // No index starts with a field that starts no index.
  FCursor->SelectIndex(kPrimaryIndexPos);
  EXPECT_FALSE(FCursor->ChangeToIndexForFields(4, false, true));
  EXPECT_EQ(FCursor->IndexPos(), kPrimaryIndexPos);
}

}  // namespace
}  // namespace arca::test_support
