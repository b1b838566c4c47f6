/*
 * Converts text cells to stored fields and back, so tests can state both table contents and
 * expected answers as strings. On the way in, MakeTable builds field and index definitions,
 * creates the table and hands the rows to AppendRows, which writes them cell by cell through
 * PutCell. On the way out, Execute runs a statement that PrepareSql has prepared, and ResultRows
 * walks the result cursor and renders visible cells with CellText. Both directions number fields
 * from 1.
 */
#include "tests/dbengine/sql/select_test_support.h"

#include <cstdio>
#include <cstring>

#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "dbengine/storage/values/value_convert.h"

namespace arca::test_support {

namespace {

TIndexDefinition IndexOf(const TTableIndex& Index, const std::string& Name) {
  TIndexDefinition definition;
  definition.IndexName = Name;
  definition.KeyUnique = Index.Unique;
  definition.KeyCaseInsensitive = Index.CaseInsensitive;
  definition.KeyDescending = Index.Descending;
  for (uint16_t field : Index.Fields) {
    // Both arrays are filled at the same position, so the count may only go up in the second
    // assignment. The one Descending flag applies to each key field.
    definition.KeyDescendingFields[definition.KeyFieldCount] = Index.Descending;
    definition.KeyFields[definition.KeyFieldCount++] = field;
  }
  return definition;
}

void PutCell(TDataCursor& Cursor, uint16_t Number, std::span<uint8_t> Record, const TCell& Cell) {
  const TFieldDefinition& field = *Cursor.GetFieldDefinition(Number);
  if (!Cell) {
    // An empty optional is written as NULL, whereas an empty string goes on below as a value.
    Cursor.PutField(Number, Record, {}, false, false);
    return;
  }
  if (field.DataType == dtBlob) {
    int32_t size = 0;
    Cursor.OpenBlob(Number, Record, TDataCursor::kBlobOpenReadWrite, false, false, size);
    Cursor.PutBlob(Number, Record, 0, Cell->data(), static_cast<int32_t>(Cell->size()), false);
    return;
  }
  // The conversion works in place, so the buffer must hold the text with its closing zero as well
  // as the converted value. The zero fill also pads a string shorter than its field: "Roma" is
  // followed by zeros up to DataSize.
  std::vector<uint8_t> value(std::max<size_t>(Cell->size() + 1, 600), 0);
  std::memcpy(value.data(), Cell->data(), Cell->size());
  if (field.DataType != dtString) {
    ASSERT_TRUE(ConvertFieldValue(dtString, static_cast<uint16_t>(Cell->size() + 1), 0,
                                  field.DataType, field.DataSize, field.DataDecimals, value.data()))
        << *Cell;
  }
  Cursor.PutField(Number, Record, std::span<const uint8_t>(value.data(), field.DataSize), false,
                  false);
}

}  // namespace

std::string CellText(TDataCursor& Cursor, uint16_t Number, std::span<uint8_t> Record) {
  const TFieldDefinition& field = *Cursor.GetFieldDefinition(Number);
  bool blank = true;
  if (field.DataType == dtBlob) {
    // The empty span asks for no data; the call is made for the blank flag. A blob that is not
    // blank but has size 0 gives "", not "NULL".
    Cursor.GetField(Number, Record, {}, blank);
    if (blank) return "NULL";
    int32_t size = 0;
    Cursor.OpenBlob(Number, Record, TDataCursor::kBlobOpenRead, false, false, size);
    std::string text(static_cast<size_t>(size), '\0');
    int32_t read = 0;
    if (size > 0) Cursor.GetBlob(Number, Record, 0, text.data(), size, read, false);
    Cursor.FreeBlob(Number, Record, false);
    return text;
  }
  std::vector<uint8_t> value(std::max<size_t>(field.DataSize, 600), 0);
  Cursor.GetField(Number, Record, std::span<uint8_t>(value.data(), field.DataSize), blank);
  if (blank) return "NULL";
  if (field.DataType == dtFloat) {
    char text[64];
    // Trailing zeros are dropped, so 2.0 reads "2" and 0.5 reads "0.5"; expected rows must use
    // this form.
    std::snprintf(text, sizeof(text), "%.10g", LoadFieldValue<double>(value.data()));
    return text;
  }
  // Converted in place within the 600 bytes; strings are already text. The return below reads up
  // to the first zero byte.
  if (field.DataType != dtString)
    ConvertFieldValue(field.DataType, field.DataSize, field.DataDecimals, dtString, 599, 0,
                      value.data());
  return reinterpret_cast<const char*>(value.data());
}

void SelectTest::MakeTable(const std::string& Name, const std::vector<TColumnShape>& Columns,
                           const std::vector<TRow>& Rows, const TTableIndex& Primary,
                           const std::vector<TTableIndex>& Secondary) {
  std::vector<TFieldDefinition> fields;
  for (const TColumnShape& column : Columns) {
    TFieldDefinition field;
    field.FieldNum = static_cast<int16_t>(fields.size() + 1);
    field.FieldName = column.Name;
    field.DataType = column.DataType;
    if (column.DataType == dtBlob) field.SubType = stMemo;
    if (column.DataType == dtBCD) field.Decimals = 2;
    field.Length = column.Length;
    fields.push_back(field);
  }
  std::array<TIndexDefinition, kMaxIndexDefinitions> indexes{};
  // Slot 0 belongs to the primary index and stays at its default when Primary has no fields.
  // Secondary indexes start at slot 1, so "Clienti" with one of them gets "Clienti_1".
  if (!Primary.Fields.empty()) {
    indexes[0] = IndexOf(Primary, "");
    // Overrides TTableIndex::Unique, so a primary index given as {{1}} is unique too.
    indexes[0].KeyUnique = true;
  }
  for (size_t i = 0; i < Secondary.size(); ++i)
    indexes[i + 1] = IndexOf(Secondary[i], Name + "_" + std::to_string(i + 1));
  TDataCursor cursor(*Folder);
  cursor.SetTableName(Name);
  cursor.SetExclusive(true);
  cursor.CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, nullptr, {}, {}, true, fields,
                     static_cast<uint8_t>(Secondary.size()), indexes, false);
  AppendRows(Name, Rows);
}

void SelectTest::MakeCustomers(const std::vector<TTableIndex>& Secondary) {
  MakeTable("Clienti", {{"ID", dtInteger}, {"NOME", dtString, 20}, {"CITTA", dtString, 20}},
            {{"1", "Anna", "Roma"},
             {"2", "Bruno", "Milano"},
             {"3", "Carla", std::nullopt},
             {"4", "Dario", "Roma"}},
            {{1}}, Secondary);
}

void SelectTest::AppendRows(const std::string& Name, const std::vector<TRow>& Rows) {
  TDataCursor cursor(*Folder);
  cursor.SetTableName(Name);
  cursor.SetExclusive(true);
  cursor.OpenCursor(false, false);
  std::vector<uint8_t> record(cursor.RecordSize());
  for (const TRow& row : Rows) {
    // The buffer is shared by the rows. Without this reset, a row with fewer cells than the table
    // has fields would carry over values from the row before.
    cursor.InitRecord(record);
    for (size_t i = 0; i < row.size(); ++i)
      PutCell(cursor, static_cast<uint16_t>(i + 1), record, row[i]);
    cursor.AppendRecord(record, false, true, false, false, false);
  }
  cursor.CloseCursor(false);
}

TQueryStatement& SelectTest::PrepareSql(std::string_view Text) {
  TQueryStatement& statement = NewStatement(&TSqlExecution::Instance());
  statement.PrepareStatement(Text, 1, 1);
  return statement;
}

std::vector<std::string> SelectTest::Execute(TQueryStatement& Statement) {
  TDataCursor* result = nullptr;
  std::string plan;
  Statement.ExecuteStatement(result, 0, nullptr, nullptr, false, plan);
  // A statement without a result cursor gives the same empty list as a result without rows.
  if (result == nullptr) return {};
  return ResultRows(*result);
}

std::vector<std::string> SelectTest::ColumnNames(TQueryStatement& Statement) {
  std::vector<std::string> names;
  // The statement must have a result table, as the pointer is dereferenced unchecked.
  TDataCursor& result = *Statement.ResultTable();
  for (uint16_t number = 1; number <= result.FieldCount(); ++number) {
    const TFieldDefinition& field = *result.GetFieldDefinition(number);
    if (!field.Hidden) names.push_back(field.FieldName);
  }
  return names;
}

std::vector<std::string> ResultRows(TDataCursor& Cursor) {
  std::vector<std::string> rows;
  std::vector<uint8_t> record(Cursor.RecordSize());
  Cursor.SetToBegin();
  // Any nonzero code ends the walk, not just the end of the rows.
  while (Cursor.GetNextRecord(record) == 0) {
    std::string line;
    bool first = true;
    for (uint16_t number = 1; number <= Cursor.FieldCount(); ++number) {
      if (Cursor.GetFieldDefinition(number)->Hidden) continue;
      // A flag is used because testing for an empty line would fail when the first cell is an
      // empty string: "" and "5" must give "|5".
      if (!first) line += '|';
      first = false;
      line += CellText(Cursor, number, record);
    }
    rows.push_back(line);
  }
  return rows;
}

}  // namespace arca::test_support
