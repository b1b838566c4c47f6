// Data type and subtype codes of table fields, the sizes of their values in record buffers and
// index keys, their SQL type texts, and small value helpers shared by the storage core.
// Plain functions without state; none raises.
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/storage/values/field_definition.h"

namespace arca {

// Data type codes (TFieldDefinition::DataType). Codes 0, 13, 14, 16 and 17 name no type.
constexpr uint8_t dtString = 1;      // 8-bit characters, NUL-terminated
constexpr uint8_t dtDate = 2;        // int32 day number, 1 January of year 1 being day 1
constexpr uint8_t dtBlob = 3;        // 8-byte reference into the BLOB file
constexpr uint8_t dtBoolean = 4;     // uint16, 0 false, anything else true
constexpr uint8_t dtSmallInt = 5;    // int16
constexpr uint8_t dtInteger = 6;     // int32
constexpr uint8_t dtFloat = 7;       // IEEE double
constexpr uint8_t dtBCD = 8;         // 34-byte TBcd (bcd.h)
constexpr uint8_t dtBytes = 9;       // raw bytes
constexpr uint8_t dtTime = 10;       // int32 milliseconds since midnight
constexpr uint8_t dtTimeStamp = 11;  // double: day number x 86400000 + milliseconds
constexpr uint8_t dtWord = 12;       // uint16
constexpr uint8_t dtVarBytes = 15;   // raw bytes, handled like dtBytes
constexpr uint8_t dtLargeInt = 18;   // int64

// Subtype codes (TFieldDefinition::SubType); any other value is the plain form of the type.
constexpr uint8_t stMoney = 21;      // of dtFloat
constexpr uint8_t stMemo = 22;       // of dtBlob
constexpr uint8_t stGraphic = 26;    // of dtBlob
constexpr uint8_t stAutoInc = 29;    // of dtInteger
constexpr uint8_t stFixedChar = 31;  // of dtString
constexpr uint8_t stWideChar = 32;   // of dtString
constexpr uint8_t stGUID = 50;       // of dtString: braced GUID text of 38 characters

// Sets field.DataSize from DataType, SubType and Length (Length + 1 for strings, 2 x Length + 1
// for wide strings, the fixed width of the other types, Length for bytes and unknown codes).
void CalcFieldDataSize(TFieldDefinition& field);

// Sets field.DataDecimals := field.Decimals.
void CalcFieldDataDecimals(TFieldDefinition& field);

// Size of a value of the type when no length is declared (0 for unknown codes).
uint16_t GetDefaultDataSize(uint8_t dataType, uint8_t subType);

// Width of the field's value inside an index key: DataSize, but 8 for dtBCD.
uint16_t GetKeyFieldSize(const TFieldDefinition& field);

// SQL type text ("VARCHAR(20)", "DECIMAL(0,2)", ...); size is the DataSize, so strings and
// bytes show size - 1. Unknown codes give an empty text.
std::string DataTypeToSQLStr(uint8_t dataType, uint8_t subType, uint16_t size, uint8_t decimals);

// 0 and 1 unchanged, anything else 1.
uint16_t NormalizeBoolean(uint16_t value);

// Next record ID, auto-increment value or update counter: value + 1, and 1 after 2147483647.
int32_t NextIDValue(int32_t value);

// The value negated; -2147483648 has no positive counterpart and is returned unchanged.
int32_t NegateInteger(int32_t value);

// Signed comparison: -1, 0 or 1.
int CompareIntegerValues(int32_t left, int32_t right);

}  // namespace arca
