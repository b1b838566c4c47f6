// In-memory form of a field definition: one field of a table (or of a query result set, or a
// parameter). The data file reads and writes the stored members as its 768-byte on-disk record.
#pragma once

#include <cstdint>
#include <string>

namespace arca {

class TExpToken;

struct TFieldDefinition {
  // Field number, equal to the 1-based position; the pseudo fields RecordID and RecordHash use -1
  // and -2 (stored as the two bytes 0xFFFF and 0xFFFE).
  int16_t FieldNum = 0;
  std::string FieldName;     // at most 60 characters
  std::string Description;   // at most 100 characters
  uint8_t DataType = 0;      // data type code (data_types.h); 0 is invalid
  uint8_t SubType = 0;       // subtype code (data_types.h)
  uint16_t Length = 0;       // declared length of string and byte types, else 0
  uint8_t Decimals = 0;      // declared decimals, only for dtBCD
  uint16_t DataSize = 0;     // value bytes in the record (CalcFieldDataSize)
  uint8_t DataDecimals = 0;  // decimals of the stored value (CalcFieldDataDecimals)
  uint16_t Offset = 0;       // byte offset of the field's null-flag byte in the record
  bool Required = false;
  uint8_t CharCase = 0;     // case conversion of string values: 0 none, 1 lower, 2 upper
  std::string Minimum;      // engine text form, empty for none; at most 100 characters
  std::string Maximum;      // same form
  std::string Default;      // same form
  uint8_t Compression = 0;  // zlib level 0..9 of a BLOB field, 0 none
  bool Hidden = false;      // left out of the field-by-field record hash

  // In memory only: written as zero, left as they are when definitions are read.
  bool ExpressionField = false;           // computed field: takes no room in the record
  TExpToken* ExpressionTokens = nullptr;  // parsed expression of a computed field; not owned here
  std::string FieldOrigin;                // origin text of a query result field
  uint16_t OriginFieldNum = 0;
  uint16_t FieldPos = 0;            // position in the table, set by the field lookups
  std::string FieldDatabaseOrigin;  // origin database of a query result field
};

}  // namespace arca
