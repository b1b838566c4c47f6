/*
 * Damages one spot of a table's index file per case and compares what the header check reports,
 * what the repair logs and what the mended definitions look like. The helpers at the top build
 * mutations that overwrite raw bytes at fixed offsets. The case table pairs such a mutation with
 * the expected error code, log lines and follow-up checks, and the shared fixture runs it, using a
 * snapshot of the header and definitions. Two further tests cover a BLOB key field, which the
 * check refuses but the repair passes over, and the range of valid page numbers.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/storage/tablefiles/index_file.h"
#include "tests/dbengine/support/header_check_fixture.h"

namespace arca::test_support {
namespace {

// The checked table's index file: slot 0 the automatic primary index, 1 "ByName" on NAME, 2
// "ByID" on ID, 31 the full-text index on NOTES; no pages.
size_t SlotByte(int32_t Slot, size_t Offset) {
  // The file starts with a 512-byte header, followed by 768 bytes for each slot. The key fields of
  // slot 1, for example, start at 512 + 768 + 259 = 1539.
  return 512 + 768 * static_cast<size_t>(Slot) + Offset;
}
// Offsets within a slot. The gaps give the capacities: 131 to 259 holds 128 one-byte sort
// directions, and 259 to 515 holds 128 two-byte field numbers.
constexpr size_t kIndexName = 0, kKeySize = 61, kKeyForeignRule = 64, kKeyFieldCount = 130,
                 kKeyDescendingFields = 131, kKeyFields = 259, kNoKeyStatistics = 515;
// Offsets from the start of the file. The root pages fill 162 - 34 = 128 bytes, four for each of
// the 32 slots, and the data root pages are laid out the same way.
constexpr size_t kNextFreePage = 25, kRootPages = 34, kDataRootPages = 162;

TMutation SetSlotName(int32_t Slot, const std::string& Name) {
  return [=](TFileBytes& bytes) { PutShortString(bytes, SlotByte(Slot, kIndexName), Name); };
}
// The count is passed apart from the list so that a case can make the two disagree. Entries beyond
// the given fields keep what the file already had.
TMutation SetKeyFields(int32_t Slot, std::vector<uint16_t> Fields, uint8_t Count) {
  return [=](TFileBytes& bytes) {
    for (size_t k = 0; k < Fields.size(); ++k)
      StoreFieldValue<uint16_t>(bytes.data() + SlotByte(Slot, kKeyFields + 2 * k), Fields[k]);
    bytes[SlotByte(Slot, kKeyFieldCount)] = Count;
  };
}
TMutation SetInteger(size_t Offset, int32_t Value) {
  return [=](TFileBytes& bytes) { StoreFieldValue<int32_t>(bytes.data() + Offset, Value); };
}

// The repair log repeats the text of the check and appends what was done, so a case states its
// message once and derives the second form from it.
std::string Fixed(const std::string& Text) {
  return Text + ", error fixed";
}
std::string Removed(const std::string& Text) {
  return Text + ", error fixed and field removed from index";
}

// Serialises the header and definitions held in memory, not the bytes on disk. It covers unused
// slots too, so that a stray change in one of them shows up in a comparison.
TFileBytes IndexSnapshot(TDataTable& Table) {
  TIndexFile& file = Table.IndexFile();
  TIndexHeader header;
  file.GetHeader(header);
  TFileBytes bytes(kIndexFileHeaderSize);
  WriteIndexHeader(header, bytes.data());
  for (uint8_t slot = 0; slot < kMaxIndexDefinitions; ++slot)
    WriteIndexDefinition(file.GetIndexDefinition(slot),
                         bytes.data() + kIndexHeaderSize + slot * kIndexDefinitionSize);
  return bytes;
}

const TIndexDefinition& Slot(TDataTable& Table, uint8_t Position) {
  return Table.IndexFile().GetIndexDefinition(Position);
}

using IndexFileCheckTest = HeaderCheckTest;

TEST_F(IndexFileCheckTest, EachHeaderFaultIsFoundLoggedAndMended) {
  // A name of 64 characters: 60 of its own, then the key size bytes and the next two slot bytes
  // (the unused foreign-key rule made visible, so that trimming keeps the length).
  const std::string ownPart(60, 'x');
  // The length has to be given because the text holds zero bytes, at which a plain literal would
  // end. 0x1A is the low byte of the stored key size, 26, read here as a character.
  const std::string longName = ownPart + std::string("\x1A\0\0z", 4);
  const std::vector<THeaderCase> cases = {
      {"sound", nullptr, 0, {}, {}},
      // The pointer is left for the index rebuild of the table repair.
      {"free page pointer",
       SetInteger(kNextFreePage, 5),
       ARCA_HEADERCORRUPT,
       {"Invalid free index page pointer"},
       {Fixed("Invalid free index page pointer")},
       {"Invalid free index page pointer"}},
      {"first character",
       SetSlotName(1, "1yName"),
       ARCA_HEADERCORRUPT,
       {"Invalid index name for index 1yName"},
       {Fixed("Invalid index name for index 1yName")},
       {},
       [](TDataTable& t) { EXPECT_EQ(Slot(t, 1).IndexName, "_1yName"); }},
      {"name too long",
       [](TFileBytes& bytes) {
         // This writes a correct length of 60 as well, so the false length of 64 has to be stored
         // after it. The name then runs over slot bytes 1 to 64, four beyond its own room.
         PutShortString(bytes, SlotByte(1, kIndexName), std::string(60, 'x'));
         bytes[SlotByte(1, kIndexName)] = 64;
         bytes[SlotByte(1, kKeyForeignRule)] = 'z';
       },
       ARCA_HEADERCORRUPT,
       {"Invalid index name (too long) for index " + longName},
       {Fixed("Invalid index name (too long) for index " + longName)},
       {},
       [&](TDataTable& t) { EXPECT_EQ(Slot(t, 1).IndexName, ownPart); }},
      // Both names are compared trimmed; the first one met is renamed.
      {"duplicate name",
       SetSlotName(2, "byname "),
       ARCA_HEADERCORRUPT,
       {"Duplicate index name for index ByName", "Duplicate index name for index byname "},
       {Fixed("Duplicate index name for index ByName")},
       {},
       [](TDataTable& t) {
         // Both slots are reported, but one rename ends the clash. That is why the repair logs a
         // single line and slot 2 keeps its name, trailing blank included.
         EXPECT_EQ(Slot(t, 1).IndexName, "_ByName");
         EXPECT_EQ(Slot(t, 2).IndexName, "byname ");
       }},
      {"named primary index",
       SetSlotName(0, "P"),
       ARCA_HEADERCORRUPT,
       {"Invalid primary index definition"},
       {Fixed("Invalid primary index definition")},
       {},
       [](TDataTable& t) { EXPECT_EQ(Slot(t, 0).IndexName, ""); }},
      {"primary index without key fields",
       SetKeyFields(0, {0}, 1),
       ARCA_HEADERCORRUPT,
       {"Invalid primary index definition", "Invalid key size of 0 for index ",
        "Invalid key field count of 1 for index "},
       {Fixed("Invalid primary index definition")},
       {},
       [](TDataTable& t) { EXPECT_TRUE(t.IndexFile().AutoPrimaryIndex()); }},
      {"gap in the key fields",
       SetKeyFields(1, {0, 2}, 1),
       ARCA_HEADERCORRUPT,
       {"Invalid field number 0 in index ByName"},
       {Removed("Invalid field number 0 in index ByName")},
       {},
       [](TDataTable& t) {
         // Field 2 moves into the gap and the stored count of 1 becomes right, so no message about
         // the count is expected here.
         EXPECT_EQ(Slot(t, 1).KeyFields[0], 2);
         EXPECT_EQ(Slot(t, 1).KeyFields[1], 0);
       }},
      // The later key fields move down with their sort directions.
      {"unknown key field",
       [](TFileBytes& bytes) {
         SetKeyFields(1, {9, 2}, 2)(bytes);
         // The direction belongs to field 2 in the second position. After field 9 is dropped it
         // has to be found in the first position, with the second one cleared.
         bytes[SlotByte(1, kKeyDescendingFields + 1)] = 1;
       },
       ARCA_HEADERCORRUPT,
       {"Invalid field number 9 in index ByName", "Invalid key field count of 2 for index ByName"},
       {Removed("Invalid field number 9 in index ByName"),
        Fixed("Invalid key field count of 2 for index ByName")},
       {},
       [](TDataTable& t) {
         EXPECT_EQ(Slot(t, 1).KeyFieldCount, 1);
         EXPECT_EQ(Slot(t, 1).KeyFields[0], 2);
         EXPECT_TRUE(Slot(t, 1).KeyDescendingFields[0]);
         EXPECT_FALSE(Slot(t, 1).KeyDescendingFields[1]);
       }},
      // 16 x 22 bytes do not fit three times on a page of 1024 bytes (at most 337 each): the index
      // goes and the next one moves down.
      {"key too long for a page",
       SetKeyFields(1, std::vector<uint16_t>(16, 2), 16),
       ARCA_HEADERCORRUPT,
       {"Invalid key size of 352 for index ByName"},
       {"Invalid key size of 352 for index ByName, error fixed and index removed"},
       {},
       [](TDataTable& t) {
         // The count falls from 2 to 1, and the slot that "ByID" leaves behind must be empty. The
         // limit of 337 is a third of the 1024 - 13 = 1011 bytes left after the page header.
         EXPECT_EQ(t.IndexFile().IndexCount(), 1);
         EXPECT_EQ(Slot(t, 1).IndexName, "ByID");
         EXPECT_EQ(Slot(t, 2).IndexName, "");
       }},
      // The stored key size and key field count are not faults of the check that an open runs.
      {"key size",
       [](TFileBytes& bytes) {
         // Slot 2 has a one-field key of 5 bytes. The repair works the size out again from the key
         // fields and replaces the stored 9.
         StoreFieldValue<uint16_t>(bytes.data() + SlotByte(2, kKeySize), 9);
       },
       0,
       {"Invalid key size of 9 for index ByID"},
       {Fixed("Invalid key size of 9 for index ByID")},
       {},
       [](TDataTable& t) { EXPECT_EQ(Slot(t, 2).KeySize, 5); }},
      {"key field count",
       [](TFileBytes& bytes) { bytes[SlotByte(2, kKeyFieldCount)] = 3; },
       0,
       {"Invalid key field count of 3 for index ByID"},
       {Fixed("Invalid key field count of 3 for index ByID")},
       {},
       [](TDataTable& t) { EXPECT_EQ(Slot(t, 2).KeyFieldCount, 1); }},
      {"root page",
       SetInteger(kRootPages + 4 * 1, 4),
       ARCA_HEADERCORRUPT,
       {"Invalid root page pointer for index ByName"},
       {Fixed("Invalid root page pointer for index ByName")},
       {"Invalid root page pointer for index ByName"}},
      {"data root page",
       SetInteger(kDataRootPages + 4 * 2, -1),
       ARCA_HEADERCORRUPT,
       {"Invalid data root page pointer for index ByID"},
       {Fixed("Invalid data root page pointer for index ByID")},
       {"Invalid data root page pointer for index ByID"}},
      {"full-text index name",
       SetSlotName(kTextIndexPos, "Sys Texx"),
       ARCA_HEADERCORRUPT,
       {"Invalid index definition for index Sys Texx"},
       {Fixed("Invalid index definition for index Sys Texx")},
       {},
       [](TDataTable& t) { EXPECT_EQ(Slot(t, kTextIndexPos).IndexName, "Sys Text"); }},
      {"full-text index statistics",
       [](TFileBytes& bytes) { bytes[SlotByte(kTextIndexPos, kNoKeyStatistics)] = 0; },
       ARCA_HEADERCORRUPT,
       {"Invalid index definition for index Sys Text"},
       {Fixed("Invalid index definition for index Sys Text")},
       {},
       [](TDataTable& t) { EXPECT_TRUE(Slot(t, kTextIndexPos).NoKeyStatistics); }},
      {"full-text index over an integer",
       SetKeyFields(kTextIndexPos, {1}, 1),
       ARCA_HEADERCORRUPT,
       {"Invalid field type INTEGER in index Sys Text",
        "Invalid key field count of 1 for index Sys Text"},
       {Removed("Invalid field type INTEGER in index Sys Text"),
        Fixed("Invalid key field count of 1 for index Sys Text")},
       {},
       [](TDataTable& t) { EXPECT_EQ(Slot(t, kTextIndexPos).KeyFieldCount, 0); }},
  };
  // The case index is passed along with the file extension and an accessor, which point the shared
  // runner at the index file of the table.
  for (size_t i = 0; i < cases.size(); ++i)
    RunCase(
        cases[i], static_cast<int32_t>(i), ".idx",
        [](TDataTable& t) -> TBufferedFile& { return t.IndexFile(); }, IndexSnapshot);
}

// CheckHeader raises an error for a BLOB key field, yet RepairHeader succeeds and logs nothing. A
// clean repair log therefore does not prove that the check will pass.
TEST_F(IndexFileCheckTest, RepairLeavesBlobKeyFieldsToTheCheck) {
  CreateCheckTable("Blob");
  MutateFile("Blob.idx", [](TFileBytes& bytes) {
    SetKeyFields(2, {3}, 1)(bytes);
    // The stored size is changed together with the field, to 8 + 1 = 9. A size that did not fit
    // the new key could be logged as a fault of its own and hide what this test is about.
    StoreFieldValue<uint16_t>(bytes.data() + SlotByte(2, kKeySize), 8 + 1);
  });
  TDataTable* table = OpenTable("Blob", false);
  EXPECT_EQ(ErrorCodeOf([&] { table->IndexFile().CheckHeader(); }), ARCA_HEADERCORRUPT);
  TRecordingLog log;
  EXPECT_TRUE(table->IndexFile().RepairHeader(&log, true));
  EXPECT_TRUE(log.Lines.empty());
  CloseTable(table);
}

// Zero stands for "no page" and is valid even in a file without pages. Other numbers become valid
// once the file has grown to include them.
TEST_F(IndexFileCheckTest, OnlyZeroAndThePagesInUseAreValidPageNumbers) {
  CreateCheckTable("Pages");
  TDataTable* table = OpenTable("Pages", false);
  TIndexFile& file = table->IndexFile();
  EXPECT_TRUE(file.ValidPageNumber(0));
  EXPECT_FALSE(file.ValidPageNumber(1));
  TBuffer* page = nullptr;
  // Asking for the page just past the end adds it to the file, so pages 1 and 2 are requested in
  // that order. Each buffer is given back before the next request.
  ASSERT_TRUE(file.GetBuffer(nullptr, 1, 1, false, kDirectionNone, page));
  file.PutBuffer(page);
  ASSERT_TRUE(file.GetBuffer(nullptr, 1, 2, false, kDirectionNone, page));
  file.PutBuffer(page);
  EXPECT_TRUE(file.ValidPageNumber(0));
  EXPECT_TRUE(file.ValidPageNumber(1));
  EXPECT_TRUE(file.ValidPageNumber(2));
  EXPECT_FALSE(file.ValidPageNumber(3));
  EXPECT_FALSE(file.ValidPageNumber(-1));
  CloseTable(table);
}

}  // namespace
}  // namespace arca::test_support
