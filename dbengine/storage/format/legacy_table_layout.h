// On-disk layout of the older table formats (version bytes 0 to 5), as far as the upgrade to the
// current format reads them, with the byte scrambler pairs of their encrypted tables.
//
// Data file: a 127-byte header, then FieldCount field definitions (265 bytes each for versions 0
// to 2, 768 for versions 3 to 5), then the record slots of RecordLength bytes each.
//
// Header (integers little-endian; a short string is a length byte and its room):
//   offset  size  content
//   0       4     update stamp
//   4       4     BLOB block size
//   8       1     version byte
//   9       4     next free record
//   13      4     next ending record (slots used + 1)
//   17      4     last record ID (also the last auto-increment value)
//   21      2     record length
//   23      2     field count
//   25      2     BLOB field count
//   27      8     last updated (IEEE double, days since 1899-12-30)
//   35      51    description, at most 50 characters
//   86      1     encrypted flag
//   87      16    password, at most 15 characters
//   103     2     language id of the locale
//   105     2     sort id of the locale
//   107     2     user major version
//   109     2     user minor version
//   112     4     last BLOB signature
// In an encrypted table the description's and the password's whole fields (length bytes
// included) are scrambled with kLegacyHeaderScramble.
//
// Field definition, versions 3 to 5 (768 bytes): 0 field number (2), 2 name (31), 33 description
// (51), 84 data type, 85 subtype, 86 length (1), 87 decimals, 90 offset (2), 92 required, 93
// character case (versions 4 and 5), 94 minimum (51), 145 maximum (51), 196 default (51).
// Versions 0 to 2 (265 bytes): the same up to 87, then 88 offset (2), 90 required, 92 minimum,
// 143 maximum, 194 default. All definitions are scrambled as one unit with kLegacyDataScramble;
// before version 4 the scrambled length is the unit's size modulo 65536.
//
// Record: the 9-byte slot header (status, next free or record number, RecordID), then each field
// at its offset as a null-flag byte and the value; an auto-increment field has no flag byte. In
// versions 0 to 3 a BLOB field is the flag and a 4-byte byte offset into the BLOB file, in version
// 4 the flag and 8 bytes (the byte offset first), in version 5 the current 9 bytes. A decimal field
// of versions 0 to 4 is the flag and an 8-byte legacy numeric (LegacyBCDToCurrency). Each slot is
// scrambled on its own.
//
// Index file: a header of 2560 bytes (versions 0 to 2) or 4096 bytes (3 to 5), scrambled as one
// unit (before version 3 with its size modulo 65536): 0 update stamp (4), 13 number of secondary
// indexes (1), from 14 one entry per index, the primary first. Entries of 76 bytes (versions 0 to
// 2): 0 name (31), 31 key size (1), 32 descending, 33 case-insensitive, 34 unique, 35 key field
// count, 36 sixteen key field numbers (2 each). Entries of 120 bytes (3 to 5): 0 name (31), 31 key
// size (2), 33 descending, 34 case-insensitive, 35 unique, 36 compression, 37 key field count, 54
// sixteen key field numbers. Versions 3 to 5: at 3978 the default-primary-index flag; version 5:
// at 3891 the full-text key field count, at 3908 sixteen full-text key fields, at 3950 the first
// full-text parameter page. Pages of 4096 bytes follow, page n at byte n x 4096, each scrambled on
// its own and linked by the 4-byte number at page offset 7.
//
// BLOB file: a 512-byte header scrambled as one unit (0 update stamp, 9 next free block, 13 next
// ending block), then blocks of the old block size whose first 18 bytes are the current block
// header; header and body of a block are scrambled separately. Before version 5 the header's two
// block references and a block's previous and next links are byte offsets into the file (0 for
// none), from version 5 block numbers.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace arca {

// The start values (rising, falling) of the byte scrambler (xor_scramble.h).
struct TScramblePair {
  uint8_t Rising;
  uint8_t Falling;
};
// Description and password of an encrypted older header.
inline constexpr TScramblePair kLegacyHeaderScramble{0x5A, 0xC3};
// Field definitions, records, index header and pages, BLOB header and blocks.
inline constexpr TScramblePair kLegacyDataScramble{0x2D, 0x96};

// Scrambles (and, applied again, restores) Length bytes with the pair.
void LegacyScramble(void* Buffer, size_t Length, TScramblePair Pair);

// --- Data file ---
inline constexpr int32_t kLegacyDataHeaderSize = 127;
inline constexpr int32_t kLegacyVersionOffset = 8;
inline constexpr int32_t kLegacyFieldSizeOld = 265;  // versions 0 to 2
inline constexpr int32_t kLegacyFieldSizeNew = 768;  // versions 3 to 5
inline constexpr int32_t kLegacyRecordHeaderSize = 9;

struct TLegacyDataHeader {
  int32_t UpdateStamp = 0;
  int32_t BlobBlockSize = 0;
  uint8_t VersionNum = 0;
  int32_t NextFreeRecord = 0;
  int32_t NextEndingRecord = 0;
  int32_t LastRecordID = 0;
  uint16_t RecordLength = 0;
  uint16_t FieldCount = 0;
  uint16_t BlobFieldCount = 0;
  double LastUpdated = 0;
  std::string Description;  // plain text
  bool Encrypted = false;
  std::string Password;  // plain text
  uint16_t LanguageID = 0;
  uint16_t SortID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  int32_t LastBlobSignature = 0;
};

// The header from its 127 bytes, description and password unscrambled when encrypted.
void ReadLegacyDataHeader(const uint8_t* Bytes, TLegacyDataHeader& Header);
// The header's 127 bytes, description and password scrambled when encrypted.
void WriteLegacyDataHeader(const TLegacyDataHeader& Header, uint8_t* Bytes);

// Bytes of one field definition of that version.
inline int32_t LegacyFieldDefinitionSize(uint8_t Version) {
  return Version <= 2 ? kLegacyFieldSizeOld : kLegacyFieldSizeNew;
}
// Bytes of the scrambled unit: the size, modulo 65536 before version 4 (Limit = 4) or 3.
inline size_t LegacyScrambleLength(int64_t Size, uint8_t Version, uint8_t Limit) {
  return Version < Limit ? size_t(Size % 65536) : size_t(Size);
}

struct TLegacyFieldDefinition {
  int16_t FieldNum = 0;
  std::string FieldName;
  std::string Description;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint8_t Length = 0;
  uint8_t Decimals = 0;
  uint16_t Offset = 0;
  bool Required = false;
  uint8_t CharCase = 0;
  std::string Minimum;
  std::string Maximum;
  std::string Default;
};

void ReadLegacyFieldDefinition(const uint8_t* Bytes, uint8_t Version,
                               TLegacyFieldDefinition& Definition);
void WriteLegacyFieldDefinition(const TLegacyFieldDefinition& Definition, uint8_t Version,
                                uint8_t* Bytes);

// --- Index file ---
inline constexpr int32_t kLegacyIndexPageSize = 4096;
inline constexpr int32_t kLegacyIndexCountOffset = 13;
inline constexpr int32_t kLegacyIndexEntriesOffset = 14;
inline constexpr int32_t kLegacyDefaultPrimaryOffset = 3978;
inline constexpr int32_t kLegacyTextKeyCountOffset = 3891;
inline constexpr int32_t kLegacyTextKeyFieldsOffset = 3908;
inline constexpr int32_t kLegacyTextParamsPageOffset = 3950;
inline constexpr int32_t kLegacyPageLinkOffset = 7;
inline constexpr int32_t kLegacyIndexKeyFields = 16;

inline int32_t LegacyIndexHeaderSize(uint8_t Version) {
  return Version <= 2 ? 2560 : 4096;
}
inline int32_t LegacyIndexEntrySize(uint8_t Version) {
  return Version <= 2 ? 76 : 120;
}

struct TLegacyIndexEntry {
  std::string IndexName;
  uint16_t KeySize = 0;
  bool KeyDescending = false;
  bool KeyCaseInsensitive = false;
  bool KeyUnique = false;
  uint8_t KeyCompressionType = 0;  // 0 before version 3
  uint8_t KeyFieldCount = 0;
  std::array<uint16_t, kLegacyIndexKeyFields> KeyFields{};
};

// Entry Pos (0 the primary) of an unscrambled index header.
void ReadLegacyIndexEntry(const uint8_t* Header, uint8_t Version, int32_t Pos,
                          TLegacyIndexEntry& Entry);
void WriteLegacyIndexEntry(const TLegacyIndexEntry& Entry, uint8_t Version, int32_t Pos,
                           uint8_t* Header);

// --- BLOB file ---
inline constexpr int32_t kLegacyBlobHeaderSize = 512;
inline constexpr int32_t kLegacyBlobNextFreeOffset = 9;
inline constexpr int32_t kLegacyBlobNextEndingOffset = 13;

// A byte offset of an older BLOB file (versions below 5) as a block number: (Offset - 512) div
// BlockSize + 1 when positive, else 0.
int32_t LegacyBlobOffsetToBlock(int32_t Offset, int32_t BlockSize);

}  // namespace arca
