// The record write path: random writes against a model of the table's three indexes, the undo of
// writes that fail (key violations, failing file writes, a failing after-trigger), counters,
// triggers, the error hook's answers, the stale-record checks, defaults and validity checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dbengine/components/engine_error.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/engine_hooks.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/tablefiles/index_page.h"
#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/date_time_values.h"
#include "dbengine/storage/values/value_text.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/silent_abort.h"
#include "tests/dbengine/support/data_cursor_fixture.h"

namespace arca::test_support {
namespace {

// The tests start counters at or just below this value, so that the next one handed out has to
// wrap to 1.
constexpr int32_t kMaxInt = 2147483647;

// A row of the model table: K the primary key, U unique, N with duplicates.
struct TRow {
  int32_t K = 0;
  std::string U;
  std::string N;
  // Compares K, U and N together, so whole vectors of rows can be checked with one EXPECT_EQ.
  bool operator==(const TRow&) const = default;
};
// RecordID to row.
using TModel = std::map<int32_t, TRow>;

// Reads the file through its own stream, apart from the engine, so it shows what has been written
// out and not what a cursor still holds in memory. A path that does not open gives an empty
// vector, not an error.
std::vector<uint8_t> FileBytes(const std::string& Path) {
  std::ifstream file(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class CursorWriteTest : public DataCursorTest {
 protected:
  // Field numbers count from 1 in this order: K is 1, U is 2 and N is 3, which the helpers below
  // and the index definitions rely on.
  static std::vector<TFieldDefinition> ModelFields() {
    return LayFields({{"K", dtInteger}, {"U", dtString, 0, 60}, {"N", dtString, 0, 60}});
  }

  // Creates and closes a table with the given primary index (the automatic one when its key
  // size is 0) and secondary indexes.
  static void CreateWith(TDataDirectory& Directory, const std::string& Name,
                         const std::vector<TFieldDefinition>& Fields,
                         const TIndexDefinition& Primary,
                         const std::vector<TIndexDefinition>& Secondary = {},
                         int32_t LastAutoIncID = -1, int32_t IndexPageSize = 1024) {
    // The array starts from the support code's definitions, so a Primary with key size 0 simply
    // leaves the entry at kPrimaryIndexPos as it is.
    std::array<TIndexDefinition, kMaxIndexDefinitions> indexes = TestIndexes();
    if (Primary.KeySize != 0) indexes[kPrimaryIndexPos] = Primary;
    // Position 0 belongs to the primary index, so Secondary[0] lands at position 1 and
    // Secondary[1] at 2. These are the positions WalkIndex and TreeDepth are called with.
    for (size_t i = 0; i < Secondary.size(); ++i) indexes[i + 1] = Secondary[i];
    TDataTable* table = Directory.CreateDataTable(
        Name, 0, 1, 2, false, "", "write test", IndexPageSize, 512, LastAutoIncID,
        static_cast<uint16_t>(Fields.size()), Fields.data(), static_cast<uint8_t>(Secondary.size()),
        indexes, false, false, false);
    Directory.CloseDataTable(table, true, false, false, false);
  }

  // K primary, U unique ("ByUnique"), N with duplicates ("ByName"); the long string keys make
  // trees of three levels from a few hundred records.
  static void CreateModelTable(TDataDirectory& Directory, const std::string& Name) {
    const std::vector<TFieldDefinition> fields = ModelFields();
    // The primary definition comes from the same helper under an empty name; a violation of it is
    // still reported as "Primary", which TRandomWriter::Write checks.
    CreateWith(Directory, Name, fields, SecondaryIndex(fields, "", {1}, true),
               {SecondaryIndex(fields, "ByUnique", {2}, true),
                SecondaryIndex(fields, "ByName", {3}, false)});
  }

  // --- Field values ---
  static void PutInt(TDataCursor& Cursor, std::span<uint8_t> Buffer, uint16_t Field,
                     int32_t Value) {
    uint8_t bytes[4];
    // PutField takes the raw bytes of the field, so the integer is laid out in a local array
    // first.
    StoreFieldValue<int32_t>(bytes, Value);
    Cursor.PutField(Field, Buffer, bytes, false, false);
  }
  static void PutText(TDataCursor& Cursor, std::span<uint8_t> Buffer, uint16_t Field,
                      const std::string& Text) {
    // The span is one byte longer than the text to take in the terminating zero that c_str()
    // guarantees; an empty string is therefore passed as one zero byte, not as an empty span.
    Cursor.PutField(
        Field, Buffer,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Text.c_str()), Text.size() + 1),
        false, false);
  }
  // A blank field and a stored 0 can both come back as 0; pass Blank where the difference matters,
  // as the auto-increment test does.
  static int32_t GetInt(TDataCursor& Cursor, std::span<const uint8_t> Buffer, uint16_t Field,
                        bool* Blank = nullptr) {
    uint8_t bytes[4] = {};
    bool blank = true;
    Cursor.GetField(Field, Buffer, bytes, blank);
    if (Blank != nullptr) *Blank = blank;
    return LoadFieldValue<int32_t>(bytes);
  }
  static std::string GetText(TDataCursor& Cursor, std::span<const uint8_t> Buffer, uint16_t Field) {
    // The extra zeroed byte leaves a terminator behind a value that fills its whole DataSize,
    // since the result is read as a C string.
    std::vector<uint8_t> bytes(Cursor.GetFieldDefinition(Field)->DataSize + 1u, 0);
    bool blank = true;
    Cursor.GetField(Field, Buffer, bytes, blank);
    return blank ? std::string() : std::string(reinterpret_cast<const char*>(bytes.data()));
  }

  // InitRecord has to come before the fields are put in, because it fills the record with its
  // defaults and would overwrite them.
  static std::vector<uint8_t> RowBuffer(TDataCursor& Cursor, const TRow& Row) {
    std::vector<uint8_t> buffer(Cursor.RecordSize());
    Cursor.InitRecord(buffer);
    PutRow(Cursor, buffer, Row);
    return buffer;
  }
  // Stores the three fields and nothing else. An edit started from a copy made by Position thus
  // keeps the slot number and hash in its header, which the stale-record checks need.
  static void PutRow(TDataCursor& Cursor, std::span<uint8_t> Buffer, const TRow& Row) {
    PutInt(Cursor, Buffer, 1, Row.K);
    PutText(Cursor, Buffer, 2, Row.U);
    PutText(Cursor, Buffer, 3, Row.N);
  }
  static TRow RowOf(TDataCursor& Cursor, std::span<const uint8_t> Buffer) {
    return {GetInt(Cursor, Buffer, 1), GetText(Cursor, Buffer, 2), GetText(Cursor, Buffer, 3)};
  }

  // --- Writes ---
  static void Append(TDataCursor& Cursor, std::vector<uint8_t>& Buffer) {
    // The fourth flag after the buffer is SkipAutoInc; it is off here, so a blank auto-increment
    // field takes the next counter value.
    Cursor.AppendRecord(Buffer, true, true, false, false, false);
  }
  // Positions the cursor (on its primary index, integer key K) on the record of key K and gives
  // its copy; with Lock the edit begins (LastRecord, and the pessimistic lock).
  static std::vector<uint8_t> Position(TDataCursor& Cursor, int32_t K, bool Lock) {
    std::vector<uint8_t> buffer(Cursor.RecordSize());
    // The buffer first serves as the search argument: only K is filled in, and GetKeyValues builds
    // the key from it. The copy of the found record later overwrites it.
    PutInt(Cursor, buffer, 1, K);
    TKeyBuffer key{};
    Cursor.IndexKeys().GetKeyValues(buffer.data(), key.data());
    {
      // The search runs inside its own read scope, which ends with this block, before the record
      // is copied and perhaps locked.
      TDataCursor::TReadScope read(Cursor);
      Cursor.RefreshRangeAndFilters();
      EXPECT_TRUE(Cursor.SetToKey(key.data(), false)) << "no record of key " << K;
      Cursor.RefreshCurrentRecord(kDirectionNone);
    }
    EXPECT_EQ(0, Cursor.GetCurrentRecord(buffer, false));
    // The second fetch, with true, is what begins the edit: LastRecord then holds the record as it
    // was before the change. The caller must end the edit with a write or CancelRecord, or the
    // lock stays.
    if (Lock) {
      EXPECT_EQ(0, Cursor.GetCurrentRecord(buffer, true));
    }
    return buffer;
  }

  // --- Reading the table back ---
  static int32_t SlotRecordID(TDataCursor& Cursor, int32_t Number, TRow* Row = nullptr) {
    // The pointer stays null if the slot cannot be read; the function then returns 0, which also
    // shows up as a mismatch in the ID list of WalkIndex.
    TRecord* record = nullptr;
    EXPECT_TRUE(Cursor.GetRecord(Number, false, kDirectionNone, record, true));
    if (record == nullptr) return 0;
    const int32_t id = record->ID();
    EXPECT_EQ(kRecordLive, record->Status()) << "slot " << Number;
    if (Row != nullptr) *Row = RowOf(Cursor, RecordSpan(*record));
    // The ID and the row are copied out before the record is handed back, because the pointer must
    // not be used after this call.
    Cursor.PutRecord(record);
    return id;
  }
  // The span points into the record's own buffer and is good only while that record is held.
  static std::span<const uint8_t> RecordSpan(const TRecord& Record) {
    return {Record.Buffer(), static_cast<size_t>(Record.Size())};
  }

  // The RecordIDs in the order of index Position, walked along its leaves, with the rows met; the
  // tree must pass its own check.
  static std::vector<int32_t> WalkIndex(TDataCursor& Walker, uint8_t Position,
                                        std::vector<TRow>* Rows = nullptr) {
    // The index is selected before the read scope opens and the tree is built, as the tree works
    // on the cursor's current index pages and keys.
    Walker.SelectIndex(Position);
    TDataCursor::TReadScope read(Walker);
    std::vector<int32_t> ids;
    TIndexTree tree(Walker.IndexPages(), Walker.IndexKeys());
    std::unique_ptr<TPage> page = Walker.CreatePage();
    TLeafPosition at;
    if (tree.FirstKey(*page, at)) {
      // The slot and sequence number carry the position in the leaves from one NextKey call to the
      // next, and the page is reused for each leaf. The index entry's record number is the
      // physical slot, which SlotRecordID turns into a RecordID.
      int32_t slot = at.KeyCounter;
      int32_t sequence = at.SequenceNumber;
      for (bool more = true; more;) {
        TRow row;
        ids.push_back(SlotRecordID(Walker, page->GetRecordNumber(slot), &row));
        if (Rows != nullptr) Rows->push_back(row);
        bool moved = false;
        bool retry = false;
        more = tree.NextKey(*page, sequence, moved, retry, slot);
        // Nothing writes to the table during the walk, so a request to retry counts as a failure.
        EXPECT_FALSE(retry);
      }
    }
    const int32_t root = Walker.GetRootPageNumber();
    // Checks both directions: an empty table must have no root page, and a table with records must
    // have one in each index walked.
    EXPECT_EQ(root == 0, Walker.TotalRecordCount() == 0) << "index " << int(Position);
    if (root != 0) {
      // The page check starts at the root and is given the live record count and the number of
      // physical slots. It is skipped for an empty tree, which has no page to start from.
      EXPECT_TRUE(tree.VerifyIndexPage(root, nullptr, Walker.TotalRecordCount(),
                                       Walker.DataTable()->PhysicalRecordsUsed()))
          << "index " << int(Position);
    }
    // The walker goes back to the primary index whichever one was walked, so the checks can be run
    // in any order.
    Walker.SelectIndex(kPrimaryIndexPos);
    return ids;
  }

  // Levels of the tree of index Position.
  static int TreeDepth(TDataCursor& Walker, uint8_t Position) {
    // Follows the first entry of each page from the root down and counts the pages. Root, inner
    // page and leaf give 3; a lone leaf gives 1; an empty tree gives 0. One path is enough because
    // the leaves of a balanced tree lie at one depth.
    Walker.SelectIndex(Position);
    TDataCursor::TReadScope read(Walker);
    int depth = 0;
    for (int32_t number = Walker.GetRootPageNumber(); number != 0; ++depth) {
      TPage* page = nullptr;
      if (!Walker.GetPage(number, page)) break;
      // In an inner page the record number of an entry is the number of the child page. Setting 0
      // at a leaf ends the loop after the leaf itself has been counted.
      number = page->IsLeaf() ? 0 : page->GetRecordNumber(1);
      // The next page number must be read before the page is given back.
      Walker.PutPage(page);
    }
    Walker.SelectIndex(kPrimaryIndexPos);
    return depth;
  }

  // Every index of the model table holds exactly the model's records in its order.
  static void ExpectIndexesMatch(TDataCursor& Walker, const TModel& Model) {
    std::vector<std::pair<int32_t, TRow>> rows(Model.begin(), Model.end());
    // The lambda refers to rows by reference, so each call gives the IDs in the order of the
    // latest sort.
    auto ids = [&rows] {
      std::vector<int32_t> result;
      for (const auto& [id, row] : rows) result.push_back(id);
      return result;
    };
    std::vector<TRow> walked;
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.second.K < b.second.K; });
    // The primary walk also collects the rows, so the stored field contents are compared as well;
    // the two secondary walks compare the order of the IDs only.
    EXPECT_EQ(ids(), WalkIndex(Walker, 0, &walked));
    std::vector<TRow> expected;
    for (const auto& [id, row] : rows) expected.push_back(row);
    EXPECT_EQ(expected, walked);
    // The U values sort as text, not by number: "u10" comes before "u2".
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.second.U < b.second.U; });
    EXPECT_EQ(ids(), WalkIndex(Walker, 1));
    // Equal names must stand in RecordID order. If records 7 and 3 both hold "n4", the index has
    // to give 3 and then 7.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
      return a.second.N != b.second.N ? a.second.N < b.second.N : a.first < b.first;
    });
    EXPECT_EQ(ids(), WalkIndex(Walker, 2));
    EXPECT_EQ(static_cast<int32_t>(Model.size()), Walker.TotalRecordCount());
  }

  // --- The random writer ---
  // Random appends, modifies and deletes against the model. A write the model expects to violate
  // a key must fail with ARCA_KEYVIOL naming the index; BeforeWrite runs just before every other
  // write (the fault tests make file writes fail there), and the model takes a write that
  // succeeded.
  struct TRandomWriter {
    // The struct holds references only, so the cursor, model and generator must outlive it. It is
    // filled as an aggregate, so the order of the members is the order of the values in the tests'
    // braces.
    TDataCursor& Cursor;
    TModel& Model;
    std::mt19937& Random;
    // Out of ten writes: appends, then modifies; the rest deletes.
    int Appends = 5;
    // With 5 and 3, a draw of 0 to 4 appends, 5 to 7 modifies, and 8 or 9 deletes.
    int Modifies = 3;

    // Both bounds are included. The standard fixes the generator's numbers but not how the
    // distribution maps them, so a seed may give other rows under another standard library.
    int32_t Pick(int32_t Low, int32_t High) {
      return std::uniform_int_distribution<int32_t>(Low, High)(Random);
    }
    // Some hundred records over 2000 possible K and U values make collisions common enough to
    // test, and ten names give long runs of duplicates. The braced list is evaluated left to
    // right, so the draws keep a fixed order.
    TRow RandomRow() {
      return {Pick(1, 2000), "u" + std::to_string(Pick(1, 2000)), "n" + std::to_string(Pick(0, 9))};
    }
    // The index the row would violate: 0 primary, 1 ByUnique, -1 none; Except is the record the
    // row replaces.
    int Violation(const TRow& Row, int32_t Except) const {
      for (const auto& [id, row] : Model)
        if (id != Except && row.K == Row.K) return 0;
      for (const auto& [id, row] : Model)
        if (id != Except && row.U == Row.U) return 1;
      return -1;
    }
    // The model must not be empty: with no records Pick would get the range 0 to -1, which the
    // distribution does not allow. Step appends in that case and does not come here.
    int32_t RandomRecord() {
      auto it = Model.begin();
      std::advance(it, Pick(0, static_cast<int32_t>(Model.size()) - 1));
      return it->first;
    }

    // Returns the engine error code of the write (0 for success); Files are the paths whose
    // bytes a key violation must leave alone.
    TEngineErrorCode Step(const std::function<void()>& BeforeWrite,
                          const std::vector<std::string>& Files = {}) {
      // An empty model forces kind 0, an append, because there is nothing to modify or delete.
      const int kind = Model.empty() ? 0 : Pick(0, 9);
      if (kind < Appends) {
        const TRow row = RandomRow();
        std::vector<uint8_t> buffer = RowBuffer(Cursor, row);
        // The outcome is predicted from the model before the call, while the model still matches
        // the table.
        const int violation = Violation(row, 0);
        return Write([&] { Append(Cursor, buffer); }, violation, BeforeWrite, Files,
                     [&] {
                       // A successful append leaves the cursor on the new record, so its ID can be
                       // read there and used as the model's key.
                       Model[Cursor.CurrentRecord()->ID()] = row;
                       // The append also writes the slot number into the caller's buffer, so the
                       // buffer can serve as the record's copy afterwards.
                       EXPECT_EQ(Cursor.CurRecordNumber(), RecordSlotNumber(buffer.data()));
                     });
      }
      const int32_t id = RandomRecord();
      // This is a copy: the model keeps the old row until the write has succeeded and Apply runs.
      TRow row = Model[id];
      const bool modify = kind < Appends + Modifies;
      // Positioning needs the old K, so it must come before the random changes to row. Only a
      // modify begins an edit here; a delete works from a plain copy.
      std::vector<uint8_t> buffer = Position(Cursor, row.K, modify);
      if (modify) {
        // K changes in at most one modify of three, U and N in at most one of two. Some modifies
        // therefore leave every key as it was, and the index file is then not written.
        if (Pick(0, 2) == 0) row.K = Pick(1, 2000);
        if (Pick(0, 1) == 0) row.U = "u" + std::to_string(Pick(1, 2000));
        if (Pick(0, 1) == 0) row.N = "n" + std::to_string(Pick(0, 9));
        PutRow(Cursor, buffer, row);
        // The record's own ID is excluded from the check, so keeping its K or U is not taken for a
        // duplicate.
        const TEngineErrorCode code =
            Write([&] { Cursor.ModifyRecord(buffer, true, true, false); }, Violation(row, id),
                  BeforeWrite, Files, [&] { Model[id] = row; });
        // A modify that failed leaves the edit open. Without this the record would stay locked for
        // the steps that follow.
        if (code != 0) Cursor.CancelRecord();
        return code;
      }
      // Removing a record cannot break a key, so no violation is expected; the model drops the row
      // only after success.
      return Write([&] { Cursor.DeleteRecord(buffer, true); }, -1, BeforeWrite, Files,
                   [&] { Model.erase(id); });
    }

    TEngineErrorCode Write(const std::function<void()>& Call, int Violation,
                           const std::function<void()>& BeforeWrite,
                           const std::vector<std::string>& Files,
                           const std::function<void()>& Apply) {
      // On this path BeforeWrite is not called, so a fault is never injected into a write that is
      // due to fail anyway, and Apply is not called either.
      if (Violation >= 0) {
        std::vector<std::vector<uint8_t>> before;
        for (const std::string& path : Files) before.push_back(FileBytes(path));
        try {
          Call();
          ADD_FAILURE() << "no key violation";
        } catch (const EArcaEngineError& e) {
          EXPECT_EQ(ARCA_KEYVIOL, e.ErrorCode());
          EXPECT_EQ(Violation == 0 ? "Primary" : "ByUnique", e.ErrorIndexName());
        }
        for (size_t i = 0; i < Files.size(); ++i)
          EXPECT_EQ(before[i], FileBytes(Files[i])) << Files[i] << " changed";
        return ARCA_KEYVIOL;
      }
      // Runs as late as possible, after the positioning and locking, so that what the hook records
      // is the state just before the write.
      if (BeforeWrite) BeforeWrite();
      const TEngineErrorCode code = CursorErrorCode(Call);
      if (code == 0) Apply();
      return code;
    }
  };
};

// --- Random writes against the model ---

TEST_F(CursorWriteTest, RandomWritesKeepEveryIndexEqualToTheModel) {
  // The automatic checks come after each batch of 25 writes, through a second cursor, so that
  // reading the indexes does not move the cursor that writes.
  TDataDirectory& directory = OpenFolder(*FSession);
  CreateModelTable(directory, "model");
  const std::vector<std::string> files = {FilePath("model.dat"), FilePath("model.idx")};
  TModel model;
  // The fixed seed makes a failing run repeatable.
  std::mt19937 random(20240611);
  {
    auto cursor = OpenCursor(directory, "model");
    auto walker = OpenCursor(directory, "model");
    // With 7 and 2, seven writes of ten append, two modify and one deletes, so the table grows.
    TRandomWriter writer{*cursor, model, random, 7, 2};
    int violations = 0;
    size_t largest = 0;
    int depth = 0;
    for (int batch = 0; batch < 60; ++batch) {
      // The table grows to some hundred records, then shrinks again.
      if (batch == 36) {
        // Two appends, two modifies and six deletes out of ten. The first 36 batches make 900
        // writes; the remaining 24 make 600, enough to bring the table well below half its peak.
        writer.Appends = 2;
        writer.Modifies = 2;
      }
      SCOPED_TRACE("batch " + std::to_string(batch));
      for (int step = 0; step < 25; ++step) {
        // Key violations are checked against the files' bytes now and then: reading them is slow.
        const bool checkFiles = step % 5 == 0;
        const TEngineErrorCode code =
            writer.Step({}, checkFiles ? files : std::vector<std::string>{});
        // A key violation is a normal outcome here, as Step has already checked it; any other code
        // stops the test.
        ASSERT_TRUE(code == 0 || code == ARCA_KEYVIOL) << code;
        if (code != 0) ++violations;
      }
      ExpectIndexesMatch(*walker, model);
      // One wrong write would make every later comparison fail too, so the test stops at the first
      // batch that differs.
      if (HasFailure()) return;
      largest = std::max(largest, model.size());
      depth = std::max(depth, TreeDepth(*walker, 2));
    }
    // These limits guard the test itself: a change of seed or value ranges that gave few
    // violations, a small table, a flat tree or no shrinking would otherwise pass without testing
    // much.
    EXPECT_GT(violations, 20);
    EXPECT_GT(largest, 300u);
    EXPECT_GE(depth, 3);
    EXPECT_LT(model.size(), largest / 2);
  }
  // What reached the files is the same table.
  auto walker = OpenCursor(directory, "model");
  ExpectIndexesMatch(*walker, model);
}

// --- Failed writes leave the table as it was ---

class CursorWriteFaultTest : public CursorWriteTest {
 protected:
  // A table of the model in the in-memory database over files whose writes can be made to fail.
  TDataDirectory& CreateFaultyTable() {
    // With true the folder is opened in the in-memory database.
    TDataDirectory& directory = OpenFolder(*FSession, true);
    const std::string base = directory.Directory() + "faulty";
    // Both files must be registered under the table's names before the table is created, so that
    // creating and opening it uses these files.
    FData = RegisterCountingFile(Engine(), base + Engine().DataExtension());
    FIndex = RegisterCountingFile(Engine(), base + Engine().IndexExtension());
    CreateModelTable(directory, "faulty");
    return directory;
  }
  // Asks for the first 1 << 20 = 1048576 bytes, so a comparison covers a file only up to that
  // size.
  static std::vector<uint8_t> Contents(TCountingMemoryFile& File) { return File.Peek(0, 1 << 20); }

  // Plain pointers that the fixture does not delete; they are null until CreateFaultyTable has
  // run.
  TCountingMemoryFile* FData = nullptr;
  TCountingMemoryFile* FIndex = nullptr;
};

// Each injected failure must leave the table equal to the model, not just return an error. Runs
// the same random writer as the plain test, with its default mix of five appends, three modifies
// and two deletes.
TEST_F(CursorWriteFaultTest, WritesWhoseFileWritesFailLeaveTheTableAsItWas) {
  TDataDirectory& directory = CreateFaultyTable();
  TModel model;
  std::mt19937 random(77);
  int failures = 0;
  // Failed writes that had appended index pages or a record slot, which became free ones.
  int appendedPages = 0;
  int appendedSlots = 0;
  {
    auto cursor = OpenCursor(directory, "faulty");
    auto walker = OpenCursor(directory, "faulty");
    TRandomWriter writer{*cursor, model, random};
    for (int step = 0; step < 600; ++step) {
      // Every fourth write that would succeed fails on the data or the index file.
      TCountingMemoryFile* failing = nullptr;
      std::vector<uint8_t> data;
      std::vector<uint8_t> index;
      int32_t pages = 0;
      int32_t slots = 0;
      auto inject = [&] {
        // Steps 3, 11, 19 and so on fail on the data file, steps 7, 15, 23 and so on on the index
        // file.
        if (step % 4 != 3) return;
        failing = step % 8 == 3 ? FData : FIndex;
        // The sizes and contents are taken just before the write, after Step has positioned the
        // cursor, so differences found later come from the write alone.
        pages = cursor->PhysicalPagesUsed();
        slots = cursor->PhysicalRecordsUsed();
        data = Contents(*FData);
        index = Contents(*FIndex);
        failing->FailWrites = true;
      };
      const TEngineErrorCode code = writer.Step(inject);
      // The pointer is still null if the step was not due for a fault, or if a key violation was
      // expected and the hook was therefore not run.
      if (failing != nullptr) {
        // Writing must work again before the table is checked and the next step runs.
        failing->FailWrites = false;
        // Every write writes the data file; an update that changes no key leaves the index alone.
        if (failing == FData) {
          EXPECT_NE(0, code) << "the write did not fail";
        }
      }
      // An index fault can be injected and still have no effect, when a modify changes no key;
      // such a write counts as a success below.
      if (failing != nullptr && code != 0) {
        ++failures;
        // The undo gives appended pages and slots back as free ones and does not shrink the table,
        // so a higher count after a failure shows that the write had got that far.
        if (cursor->PhysicalPagesUsed() > pages) ++appendedPages;
        if (cursor->PhysicalRecordsUsed() > slots) ++appendedSlots;
        // A data file that cannot be written keeps both files as they were: the data file is
        // written first.
        if (failing == FData) {
          EXPECT_EQ(data, Contents(*FData));
          EXPECT_EQ(index, Contents(*FIndex));
        }
        // After an index file fault the file bytes are not compared, because the data file was
        // written before; what has to hold is the table as read through the cursors.
        ExpectIndexesMatch(*walker, model);
      } else {
        ASSERT_TRUE(code == 0 || code == ARCA_KEYVIOL) << code;
      }
      if (step % 50 == 49) ExpectIndexesMatch(*walker, model);
      if (HasFailure()) return;
    }
  }
  // Of 600 steps 150 are due for a fault, less those that expect a key violation or change no key.
  // The other limits show that failures did hit writes that had already added pages or slots.
  EXPECT_GT(failures, 100);
  EXPECT_GT(appendedPages, 5);
  EXPECT_GT(appendedSlots, 5);
  EXPECT_GT(model.size(), 100u);
  // Closed and opened again, the files hold the model.
  auto walker = OpenCursor(directory, "faulty");
  ExpectIndexesMatch(*walker, model);
}

TEST_F(CursorWriteFaultTest, AFailedWriteMovesNeitherTheCursorNorTheCounters) {
  TDataDirectory& directory = CreateFaultyTable();
  auto cursor = OpenCursor(directory, "faulty");
  std::vector<uint8_t> first = RowBuffer(*cursor, {1, "a", "x"});
  Append(*cursor, first);
  const int32_t slot = cursor->CurRecordNumber();
  const int32_t lastID = cursor->LastRecordID();
  const int32_t records = cursor->TotalRecordCount();
  // The index file is the one that fails, so the append gets past the data file and has more to
  // take back.
  FIndex->FailWrites = true;
  std::vector<uint8_t> second = RowBuffer(*cursor, {2, "b", "x"});
  EXPECT_NE(0, CursorErrorCode([&] { Append(*cursor, second); }));
  FIndex->FailWrites = false;
  EXPECT_EQ(slot, cursor->CurRecordNumber());
  // The cursor must still show the first record, not the contents of the append that failed.
  EXPECT_EQ(TRow({1, "a", "x"}), RowOf(*cursor, cursor->CurrentRecordBuffer()));
  EXPECT_EQ(lastID, cursor->LastRecordID());
  EXPECT_EQ(records, cursor->TotalRecordCount());
  // The same record goes in on the next try, with the next record ID.
  Append(*cursor, second);
  // The failed append used up no record ID: the retry gets the one directly after the first
  // record's.
  EXPECT_EQ(lastID + 1, cursor->CurrentRecord()->ID());
  EXPECT_EQ(records + 1, cursor->TotalRecordCount());
}

// --- Triggers ---

struct TTriggerEvent {
  // Even types run before the write and odd ones after it: 0 and 1 for an insert, 2 and 3 for an
  // update, 4 and 5 for a delete.
  uint8_t Type;
  // It is -1 before an insert, when the record has no slot yet.
  int32_t RecordNumber;
  int32_t K;     // the record's K, -1 when blank
  int32_t OldK;  // the old record's K, -1 when blank
  bool operator==(const TTriggerEvent&) const = default;
};

// The engine keeps only a pointer to this object, so a test changes it in place between writes.
// Events grows until the test clears it.
struct TTriggerLog {
  std::vector<TTriggerEvent> Events;
  // Raises in the trigger of this type (255: none).
  uint8_t FailType = 255;
  // Runs in every before-insert trigger with the record buffer.
  std::function<void(TDataCursor&, uint8_t*)> OnBeforeInsert;
};

// Takes the untyped buffer a trigger is given, which must hold a full record. A zeroed record
// reads as blank and gives -1, so an absent old record can be told from a real one.
int32_t KOf(TDataCursor& Cursor, void* Buffer) {
  bool blank = true;
  std::span<const uint8_t> record(static_cast<const uint8_t*>(Buffer), Cursor.RecordSize());
  uint8_t bytes[4] = {};
  Cursor.GetField(1, record, bytes, blank);
  return blank ? -1 : LoadFieldValue<int32_t>(bytes);
}

bool LogTrigger(void* ClientData, uint8_t TriggerType, TDataSession*, TDataDirectory*,
                TDataCursor* Cursor, int32_t RecordNumber, void* RecordBuffer,
                void* OldRecordBuffer) {
  auto& log = *static_cast<TTriggerLog*>(ClientData);
  // The event is stored first, so an attempt that is refused below is also logged, with K as it
  // was before OnBeforeInsert could change it.
  log.Events.push_back(
      {TriggerType, RecordNumber, KOf(*Cursor, RecordBuffer), KOf(*Cursor, OldRecordBuffer)});
  if (TriggerType == 0 && log.OnBeforeInsert)
    log.OnBeforeInsert(*Cursor, static_cast<uint8_t*>(RecordBuffer));
  // A type that matches FailType raises an exception that is not an engine error, so the tests can
  // tell it from a key violation.
  if (TriggerType == log.FailType) throw platform::Exception("trigger refused the record");
  return true;
}

TEST_F(CursorWriteTest, TriggersSurroundEveryWriteWithTheOldRecord) {
  TDataDirectory& directory = OpenFolder(*FSession);
  CreateModelTable(directory, "trig");
  auto cursor = OpenCursor(directory, "trig");
  TTriggerLog log;
  Engine().SetTriggerCallback(&log, LogTrigger);

  std::vector<uint8_t> buffer = RowBuffer(*cursor, {7, "a", "x"});
  Append(*cursor, buffer);
  const int32_t slot = cursor->CurRecordNumber();
  // The edit begins here, so the old record seen by the update triggers is this image with K 7,
  // while the new record has K 8.
  std::vector<uint8_t> edit = Position(*cursor, 7, true);
  PutInt(*cursor, edit, 1, 8);
  cursor->ModifyRecord(edit, true, true, false);
  // No edit is begun before the delete, yet its triggers still receive the old record.
  std::vector<uint8_t> copy = Position(*cursor, 8, false);
  cursor->DeleteRecord(copy, true);
  const std::vector<TTriggerEvent> expected = {
      {0, -1, 7, -1},  {1, slot, 7, -1},   // insert: no old record
      {2, slot, 8, 7}, {3, slot, 8, 7},    // update: the image taken when the edit began
      {4, slot, 8, 8}, {5, slot, -1, 8}};  // delete: the zeroed record after it
  EXPECT_EQ(expected, log.Events);
  // LastRecord is zeroed after each write.
  EXPECT_EQ(-1, KOf(*cursor, cursor->LastRecord()->Buffer()));

  log.Events.clear();
  cursor->SetSuppressTriggers(true);
  std::vector<uint8_t> quiet = RowBuffer(*cursor, {9, "b", "x"});
  Append(*cursor, quiet);
  EXPECT_TRUE(log.Events.empty());
}

bool CountingErrorHook(void* ClientData, uint8_t ErrorType, TDataSession*, TDataDirectory*,
                       TDataCursor*, int32_t RecordNumber, void*, const std::exception_ptr&,
                       uint8_t& Response);

// The engine holds the address of this object, so a test resets it by assigning a new value to the
// same variable.
struct TErrorHookLog {
  std::vector<uint8_t> Answers;  // the last one repeats
  int Calls = 0;
  uint8_t ErrorType = 255;
  int32_t RecordNumber = 0;
  TEngineErrorCode Code = 0;
};

bool CountingErrorHook(void* ClientData, uint8_t ErrorType, TDataSession*, TDataDirectory*,
                       TDataCursor*, int32_t RecordNumber, void*, const std::exception_ptr& E,
                       uint8_t& Response) {
  auto& log = *static_cast<TErrorHookLog*>(ClientData);
  log.ErrorType = ErrorType;
  log.RecordNumber = RecordNumber;
  log.Code = TDataEngine::ConvertExceptionToCode(E);
  // Answers must not be empty, as the last position is size() - 1. With Retry, Retry, Fail the
  // calls numbered 0, 1 and 2 take one each, and later calls would get Fail again; a single Retry
  // answers each call.
  Response = log.Answers[std::min<size_t>(log.Calls, log.Answers.size() - 1)];
  ++log.Calls;
  return true;
}

// An after-trigger runs when the record and its keys are already in place, so its exception forces
// the whole write to be taken back.
TEST_F(CursorWriteTest, AFailingTriggerAfterTheWriteUndoesIt) {
  TDataDirectory& directory = OpenFolder(*FSession);
  CreateModelTable(directory, "trig");
  auto cursor = OpenCursor(directory, "trig");
  auto walker = OpenCursor(directory, "trig");
  TModel model;
  std::vector<uint8_t> first = RowBuffer(*cursor, {1, "a", "x"});
  Append(*cursor, first);
  model[cursor->CurrentRecord()->ID()] = {1, "a", "x"};

  TTriggerLog log;
  Engine().SetTriggerCallback(&log, LogTrigger);
  // The three after-triggers in turn: insert, update, delete. The model keeps its single row
  // throughout, since none of the writes may last.
  for (uint8_t failing : {uint8_t(1), uint8_t(3), uint8_t(5)}) {
    SCOPED_TRACE(int(failing));
    log.FailType = failing;
    if (failing == 1) {
      std::vector<uint8_t> second = RowBuffer(*cursor, {2, "b", "y"});
      EXPECT_THROW(Append(*cursor, second), platform::Exception);
    } else {
      std::vector<uint8_t> edit = Position(*cursor, 1, true);
      if (failing == 3) {
        PutRow(*cursor, edit, {5, "e", "z"});
        EXPECT_THROW(cursor->ModifyRecord(edit, true, true, false), platform::Exception);
        // The refused update leaves its edit open, so it is cancelled before the next round
        // positions on the same record.
        cursor->CancelRecord();
      } else {
        EXPECT_THROW(cursor->DeleteRecord(edit, true), platform::Exception);
      }
    }
    ExpectIndexesMatch(*walker, model);
  }
  // An error hook sees the after-trigger's failure like any other.
  TErrorHookLog hook{{kErrorResponseFail}};
  Engine().SetErrorCallback(&hook, CountingErrorHook);
  log.FailType = 1;
  std::vector<uint8_t> third = RowBuffer(*cursor, {3, "c", "y"});
  // With the answer Fail the trigger's own exception reaches the caller, not an engine error in
  // its place.
  EXPECT_THROW(Append(*cursor, third), platform::Exception);
  EXPECT_EQ(1, hook.Calls);
  ExpectIndexesMatch(*walker, model);
}

TEST_F(CursorWriteTest, InsideATransactionAFailedWriteIsUndoneAndTheRestWaitsForTheCommit) {
  TDataDirectory& directory = OpenFolder(*FSession);
  CreateModelTable(directory, "trans");
  TModel model;
  {
    auto cursor = OpenCursor(directory, "trans");
    auto walker = OpenCursor(directory, "trans");
    std::vector<uint8_t> first = RowBuffer(*cursor, {1, "a", "x"});
    Append(*cursor, first);
    model[cursor->CurrentRecord()->ID()] = {1, "a", "x"};
    // Taken after the first append, which ran outside the transaction and is already in the file.
    const std::vector<uint8_t> committed = FileBytes(FilePath("trans.dat"));

    directory.StartTransaction(nullptr);
    std::vector<uint8_t> second = RowBuffer(*cursor, {2, "b", "y"});
    Append(*cursor, second);
    model[cursor->CurrentRecord()->ID()] = {2, "b", "y"};
    TTriggerLog log;
    log.FailType = 1;
    Engine().SetTriggerCallback(&log, LogTrigger);
    std::vector<uint8_t> third = RowBuffer(*cursor, {3, "c", "z"});
    // Only this insert is undone. The record appended earlier in the same transaction must stay,
    // which the comparison with the model shows.
    EXPECT_THROW(Append(*cursor, third), platform::Exception);
    // The callback is removed so that the update below runs without triggers.
    Engine().SetTriggerCallback(nullptr, nullptr);
    std::vector<uint8_t> edit = Position(*cursor, 1, true);
    PutText(*cursor, edit, 3, "w");
    cursor->ModifyRecord(edit, true, true, false);
    // The map is ordered by RecordID and the first record has the lowest, so begin() is the row
    // with K 1.
    model.begin()->second.N = "w";
    ExpectIndexesMatch(*walker, model);
    // Nothing reaches the files before the commit.
    EXPECT_EQ(committed, FileBytes(FilePath("trans.dat")));
    // The writes of the transaction must be found again after the cursors are closed and the table
    // is reopened.
    directory.CommitTransaction(false, true);
  }
  auto walker = OpenCursor(directory, "trans");
  ExpectIndexesMatch(*walker, model);
}

// --- The error hook ---

TEST_F(CursorWriteTest, TheErrorHookRaisesAbortsOrRetriesAndNeverReportsFailureAsSuccess) {
  TDataDirectory& directory = OpenFolder(*FSession);
  CreateModelTable(directory, "hook");
  auto cursor = OpenCursor(directory, "hook");
  std::vector<uint8_t> first = RowBuffer(*cursor, {1, "a", "x"});
  Append(*cursor, first);
  TTriggerLog triggers;
  Engine().SetTriggerCallback(&triggers, LogTrigger);
  TErrorHookLog hook;
  Engine().SetErrorCallback(&hook, CountingErrorHook);

  // Calls is the number of times the hook is expected to run, and Abort tells whether the write
  // ends in EAbort and not in the key violation.
  struct TCase {
    std::vector<uint8_t> Answers;
    int Calls;
    bool Abort;
  };
  const TCase cases[] = {
      {{kErrorResponseFail}, 1, false},
      {{kErrorResponseAbort}, 1, true},
      {{kErrorResponseRetry, kErrorResponseRetry, kErrorResponseFail}, 3, false},
      // Retries end after kMaxWriteRetries; an answer outside the three fails the write.
      {{kErrorResponseRetry}, TDataCursor::kMaxWriteRetries + 1, false},
      {{7}, 1, false},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Calls);
    // The hook keeps its address, which the engine holds, and starts each case with its call count
    // at 0.
    hook = TErrorHookLog{test.Answers};
    triggers.Events.clear();
    // K 1 is already taken while U is new, so each attempt fails on the primary key.
    std::vector<uint8_t> duplicate = RowBuffer(*cursor, {1, "b", "x"});
    if (test.Abort) {
      EXPECT_THROW(Append(*cursor, duplicate), platform::EAbort);
    } else {
      EXPECT_EQ(ARCA_KEYVIOL, CursorErrorCode([&] { Append(*cursor, duplicate); }));
    }
    EXPECT_EQ(test.Calls, hook.Calls);
    EXPECT_EQ(0, hook.ErrorType);
    EXPECT_EQ(-1, hook.RecordNumber);
    // The hook sees the cause of the failure even where the caller gets EAbort.
    EXPECT_EQ(ARCA_KEYVIOL, hook.Code);
    // Each attempt runs from its before-trigger.
    EXPECT_EQ(size_t(test.Calls), triggers.Events.size());
    // Whatever the hook answers, a refused record must not be counted.
    EXPECT_EQ(1, cursor->TotalRecordCount());
  }

  // A retry after the trigger mended the record succeeds.
  hook = TErrorHookLog{{kErrorResponseRetry}};
  triggers.Events.clear();
  triggers.OnBeforeInsert = [&triggers](TDataCursor& Cursor, uint8_t* Buffer) {
    // LogTrigger stores the event before calling this, so size 2 means the second attempt. The
    // first goes in with K 1 and fails; the second has K set to 2 and succeeds.
    if (triggers.Events.size() == 2) PutInt(Cursor, {Buffer, Cursor.RecordSize()}, 1, 2);
  };
  std::vector<uint8_t> mended = RowBuffer(*cursor, {1, "b", "x"});
  Append(*cursor, mended);
  EXPECT_EQ(1, hook.Calls);
  EXPECT_EQ(2, cursor->TotalRecordCount());
  // The stored record holds the value the trigger put in, not the one the caller passed.
  EXPECT_EQ(2, KOf(*cursor, cursor->CurrentRecord()->Buffer()));

  // Updates and deletes report their error type and the record of the edit.
  hook = TErrorHookLog{{kErrorResponseFail}};
  std::vector<uint8_t> edit = Position(*cursor, 2, true);
  // K 2 is changed to the K of the first record, so the update breaks the primary key.
  PutInt(*cursor, edit, 1, 1);
  EXPECT_EQ(ARCA_KEYVIOL, CursorErrorCode([&] { cursor->ModifyRecord(edit, true, true, false); }));
  EXPECT_EQ(1, hook.ErrorType);
  EXPECT_EQ(cursor->CurRecordNumber(), hook.RecordNumber);
  cursor->CancelRecord();
  std::vector<uint8_t> stale = Position(*cursor, 2, false);
  // Flipping the bits of one hash byte makes the copy differ from the stored record though its
  // fields are the same, so the delete must refuse it.
  stale[kRecordHashOffset] ^= 0xFF;
  EXPECT_EQ(ARCA_KEYORRECDELETED, CursorErrorCode([&] { cursor->DeleteRecord(stale, true); }));
  EXPECT_EQ(3, hook.ErrorType);
  EXPECT_EQ(cursor->CurRecordNumber(), hook.RecordNumber);

  // Neither a failing before-trigger nor a write with triggers suppressed reaches the hook.
  hook = TErrorHookLog{{kErrorResponseRetry}};
  triggers.OnBeforeInsert = nullptr;
  triggers.FailType = 0;
  std::vector<uint8_t> refused = RowBuffer(*cursor, {3, "c", "x"});
  EXPECT_THROW(Append(*cursor, refused), platform::Exception);
  // The duplicate below is refused with the plain error code, as suppressing triggers also keeps
  // the error hook out.
  cursor->SetSuppressTriggers(true);
  std::vector<uint8_t> duplicate = RowBuffer(*cursor, {1, "z", "x"});
  EXPECT_EQ(ARCA_KEYVIOL, CursorErrorCode([&] { Append(*cursor, duplicate); }));
  EXPECT_EQ(0, hook.Calls);
  EXPECT_EQ(2, cursor->TotalRecordCount());
}

// --- Stale records ---

TEST_F(CursorWriteTest, AnOptimisticEditOfARecordChangedMeanwhileFails) {
  FSession->SetLockProtocol(lpOptimistic);
  TDataDirectory& directory = OpenFolder(*FSession);
  CreateModelTable(directory, "opt");
  auto first = OpenCursor(directory, "opt");
  auto second = OpenCursor(directory, "opt");
  std::vector<uint8_t> buffer = RowBuffer(*first, {1, "a", "x"});
  Append(*first, buffer);

  std::vector<uint8_t> mine = Position(*first, 1, true);
  // Both edits can begin on the same record because an optimistic edit holds no lock. Both copies
  // hold the same state; whichever is posted second is out of date.
  std::vector<uint8_t> theirs = Position(*second, 1, true);
  PutText(*second, theirs, 3, "theirs");
  second->ModifyRecord(theirs, true, true, false);
  PutText(*first, mine, 3, "mine");
  EXPECT_EQ(ARCA_KEYORRECDELETED,
            CursorErrorCode([&] { first->ModifyRecord(mine, true, true, false); }));
  // The failed modify left the edit open; it is ended before the record is read again.
  first->CancelRecord();
  EXPECT_EQ("theirs", RowOf(*first, Position(*first, 1, false)).N);
  // The record lock of an optimistic write lasts only for the write.
  EXPECT_FALSE(first->RecordIsLocked());
}

TEST_F(CursorWriteTest, AStaleCopyNeverHitsANeighbourWithTheSameContents) {
  TDataDirectory& directory = OpenFolder(*FSession);
  for (TLockProtocol protocol : {lpOptimistic, lpPessimistic}) {
    SCOPED_TRACE(int(protocol));
    FSession->SetLockProtocol(protocol);
    // The automatic primary index on RecordID: two records may hold the same fields.
    const std::string name = "twins" + std::to_string(int(protocol));
    // The empty definition has key size 0, so the automatic primary index is kept, and equal
    // fields break no key.
    CreateWith(directory, name, IdNameFields(), TIndexDefinition{});
    auto cursor = OpenCursor(directory, name);
    std::vector<uint8_t> buffer(cursor->RecordSize());
    cursor->InitRecord(buffer);
    PutInt(*cursor, buffer, 1, 5);
    PutText(*cursor, buffer, 2, "same");
    // The twin must be copied before the first append, which writes the slot number into its
    // buffer.
    std::vector<uint8_t> twin = buffer;
    Append(*cursor, buffer);
    Append(*cursor, twin);

    cursor->SetToBegin();
    std::vector<uint8_t> first(cursor->RecordSize());
    ASSERT_EQ(0, cursor->GetNextRecord(first));
    ASSERT_EQ(0, cursor->GetCurrentRecord(first, true));
    // The slot is kept because the cursor moves on to the twin below, while the lock belongs to
    // this record.
    const int32_t edited = cursor->CurRecordNumber();
    std::vector<uint8_t> second(cursor->RecordSize());
    ASSERT_EQ(0, cursor->GetNextRecord(second));
    ASSERT_NE(RecordSlotNumber(first.data()), RecordSlotNumber(second.data()));
    // The edit of the first record posted while the cursor stands on its twin.
    PutText(*cursor, first, 2, "changed");
    // The fields and their hash agree with the twin's, so only the slot number in the copy shows
    // that the edit belongs to another record.
    EXPECT_EQ(ARCA_KEYORRECDELETED,
              CursorErrorCode([&] { cursor->ModifyRecord(first, true, false, false); }));
    // Cancelling the edit gives back the lock of the record edited, not of the current one.
    cursor->CancelRecord();
    // The table is asked by slot number because the cursor itself now stands on another record.
    EXPECT_FALSE(cursor->DataTable()->RecordIsLocked(edited));
    // The first record's copy given to a delete on its twin.
    EXPECT_EQ(ARCA_KEYORRECDELETED, CursorErrorCode([&] { cursor->DeleteRecord(first, false); }));
    EXPECT_EQ(2, cursor->TotalRecordCount());
    // The twin under the cursor must have kept its contents after both refused writes.
    EXPECT_EQ("same", GetText(*cursor, cursor->CurrentRecordBuffer(), 2));
    // Its own copy deletes it.
    cursor->DeleteRecord(second, false);
    EXPECT_EQ(1, cursor->TotalRecordCount());
  }
}

TEST_F(CursorWriteTest, WritesWithoutACurrentRecordFail) {
  TDataDirectory& directory = OpenFolder(*FSession);
  CreateModelTable(directory, "empty");
  auto cursor = OpenCursor(directory, "empty");
  // On an empty table this leaves the cursor without a current record.
  cursor->SetToBegin();
  std::vector<uint8_t> buffer = RowBuffer(*cursor, {1, "a", "x"});
  EXPECT_EQ(ARCA_NOCURRREC,
            CursorErrorCode([&] { cursor->ModifyRecord(buffer, true, true, false); }));
  EXPECT_EQ(ARCA_NOCURRREC, CursorErrorCode([&] { cursor->DeleteRecord(buffer, true); }));
  // After the two refused calls the caller's buffer is zeroed, even though nothing was deleted.
  // Code that still needs the copy after a failed delete must keep its own.
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(CursorWriteTest, CancelRecordGivesThePessimisticLockBack) {
  TDataDirectory& directory = OpenFolder(*FSession);
  CreateModelTable(directory, "cancel");
  auto cursor = OpenCursor(directory, "cancel");
  std::vector<uint8_t> buffer = RowBuffer(*cursor, {1, "a", "x"});
  Append(*cursor, buffer);
  EXPECT_FALSE(cursor->RecordIsLocked());
  // The returned copy is not needed; the call is made to lock the record and fill LastRecord.
  Position(*cursor, 1, true);
  EXPECT_TRUE(cursor->RecordIsLocked());
  EXPECT_EQ(1, KOf(*cursor, cursor->LastRecord()->Buffer()));
  cursor->CancelRecord();
  EXPECT_FALSE(cursor->RecordIsLocked());
  // Cancelling also zeroes LastRecord, whose K then reads as blank.
  EXPECT_EQ(-1, KOf(*cursor, cursor->LastRecord()->Buffer()));
  // A modify with UnlockIt gives it back as well.
  std::vector<uint8_t> edit = Position(*cursor, 1, true);
  PutText(*cursor, edit, 3, "y");
  cursor->ModifyRecord(edit, true, true, false);
  EXPECT_FALSE(cursor->RecordIsLocked());
}

// --- Slots and counters ---

TEST_F(CursorWriteTest, ADeletedSlotIsTakenByTheNextInsert) {
  TDataDirectory& directory = OpenFolder(*FSession);
  CreateModelTable(directory, "slots");
  auto cursor = OpenCursor(directory, "slots");
  for (int32_t k = 1; k <= 3; ++k) {
    std::vector<uint8_t> buffer = RowBuffer(*cursor, {k, "u" + std::to_string(k), "x"});
    Append(*cursor, buffer);
  }
  std::vector<uint8_t> copy = Position(*cursor, 2, false);
  const int32_t slot = RecordSlotNumber(copy.data());
  cursor->DeleteRecord(copy, true);
  // Measured after the delete, so the next check shows that the insert filled the free slot and
  // did not extend the file.
  const int64_t size = cursor->DataFileSize();
  // The new record has a K and U of its own, so it gets the slot because the slot is free and not
  // because of its key.
  std::vector<uint8_t> buffer = RowBuffer(*cursor, {4, "u4", "x"});
  Append(*cursor, buffer);
  EXPECT_EQ(slot, cursor->CurRecordNumber());
  EXPECT_EQ(size, cursor->DataFileSize());
  EXPECT_EQ(3, cursor->TotalRecordCount());
}

std::vector<TFieldDefinition> AutoIncFields() {
  return LayFields({{"A", dtInteger, stAutoInc}, {"NAME", dtString, 0, 20}});
}

TEST_F(CursorWriteTest, AutoIncrementValuesFollowTheCounter) {
  TDataDirectory& directory = OpenFolder(*FSession);
  CreateWith(directory, "auto", AutoIncFields(), TIndexDefinition{});
  // This counter starts at its highest value, so the first blank append has to wrap.
  CreateWith(directory, "wrap", AutoIncFields(), TIndexDefinition{}, {}, kMaxInt);
  auto cursor = OpenCursor(directory, "auto");
  // A Value of 0 leaves the field blank so that the counter supplies it. The result is the value
  // stored in the table, or 0 if the stored field is blank.
  auto append = [&](TDataCursor& Cursor, int32_t Value, bool SkipAutoInc = false) {
    std::vector<uint8_t> buffer(Cursor.RecordSize());
    Cursor.InitRecord(buffer);
    if (Value != 0) PutInt(Cursor, buffer, 1, Value);
    Cursor.AppendRecord(buffer, true, true, false, SkipAutoInc, false);
    bool blank = true;
    const int32_t stored = GetInt(Cursor, Cursor.CurrentRecordBuffer(), 1, &blank);
    return blank ? 0 : stored;
  };
  // The calls below build on one another: the counter goes 1, 2, 10, 11 and then stays at 11.
  EXPECT_EQ(1, append(*cursor, 0));
  EXPECT_EQ(2, append(*cursor, 0));
  // A value set by the caller is kept and raises the counter; the next blank one follows it.
  EXPECT_EQ(10, append(*cursor, 10));
  EXPECT_EQ(10, cursor->LastAutoIncID());
  EXPECT_EQ(11, append(*cursor, 0));
  EXPECT_EQ(11, FSession->SessionLastAutoInc());
  // A smaller one leaves the counter.
  EXPECT_EQ(5, append(*cursor, 5));
  EXPECT_EQ(11, cursor->LastAutoIncID());
  // SkipAutoInc keeps what the buffer holds, blank included.
  EXPECT_EQ(0, append(*cursor, 0, true));
  EXPECT_EQ(11, cursor->LastAutoIncID());

  // At 2147483647 the counter wraps to 1.
  auto wrap = OpenCursor(directory, "wrap");
  EXPECT_EQ(kMaxInt, wrap->LastAutoIncID());
  EXPECT_EQ(1, append(*wrap, 0));
  EXPECT_EQ(1, wrap->LastAutoIncID());
  EXPECT_EQ(2, append(*wrap, 0));
}

TEST_F(CursorWriteTest, RecordIDsWrapAndSuppressedOnesRaiseTheCounter) {
  TDataDirectory& directory = OpenFolder(*FSession);
  CreateWith(directory, "ids", IdNameFields(), TIndexDefinition{});
  // Exclusive: the counter set here stays in the header until the write.
  auto cursor = OpenCursor(directory, "ids", true);
  std::vector<uint8_t> buffer(cursor->RecordSize());
  // The ID goes into the record header after InitRecord, which would otherwise reset it. The
  // function returns the ID the record was really stored under.
  auto appendWithID = [&](int32_t ID) {
    cursor->InitRecord(buffer);
    SetRecordSlotID(buffer.data(), ID);
    Append(*cursor, buffer);
    return cursor->CurrentRecord()->ID();
  };
  // The next ID is then 2147483646 + 1 = 2147483647, the highest one, and the one after it has to
  // wrap.
  cursor->SetLastRecordID(kMaxInt - 1);
  EXPECT_EQ(kMaxInt, appendWithID(0));
  // The ID after 2147483647.
  EXPECT_EQ(1, appendWithID(0));
  EXPECT_EQ(1, cursor->LastRecordID());
  // With SuppressRecordIDs the buffer's ID is kept and the counter follows it.
  cursor->SetSuppressRecordIDs(true);
  EXPECT_EQ(500, appendWithID(500));
  EXPECT_EQ(500, cursor->LastRecordID());
  // An ID below the counter is stored as given but does not lower the counter, or later records
  // would be given IDs already used.
  EXPECT_EQ(200, appendWithID(200));
  EXPECT_EQ(500, cursor->LastRecordID());
  cursor->SetSuppressRecordIDs(false);
  // The counter goes on from 500, the highest ID kept, and not from 200, the latest.
  EXPECT_EQ(501, appendWithID(0));
  // Without it the buffer's ID is replaced.
  EXPECT_EQ(502, appendWithID(77));
}

TEST_F(CursorWriteTest, TheRecordHashCoversTheFieldsButNotTheHeader) {
  TDataDirectory& directory = OpenFolder(*FSession);
  CreateModelTable(directory, "hash");
  auto cursor = OpenCursor(directory, "hash");
  std::vector<uint8_t> buffer = RowBuffer(*cursor, {1, "a", "x"});
  const TMD5Digest digest = cursor->CalcRecordHash(buffer);
  // The ID and slot number change in the header only, so the digest must stay the same; changing a
  // field must change it.
  SetRecordSlotID(buffer.data(), 99);
  SetRecordSlotNumber(buffer.data(), 12);
  EXPECT_TRUE(MD5DigestsEqual(digest, cursor->CalcRecordHash(buffer)));
  PutText(*cursor, buffer, 3, "y");
  EXPECT_FALSE(MD5DigestsEqual(digest, cursor->CalcRecordHash(buffer)));
  // An append stores the hash of what it stored.
  Append(*cursor, buffer);
  // The append has given the record a new ID and slot since the hash was first taken, so this
  // comparison also relies on the header being left out.
  EXPECT_TRUE(MD5DigestsEqual(cursor->CalcRecordHash(cursor->CurrentRecordBuffer()),
                              cursor->CurrentRecord()->Hash()));
}

// --- Validity checks and defaults ---

TEST_F(CursorWriteTest, ValidityChecksRefuseTheRecordBeforeAnythingIsWritten) {
  std::vector<TFieldDefinition> fields =
      LayFields({{"R", dtInteger}, {"S", dtString, 0, 10}, {"I", dtInteger}});
  // The limits are given as text for each field type and converted when a record is checked.
  fields[0].Required = true;
  fields[1].Minimum = "m";
  fields[2].Minimum = "10";
  fields[2].Maximum = "20";
  TDataDirectory& directory = OpenFolder(*FSession);
  CreateWith(directory, "valid", fields, TIndexDefinition{});
  auto cursor = OpenCursor(directory, "valid");
  ASSERT_TRUE(cursor->HasValidityChecks());
  struct TCase {
    bool HasR;
    std::string S;
    int32_t I;  // 0: blank
    TEngineErrorCode Code;
    const char* Field;
  };
  const TCase cases[] = {
      {false, "n", 15, ARCA_REQDERR, "R"},
      // A string with a minimum is checked also when it is empty; a blank integer passes.
      {true, "", 15, ARCA_MINVALERR, "S"},
      {true, "n", 0, 0, ""},
      {true, "n", 9, ARCA_MINVALERR, "I"},
      {true, "n", 10, 0, ""},
      {true, "n", 20, 0, ""},
      {true, "n", 21, ARCA_MAXVALERR, "I"},
  };
  int32_t records = 0;
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.S + "/" + std::to_string(test.I));
    std::vector<uint8_t> buffer(cursor->RecordSize());
    cursor->InitRecord(buffer);
    if (test.HasR) PutInt(*cursor, buffer, 1, 1);
    // S is put in each case, even when empty, and the empty string sorts below "m".
    PutText(*cursor, buffer, 2, test.S);
    if (test.I != 0) PutInt(*cursor, buffer, 3, test.I);
    try {
      Append(*cursor, buffer);
      // This line is reached only if the append was accepted, so a case that expects an error
      // fails here.
      EXPECT_EQ(0, test.Code);
      ++records;
    } catch (const EArcaEngineError& e) {
      EXPECT_EQ(test.Code, e.ErrorCode());
      EXPECT_EQ(test.Field, e.ErrorFieldName());
      EXPECT_EQ("valid", e.ErrorTableName());
    }
    // The count rises only with accepted records; both limits are inclusive, so 10 and 20 pass
    // while 9 and 21 do not.
    EXPECT_EQ(records, cursor->TotalRecordCount());
  }
}

TEST_F(CursorWriteTest, FieldLimitsCompareInEachTypesOrder) {
  TDataDirectory& directory = OpenFolder(*FSession);
  CreateModelTable(directory, "limits");
  auto cursor = OpenCursor(directory, "limits");
  // Turns the text into the stored form of its type. Eight zeroed bytes are given to each of the
  // three types.
  auto stored = [](uint8_t DataType, const char* Text) {
    std::vector<uint8_t> value(8, 0);
    StoreDateTimeValue(value.data(), DataType,
                       DataType == dtDate   ? AnsiStrToDate(Text)
                       : DataType == dtTime ? AnsiStrToTime(Text)
                                            : AnsiStrToDateTime(Text));
    return value;
  };
  // Lays out the raw bytes of the argument, so its C++ type must match the field type: int16_t for
  // dtSmallInt, uint16_t for dtWord and dtBoolean.
  auto number = [](auto Value) {
    std::vector<uint8_t> bytes(sizeof(Value));
    StoreFieldValue(bytes.data(), Value);
    return bytes;
  };
  std::vector<uint8_t> money(BcdSize);
  // The currency value is scaled by 10000, so 12.34 is given as 123400.
  CurrencyToBcdField(2, money.data(), 123400);  // 12.34
  struct TCase {
    uint8_t DataType;
    std::vector<uint8_t> Value;
    const char* Limit;
    // 1 checks the limit as a minimum and 2 as a maximum, and a value equal to the limit passes
    // both.
    uint8_t Kind;
    bool Passes;
  };
  const TCase cases[] = {
      {dtDate, stored(dtDate, "2020-03-01"), "2020-03-01", 1, true},
      {dtDate, stored(dtDate, "2020-02-29"), "2020-03-01", 1, false},
      {dtDate, stored(dtDate, "2020-03-02"), "2020-03-01", 2, false},
      {dtTime, stored(dtTime, "10:00:00.001"), "10:00", 2, false},
      {dtTime, stored(dtTime, "10:00"), "10:00", 2, true},
      {dtTimeStamp, stored(dtTimeStamp, "2021-01-01 00:00:00"), "2020-12-31 23:59:59", 1, true},
      {dtTimeStamp, stored(dtTimeStamp, "2021-01-01 10:00"), "2021-01-01 10:00", 2, true},
      {dtFloat, number(2.5), "2.5", 1, true},
      {dtFloat, number(2.4), "2.5", 1, false},
      {dtBCD, money, "12.34", 2, true},
      {dtBCD, money, "12.33", 2, false},
      {dtSmallInt, number(int16_t(-3)), "-2", 1, false},
      {dtWord, number(uint16_t(65535)), "65535", 2, true},
      {dtLargeInt, number(int64_t(9000000000)), "8999999999", 2, false},
      {dtLargeInt, number(int64_t(9000000000)), "8999999999", 1, true},
      {dtBoolean, number(uint16_t(0)), "True", 1, false},
      {dtBoolean, number(uint16_t(1)), "False", 2, false},
      {dtBoolean, number(uint16_t(1)), "True", 1, true},
      {dtBytes, number(int32_t(0)), "anything", 1, true},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(std::string(test.Limit) + " type " + std::to_string(test.DataType));
    EXPECT_EQ(test.Passes,
              cursor->CheckFieldLimit(test.Limit, test.Kind, test.DataType, test.Value));
  }
  const std::string text = "abc";
  // The length 4 takes in the terminating zero after "abc".
  const std::span<const uint8_t> value(reinterpret_cast<const uint8_t*>(text.c_str()), 4);
  EXPECT_TRUE(cursor->CheckFieldLimit("abc", 1, dtString, value));
  EXPECT_FALSE(cursor->CheckFieldLimit("abd", 1, dtString, value));
  EXPECT_FALSE(cursor->CheckFieldLimit("abb", 2, dtString, value));
  // A limit that cannot be read as the field's type raises a conversion error and does not count
  // as a failed check.
  EXPECT_THROW(cursor->CheckFieldLimit("ten", 1, dtInteger, number(int32_t(1))),
               platform::EConvertError);
}

TEST_F(CursorWriteTest, InitRecordStoresEveryDefault) {
  std::vector<TFieldDefinition> fields = LayFields({{"S", dtString, 0, 10},
                                                    {"G", dtString, 0, 40},
                                                    {"D", dtDate},
                                                    {"DT", dtDate},
                                                    {"T", dtTime},
                                                    {"TS", dtTimeStamp},
                                                    {"TT", dtTimeStamp},
                                                    {"B", dtBoolean},
                                                    {"SI", dtSmallInt},
                                                    {"W", dtWord},
                                                    {"I", dtInteger},
                                                    {"L", dtLargeInt},
                                                    {"F", dtFloat},
                                                    {"M", dtBCD},
                                                    {"Y", dtBytes, 0, 4},
                                                    {"E", dtInteger}});
  const char* defaults[] = {"abc",          "current_guid",
                            "2020-02-29",   "CURRENT_DATE",
                            "10:30:15.250", "2021-05-06 07:08:09",
                            "Current_Time", "True",
                            "-5",           "65535",
                            "123",          "9000000000",
                            "2.5",          "12.34",
                            "AAAA",         ""};
  // Defaults are matched to fields by position, so the two lists must stay the same length and
  // order. The names of the current values are written in different cases on purpose of the check:
  // each must be recognised.
  for (size_t i = 0; i < fields.size(); ++i) fields[i].Default = defaults[i];
  fields[13].Decimals = 2;
  // Must follow the change of Decimals, and both must come before the table is created with these
  // fields.
  CalcFieldDataDecimals(fields[13]);
  TDataDirectory& directory = OpenFolder(*FSession);
  CreateWith(directory, "defaults", fields, TIndexDefinition{});
  auto cursor = OpenCursor(directory, "defaults");
  // Eight bytes beyond the record are filled with 0xEE to show at the end that InitRecord writes
  // nothing past the record size.
  std::vector<uint8_t> buffer(cursor->RecordSize() + 8u, 0xEE);
  // The clock is read before and after, so that the current date can match either side if midnight
  // falls in between.
  const platform::TDateTime before = platform::Now();
  cursor->InitRecord(buffer);
  const platform::TDateTime after = platform::Now();

  auto field = [&](uint16_t Number, bool& Blank) {
    std::vector<uint8_t> value(cursor->GetFieldDefinition(Number)->DataSize + 1u, 0);
    cursor->GetField(Number, buffer, value, Blank);
    return value;
  };
  auto dateTime = [&](uint16_t Number) {
    bool blank = true;
    std::vector<uint8_t> value = field(Number, blank);
    platform::TDateTime result = 0;
    EXPECT_TRUE(
        LoadDateTimeValue(value.data(), cursor->GetFieldDefinition(Number)->DataType, result));
    return result;
  };
  EXPECT_EQ("abc", GetText(*cursor, buffer, 1));
  const std::string guid = GetText(*cursor, buffer, 2);
  // 32 hexadecimal digits, 4 hyphens and 2 braces make 38 characters.
  EXPECT_EQ(38u, guid.size());
  EXPECT_EQ('{', guid.front());
  EXPECT_EQ(AnsiStrToDate("2020-02-29"), dateTime(3));
  // The whole part of a TDateTime is the day, so rounding down drops the time.
  EXPECT_TRUE(dateTime(4) == std::floor(before) || dateTime(4) == std::floor(after));
  // The values count in days, so 1e-9 is about 0.09 milliseconds and the 1e-8 below about 0.9.
  EXPECT_NEAR(AnsiStrToTime("10:30:15.250"), dateTime(5), 1e-9);
  EXPECT_NEAR(AnsiStrToDateTime("2021-05-06 07:08:09"), dateTime(6), 1e-8);
  // The current time of day on 30 December 1899.
  const platform::TDateTime timeOfDay = dateTime(7);
  EXPECT_GE(timeOfDay, 0.0);
  EXPECT_LT(timeOfDay, 1.0);
  bool blank = true;
  EXPECT_EQ(1, LoadFieldValue<uint16_t>(field(8, blank).data()));
  EXPECT_EQ(-5, LoadFieldValue<int16_t>(field(9, blank).data()));
  EXPECT_EQ(65535, LoadFieldValue<uint16_t>(field(10, blank).data()));
  EXPECT_EQ(123, LoadFieldValue<int32_t>(field(11, blank).data()));
  EXPECT_EQ(9000000000, LoadFieldValue<int64_t>(field(12, blank).data()));
  EXPECT_EQ(2.5, LoadFieldValue<double>(field(13, blank).data()));
  // 12.34 times 10000, so the default keeps both of its decimals.
  EXPECT_EQ(123400, BcdFieldToCurrency(field(14, blank).data()));
  // Bytes fields take no default; a field without one stays blank, its bytes zero.
  field(15, blank);
  EXPECT_TRUE(blank);
  field(16, blank);
  EXPECT_TRUE(blank);
  EXPECT_TRUE(std::all_of(buffer.begin() + cursor->RecordSize(), buffer.end(),
                          [](uint8_t b) { return b == 0xEE; }));
}

TEST_F(CursorWriteTest, ReadOnlyCursorsAndShortBuffersAreRefused) {
  TDataDirectory& directory = OpenFolder(*FSession);
  CreateModelTable(directory, "ro");
  auto cursor = OpenCursor(directory, "ro");
  // One byte too short for a record, which must be refused before it is read or written past its
  // end.
  std::vector<uint8_t> shortBuffer(cursor->RecordSize() - 1u);
  EXPECT_THROW(Append(*cursor, shortBuffer), std::length_error);
  cursor->SetReadOnly(true);
  // Filling a buffer works on a read-only cursor, since it touches only the caller's memory; it is
  // the append that is refused.
  std::vector<uint8_t> buffer = RowBuffer(*cursor, {1, "a", "x"});
  EXPECT_EQ(ARCA_OSEACCES, CursorErrorCode([&] { Append(*cursor, buffer); }));
  EXPECT_EQ(0, cursor->TotalRecordCount());
}

}  // namespace
}  // namespace arca::test_support
