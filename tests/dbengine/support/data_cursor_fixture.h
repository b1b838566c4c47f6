// A fixture for the cursor tests: tables of chosen fields and indexes made through the folder's
// create routine, cursors opened on them, and records appended through the cursor's own access
// layer (slot, fields, RecordID, primary key), as the write path will do it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/components/engine_error.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/tablefiles/index_page.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "tests/dbengine/support/data_directory_fixture.h"

namespace arca::test_support {

// The engine error code that Call raises, 0 when it raises none.
template <typename Call>
TEngineErrorCode CursorErrorCode(Call call) {
  try {
    call();
  } catch (const EArcaEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

struct TFieldShape {
  std::string Name;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint16_t Length = 0;
  uint8_t CharCase = 0;
};

// Fields numbered by position and laid out one after the other behind the record header.
inline std::vector<TFieldDefinition> LayFields(const std::vector<TFieldShape>& Shapes) {
  std::vector<TTestFieldShape> shapes;
  for (const TFieldShape& shape : Shapes)
    shapes.push_back(
        {shape.Name.c_str(), shape.DataType, shape.Length, shape.SubType, shape.CharCase});
  return TestFieldDefinitions(shapes);
}

// A secondary index over the key fields with its key size.
inline TIndexDefinition SecondaryIndex(const std::vector<TFieldDefinition>& Fields,
                                       const std::string& Name,
                                       std::initializer_list<uint16_t> KeyFields, bool Unique) {
  TIndexDefinition definition;
  definition.IndexName = Name;
  definition.KeyUnique = Unique;
  int32_t size = 0;
  for (uint16_t number : KeyFields) {
    definition.KeyFields[definition.KeyFieldCount++] = number;
    size += GetKeyFieldSize(Fields[number - 1u]) + 1;
  }
  definition.KeySize = static_cast<uint16_t>(size + (Unique ? 0 : kKeyRecordIDSize));
  return definition;
}

class DataCursorTest : public DataDirectoryTest {
 protected:
  // ID integer and NAME string of 20, as the directory tests' tables.
  static std::vector<TFieldDefinition> IdNameFields() {
    return LayFields({{"ID", dtInteger}, {"NAME", dtString, 0, 20}});
  }

  // Creates a table and closes it again.
  void CreateTable(TDataDirectory& Directory, const std::string& Name,
                   const std::vector<TFieldDefinition>& Fields,
                   const std::vector<TIndexDefinition>& Secondary = {},
                   int32_t IndexPageSize = 1024, int32_t LocaleID = 0) {
    std::array<TIndexDefinition, kMaxIndexDefinitions> indexes = TestIndexes();
    for (size_t i = 0; i < Secondary.size(); ++i) indexes[i + 1] = Secondary[i];
    TDataTable* table = Directory.CreateDataTable(
        Name, LocaleID, 1, 2, false, "", "cursor test", IndexPageSize, 512, -1,
        static_cast<uint16_t>(Fields.size()), Fields.data(), static_cast<uint8_t>(Secondary.size()),
        indexes, false, false, false);
    Directory.CloseDataTable(table, true, false, false, false);
  }

  // A cursor of Directory opened on the table.
  static std::unique_ptr<TDataCursor> OpenCursor(TDataDirectory& Directory, const std::string& Name,
                                                 bool Exclusive = false) {
    auto cursor = std::make_unique<TDataCursor>(Directory);
    cursor->SetTableName(Name);
    cursor->SetExclusive(Exclusive);
    cursor->OpenCursor(false, false);
    return cursor;
  }

  // Appends a live record with ID and NAME through the cursor, with its keys in every index, under
  // the table's write lock, and flushes; returns its slot.
  static int32_t AppendRecord(TDataCursor& Cursor, int32_t Id, const std::string& Name) {
    TDataTable& table = *Cursor.DataTable();
    const bool locked = !Cursor.Exclusive();
    if (locked) table.WriteLockTable();
    TRecord* record = Cursor.AllocateRecord();
    const int32_t number = record->Number();
    std::span<uint8_t> buffer(record->Buffer(), size_t(record->Size()));
    std::fill(buffer.begin() + kRecordHeaderSize, buffer.end(), uint8_t(0));
    record->SetStatus(kRecordLive);
    record->SetID(Cursor.NextRecordID());
    uint8_t id[4];
    StoreFieldValue<int32_t>(id, Id);
    Cursor.PutPhysicalField(1, buffer, id, false);
    Cursor.PutPhysicalField(
        2, buffer,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Name.c_str()), Name.size() + 1),
        false);
    record->SetIsDirty(true);
    // The record's key in every index, the active one selected again afterwards.
    const uint8_t active = Cursor.IndexPos();
    for (uint8_t position = 0; position <= Cursor.IndexCount(); ++position) {
      Cursor.SelectIndex(position);
      TKeyBuffer key{};
      Cursor.IndexKeys().GetKeyValues(buffer.data(), key.data());
      TIndexTree(Cursor.IndexPages(), Cursor.IndexKeys()).AddIndexKey(key.data(), number);
    }
    if (active != kNoIndexPos) Cursor.SelectIndex(active);
    table.IncRecordCount();
    Cursor.PutRecord(record);
    table.FlushBuffers(false, true, true, false, false);
    if (locked) table.WriteUnlockTable();
    return number;
  }

  // The ID field of slot Number as the cursor reads it; -1 when the read asks for a restart.
  static int32_t ReadId(TDataCursor& Cursor, int32_t Number) {
    TRecord* record = nullptr;
    if (!Cursor.GetRecord(Number, false, kDirectionNone, record, true)) return -1;
    uint8_t value[4] = {};
    bool blank = true;
    Cursor.GetField(1, std::span<const uint8_t>(record->Buffer(), size_t(record->Size())), value,
                    blank);
    Cursor.PutRecord(record);
    return blank ? 0 : LoadFieldValue<int32_t>(value);
  }
};

}  // namespace arca::test_support
