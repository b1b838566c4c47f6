/*
 * Maps type and subtype codes to value widths and SQL texts, and holds the small integer rules for
 * booleans, record IDs and comparison. The functions share no state; CalcFieldDataSize and
 * CalcFieldDataDecimals change the definition they are given, and GetKeyFieldSize relies on
 * DataSize having been set by then.
 */
#include "dbengine/storage/values/data_types.h"

namespace arca {

void CalcFieldDataSize(TFieldDefinition& field) {
  // Set first so that types without a case of their own keep the declared length.
  field.DataSize = field.Length;
  switch (field.DataType) {
    case dtString:
      // One byte is added for the terminator: Length 20 gives 21, or 41 for wide characters.
      field.DataSize = static_cast<uint16_t>(field.SubType == stWideChar ? 2 * field.Length + 1
                                                                         : field.Length + 1);
      break;
    case dtDate:
    case dtInteger:
    case dtTime:
      field.DataSize = 4;
      break;
    case dtBlob:
    case dtFloat:
    case dtTimeStamp:
    case dtLargeInt:
      field.DataSize = 8;
      break;
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
      field.DataSize = 2;
      break;
    case dtBCD:
      field.DataSize = 34;
      break;
    default:  // bytes, variable bytes and unknown codes keep Length
      break;
  }
}

void CalcFieldDataDecimals(TFieldDefinition& field) {
  field.DataDecimals = field.Decimals;
}

uint16_t GetDefaultDataSize(uint8_t dataType, uint8_t subType) {
  switch (dataType) {
    case dtString:
      if (subType == stWideChar) return 256;
      // The 38 characters of a braced GUID and the terminator.
      if (subType == stGUID) return 39;
      return 513;
    case dtBlob:
    case dtBytes:
    case dtVarBytes:
      return 513;
    case dtDate:
    case dtInteger:
    case dtTime:
      return 4;
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
      return 2;
    case dtFloat:
    case dtTimeStamp:
    case dtLargeInt:
      return 8;
    case dtBCD:
      return 34;
    default:
      return 0;
  }
}

uint16_t GetKeyFieldSize(const TFieldDefinition& field) {
  return field.DataType == dtBCD ? 8 : field.DataSize;
}

std::string DataTypeToSQLStr(uint8_t dataType, uint8_t subType, uint16_t size, uint8_t decimals) {
  // Worked out before the type is known; the types without a length ignore it.
  const std::string n = std::to_string(static_cast<int>(size) - 1);
  switch (dataType) {
    case dtString:
      // A string subtype not tested here, the plain form included, falls through to VARCHAR.
      if (subType == stFixedChar) return "CHAR(" + n + ")";
      if (subType == stWideChar) return "WIDECHAR(" + n + ")";
      if (subType == stGUID) return "GUID";
      return "VARCHAR(" + n + ")";
    case dtDate:
      return "DATE";
    case dtBlob:
      if (subType == stMemo) return "MEMO";
      if (subType == stGraphic) return "GRAPHIC";
      return "BLOB";
    case dtBoolean:
      return "BOOLEAN";
    case dtSmallInt:
      return "SMALLINT";
    case dtInteger:
      return subType == stAutoInc ? "AUTOINC" : "INTEGER";
    case dtFloat:
      return subType == stMoney ? "MONEY" : "FLOAT";
    case dtBCD:
      return "DECIMAL(0," + std::to_string(decimals) + ")";
    case dtBytes:
      return "BYTES(" + n + ")";
    case dtTime:
      return "TIME";
    case dtTimeStamp:
      return "TIMESTAMP";
    case dtWord:
      return "WORD";
    case dtVarBytes:
      return "VARBYTES(" + n + ")";
    case dtLargeInt:
      return "LARGEINT";
    default:
      return std::string();
  }
}

uint16_t NormalizeBoolean(uint16_t value) {
  return value == 0 ? 0 : 1;
}

int32_t NextIDValue(int32_t value) {
  // The test comes before the addition because signed overflow is undefined. Restarting at 1 skips
  // 0 and the negative numbers.
  return value == INT32_MAX ? 1 : value + 1;
}

int32_t NegateInteger(int32_t value) {
  // Two's-complement negation without signed overflow: INT32_MIN maps to itself.
  return static_cast<int32_t>(0u - static_cast<uint32_t>(value));
}

int CompareIntegerValues(int32_t left, int32_t right) {
  // Two comparisons instead of a subtraction, which could overflow for operands far apart. For 3
  // and 7 this is 0 - 1 = -1.
  return (left > right) - (left < right);
}

}  // namespace arca
