// TIndexDefinition: one of the 32 index definition slots of an index file, in memory and in its
// 768-byte on-disk form.
//
// Slot 0 is the primary index, slots 1 to IndexCount the secondary indexes, slot 31 the full-text
// index "Sys Text". Integers are little-endian; a short string is a length byte followed by its
// characters.
//
//   offset  size  field                 meaning
//        0    61  IndexName             short string, at most 60 characters; empty for the primary
//       61     2  KeySize               bytes of one key (unsigned)
//       63     1  KeyForeign            unused, zero in every file the engine creates
//       64     1  KeyForeignRule        unused, as KeyForeign
//       65    61  KeyForeignTable       unused short string, as KeyForeign
//      126     1  KeyDescending         the whole index sorts descending
//      127     1  KeyCaseInsensitive    string keys compare without regard to case
//      128     1  KeyUnique             no two keys equal; always set for the primary index
//      129     1  KeyCompressionType    TIndexCompression
//      130     1  KeyFieldCount         number of key fields, 1 to 128
//      131   128  KeyDescendingFields   one flag per key field
//      259   256  KeyFields             128 unsigned 16-bit field numbers in key order, unused 0;
//                                       65535 is the RecordID pseudo field, 65534 RecordHash
//      515     1  NoKeyStatistics       interior pages keep no lower-key counts
//      516     1  IndexChanged          work flag of index alteration
//      517     1  RemoveIndex           work flag of the header repair
//      518   250  EmptySpace            reserved, zero
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace arca {

enum TIndexCompression : uint8_t {
  icNone = 0,
  icDuplicateByte = 1,
  icTrailingByte = 2,
  icFull = 3,
};

inline constexpr int32_t kIndexDefinitionSize = 768;
inline constexpr int32_t kMaxIndexDefinitions = 32;
inline constexpr uint8_t kPrimaryIndexPos = 0;
inline constexpr uint8_t kMaxSecondaryIndexes = 30;
inline constexpr uint8_t kTextIndexPos = 31;
// The name of the full-text index slot.
inline constexpr std::string_view kTextIndexName = "Sys Text";
// Index positions that name no index: a page of no index, physical record order.
inline constexpr uint8_t kNoIndexPos = 128;
inline constexpr uint8_t kPhysicalIndexPos = 255;
inline constexpr int32_t kMaxIndexKeyFields = 128;
inline constexpr int32_t kMaxIndexNameLength = 60;
// Bytes of a key without the record ID that a non-unique index appends.
inline constexpr int32_t kMaxKeyLength = 4106;
inline constexpr int32_t kKeyRecordIDSize = 4;
// The longest key of any index: a non-unique key at the limit, with its record ID. Buffers that
// must hold a whole key of any index take this size.
inline constexpr int32_t kMaxKeySize = kMaxKeyLength + kKeyRecordIDSize;
// The key fields that stand for the record's RecordID and RecordHash.
inline constexpr uint16_t kRecordIDKeyField = 65535;
inline constexpr uint16_t kRecordHashKeyField = 65534;

struct TIndexDefinition {
  std::string IndexName;
  uint16_t KeySize = 0;
  bool KeyForeign = false;
  uint8_t KeyForeignRule = 0;
  std::string KeyForeignTable;
  bool KeyDescending = false;
  bool KeyCaseInsensitive = false;
  bool KeyUnique = false;
  TIndexCompression KeyCompressionType = icNone;
  uint8_t KeyFieldCount = 0;
  std::array<bool, kMaxIndexKeyFields> KeyDescendingFields{};
  std::array<uint16_t, kMaxIndexKeyFields> KeyFields{};
  bool NoKeyStatistics = false;
  bool IndexChanged = false;
  bool RemoveIndex = false;

  bool operator==(const TIndexDefinition&) const = default;
};

// Decodes the 768 bytes at source. A name whose length byte exceeds 60 keeps that length (its
// characters are the bytes that follow it in the slot), so that the header check can report it.
void ReadIndexDefinition(const uint8_t* source, TIndexDefinition& definition);
// Encodes the definition into the 768 bytes at target: names cut to 60 characters, reserved bytes
// zero.
void WriteIndexDefinition(const TIndexDefinition& definition, uint8_t* target);

// The primary index of a table created without one: the RecordID, unique, ascending,
// case-sensitive, without compression, key statistics kept.
TIndexDefinition AutoPrimaryIndexDefinition();

}  // namespace arca
