/*
 * Damages single bytes of a table's data file and verifies what the header check reports, what the
 * repair logs and what the header and field definitions hold afterwards. A mutation edits the file
 * while the table is closed; the table is then opened without the check, so that the damaged
 * header can be examined and repaired in memory. Most faults are rows of one table handed to a
 * shared runner. Separate tests cover a missing locale, a repair that must keep records, and fixes
 * that lengthen names already at the limit.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/storage/tablefiles/data_file.h"
#include "tests/dbengine/support/header_check_fixture.h"

namespace arca::test_support {
namespace {

// The checked table's data file: header 512 bytes, three definitions of 768 bytes, slots of 64
// bytes (ID at 25, NAME at 30, NOTES at 52).
constexpr size_t kDataHeaderEnd = 512 + 3 * 768;
constexpr int32_t kSlotSize = 64;

// Positions count from 1, as in the engine's own calls, hence the subtraction. The length of field
// 2, for example, is at 512 + 768 + 166 = 1446.
size_t FieldByte(int32_t Position, size_t Offset) {
  return 512 + 768 * static_cast<size_t>(Position - 1) + Offset;
}
// Offsets within one field definition, to be passed through FieldByte; used alone they would land
// in the header.
constexpr size_t kFieldNum = 0, kFieldName = 2, kLength = 166, kDecimals = 168, kOffset = 172,
                 kDefault = 378;
// Offsets from the start of the file, used as they are.
constexpr size_t kNextFreeRecord = 25, kNextEndingRecord = 29, kRecordLength = 45,
                 kBlobFieldCount = 49, kLocaleID = 189;

// The helpers capture by value because the returned mutation runs after their arguments are gone.
TMutation SetWord(size_t Offset, uint16_t Value) {
  return [=](TFileBytes& bytes) { StoreFieldValue<uint16_t>(bytes.data() + Offset, Value); };
}
TMutation SetInteger(size_t Offset, int32_t Value) {
  return [=](TFileBytes& bytes) { StoreFieldValue<int32_t>(bytes.data() + Offset, Value); };
}
TMutation SetName(int32_t Position, const std::string& Name) {
  return [=](TFileBytes& bytes) { PutShortString(bytes, FieldByte(Position, kFieldName), Name); };
}

// The repair logs the text of the check with this ending, so the expected lines of both can share
// one message.
std::string Fixed(const std::string& Text) {
  return Text + ", error fixed";
}

// The header and every definition as the file would store them.
TFileBytes DataSnapshot(TDataTable& Table) {
  TDataFile& file = Table.DataFile();
  TDataHeader header;
  file.GetHeader(header);
  TFileBytes bytes(kDataHeaderSize + static_cast<size_t>(file.FieldCount()) * kFieldDefinitionSize);
  WriteDataHeader(header, bytes.data());
  // Positions start at 1 but the first definition directly follows the header, so position i is
  // written at index i - 1.
  for (int16_t i = 1; i <= file.FieldCount(); ++i)
    WriteFieldDefinition(*file.GetFieldDefinitionByPos(i),
                         bytes.data() + kDataHeaderSize + (i - 1) * kFieldDefinitionSize);
  return bytes;
}

// The result is a const reference to the definition in use; to change one, copy it and hand the
// copy to UpdateFieldDefinitionByPos.
const TFieldDefinition& Field(TDataTable& Table, int16_t Position) {
  return *Table.DataFile().GetFieldDefinitionByPos(Position);
}

using DataFileCheckTest = HeaderCheckTest;

// Layout values are judged against what the definitions imply, not against stored neighbours. An
// offset of 31 for NAME is therefore reported for NAME alone, although NOTES at 52 no longer fits
// behind it, and a record length of 72 is refused although the file holds no slot that would be
// misaligned by it.
TEST_F(DataFileCheckTest, EachHeaderFaultIsFoundLoggedAndMended) {
  const std::string lengthText = "Invalid field length for field NAME in table header";
  // Each row gives a name, the damage, the error code of the check an open runs (0 if it passes),
  // the messages of the full check, the log of the repair, the messages still found after the
  // repair and, where needed, a closer look at the mended table.
  const std::vector<THeaderCase> cases = {
      {"sound", nullptr, 0, {}, {}},
      {"blank name",
       SetName(2, ""),
       ARCA_HEADERCORRUPT,
       {"Invalid field name (blank) for field # 2 in table header"},
       {Fixed("Invalid field name (blank) for field # 2 in table header")},
       {},
       [](TDataTable& t) { EXPECT_EQ(Field(t, 2).FieldName, "Repaired_Fld2"); }},
      {"first character",
       SetName(2, "9AME"),
       ARCA_HEADERCORRUPT,
       {"Invalid field name (first character) for field 9AME in table header"},
       {Fixed("Invalid field name (first character) for field 9AME in table header")},
       {},
       [](TDataTable& t) { EXPECT_EQ(Field(t, 2).FieldName, "_9AME"); }},
      // The first of two names alike is renamed (its new name, its field number first, then
      // fails the check of its first character); the second then no longer collides. The other
      // names are compared trimmed, the field's own name as it stands.
      {"duplicate name",
       SetName(2, "id "),
       ARCA_HEADERCORRUPT,
       {"Invalid field name (duplicate) for field ID in table header"},
       {Fixed("Invalid field name (duplicate) for field ID in table header")},
       {"Invalid field name (first character) for field 1ID in table header"},
       [](TDataTable& t) {
         // Case is ignored, so "ID" matches the trimmed "id". Field 1 gets its own number put in
         // front, and field 2 keeps its trailing blank.
         EXPECT_EQ(Field(t, 1).FieldName, "1ID");
         EXPECT_EQ(Field(t, 2).FieldName, "id ");
       }},
      {"length of an integer",
       SetWord(FieldByte(1, kLength), 4),
       ARCA_HEADERCORRUPT,
       {"Invalid field length for field ID in table header"},
       {Fixed("Invalid field length for field ID in table header")},
       {},
       [](TDataTable& t) { EXPECT_EQ(Field(t, 1).Length, 0); }},
      // The fixed length moves the fields after it and the record length with them.
      {"string too long",
       SetWord(FieldByte(2, kLength), 600),
       ARCA_HEADERCORRUPT,
       {lengthText + " (600)", "Invalid field offset for field NOTES in table header",
        "Invalid physical record length in table header"},
       {Fixed(lengthText + " (600)"), Fixed("Invalid field offset for field NOTES in table header"),
        Fixed("Invalid physical record length in table header")},
       {},
       [](TDataTable& t) {
         EXPECT_EQ(Field(t, 2).Length, 512);
         // The data size is one more than the length, and the field takes one further byte in the
         // slot: 512 + 2 = 514. In the sound table the same sum is 20 + 2 = 22, from offset 30 to
         // 52.
         EXPECT_EQ(Field(t, 2).DataSize, 513);
         EXPECT_EQ(Field(t, 3).Offset, 30 + 514);
         EXPECT_EQ(t.DataFile().RecordLength(), 560);
       }},
      // A string of length 0 cannot be mended; the check of an open lets it pass.
      {"string of length 0",
       SetWord(FieldByte(2, kLength), 0),
       ARCA_HEADERCORRUPT,
       {lengthText + " (0)", "Invalid field offset for field NOTES in table header",
        "Invalid physical record length in table header"},
       {lengthText + " (0), error cannot be fixed",
        Fixed("Invalid field offset for field NOTES in table header"),
        Fixed("Invalid physical record length in table header")},
       {lengthText + " (0)"},
       [](TDataTable& t) {
         // The open was refused before only because the offset and the record length no longer
         // fitted. With those two mended it passes, while the full check still reports the length.
         EXPECT_EQ(ErrorCodeOf([&] { t.DataFile().CheckHeader(); }), 0);
         // NOTES moves from 52 to 30 + 2 = 32, and the slot shrinks from 64 to 48 bytes.
         EXPECT_EQ(t.DataFile().RecordLength(), 48);
       }},
      {"unknown data type",
       [](TFileBytes& bytes) {
         bytes[FieldByte(1, 164)] = 0;
         // A length of 4 stands in for the four bytes of the integer, so NAME at 25 + 1 + 4 = 30
         // still fits and the first check reports no offset. Once the repair has changed the
         // length, the two fields behind it have to move, which is why its log has more lines than
         // the check.
         StoreFieldValue<uint16_t>(bytes.data() + FieldByte(1, kLength), 4);
       },
       ARCA_HEADERCORRUPT,
       {"Invalid field data type (Unknown) for field ID in table header",
        "Invalid field length for field ID in table header"},
       {"Invalid field data type (Unknown) for field ID in table header, error cannot be fixed",
        Fixed("Invalid field length for field ID in table header"),
        Fixed("Invalid field offset for field NAME in table header"),
        Fixed("Invalid field offset for field NOTES in table header")},
       {"Invalid field data type (Unknown) for field ID in table header"}},
      {"default, minimum and maximum",
       [](TFileBytes& bytes) {
         PutShortString(bytes, FieldByte(1, kDefault), "x1");
         // A valid integer between two invalid texts, to show that the three values are judged one
         // by one and that a good one survives the repair.
         PutShortString(bytes, FieldByte(1, 176), "-5");
         PutShortString(bytes, FieldByte(1, 277), "1e");
       },
       ARCA_HEADERCORRUPT,
       {"Invalid default value for field ID in table header",
        "Invalid maximum value for field ID in table header"},
       {Fixed("Invalid default value for field ID in table header"),
        Fixed("Invalid maximum value for field ID in table header")},
       {},
       [](TDataTable& t) {
         // A value that cannot be read as the field's type is blanked, not replaced by a guess.
         EXPECT_EQ(Field(t, 1).Default, "");
         EXPECT_EQ(Field(t, 1).Minimum, "-5");
         EXPECT_EQ(Field(t, 1).Maximum, "");
       }},
      {"decimals",
       [](TFileBytes& bytes) { bytes[FieldByte(1, kDecimals)] = 2; },
       ARCA_HEADERCORRUPT,
       {"Invalid field decimals for field ID in table header"},
       {Fixed("Invalid field decimals for field ID in table header")},
       {},
       [](TDataTable& t) {
         EXPECT_EQ(Field(t, 1).Decimals, 0);
         // The decimals derived for the stored data have to follow the mended definition.
         EXPECT_EQ(Field(t, 1).DataDecimals, 0);
       }},
      {"offset",
       SetWord(FieldByte(2, kOffset), 31),
       ARCA_HEADERCORRUPT,
       {"Invalid field offset for field NAME in table header"},
       {Fixed("Invalid field offset for field NAME in table header")},
       {},
       [](TDataTable& t) { EXPECT_EQ(Field(t, 2).Offset, 30); }},
      {"field number",
       SetWord(FieldByte(2, kFieldNum), 7),
       ARCA_HEADERCORRUPT,
       {"Invalid field number for field NAME in table header"},
       {Fixed("Invalid field number for field NAME in table header")},
       {},
       [](TDataTable& t) { EXPECT_EQ(Field(t, 2).FieldNum, 2); }},
      {"record length",
       SetWord(kRecordLength, 72),
       ARCA_HEADERCORRUPT,
       {"Invalid physical record length in table header"},
       {Fixed("Invalid physical record length in table header")},
       {},
       [](TDataTable& t) { EXPECT_EQ(t.DataFile().RecordLength(), kSlotSize); }},
      // One slot and 7 bytes more than the header counts: the repair cuts the 7 bytes and then
      // counts the slot.
      {"unaligned size",
       [](TFileBytes& bytes) { bytes.resize(bytes.size() + kSlotSize + 7); },
       ARCA_HEADERCORRUPT,
       {"Physical records not aligned on even record size boundaries",
        "Physical record count not correct"},
       {Fixed("Physical records not aligned on even record size boundaries"),
        Fixed("Physical record count not correct")},
       {},
       [this](TDataTable& t) {
         // The surplus is 64 + 7 = 71 bytes. The whole slot is kept and counted, since the size of
         // the file outweighs the count in the header.
         EXPECT_EQ(t.DataFile().IOBlocksUsed(), 1);
         // The size is taken from the disk, so the cut must have reached the file itself: 2816 +
         // 64 = 2880 bytes.
         EXPECT_EQ(std::filesystem::file_size(FilePath(t.TableName() + ".dat")),
                   kDataHeaderEnd + kSlotSize);
       }},
      {"slot count",
       SetInteger(kNextEndingRecord, 3),
       ARCA_HEADERCORRUPT,
       {"Physical record count not correct"},
       {Fixed("Physical record count not correct")},
       {},
       [](TDataTable& t) { EXPECT_EQ(t.DataFile().IOBlocksUsed(), 0); }},
      {"next free slot",
       SetInteger(kNextFreeRecord, 5),
       ARCA_HEADERCORRUPT,
       {"Invalid next free record pointer"},
       {Fixed("Invalid next free record pointer")},
       {},
       [](TDataTable& t) { EXPECT_EQ(t.DataFile().GetNextFreeRecordNumber(), 1); }},
      // Not a fault of the check that an open runs.
      {"BLOB field count",
       SetWord(kBlobFieldCount, 2),
       0,
       {"Invalid BLOB field count in table header"},
       {Fixed("Invalid BLOB field count in table header")},
       {},
       [](TDataTable& t) { EXPECT_EQ(t.DataFile().BlobFieldCount(), 1); }},
  };
  // The extension, the accessor and the snapshot are what tie the shared runner to the data file.
  // The accessor spells out its reference return type because a deduced one would return the file
  // by value.
  for (size_t i = 0; i < cases.size(); ++i)
    RunCase(
        cases[i], static_cast<int32_t>(i), ".dat",
        [](TDataTable& t) -> TBufferedFile& { return t.DataFile(); }, DataSnapshot);
}

TEST_F(DataFileCheckTest, ALocaleWithoutTablesFailsTheCheckAlone) {
  CreateCheckTable("Locale");
  MutateFile("Locale.dat", SetInteger(kLocaleID, 0x7FFF1234));
  // Opening with false skips the header check; with true, as in the last line of this test, the
  // same fault stops the open.
  TDataTable* table = OpenTable("Locale", false);
  EXPECT_EQ(ErrorCodeOf([&] { table->DataFile().CheckHeader(); }), ARCA_CANNOTLOADLDDRV);
  TRecordingLog log;
  // The repair does not count the locale as a fault: it returns true, logs nothing and leaves the
  // table as impossible to open as before.
  EXPECT_TRUE(table->DataFile().RepairHeader(&log, false));
  EXPECT_TRUE(log.Lines.empty());
  CloseTable(table);
  EXPECT_EQ(ErrorCodeOf([&] { OpenTable("Locale", true); }), ARCA_CANNOTLOADLDDRV);
}

TEST_F(DataFileCheckTest, RepairKeepsTheRecordsAndEmptiesTheFreeChainForTheTableRepair) {
  CreateCheckTable("Kept");
  TDataTable* table = OpenTable("Kept", false);
  AppendRecord(*table, 7);
  AppendRecord(*table, 8);
  // Marks slot 2 as the next free one although it holds a record. The number lies within the file,
  // so no message will mention it.
  table->DataFile().SetNextFreeRecordNumber(2);
  Flush(*table);
  CloseTable(table);
  // Five bytes are less than a slot, so the count of two stays right and only the alignment is
  // reported.
  MutateFile("Kept.dat", [](TFileBytes& bytes) { bytes.resize(bytes.size() + 5); });

  EXPECT_EQ(ErrorCodeOf([&] { OpenTable("Kept", true); }), ARCA_HEADERCORRUPT);
  table = OpenTable("Kept", false);
  TRecordingLog log;
  // Each flag starts as the opposite of the expected result, so a flag the repair failed to set
  // would show.
  bool dataValid = true, indexValid = false, blobValid = false;
  // False means that faults were found, even though they have been fixed.
  EXPECT_FALSE(table->RepairHeaders(&log, false, dataValid, indexValid, blobValid));
  EXPECT_FALSE(dataValid);
  EXPECT_TRUE(indexValid);
  EXPECT_TRUE(blobValid);
  EXPECT_EQ(log.Lines, std::vector<std::string>{
                           Fixed("Physical records not aligned on even record size boundaries")});
  // An empty free chain points just past the last slot, so two slots give 3; for the table without
  // slots above it was 1. The repair resets it without a log line.
  EXPECT_EQ(table->DataFile().GetNextFreeRecordNumber(), 3);
  EXPECT_EQ(table->DataFile().VersionNum(), kDataFileVersion);
  Flush(*table);
  CloseTable(table);

  // Opened with the check this time, which the flushed repair has to pass with both records
  // unchanged.
  table = OpenTable("Kept", true);
  EXPECT_EQ(RecordId(*table, 1), 7);
  EXPECT_EQ(RecordId(*table, 2), 8);
  CloseTable(table);
}

TEST_F(DataFileCheckTest, NamesAreCutToSixtyCharactersByTheirFixes) {
  // With one character in front, each name below is exactly 60 long, so any fix that adds a
  // character must drop one from the end.
  const std::string longName(59, 'n');
  CreateCheckTable("Long");
  MutateFile("Long.dat", [&](TFileBytes& bytes) {
    PutShortString(bytes, FieldByte(1, kFieldName), "9" + longName);
    // Fields 2 and 3 differ only in the case of their first letter, which makes them duplicates.
    PutShortString(bytes, FieldByte(2, kFieldName), "x" + longName);
    PutShortString(bytes, FieldByte(3, kFieldName), "X" + longName);
  });
  TDataTable* table = OpenTable("Long", false);
  TRecordingLog log;
  EXPECT_FALSE(table->DataFile().RepairHeader(&log, false));
  EXPECT_EQ(
      log.Lines,
      (std::vector<std::string>{
          Fixed("Invalid field name (first character) for field 9" + longName + " in table header"),
          Fixed("Invalid field name (duplicate) for field x" + longName + " in table header")}));
  EXPECT_EQ(Field(*table, 1).FieldName, "_9" + longName.substr(0, 58));
  // The field number goes in front: 2 + 58 = 60 characters. Field 3 keeps its name, as it no
  // longer collides.
  EXPECT_EQ(Field(*table, 2).FieldName, "2x" + longName.substr(0, 58));
  EXPECT_EQ(Field(*table, 3).FieldName, "X" + longName);

  // A name longer than 60 characters can only come from memory.
  TFieldDefinition third = Field(*table, 3);
  third.FieldName = "Y" + std::string(60, 'n');
  ASSERT_TRUE(table->DataFile().UpdateFieldDefinitionByPos(3, third));
  // Emptied so that the second repair is compared by its own lines alone.
  log.Lines.clear();
  EXPECT_FALSE(table->DataFile().RepairHeader(&log, false));
  EXPECT_EQ(log.Lines,
            (std::vector<std::string>{Fixed("Invalid field name (first character) for field 2x" +
                                            longName.substr(0, 58) + " in table header"),
                                      Fixed("Invalid field name (too long) for field " +
                                            third.FieldName + " in table header")}));
  // The digit put in front by the first repair is itself a bad first character, so the second adds
  // an underscore and cuts again: 3 + 57 = 60.
  EXPECT_EQ(Field(*table, 2).FieldName, "_2x" + longName.substr(0, 57));
  EXPECT_EQ(Field(*table, 3).FieldName, third.FieldName.substr(0, 60));
  CloseTable(table);
}

}  // namespace
}  // namespace arca::test_support
