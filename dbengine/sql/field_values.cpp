// Field values of record buffers into field nodes, and the evaluation callbacks of the SQL engine.
#include "dbengine/sql/field_values.h"

#include <cstring>
#include <vector>

#include "dbengine/sql/data_query.h"
#include "dbengine/sql/statement_model.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

namespace {

// MEMO BLOBs count as text here, so both kinds of token take the string path when they are set to
// NULL.
bool IsTextType(const TExpToken& Token) {
  return Token.DataType == dtString || (Token.DataType == dtBlob && Token.SubType == stMemo);
}

}  // namespace

void SetTokenNull(TExpToken& Token) {
  if (IsTextType(Token)) {
    SetStringValue(Token, {});
  } else if (Token.Value() != nullptr && Token.DataSize() > 0) {
    // Only the bytes the token already has are cleared; its data size stays as it was.
    std::memset(Token.Value(), 0, static_cast<size_t>(Token.DataSize()));
  }
  Token.IsNull = true;
}

void LoadFieldToken(TDataCursor& Cursor, uint16_t FieldNum, std::span<const uint8_t> Record,
                    TExpToken& Token) {
  const TFieldDefinition& field = *Cursor.GetPhysicalFieldDefinition(FieldNum);
  bool blank = true;
  if (field.DataType == dtBlob) {
    // The empty span asks only whether the field is blank, so a NULL BLOB is settled before
    // anything is opened.
    Cursor.GetPhysicalField(FieldNum, Record, {}, blank);
    if (blank) {
      SetTokenNull(Token);
      return;
    }
    // Opening a BLOB may put its handle into the record buffer; it is given back on freeing.
    const std::span<uint8_t> buffer(const_cast<uint8_t*>(Record.data()), Record.size());
    int32_t size = 0;
    Cursor.OpenBlob(FieldNum, buffer, TDataCursor::kBlobOpenRead, true, false, size);
    const bool memo = field.SubType == stMemo;
    // The size is set before the read so that Value() has room for it: a MEMO of 5 bytes gets 6,
    // the last for the zero.
    Token.SetDataSize(memo ? size + 1 : size);
    int32_t read = 0;
    if (size > 0) Cursor.GetBlob(FieldNum, Record, 0, Token.Value(), size, read, true);
    Cursor.FreeBlob(FieldNum, buffer, true);
    // The zero goes after the bytes actually read; an empty MEMO skips GetBlob, leaving read at 0
    // and the zero at index 0.
    if (memo) Token.Value()[read] = 0;
    Token.IsNull = false;
    return;
  }
  if (field.DataType == dtString) {
    // The buffer is kept per thread and reused between calls; assign zeroes it each time, so no
    // text of an earlier field remains.
    thread_local std::vector<uint8_t> text;
    text.assign(static_cast<size_t>(field.DataSize) + 1, 0);
    Cursor.GetPhysicalField(FieldNum, Record, std::span<uint8_t>(text.data(), field.DataSize),
                            blank);
    // A string may fill its field without a terminating zero, so the search stops at DataSize.
    const size_t length = strnlen(reinterpret_cast<const char*>(text.data()), field.DataSize);
    SetStringValue(Token, std::string_view(reinterpret_cast<const char*>(text.data()), length));
    Token.IsNull = blank;
    return;
  }
  // The span below is field.DataSize bytes long, so the token's storage must match it first.
  if (Token.DataSize() != field.DataSize) Token.SetDataSize(field.DataSize);
  Cursor.GetPhysicalField(
      FieldNum, Record,
      std::span<uint8_t>(reinterpret_cast<uint8_t*>(Token.Value()), field.DataSize), blank);
  Token.IsNull = blank;
}

// The record comes from the table's own current buffer, not from the arguments. Without a table, a
// buffer or a current record the field reads as NULL.
void TDataQuery::ReadSourceFieldValue(void*, const void*, TExpToken* FieldToken) {
  auto* table = static_cast<TSourceTable*>(FieldToken->DataSource);
  if (table == nullptr || table->FCurRecordBuffer == nullptr || table->OutsideRecords()) {
    SetTokenNull(*FieldToken);
    return;
  }
  LoadFieldToken(*table->FDataCursor, FieldToken->FieldNumber,
                 std::span<uint8_t>(table->FCurRecordBuffer.get(), table->FRecordSize),
                 *FieldToken);
}

void TDataQuery::ReadSubQueryFieldValue(void* ClientData, const void* RecordData,
                                        TExpToken* FieldToken) {
  ReadSourceFieldValue(ClientData, RecordData, FieldToken);
}

// Here FieldNumber counts the fields of the result table, ClientData must be the query itself, and
// RecordData must hold a full result record.
void TDataQuery::ReadResultRowFieldValue(void* ClientData, const void* RecordData,
                                         TExpToken* FieldToken) {
  auto* query = static_cast<TDataQuery*>(ClientData);
  TDataCursor& cursor = *query->FResultTable;
  LoadFieldToken(
      cursor, FieldToken->FieldNumber,
      std::span<uint8_t>(static_cast<uint8_t*>(const_cast<void*>(RecordData)), cursor.RecordSize()),
      *FieldToken);
}

}  // namespace arca
