/*
 * Gives crash tests a small table and an engine session to work on it. Rows are computed from an
 * id and a generation, written through cursors that stay open per table name, and read back as a
 * model keyed by id. Reading compares the primary and secondary index with each other, and a
 * separate verify runs the engine's own check. A session ends either in the destructor, where
 * errors count, or through Abandon, which swallows them once writes no longer work.
 */
#include "tests/dbengine/support/crash_test_tables.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "dbengine/components/engine_error.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/storage/engine/data_engine.h"
#include "tests/dbengine/support/data_cursor_fixture.h"

namespace arca::test_support {

namespace {

// Field numbers start at 1 and follow the order of the list in CrashFields; change both together.
constexpr uint16_t kIdField = 1;
constexpr uint16_t kNameField = 2;
constexpr uint16_t kValueField = 3;
constexpr uint16_t kNotesField = 4;

std::vector<TFieldDefinition> CrashFields() {
  return LayFields({{"ID", dtInteger},
                    {"NAME", dtString, 0, 20},
                    {"VAL", dtInteger},
                    {"NOTES", dtBlob, stMemo}});
}

void PutInt(TDataCursor& Cursor, std::span<uint8_t> Buffer, uint16_t Field, int32_t Value) {
  uint8_t bytes[4];
  StoreFieldValue<int32_t>(bytes, Value);
  Cursor.PutField(Field, Buffer, bytes, false, false);
}

void PutText(TDataCursor& Cursor, std::span<uint8_t> Buffer, uint16_t Field,
             const std::string& Text) {
  // The span includes the terminator, hence the size plus one.
  Cursor.PutField(
      Field, Buffer,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Text.c_str()), Text.size() + 1),
      false, false);
}

int32_t GetInt(TDataCursor& Cursor, std::span<const uint8_t> Buffer, uint16_t Field) {
  uint8_t bytes[4] = {};
  bool blank = true;
  Cursor.GetField(Field, Buffer, bytes, blank);
  // A blank field reads as 0 and can't be told from a stored 0.
  return blank ? 0 : LoadFieldValue<int32_t>(bytes);
}

std::string GetText(TDataCursor& Cursor, std::span<const uint8_t> Buffer, uint16_t Field) {
  // One zeroed byte more than the field holds, so the text ends even when it fills the field
  // completely.
  std::vector<uint8_t> bytes(Cursor.GetFieldDefinition(Field)->DataSize + 1u, 0);
  bool blank = true;
  Cursor.GetField(Field, Buffer, bytes, blank);
  return blank ? std::string() : std::string(reinterpret_cast<const char*>(bytes.data()));
}

// The open call reports the memo's size, which sets the length of the read. The handle is freed on
// success and on failure alike, so an exception doesn't leave the BLOB open in the record buffer.
std::string GetNotes(TDataCursor& Cursor, std::vector<uint8_t>& Buffer) {
  int32_t size = 0;
  Cursor.OpenBlob(kNotesField, Buffer, TDataCursor::kBlobOpenRead, true, false, size);
  std::string notes(static_cast<size_t>(size), '\0');
  int32_t actual = 0;
  try {
    Cursor.GetBlob(kNotesField, Buffer, 0, notes.data(), size, actual, true);
  } catch (...) {
    Cursor.FreeBlob(kNotesField, Buffer, true);
    throw;
  }
  Cursor.FreeBlob(kNotesField, Buffer, true);
  // Cut to the bytes really read; a negative count would otherwise become a huge size.
  notes.resize(static_cast<size_t>(std::max(actual, 0)));
  return notes;
}

// The rows of the cursor's active index in its order, with their memos when WithNotes.
std::vector<TCrashRow> ReadInOrder(TDataCursor& Cursor, uint8_t IndexPos, bool WithNotes) {
  // The choice of index stays in force after the call, so callers that need another order must
  // select it again.
  Cursor.SelectIndex(IndexPos);
  std::vector<TCrashRow> rows;
  std::vector<uint8_t> buffer(Cursor.RecordSize());
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(buffer) == 0) {
    rows.push_back({GetInt(Cursor, buffer, kIdField), GetText(Cursor, buffer, kNameField),
                    GetInt(Cursor, buffer, kValueField),
                    WithNotes ? GetNotes(Cursor, buffer) : std::string()});
  }
  return rows;
}

}  // namespace

// Depends on nothing but its arguments, so a test can compute the expected row again instead of
// storing it. Id 1 in generation 0 gives the name n7-0, the value 1000 and a memo of 410
// characters.
TCrashRow CrashRow(int32_t Id, int32_t Generation) {
  // Names repeat, so the secondary index holds duplicates.
  // Memos of one, two or three BLOB blocks.
  std::string notes;
  // The remainder is 0, 1 or 2, which makes lengths of 10, 410 and 810. A new generation changes
  // the remainder unless it differs by a multiple of three, so a rewritten memo often grows or
  // shrinks.
  const int length = 10 + ((Id * 37 + Generation) % 3) * 400;
  while (static_cast<int>(notes.size()) < length)
    notes += std::to_string(Id) + ":" + std::to_string(Generation) + " ";
  // The loop adds whole pieces and may overshoot, so the text is trimmed to the exact length.
  notes.resize(static_cast<size_t>(length));
  return {Id, "n" + std::to_string((Id * 7 + Generation) % 13) + "-" + std::to_string(Generation),
          Id * 1000 + Generation, notes};
}

// A file that can't be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> CrashFileBytes(const std::string& Path) {
  std::ifstream file(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TCrashEngine::TCrashEngine(const std::string& Folder) {
  Engine().StartDataSession(FSession);
  FDirectory = OpenDataDirectory(*FSession, "Crash", Folder + "/", false, false, false);
}

// Closes from the inside out: the cursors use the directory, and the directory belongs to the
// session. After Abandon there is nothing left to close.
TCrashEngine::~TCrashEngine() {
  if (FAbandoned) return;
  FCursors.clear();
  FSession->CloseDataDirectory(FDirectory, false);
  Engine().CloseDataSession(FSession);
}

// The flag is set first, so the destructor won't close anything a second time. Each step has its
// own try block, because one failing must not keep the later ones from releasing what they hold.
void TCrashEngine::Abandon() {
  FAbandoned = true;
  for (auto& [name, cursor] : FCursors) {
    try {
      cursor->CloseCursor(true);
    } catch (...) {
      // The file system refuses every write now.
    }
  }
  try {
    FCursors.clear();
  } catch (...) {
  }
  try {
    FSession->CloseDataDirectory(FDirectory, false);
  } catch (...) {
  }
  try {
    Engine().CloseDataSession(FSession);
  } catch (...) {
  }
}

void TCrashEngine::CreateTable(const std::string& Name) {
  const std::vector<TFieldDefinition> fields = CrashFields();
  std::array<TIndexDefinition, kMaxIndexDefinitions> indexes = TestIndexes();
  // The primary index is keyed by ID and the one at position 1 by NAME; Read relies on these
  // positions.
  indexes[kPrimaryIndexPos] = SecondaryIndex(fields, "", {kIdField}, true);
  indexes[1] = SecondaryIndex(fields, "ByName", {kNameField}, false);
  TDataTable* table = FDirectory->CreateDataTable(Name, 0, 1, 0, false, "", "crash test", 1024, 512,
                                                  -1, static_cast<uint16_t>(fields.size()),
                                                  fields.data(), 1, indexes, false, false, false);
  // The table is closed at once; the first call of Cursor for this name opens it again.
  FDirectory->CloseDataTable(table, true, false, false, false);
}

// Returns the cursor already open under the name, if there is one. Exclusive therefore counts only
// on the first opening; to change it, call CloseCursor before.
TDataCursor& TCrashEngine::Cursor(const std::string& Name, bool Exclusive) {
  std::unique_ptr<TDataCursor>& cursor = FCursors[Name];
  if (!cursor) {
    auto opened = std::make_unique<TDataCursor>(*FDirectory);
    opened->SetTableName(Name);
    opened->SetExclusive(Exclusive);
    opened->OpenCursor(false, false);
    // Stored only after the opening has succeeded, so a cursor that failed to open is never handed
    // out later.
    cursor = std::move(opened);
  }
  return *cursor;
}

void TCrashEngine::CloseCursor(const std::string& Name) {
  const auto found = FCursors.find(Name);
  if (found == FCursors.end()) return;
  found->second->CloseCursor(true);
  FCursors.erase(found);
}

// Leaves the memo's BLOB open in the buffer, because the record has yet to be appended or modified
// with it. The caller must free it afterwards, also when that fails.
void TCrashEngine::PutRow(TDataCursor& Cursor, std::vector<uint8_t>& Buffer, const TCrashRow& Row) {
  PutInt(Cursor, Buffer, kIdField, Row.Id);
  PutText(Cursor, Buffer, kNameField, Row.Name);
  PutInt(Cursor, Buffer, kValueField, Row.Value);
  int32_t size = 0;
  Cursor.OpenBlob(kNotesField, Buffer, TDataCursor::kBlobOpenReadWrite, true, false, size);
  // Emptied first, or a memo going from 810 characters to 10 would keep its old tail.
  Cursor.TruncateBlob(kNotesField, Buffer, 0, true);
  Cursor.PutBlob(kNotesField, Buffer, 0, Row.Notes.data(), static_cast<int32_t>(Row.Notes.size()),
                 true);
}

// Finds the record by its primary key and returns its contents, locked on request. A missing
// record throws, so callers needn't check the result.
std::vector<uint8_t> TCrashEngine::Position(TDataCursor& Cursor, int32_t Id, bool Lock) {
  Cursor.SelectIndex(kPrimaryIndexPos);
  std::vector<uint8_t> buffer(Cursor.RecordSize());
  // The buffer serves first as a scratch record: only the ID is filled in, as the primary key is
  // built from that alone.
  PutInt(Cursor, buffer, kIdField, Id);
  TKeyBuffer key{};
  Cursor.IndexKeys().GetKeyValues(buffer.data(), key.data());
  {
    // The scope covers the search and ends before the record is fetched below; an exception leaves
    // it as well.
    TDataCursor::TReadScope read(Cursor);
    Cursor.RefreshRangeAndFilters();
    if (!Cursor.SetToKey(key.data(), false))
      throw std::runtime_error("no record of key " + std::to_string(Id));
    Cursor.RefreshCurrentRecord(kDirectionNone);
  }
  // The record is read first: locking compares the buffer with it.
  if (Cursor.GetCurrentRecord(buffer, false) != 0 ||
      (Lock && Cursor.GetCurrentRecord(buffer, true) != 0))
    throw std::runtime_error("record of key " + std::to_string(Id) + " not read");
  return buffer;
}

void TCrashEngine::Append(const std::string& Table, const TCrashRow& Row) {
  TDataCursor& cursor = Cursor(Table);
  std::vector<uint8_t> buffer(cursor.RecordSize());
  cursor.InitRecord(buffer);
  PutRow(cursor, buffer, Row);
  try {
    cursor.AppendRecord(buffer, true, true, false, false, false);
  } catch (...) {
    cursor.FreeBlob(kNotesField, buffer, true);
    throw;
  }
  cursor.FreeBlob(kNotesField, buffer, true);
}

// The record is locked before any field changes, so a failure has to undo that as well as the
// BLOB.
void TCrashEngine::Modify(const std::string& Table, int32_t Id, const TCrashRow& Row) {
  TDataCursor& cursor = Cursor(Table);
  std::vector<uint8_t> buffer = Position(cursor, Id, true);
  try {
    PutRow(cursor, buffer, Row);
    cursor.ModifyRecord(buffer, true, true, false);
  } catch (...) {
    // PutRow may fail before it has opened the BLOB, so the handle is tested before it is freed.
    if (cursor.ValidBlobHandle(kNotesField, buffer, true))
      cursor.FreeBlob(kNotesField, buffer, true);
    cursor.CancelRecord();
    throw;
  }
  cursor.FreeBlob(kNotesField, buffer, true);
}

void TCrashEngine::Delete(const std::string& Table, int32_t Id) {
  TDataCursor& cursor = Cursor(Table);
  std::vector<uint8_t> buffer = Position(cursor, Id, false);
  cursor.DeleteRecord(buffer, true);
}

// Reads the table by both indexes and reports disagreements as test failures without stopping, so
// the model is returned even then. The primary index is selected again at the end.
TCrashModel TCrashEngine::Read(const std::string& Table) {
  TDataCursor& cursor = Cursor(Table);
  TCrashModel model;
  for (const TCrashRow& row : ReadInOrder(cursor, kPrimaryIndexPos, true)) {
    // Strictly rising, so a repeated id is reported as well as a wrong order.
    EXPECT_TRUE(model.empty() || model.rbegin()->first < row.Id) << Table << ": primary order";
    model[row.Id] = row;
  }
  std::vector<TCrashRow> byName = ReadInOrder(cursor, 1, false);
  // Equal names are allowed to follow each other; their order among themselves isn't checked.
  EXPECT_TRUE(
      std::is_sorted(byName.begin(), byName.end(),
                     [](const TCrashRow& a, const TCrashRow& b) { return a.Name < b.Name; }))
      << Table << ": secondary order";
  // Sorted by id to match the model's order, so the comparison depends on the rows alone.
  std::sort(byName.begin(), byName.end(),
            [](const TCrashRow& a, const TCrashRow& b) { return a.Id < b.Id; });
  std::vector<TCrashRow> rows;
  // Memos are left out, because the secondary pass didn't read them.
  for (const auto& [id, row] : model) rows.push_back({row.Id, row.Name, row.Value, std::string()});
  EXPECT_EQ(rows, byName) << Table << ": the secondary index holds other rows";
  EXPECT_EQ(static_cast<int32_t>(model.size()), cursor.TotalRecordCount()) << Table;
  cursor.SelectIndex(kPrimaryIndexPos);
  return model;
}

// The kept cursor is closed first, since the verifier opens the table exclusively. An empty result
// means no faults; otherwise the text says what went wrong, and engine errors and standard
// exceptions are turned into text rather than passed on.
std::string TCrashEngine::Verify(const std::string& Table) {
  CloseCursor(Table);
  TDataCursor verifier(*FDirectory);
  verifier.SetTableName(Table);
  verifier.SetExclusive(true);
  try {
    return verifier.RepairTable(true, false, false, false, false, false)
               ? std::string()
               : Table + ": the verify found faults";
  } catch (const EArcaEngineError& e) {
    return Table + ": the verify failed with " + std::to_string(e.ErrorCode()) + " " + e.Message;
  } catch (const std::exception& e) {
    return Table + ": the verify failed: " + e.what();
  }
}

}  // namespace arca::test_support
