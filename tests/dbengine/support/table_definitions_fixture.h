// Definitions of test tables for the creation tests: a small valid table to vary case by case, and
// a table with a field of every type and an index of every kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/cursor/table_definition_checks.h"
#include "dbengine/storage/format/index_definition.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_definition.h"

namespace arca::test_support {

// Everything CreateTable takes besides the target.
struct TTableDefinitionSet {
  TNewTableParams Params;
  std::vector<TFieldDefinition> Fields;
  uint8_t NumberOfIndexes = 0;
  TIndexDefinitions Indexes{};
};

inline TFieldDefinition MakeField(int16_t FieldNum, const std::string& Name, uint8_t DataType,
                                  uint8_t SubType = 0, uint16_t Length = 0) {
  TFieldDefinition field;
  field.FieldNum = FieldNum;
  field.FieldName = Name;
  field.DataType = DataType;
  field.SubType = SubType;
  field.Length = Length;
  return field;
}

// An index on the given key fields, ascending, not unique, without compression.
inline TIndexDefinition MakeIndex(const std::string& Name, std::vector<uint16_t> KeyFields) {
  TIndexDefinition index;
  index.IndexName = Name;
  for (size_t i = 0; i < KeyFields.size(); ++i) index.KeyFields[i] = KeyFields[i];
  return index;
}

// ID integer (1), NAME string of 20 (2), NOTES memo (3); the primary index on ID, the secondary
// index "ByName" on NAME, the full-text index on NOTES; pages of 1024 bytes, BLOB blocks of 512.
inline TTableDefinitionSet SmallTableDefinitions() {
  TTableDefinitionSet set;
  set.Params.IndexPageSize = 1024;
  set.Params.BlobBlockSize = 512;
  set.Params.UserMajorVersion = 1;
  set.Fields = {MakeField(1, "ID", dtInteger), MakeField(2, "NAME", dtString, 0, 20),
                MakeField(3, "NOTES", dtBlob, stMemo)};
  set.Indexes[kPrimaryIndexPos] = MakeIndex("", {1});
  set.NumberOfIndexes = 1;
  set.Indexes[1] = MakeIndex("ByName", {2});
  set.Indexes[kTextIndexPos] = MakeIndex("", {3});
  return set;
}

// A field of each data type and subtype, with constraints and defaults, and indexes of every
// kind: a unique two-field primary key, non-unique, case-insensitive, descending, descending
// fields, each compression, a unique secondary index, and a full-text index on a string and a memo.
inline TTableDefinitionSet EveryKindDefinitions() {
  TTableDefinitionSet set;
  set.Params.LocaleID = 0x0410;
  set.Params.UserMajorVersion = 3;
  set.Params.UserMinorVersion = 7;
  set.Params.Description = "every kind";
  set.Params.IndexPageSize = 4096;
  set.Params.BlobBlockSize = 1024;
  set.Params.LastAutoIncID = 41;
  set.Fields = {
      MakeField(1, "TEXT", dtString, 0, 30),
      MakeField(2, "FIXED", dtString, stFixedChar, 10),
      MakeField(3, "WIDE", dtString, stWideChar, 20),
      MakeField(4, "GUID", dtString, stGUID, 38),
      MakeField(5, "DAY", dtDate),
      MakeField(6, "MEMO", dtBlob, stMemo),
      MakeField(7, "PICTURE", dtBlob, stGraphic),
      MakeField(8, "FLAG", dtBoolean),
      MakeField(9, "SMALL", dtSmallInt),
      MakeField(10, "COUNT", dtInteger),
      MakeField(11, "AUTO", dtInteger, stAutoInc),
      MakeField(12, "RATIO", dtFloat),
      MakeField(13, "PRICE", dtFloat, stMoney),
      MakeField(14, "AMOUNT", dtBCD),
      MakeField(15, "RAW", dtBytes, 0, 16),
      MakeField(16, "CLOCK", dtTime),
      MakeField(17, "STAMP", dtTimeStamp),
      MakeField(18, "UNSIGNED", dtWord),
      MakeField(19, "VARRAW", dtVarBytes, 0, 50),
      MakeField(20, "BIG", dtLargeInt),
  };
  set.Fields[4].Default = "CURRENT_DATE";
  set.Fields[5].Compression = 6;
  set.Fields[9].Minimum = "0";
  set.Fields[9].Maximum = "100";
  set.Fields[9].Decimals = 3;  // cleared: only decimal fields keep decimals
  set.Fields[9].Length = 7;    // cleared: integers have no length
  set.Fields[13].Decimals = 2;
  set.Fields[13].Default = "1.5";
  set.Fields[16].Default = "current_timestamp";
  set.Fields[7].Default = "True";

  set.Indexes[kPrimaryIndexPos] = MakeIndex("", {10, 1});
  set.NumberOfIndexes = 6;
  set.Indexes[1] = MakeIndex("ByText", {1});
  set.Indexes[1].KeyCaseInsensitive = true;
  set.Indexes[2] = MakeIndex("ByDayDescending", {5, kRecordIDKeyField});
  set.Indexes[2].KeyDescending = true;
  set.Indexes[3] = MakeIndex("ByAmountThenWord", {14, 18, kRecordHashKeyField});
  set.Indexes[3].KeyDescendingFields[1] = true;
  set.Indexes[3].KeyCompressionType = icDuplicateByte;
  set.Indexes[4] = MakeIndex("ByFixed", {2});
  set.Indexes[4].KeyCompressionType = icTrailingByte;
  set.Indexes[5] = MakeIndex("ByWide", {3, 9});
  set.Indexes[5].KeyCompressionType = icFull;
  set.Indexes[6] = MakeIndex("UniqueGuid", {4});
  set.Indexes[6].KeyUnique = true;
  set.Indexes[kTextIndexPos] = MakeIndex("", {1, 6});
  return set;
}

}  // namespace arca::test_support
