// A fixture for the navigation and lock tests of the cursor: a table of IDs and names with a
// unique index on the name, the name key of the cursor's active index, and record changes made
// through the lowest layers (slot, keys, flush under the write lock), as another cursor or
// session would make them.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "tests/dbengine/support/data_cursor_fixture.h"

namespace arca::test_support {

// The position of the unique NAME index.
inline constexpr uint8_t kByNamePos = 1;

class CursorNavigationTest : public DataCursorTest {
 protected:
  // ID integer and NAME string of 20 with the unique secondary index "ByName" on NAME, on small
  // index pages so that a few hundred records make a tree of several levels.
  void CreateNamesTable(TDataDirectory& Directory, const std::string& Name) {
    const std::vector<TFieldDefinition> fields = IdNameFields();
    CreateTable(Directory, Name, fields, {SecondaryIndex(fields, "ByName", {2}, true)}, 1024);
  }

  // A cursor on the table's ByName index, before its first record.
  static std::unique_ptr<TDataCursor> OpenByName(TDataDirectory& Directory,
                                                 const std::string& Name) {
    auto cursor = OpenCursor(Directory, Name);
    cursor->SelectIndex(kByNamePos);
    cursor->SetToBegin();
    return cursor;
  }

  // The NAME of a record buffer of the cursor's table.
  static std::string NameIn(TDataCursor& Cursor, std::span<const uint8_t> Record) {
    char name[21] = {};
    bool blank = true;
    Cursor.GetField(2, Record, std::span<uint8_t>(reinterpret_cast<uint8_t*>(name), 21), blank);
    return blank ? std::string() : std::string(name);
  }
  static std::string CurrentName(TDataCursor& Cursor) {
    return NameIn(Cursor, Cursor.CurrentRecordBuffer());
  }

  // The key of a NAME in the cursor's active index (ByName).
  static TKeyBuffer NameKey(TDataCursor& Cursor, const std::string& Name) {
    std::unique_ptr<TRecord> record = Cursor.CreateRecord();
    std::span<uint8_t> buffer(record->Buffer(), size_t(record->Size()));
    Cursor.PutPhysicalField(
        2, buffer,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Name.c_str()), Name.size() + 1),
        false);
    TKeyBuffer key{};
    Cursor.IndexKeys().GetKeyValues(buffer.data(), key.data());
    return key;
  }

  // Restricts the cursor to the names from Low to High and finds its record again.
  static void SetNameRange(TDataCursor& Cursor, const std::string& Low, const std::string& High) {
    Cursor.BeginBuffer() = NameKey(Cursor, Low);
    Cursor.EndBuffer() = NameKey(Cursor, High);
    Cursor.SetRangeInEffect(true);
    TDataCursor::TReadScope read(Cursor);
    Cursor.RefreshRangeAndFilters();
    Cursor.RepositionCurrentRecord();
  }

  // Deletes record slot Number with its keys in every index, as a delete through Cursor would,
  // under the table's write lock, and flushes.
  static void DeleteRecordLow(TDataCursor& Cursor, int32_t Number) {
    TDataTable& table = *Cursor.DataTable();
    const bool locked = !Cursor.Exclusive();
    if (locked) table.WriteLockTable();
    TRecord* record = nullptr;
    ASSERT_TRUE(Cursor.GetRecord(Number, false, kDirectionNone, record, true));
    const uint8_t active = Cursor.IndexPos();
    for (uint8_t position = 0; position <= Cursor.IndexCount(); ++position) {
      Cursor.SelectIndex(position);
      TKeyBuffer key{};
      Cursor.IndexKeys().GetKeyValues(record->Buffer(), key.data());
      TIndexTree(Cursor.IndexPages(), Cursor.IndexKeys()).DeleteIndexKey(key.data());
    }
    Cursor.SelectIndex(active);
    Cursor.DeallocateRecord(*record);
    table.DecRecordCount();
    Cursor.PutRecord(record);
    table.FlushBuffers(false, true, true, false, false);
    if (locked) table.WriteUnlockTable();
  }

  // Gives record slot Number another hash, as a modification through another cursor would.
  static void TouchRecordLow(TDataCursor& Cursor, int32_t Number) {
    TDataTable& table = *Cursor.DataTable();
    table.WriteLockTable();
    TRecord* record = nullptr;
    ASSERT_TRUE(Cursor.GetRecord(Number, false, kDirectionNone, record, true));
    std::memset(record->Buffer() + kRecordHashOffset, 0xA5, kMD5DigestSize);
    record->SetIsDirty(true);
    Cursor.PutRecord(record);
    table.FlushBuffers(false, true, false, false, false);
    table.WriteUnlockTable();
  }
};

}  // namespace arca::test_support
