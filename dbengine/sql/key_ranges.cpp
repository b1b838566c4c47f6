// Key ranges of source tables: an equality of a field that leads an index with a value is read as
// the index range of the value, which positions the cursor by two descents of the tree where a
// filter would test every record slot of the table.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dbengine/sql/data_query.h"
#include "dbengine/sql/statement_model.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

bool KeyBytesCompareAsValues(uint8_t DataType) {
  switch (DataType) {
    case dtDate:
    case dtBoolean:
    case dtSmallInt:
    case dtInteger:
    case dtTime:
    case dtWord:
    case dtLargeInt:
      return true;
    default:
      return false;
  }
}

uint8_t TSourceTable::KeyRangeIndex(const TExpToken& Field, const TExpToken& Value) const {
  if (Field.TokenType != etFIELD || Field.DataSource != this || FDataCursor == nullptr ||
      Field.FieldNumber < 1 || Field.FieldNumber > FieldCount())
    return kNoIndexPos;
  const TFieldDefinition& field = *FieldDefinition(Field.FieldNumber);
  if (!KeyBytesCompareAsValues(field.DataType) || Value.DataType != field.DataType)
    return kNoIndexPos;
  TDataCursor& cursor = *FDataCursor;
  const uint8_t active = cursor.IndexPos();
  if (!cursor.ChangeToIndexForFields(Field.FieldNumber, false, false)) return kNoIndexPos;
  const uint8_t serving = cursor.IndexPos();
  cursor.SelectIndex(active);
  return serving;
}

void TSourceTable::SetKeyRange(uint8_t IndexPos, uint16_t FieldNum, const TExpToken& Value) {
  TDataCursor& cursor = *FDataCursor;
  if (FIndexBeforeRange == kNoIndexPos) FIndexBeforeRange = cursor.IndexPos();
  if (cursor.IndexPos() != IndexPos) cursor.SetIndexPos(IndexPos);
  FRangeFieldNum = FieldNum;
  MoveKeyRange(Value);
}

void TSourceTable::SetKeyRangeOfField(uint8_t IndexPos, uint16_t FieldNum,
                                      const TFieldDefinition& Field, const uint8_t* Value) {
  TDataCursor& cursor = *FDataCursor;
  if (FIndexBeforeRange == kNoIndexPos) FIndexBeforeRange = cursor.IndexPos();
  if (cursor.IndexPos() != IndexPos) cursor.SetIndexPos(IndexPos);
  FRangeFieldNum = FieldNum;
  MoveKeyRangeToBytes(Field, Value, Field.DataSize);
}

void TSourceTable::MoveKeyRange(const TExpToken& Value) {
  const bool null = Value.IsNull || Value.Value() == nullptr;
  MoveKeyRangeToBytes(*FieldDefinition(FRangeFieldNum),
                      null ? nullptr : reinterpret_cast<const uint8_t*>(Value.Value()),
                      static_cast<size_t>(std::max(Value.DataSize(), 0)));
}

void TSourceTable::MoveKeyRangeToBytes(const TFieldDefinition& Field, const uint8_t* Value,
                                       size_t Size) {
  TDataCursor& cursor = *FDataCursor;
  FRangeKept = false;
  // A calculated field holds nothing a record could be given: its key is the NULL one.
  if (Value == nullptr || Field.ExpressionField) {
    cursor.SetFirstFieldRange(nullptr);
    return;
  }
  // KeyRangeIndex admits integer, date, time and boolean fields: at most 8 bytes, which a record
  // holds as they are, a boolean as 0 or 1.
  uint8_t bytes[sizeof(int64_t)] = {};
  const size_t size = std::min<size_t>(Field.DataSize, sizeof(bytes));
  std::memcpy(bytes, Value, std::min(size, Size));
  if (Field.DataType == dtBoolean && size >= sizeof(uint16_t))
    StoreFieldValue<uint16_t>(bytes, NormalizeBoolean(LoadFieldValue<uint16_t>(bytes)));
  cursor.SetFirstFieldRange(bytes);
}

void TSourceTable::DropKeyRange() {
  FRangeCondition = nullptr;
  FRangeKept = false;
  if (FIndexBeforeRange == kNoIndexPos) return;
  const uint8_t previous = FIndexBeforeRange;
  FIndexBeforeRange = kNoIndexPos;
  if (FDataCursor == nullptr || !FDataCursor->IsOpen()) return;
  if (FDataCursor->IndexPos() == previous)
    FDataCursor->ResetRange();
  else
    FDataCursor->SetIndexPos(previous);
}

}  // namespace arca
