/*
 * Covers what the definition checks accept, refuse and rewrite, and the page size derived from a
 * table's keys. Most cases take the small definition set, change a few values and hand it to
 * CheckCode, which returns 0 or the raised error code. The checks change the set in place, so
 * results are read from it afterwards and a new case usually starts from a fresh set.
 */
#include "dbengine/cursor/table_definition_checks.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/components/engine_error.h"
#include "tests/dbengine/support/engine_fixture.h"
#include "tests/dbengine/support/table_definitions_fixture.h"

namespace arca::test_support {
namespace {

class TableDefinitionChecks : public ArcaEngineTest {
 protected:
  TTableDefinitionChecks Checks() { return TTableDefinitionChecks(Engine(), "db", "tbl"); }

  // The code CheckTableDefinitions raises, 0 when the definitions pass.
  uint16_t CheckCode(TTableDefinitionSet& Set) {
    // Set is a non-const reference because the checks normalise it and the tests read the outcome
    // from it. Exceptions of other types pass through and fail the test.
    try {
      Checks().CheckTableDefinitions(Set.Params, Set.Fields, Set.NumberOfIndexes, Set.Indexes);
      return 0;
    } catch (const EArcaEngineError& error) {
      return error.ErrorCode();
    }
  }
};

TEST_F(TableDefinitionChecks, PrimaryIndexWithoutKeyFieldsBecomesTheRecordID) {
  TTableDefinitionSet set = SmallTableDefinitions();
  set.Indexes[kPrimaryIndexPos] = TIndexDefinition{};
  // Without key fields none of these settings counts: the whole definition is replaced, as the
  // comparison with the automatic one shows.
  set.Indexes[kPrimaryIndexPos].IndexName = "Named";
  set.Indexes[kPrimaryIndexPos].KeyDescending = true;
  set.Indexes[kPrimaryIndexPos].KeyCompressionType = icFull;
  set.Indexes[kPrimaryIndexPos].NoKeyStatistics = true;
  ASSERT_EQ(CheckCode(set), 0);
  EXPECT_EQ(set.Indexes[kPrimaryIndexPos], AutoPrimaryIndexDefinition());
  EXPECT_EQ(set.Indexes[kPrimaryIndexPos].KeySize, 5);

  // A primary index with key fields keeps its shape but loses its name and is unique.
  set = SmallTableDefinitions();
  set.Indexes[kPrimaryIndexPos].IndexName = "Named";
  set.Indexes[kPrimaryIndexPos].KeyDescending = true;
  ASSERT_EQ(CheckCode(set), 0);
  EXPECT_EQ(set.Indexes[kPrimaryIndexPos].IndexName, "");
  EXPECT_TRUE(set.Indexes[kPrimaryIndexPos].KeyUnique);
  EXPECT_TRUE(set.Indexes[kPrimaryIndexPos].KeyDescending);
  EXPECT_EQ(set.Indexes[kPrimaryIndexPos].KeySize, 5);
  EXPECT_EQ(set.Indexes[kPrimaryIndexPos].KeyFieldCount, 1);
}

TEST_F(TableDefinitionChecks, KeySizeLimitIsAThirdOfThePage) {
  // (1024 - 13) div 3 = 337: a string of 335 characters takes 336 value bytes and a presence byte.
  for (const bool unique : {false, true}) {
    SCOPED_TRACE(unique);
    TTableDefinitionSet set = SmallTableDefinitions();
    set.Fields[1].Length = 335;
    set.Indexes[1].KeyUnique = unique;
    ASSERT_EQ(CheckCode(set), 0);
    // A non-unique key carries four more bytes, 337 + 4 = 341. The limit applies to the 337 before
    // they are added, or this case would be refused.
    EXPECT_EQ(set.Indexes[1].KeySize, unique ? 337 : 341);
    set = SmallTableDefinitions();
    set.Fields[1].Length = 336;
    set.Indexes[1].KeyUnique = unique;
    EXPECT_EQ(CheckCode(set), ARCA_INVALIDKEY);
  }
  // With the largest pages the limit is 4106 bytes ((16384 - 13) div 3 is 5457): seven strings
  // of 512 take 7 x 514 key bytes, a string of 506 the remaining 508.
  for (const uint16_t rest : {506, 507}) {
    SCOPED_TRACE(rest);
    TTableDefinitionSet set = SmallTableDefinitions();
    set.Params.IndexPageSize = 16384;
    set.Fields[1].Length = 512;
    set.Fields.push_back(MakeField(4, "REST", dtString, 0, rest));
    set.Indexes[1] = MakeIndex("Widest", {2, 2, 2, 2, 2, 2, 2, 4});
    // 3598 + 507 + 2 = 4107, one byte past the limit; 506 lands exactly on 4106.
    if (rest == 507) {
      EXPECT_EQ(CheckCode(set), ARCA_INVALIDKEY);
      continue;
    }
    ASSERT_EQ(CheckCode(set), 0);
    // The non-unique key at the limit is the longest key of any index.
    EXPECT_EQ(set.Indexes[1].KeySize, kMaxKeySize);
    EXPECT_EQ(set.Indexes[1].KeyFieldCount, 8);
  }
}

TEST_F(TableDefinitionChecks, FieldNamesAreTrimmedAndCut) {
  TTableDefinitionSet set = SmallTableDefinitions();
  set.Fields[0].FieldName = "   Leading";
  set.Fields[1].FieldName = "_" + std::string(70, 'x');
  set.Fields[2].FieldName = "\xE8tude";  // a Windows-1252 letter above 127 may begin a name
  ASSERT_EQ(CheckCode(set), 0);
  EXPECT_EQ(set.Fields[0].FieldName, "Leading");
  EXPECT_EQ(set.Fields[1].FieldName, "_" + std::string(59, 'x'));

  // Names that are equal once cut are duplicates.
  set = SmallTableDefinitions();
  // Both names have 61 characters and differ in the last, which the cut removes. What is left
  // differs only in case, and that counts as equal.
  set.Fields[0].FieldName = std::string(60, 'a') + "1";
  set.Fields[1].FieldName = std::string(60, 'A') + "2";
  EXPECT_EQ(CheckCode(set), ARCA_INVALIDFIELDNAME);
}

TEST_F(TableDefinitionChecks, PseudoFieldNumbersMayRepeat) {
  TTableDefinitionSet set = SmallTableDefinitions();
  set.Fields.push_back(MakeField(-1, "FIRST", dtInteger));
  set.Fields.push_back(MakeField(-1, "SECOND", dtInteger));
  EXPECT_EQ(CheckCode(set), 0);
}

TEST_F(TableDefinitionChecks, LengthsAtTheirLimits) {
  struct TLengthCase {
    uint8_t DataType;
    uint8_t SubType;
    uint16_t Length;
    uint16_t Code;
  };
  // Plain strings and byte fields may reach 512. Wide strings stop at 256 characters, which at two
  // bytes each is the same 512 bytes. At the low end 1 passes and 0 is refused.
  const std::vector<TLengthCase> cases = {
      {dtString, 0, 512, 0},
      {dtString, 0, 513, ARCA_INVALIDFLDTYPE},
      {dtString, stWideChar, 256, 0},
      {dtString, stWideChar, 257, ARCA_INVALIDFLDTYPE},
      {dtBytes, 0, 512, 0},
      {dtVarBytes, 0, 513, ARCA_INVALIDFLDTYPE},
      {dtString, 0, 1, 0},
      {dtVarBytes, 0, 0, ARCA_INVALIDFLDTYPE},
  };
  for (const TLengthCase& c : cases) {
    // A uint8_t would stream as a character, so both types are cast to print as numbers.
    SCOPED_TRACE(::testing::Message()
                 << int(c.DataType) << "/" << int(c.SubType) << " " << c.Length);
    TTableDefinitionSet set = SmallTableDefinitions();
    set.Fields.push_back(MakeField(4, "SIZED", c.DataType, c.SubType, c.Length));
    EXPECT_EQ(CheckCode(set), c.Code);
  }
}

TEST_F(TableDefinitionChecks, RoundedSizesAndConstraints) {
  EXPECT_EQ(RoundUpToMultipleOf8(1000), 1000);
  EXPECT_EQ(RoundUpToMultipleOf8(1020), 1024);
  EXPECT_EQ(RoundUpToMultipleOf8(60), 64);
  EXPECT_EQ(RoundUpToMultipleOf8(0), 0);
  // Rounding goes towards positive infinity, so a negative value moves closer to zero: -8, not
  // -16.
  EXPECT_EQ(RoundUpToMultipleOf8(-10), -8);

  TTableDefinitionSet set = SmallTableDefinitions();
  set.Fields.push_back(MakeField(4, "STAMP", dtTimeStamp));
  set.Fields[3].Default = "current_timestamp";
  set.Fields[3].Minimum = "2019-01-31";
  set.Fields[3].Maximum = "2019-01-31 13:00";
  set.Fields.push_back(MakeField(5, "DONE", dtBoolean));
  set.Fields[4].Default = "false";
  set.Fields[1].Default = std::string(100, 'd');
  set.Fields[2].Compression = 9;
  EXPECT_EQ(CheckCode(set), 0);
  // The set has just passed, so this default is the only possible cause of the error.
  set.Fields[4].Default = "maybe";
  EXPECT_EQ(CheckCode(set), ARCA_INVALIDVCHKSTRUCT);
}

TEST_F(TableDefinitionChecks, FullTextIndexTakesStringsAndMemos) {
  TTableDefinitionSet set = SmallTableDefinitions();
  set.Indexes[kTextIndexPos] = MakeIndex("anything", {2, 3});
  // A wrong count on purpose: the check recounts the key fields and gets 2. The name given above
  // is replaced too.
  set.Indexes[kTextIndexPos].KeyFieldCount = 9;
  ASSERT_EQ(CheckCode(set), 0);
  // Refers into set, so it must not be read once set is assigned again below.
  const TIndexDefinition& text = set.Indexes[kTextIndexPos];
  EXPECT_EQ(text.IndexName, "Sys Text");
  EXPECT_EQ(text.KeySize, 68);
  EXPECT_EQ(text.KeyCompressionType, icFull);
  EXPECT_TRUE(text.NoKeyStatistics);
  EXPECT_EQ(text.KeyFieldCount, 2);

  set = SmallTableDefinitions();
  set.Fields.push_back(MakeField(4, "PICTURE", dtBlob, stGraphic));
  set.Indexes[kTextIndexPos] = MakeIndex("", {4});
  EXPECT_EQ(CheckCode(set), ARCA_SEARCHCOLREQD);
}

TEST_F(TableDefinitionChecks, OffsetsSkipComputedFields) {
  std::vector<TFieldDefinition> fields = {MakeField(1, "A", dtInteger),
                                          MakeField(2, "CALC", dtFloat),
                                          MakeField(3, "B", dtString, 0, 10)};
  fields[1].ExpressionField = true;
  // The last argument decides whether expression fields are allowed; with false, the list that
  // passes below is refused.
  EXPECT_THROW(Checks().CheckFieldDefinitions(fields, true, false), EArcaEngineError);

  // A marker that must survive: a computed field takes no room in the record, so no offset is
  // assigned to it.
  fields[1].Offset = 999;
  const int32_t recordLength = Checks().CheckFieldDefinitions(fields, true, true);
  EXPECT_EQ(fields[0].Offset, 25);
  EXPECT_EQ(fields[1].Offset, 999);
  EXPECT_EQ(fields[1].DataSize, 8);
  // A takes four value bytes and a presence byte, 25 + 5 = 30, so B follows it directly. The 8
  // bytes of CALC add nothing.
  EXPECT_EQ(fields[2].Offset, 30);
  EXPECT_EQ(recordLength, 48);  // 25 + 5 + 12 = 42, rounded up

  // Without AssignOffsets the offsets stay as given.
  fields[2].Offset = 7;
  Checks().CheckFieldDefinitions(fields, false, true);
  EXPECT_EQ(fields[2].Offset, 7);
}

TEST(GetMaxPageSize, FollowsTheLargestKey) {
  struct TPageCase {
    uint16_t Length;  // of the key string: Length + 2 key bytes
    bool Unique;
    int32_t PageSize;
  };
  // The size steps up when the longest key passes 256 bytes and again when it passes 512. A
  // non-unique key counts four bytes more: 250 + 2 + 4 = 256 stays at 4096, while 251 gives 257
  // and needs 8192. For a unique key, 510 + 2 = 512 still fits 8192 and 511 does not.
  const std::vector<TPageCase> cases = {
      {254, true, 4096},  {255, true, 8192}, {250, false, 4096},
      {251, false, 8192}, {510, true, 8192}, {511, true, 16384},
  };
  for (const TPageCase& c : cases) {
    SCOPED_TRACE(c.Length);
    TTableDefinitionSet set = SmallTableDefinitions();
    set.Fields[1].Length = c.Length;
    set.Fields[1].DataSize = 0;  // computed by the routine itself
    set.Indexes[1].KeyUnique = c.Unique;
    EXPECT_EQ(GetMaxPageSize(set.Fields, set.NumberOfIndexes, set.Indexes), c.PageSize);
  }
  // The primary index is defaulted in place; the full-text index does not count.
  TTableDefinitionSet set = SmallTableDefinitions();
  // With no secondary indexes, only the primary and full-text indexes are left. If the latter
  // counted, its 500-character string would push the result past 4096.
  set.NumberOfIndexes = 0;
  set.Indexes[kPrimaryIndexPos] = TIndexDefinition{};
  set.Fields[1].Length = 500;
  set.Indexes[kTextIndexPos] = MakeIndex("", {2});
  EXPECT_EQ(GetMaxPageSize(set.Fields, set.NumberOfIndexes, set.Indexes), 4096);
  EXPECT_EQ(set.Indexes[kPrimaryIndexPos], AutoPrimaryIndexDefinition());
}

}  // namespace
}  // namespace arca::test_support
