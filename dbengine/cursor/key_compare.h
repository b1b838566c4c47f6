// TIndexKeys: the keys of one index as a cursor sees them: how a key is built from a record buffer
// and how two keys compare. The tree code orders every page by CompareKeys, so the order stored
// in an index is exactly the order of this routine.
//
// Key of an ordinary index (KeySize bytes): per key field in key order one presence byte (1 the
// field has a value, 0 null, the value bytes then zero) and the field's key bytes
// (GetKeyFieldSize bytes, key_bytes.h); a non-unique index appends the record's RecordID as 4
// bytes in IntegerToKeyBytes form. Key of the full-text index (position 31, 68 bytes): presence
// byte (1), field number (WordToKeyBytes), the word (61 bytes, NUL-terminated when shorter), the
// RecordID (IntegerToKeyBytes).
//
// Comparison: per key field, string fields of a table with a locale through LocaleCompareStr
// (case-sensitive: a case-insensitive index holds upper-cased text) after their presence bytes,
// every other field as unsigned bytes over presence byte and key bytes; a field's descending flag
// inverts its result; the bytes after the key fields (the RecordID of a non-unique index) always
// ascend. A length below KeySize compares a prefix: whole key fields and at most a leading part
// of the next one.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "dbengine/storage/format/index_definition.h"
#include "dbengine/storage/values/field_definition.h"

namespace arca {

// The largest key: 4106 bytes of key fields and the 4-byte RecordID of a non-unique index. Every
// buffer that holds a whole key (range bounds, bookmarks, filter keys) needs this size.
inline constexpr int32_t kMaxKeyBufferSize = kMaxKeyLength + kKeyRecordIDSize;
using TKeyBuffer = std::array<uint8_t, kMaxKeyBufferSize>;

// The full-text index key.
inline constexpr uint16_t kTextIndexKeySize = 68;
inline constexpr int32_t kTextIndexWordOffset = 3;
inline constexpr int32_t kTextIndexWordSize = 61;
inline constexpr int32_t kTextIndexRecordIDOffset = 64;

class TIndexKeys {
 public:
  // No index (physical order).
  TIndexKeys() = default;

  // Takes the index at IndexPos (0 .. 31) with the definitions of its key fields in key order
  // (KeyFieldCount of them, each a table field or the RecordID or RecordHash pseudo field) and
  // the table's locale. False, leaving no index, when the definition cannot describe its keys:
  // KeyFieldCount 0 or above 128, a missing field definition, or a KeySize other than the sum of
  // the fields (4106 bytes at most) plus the RecordID of a non-unique index; for the full-text
  // index a KeySize other than 68.
  [[nodiscard]] bool Load(uint8_t IndexPos, const TIndexDefinition& Definition, int32_t LocaleID,
                          std::span<const TFieldDefinition* const> KeyFieldDefinitions);
  // No index.
  void Clear();

  // -1, 0 or 1 as First sorts before, equal to or after Second over their first Length bytes
  // (at most KeySize; the full-text index always compares whole keys).
  int CompareKeys(const uint8_t* First, const uint8_t* Second, uint16_t Length) const {
    const int32_t words = KeyWordsLength(Length);
    if (words >= 0 && First != nullptr)
      return CompareKeyWords(LoadKeyWords(First, words), LoadKeyWords(Second, words));
    return CompareKeyFields(First, Second, Length);
  }

  // Keys that compare as bytes over at most 16 bytes load as two big-endian words each, so that
  // a search loads its own key once. TKeyWords of two keys order as the keys do.
  struct TKeyWords {
    uint64_t High = 0;
    uint64_t Low = 0;
  };
  // The byte count to load for a comparison over Length bytes, or -1 when such a comparison is
  // not one of words.
  int32_t KeyWordsLength(uint16_t Length) const {
    const int32_t n = Length < FKeySize ? Length : FKeySize;
    return FComparesBytes && n <= kKeyWordsBytes ? n : -1;
  }
  // The words of Count bytes (0 .. 16). The second load overlaps the first: where the first
  // words of two keys are equal, the bytes both loads cover are equal too.
  static TKeyWords LoadKeyWords(const uint8_t* Bytes, int32_t Count) {
    if (Count >= 8) return {LoadBigEndian64(Bytes), LoadBigEndian64(Bytes + Count - 8)};
    if (Count >= 4)
      return {uint64_t(LoadBigEndian32(Bytes)) << 32 | LoadBigEndian32(Bytes + Count - 4), 0};
    if (Count > 0)
      return {uint64_t(Bytes[0]) << 16 | uint64_t(Bytes[Count / 2]) << 8 | Bytes[Count - 1], 0};
    return {};
  }
  static int CompareKeyWords(const TKeyWords& First, const TKeyWords& Second) {
    if (First.High != Second.High) return First.High < Second.High ? -1 : 1;
    return (First.Low > Second.Low) - (First.Low < Second.Low);
  }
  // CompareKeyWords of the words of Count (8 .. 16) bytes at Bytes with Second, loading the second
  // word only when the first ones are equal.
  static int CompareLongKeyWords(const uint8_t* Bytes, int32_t Count, const TKeyWords& Second) {
    const uint64_t high = LoadBigEndian64(Bytes);
    if (high != Second.High) return high < Second.High ? -1 : 1;
    const uint64_t low = LoadBigEndian64(Bytes + Count - 8);
    return (low > Second.Low) - (low < Second.Low);
  }
  int CompareKeys(const uint8_t* First, const uint8_t* Second) const {
    return CompareKeys(First, Second, FKeySize);
  }

  // The bytes a prefix search compares: presence byte and key bytes of each of the first
  // FieldCount key fields, and, with a PartialLength above 0, the presence byte and that many
  // characters (at most the field's width) of the next key field.
  uint16_t CompareLength(int32_t FieldCount, uint16_t PartialLength) const;

  // Builds the key of RecordBuffer (a record in the layout of the data file: 25-byte header with
  // the RecordID at byte 5, then each field's null-flag byte and value at its Offset) into the
  // KeySize bytes of KeyBuffer. Not for the full-text index, whose keys are built from words.
  void GetKeyValues(const uint8_t* RecordBuffer, uint8_t* KeyBuffer) const;

  bool HasIndex() const { return FKeySize != 0; }
  uint8_t IndexPos() const { return FIndexPos; }
  bool IsTextIndex() const { return FIndexPos == kTextIndexPos; }
  const std::string& IndexName() const { return FIndexName; }
  uint16_t KeySize() const { return FKeySize; }
  uint8_t KeyFieldCount() const { return FKeyFieldCount; }
  // Field i of the key, 1-based.
  uint16_t KeyField(int32_t i) const { return FKeyFields[i - 1].FieldNumber; }
  const TFieldDefinition& KeyFieldDefinition(int32_t i) const { return *FKeyFields[i - 1].Field; }
  bool KeyDescendingField(int32_t i) const { return FKeyFields[i - 1].Descending; }
  bool KeyDescending() const { return FKeyDescending; }
  bool KeyUnique() const { return FKeyUnique; }
  bool KeyCaseInsensitive() const { return FKeyCaseInsensitive; }
  TIndexCompression KeyCompressionType() const { return FKeyCompressionType; }
  bool NoKeyStatistics() const { return FNoKeyStatistics; }
  int32_t LocaleID() const { return FLocaleID; }

 private:
  static constexpr int32_t kKeyWordsBytes = 16;
  static uint64_t LoadBigEndian64(const uint8_t* Bytes) {
    uint64_t value;
    std::memcpy(&value, Bytes, sizeof(value));
    return __builtin_bswap64(value);
  }
  static uint32_t LoadBigEndian32(const uint8_t* Bytes) {
    uint32_t value;
    std::memcpy(&value, Bytes, sizeof(value));
    return __builtin_bswap32(value);
  }
  // CompareKeys field by field (and the byte form past the short keys).
  int CompareKeyFields(const uint8_t* First, const uint8_t* Second, uint16_t Length) const;

  struct TKeyField {
    const TFieldDefinition* Field = nullptr;
    uint16_t FieldNumber = 0;
    uint16_t Width = 0;  // key bytes after the presence byte
    bool Descending = false;
    bool LocaleText = false;  // a string compared through the locale
    bool Pseudo = false;      // RecordID or RecordHash: no null-flag byte in the record
  };

  int CompareTextIndexKeys(const uint8_t* First, const uint8_t* Second) const;

  uint8_t FIndexPos = kPhysicalIndexPos;
  std::string FIndexName;
  uint16_t FKeySize = 0;
  uint8_t FKeyFieldCount = 0;
  bool FKeyDescending = false;
  bool FKeyUnique = false;
  bool FKeyCaseInsensitive = false;
  TIndexCompression FKeyCompressionType = icNone;
  bool FNoKeyStatistics = false;
  // No field descending or compared through the locale: keys compare as their bytes.
  bool FComparesBytes = false;
  int32_t FLocaleID = 0;
  std::array<TKeyField, kMaxIndexKeyFields> FKeyFields{};
};

}  // namespace arca
