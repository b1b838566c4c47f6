/*
 * Load flattens an index definition into an array of key fields with their widths, and the other
 * methods walk that array to build keys, measure prefixes and compare. Load has to succeed before
 * they are used, since building and comparing trust its size check instead of testing bounds
 * again. A comparison takes one of three routes: the text-index layout, plain bytes, or field by
 * field where a locale or a descending flag matters.
 */
#include "dbengine/cursor/key_compare.h"

#include <algorithm>
#include <cstring>

#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "dbengine/storage/values/key_bytes.h"

namespace arca {

bool TIndexKeys::Load(uint8_t IndexPos, const TIndexDefinition& Definition, int32_t LocaleID,
                      std::span<const TFieldDefinition* const> KeyFieldDefinitions) {
  // Clearing first means that even the early rejections below leave no index behind.
  Clear();
  const bool textIndex = IndexPos == kTextIndexPos;
  if (IndexPos >= kMaxIndexDefinitions || Definition.KeyFieldCount > kMaxIndexKeyFields ||
      KeyFieldDefinitions.size() != Definition.KeyFieldCount ||
      (!textIndex && Definition.KeyFieldCount == 0)) {
    return false;
  }
  int32_t length = 0;
  for (int32_t i = 0; i < Definition.KeyFieldCount; ++i) {
    const TFieldDefinition* field = KeyFieldDefinitions[i];
    if (field == nullptr) {
      Clear();
      return false;
    }
    TKeyField& key = FKeyFields[i];
    key.Field = field;
    key.FieldNumber = Definition.KeyFields[i];
    key.Width = GetKeyFieldSize(*field);
    key.Descending = Definition.KeyDescendingFields[i];
    // With locale 0, strings stay byte-compared and do not rule out the fast path.
    key.LocaleText = LocaleID != 0 && field->DataType == dtString;
    key.Pseudo = field->FieldNum < 0;
    length += key.Width + 1;
    // Counted at once, so that a failure below clears this entry too.
    FKeyFieldCount = uint8_t(i + 1);
  }
  // Each field costs its width plus a presence byte, so one field of width 4 gives 5 bytes, or 9
  // with the RecordID of a non-unique index. The length limit is tested before the RecordID is
  // added.
  const int32_t expected =
      textIndex ? kTextIndexKeySize : length + (Definition.KeyUnique ? 0 : kKeyRecordIDSize);
  if ((!textIndex && length > kMaxKeyLength) || Definition.KeySize != expected) {
    Clear();
    return false;
  }
  FIndexPos = IndexPos;
  FIndexName = Definition.IndexName;
  FKeySize = Definition.KeySize;
  FKeyFieldCount = Definition.KeyFieldCount;
  FKeyDescending = Definition.KeyDescending;
  FKeyUnique = Definition.KeyUnique;
  FKeyCaseInsensitive = Definition.KeyCaseInsensitive;
  FKeyCompressionType = Definition.KeyCompressionType;
  FNoKeyStatistics = Definition.NoKeyStatistics;
  FLocaleID = LocaleID;
  // Case-insensitivity does not matter here, because the folding happens when the key is built.
  FComparesBytes =
      !textIndex &&
      std::none_of(FKeyFields.begin(), FKeyFields.begin() + FKeyFieldCount,
                   [](const TKeyField& Field) { return Field.Descending || Field.LocaleText; });
  return true;
}

void TIndexKeys::Clear() {
  FIndexPos = kPhysicalIndexPos;
  FIndexName.clear();
  FKeySize = 0;
  FKeyDescending = false;
  FKeyUnique = false;
  FKeyCaseInsensitive = false;
  FKeyCompressionType = icNone;
  FNoKeyStatistics = false;
  FComparesBytes = false;
  FLocaleID = 0;
  // The entries past the count are empty already.
  std::fill_n(FKeyFields.begin(), FKeyFieldCount, TKeyField());
  // The count is reset last because the fill above uses it to know how many entries to empty.
  FKeyFieldCount = 0;
}

int TIndexKeys::CompareTextIndexKeys(const uint8_t* First, const uint8_t* Second) const {
  // Presence byte and field number decide first, so the words of one field stay together; the
  // RecordID at the end separates equal words.
  int result = CompareBytes(First, Second, kTextIndexWordOffset, false);
  if (result != 0) return result;
  result = LocaleCompareStr(FLocaleID, reinterpret_cast<const char*>(First + kTextIndexWordOffset),
                            reinterpret_cast<const char*>(Second + kTextIndexWordOffset),
                            kTextIndexWordSize, false);
  if (result != 0) return result;
  return CompareBytes(First + kTextIndexRecordIDOffset, Second + kTextIndexRecordIDOffset,
                      kKeyRecordIDSize, false);
}

int TIndexKeys::CompareKeyFields(const uint8_t* First, const uint8_t* Second,
                                 uint16_t Length) const {
  if (FIndexPos == kTextIndexPos) return CompareTextIndexKeys(First, Second);
  const int32_t n = std::min(Length, FKeySize);
  if (FComparesBytes) return CompareBytes(First, Second, uint16_t(n), false);
  int32_t o = 0;
  for (int32_t i = 0; i < FKeyFieldCount && o < n; ++i) {
    const TKeyField& field = FKeyFields[i];
    int result;
    int32_t used;
    if (field.LocaleText) {
      // A null has presence byte 0 and sorts before any value, or after all of them in a
      // descending field.
      result = CompareBytes(First + o, Second + o, 1, field.Descending);
      // A prefix that ends at the presence byte compares no text.
      const int32_t chars = std::min<int32_t>(field.Width, n - o - 1);
      if (result == 0 && chars > 0) {
        result = LocaleCompareStr(FLocaleID, reinterpret_cast<const char*>(First + o + 1),
                                  reinterpret_cast<const char*>(Second + o + 1), chars, false);
        if (field.Descending) result = -result;
      }
      // The full width is counted even when the prefix cut the text short. With width 20 and 6
      // bytes left, 5 characters are compared, and the offset then passes n and ends the loop.
      used = field.Width + 1;
    } else {
      used = std::min<int32_t>(field.Width + 1, n - o);
      result = CompareBytes(First + o, Second + o, uint16_t(used), field.Descending);
    }
    if (result != 0) return result;
    o += used;
  }
  // Bytes remain here only once every key field has compared equal.
  if (o < n) return CompareBytes(First + o, Second + o, uint16_t(n - o), false);
  return 0;
}

uint16_t TIndexKeys::CompareLength(int32_t FieldCount, uint16_t PartialLength) const {
  const int32_t whole = std::clamp<int32_t>(FieldCount, 0, FKeyFieldCount);
  int32_t length = 0;
  for (int32_t i = 0; i < whole; ++i) length += FKeyFields[i].Width + 1;
  // With widths 4 and 20, one whole field and a partial length of 3 give 5 + 4 = 9 bytes; a
  // partial length of 50 is cut to 20 and gives 26.
  if (PartialLength > 0 && whole < FKeyFieldCount) {
    length += std::min<int32_t>(PartialLength, FKeyFields[whole].Width) + 1;
  }
  return uint16_t(length);
}

void TIndexKeys::GetKeyValues(const uint8_t* RecordBuffer, uint8_t* KeyBuffer) const {
  // Null fields are skipped below and rely on this zeroing, which makes all nulls of a field
  // compare equal.
  std::memset(KeyBuffer, 0, FKeySize);
  int32_t o = 0;
  for (int32_t i = 0; i < FKeyFieldCount; ++i) {
    const TKeyField& key = FKeyFields[i];
    const TFieldDefinition& field = *key.Field;
    const uint8_t* value = RecordBuffer + field.Offset;
    bool present = true;
    if (!key.Pseudo) {
      present = *value != 0;
      ++value;
    }
    if (present) {
      KeyBuffer[o] = 1;
      FieldValueToKey(field, value, KeyBuffer + o, FKeyCaseInsensitive, FLocaleID);
    }
    o += key.Width + 1;
  }
  if (!FKeyUnique) {
    // Counting back from the end lands right after the last field, because Load accepted only a
    // KeySize equal to that sum.
    IntegerToKeyBytes(LoadFieldValue<int32_t>(RecordBuffer + kRecordIDOffset),
                      KeyBuffer + FKeySize - kKeyRecordIDSize);
  }
}

}  // namespace arca
