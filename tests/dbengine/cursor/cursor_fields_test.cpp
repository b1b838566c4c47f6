/*
 * Checks how a cursor moves field values in and out of a record buffer, how it finds field
 * definitions, and how it builds and compares bookmarks. The field tests work on FRecord, a zeroed
 * buffer that is never stored in the table: PutField writes a value and sets the flag byte at the
 * field's offset, and GetField returns the value and whether it is blank. Access outside the
 * fields or buffers must raise ARCA_OUTOFRANGE and leave the record unchanged. The bookmark test
 * uses a table of its own with two records and a secondary index.
 */
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_table.h"
#include "tests/dbengine/support/data_cursor_fixture.h"

namespace arca::test_support {
namespace {

// Every data type, and the string forms with their own rules.
std::vector<TFieldShape> AllTypes() {
  return {{"S", dtString, 0, 20},
          {"D", dtDate},
          {"M", dtBlob, stMemo},
          {"B", dtBoolean},
          {"SI", dtSmallInt},
          {"I", dtInteger},
          {"F", dtFloat},
          {"C", dtFloat, stMoney},
          {"N", dtBCD},
          {"BY", dtBytes, 0, 6},
          {"T", dtTime},
          {"TS", dtTimeStamp},
          {"W", dtWord},
          {"VB", dtVarBytes, 0, 5},
          {"L", dtLargeInt},
          {"AI", dtInteger, stAutoInc},
          {"FIX", dtString, stFixedChar, 5},
          {"UP", dtString, 0, 8, 2},
          {"LO", dtString, 0, 8, 1}};
}

class CursorFieldsTest : public DataCursorTest {
 protected:
  void SetUp() override {
    DataCursorTest::SetUp();
    TDataDirectory& folder = OpenFolder(*FSession);
    CreateTable(folder, "T", LayFields(AllTypes()));
    FCursor = OpenCursor(folder, "T");
    // All zeros means that each field starts as null, since a flag byte of 0 marks a null field.
    FRecord.assign(FCursor->RecordSize(), 0);
  }
  void TearDown() override {
    FCursor.reset();
    DataCursorTest::TearDown();
  }

  uint16_t Number(const std::string& Name) {
    return static_cast<uint16_t>(FCursor->GetFieldDefinitionByName(Name)->FieldNum);
  }
  void PutText(const std::string& Name, const std::string& Text) {
    FCursor->PutField(
        Number(Name), FRecord,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Text.c_str()), Text.size() + 1),
        false, false);
  }
  // The stored text and its blank flag.
  std::string GetText(const std::string& Name, bool& Blank) {
    // The 0xEE filling makes sure that the end of the text comes from GetField. Without a zero
    // written by it, the filler would appear in the result.
    std::vector<uint8_t> value(FCursor->GetFieldDefinitionByName(Name)->DataSize, 0xEE);
    FCursor->GetField(Number(Name), FRecord, value, Blank);
    return std::string(reinterpret_cast<const char*>(value.data()));
  }
  uint8_t NullFlag(const std::string& Name) {
    // The flag is the first byte of the field, 1 for a value and 0 for null; the value follows it.
    return FRecord[FCursor->GetFieldDefinitionByName(Name)->Offset];
  }

  std::unique_ptr<TDataCursor> FCursor;
  std::vector<uint8_t> FRecord;
};

TEST_F(CursorFieldsTest, EveryFixedWidthTypeRoundTripsWithItsNullFlag) {
  for (const TFieldShape& shape : AllTypes()) {
    // Strings are trimmed and cut, and BLOB fields have flag rules of their own, so neither
    // returns the bytes as given. Other tests cover them.
    if (shape.DataType == dtString || shape.DataType == dtBlob) continue;
    SCOPED_TRACE(shape.Name);
    const TFieldDefinition& field = *FCursor->GetFieldDefinitionByName(shape.Name);
    const uint16_t number = Number(shape.Name);
    std::vector<uint8_t> value(field.DataSize);
    // Each byte differs from its neighbours, so a shifted or shortened copy is noticed: four bytes
    // become 01 31 32 33.
    for (size_t i = 0; i < value.size(); ++i) value[i] = uint8_t(i == 0 ? 1 : 0x30 + i);
    // A boolean is reduced to 0 or 1 when written, so the general pattern would not come back
    // unchanged.
    if (shape.DataType == dtBoolean) value = {1, 0};
    FCursor->PutField(number, FRecord, value, false, false);
    EXPECT_EQ(NullFlag(shape.Name), 1);

    std::vector<uint8_t> read(field.DataSize, 0xEE);
    // Starts with the opposite of the expected answer, so a flag that GetField leaves untouched
    // fails the test.
    bool blank = true;
    FCursor->GetField(number, FRecord, read, blank);
    EXPECT_FALSE(blank);
    EXPECT_EQ(read, value);

    // An empty span blanks the field. Reading it then clears the whole value buffer, so the
    // earlier bytes do not remain in it.
    FCursor->PutField(number, FRecord, {}, false, false);
    FCursor->GetField(number, FRecord, read, blank);
    EXPECT_TRUE(blank);
    EXPECT_EQ(NullFlag(shape.Name), 0);
    EXPECT_EQ(read, std::vector<uint8_t>(field.DataSize, 0));
  }
}

TEST_F(CursorFieldsTest, StringsAreTrimmedCutAndCased) {
  bool blank = true;
  PutText("S", "abc  ");
  EXPECT_EQ(GetText("S", blank), "abc");
  EXPECT_FALSE(blank);
  // A fixed-length string keeps the trailing spaces that an ordinary one loses. Both are cut at
  // their length: "abcdefg" becomes "abcde" in the five characters of FIX.
  PutText("FIX", "abc  ");
  EXPECT_EQ(GetText("FIX", blank), "abc  ");
  PutText("FIX", "abcdefg");
  EXPECT_EQ(GetText("FIX", blank), "abcde");

  PutText("S", std::string(30, 'x'));
  EXPECT_EQ(GetText("S", blank), std::string(20, 'x'));

  PutText("S", "");
  EXPECT_EQ(GetText("S", blank), "");
  EXPECT_TRUE(blank);
  PutText("S", "   ");
  EXPECT_TRUE(blank);

  PutText("UP", "Rossi");
  EXPECT_EQ(GetText("UP", blank), "ROSSI");
  PutText("LO", "Rossi");
  EXPECT_EQ(GetText("LO", blank), "rossi");

  // A value given shorter than the field ends where its buffer ends.
  const uint8_t unterminated[] = {'a', 'b'};
  // The span holds two bytes and no terminating zero, so the copy must stop at its length.
  FCursor->PutField(Number("S"), FRecord, unterminated, false, false);
  EXPECT_EQ(GetText("S", blank), "ab");
}

TEST_F(CursorFieldsTest, BooleansAreNormalised) {
  uint8_t two[2];
  // Any non-zero value counts as true and is stored as 1; here 2 becomes 1.
  StoreFieldValue<uint16_t>(two, 2);
  FCursor->PutField(Number("B"), FRecord, two, false, false);
  uint8_t read[2] = {};
  bool blank = true;
  FCursor->GetField(Number("B"), FRecord, read, blank);
  EXPECT_EQ(LoadFieldValue<uint16_t>(read), 1);
}

TEST_F(CursorFieldsTest, BlobReferencesAndSignatures) {
  const uint16_t memo = Number("M");
  uint8_t reference[4];
  StoreFieldValue<int32_t>(reference, -3);  // an open BLOB's handle
  // A negative reference sets the flag according to the last argument: false marks the field as
  // filled, true as null.
  FCursor->PutField(memo, FRecord, reference, false, false);
  EXPECT_EQ(NullFlag("M"), 1);
  FCursor->PutField(memo, FRecord, reference, false, true);
  EXPECT_EQ(NullFlag("M"), 0);
  StoreFieldValue<int32_t>(reference, 7);  // a block number leaves the flag alone
  FCursor->PutField(memo, FRecord, reference, false, false);
  // The flag is still 0 from the call before, although this one passed false. ResetBlobNull is
  // what changes it for a block number.
  EXPECT_EQ(NullFlag("M"), 0);
  FCursor->ResetBlobNull(memo, FRecord, false);
  EXPECT_EQ(NullFlag("M"), 1);
  FCursor->PutBlobSignature(memo, FRecord, 4242, true);
  EXPECT_EQ(FCursor->GetBlobSignature(memo, FRecord, false), 4242);

  // Blanking keeps the reference and the signature, so that the chain can be reused.
  FCursor->PutField(memo, FRecord, {}, false, false);
  uint8_t read[4] = {};
  bool blank = false;
  FCursor->GetField(memo, FRecord, read, blank);
  EXPECT_TRUE(blank);
  // Unlike the fixed-width types, a blank BLOB field still returns its reference, so a caller must
  // look at the blank flag and not at the number.
  EXPECT_EQ(LoadFieldValue<int32_t>(read), 7);
  EXPECT_EQ(FCursor->GetBlobSignature(memo, FRecord, false), 4242);
}

TEST_F(CursorFieldsTest, PseudoFieldsReadTheRecordHeaderAndAreNeverWritten) {
  // Field number 65535 stands for the record ID, which lies in the record header and not among the
  // defined fields.
  StoreFieldValue<int32_t>(FRecord.data() + kRecordIDOffset, 314);
  uint8_t id[4] = {};
  bool blank = true;
  FCursor->GetField(65535, FRecord, id, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(LoadFieldValue<int32_t>(id), 314);
  StoreFieldValue<int32_t>(id, 1);
  // The fourth argument permits writing computed fields, but it does not open the pseudo fields:
  // the ID stays 314.
  FCursor->PutField(65535, FRecord, id, true, false);
  EXPECT_EQ(LoadFieldValue<int32_t>(FRecord.data() + kRecordIDOffset), 314);
  std::vector<uint8_t> hash(16, 0xEE);
  FCursor->GetPhysicalField(65534, FRecord, hash, blank);
  // The header of the zeroed record holds zeros here, so they must have replaced the 0xEE filler.
  EXPECT_EQ(hash, std::vector<uint8_t>(16, 0));
}

TEST_F(CursorFieldsTest, ComputedFieldsAreWrittenOnlyWhenAsked) {
  TFieldDefinition computed = *FCursor->GetFieldDefinitionByPos(6);
  computed.ExpressionField = true;
  FCursor->UpdateFieldDefinitionByPos(6, computed);
  uint8_t value[4] = {1, 2, 3, 4};
  FCursor->PutField(6, FRecord, value, false, false);
  EXPECT_EQ(FRecord[computed.Offset], 0);
  FCursor->PutField(6, FRecord, value, true, false);
  EXPECT_EQ(FRecord[computed.Offset], 1);
}

TEST_F(CursorFieldsTest, AccessOutsideTheFieldsOrTheBuffersIsRefused) {
  uint8_t value[8] = {};
  bool blank = false;
  // The valid numbers run from 1 to 19, so these are the values just outside both ends and one far
  // beyond.
  for (uint16_t number : {uint16_t(0), uint16_t(20), uint16_t(1024)})
    EXPECT_EQ(CursorErrorCode([&] { FCursor->GetField(number, FRecord, value, blank); }),
              ARCA_OUTOFRANGE);
  EXPECT_EQ(CursorErrorCode([&] { FCursor->PutPhysicalField(25, FRecord, value, false); }),
            ARCA_OUTOFRANGE);

  // A record buffer that ends inside the last field, and a value buffer shorter than the value.
  const TFieldDefinition& last = *FCursor->GetFieldDefinitionByPos(19);
  // Leaves room for the flag byte and two bytes of the value. The calls below pass an empty value,
  // so it is the record buffer that gets them refused, even when the field is just being blanked.
  std::vector<uint8_t> shortRecord(last.Offset + 3u, 0);
  EXPECT_EQ(CursorErrorCode([&] { FCursor->GetField(19, shortRecord, {}, blank); }),
            ARCA_OUTOFRANGE);
  EXPECT_EQ(CursorErrorCode([&] { FCursor->PutField(19, shortRecord, {}, false, false); }),
            ARCA_OUTOFRANGE);
  // L is a 64-bit integer, so four bytes are too few in either direction.
  uint8_t small[4] = {};
  EXPECT_EQ(CursorErrorCode([&] { FCursor->GetField(Number("L"), FRecord, small, blank); }),
            ARCA_OUTOFRANGE);
  EXPECT_EQ(CursorErrorCode([&] { FCursor->PutField(Number("L"), FRecord, small, false, false); }),
            ARCA_OUTOFRANGE);
  // Nothing was written by the refused calls.
  EXPECT_EQ(FRecord, std::vector<uint8_t>(FRecord.size(), 0));
}

TEST_F(CursorFieldsTest, DefinitionLookups) {
  // Names are looked up without regard to case.
  EXPECT_EQ(FCursor->GetFieldDefinitionByName("fix")->FieldName, "FIX");
  EXPECT_TRUE(FCursor->FieldExists("Ts"));
  EXPECT_FALSE(FCursor->FieldExists("NOPE"));
  EXPECT_EQ(CursorErrorCode([&] { FCursor->GetFieldDefinitionByName("NOPE"); }), ARCA_OUTOFRANGE);
  EXPECT_EQ(FCursor->GetFieldDefinitionByNumber(3)->FieldName, "M");
  EXPECT_EQ(CursorErrorCode([&] { FCursor->GetFieldDefinitionByNumber(99); }), ARCA_OUTOFRANGE);
  EXPECT_EQ(CursorErrorCode([&] { FCursor->UpdateFieldDefinitionByPos(0, TFieldDefinition()); }),
            ARCA_OUTOFRANGE);

  EXPECT_EQ(FCursor->GetPhysicalFieldNumber("recordid"), 65535);
  EXPECT_EQ(FCursor->GetPhysicalFieldNumber("w"), 13);
  // An unknown name gives 0 here, which is not a valid field number, whereas
  // GetFieldDefinitionByName raises an error.
  EXPECT_EQ(FCursor->GetPhysicalFieldNumber("NOPE"), 0);
  EXPECT_EQ(FCursor->GetPhysicalFieldDefinitionByName("I")->FieldNum, 6);
  EXPECT_EQ(CursorErrorCode([&] { FCursor->GetPhysicalFieldDefinitionByPos(20); }),
            ARCA_OUTOFRANGE);
  EXPECT_EQ(FCursor->GetPhysicalFieldDefinitionForFieldName("L"),
            FCursor->GetPhysicalFieldDefinitionByPos(15));
  EXPECT_EQ(FCursor->PhysicalFieldCount(), 19);
  EXPECT_EQ(FCursor->BlobFieldCount(), 1);
  EXPECT_EQ(FCursor->CurrentRecordBuffer().size(), size_t(FCursor->PhysicalRecordSize()));

  // While the structure is being altered, numbers name fields by FieldNum, not by position.
  TFieldDefinition renumbered = *FCursor->GetFieldDefinitionByPos(2);
  // Position 2 now carries number 40, so the two ways of addressing a field give different
  // answers: 40 finds D during altering, and 2 finds it again afterwards.
  renumbered.FieldNum = 40;
  FCursor->UpdateFieldDefinitionByPos(2, renumbered);
  FCursor->SetAlteringStructure(true);
  EXPECT_EQ(FCursor->GetFieldDefinition(40)->FieldName, "D");
  EXPECT_EQ(CursorErrorCode([&] { FCursor->GetFieldDefinition(2); }), ARCA_OUTOFRANGE);
  FCursor->SetAlteringStructure(false);
  EXPECT_EQ(FCursor->GetFieldDefinition(2)->FieldName, "D");
}

// --- Bookmarks ---

TEST_F(DataCursorTest, BookmarksCompareBySlotInPhysicalOrderAndByKeyInIndexOrder) {
  TDataDirectory& folder = OpenFolder(*FSession);
  CreateTable(folder, "T", IdNameFields(), {SecondaryIndex(IdNameFields(), "ByName", {2}, false)});
  auto cursor = OpenCursor(folder, "T", true);
  AppendRecord(*cursor, 1, "Rossi");
  AppendRecord(*cursor, 2, "Bianchi");

  cursor->SelectIndex(kPhysicalIndexPos);
  // In physical order a bookmark is just the 32-bit slot number.
  ASSERT_EQ(cursor->BookmarkSize(), 4);
  uint8_t seven[4];
  uint8_t three[4];
  uint8_t minus[4];
  StoreFieldValue<int32_t>(seven, 7);
  StoreFieldValue<int32_t>(three, 3);
  StoreFieldValue<int32_t>(minus, -1);
  EXPECT_EQ(cursor->CompareBookmarks(seven, three), 1);
  EXPECT_EQ(cursor->CompareBookmarks(three, seven), -1);
  EXPECT_EQ(cursor->CompareBookmarks(seven, seven), 0);
  EXPECT_EQ(cursor->CompareBookmarks(minus, three), -1);  // signed
  // The filler is not a slot in this table of two records, so a GetBookmark that wrote nothing
  // would be noticed.
  uint8_t bookmark[4] = {9, 9, 9, 9};
  cursor->GetBookmark(bookmark);
  EXPECT_EQ(LoadFieldValue<int32_t>(bookmark), cursor->CurRecordNumber());

  // Index order: the keys of the secondary index, "Bianchi" before "Rossi" whatever the slots.
  cursor->SelectIndex(1);
  // The size depends on the active order, 4 bytes before and 26 now, so buffers must be sized
  // after SelectIndex.
  const uint16_t size = cursor->BookmarkSize();
  ASSERT_EQ(size, 21 + 1 + 4);
  std::vector<uint8_t> rossi(size);
  std::vector<uint8_t> bianchi(size);
  // Rossi was appended first and is in slot 1, Bianchi in slot 2. The keys are built from the
  // records without moving through the index, and each record is handed back with PutRecord once
  // its key is taken.
  for (int32_t slot : {1, 2}) {
    TRecord* record = nullptr;
    ASSERT_TRUE(cursor->GetRecord(slot, false, kDirectionNone, record, true));
    cursor->IndexKeys().GetKeyValues(record->Buffer(), (slot == 1 ? rossi : bianchi).data());
    cursor->PutRecord(record);
  }
  EXPECT_EQ(cursor->CompareBookmarks(bianchi, rossi), -1);
  EXPECT_EQ(cursor->CompareBookmarks(rossi, bianchi), 1);
  EXPECT_EQ(cursor->CompareBookmarks(rossi, rossi), 0);

  // The cursor's page holds no key of this index yet: the bookmark is all zeros.
  std::vector<uint8_t> current(size, 0xEE);
  cursor->GetBookmark(current);
  EXPECT_EQ(current, std::vector<uint8_t>(size, 0));
  // With the leaf copied into the cursor's page, the bookmark is the key at the current slot.
  TPage* root = nullptr;
  bool restart = false;
  // With two records the root page is itself the leaf. It is handed back right after copying,
  // because GetBookmark reads the cursor's own page.
  ASSERT_TRUE(cursor->GetRootPage(root, restart));
  cursor->CurrentPage()->Copy(*root);
  cursor->PutPage(root);
  cursor->GetBookmark(current);
  // Bianchi is the first key in name order although its record was appended second.
  EXPECT_EQ(current, bianchi);
  cursor->ClearBookmark(current);
  EXPECT_EQ(current, std::vector<uint8_t>(size, 0));

  // One byte too few is enough to be refused. The exception is std::length_error and not an engine
  // error, so CursorErrorCode is not used here.
  std::vector<uint8_t> tooSmall(size - 1u);
  EXPECT_THROW(cursor->GetBookmark(tooSmall), std::length_error);
  EXPECT_THROW(cursor->CompareBookmarks(tooSmall, rossi), std::length_error);
}

}  // namespace
}  // namespace arca::test_support
