/*
 * Converts one index definition between its 768-byte slot and TIndexDefinition, and builds the
 * definition of the default primary index. Reading keeps doubtful values as they are, so that a
 * later check can see them, while writing limits names to their room and zeroes what no field
 * uses. Neither direction tests whether the values make sense together.
 */
#include "dbengine/storage/format/index_definition.h"

#include <algorithm>
#include <cstring>

#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

namespace {

constexpr int32_t kNameOffset = 0;
constexpr int32_t kKeySizeOffset = 61;
constexpr int32_t kKeyForeignOffset = 63;
constexpr int32_t kKeyForeignRuleOffset = 64;
constexpr int32_t kKeyForeignTableOffset = 65;
constexpr int32_t kKeyDescendingOffset = 126;
constexpr int32_t kKeyCaseInsensitiveOffset = 127;
constexpr int32_t kKeyUniqueOffset = 128;
constexpr int32_t kKeyCompressionTypeOffset = 129;
constexpr int32_t kKeyFieldCountOffset = 130;
constexpr int32_t kKeyDescendingFieldsOffset = 131;
constexpr int32_t kKeyFieldsOffset = 259;
constexpr int32_t kNoKeyStatisticsOffset = 515;
constexpr int32_t kIndexChangedOffset = 516;
constexpr int32_t kRemoveIndexOffset = 517;

// The length byte's count of characters; they lie inside the slot for any length byte.
std::string ReadShortString(const uint8_t* source) {
  // The furthest read is the table name at 65: its characters start at 66 and, with a length byte
  // of 255, end before 321, still inside the 768 bytes.
  return std::string(reinterpret_cast<const char*>(source + 1), source[0]);
}

void WriteShortString(const std::string& text, uint8_t* target) {
  // The cut protects the next field: a name at 0 may reach byte 60, and KeySize starts at 61. An
  // overlong name that was read therefore comes back shortened when written.
  const size_t length = std::min<size_t>(text.size(), kMaxIndexNameLength);
  target[0] = static_cast<uint8_t>(length);
  std::memcpy(target + 1, text.data(), length);
}

}  // namespace

void ReadIndexDefinition(const uint8_t* source, TIndexDefinition& definition) {
  definition.IndexName = ReadShortString(source + kNameOffset);
  definition.KeySize = LoadFieldValue<uint16_t>(source + kKeySizeOffset);
  definition.KeyForeign = source[kKeyForeignOffset] != 0;
  definition.KeyForeignRule = source[kKeyForeignRuleOffset];
  definition.KeyForeignTable = ReadShortString(source + kKeyForeignTableOffset);
  definition.KeyDescending = source[kKeyDescendingOffset] != 0;
  definition.KeyCaseInsensitive = source[kKeyCaseInsensitiveOffset] != 0;
  definition.KeyUnique = source[kKeyUniqueOffset] != 0;
  // The cast accepts any byte, so a value outside the four named ones can result.
  definition.KeyCompressionType = static_cast<TIndexCompression>(source[kKeyCompressionTypeOffset]);
  // Kept as stored, even above 128. Code that walks the key arrays by this count must check it
  // first.
  definition.KeyFieldCount = source[kKeyFieldCountOffset];
  // Runs over all 128 entries whatever the count says, so a bad count cannot lead it out of the
  // slot. Entry 2 has its flag at 131 + 2 = 133 and its number at 259 + 2 x 2 = 263.
  for (int32_t i = 0; i < kMaxIndexKeyFields; ++i) {
    definition.KeyDescendingFields[i] = source[kKeyDescendingFieldsOffset + i] != 0;
    definition.KeyFields[i] = LoadFieldValue<uint16_t>(source + kKeyFieldsOffset + 2 * i);
  }
  definition.NoKeyStatistics = source[kNoKeyStatisticsOffset] != 0;
  // Both work flags are restored as stored, not cleared on reading.
  definition.IndexChanged = source[kIndexChangedOffset] != 0;
  definition.RemoveIndex = source[kRemoveIndexOffset] != 0;
}

void WriteIndexDefinition(const TIndexDefinition& definition, uint8_t* target) {
  // Zeroes the reserved bytes from 518 on and the unused end of both names before the fields go
  // in.
  std::memset(target, 0, kIndexDefinitionSize);
  WriteShortString(definition.IndexName, target + kNameOffset);
  StoreFieldValue<uint16_t>(target + kKeySizeOffset, definition.KeySize);
  target[kKeyForeignOffset] = definition.KeyForeign;
  target[kKeyForeignRuleOffset] = definition.KeyForeignRule;
  WriteShortString(definition.KeyForeignTable, target + kKeyForeignTableOffset);
  target[kKeyDescendingOffset] = definition.KeyDescending;
  target[kKeyCaseInsensitiveOffset] = definition.KeyCaseInsensitive;
  target[kKeyUniqueOffset] = definition.KeyUnique;
  target[kKeyCompressionTypeOffset] = definition.KeyCompressionType;
  target[kKeyFieldCountOffset] = definition.KeyFieldCount;
  // Entries beyond KeyFieldCount are written too, because operator== compares the whole arrays.
  for (int32_t i = 0; i < kMaxIndexKeyFields; ++i) {
    target[kKeyDescendingFieldsOffset + i] = definition.KeyDescendingFields[i];
    StoreFieldValue<uint16_t>(target + kKeyFieldsOffset + 2 * i, definition.KeyFields[i]);
  }
  target[kNoKeyStatisticsOffset] = definition.NoKeyStatistics;
  target[kIndexChangedOffset] = definition.IndexChanged;
  target[kRemoveIndexOffset] = definition.RemoveIndex;
}

// Sets only what differs from the member defaults; the empty name, ascending order and kept key
// statistics come from those.
TIndexDefinition AutoPrimaryIndexDefinition() {
  TIndexDefinition definition;
  definition.KeySize = 5;
  definition.KeyUnique = true;
  definition.KeyCompressionType = icNone;
  definition.KeyFieldCount = 1;
  // This number stands for the record ID itself, so the index depends on none of the table's own
  // fields.
  definition.KeyFields[0] = kRecordIDKeyField;
  return definition;
}

}  // namespace arca
