// Field values in record buffers, field definitions and bookmarks of the cursor.
#include <cstring>
#include <stdexcept>
#include <string>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/tablefiles/index_page.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

namespace {

// The key fields and field numbers 65535 and 65534 stand for these pseudo fields.
bool IsPseudoField(const TFieldDefinition& Field) {
  return Field.FieldNum == kRecordIDFieldNum || Field.FieldNum == kRecordHashFieldNum;
}

bool IsPseudoFieldNum(uint16_t FieldNum) {
  // The number arrives unsigned: 65535 turns into -1 and 65534 into -2, the signed form the
  // constants are compared in.
  return static_cast<int16_t>(FieldNum) == kRecordIDFieldNum ||
         static_cast<int16_t>(FieldNum) == kRecordHashFieldNum;
}

bool SameName(std::string_view First, std::string_view Second) {
  return CompareTextInsensitive(First, Second) == 0;
}

void CheckBookmarkBuffer(size_t Size, uint16_t BookmarkSize) {
  // A larger buffer is accepted; the bookmark methods use its first BookmarkSize bytes.
  if (Size < BookmarkSize) throw std::length_error("bookmark buffer smaller than BookmarkSize");
}

}  // namespace

// --- Values ---

void TDataCursor::CheckFieldBytes(const TFieldDefinition& Field, int64_t Offset, int64_t Bytes,
                                  size_t Size) const {
  // The sum is formed in 64 bits, so field sizes cannot overflow it. A field at offset 100 with 4
  // data bytes needs 5 bytes, hence a record of at least 105.
  if (Offset < 0 || Bytes < 0 || Offset + Bytes > static_cast<int64_t>(Size))
    RaiseFieldError(Field.FieldName, {});
}

void TDataCursor::ReadFieldValue(const TFieldDefinition& Field,
                                 std::span<const uint8_t> RecordBuffer,
                                 std::span<uint8_t> FieldBuffer, bool& IsBlank) const {
  // A pseudo field has no flag byte: its value starts at Offset itself and is never blank.
  if (IsPseudoField(Field)) {
    CheckFieldBytes(Field, Field.Offset, Field.DataSize, RecordBuffer.size());
    IsBlank = false;
    // An empty FieldBuffer asks for the blank state alone, which is why IsBlank is set before this
    // return.
    if (FieldBuffer.empty()) return;
    CheckFieldBytes(Field, 0, Field.DataSize, FieldBuffer.size());
    std::memcpy(FieldBuffer.data(), RecordBuffer.data() + Field.Offset, Field.DataSize);
    return;
  }
  CheckFieldBytes(Field, Field.Offset, int64_t(Field.DataSize) + 1, RecordBuffer.size());
  // Byte 0 of a field is its flag, 0 meaning null; the data starts one byte later.
  IsBlank = RecordBuffer[Field.Offset] == 0;
  if (FieldBuffer.empty()) return;
  // For a BLOB the caller receives the reference, so its buffer is measured against
  // kBlobReferenceSize and not DataSize.
  const uint16_t bytes = Field.DataType == dtBlob ? kBlobReferenceSize : Field.DataSize;
  CheckFieldBytes(Field, 0, bytes, FieldBuffer.size());
  std::memcpy(FieldBuffer.data(), RecordBuffer.data() + Field.Offset + 1, bytes);
}

void TDataCursor::WriteFieldValue(const TFieldDefinition& Field, std::span<uint8_t> RecordBuffer,
                                  std::span<const uint8_t> FieldBuffer, bool BlobEmpty) const {
  // Writes to the pseudo fields are ignored without an error.
  if (IsPseudoField(Field)) return;
  CheckFieldBytes(Field, Field.Offset, int64_t(Field.DataSize) + 1, RecordBuffer.size());
  uint8_t* flag = RecordBuffer.data() + Field.Offset;
  uint8_t* data = flag + 1;
  const uint16_t size = Field.DataSize;

  // Null is told by the data pointer, not by the length: an empty span over a valid pointer goes
  // on to the switch, where a string becomes blank and a type that needs bytes raises.
  if (FieldBuffer.data() == nullptr) {
    // A BLOB keeps its block reference and signature, so that its chain can be reused.
    if (Field.DataType == dtBlob) {
      // kBlobSignatureOffset counts from the flag byte, so 1 is taken off to index the data; the 4
      // covers the signature. What follows is zeroed.
      constexpr uint16_t kept = kBlobSignatureOffset - 1 + 4;
      if (size > kept) std::memset(data + kept, 0, size - kept);
    } else {
      std::memset(data, 0, size);
    }
    *flag = 0;
    return;
  }

  switch (Field.DataType) {
    case dtString: {
      std::memset(data, 0, size);
      // The last data byte stays 0 as the terminator, which the case conversion below relies on to
      // find the end. A DataSize of 11 therefore holds 10 bytes of text; longer input is cut
      // without an error.
      const size_t limit = size > 0 ? size_t(size) - 1 : 0;
      size_t length = 0;
      while (length < limit && length < FieldBuffer.size() && FieldBuffer[length] != 0) ++length;
      std::memcpy(data, FieldBuffer.data(), length);
      // Trailing blanks are dropped unless the field is fixed-width, so "ab  " is stored as "ab".
      // A value of blanks alone becomes empty and gets flag 0, the same as null.
      if (Field.SubType != stFixedChar) {
        while (length > 0 && data[length - 1] == ' ') data[--length] = 0;
      }
      if (Field.CharCase == 1)
        LocaleLowerCase(FLocaleID, reinterpret_cast<char*>(data));
      else if (Field.CharCase == 2)
        LocaleUpperCase(FLocaleID, reinterpret_cast<char*>(data));
      *flag = size > 0 && data[0] != 0 ? 1 : 0;
      return;
    }
    case dtBlob: {
      CheckFieldBytes(Field, 0, kBlobReferenceSize, FieldBuffer.size());
      std::memcpy(data, FieldBuffer.data(), kBlobReferenceSize);
      // BlobEmpty decides the flag only when the first four bytes of the reference are negative.
      // Otherwise the flag byte keeps the value it had in the record.
      if (LoadFieldValue<int32_t>(data) < 0) *flag = BlobEmpty ? 0 : 1;
      return;
    }
    case dtBoolean: {
      CheckFieldBytes(Field, 0, size, FieldBuffer.size());
      std::memcpy(data, FieldBuffer.data(), size);
      // The normalizing works on a 16-bit value, so a shorter field is stored as it came.
      if (size >= 2)
        StoreFieldValue<uint16_t>(data, NormalizeBoolean(LoadFieldValue<uint16_t>(data)));
      *flag = 1;
      return;
    }
    default:
      // A buffer shorter than the field raises; of a longer one, the first DataSize bytes are
      // taken.
      CheckFieldBytes(Field, 0, size, FieldBuffer.size());
      std::memcpy(data, FieldBuffer.data(), size);
      *flag = 1;
      return;
  }
}

void TDataCursor::GetField(uint16_t FieldNum, std::span<const uint8_t> RecordBuffer,
                           std::span<uint8_t> FieldBuffer, bool& IsBlank) {
  ReadFieldValue(*GetFieldDefinition(FieldNum), RecordBuffer, FieldBuffer, IsBlank);
}

void TDataCursor::GetPhysicalField(uint16_t FieldNum, std::span<const uint8_t> RecordBuffer,
                                   std::span<uint8_t> FieldBuffer, bool& IsBlank) {
  ReadFieldValue(*GetPhysicalFieldDefinition(FieldNum), RecordBuffer, FieldBuffer, IsBlank);
}

// Writes one value and then brings the computed fields in the same buffer up to date, so callers
// need no separate CalculateFields call.
void TDataCursor::PutField(uint16_t FieldNum, std::span<uint8_t> RecordBuffer,
                           std::span<const uint8_t> FieldBuffer, bool WriteToExpressions,
                           bool BlobEmpty) {
  const TFieldDefinition& field = *GetFieldDefinition(FieldNum);
  // Without WriteToExpressions a write to a computed field is dropped silently.
  if (field.ExpressionField && !WriteToExpressions) return;
  WriteFieldValue(field, RecordBuffer, FieldBuffer, BlobEmpty);
  // Skipped after a write to a computed field, since the calculation would replace the value just
  // stored.
  if (!field.ExpressionField) CalculateFields(RecordBuffer);
}

// Works on the table's own definitions and leaves the computed fields of the buffer as they are,
// unlike PutField.
void TDataCursor::PutPhysicalField(uint16_t FieldNum, std::span<uint8_t> RecordBuffer,
                                   std::span<const uint8_t> FieldBuffer, bool BlobEmpty) {
  const TFieldDefinition& field = *GetPhysicalFieldDefinition(FieldNum);
  if (field.ExpressionField) return;
  WriteFieldValue(field, RecordBuffer, FieldBuffer, BlobEmpty);
}

// --- Logical definitions ---

TFieldDefinition* TDataCursor::GetFieldDefinition(uint16_t FieldNum) {
  // While the structure is being altered, FieldNum is matched with the number stored in the
  // definition; otherwise it is a position from 1. With stored numbers 1, 3 and 4, a FieldNum of 3
  // finds the second definition by number but the third by position.
  return FAlteringStructure ? GetFieldDefinitionByNumber(FieldNum)
                            : GetFieldDefinitionByPos(FieldNum);
}

TFieldDefinition* TDataCursor::GetFieldDefinitionByNumber(uint16_t FieldNum) {
  // The pseudo fields are looked up in the table, so a mapping need not list them.
  if (IsPseudoFieldNum(FieldNum) && FDataTable != nullptr)
    return FDataTable->GetFieldDefinitionByNumber(static_cast<int16_t>(FieldNum));
  for (const auto& field : FFieldDefinitions)
    if (static_cast<uint16_t>(field->FieldNum) == FieldNum) return field.get();
  RaiseFieldError(std::to_string(FieldNum), {});
}

TFieldDefinition* TDataCursor::GetFieldDefinitionByPos(uint16_t FieldIndex) {
  if (IsPseudoFieldNum(FieldIndex) && FDataTable != nullptr)
    return FDataTable->GetFieldDefinitionByPos(static_cast<int16_t>(FieldIndex));
  // Positions start at 1, so 0 is refused here before the subtraction below could wrap it to a
  // huge index.
  if (FieldIndex < 1 || FieldIndex > FFieldCount || FieldIndex > FFieldDefinitions.size())
    RaiseFieldError({}, std::to_string(FieldIndex));
  return FFieldDefinitions[FieldIndex - 1].get();
}

TFieldDefinition* TDataCursor::GetFieldDefinitionByName(std::string_view NameOfField) {
  // The first match wins, compared without regard to case.
  for (const auto& field : FFieldDefinitions)
    if (SameName(field->FieldName, NameOfField)) return field.get();
  RaiseFieldError(NameOfField, {});
}

bool TDataCursor::FieldExists(std::string_view NameOfField) {
  for (const auto& field : FFieldDefinitions)
    if (SameName(field->FieldName, NameOfField)) return true;
  return false;
}

void TDataCursor::UpdateFieldDefinitionByPos(uint16_t FieldIndex, const TFieldDefinition& Buffer) {
  if (FieldIndex < 1 || FieldIndex > FFieldCount || FieldIndex > FFieldDefinitions.size())
    RaiseFieldError({}, std::to_string(FieldIndex));
  *FFieldDefinitions[FieldIndex - 1] = Buffer;
}

// --- Physical definitions ---

TFieldDefinition* TDataCursor::GetPhysicalFieldDefinition(uint16_t FieldNum) {
  return FAlteringStructure ? GetPhysicalFieldDefinitionByNumber(FieldNum)
                            : GetPhysicalFieldDefinitionByPos(FieldNum);
}

TFieldDefinition* TDataCursor::GetPhysicalFieldDefinitionByNumber(uint16_t FieldNum) {
  // A missing table and an unknown number both end as nullptr, so that one error covers them.
  TFieldDefinition* field =
      FDataTable == nullptr
          ? nullptr
          : FDataTable->GetFieldDefinitionByNumber(static_cast<int16_t>(FieldNum));
  if (field == nullptr) RaiseFieldError(std::to_string(FieldNum), {});
  return field;
}

TFieldDefinition* TDataCursor::GetPhysicalFieldDefinitionByPos(uint16_t FieldIndex) {
  TFieldDefinition* field =
      FDataTable == nullptr ? nullptr
                            : FDataTable->GetFieldDefinitionByPos(static_cast<int16_t>(FieldIndex));
  if (field == nullptr) RaiseFieldError({}, std::to_string(FieldIndex));
  return field;
}

TFieldDefinition* TDataCursor::GetPhysicalFieldDefinitionByName(std::string_view NameOfField) {
  TFieldDefinition* field =
      FDataTable == nullptr ? nullptr : FDataTable->GetFieldDefinitionByName(NameOfField);
  if (field == nullptr) RaiseFieldError(NameOfField, {});
  return field;
}

uint16_t TDataCursor::GetPhysicalFieldNumber(std::string_view NameOfField) {
  // Without a table the answer is 0, not an error, unlike the definition lookups.
  if (FDataTable == nullptr) return 0;
  return static_cast<uint16_t>(FDataTable->GetFieldNumber(NameOfField));
}

void TDataCursor::UpdatePhysicalFieldDefinitionByPos(uint16_t FieldIndex,
                                                     const TFieldDefinition& Buffer) {
  if (FDataTable == nullptr ||
      !FDataTable->UpdateFieldDefinitionByPos(static_cast<int16_t>(FieldIndex), Buffer))
    RaiseFieldError({}, std::to_string(FieldIndex));
}

TFieldDefinition* TDataCursor::GetPhysicalFieldDefinitionForFieldName(
    std::string_view NameOfField) {
  const TFieldDefinition& field = *GetFieldDefinitionByName(NameOfField);
  // An origin of 0 means that no table field stands behind this one. Callers must expect nullptr
  // here, though an unknown name still raises.
  if (field.OriginFieldNum == 0) return nullptr;
  // The origin is a field number, so the lookup goes by number even when the structure is not
  // being altered.
  return GetPhysicalFieldDefinitionByNumber(field.OriginFieldNum);
}

int32_t TDataCursor::PhysicalRecordSize() const {
  // Requires a table, since FDataTable is dereferenced directly; the two counts below share this
  // precondition.
  return FDataTable->RecordSize();
}

uint16_t TDataCursor::PhysicalFieldCount() const {
  return FDataTable->FieldCount();
}

uint16_t TDataCursor::BlobFieldCount() const {
  return FDataTable->BlobFieldCount();
}

std::span<uint8_t> TDataCursor::CurrentRecordBuffer() {
  // The position is resolved first, because that can decide which record is current. Without a
  // record the span is empty, and the span is a view into the cursor's own buffer, not a copy.
  ResolvePosition();
  if (!FCurrentRecord) return {};
  return {FCurrentRecord->Buffer(), static_cast<size_t>(FCurrentRecord->Size())};
}

// --- Bookmarks ---

void TDataCursor::GetBookmark(std::span<uint8_t> BookmarkBuffer) {
  ResolvePosition();
  const uint16_t size = BookmarkSize();
  CheckBookmarkBuffer(BookmarkBuffer.size(), size);
  if (IsPhysicalNavigation()) {
    // In physical order the bookmark is the 32-bit record number; under an index it is the current
    // key.
    StoreFieldValue<int32_t>(BookmarkBuffer.data(), FCurRecordNumber);
    return;
  }
  const TPage* page = FCurrentPage.get();
  // The key is copied only when the page's key size matches and the counter points at an existing
  // key, from 1 to NumberOfKeys. In other cases the bookmark is zeroed, as ClearBookmark would do.
  if (page != nullptr && size > 0 && page->KeySize() == size && FCurKeyCounter >= 1 &&
      FCurKeyCounter <= page->NumberOfKeys()) {
    std::memcpy(BookmarkBuffer.data(), page->GetKey(FCurKeyCounter), size);
  } else {
    std::memset(BookmarkBuffer.data(), 0, size);
  }
}

void TDataCursor::ClearBookmark(std::span<uint8_t> BookmarkBuffer) const {
  const uint16_t size = BookmarkSize();
  CheckBookmarkBuffer(BookmarkBuffer.size(), size);
  std::memset(BookmarkBuffer.data(), 0, size);
}

// Both bookmarks must come from the navigation order now active, since the order decides whether
// the bytes are read as a record number or as a key.
int TDataCursor::CompareBookmarks(std::span<const uint8_t> FirstBuffer,
                                  std::span<const uint8_t> SecondBuffer) const {
  const uint16_t size = BookmarkSize();
  CheckBookmarkBuffer(FirstBuffer.size(), size);
  CheckBookmarkBuffer(SecondBuffer.size(), size);
  if (IsPhysicalNavigation()) {
    const int32_t first = LoadFieldValue<int32_t>(FirstBuffer.data());
    const int32_t second = LoadFieldValue<int32_t>(SecondBuffer.data());
    // Compared rather than subtracted, as a difference of two 32-bit numbers could overflow.
    return first > second ? 1 : (first < second ? -1 : 0);
  }
  if (size == 0) return 0;
  return FIndexKeys.CompareKeys(FirstBuffer.data(), SecondBuffer.data(), size);
}

}  // namespace arca
