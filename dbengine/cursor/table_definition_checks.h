// The checks of a table's definitions before it is created or altered: the table-level
// parameters, the field definitions and the index definitions. Every check runs before any file
// is touched; the first failure raises its engine error naming the database folder and the table
// (and the field or index where the text has a place for it).
//
// The checks normalise the caller's definitions in place, also when a later check fails: names
// trimmed of blanks and cut to 60 characters, lengths and decimals cleared where the type has
// none, DataSize, DataDecimals and record offsets computed, the primary index made unique and
// defaulted to the RecordID when it names no key field, KeySize and KeyFieldCount computed, and
// the full-text slot given its fixed shape.
//
// Record layout: the fields that are not computed take consecutive offsets from 25 (the record
// header), each DataSize + 1 bytes (a null-flag byte and the value); the record length is that sum
// rounded up to a multiple of 8, at most 65534 bytes.
//
// Keys: per key field a presence byte and the field's key bytes (GetKeyFieldSize; 5 for the
// RecordID pseudo field -1, 17 for RecordHash -2). The key fields of a unique key must sum to 1 ..
// 4106 bytes and to at most (IndexPageSize - 13) div 3, so that a page holds three keys; a
// non-unique index then stores 4 bytes more (the RecordID that makes its keys distinct).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "dbengine/storage/errors/engine_error_codes.h"
#include "dbengine/storage/format/index_definition.h"
#include "dbengine/storage/values/field_definition.h"

namespace arca {

class TDataEngine;

// Slot 0 the primary index, 1 .. 30 the secondary indexes, 31 the full-text index.
using TIndexDefinitions = std::array<TIndexDefinition, kMaxIndexDefinitions>;

// The names of the RecordID and RecordHash pseudo fields, which no field may take.
inline constexpr std::string_view kRecordIDFieldName = "RecordID";
inline constexpr std::string_view kRecordHashFieldName = "RecordHash";
// The index name that errors of the primary index carry.
inline constexpr std::string_view kPrimaryIndexErrorName = "Primary";
// Key bytes of the RecordID and RecordHash pseudo fields, presence byte included.
inline constexpr uint16_t kRecordIDKeyBytes = 5;
inline constexpr uint16_t kRecordHashKeyBytes = 17;
// The longest password of an encrypted table, blanks trimmed.
inline constexpr size_t kMaxTablePasswordLength = 128;
// Default, Minimum and Maximum texts of a field definition keep at most this many characters.
inline constexpr size_t kMaxFieldConstraintLength = 100;

// The table-level parameters of a new table. The texts are borrowed for the call.
struct TNewTableParams {
  int32_t LocaleID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string_view Password;
  std::string_view Description;
  int32_t IndexPageSize = 0;
  int32_t BlobBlockSize = 0;
  // -1 is stored as 0.
  int32_t LastAutoIncID = 0;
};

class TTableDefinitionChecks {
 public:
  // Errors go through Engine and name DatabaseName (ProperDataDirectoryName) and TableName
  // (ProperTableName).
  TTableDefinitionChecks(TDataEngine& Engine, std::string_view DatabaseName,
                         std::string_view TableName);

  // In this order: an encrypted table's password, trimmed, must have 1 to 128 characters
  // (ARCA_INVALIDPASSWORD); a non-zero locale must be one the engine has tables for
  // (ARCA_CANNOTLOADLDDRV); 1 to 1024 fields (ARCA_FLDLIMIT); an index page size of 1024 to 16384
  // (ARCA_INDEXLIMIT); at most 30 secondary indexes (ARCA_INDEXLIMIT); a BLOB block size of 64 to
  // 65536 (ARCA_BLOBLIMIT); CheckFieldDefinitions with offsets and without computed fields; a
  // record of at most 65534 bytes (ARCA_RECTOOBIG) with at most 256 BLOB fields
  // (ARCA_BLOBLIMIT); CheckIndexDefinitions.
  void CheckTableDefinitions(const TNewTableParams& Params,
                             std::span<TFieldDefinition> FieldDefinitions, uint8_t NumberOfIndexes,
                             TIndexDefinitions& IndexDefinitions) const;

  // Field by field, the first failure raising:
  // - ARCA_INVALIDFIELDNAME: a name that is empty, "RecordID" or "RecordHash" (any case), that
  //   does not begin with A-Z, a-z, "_" or a byte 128 to 254, or that equals another field's name
  //   without regard to case;
  // - ARCA_INVALIDFLDTYPE: a FieldNum that another field has too (-1 and -2 may repeat); a data
  //   type that names no type; a string, bytes or variable-bytes length outside 1 .. 512 (1 .. 256
  //   for wide strings); a compression level on a non-BLOB field or above 9; a computed field
  //   unless AllowExpressionFields;
  // - ARCA_INVALIDVCHKSTRUCT: a Default, Minimum or Maximum that does not suit the type
  //   (IsValidDataTypeValue) or is longer than 100 characters.
  // Length is cleared for the types without one and Decimals for every type but dtBCD; DataSize
  // and DataDecimals are computed; with AssignOffsets the fields that take room get their offsets.
  // Returns the record length: the record header and the bytes the fields take, rounded up to a
  // multiple of 8.
  int32_t CheckFieldDefinitions(std::span<TFieldDefinition> FieldDefinitions, bool AssignOffsets,
                                bool AllowExpressionFields) const;

  // The primary index (slot 0) and secondary indexes 1 .. NumberOfIndexes, then the full-text
  // slot 31, against the checked FieldDefinitions:
  // - ARCA_INVALIDINDEXNAME: a secondary name that does not begin with a letter, "_" or a byte 128
  //   to 254 (an empty name included); ARCA_INDEXEXISTS: a secondary name that another secondary
  //   index has too, without regard to case;
  // - ARCA_INVALIDIDXDESC: a key field list with a gap (a 0 followed by a non-zero entry) or a
  //   number that names no field (the number as decimal text);
  // - ARCA_SEARCHCOLREQD: a BLOB key field; in the full-text index any field but a string or memo
  //   (the RecordID and RecordHash pseudo fields included);
  // - ARCA_INVALIDKEY: a key of 0 bytes, above 4106 or above (IndexPageSize - 13) div 3.
  // The full-text slot becomes "Sys Text" with KeySize 68, full compression and no key statistics;
  // its KeyFieldCount becomes the number of its key fields.
  void CheckIndexDefinitions(int32_t IndexPageSize,
                             std::span<const TFieldDefinition> FieldDefinitions,
                             uint8_t NumberOfIndexes, TIndexDefinitions& IndexDefinitions) const;

 private:
  [[noreturn]] void RaiseError(TEngineErrorCode ErrorCode, std::string_view FieldName = {},
                               std::string_view IndexName = {}) const;

  TDataEngine& FEngine;
  std::string FDatabaseName;
  std::string FTableName;
};

// Value rounded up to the next multiple of 8 (a multiple stays as it is).
int32_t RoundUpToMultipleOf8(int32_t Value);

// The index page size for definitions that name none: 4096 when the largest key of the primary
// and secondary indexes 1 .. NumberOfIndexes (with its RecordID when not unique) takes at most 256
// bytes, 8192 up to 512 bytes, else 16384. A primary index without key fields becomes the default
// one in place; key field lists end at their first 0 and unknown field numbers add nothing.
int32_t GetMaxPageSize(std::span<const TFieldDefinition> FieldDefinitions, uint8_t NumberOfIndexes,
                       TIndexDefinitions& IndexDefinitions);

}  // namespace arca
