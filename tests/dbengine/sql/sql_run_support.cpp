/*
 * Fills and reads back test tables one record at a time through a cursor, below the SQL layer, so
 * that SQL results can be checked by other means. Each helper opens its own cursor by table name
 * and closes it before returning. Field positions start at 1.
 */
#include "tests/dbengine/sql/sql_run_support.h"

#include <vector>

#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca::test_support {

// From = 5 and Count = 3 write 5, 6, 7, with "n5", "n6", "n7" in a string second field. Field 1
// must be a four-byte integer.
void SqlRunTest::AppendRows(const std::string& name, int32_t From, int32_t Count) {
  std::unique_ptr<TDataCursor> cursor = Table(name);
  std::vector<uint8_t> buffer(cursor->RecordSize());
  // One transaction for all the rows, unless the caller runs one.
  const bool own = !Folder->InTransaction();
  // Starting and committing are tied to the same flag, so a transaction the caller began stays
  // open for the caller to end.
  if (own) Folder->StartTransaction(nullptr);
  // The count is tested first so that position 2 is only looked up when it exists.
  const bool text =
      cursor->FieldCount() >= 2 && cursor->GetFieldDefinitionByPos(2)->DataType == dtString;
  for (int32_t number = From; number < From + Count; ++number) {
    // One buffer serves all the rows, so it is initialised again before each is filled.
    cursor->InitRecord(buffer);
    uint8_t value[4];
    StoreFieldValue<int32_t>(value, number);
    cursor->PutField(1, buffer, value, false, false);
    if (text) {
      const std::string name = "n" + std::to_string(number);
      cursor->PutField(
          2, buffer,
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1),
          false, false);
    }
    cursor->AppendRecord(buffer, false, true, false, false, false);
  }
  if (own) Folder->CommitTransaction(false, true);
  cursor->CloseCursor(false);
}

std::string SqlRunTest::FirstFieldValues(const std::string& name) {
  std::unique_ptr<TDataCursor> cursor = Table(name);
  std::vector<uint8_t> buffer(cursor->RecordSize());
  std::string values;
  cursor->SetToBegin();
  // Any non-zero result ends the scan. An empty table gives an empty string.
  while (cursor->GetNextRecord(buffer) == 0) {
    uint8_t value[4] = {};
    bool blank = true;
    cursor->GetField(1, buffer, value, blank);
    if (!values.empty()) values += ',';
    // A blank field prints as "null", which keeps it distinct from a stored 0.
    values += blank ? "null" : std::to_string(LoadFieldValue<int32_t>(value));
  }
  cursor->CloseCursor(false);
  return values;
}

std::string SqlRunTest::FieldList(const std::string& name) {
  std::unique_ptr<TDataCursor> cursor = Table(name);
  std::string fields;
  for (uint16_t position = 1; position <= cursor->FieldCount(); ++position) {
    // The lookup goes by position, but the last part printed is the field's own FieldNum.
    const TFieldDefinition& field = *cursor->GetFieldDefinitionByPos(position);
    if (!fields.empty()) fields += ' ';
    fields += field.FieldName + ":" + std::to_string(field.DataType) + ":" +
              std::to_string(field.FieldNum);
  }
  cursor->CloseCursor(false);
  return fields;
}

}  // namespace arca::test_support
