// A randomized test of the cursor against a model: a table of an integer primary key K, a unique
// text U (index ByU) and a text N with duplicates (ByN, and the case-insensitive ByNCI), on the
// smallest index pages with keys so long that the trees get three or four levels from fifty
// records. Random appends, modifies (key changes included) and deletes go through the cursor's
// write path; finds, locates, ranges, index changes and moves through its public operations. A map
// of RecordID to row predicts after every step each order walked both ways (the range applied on
// the active index), the record the cursor stands on and its BOF and EOF flags.
#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/components/engine_error.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "tests/dbengine/support/cursor_search_fixture.h"

namespace arca::test_support {
namespace {

constexpr uint8_t kByU = 1;
constexpr uint8_t kByN = 2;
constexpr uint8_t kByNCI = 3;
constexpr uint8_t kOrders[] = {kPrimaryIndexPos, kByU, kByN, kByNCI, kPhysicalIndexPos};

std::string OrderName(uint8_t Order) {
  switch (Order) {
    case kPrimaryIndexPos:
      return "Primary";
    case kByU:
      return "ByU";
    case kByN:
      return "ByN";
    case kByNCI:
      return "ByNCI";
    default:
      return "physical";
  }
}

// One record of the model; a K of 0 and an empty text are null fields.
struct TRow {
  int32_t K = 0;
  std::string U;
  std::string N;
  int32_t Slot = 0;

  std::vector<TTestValue> Values() const {
    return {K == 0 ? NullValue() : IntValue(K), U.empty() ? NullValue() : TextValue(U),
            N.empty() ? NullValue() : TextValue(N)};
  }
};

// The bookmark of physical order: the slot number as stored, little-endian.
std::string SlotBookmark(int32_t Slot) {
  uint8_t bytes[4];
  StoreFieldValue<int32_t>(bytes, Slot);
  return std::string(reinterpret_cast<const char*>(bytes), 4);
}

// A key of the model (kept by the model) and the record it belongs to.
struct TEntry {
  std::string_view Key;
  int32_t ID = 0;
};

// The table, the cursor's order, range and position as the operations should leave them.
class TCursorModel {
 public:
  explicit TCursorModel(const std::vector<TFieldDefinition>& Fields)
      : FIndexes{TModelIndex(Fields, {{1}}, true, false), TModelIndex(Fields, {{2}}, true, false),
                 TModelIndex(Fields, {{3}}, false, false),
                 TModelIndex(Fields, {{3}}, false, true)} {}

  std::map<int32_t, TRow> Rows;  // by RecordID; changed through Put and Erase only

  uint8_t Order = kPrimaryIndexPos;
  bool Ranged = false;
  std::string Low;
  std::string High;
  bool Bof = true;
  bool Eof = true;
  // The record the position designates (at a crack the boundary record); after a delete until
  // the repositioning, the deleted one.
  int32_t CurrentID = 0;
  TRow Current;

  const TModelIndex& Index(uint8_t Position) const { return FIndexes[Position]; }
  bool Unique(uint8_t Position) const { return Position <= kByU; }

  std::string Key(uint8_t Position, int32_t ID, const TRow& Row) const {
    if (Position == kPhysicalIndexPos) {
      std::string key(4, '\0');
      for (int b = 0; b < 4; ++b) key[size_t(b)] = char(uint32_t(Row.Slot) >> (24 - 8 * b));
      return key;
    }
    // The key fields, then for an index with duplicates the RecordID as the index stores it.
    std::string key = FIndexes[Position].Key(Row.Values(), 0, 1);
    if (!Unique(Position)) {
      const uint32_t biased = uint32_t(ID) ^ 0x80000000u;
      for (int b = 0; b < 4; ++b) key += char(biased >> (24 - 8 * b));
    }
    return key;
  }
  std::string CurrentKey() const { return Key(Order, CurrentID, Current); }

  void Put(int32_t ID, const TRow& Row) {
    Rows[ID] = Row;
    std::vector<std::string>& keys = FKeys[ID];
    keys.clear();
    for (uint8_t position : kOrders) keys.push_back(Key(position, ID, Row));
  }
  void Erase(int32_t ID) {
    Rows.erase(ID);
    FKeys.erase(ID);
  }

  // The keys in order, valid until the next Put or Erase.
  std::vector<TEntry> Sorted(uint8_t Position, bool WithRange) const {
    const size_t order =
        size_t(std::find(std::begin(kOrders), std::end(kOrders), Position) - std::begin(kOrders));
    std::vector<TEntry> entries;
    for (const auto& [id, keys] : FKeys) {
      const std::string_view key = keys[order];
      if (WithRange && (key < Low || key > High)) continue;
      entries.push_back({key, id});
    }
    std::sort(entries.begin(), entries.end(),
              [](const TEntry& a, const TEntry& b) { return a.Key < b.Key; });
    return entries;
  }
  std::vector<TEntry> Visible() const { return Sorted(Order, Ranged); }

  static std::vector<int32_t> IDs(const std::vector<TEntry>& Entries) {
    std::vector<int32_t> ids;
    for (const TEntry& entry : Entries) ids.push_back(entry.ID);
    return ids;
  }
  static size_t LowerBound(const std::vector<TEntry>& Visible, std::string_view Key) {
    return size_t(std::lower_bound(Visible.begin(), Visible.end(), Key,
                                   [](const TEntry& e, std::string_view k) { return e.Key < k; }) -
                  Visible.begin());
  }
  // The index of the current record among the visible ones, -1 when it is not one of them.
  int Pos(const std::vector<TEntry>& Visible) const {
    if (Bof && Eof) return -1;
    const size_t i = LowerBound(Visible, CurrentKey());
    return i < Visible.size() && Visible[i].ID == CurrentID ? int(i) : -1;
  }

  void Empty() {
    Bof = Eof = true;
    CurrentID = 0;
    Current = {};
  }
  void Place(const std::vector<TEntry>& Visible, size_t I, bool AtBof, bool AtEof) {
    CurrentID = Visible[I].ID;
    Current = Rows.at(CurrentID);
    Bof = AtBof;
    Eof = AtEof;
  }
  uint16_t CurrentResult() const {
    if (Bof && Eof) return ARCA_NOCURRREC;
    if (Bof) return ARCA_BOF;
    if (Eof) return ARCA_EOF;
    return 0;
  }

  // --- Moves ---
  void SetToBegin() {
    const auto v = Visible();
    v.empty() ? Empty() : Place(v, 0, true, false);
  }
  void SetToEnd() {
    const auto v = Visible();
    v.empty() ? Empty() : Place(v, v.size() - 1, false, true);
  }
  uint16_t Next() {
    const auto v = Visible();
    if (v.empty()) return Empty(), ARCA_EOF;
    if (Bof) return Place(v, 0, false, false), 0;
    const size_t i = size_t(Pos(v));
    if (i + 1 < v.size()) return Place(v, i + 1, false, false), 0;
    return Place(v, i, false, true), ARCA_EOF;
  }
  uint16_t Prior() {
    const auto v = Visible();
    if (v.empty()) return Empty(), ARCA_BOF;
    if (Eof) return Place(v, v.size() - 1, false, false), 0;
    const size_t i = size_t(Pos(v));
    if (i > 0) return Place(v, i - 1, false, false), 0;
    return Place(v, i, true, false), ARCA_BOF;
  }
  // Count records on from the designated one; running out stops on the boundary with its flag.
  void MoveBy(int Count) {
    const auto v = Visible();
    if (v.empty()) return Empty();
    const int target = Pos(v) + Count;
    if (target < 0) return Place(v, 0, true, false);
    if (target >= int(v.size())) return Place(v, v.size() - 1, false, true);
    Place(v, size_t(target), false, false);
  }
  bool SetToRecordNumber(int Value) {
    const auto v = Visible();
    if (v.empty()) return Empty(), false;
    if (Value < 1) return Place(v, 0, true, false), false;
    if (Value > int(v.size())) return Place(v, v.size() - 1, false, true), false;
    return Place(v, size_t(Value - 1), false, false), true;
  }

  // The seek of a whole key (SetToKey): a key outside the range lands on its first or last
  // record; an exact hit is taken; a miss moves only a soft seek, to the nearest following record
  // or, past the end, to the last one with EOF.
  bool SeekKey(const std::string& Key, bool Soft) {
    const auto v = Visible();
    if (v.empty()) return Empty(), false;
    if (Ranged && Key < Low) return Place(v, 0, false, false), false;
    if (Ranged && Key > High) return Place(v, v.size() - 1, false, false), false;
    const size_t i = LowerBound(v, Key);
    if (i < v.size() && v[i].Key == Key) return Place(v, i, false, false), true;
    if (!Soft) return false;
    if (i == v.size()) return Place(v, v.size() - 1, false, true), false;
    return Place(v, i, false, false), false;
  }
  // A prefix search: the first visible key not below the low-filled prefix, else the last one;
  // true when that key carries the prefix.
  bool SeekPrefix(const std::string& Filled, size_t Length) {
    const auto v = Visible();
    if (v.empty()) return Empty(), false;
    const size_t i = LowerBound(v, Filled);
    Place(v, std::min(i, v.size() - 1), false, false);
    return i < v.size() && v[i].Key.compare(0, Length, Filled, 0, Length) == 0;
  }
  // Find (and LocateByIndex on the active index): past the end the cursor ends on the last
  // visible record without flags.
  bool Find(const std::string& ProbeKey, bool Prefix, size_t Length, bool Soft) {
    if (Prefix) {
      std::string filled = ProbeKey.substr(0, Length);
      filled.resize(ProbeKey.size(), '\0');
      return SeekPrefix(filled, Length);
    }
    const bool found = SeekKey(ProbeKey, Soft);
    if (Eof && !Bof) {
      const auto v = Visible();
      Place(v, v.size() - 1, false, false);
    }
    return found;
  }

  // CompareFind: a soft seek of the whole key (of a unique index: true for an exact hit) or of
  // the key fields (of an index with duplicates: true when the record reached, the last one past
  // the end, does not sort above them); past the end the last visible record, without flags.
  bool CompareFind(const std::string& ProbeKey, bool Prefix, size_t Length) {
    if (!Prefix) return Find(ProbeKey, false, 0, true);
    std::string filled = ProbeKey.substr(0, Length);
    filled.resize(ProbeKey.size(), '\0');
    const auto v = Visible();
    if (v.empty()) return Empty(), false;
    const size_t i = std::min(LowerBound(v, filled), v.size() - 1);
    Place(v, i, false, false);
    return v[i].Key.compare(0, Length, filled, 0, Length) <= 0;
  }

  // The cursor finds its record again after its order, range or the table changed: cracks stay
  // cracks; a record is sought by its key, landing on the nearest following one or the last.
  // Physical order passes a deleted slot forward and, past the end, stops on the last live slot
  // with EOF.
  void Reposition() {
    const auto v = Visible();
    if (v.empty()) return Empty();
    if (Bof) return Place(v, 0, true, false);
    if (Eof) return Place(v, v.size() - 1, false, true);
    const size_t i = LowerBound(v, CurrentKey());
    if (i < v.size()) return Place(v, i, false, false);
    Place(v, v.size() - 1, false, Order == kPhysicalIndexPos);
  }

  // The index an append or modify of Row would violate (0 primary, 1 ByU), -1 none; Except is the
  // record the row replaces.
  int Violation(const TRow& Row, int32_t Except) const {
    for (uint8_t position : {kPrimaryIndexPos, kByU}) {
      const std::string key = Key(position, 0, Row);
      for (const auto& [id, row] : Rows)
        if (id != Except && Key(position, id, row) == key) return position;
    }
    return -1;
  }

 private:
  std::vector<TModelIndex> FIndexes;
  // Per record its key in each order of kOrders.
  std::map<int32_t, std::vector<std::string>> FKeys;
};

class CursorModelTest : public CursorSearchTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  static std::vector<TFieldDefinition> ModelFields() {
    return LayFields({{"K", dtInteger}, {"U", dtString, 0, 240}, {"N", dtString, 0, 200}});
  }

  // K primary, ByU unique, ByN and ByNCI with duplicates, on pages of 1024 bytes: the text keys
  // are so long that four fit on a page, and fifty records make trees of three or four levels.
  static void CreateModelTable(TDataDirectory& Directory, const std::string& Name,
                               const std::vector<TFieldDefinition>& Fields) {
    std::array<TIndexDefinition, kMaxIndexDefinitions> indexes = TestIndexes();
    indexes[kPrimaryIndexPos] = SecondaryIndex(Fields, "", {1}, true);
    indexes[kByU] = SecondaryIndex(Fields, "ByU", {2}, true);
    indexes[kByN] = SecondaryIndex(Fields, "ByN", {3}, false);
    indexes[kByNCI] = SecondaryIndex(Fields, "ByNCI", {3}, false);
    indexes[kByNCI].KeyCaseInsensitive = true;
    TDataTable* table = Directory.CreateDataTable(Name, 0, 1, 0, false, "", "model test", 1024, 512,
                                                  -1, static_cast<uint16_t>(Fields.size()),
                                                  Fields.data(), 3, indexes, false, false, false);
    Directory.CloseDataTable(table, true, false, false, false);
  }
};

// Drives the cursor and the model side by side and compares them after every step.
struct TModelRun {
  TModelRun(TDataCursor& Cursor, TCursorModel& Model, std::mt19937& Generator,
            std::map<uint8_t, TDataCursor*> OrderWalkers, TDataCursor& Ranged,
            TDataCursor& SourceCursor)
      : C(Cursor),
        M(Model),
        Random(Generator),
        Walkers(std::move(OrderWalkers)),
        RangedWalker(Ranged),
        Source(SourceCursor),
        Buffer(Cursor.RecordSize()) {}

  TDataCursor& C;
  TCursorModel& M;
  std::mt19937& Random;
  // A cursor per order walking it without range, and one that mirrors the range of C.
  std::map<uint8_t, TDataCursor*> Walkers;
  TDataCursor& RangedWalker;
  // A cursor on the primary index whose record SetToDataCursor seeks.
  TDataCursor& Source;
  std::vector<uint8_t> Buffer;
  std::string Trace;
  // The last range set: begin and end values (none: no buffer) and field counts.
  struct TRangeArgs {
    bool HasBegin = false, HasEnd = false;
    TRow Begin, End;
    int32_t BeginCount = 0, EndCount = 0;
  } Range;
  // A bookmark and the order it was taken in.
  uint8_t BookmarkOrder = kNoIndexPos;
  std::vector<uint8_t> Bookmark;

  int Pick(int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(Random); }
  std::string Letters(const std::string& Alphabet, int MinLength, int MaxLength) {
    std::string text;
    for (int i = Pick(MinLength, MaxLength); i > 0; --i)
      text += Alphabet[size_t(Pick(0, int(Alphabet.size()) - 1))];
    return text;
  }
  std::string RandomU() { return Pick(0, 14) == 0 ? std::string() : "u" + Letters("abcAB", 1, 4); }
  std::string RandomN() { return Letters("aAbB", 0, 2); }
  int32_t RandomK() { return Pick(0, 40) == 0 ? 0 : Pick(1, 300); }
  TRow RandomRow() { return {RandomK(), RandomU(), RandomN(), 0}; }
  // Values to search for: half of them those of a record.
  TRow Probe() {
    if (!M.Rows.empty() && Pick(0, 1) == 0) {
      auto it = M.Rows.begin();
      std::advance(it, Pick(0, int(M.Rows.size()) - 1));
      return it->second;
    }
    return RandomRow();
  }
  bool OnRecord() const { return !M.Bof && !M.Eof; }
  bool Physical() const { return M.Order == kPhysicalIndexPos; }

  std::vector<uint8_t> RowBuffer(const TRow& Row) {
    std::vector<uint8_t> buffer(C.RecordSize());
    C.InitRecord(buffer);
    CursorSearchTest::FillRecord(C, Row.Values(), buffer);
    return buffer;
  }
  TRow RowOf(std::span<const uint8_t> Record) {
    TRow row;
    uint8_t k[4] = {};
    bool blank = true;
    C.GetField(1, Record, k, blank);
    row.K = blank ? 0 : LoadFieldValue<int32_t>(k);
    for (uint16_t field : {uint16_t(2), uint16_t(3)}) {
      std::vector<uint8_t> text(C.GetFieldDefinition(field)->DataSize + 1u, 0);
      C.GetField(field, Record, text, blank);
      (field == 2 ? row.U : row.N) =
          blank ? std::string() : reinterpret_cast<const char*>(text.data());
    }
    return row;
  }

  // --- Checks ---
  static std::vector<int32_t> Walk(TDataCursor& Cursor, bool Forward, size_t Limit) {
    std::vector<int32_t> ids;
    std::vector<uint8_t> record(Cursor.RecordSize());
    Forward ? Cursor.SetToBegin() : Cursor.SetToEnd();
    while (ids.size() <= Limit &&
           (Forward ? Cursor.GetNextRecord(record) : Cursor.GetPriorRecord(record)) == 0)
      ids.push_back(RecordSlotID(record.data()));
    return ids;
  }
  void ExpectWalks(TDataCursor& Cursor, uint8_t Order, bool WithRange) {
    const std::vector<int32_t> expected = TCursorModel::IDs(M.Sorted(Order, WithRange));
    std::vector<int32_t> backward = Walk(Cursor, false, M.Rows.size());
    std::reverse(backward.begin(), backward.end());
    ASSERT_EQ(Walk(Cursor, true, M.Rows.size()), expected)
        << OrderName(Order) << (WithRange ? " in the range" : "") << " forward";
    ASSERT_EQ(backward, expected) << OrderName(Order) << (WithRange ? " in the range" : "")
                                  << " backward";
  }
  // The walks of every order (and of the range) run after each step that changed the table or
  // the range, and after every eighth other step, whose reads must not change what they show.
  void Check(bool Walks) {
    const auto v = M.Visible();
    ASSERT_EQ(C.IsBOF(), M.Bof);
    ASSERT_EQ(C.IsEOF(), M.Eof);
    ASSERT_EQ(C.RecordCount(), int32_t(v.size()));
    ASSERT_EQ(C.TotalRecordCount(), int32_t(M.Rows.size()));
    if (!(M.Bof && M.Eof)) {
      const int pos = M.Pos(v);
      ASSERT_GE(pos, 0) << "the model's record is not visible";
      const std::span<const uint8_t> current = C.CurrentRecordBuffer();
      ASSERT_EQ(RecordSlotID(current.data()), M.CurrentID);
      const TRow row = RowOf(current);
      ASSERT_EQ(row.K, M.Current.K);
      ASSERT_EQ(row.U, M.Current.U);
      ASSERT_EQ(row.N, M.Current.N);
      ASSERT_EQ(C.PhysicalRecordNumber(), M.Current.Slot);
      ASSERT_EQ(C.RecordNumber(), Physical() ? 0 : pos + 1);
      // The bookmark is the current key of the active index, or the slot in physical order.
      std::vector<uint8_t> bookmark(C.BookmarkSize());
      C.GetBookmark(bookmark);
      ASSERT_EQ(std::string(bookmark.begin(), bookmark.end()),
                Physical() ? SlotBookmark(M.Current.Slot) : M.CurrentKey());
    }
    ASSERT_EQ(C.GetCurrentRecord(Buffer, false), M.CurrentResult());
    if (!Walks) return;
    for (uint8_t order : kOrders) ExpectWalks(*Walkers.at(order), order, false);
    if (M.Ranged) ExpectWalks(RangedWalker, M.Order, true);
  }

  // --- Writes ---
  void Append() {
    TRow row = RandomRow();
    std::vector<uint8_t> buffer = RowBuffer(row);
    const int violation = M.Violation(row, 0);
    Trace = "append K " + std::to_string(row.K) + " U '" + row.U + "' N '" + row.N + "'";
    const TEngineErrorCode code =
        CursorErrorCode([&] { C.AppendRecord(buffer, true, true, false, false, false); });
    if (violation >= 0) {
      ASSERT_EQ(code, ARCA_KEYVIOL) << Trace;
      return;
    }
    ASSERT_EQ(code, 0) << Trace;
    row.Slot = RecordSlotNumber(buffer.data());
    // The cursor may have moved on: a record outside the range is not shown.
    const int32_t id = C.LastRecordID();
    ASSERT_EQ(M.Rows.count(id), 0u);
    M.Put(id, row);
    M.CurrentID = id;
    M.Current = row;
    M.Bof = M.Eof = false;
    M.Reposition();
  }
  void Modify() {
    if (!OnRecord()) return;
    const int32_t id = M.CurrentID;
    TRow row = M.Current;
    ASSERT_EQ(C.GetCurrentRecord(Buffer, true), 0);
    switch (Pick(0, 3)) {
      case 0:
        row.K = RandomK();
        break;
      case 1:
        row.U = RandomU();
        break;
      case 2:
        row.N = RandomN();
        break;
      default:
        row = {RandomK(), RandomU(), RandomN(), row.Slot};
    }
    CursorSearchTest::FillRecord(C, row.Values(), Buffer);
    const int violation = M.Violation(row, id);
    Trace = "modify " + std::to_string(id) + " to K " + std::to_string(row.K) + " U '" + row.U +
            "' N '" + row.N + "'";
    const TEngineErrorCode code =
        CursorErrorCode([&] { C.ModifyRecord(Buffer, true, true, false); });
    if (violation >= 0) {
      ASSERT_EQ(code, ARCA_KEYVIOL) << Trace;
      C.CancelRecord();
      return;
    }
    ASSERT_EQ(code, 0) << Trace;
    M.Put(id, row);
    M.Current = row;
    M.Reposition();
  }
  void Delete() {
    if (!OnRecord()) return;
    Trace = "delete " + std::to_string(M.CurrentID);
    ASSERT_EQ(C.GetCurrentRecord(Buffer, false), 0);
    ASSERT_EQ(CursorErrorCode([&] { C.DeleteRecord(Buffer, true); }), 0) << Trace;
    M.Erase(M.CurrentID);
    M.Reposition();
  }

  // --- Moves ---
  void Move() {
    switch (Pick(0, 9)) {
      case 0:
        Trace = "SetToBegin";
        C.SetToBegin();
        M.SetToBegin();
        break;
      case 1:
        Trace = "SetToEnd";
        C.SetToEnd();
        M.SetToEnd();
        break;
      case 2:
      case 3:
      case 4: {
        Trace = "GetNextRecord";
        const uint16_t expected = M.Next();
        ASSERT_EQ(C.GetNextRecord(Buffer), expected);
        if (expected == 0) {
          ASSERT_EQ(RecordSlotID(Buffer.data()), M.CurrentID);
        }
        break;
      }
      case 5:
      case 6: {
        Trace = "GetPriorRecord";
        const uint16_t expected = M.Prior();
        ASSERT_EQ(C.GetPriorRecord(Buffer), expected);
        if (expected == 0) {
          ASSERT_EQ(RecordSlotID(Buffer.data()), M.CurrentID);
        }
        break;
      }
      case 7: {
        // Physical order counts the slots its bitmap holds, deleted ones included: one at a time.
        const int count = Physical() ? (Pick(0, 1) ? 1 : -1) : Pick(1, 6) * (Pick(0, 1) ? 1 : -1);
        Trace = "MoveBy " + std::to_string(count);
        const uint8_t direction = count > 0 ? kDirectionForward : kDirectionBackward;
        {
          TDataCursor::TReadScope read(C);
          C.MoveBy(count);
          C.RefreshCurrentRecord(direction);
          C.VerifyCurrentRecord(direction);
        }
        M.MoveBy(count);
        break;
      }
      default: {
        // Physical order has no record numbers.
        if (Physical()) return;
        const int value = Pick(-1, int(M.Visible().size()) + 2);
        Trace = "SetToRecordNumber " + std::to_string(value);
        ASSERT_EQ(C.SetToRecordNumber(value), M.SetToRecordNumber(value)) << Trace;
      }
    }
  }

  // Find on the active index: exact or nearest, on the whole key, a field count or a leading
  // part of the text, from a record buffer or as key bytes.
  void Find() {
    if (Physical()) return;
    const TRow probe = Probe();
    const TModelIndex& index = M.Index(M.Order);
    const std::string probeKey = M.Key(M.Order, 0, probe);
    const bool text = M.Order != kPrimaryIndexPos;
    const int32_t count = Pick(0, 1);
    const uint16_t partial = text && count == 0 && Pick(0, 1) ? uint16_t(Pick(1, 3)) : 0;
    const bool soft = Pick(0, 1);
    const bool keyProvided = Pick(0, 1);
    const bool prefix = !M.Unique(M.Order) || partial > 0;
    const size_t length =
        index.FieldsLength(partial > 0 ? 0 : 1) + (partial > 0 ? partial + 1u : 0);
    Trace = "Find K " + std::to_string(probe.K) + " U '" + probe.U + "' N '" + probe.N +
            "' count " + std::to_string(count) + " partial " + std::to_string(partial) +
            (soft ? " soft" : "") + (keyProvided ? " key" : " record");
    // Now and then the SQL engine's soft seek of a whole record key instead.
    if (Pick(0, 7) == 0) {
      Trace =
          "CompareFind K " + std::to_string(probe.K) + " U '" + probe.U + "' N '" + probe.N + "'";
      ASSERT_EQ(C.CompareFind(RowBuffer(probe), 0),
                M.CompareFind(probeKey, !M.Unique(M.Order), index.FieldsLength(1)))
          << Trace;
      return;
    }
    std::vector<uint8_t> found(C.RecordSize());
    const bool result =
        keyProvided
            ? C.Find(true,
                     std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(probeKey.data()),
                                              probeKey.size()),
                     count, soft, partial, found)
            : C.Find(false, RowBuffer(probe), count, soft, partial, found);
    ASSERT_EQ(result, M.Find(probeKey, prefix, length, soft)) << Trace;
    ASSERT_EQ(RecordSlotID(found.data()), M.Bof && M.Eof ? 0 : M.CurrentID) << Trace;
  }

  // Locate on K, U or N (case-sensitive or not, with a leading part of N), through the index that
  // serves the field; another index than the active one only while no range is in effect.
  void Locate() {
    const TRow probe = Probe();
    uint16_t field = 0;
    uint8_t through = 0;
    bool caseInsensitive = false;
    switch (Pick(0, 3)) {
      case 0:
        field = 1;
        through = kPrimaryIndexPos;
        break;
      case 1:
        field = 2;
        through = kByU;
        break;
      case 2:
        field = 3;
        through = kByN;
        break;
      default:
        field = 3;
        through = kByNCI;
        caseInsensitive = true;
    }
    if (M.Ranged && through != M.Order) return;
    const uint16_t partial = field == 3 && Pick(0, 1) ? uint16_t(Pick(1, 2)) : 0;
    Trace = "Locate field " + std::to_string(field) + (caseInsensitive ? " ci" : "") + " K " +
            std::to_string(probe.K) + " U '" + probe.U + "' N '" + probe.N + "' partial " +
            std::to_string(partial);
    TDataCursor::TKeyFields fields{};
    fields[0] = field;
    std::vector<uint8_t> found(C.RecordSize());
    const bool result = C.Locate(1, fields, RowBuffer(probe), caseInsensitive, partial, found);

    // The search in the index that serves the field, as Find does it there.
    const TModelIndex& index = M.Index(through);
    const std::string probeKey = M.Key(through, 0, probe);
    const bool prefix = !M.Unique(through) || partial > 0;
    const size_t length =
        index.FieldsLength(partial > 0 ? 0 : 1) + (partial > 0 ? partial + 1u : 0);
    bool expected = false;
    if (through == M.Order) {
      expected = M.Find(probeKey, prefix, length, partial > 0);
    } else {
      // In another index: a record found becomes current in the cursor's own order; a miss leaves
      // the position alone.
      TCursorModel other = M;
      other.Order = through;
      other.Ranged = false;
      other.Bof = other.Eof = true;
      expected = other.Find(probeKey, prefix, length, partial > 0);
      if (expected) {
        const auto v = M.Visible();
        M.CurrentID = other.CurrentID;
        M.Current = other.Current;
        M.Bof = M.Eof = false;
        ASSERT_GE(M.Pos(v), 0);
      }
    }
    ASSERT_EQ(result, expected) << Trace;
    if (result) {
      ASSERT_EQ(RecordSlotID(found.data()), M.CurrentID) << Trace;
    }
  }

  // --- Ranges and orders ---
  // The range key of the model: a whole key of a unique index, else the fields with the RecordID
  // filled low (begin) or high (end); no buffer is the key of null fields.
  std::string RangeKey(bool Has, const TRow& Values, bool End) const {
    const TModelIndex& index = M.Index(M.Order);
    std::string key = M.Key(M.Order, 0, Has ? Values : TRow{});
    if (!Has) key.assign(key.size(), '\0');
    if (!M.Unique(M.Order)) {
      const size_t fields = index.FieldsLength(1);
      key.replace(fields, std::string::npos, key.size() - fields, End ? '\xff' : '\0');
    }
    return key;
  }
  void ApplyRange(TDataCursor& Cursor) {
    const std::vector<uint8_t> begin =
        Range.HasBegin ? RowBufferOf(Cursor, Range.Begin.Values()) : std::vector<uint8_t>{};
    const std::vector<uint8_t> end =
        Range.HasEnd ? RowBufferOf(Cursor, Range.End.Values()) : std::vector<uint8_t>{};
    Cursor.SetRange(false, begin, Range.BeginCount, end, Range.EndCount);
  }
  static std::vector<uint8_t> RowBufferOf(TDataCursor& Cursor,
                                          const std::vector<TTestValue>& Values) {
    return CursorSearchTest::RecordWith(Cursor, Values);
  }
  void SetRange() {
    if (Physical()) return;
    // Bounds from two probes in either order, now and then left out.
    TRow low = Probe();
    TRow high = Probe();
    if (Pick(0, 3) != 0 && M.Key(M.Order, 0, high) < M.Key(M.Order, 0, low)) std::swap(low, high);
    Range.HasBegin = Pick(0, 7) != 0;
    Range.HasEnd = Pick(0, 7) != 0;
    Range.Begin = low;
    Range.End = high;
    Range.BeginCount = Pick(0, 1);
    Range.EndCount = Pick(0, 1);
    Trace = "SetRange on " + OrderName(M.Order) + " from " +
            (Range.HasBegin ? "K " + std::to_string(low.K) + " U '" + low.U + "' N '" + low.N + "'"
                            : std::string("nothing")) +
            " to " +
            (Range.HasEnd ? "K " + std::to_string(high.K) + " U '" + high.U + "' N '" + high.N + "'"
                          : std::string("nothing"));
    ApplyRange(C);
    M.Ranged = true;
    M.Low = RangeKey(Range.HasBegin, Range.Begin, false);
    M.High = RangeKey(Range.HasEnd, Range.End, true);
    M.Reposition();
    RangedWalker.SetIndexPos(M.Order);
    ApplyRange(RangedWalker);
  }
  void ResetRange() {
    if (Physical()) return;
    Trace = "ResetRange";
    C.ResetRange();
    M.Ranged = false;
    M.Reposition();
  }
  void SetIndexPos() {
    const uint8_t order = kOrders[Pick(0, 4)];
    Trace = "SetIndexPos " + OrderName(order);
    C.SetIndexPos(order);
    if (order == M.Order) return;
    M.Order = order;
    M.Ranged = false;
    M.Reposition();
  }

  // SetToDataCursor onto the record another cursor stands on; one out of the range is not found
  // (the seek has then put the cursor on the range's first or last record).
  void SetToDataCursor() {
    if (M.Rows.empty()) return;
    const int number = Pick(1, int(M.Rows.size()));
    ASSERT_TRUE(Source.SetToRecordNumber(number));
    const auto all = M.Sorted(kPrimaryIndexPos, false);
    const int32_t id = all[size_t(number - 1)].ID;
    Trace = "SetToDataCursor on " + std::to_string(id);
    const TEngineErrorCode code = CursorErrorCode([&] { C.SetToDataCursor(Source); });
    const bool visible = M.SeekKey(M.Key(M.Order, id, M.Rows.at(id)), false);
    ASSERT_EQ(code, visible ? 0 : ARCA_RECNOTFOUND) << Trace;
  }

  // Takes a bookmark, or seeks the one taken in this order (its record may be gone or changed).
  void UseBookmark() {
    if (Physical()) return;
    if (BookmarkOrder != M.Order || Pick(0, 2) == 0) {
      if (!OnRecord()) return;
      Trace = "GetBookmark";
      Bookmark.assign(C.BookmarkSize(), 0);
      C.GetBookmark(Bookmark);
      BookmarkOrder = M.Order;
      return;
    }
    Trace = "seek the bookmark";
    bool found = false;
    {
      TDataCursor::TReadScope read(C);
      found = C.SetToKey(Bookmark.data(), false);
      C.RefreshCurrentRecord(kDirectionForward);
      C.VerifyCurrentRecord(kDirectionForward);
    }
    ASSERT_EQ(found, M.SeekKey(std::string(Bookmark.begin(), Bookmark.end()), false)) << Trace;
  }

  // One random operation; true when it may have changed the table or the range.
  bool Step() {
    const int size = int(M.Rows.size());
    const int appends = size < 30 ? 25 : (size > 70 ? 6 : 14);
    const int deletes = size > 70 ? 25 : (size < 30 ? 4 : 10);
    int pick = Pick(0, 99);
    if ((pick -= appends) < 0) return Append(), true;
    if ((pick -= deletes) < 0) return Delete(), true;
    if ((pick -= 10) < 0) return Modify(), true;
    if ((pick -= 5) < 0) return SetRange(), true;
    if ((pick -= 12) < 0) return Find(), false;
    if ((pick -= 6) < 0) return Locate(), false;
    if ((pick -= 4) < 0) return ResetRange(), false;
    if ((pick -= 7) < 0) return SetIndexPos(), false;
    if ((pick -= 3) < 0) return SetToDataCursor(), false;
    if ((pick -= 3) < 0) return UseBookmark(), false;
    return Move(), false;
  }
};

TEST_P(CursorModelTest, RandomOperationsFollowTheModel) {
  TDataDirectory& folder = OpenFolder(*FSession);
  const std::vector<TFieldDefinition> fields = ModelFields();
  CreateModelTable(folder, "Model", fields);
  auto cursor = OpenCursor(folder, "Model");
  cursor->SetIndexPos(kPrimaryIndexPos);
  std::map<uint8_t, std::unique_ptr<TDataCursor>> walkers;
  std::map<uint8_t, TDataCursor*> walkerPointers;
  for (uint8_t order : kOrders) {
    walkers[order] = OpenCursor(folder, "Model");
    walkers[order]->SetIndexPos(order);
    walkerPointers[order] = walkers[order].get();
  }
  auto ranged = OpenCursor(folder, "Model");
  auto source = OpenCursor(folder, "Model");
  source->SetIndexPos(kPrimaryIndexPos);

  std::mt19937 random(GetParam());
  TCursorModel model(fields);
  TModelRun run{*cursor, model, random, walkerPointers, *ranged, *source};
  cursor->SetToBegin();
  for (int i = 0; i < 45; ++i) {
    run.Append();
    ASSERT_FALSE(HasFatalFailure());
  }
  ASSERT_NO_FATAL_FAILURE(run.Check(true));
  for (int step = 0; step < 300; ++step) {
    run.Trace.clear();
    const bool changed = run.Step();
    ASSERT_FALSE(HasFatalFailure()) << "step " << step << ": " << run.Trace;
    SCOPED_TRACE("step " + std::to_string(step) + ": " + run.Trace + " (order " +
                 OrderName(model.Order) + (model.Ranged ? ", ranged" : "") + ")");
    ASSERT_NO_FATAL_FAILURE(run.Check(changed || step % 8 == 0));
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, CursorModelTest, ::testing::Values(1u, 2u, 3u),
                         [](const auto& info) { return "Seed" + std::to_string(info.param); });

}  // namespace
}  // namespace arca::test_support
