// The counters and hash of records: auto-increment values, record IDs and the record hash.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/record_write_support.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/util/md5_digest.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

// Works in two phases. Without Increment it fills blank auto-increment fields with the next value
// and leaves the table's counter alone; with Increment it raises the counter to the values the
// record holds. Two fills with no counting call between them therefore start from the same
// counter.
void TDataCursor::SetAutoIncFields(std::span<uint8_t> RecordBuffer, bool Increment) {
  for (const uint16_t position : FAutoIncPositions) {
    const TFieldDefinition& field = *GetPhysicalFieldDefinitionByPos(position);
    if (field.DataType != dtInteger || field.SubType != stAutoInc) continue;
    // The five bytes are the flag byte and the 32-bit value after it, checked against the buffer
    // before either is touched.
    CheckFieldBytes(field, field.Offset, 5, RecordBuffer.size());
    uint8_t* flag = RecordBuffer.data() + field.Offset;
    const int32_t last = FDataTable->GetLastAutoIncID();
    if (!Increment) {
      // A value already present is kept, so the caller can supply its own number.
      if (*flag != 0) continue;
      *flag = 1;
      StoreFieldValue<int32_t>(flag + 1, NextIDValue(last));
      continue;
    }
    // A blank field holds no value to count.
    if (*flag == 0) continue;
    const int32_t value = LoadFieldValue<int32_t>(flag + 1);
    // The counter does not move back for a smaller value: with last at 10, a value of 7 leaves 10
    // and 15 gives 15. At the highest 32-bit number the record's value is taken as it is, so the
    // count can start over.
    FDataTable->SetLastAutoIncID(
        last == std::numeric_limits<int32_t>::max() ? value : std::max(last, value));
  }
  // The session receives the table's counter after the loop, even when no field raised it.
  if (Increment)
    FDataDirectory->DataSession().SetSessionLastAutoInc(FDataTable->GetLastAutoIncID());
}

// Follows the same two phases as SetAutoIncFields: first an ID is put into the record header, then
// the table's counter is raised to the ID found there.
void TDataCursor::SetRecordID(std::span<uint8_t> RecordBuffer, bool Increment) {
  if (RecordBuffer.size() < size_t(kRecordHeaderSize))
    throw std::length_error("record buffer smaller than the record header");
  const int32_t last = FDataTable->GetLastRecordID();
  if (!Increment) {
    // With FSuppressRecordIDs set, the ID already in the buffer stays.
    if (!FSuppressRecordIDs) SetRecordSlotID(RecordBuffer.data(), NextIDValue(last));
    return;
  }
  const int32_t id = RecordSlotID(RecordBuffer.data());
  FDataTable->SetLastRecordID(last == std::numeric_limits<int32_t>::max() ? id
                                                                          : std::max(last, id));
}

namespace {

// The bytes of a field that the record hash takes, as [Offset, End); End is 0 for a field it
// leaves out: BLOB references and hidden fields never change the hash.
std::pair<int32_t, int32_t> HashedBytes(const TFieldDefinition& Field, int32_t RecordSize,
                                        int32_t WorkSize) {
  if (Field.DataType == dtBlob || Field.Hidden || Field.ExpressionField) return {0, 0};
  // The extra byte is the flag in front of the data: offset 30 with a size of 4 gives [30, 35).
  const int32_t end = Field.Offset + Field.DataSize + 1;
  // A field reaching past the record or the work buffer is left out, which keeps the copy in
  // CalcRecordHash within both.
  if (end > RecordSize || end > WorkSize) return {0, 0};
  return {Field.Offset, end};
}

}  // namespace

// Finds the byte ranges behind the header that the field-by-field hash does not take from the
// record. The list is empty when CalcRecordHash digests the whole record anyway.
TDataCursor::THashGaps TDataCursor::RecordHashGaps() const {
  THashGaps gaps;
  if (FDataTable->BlobFieldCount() == 0 && !FResultSet) return gaps;
  const int32_t size = PhysicalRecordSize();
  std::vector<std::pair<int32_t, int32_t>> spans;
  spans.reserve(FFieldDefinitions.size());
  for (const auto& field : FFieldDefinitions) {
    const auto span = HashedBytes(*field, size, FHashRecord->Size());
    if (span.second != 0) spans.push_back(span);
  }
  // The walk below needs rising offsets, which the order of the field definitions need not give.
  std::sort(spans.begin(), spans.end());
  int32_t reached = kRecordHeaderSize;
  for (const auto& [offset, end] : spans) {
    // If the fields so far reach byte 35 and the next starts at 40, the gap is [35, 40).
    if (offset > reached) gaps.emplace_back(reached, offset);
    reached = std::max(reached, end);
  }
  if (reached < size) gaps.emplace_back(reached, size);
  return gaps;
}

// When the gap bytes are zero, hashing the whole record and hashing field by field give the same
// digest, because the latter puts zeros there. No gaps at all also gives true.
bool TDataCursor::HashGapsClear(const THashGaps& Gaps, std::span<const uint8_t> RecordBuffer) {
  for (const auto& [from, to] : Gaps) {
    if (size_t(to) > RecordBuffer.size()) return false;
    for (int32_t at = from; at < to; ++at)
      if (RecordBuffer[size_t(at)] != 0) return false;
  }
  return true;
}

// Digests the bytes after the record header, either as they are or with BLOB, hidden and
// expression fields replaced by zeros.
TMD5Digest TDataCursor::CalcRecordHash(std::span<const uint8_t> RecordBuffer, bool OfAllBytes) {
  const int32_t size = PhysicalRecordSize();
  if (RecordBuffer.size() < size_t(size))
    throw std::length_error("record buffer smaller than the record");
  TMD5Digest digest;
  if (OfAllBytes || (FDataTable->BlobFieldCount() == 0 && !FResultSet)) {
    MD5DigestOfBuffer(RecordBuffer.data() + kRecordHeaderSize, size_t(size - kRecordHeaderSize),
                      digest);
    return digest;
  }
  // Field by field.
  TRecord& work = *FHashRecord;
  // FHashRecord is reused between calls, so bytes left from an earlier record would otherwise
  // enter this digest.
  ZeroRecord(work);
  for (const auto& field : FFieldDefinitions) {
    const auto [offset, end] = HashedBytes(*field, size, work.Size());
    // Each field keeps its offset in the work record, and the digest covers the full record
    // length, so fields left out count as zeros.
    if (end != 0)
      std::memcpy(work.Buffer() + offset, RecordBuffer.data() + offset, size_t(end - offset));
  }
  MD5DigestOfBuffer(work.Buffer() + kRecordHeaderSize, size_t(size - kRecordHeaderSize), digest);
  return digest;
}

}  // namespace arca
