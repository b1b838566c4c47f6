/*
 * Checks the rules that derive a field's stored size, key size and default size from its type,
 * subtype and length, and the SQL name built from them. Tables list one expected result per type,
 * including numbers without a type name. The last test covers small integer helpers at the ends of
 * the 32-bit range.
 */
#include "dbengine/storage/values/data_types.h"

#include <gtest/gtest.h>

#include <climits>

namespace arca {
namespace {

TFieldDefinition Field(uint8_t dataType, uint8_t subType, uint16_t length, uint8_t decimals = 0) {
  TFieldDefinition field;
  field.DataType = dataType;
  field.SubType = subType;
  field.Length = length;
  field.Decimals = decimals;
  return field;
}

TEST(DataTypes, FieldSizesPerType) {
  struct Case {
    uint8_t dataType, subType;
    uint16_t length;
    uint16_t dataSize, keySize, defaultSize;
  };
  // Plain strings take one byte more than their length, so 20 gives 21, and wide ones 2 * 20 + 1 =
  // 41. Fixed-size types ignore the length, as the date with length 7 shows. BCD takes 34 bytes in
  // the record but 8 in a key. The unnamed type numbers use the length as it is and have a default
  // size of 0.
  const Case cases[] = {
      {dtString, 0, 20, 21, 21, 513},
      {dtString, stFixedChar, 20, 21, 21, 513},
      {dtString, stWideChar, 20, 41, 41, 256},
      {dtString, stGUID, 38, 39, 39, 39},
      {dtDate, 0, 7, 4, 4, 4},
      {dtBlob, stMemo, 0, 8, 8, 513},
      {dtBoolean, 0, 0, 2, 2, 2},
      {dtSmallInt, 0, 0, 2, 2, 2},
      {dtInteger, stAutoInc, 0, 4, 4, 4},
      {dtFloat, stMoney, 0, 8, 8, 8},
      {dtBCD, 0, 0, 34, 8, 34},
      {dtBytes, 0, 10, 10, 10, 513},
      {dtTime, 0, 0, 4, 4, 4},
      {dtTimeStamp, 0, 0, 8, 8, 8},
      {dtWord, 0, 0, 2, 2, 2},
      {dtVarBytes, 0, 16, 16, 16, 513},
      {dtLargeInt, 0, 0, 8, 8, 8},
      {0, 0, 5, 5, 5, 0},
      {13, 0, 6, 6, 6, 0},
      {14, 0, 6, 6, 6, 0},
      {16, 0, 3, 3, 3, 0},
      {17, 0, 9, 9, 9, 0},
  };
  for (const Case& c : cases) {
    // The casts matter because uint8_t would print as a character.
    SCOPED_TRACE(testing::Message() << "type " << int(c.dataType) << " subtype " << int(c.subType));
    TFieldDefinition field = Field(c.dataType, c.subType, c.length);
    field.DataSize = 999;  // overwritten, not added to
    CalcFieldDataSize(field);
    EXPECT_EQ(field.DataSize, c.dataSize);
    EXPECT_EQ(GetKeyFieldSize(field), c.keySize);
    EXPECT_EQ(GetDefaultDataSize(c.dataType, c.subType), c.defaultSize);
  }
}

TEST(DataTypes, DataDecimalsFollowDecimals) {
  TFieldDefinition field = Field(dtBCD, 0, 0, 3);
  CalcFieldDataDecimals(field);
  EXPECT_EQ(field.DataDecimals, 3);
}

TEST(DataTypes, SQLTypeTexts) {
  struct Case {
    uint8_t dataType, subType;
    uint16_t size;
    uint8_t decimals;
    const char* text;
  };
  // The size passed in is the stored one, so a plain string of 21 bytes is named VARCHAR(20).
  // Subtypes change the name, as with INTEGER and AUTOINC, and an unknown type gives an empty
  // text.
  const Case cases[] = {
      {dtString, 0, 21, 0, "VARCHAR(20)"},
      {dtString, stFixedChar, 11, 0, "CHAR(10)"},
      {dtString, stWideChar, 41, 0, "WIDECHAR(40)"},
      {dtString, stGUID, 39, 0, "GUID"},
      {dtDate, 0, 4, 0, "DATE"},
      {dtBlob, 0, 8, 0, "BLOB"},
      {dtBlob, stMemo, 8, 0, "MEMO"},
      {dtBlob, stGraphic, 8, 0, "GRAPHIC"},
      {dtBoolean, 0, 2, 0, "BOOLEAN"},
      {dtSmallInt, 0, 2, 0, "SMALLINT"},
      {dtInteger, 0, 4, 0, "INTEGER"},
      {dtInteger, stAutoInc, 4, 0, "AUTOINC"},
      {dtFloat, 0, 8, 0, "FLOAT"},
      {dtFloat, stMoney, 8, 0, "MONEY"},
      {dtBCD, 0, 34, 2, "DECIMAL(0,2)"},
      {dtBytes, 0, 10, 0, "BYTES(9)"},
      {dtTime, 0, 4, 0, "TIME"},
      {dtTimeStamp, 0, 8, 0, "TIMESTAMP"},
      {dtWord, 0, 2, 0, "WORD"},
      {dtVarBytes, 0, 16, 0, "VARBYTES(15)"},
      {dtLargeInt, 0, 8, 0, "LARGEINT"},
      {0, 0, 4, 0, ""},
      {13, 0, 4, 0, ""},
      {99, 0, 4, 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DataTypeToSQLStr(c.dataType, c.subType, c.size, c.decimals), c.text);
}

TEST(DataTypes, SmallValueHelpers) {
  // Any nonzero value becomes 1, even one with several bits set.
  EXPECT_EQ(NormalizeBoolean(0), 0);
  EXPECT_EQ(NormalizeBoolean(1), 1);
  EXPECT_EQ(NormalizeBoolean(2), 1);
  EXPECT_EQ(NormalizeBoolean(0xFFFF), 1);

  EXPECT_EQ(NextIDValue(0), 1);
  EXPECT_EQ(NextIDValue(41), 42);
  // The next value after the maximum is 1, so neither 0 nor a negative number is handed out.
  EXPECT_EQ(NextIDValue(INT32_MAX), 1);

  EXPECT_EQ(NegateInteger(5), -5);
  EXPECT_EQ(NegateInteger(-7), 7);
  EXPECT_EQ(NegateInteger(0), 0);
  EXPECT_EQ(NegateInteger(INT32_MAX), -INT32_MAX);
  EXPECT_EQ(NegateInteger(INT32_MIN), INT32_MIN);  // no positive counterpart

  EXPECT_EQ(CompareIntegerValues(-1, 1), -1);
  EXPECT_EQ(CompareIntegerValues(3, 3), 0);
  // The difference of these two doesn't fit in 32 bits, so a comparison by subtraction could give
  // the wrong sign.
  EXPECT_EQ(CompareIntegerValues(INT32_MAX, INT32_MIN), 1);
  EXPECT_EQ(CompareIntegerValues(INT32_MIN, INT32_MAX), -1);
}

}  // namespace
}  // namespace arca
