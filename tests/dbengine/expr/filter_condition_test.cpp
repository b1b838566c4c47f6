// Expression filters against the records they select: a table of about 3,000 rows with NULLs,
// accents and case variants, duplicates and deleted slots, with ascending, descending and
// case-insensitive indexes; each condition of a table gives the same records through the
// optimised path, through a scan that evaluates every record, and through a predicate written
// here. Also the grades, the text search through the full-text index and the errors.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dbengine/cursor/cursor_filter.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/expr/filter_condition.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "platform/rtl/string_list.h"
#include "tests/dbengine/support/data_cursor_fixture.h"

namespace arca::test_support {
namespace {

// Field numbers count from 1 in the order of the definitions in SetUp, where ID is 1. A field
// inserted there shifts these constants and the literal 1 that Fill uses for the ID.
constexpr uint16_t kName = 2;
constexpr uint16_t kQty = 3;
constexpr uint16_t kAmount = 4;
constexpr uint16_t kNotes = 5;

// One live row of the model.
struct TRowModel {
  // An empty optional is a field that Fill never writes, which the conditions see as NULL. Notes
  // needs no optional, because a row without words gets no blob and an empty string says the same.
  std::optional<std::string> Name;
  std::optional<int32_t> Qty;
  std::optional<double> Amount;
  std::string Notes;
};

// Fill indexes this array modulo 10, so the count of entries and that 10 have to change together.
// Names that differ in case alone tell the case-sensitive index from the insensitive one, and
// "a*b" has a literal star inside, where the conditions use a star at the end as a wildcard.
const char* const kNames[] = {"caf\xe9", "Cafe", "CAFE", "alpha", "Alpha",
                              "beta",    "zeta", "a*b",  "omega", "Beta"};

class FilterConditionTest : public DataCursorTest {
 protected:
  void SetUp() override {
    DataCursorTest::SetUp();
    TDataDirectory& directory = OpenFolder(*FSession);
    const std::vector<TFieldDefinition> fields = LayFields({{"ID", dtInteger},
                                                            {"NAME", dtString, 0, 12},
                                                            {"QTY", dtInteger},
                                                            {"AMOUNT", dtFloat},
                                                            {"NOTES", dtBlob, stMemo}});
    // Two indexes on the same field that differ in case handling alone, so a condition on NAME has
    // to be matched to the index that compares as the condition does.
    TIndexDefinition byName = SecondaryIndex(fields, "ByName", {kName}, false);
    TIndexDefinition byNameCI = SecondaryIndex(fields, "ByNameCI", {kName}, false);
    byNameCI.KeyCaseInsensitive = true;
    TIndexDefinition byQtyDesc = SecondaryIndex(fields, "ByQtyDesc", {kQty}, false);
    // The direction is set for the key and again for its first field. With QTY descending, the
    // bounds of a range come in the opposite order along the index, which the range conditions on
    // QTY exercise.
    byQtyDesc.KeyDescending = true;
    byQtyDesc.KeyDescendingFields[0] = true;
    TIndexDefinition byAmount = SecondaryIndex(fields, "ByAmount", {kAmount}, false);
    // The secondary indexes take positions 1 to 4, and the 4 given to CreateDataTable counts them.
    // Position 0 stays as TestIndexes returns it, and the text index has its own position and
    // covers NOTES alone.
    std::array<TIndexDefinition, kMaxIndexDefinitions> indexes = TestIndexes();
    indexes[1] = byName;
    indexes[2] = byNameCI;
    indexes[3] = byQtyDesc;
    indexes[4] = byAmount;
    indexes[kTextIndexPos].KeyFields[0] = kNotes;
    indexes[kTextIndexPos].KeyFieldCount = 1;
    TDataTable* table = directory.CreateDataTable("rows", 0, 1, 2, false, "", "filter test", 1024,
                                                  512, -1, uint16_t(fields.size()), fields.data(),
                                                  4, indexes, false, false, false);
    directory.CloseDataTable(table, true, false, false, false);
    FCursor = OpenCursor(directory, "rows", true);
    {
      // The stop word and the character sets are set before Fill, so that the notes are indexed
      // under the same rules that the searches later use.
      platform::TStringList stops;
      stops.Add("the");
      FCursor->SetTextIndexParams(&stops, StrToCharSet(" "), StrToCharSet(IncludeChars()));
    }
    Fill();
  }
  // The cursor is released before the base class tears down what it was opened from. Left to the
  // destructor, it would go only after TearDown had finished.
  void TearDown() override {
    FCursor.reset();
    DataCursorTest::TearDown();
  }

  // Every character code from 33 to 255, which leaves out the space that separates words. The
  // counter is an int because a char could not reach 256 and the loop would not end.
  static std::string IncludeChars() {
    std::string include;
    for (int c = 33; c < 256; ++c) include += char(c);
    return include;
  }

  // Builds the same rows on every run from the row number alone, storing each in the table and in
  // FRows. The periods 10, 11 and 13 for NULLs share no factor, so NULLs turn up singly and in
  // combination. Slots are taken to follow the order of appending, row i in slot i.
  void Fill() {
    std::vector<uint8_t> record(FCursor->RecordSize());
    const std::vector<std::string> words = {"red", "green", "the", "database", "data", "blue"};
    for (int32_t i = 1; i <= 3000; ++i) {
      TRowModel row;
      if (i % 10 != 0) row.Name = kNames[(i * 7) % 10];
      // 101 is prime and does not divide 37, so QTY runs through all of -50 to 50 before it
      // repeats. Row 1 gives 37 - 50 = -13 and row 2 gives 74 - 50 = 24. Conditions at -50, 50 and
      // 1000 therefore test the edges of the range and a value outside it.
      if (i % 11 != 0) row.Qty = (i * 37) % 101 - 50;
      // From -10 to 38.75 in steps of 1.25, which a double holds exactly, so the comparisons with
      // 0 and 20.5 meet no rounding.
      if (i % 13 != 0) row.Amount = (i % 40) * 1.25 - 10;
      // Zero to three words, each followed by a space. Adding 5 modulo 6 steps back through the
      // list: row 3 gets "database the green " and row 6 gets "red blue ".
      for (int32_t w = 0; w < i % 4; ++w) row.Notes += words[size_t((i + w * 5) % 6)] + " ";
      // The buffer is reused for all rows, so it is initialised each time; otherwise a field that
      // is NULL in this row would keep the value of the row before.
      FCursor->InitRecord(record);
      uint8_t bytes[8];
      StoreFieldValue<int32_t>(bytes, i);
      FCursor->PutPhysicalField(1, record, std::span<const uint8_t>(bytes, 4), false);
      if (row.Name)
        FCursor->PutPhysicalField(
            kName, record,
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(row.Name->c_str()),
                                     row.Name->size() + 1),
            false);
      if (row.Qty) {
        StoreFieldValue<int32_t>(bytes, *row.Qty);
        FCursor->PutPhysicalField(kQty, record, std::span<const uint8_t>(bytes, 4), false);
      }
      if (row.Amount) {
        StoreFieldValue<double>(bytes, *row.Amount);
        FCursor->PutPhysicalField(kAmount, record, std::span<const uint8_t>(bytes, 8), false);
      }
      if (!row.Notes.empty()) {
        int32_t size = 0;
        // The blob is opened and filled before the append and freed after it. The same test on
        // Notes guards both ends, so a row without words neither opens nor frees one.
        FCursor->OpenBlob(kNotes, record, TDataCursor::kBlobOpenReadWrite, true, false, size);
        FCursor->PutBlob(kNotes, record, 0, row.Notes.data(), int32_t(row.Notes.size()), true);
      }
      FCursor->AppendRecord(record, true, true, false, false, false);
      if (!row.Notes.empty()) FCursor->FreeBlob(kNotes, record, true);
      FRows.push_back(row);
    }
    // Every ninth slot deleted.
    FCursor->SetIndexPos(kPhysicalIndexPos);
    // Removes slots 9, 18 and so on up to 2997, 333 in all, which leaves 2,667 live records. It
    // works in physical order because the records are addressed by slot, and the primary index is
    // made active again afterwards.
    for (int32_t n = 9; n <= 3000; n += 9) {
      FCursor->SetToPhysicalPosition(n);
      FCursor->RefreshCurrentRecord(kDirectionNone);
      // A failure here leaves Fill at once, and as it counts as fatal during SetUp, the test body
      // does not run on a half-built table.
      ASSERT_EQ(FCursor->GetCurrentRecord(record, true), 0);
      FCursor->DeleteRecord(record, false);
      FDeleted.insert(n);
    }
    FCursor->SetIndexPos(kPrimaryIndexPos);
  }

  // The slots that the filter's bitmap holds after activation.
  std::set<int32_t> Selected(int32_t Handle) {
    FCursor->ActivateFilter(Handle);
    std::set<int32_t> slots;
    const TDataBitmap& bitmap = FCursor->FindFilter(Handle).FilterBitmap();
    int32_t n = 0;
    while (bitmap.NextBitSet(n)) slots.insert(n);
    FCursor->DropFilter(Handle);
    return slots;
  }

  // The records of the filter text: optimised, and by evaluating each record.
  std::set<int32_t> Optimised(const std::string& Text, bool Costs) {
    return Selected(AddExpressionFilter(*FCursor, Text, false, Costs, false, false));
  }
  // Parses the text through an expression filter that is never activated, and lends its condition
  // to a callback filter that evaluates it on each record given to it. The callback filter gets no
  // expression, so no index can answer for it.
  std::set<int32_t> Scanned(const std::string& Text) {
    const int32_t expression = AddExpressionFilter(*FCursor, Text, false, false, false, false);
    TFilterCondition* condition = FCursor->FindFilter(expression).Condition();
    const int32_t handle = FCursor->AddFilter(
        nullptr, condition,
        [](void* Condition, TDataCursor& Cursor, int32_t Size, const uint8_t* Record,
           int32_t Number) {
          return static_cast<TFilterCondition*>(Condition)->Evaluate(
              Cursor, std::span<const uint8_t>(Record, size_t(Size)), Number);
        },
        false, false);
    std::set<int32_t> slots = Selected(handle);
    // Dropped only after Selected returns, because the callback filter uses the condition of this
    // one during its activation.
    FCursor->DropFilter(expression);
    return slots;
  }
  // The reference result, taken from FRows without the engine. Deleted rows keep their place in
  // FRows, so index i still means slot i + 1, and FDeleted leaves them out here.
  std::set<int32_t> Expected(const std::function<bool(const TRowModel&)>& Predicate) {
    std::set<int32_t> slots;
    for (size_t i = 0; i < FRows.size(); ++i)
      if (FDeleted.count(int32_t(i) + 1) == 0 && Predicate(FRows[i])) slots.insert(int32_t(i) + 1);
    return slots;
  }

  std::unique_ptr<TDataCursor> FCursor;
  std::vector<TRowModel> FRows;  // by slot - 1
  std::set<int32_t> FDeleted;
};

// Text as the engine orders it without a locale: bytes, NULL as the empty text.
std::string TextOf(const std::optional<std::string>& Value) {
  return Value.value_or("");
}
// Changes the ASCII letters alone. The accented byte stays as it is, so "caf\xe9" does not become
// equal to "CAFE".
std::string Upper(std::string Text) {
  for (char& c : Text)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return Text;
}

struct TConditionCase {
  std::string Text;
  std::function<bool(const TRowModel&)> Predicate;
};

TEST_F(FilterConditionTest, EveryConditionSelectsTheSameRecordsOptimisedScannedAndModelled) {
  using R = const TRowModel&;
  auto qty = [](R r) { return r.Qty; };
  // The predicates fix how NULL behaves. On numbers a NULL fails =, ranges and IN but passes <>,
  // NOT IN, NOT BETWEEN and a negated range. On text it compares as empty, so NAME < 'B' takes the
  // NULL names along with "Alpha". A star ending the constant of = or <> means a prefix.
  const std::vector<TConditionCase> cases = {
      {"QTY = 10", [&](R r) { return qty(r) == 10; }},
      {"QTY <> 10", [&](R r) { return !qty(r) || *qty(r) != 10; }},
      {"QTY > 10", [&](R r) { return qty(r) && *qty(r) > 10; }},
      {"QTY >= 10", [&](R r) { return qty(r) && *qty(r) >= 10; }},
      {"QTY < -45", [&](R r) { return qty(r) && *qty(r) < -45; }},
      {"QTY <= -50", [&](R r) { return qty(r) && *qty(r) <= -50; }},
      {"QTY > 50", [&](R) { return false; }},
      {"QTY = 1000", [&](R) { return false; }},
      {"10 < QTY", [&](R r) { return qty(r) && *qty(r) > 10; }},
      {"QTY IS NULL", [&](R r) { return !qty(r); }},
      {"QTY IS NOT NULL", [&](R r) { return qty(r).has_value(); }},
      {"QTY IN (1, 2, 3)", [&](R r) { return qty(r) && *qty(r) >= 1 && *qty(r) <= 3; }},
      {"QTY NOT IN (1, 2, 3)", [&](R r) { return !qty(r) || *qty(r) < 1 || *qty(r) > 3; }},
      {"QTY BETWEEN -5 AND 5", [&](R r) { return qty(r) && *qty(r) >= -5 && *qty(r) <= 5; }},
      {"QTY BETWEEN 5 AND -5", [&](R) { return false; }},
      {"QTY NOT BETWEEN -5 AND 5", [&](R r) { return !qty(r) || *qty(r) < -5 || *qty(r) > 5; }},
      {"NOT (QTY > 10)", [&](R r) { return !(qty(r) && *qty(r) > 10); }},
      {"AMOUNT >= 20.5", [&](R r) { return r.Amount && *r.Amount >= 20.5; }},
      {"AMOUNT < 0", [&](R r) { return r.Amount && *r.Amount < 0; }},
      {"NAME = 'Cafe'", [&](R r) { return TextOf(r.Name) == "Cafe"; }},
      {"NAME = 'caf\xe9'", [&](R r) { return TextOf(r.Name) == "caf\xe9"; }},
      {"NAME <> 'Cafe'", [&](R r) { return TextOf(r.Name) != "Cafe"; }},
      {"NAME > 'beta'", [&](R r) { return TextOf(r.Name) > "beta"; }},
      {"NAME < 'B'", [&](R r) { return TextOf(r.Name) < "B"; }},
      {"NAME = 'nobody'", [&](R) { return false; }},
      {"NAME = 'a name longer than the field'", [&](R) { return false; }},
      {"NAME IS NULL", [&](R r) { return !r.Name; }},
      {"NAME LIKE 'Ca%'", [&](R r) { return TextOf(r.Name).rfind("Ca", 0) == 0; }},
      {"NAME = 'Ca*'", [&](R r) { return TextOf(r.Name).rfind("Ca", 0) == 0; }},
      {"NAME <> 'Ca*'", [&](R r) { return TextOf(r.Name).rfind("Ca", 0) != 0; }},
      {"UPPER(NAME) = 'CAFE'", [&](R r) { return Upper(TextOf(r.Name)) == "CAFE"; }},
      {"NAME IN ('alpha', 'zeta')",
       [&](R r) { return TextOf(r.Name) == "alpha" || TextOf(r.Name) == "zeta"; }},
      {"QTY > 10 AND NAME = 'beta'",
       [&](R r) { return qty(r) && *qty(r) > 10 && TextOf(r.Name) == "beta"; }},
      {"QTY > 40 OR NAME = 'zeta'",
       [&](R r) { return (qty(r) && *qty(r) > 40) || TextOf(r.Name) == "zeta"; }},
      {"(QTY > 10 OR QTY < -10) AND NOT (NAME = 'Cafe' OR AMOUNT < 0)",
       [&](R r) {
         // A NULL quantity fails the first half, while a NULL amount makes AMOUNT < 0 false and so
         // passes the negated half. Slot 39 shows it: QTY is -21, the name is "alpha", AMOUNT is
         // NULL, and the record is selected.
         return qty(r) && (*qty(r) > 10 || *qty(r) < -10) &&
                !(TextOf(r.Name) == "Cafe" || (r.Amount && *r.Amount < 0));
       }},
      {"QTY + 1 > 10", [&](R r) { return qty(r) && *qty(r) + 1 > 10; }},
      {"1 = 1", [&](R) { return true; }},
      {"1 = 0", [&](R) { return false; }},
      {"TEXTSEARCH('red' IN NOTES)",
       [&](R r) { return (" " + r.Notes).find(" red ") != std::string::npos; }},
      {"TEXTSEARCH('red blue' IN NOTES)",
       [&](R r) {
         // The space put in front lets the first word match like the others, since each word
         // already ends in one. Both words have to occur, in either order, as in "red blue " of
         // slot 6. A search for the stop word alone, or for nothing, selects every record.
         return (" " + r.Notes).find(" red ") != std::string::npos &&
                (" " + r.Notes).find(" blue ") != std::string::npos;
       }},
      {"TEXTSEARCH('dat*' IN NOTES)",
       [&](R r) { return (" " + r.Notes).find(" dat") != std::string::npos; }},
      {"TEXTSEARCH('the' IN NOTES)", [&](R) { return true; }},
      {"TEXTSEARCH('' IN NOTES)", [&](R) { return true; }},
  };
  // Three results are held against the model: each record evaluated, then the optimised path
  // without and with costs. Costs may change how the records are found but not which ones.
  for (const TConditionCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::set<int32_t> expected = Expected(c.Predicate);
    EXPECT_EQ(Scanned(c.Text), expected);
    EXPECT_EQ(Optimised(c.Text, false), expected);
    EXPECT_EQ(Optimised(c.Text, true), expected);
  }
}

// An AND can be narrowed by one indexed side, which gives olPartial, while an OR with a side that
// no index answers gives olNone, since that side may select records anywhere.
TEST_F(FilterConditionTest, GradesFollowTheIndexes) {
  const std::vector<std::pair<std::string, TOptimizeLevel>> cases = {
      {"QTY = 1", olFull},
      {"ID = 1", olNone},  // no index starts with ID
      {"QTY = 1 AND ID = 1", olPartial},
      {"QTY = 1 OR ID = 1", olNone},
      {"NOT (QTY = 1)", olPartial},
      {"UPPER(NAME) = 'CAFE'", olNone},
      {"NAME LIKE '%a'", olNone},
      {"TEXTSEARCH('red' IN NOTES)", olFull},
  };
  for (const auto& [text, level] : cases) {
    const int32_t handle = AddExpressionFilter(*FCursor, text, false, false, false, false);
    EXPECT_EQ(FCursor->FindFilter(handle).OptimizeLevel(), level) << text;
    // Fill left the primary index active, and adding a filter that looks at other indexes has to
    // leave it so.
    EXPECT_EQ(FCursor->IndexPos(), kPrimaryIndexPos) << text;
    FCursor->DropFilter(handle);
  }
  // With costs the dear side of an AND reads only the records of the cheap one.
  int32_t handle =
      AddExpressionFilter(*FCursor, "QTY = 1 AND QTY > -50", false, true, false, false);
  EXPECT_EQ(FCursor->FindFilter(handle).OptimizeLevel(), olPartial);
  FCursor->DropFilter(handle);
  // The same text without costs: the index on QTY answers both sides, so the grade rises from
  // partial to full.
  handle = AddExpressionFilter(*FCursor, "QTY = 1 AND QTY > -50", false, false, false, false);
  EXPECT_EQ(FCursor->FindFilter(handle).OptimizeLevel(), olFull);
  FCursor->DropFilter(handle);
  // Case-insensitive equalities use the case-insensitive index.
  handle = AddExpressionFilter(*FCursor, "NAME = 'cafe'", false, false, true, false);
  EXPECT_EQ(FCursor->FindFilter(handle).OptimizeLevel(), olFull);
  FCursor->ActivateFilter(handle);
  EXPECT_EQ(
      FCursor->RecordCount(),
      int32_t(Expected([](const TRowModel& r) { return Upper(TextOf(r.Name)) == "CAFE"; }).size()));
}

// The leftmost condition at the least depth of the filter's AND chain.
const TExpToken* FirstCondition(TDataCursor& Cursor, int32_t Handle) {
  // The cast holds only for filters made from an expression. The token belongs to the filter's
  // tree, so it may be used only until the filter is dropped.
  const TExpToken* node =
      static_cast<TExpressionFilterCondition*>(Cursor.FindFilter(Handle).Condition())->Tree();
  while (node->TokenType == etBINARY && node->TokenOperator == eoAND) node = node->LeftExpToken;
  return node;
}

TEST_F(FilterConditionTest, AndChainsPutTheCheapestConditionFirst) {
  using R = const TRowModel&;
  struct TCase {
    std::string Text;
    bool Costs;
    bool Rewritten;
    TOptimizeLevel Level;
    std::function<bool(R)> Predicate;
  };
  // Each chain has to end up with QTY = 1 in front. As written, the first would start with ID > 0
  // and the second with QTY > -50, so both are rewritten. The third already starts with the
  // equality and has to stay as it is.
  const std::vector<TCase> cases = {
      // An index answers only the last condition of the chain.
      {"ID > 0 AND NAME LIKE '%a' AND QTY = 1", false, true, olPartial,
       [](R r) { return r.Qty == 1 && r.Name && r.Name->back() == 'a'; }},
      // With costs the equality is cheaper than the wide range before it.
      {"QTY > -50 AND QTY = 1", true, true, olPartial, [](R r) { return r.Qty == 1; }},
      {"QTY = 1 AND ID > 0", false, false, olPartial, [](R r) { return r.Qty == 1; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const int32_t handle = AddExpressionFilter(*FCursor, c.Text, false, c.Costs, false, false);
    const TFilter& filter = FCursor->FindFilter(handle);
    EXPECT_EQ(filter.Rewritten(), c.Rewritten);
    EXPECT_EQ(filter.OptimizeLevel(), c.Level);
    const TExpToken* first = FirstCondition(*FCursor, handle);
    EXPECT_EQ(first->TokenOperator, eoEQ);
    EXPECT_EQ(first->LeftExpToken->FieldNumber, kQty);
    // Comes last because Selected drops the filter, after which neither the filter reference nor
    // the token may be used. The reordered chain still has to select the records of the text as
    // written.
    EXPECT_EQ(Selected(handle), Expected(c.Predicate));
  }
}

// A constant computed from a parameter expression: the field OUTER, read from the test.
void LoadOuterValue(void* ClientData, const void* /*RecordData*/, TExpToken* Field) {
  // The size is set before the value is written through Value(), and the NULL mark is cleared so
  // that the value counts. The client data has to point to an int32_t.
  Field->SetDataSize(4);
  StoreFieldValue<int32_t>(reinterpret_cast<uint8_t*>(Field->Value()),
                           *static_cast<int32_t*>(ClientData));
  Field->IsNull = false;
}

// A count after a filter change reads no records; the next read finds the position an immediate
// reposition gives (the first visible record at or after the current one, else the last
// visible), found without reading the records of the filter's key list. Each case starts on a
// record the filter hides.
TEST_F(FilterConditionTest, ACountReadsNoRecordsAndTheNextReadFindsTheImmediatePosition) {
  // The threshold belongs to the engine and not to the cursor, so the old value is kept and put
  // back after the cases.
  const uint8_t threshold = Engine().FilterIndexThreshhold();
  Engine().SetFilterIndexThreshhold(10);
  TDataFile& data = FCursor->DataTable()->DataFile();
  // Hits and misses together count every access to the data file through its cache, so a record
  // that is already cached still shows up as a read.
  auto reads = [&] { return data.CacheHits() + data.CacheMisses(); };
  std::vector<uint8_t> record(FCursor->RecordSize());
  // Returns 0 when there is no current record, which no slot can be. It reads a record itself, so
  // the read counts are compared before it is called.
  auto currentId = [&] {
    return FCursor->GetCurrentRecord(record, false) == 0 ? RecordSlotNumber(record.data()) : 0;
  };
  struct TCase {
    int32_t Anchor;
    std::string Text;
    std::function<bool(int32_t)> Passes;  // by ID (= slot)
  };
  // The bounds are captured by value because the returned predicate outlives this call. It knows
  // nothing of deletions; the loop that builds the visible set leaves those out.
  auto qtyIn = [this](int32_t Low, int32_t High) {
    return [this, Low, High](int32_t Id) {
      const TRowModel& row = FRows[size_t(Id) - 1];
      return row.Qty && *row.Qty >= Low && *row.Qty <= High;
    };
  };
  const std::vector<TCase> cases = {
      {5, "QTY BETWEEN 10 AND 12", qtyIn(10, 12)},
      {1501, "QTY BETWEEN 10 AND 12", qtyIn(10, 12)},
      {2999, "QTY BETWEEN 10 AND 12", qtyIn(10, 12)},  // after the last visible
      {2, "QTY = -50", qtyIn(-50, -50)},
  };
  for (const TCase& c : cases) {
    for (const bool dropFirst : {false, true}) {
      SCOPED_TRACE(c.Text + " from " + std::to_string(c.Anchor) + (dropFirst ? ", dropped" : ""));
      std::set<int32_t> visible;
      for (int32_t id = 1; id <= 3000; ++id)
        if (FDeleted.count(id) == 0 && c.Passes(id)) visible.insert(id);
      // The starting record has to be live but hidden by the filter, or the position would have no
      // reason to move.
      ASSERT_EQ(visible.count(c.Anchor), 0u);
      ASSERT_EQ(FDeleted.count(c.Anchor), 0u);
      // From 5, slot 18 has QTY 10 but is deleted, so the expected record is 59 with QTY 12. From
      // 2999 nothing visible follows and 2988 is deleted, so it falls back to 2947.
      const auto at = visible.lower_bound(c.Anchor);
      const int32_t expected = at != visible.end() ? *at : *visible.rbegin();
      FCursor->SetToBegin();
      // Walks with no filter active until it stands on the anchor; the body is empty because the
      // condition does the reading.
      while (FCursor->GetNextRecord(record) == 0 && RecordSlotNumber(record.data()) < c.Anchor) {
      }
      ASSERT_EQ(currentId(), c.Anchor);

      const int32_t before = reads();
      const int32_t handle = AddExpressionFilter(*FCursor, c.Text, false, true, false, false);
      FCursor->ActivateFilter(handle);
      EXPECT_EQ(FCursor->RecordCount(), int32_t(visible.size()));
      EXPECT_EQ(reads(), before);
      if (dropFirst) {
        // The drop settles where the filter put the position, which stays.
        const int32_t beforeDrop = reads();
        FCursor->DropFilter(handle);
        EXPECT_LT(reads() - beforeDrop, 5);
        EXPECT_EQ(currentId(), expected);
        const int32_t next =
            FCursor->GetNextRecord(record) == 0 ? RecordSlotNumber(record.data()) : 0;
        // The step after the drop is over unfiltered records: from 59 to 60. Deleted slots are
        // nine apart, so at most one has to be skipped.
        EXPECT_EQ(next, expected + (FDeleted.count(expected + 1) != 0 ? 2 : 1));
        continue;
      }
      EXPECT_EQ(currentId(), expected);
      // The moves go on from there over the visible records.
      const auto after = visible.upper_bound(expected);
      EXPECT_EQ(FCursor->GetNextRecord(record) == 0 ? RecordSlotNumber(record.data()) : 0,
                after != visible.end() ? *after : 0);
      FCursor->DropFilter(handle);
    }
  }
  Engine().SetFilterIndexThreshhold(threshold);
}

TEST_F(FilterConditionTest, ResetFilterTakesTheParameterValuesAgain) {
  const int32_t handle = AddExpressionFilter(*FCursor, "QTY = 0", false, false, false, false);
  // The root of the tree is the equality, so its right side is the constant 0. Hanging a parameter
  // expression on it makes ResetFilter compute the constant anew from OUTER.
  TExpToken* constant =
      static_cast<TExpressionFilterCondition*>(FCursor->FindFilter(handle).Condition())
          ->Tree()
          ->RightExpToken;
  ASSERT_EQ(constant->TokenType, etCONST);
  TExpToken outer;
  outer.TokenType = etFIELD;
  outer.FieldName = "OUTER";
  outer.DataType = dtInteger;
  constant->ParamExpToken = &outer;
  FCursor->ActivateFilter(handle);
  // 7 and -50 are quantities in the table, and 1000 lies outside their range, so the last reset
  // has to leave an empty set. Count and walk are both checked, as either could still show the
  // previous value.
  for (int32_t value : {7, -50, 1000}) {
    SCOPED_TRACE(value);
    FCursor->ResetFilter(handle, &value, &LoadOuterValue, 0);
    const std::set<int32_t> expected = Expected([&](const TRowModel& r) { return r.Qty == value; });
    EXPECT_EQ(FCursor->RecordCount(), int32_t(expected.size()));
    std::set<int32_t> walked;
    std::vector<uint8_t> record(FCursor->RecordSize());
    FCursor->SetToBegin();
    while (FCursor->GetNextRecord(record) == 0) walked.insert(RecordSlotNumber(record.data()));
    EXPECT_EQ(walked, expected);
  }
  // The filter and its tree live on until TearDown, while outer ends with this function, so the
  // pointer to it is taken out first.
  constant->ParamExpToken = nullptr;
}

TEST_F(FilterConditionTest, BadFilterTextsAreRefused) {
  // In turn: an operator without its right side, an unknown field, text left over after a complete
  // condition, and a field that is no condition by itself.
  for (const std::string text : {"QTY +", "NOSUCH = 1", "QTY = 1 QTY", "NAME"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(AddExpressionFilter(*FCursor, text, false, false, false, false), std::exception);
  }
  // A refused text must leave no half-made filter in the cursor's list.
  EXPECT_TRUE(FCursor->Filters().empty());
  // A generated chain of thousands of ORs is refused plainly.
  std::string chain = "QTY = 0";
  for (int32_t i = 1; i < 3000; ++i) chain += " OR QTY = " + std::to_string(i);
  EXPECT_THROW(AddExpressionFilter(*FCursor, chain, false, false, false, false), std::exception);
}

}  // namespace
}  // namespace arca::test_support
