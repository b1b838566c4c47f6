// On-disk layout of a table's data file (".dat"): its header, its field definitions and its
// record slots, with the routines that turn each of them into bytes and back, field by field.
// Every integer is little-endian; a short string is one length byte followed by its characters,
// with room for its stated maximum; a flag is one byte, 1 for true (any non-zero byte reads as
// true); bytes that no field uses are written as zero and ignored when read.
//
// File
//   offset                                size              content
//   0                                     512               data header, never enciphered
//   512                                   768 x FieldCount  field definitions in field order,
//                                                           enciphered as one unit when encrypted
//   HeaderSize + (N - 1) x RecordLength   RecordLength      record slot N (N from 1), enciphered
//                                                           slot by slot when encrypted
//   HeaderSize = 512 + 768 x FieldCount
//
// Data header (512 bytes)
//   offset  size  field              meaning
//   0       33    (shared prefix)    table_header.h, version 6; its blocks are the record slots:
//                                    NextFreeRecord heads the chain of deleted slots,
//                                    NextEndingRecord is the slots in use + 1
//   33      4     LastRecordID       signed; last record ID given out
//   37      4     LastAutoIncID      signed; last auto-increment value given out
//   41      4     RecordCount        signed; live records
//   45      2     RecordLength       unsigned; bytes per record slot
//   47      2     FieldCount         unsigned; field definitions after the header, at most 1024
//   49      2     BlobFieldCount     unsigned; BLOB fields, at most 256
//   51      4     BlobBlockSize      signed; block size of the table's BLOB file
//   55      4     LastBlobSignature  signed; last BLOB signature given out
//   59      4     IndexPageSize      signed; page size of the table's index file
//   63      8     LastUpdated        IEEE double; local time of the last header write, as days
//                                    since 1899-12-30 minus 693594
//   71      101   Description        short string, at most 100 characters
//   172     1     Encrypted          flag: records, definitions, index and BLOB files enciphered
//   173     16    Digest             MD5 digest identifying the table's password (zero if none)
//   189     4     LocaleID           signed; locale of the table, 0 for byte order
//   193     2     UserMajorVersion   unsigned; the application's version of the table
//   195     2     UserMinorVersion   unsigned
//   197     1     IsDirty            flag as it stood when written; cleared whenever read
//   198     314   (reserved)
//
// Field definition (768 bytes; only these members of TFieldDefinition are stored, the in-memory
// ones are written as zero and left alone when read)
//   offset  size  field         meaning
//   0       2     FieldNum      the 16-bit field number's two bytes (-1 is 0xFFFF)
//   2       61    FieldName     short string, at most 60 characters
//   63      101   Description   short string, at most 100
//   164     1     DataType
//   165     1     SubType
//   166     2     Length        unsigned
//   168     1     Decimals
//   169     2     DataSize      unsigned; value bytes in the record
//   171     1     DataDecimals
//   172     2     Offset        unsigned; offset of the field's null-flag byte in the record
//   174     1     Required      flag
//   175     1     CharCase
//   176     101   Minimum       short string, at most 100
//   277     101   Maximum       short string, at most 100
//   378     101   Default       short string, at most 100
//   479     1     Compression
//   480     6     (zero)        in memory: ExpressionField, ExpressionTokens
//   485     1     Hidden        flag
//   486     282   (zero)        in memory: FieldOrigin, OriginFieldNum, FieldPos,
//                               FieldDatabaseOrigin; then reserved
//
// Record slot (RecordLength bytes)
//   offset  size  content
//   0       1     status: 0 live, 1 deleted (on the free chain), 3 written under cached updates
//   1       4     signed; deleted slot: next slot of the free chain (0 at its end);
//                 live record: its record number
//   5       4     signed; RecordID
//   9       16    RecordHash, an MD5 digest
//   25      ...   per field that takes room, at its Offset: a null-flag byte (1 = has a value) and
//                 DataSize value bytes; zero padding up to RecordLength
//   RecordLength = 25 + the sum of (DataSize + 1) over the fields that are not computed, rounded
//   up to a multiple of 8, at most 65534.
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/storage/errors/engine_error_codes.h"
#include "dbengine/storage/format/table_header.h"
#include "dbengine/storage/util/md5_digest.h"
#include "dbengine/storage/values/field_definition.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

// --- File ---
inline constexpr int32_t kDataHeaderSize = kTableHeaderSize;
inline constexpr int32_t kFieldDefinitionSize = 768;
inline constexpr uint16_t kMaxFieldCount = 1024;
inline constexpr uint16_t kMaxBlobFieldCount = 256;
inline constexpr uint8_t kDataFileVersion = 6;
inline constexpr int32_t kMaxRecordLength = 65534;
// The table sizes that table creation accepts.
inline constexpr int32_t kMinIndexPageSize = 1024;
inline constexpr int32_t kMaxIndexPageSize = 16384;
inline constexpr int32_t kMinBlobBlockSize = 64;
inline constexpr int32_t kMaxBlobBlockSize = 65536;

// Byte offset of the header area's end: 512 + 768 x FieldCount.
inline int64_t DataFileHeaderSize(uint16_t FieldCount) {
  return kDataHeaderSize + static_cast<int64_t>(kFieldDefinitionSize) * FieldCount;
}

// --- Data header ---
struct TDataHeader {
  int32_t UpdateStamp = 0;
  uint8_t VersionNum = 0;
  TMD5Digest FileSignature{};
  int32_t NextFreeRecord = 0;
  int32_t NextEndingRecord = 0;
  int32_t LastRecordID = 0;
  int32_t LastAutoIncID = 0;
  int32_t RecordCount = 0;
  uint16_t RecordLength = 0;
  uint16_t FieldCount = 0;
  uint16_t BlobFieldCount = 0;
  int32_t BlobBlockSize = 0;
  int32_t LastBlobSignature = 0;
  int32_t IndexPageSize = 0;
  double LastUpdated = 0;   // stored form: days since 1899-12-30 minus 693594
  std::string Description;  // at most 100 characters are stored
  bool Encrypted = false;
  TMD5Digest Digest{};
  int32_t LocaleID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  bool IsDirty = false;
};

// Header from its 512 bytes; IsDirty is cleared.
void ReadDataHeader(const uint8_t* Bytes, TDataHeader& Header);
// The header's 512 bytes; a description longer than 100 characters is cut.
void WriteDataHeader(const TDataHeader& Header, uint8_t* Bytes);

// The sizes of a header that has passed its version and signature tests, checked before anything
// is read or cached with them: FieldCount at most 1024, BlobFieldCount at most 256, RecordLength
// at least the 25-byte slot header and at most 65534, IndexPageSize within the limits of table
// creation, and BlobBlockSize too when the table has BLOB fields. ARCA_HEADERCORRUPT for the
// first size out of range, else 0.
TEngineErrorCode CheckDataHeaderSizes(const TDataHeader& Header);

// --- Field definitions ---
// Sets the stored members of Definition from its 768 bytes and leaves the in-memory ones alone. A
// short string's length byte above its room counts as that room.
void ReadFieldDefinition(const uint8_t* Bytes, TFieldDefinition& Definition);
// The definition's 768 bytes: its stored members, everything else zero. Texts longer than their
// room are cut.
void WriteFieldDefinition(const TFieldDefinition& Definition, uint8_t* Bytes);

// Bytes a field takes in a record: DataSize + 1, none for a computed field.
inline int32_t FieldRecordBytes(const TFieldDefinition& Definition) {
  return Definition.ExpressionField ? 0 : Definition.DataSize + 1;
}
// The field's null-flag byte and value lie after the slot header and inside a record of
// RecordLength bytes (always true for a computed field).
bool FieldFitsRecord(const TFieldDefinition& Definition, int32_t RecordLength);

// --- Record slot ---
inline constexpr int32_t kRecordStatusOffset = 0;
inline constexpr int32_t kRecordNumberOffset = 1;  // next free slot, or the record number
inline constexpr int32_t kRecordIDOffset = 5;
inline constexpr int32_t kRecordHashOffset = 9;
inline constexpr int32_t kRecordHeaderSize = 25;  // offset of the first field

inline constexpr uint8_t kRecordLive = 0;
inline constexpr uint8_t kRecordDeleted = 1;
inline constexpr uint8_t kRecordCachedUpdate = 3;

// Accessors of the slot header at the start of a record's bytes.
inline uint8_t RecordSlotStatus(const uint8_t* Slot) {
  return Slot[kRecordStatusOffset];
}
inline void SetRecordSlotStatus(uint8_t* Slot, uint8_t Value) {
  Slot[kRecordStatusOffset] = Value;
}
inline int32_t RecordSlotNumber(const uint8_t* Slot) {
  return LoadFieldValue<int32_t>(Slot + kRecordNumberOffset);
}
inline void SetRecordSlotNumber(uint8_t* Slot, int32_t Value) {
  StoreFieldValue<int32_t>(Slot + kRecordNumberOffset, Value);
}
inline int32_t RecordSlotID(const uint8_t* Slot) {
  return LoadFieldValue<int32_t>(Slot + kRecordIDOffset);
}
inline void SetRecordSlotID(uint8_t* Slot, int32_t Value) {
  StoreFieldValue<int32_t>(Slot + kRecordIDOffset, Value);
}
inline TMD5Digest RecordSlotHash(const uint8_t* Slot) {
  return MD5DigestFromBytes(Slot + kRecordHashOffset);
}
inline void SetRecordSlotHash(uint8_t* Slot, const TMD5Digest& Value) {
  MD5DigestToBytes(Value, Slot + kRecordHashOffset);
}

}  // namespace arca
