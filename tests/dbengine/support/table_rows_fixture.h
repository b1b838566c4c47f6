// A fixture for the tests of whole-table operations: a folder with a private work folder, tables
// made from definition sets through the cursor, rows written through the write path and read
// back as text by RecordID, and snapshots of every file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "tests/dbengine/support/data_cursor_fixture.h"
#include "tests/dbengine/support/table_definitions_fixture.h"

namespace arca::test_support {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<uint8_t> FileBytes(const std::string& Path) {
  std::ifstream file(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A field value as text: "null", a number, or the string.
using TRow = std::vector<std::string>;

// Create makes a table, InsertRows fills it and Rows reads it back, each through its own cursor
// from NewCursor that lives only for the call. FExclusiveCursors is read when a cursor is made, so
// a test changes it before calling a helper.
class TableRowsTest : public DataCursorTest {
 protected:
  // The work folder lies inside the database folder, which is why the recursive walk in Snapshot
  // reaches it too.
  void SetUp() override {
    DataDirectoryTest::SetUp();
    fs::create_directory(FFolder / "work");
    FSession->SetPrivateDirectory(FFolder / "work");
    FDirectory = &OpenFolder(*FSession);
  }

  // The cursor comes back named but not open; the caller goes on with CreateTable or OpenCursor.
  std::unique_ptr<TDataCursor> NewCursor(const std::string& Name = "items") {
    auto cursor = std::make_unique<TDataCursor>(*FDirectory);
    cursor->SetTableName(Name);
    cursor->SetExclusive(FExclusiveCursors);
    return cursor;
  }

  // Set is a copy, so one definition set can be used for several tables whatever happens to the
  // fields and indexes during creation.
  void Create(TTableDefinitionSet Set, const std::string& Name = "items") {
    auto cursor = NewCursor(Name);
    const TNewTableParams& p = Set.Params;
    cursor->CreateTable(p.LocaleID, p.UserMajorVersion, p.UserMinorVersion, p.Encrypted, p.Password,
                        p.Description, p.IndexPageSize, p.BlobBlockSize, p.LastAutoIncID, nullptr,
                        {}, {}, false, Set.Fields, Set.NumberOfIndexes, Set.Indexes, false);
  }

  // The stored definitions and table-level values of the table, as AlterTable takes them.
  TTableDefinitionSet Current(const std::string& Name = "items") {
    auto cursor = NewCursor(Name);
    cursor->OpenCursor(false, false);
    TTableDefinitionSet set;
    set.Params.LocaleID = cursor->LocaleID();
    set.Params.UserMajorVersion = cursor->UserMajorVersion();
    set.Params.UserMinorVersion = cursor->UserMinorVersion();
    set.Params.IndexPageSize = cursor->IndexPageSize();
    set.Params.BlobBlockSize = cursor->BlobBlockSize();
    set.Params.LastAutoIncID = -1;
    // The description goes to the fixture's field and not into Params, so the next call of Current
    // overwrites it.
    FDescription = cursor->Description();
    // Positions count from 1 and the vector from 0: the field at position 1 becomes Fields[0].
    for (uint16_t i = 1; i <= cursor->PhysicalFieldCount(); ++i)
      set.Fields.push_back(*cursor->GetPhysicalFieldDefinitionByPos(i));
    set.NumberOfIndexes = cursor->IndexCount();
    // The upper bound is included because position 0 is copied besides the numbered indexes: with
    // NumberOfIndexes 6, positions 0 to 6 are filled. The full-text index has a position of its
    // own and is copied separately.
    for (uint8_t p = 0; p <= set.NumberOfIndexes; ++p)
      set.Indexes[p] = cursor->GetIndexDefinition(p);
    set.Indexes[kTextIndexPos] = cursor->GetIndexDefinition(kTextIndexPos);
    cursor->CloseCursor(true);
    return set;
  }

  // Appends a record through the write path; Values by field position, "null" for none.
  void Insert(TDataCursor& Cursor, const TRow& Values) {
    std::vector<uint8_t> buffer(Cursor.RecordSize());
    Cursor.InitRecord(buffer);
    // Values[0] belongs to field position 1. Fields beyond the end of Values are treated like
    // "null" ones and stay as InitRecord left them.
    for (size_t i = 0; i < Values.size(); ++i) {
      const auto position = static_cast<uint16_t>(i + 1);
      const TFieldDefinition& field = *Cursor.GetPhysicalFieldDefinitionByPos(position);
      const std::string& text = Values[i];
      if (text == "null") continue;
      // The zero-filled buffer is one byte longer than the data, so text that fills the field
      // still ends in a zero byte: with DataSize 20 the buffer has 21 bytes and at most 20 are
      // copied. Longer text is cut without an error.
      std::vector<uint8_t> value(field.DataSize + 1u, 0);
      switch (field.DataType) {
        case dtString:
          std::memcpy(value.data(), text.data(), std::min<size_t>(text.size(), field.DataSize));
          break;
        case dtInteger:
          StoreFieldValue<int32_t>(value.data(), std::stoi(text));
          break;
        case dtSmallInt:
          StoreFieldValue<int16_t>(value.data(), static_cast<int16_t>(std::stoi(text)));
          break;
        case dtLargeInt:
          StoreFieldValue<int64_t>(value.data(), std::stoll(text));
          break;
        case dtFloat:
          StoreFieldValue<double>(value.data(), std::stod(text));
          break;
        case dtBlob: {
          int32_t size = 0;
          // Blob contents go through the blob calls with the record buffer, not through value. The
          // continue below therefore moves on to the next field and skips PutPhysicalField.
          Cursor.OpenBlob(position, buffer, TDataCursor::kBlobOpenReadWrite, true, false, size);
          Cursor.PutBlob(position, buffer, 0, text.data(), int32_t(text.size()), true);
          continue;
        }
        default:
          // FAIL returns from Insert, which must therefore stay void. The record is not appended,
          // but InsertRows carries on with its next row.
          FAIL() << "no test value for type " << int(field.DataType);
      }
      Cursor.PutPhysicalField(position, buffer, value, false);
    }
    Cursor.AppendRecord(buffer, false, true, false, false, false);
  }

  void InsertRows(const std::vector<TRow>& Rows, const std::string& Name = "items") {
    auto cursor = NewCursor(Name);
    cursor->OpenCursor(false, false);
    for (const TRow& row : Rows) Insert(*cursor, row);
    cursor->CloseCursor(true);
  }

  static std::string FieldText(TDataCursor& Cursor, std::span<uint8_t> Record, uint16_t Position) {
    const TFieldDefinition& field = *Cursor.GetPhysicalFieldDefinitionByPos(Position);
    std::vector<uint8_t> value(std::max<size_t>(field.DataSize, 4) + 1u, 0);
    bool blank = true;
    Cursor.GetPhysicalField(Position, Record, value, blank);
    if (blank) return "null";
    switch (field.DataType) {
      case dtBlob: {
        int32_t size = 0;
        // OpenBlob reports the length in size, so it has to run before the text is allocated and
        // GetBlob fills it.
        Cursor.OpenBlob(Position, Record, TDataCursor::kBlobOpenRead, true, false, size);
        std::string text(size_t(size), '\0');
        int32_t actual = 0;
        Cursor.GetBlob(Position, Record, 0, text.data(), size, actual, true);
        Cursor.FreeBlob(Position, Record, true);
        return text;
      }
      case dtString:
        // The text ends at the first zero byte, so a stored string with a zero byte inside comes
        // back shortened.
        return std::string(reinterpret_cast<const char*>(value.data()));
      case dtInteger:
        return std::to_string(LoadFieldValue<int32_t>(value.data()));
      case dtSmallInt:
        return std::to_string(LoadFieldValue<int16_t>(value.data()));
      case dtLargeInt:
        return std::to_string(LoadFieldValue<int64_t>(value.data()));
      case dtFloat: {
        char text[32];
        // %g keeps six significant digits and drops trailing zeros: 1.50 reads back as "1.5" and
        // 1234567 as "1.23457e+06". Expected rows have to be written in that form.
        std::snprintf(text, sizeof text, "%g", LoadFieldValue<double>(value.data()));
        return text;
      }
      default:
        // Other types, such as dates and booleans, come back as "?" unless they are null, so
        // comparing rows does not check their values.
        return "?";
    }
  }

  // RecordID and the field values of every live record, in physical order.
  std::map<int32_t, TRow> Rows(const std::string& Name = "items") {
    auto cursor = NewCursor(Name);
    cursor->OpenCursor(false, false);
    std::map<int32_t, TRow> rows;
    // Walks the physical slots from 1, deleted ones included, so gaps left by deletions are
    // visited and then skipped.
    for (int32_t i = 1; i <= cursor->PhysicalRecordsUsed(); ++i) {
      TRecord* record = nullptr;
      EXPECT_TRUE(cursor->GetRecord(i, false, kDirectionNone, record, true));
      // The bytes and the status are taken before PutRecord hands the record back; after that only
      // the copy is used.
      std::vector<uint8_t> bytes(record->Buffer(), record->Buffer() + record->Size());
      const bool live = record->Status() != kRecordDeleted;
      cursor->PutRecord(record);
      if (!live) continue;
      TRow row;
      for (uint16_t p = 1; p <= cursor->PhysicalFieldCount(); ++p)
        row.push_back(FieldText(*cursor, bytes, p));
      rows[RecordSlotID(bytes.data())] = row;
    }
    // With 5 slots used and 2 of them deleted, 3 rows are expected. Two live records with the same
    // RecordID would share one map entry and leave the map too small.
    EXPECT_EQ(cursor->TotalRecordCount(), int32_t(rows.size()));
    cursor->CloseCursor(true);
    return rows;
  }

  bool Exists(const std::string& FileName) const { return fs::exists(FFolder / FileName); }
  // No table file is left in the work folder.
  bool NoWorkTables() const {
    // Looks only at the direct entries of the work folder and compares extensions with case.
    for (const auto& entry : fs::directory_iterator(FFolder / "work")) {
      const std::string extension = entry.path().extension().string();
      if (extension == ".dat" || extension == ".idx" || extension == ".blb") return false;
    }
    return true;
  }

  // The bytes of every file of the folder and of the work folder.
  std::map<std::string, std::vector<uint8_t>> Snapshot() const {
    std::map<std::string, std::vector<uint8_t>> files;
    // Files ending in .lck or .jnl are left out, so a change in them alone does not make two
    // snapshots differ. The keys are whole paths, so a renamed or added file shows up as a
    // difference even when its bytes match another's.
    for (const auto& entry : fs::recursive_directory_iterator(FFolder.Path()))
      if (entry.is_regular_file() && entry.path().extension() != ".lck" &&
          entry.path().extension() != ".jnl")
        files[entry.path().string()] = FileBytes(entry.path().string());
    return files;
  }

  // Set by SetUp and not freed here; NewCursor dereferences it, so no helper that makes a cursor
  // may run earlier.
  TDataDirectory* FDirectory = nullptr;
  std::string FDescription;
  // Whether NewCursor's cursors are exclusive.
  bool FExclusiveCursors = true;
};

}  // namespace arca::test_support
