// A fixture for the key searches and ranges: a table of an integer ID, two texts and a nullable
// integer with indexes of every kind (non-unique, case-insensitive, unique on two fields,
// descending, mixed), filled through the cursor's access layer, and a model of each index that
// builds its keys from the values alone and orders them as bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "tests/dbengine/support/data_cursor_fixture.h"

namespace arca::test_support {

// A field value of a test record: null, an integer or a text.
struct TTestValue {
  bool Null = true;
  int32_t Int = 0;
  std::string Text;
};
inline TTestValue NullValue() {
  return {};
}
inline TTestValue IntValue(int32_t Value) {
  return {false, Value, {}};
}
inline TTestValue TextValue(std::string Value) {
  return {false, 0, std::move(Value)};
}

// One record of the model: the ID field, the other values and the RecordID the table gave it.
struct TModelRow {
  int32_t Id = 0;
  int32_t RecordID = 0;
  std::vector<TTestValue> Values;  // per field, field 1 first
};

// A key field of a model index: the field (1-based), descending, upper-cased text.
struct TModelKeyField {
  uint16_t Field = 0;
  bool Descending = false;
};

// An index of the model: keys are the bytes the index holds, a descending field with its bytes
// inverted and a non-unique index's RecordID appended, so that byte order is index order.
class TModelIndex {
 public:
  TModelIndex(const std::vector<TFieldDefinition>& Fields, std::vector<TModelKeyField> KeyFields,
              bool Unique, bool CaseInsensitive)
      : FFields(Fields),
        FKeyFields(std::move(KeyFields)),
        FUnique(Unique),
        FCaseInsensitive(CaseInsensitive) {}

  // Bytes of the first FieldCount key fields (all with -1) of Values, and the RecordID.
  std::string Key(const std::vector<TTestValue>& Values, int32_t RecordID = 0,
                  int32_t FieldCount = -1) const {
    std::string key;
    const size_t count = FieldCount < 0 ? FKeyFields.size() : size_t(FieldCount);
    for (size_t i = 0; i < count; ++i) {
      const TFieldDefinition& field = FFields[FKeyFields[i].Field - 1u];
      const TTestValue& value = Values[FKeyFields[i].Field - 1u];
      const size_t width = GetKeyFieldSize(field);
      std::string bytes(width + 1, '\0');
      if (!value.Null && !(field.DataType == dtString && value.Text.empty())) {
        bytes[0] = 1;
        if (field.DataType == dtString) {
          std::string text = value.Text;
          if (FCaseInsensitive)
            for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
          std::copy(text.begin(), text.end(), bytes.begin() + 1);
        } else {
          const uint32_t biased = uint32_t(value.Int) ^ 0x80000000u;
          for (int b = 0; b < 4; ++b) bytes[size_t(1 + b)] = char(biased >> (24 - 8 * b));
        }
      }
      if (FKeyFields[i].Descending)
        for (char& c : bytes) c = char(255 - static_cast<unsigned char>(c));
      key += bytes;
    }
    if (!FUnique && FieldCount < 0)
      for (int b = 0; b < 4; ++b) key += char(uint32_t(RecordID) >> (24 - 8 * b));
    return key;
  }

  // The rows in the index's order.
  std::vector<TModelRow> Sorted(const std::vector<TModelRow>& Rows) const {
    std::vector<TModelRow> sorted = Rows;
    std::sort(sorted.begin(), sorted.end(), [&](const TModelRow& a, const TModelRow& b) {
      return Key(a.Values, a.RecordID) < Key(b.Values, b.RecordID);
    });
    return sorted;
  }

  // Bytes of the whole key fields only (the RecordID excluded).
  size_t FieldsLength(int32_t FieldCount) const {
    size_t length = 0;
    for (int32_t i = 0; i < FieldCount; ++i)
      length += GetKeyFieldSize(FFields[FKeyFields[size_t(i)].Field - 1u]) + 1u;
    return length;
  }

 private:
  std::vector<TFieldDefinition> FFields;
  std::vector<TModelKeyField> FKeyFields;
  bool FUnique;
  bool FCaseInsensitive;
};

class CursorSearchTest : public DataCursorTest {
 public:
  // ID integer, NAME string of 12, CITY string of 8, N integer.
  static std::vector<TFieldDefinition> SearchFields() {
    return LayFields(
        {{"ID", dtInteger}, {"NAME", dtString, 0, 12}, {"CITY", dtString, 0, 8}, {"N", dtInteger}});
  }

  // Index positions of the search table.
  static constexpr uint8_t kByName = 1;       // NAME, non-unique
  static constexpr uint8_t kByNameCI = 2;     // NAME, non-unique, case-insensitive
  static constexpr uint8_t kByCityId = 3;     // CITY, ID, unique
  static constexpr uint8_t kByNDesc = 4;      // N descending, non-unique
  static constexpr uint8_t kByCityNDesc = 5;  // CITY, N descending, non-unique

  static std::vector<TIndexDefinition> SearchIndexes(const std::vector<TFieldDefinition>& Fields) {
    TIndexDefinition byName = SecondaryIndex(Fields, "ByName", {2}, false);
    TIndexDefinition byNameCI = SecondaryIndex(Fields, "ByNameCI", {2}, false);
    byNameCI.KeyCaseInsensitive = true;
    TIndexDefinition byCityId = SecondaryIndex(Fields, "ByCityId", {3, 1}, true);
    TIndexDefinition byNDesc = SecondaryIndex(Fields, "ByNDesc", {4}, false);
    byNDesc.KeyDescending = true;
    byNDesc.KeyDescendingFields[0] = true;
    TIndexDefinition byCityNDesc = SecondaryIndex(Fields, "ByCityNDesc", {3, 4}, false);
    byCityNDesc.KeyDescendingFields[1] = true;
    return {byName, byNameCI, byCityId, byNDesc, byCityNDesc};
  }

  // The models of the search table's indexes by position (0 unused).
  static std::vector<TModelIndex> SearchModels(const std::vector<TFieldDefinition>& Fields) {
    return {TModelIndex(Fields, {{1}}, true, false),
            TModelIndex(Fields, {{2}}, false, false),
            TModelIndex(Fields, {{2}}, false, true),
            TModelIndex(Fields, {{3}, {1}}, true, false),
            TModelIndex(Fields, {{4, true}}, false, false),
            TModelIndex(Fields, {{3}, {4, true}}, false, false)};
  }

  // Stores the values into a record buffer of the cursor's table.
  static void FillRecord(TDataCursor& Cursor, const std::vector<TTestValue>& Values,
                         std::span<uint8_t> Buffer) {
    for (size_t i = 0; i < Values.size(); ++i) {
      const auto field = static_cast<uint16_t>(i + 1);
      const TTestValue& value = Values[i];
      if (value.Null) {
        Cursor.PutPhysicalField(field, Buffer, {}, false);
      } else if (Cursor.GetPhysicalFieldDefinition(field)->DataType == dtString) {
        Cursor.PutPhysicalField(
            field, Buffer,
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(value.Text.c_str()),
                                     value.Text.size() + 1),
            false);
      } else {
        uint8_t bytes[4];
        StoreFieldValue<int32_t>(bytes, value.Int);
        Cursor.PutPhysicalField(field, Buffer, bytes, false);
      }
    }
  }

  // A zeroed record buffer holding the values.
  static std::vector<uint8_t> RecordWith(TDataCursor& Cursor,
                                         const std::vector<TTestValue>& Values) {
    std::vector<uint8_t> buffer(Cursor.RecordSize(), 0);
    FillRecord(Cursor, Values, buffer);
    return buffer;
  }

  // Appends a live record with its keys in every index under the table's write lock and flushes;
  // returns its RecordID.
  static int32_t Append(TDataCursor& Cursor, const std::vector<TTestValue>& Values) {
    TDataTable& table = *Cursor.DataTable();
    const bool locked = !Cursor.Exclusive();
    if (locked) table.WriteLockTable();
    TRecord* record = Cursor.AllocateRecord();
    const int32_t number = record->Number();
    std::span<uint8_t> buffer(record->Buffer(), size_t(record->Size()));
    std::fill(buffer.begin() + kRecordHeaderSize, buffer.end(), uint8_t(0));
    record->SetStatus(kRecordLive);
    const int32_t recordId = Cursor.NextRecordID();
    record->SetID(recordId);
    FillRecord(Cursor, Values, buffer);
    record->SetIsDirty(true);
    const uint8_t active = Cursor.IndexPos();
    for (uint8_t position = 0; position <= Cursor.IndexCount(); ++position) {
      Cursor.SelectIndex(position);
      TKeyBuffer key{};
      Cursor.IndexKeys().GetKeyValues(buffer.data(), key.data());
      TIndexTree(Cursor.IndexPages(), Cursor.IndexKeys()).AddIndexKey(key.data(), number);
    }
    Cursor.SelectIndex(active);
    table.IncRecordCount();
    Cursor.PutRecord(record);
    table.FlushBuffers(false, true, true, false, false);
    if (locked) table.WriteUnlockTable();
    return recordId;
  }

  // Appends the rows (Values filled in), setting their RecordIDs, then brings the cursor's range
  // bounds up to date and puts it before the first record.
  static void Fill(TDataCursor& Cursor, std::vector<TModelRow>& Rows) {
    for (TModelRow& row : Rows) row.RecordID = Append(Cursor, row.Values);
    Cursor.SynchLastUpdateStamps();
    Cursor.RefreshRangeAndFilters();
    Cursor.SetToBegin();
  }

  // The ID of the current record, 0 when the cursor holds none.
  static int32_t CurrentId(TDataCursor& Cursor) {
    if (Cursor.IsBOF() && Cursor.IsEOF()) return 0;
    return IdOf(Cursor, Cursor.CurrentRecordBuffer());
  }
  static int32_t IdOf(TDataCursor& Cursor, std::span<const uint8_t> Buffer) {
    uint8_t value[4] = {};
    bool blank = true;
    Cursor.GetField(1, Buffer, value, blank);
    return blank ? 0 : LoadFieldValue<int32_t>(value);
  }

  // The IDs the cursor shows from the first to the last visible record (a walk that shows more
  // records than the table holds stops there).
  static std::vector<int32_t> VisibleIds(TDataCursor& Cursor) {
    std::vector<int32_t> ids;
    std::vector<uint8_t> buffer(Cursor.RecordSize());
    Cursor.SetToBegin();
    while (ids.size() <= size_t(Cursor.TotalRecordCount()) && Cursor.GetNextRecord(buffer) == 0)
      ids.push_back(IdOf(Cursor, buffer));
    return ids;
  }

  static std::vector<int32_t> IdsOf(const std::vector<TModelRow>& Rows) {
    std::vector<int32_t> ids;
    for (const TModelRow& row : Rows) ids.push_back(row.Id);
    return ids;
  }

  // Random rows: names of 1 to 4 letters of "abAB" (one in ten null), cities of 1 to 2 letters
  // of "xyz" (some null), N from -3 to 3 (one in six null); ID counts from 1.
  static std::vector<TModelRow> RandomRows(std::mt19937& Random, int32_t Count) {
    std::vector<TModelRow> rows;
    auto text = [&](const std::string& Alphabet, int32_t MaxLength, int32_t NullOneIn) {
      if (std::uniform_int_distribution<int32_t>(1, NullOneIn)(Random) == 1) return NullValue();
      const int32_t length = std::uniform_int_distribution<int32_t>(1, MaxLength)(Random);
      std::string value;
      for (int32_t i = 0; i < length; ++i)
        value += Alphabet[std::uniform_int_distribution<size_t>(0, Alphabet.size() - 1)(Random)];
      return TextValue(value);
    };
    for (int32_t id = 1; id <= Count; ++id) {
      TModelRow row;
      row.Id = id;
      const bool nullN = std::uniform_int_distribution<int32_t>(1, 6)(Random) == 1;
      row.Values = {
          IntValue(id), text("abAB", 4, 10), text("xyz", 2, 8),
          nullN ? NullValue() : IntValue(std::uniform_int_distribution<int32_t>(-3, 3)(Random))};
      rows.push_back(std::move(row));
    }
    return rows;
  }
};

}  // namespace arca::test_support
