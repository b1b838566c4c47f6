// The counters and hash of records: auto-increment values, record IDs and the record hash.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/record_write_support.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/util/md5_digest.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

void TDataCursor::SetAutoIncFields(std::span<uint8_t> RecordBuffer, bool Increment) {
  const uint16_t count = PhysicalFieldCount();
  for (uint16_t position = 1; position <= count; ++position) {
    const TFieldDefinition& field = *GetPhysicalFieldDefinitionByPos(position);
    if (field.DataType != dtInteger || field.SubType != stAutoInc) continue;
    CheckFieldBytes(field, field.Offset, 5, RecordBuffer.size());
    uint8_t* flag = RecordBuffer.data() + field.Offset;
    const int32_t last = FDataTable->GetLastAutoIncID();
    if (!Increment) {
      if (*flag != 0) continue;
      *flag = 1;
      StoreFieldValue<int32_t>(flag + 1, NextIDValue(last));
      continue;
    }
    // A blank field holds no value to count.
    if (*flag == 0) continue;
    const int32_t value = LoadFieldValue<int32_t>(flag + 1);
    FDataTable->SetLastAutoIncID(
        last == std::numeric_limits<int32_t>::max() ? value : std::max(last, value));
  }
  if (Increment)
    FDataDirectory->DataSession().SetSessionLastAutoInc(FDataTable->GetLastAutoIncID());
}

void TDataCursor::SetRecordID(std::span<uint8_t> RecordBuffer, bool Increment) {
  if (RecordBuffer.size() < size_t(kRecordHeaderSize))
    throw std::length_error("record buffer smaller than the record header");
  const int32_t last = FDataTable->GetLastRecordID();
  if (!Increment) {
    if (!FSuppressRecordIDs) SetRecordSlotID(RecordBuffer.data(), NextIDValue(last));
    return;
  }
  const int32_t id = RecordSlotID(RecordBuffer.data());
  FDataTable->SetLastRecordID(last == std::numeric_limits<int32_t>::max() ? id
                                                                          : std::max(last, id));
}

TMD5Digest TDataCursor::CalcRecordHash(std::span<const uint8_t> RecordBuffer) {
  const int32_t size = PhysicalRecordSize();
  if (RecordBuffer.size() < size_t(size))
    throw std::length_error("record buffer smaller than the record");
  TMD5Digest digest;
  if (FDataTable->BlobFieldCount() == 0 && !FResultSet) {
    MD5DigestOfBuffer(RecordBuffer.data() + kRecordHeaderSize, size_t(size - kRecordHeaderSize),
                      digest);
    return digest;
  }
  // Field by field: BLOB references and hidden fields never change the hash.
  TRecord& work = *FHashRecord;
  ZeroRecord(work);
  for (const auto& field : FFieldDefinitions) {
    if (field->DataType == dtBlob || field->Hidden || field->ExpressionField) continue;
    const int32_t end = field->Offset + field->DataSize + 1;
    if (end > size || end > work.Size()) continue;
    std::memcpy(work.Buffer() + field->Offset, RecordBuffer.data() + field->Offset,
                size_t(field->DataSize) + 1);
  }
  MD5DigestOfBuffer(work.Buffer() + kRecordHeaderSize, size_t(size - kRecordHeaderSize), digest);
  return digest;
}

}  // namespace arca
