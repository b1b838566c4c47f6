// A table of corruption fixtures, each a small mutation of a sound table with a memo: verification
// reports the finding with its log text and changes no byte of the three files, repair mends it,
// and a second verification is clean.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/format/table_header.h"
#include "dbengine/storage/tablefiles/blob_file.h"
#include "dbengine/storage/tablefiles/index_page.h"
#include "tests/dbengine/support/table_rows_fixture.h"

namespace arca::test_support {
namespace {

// ClientData is cast back without a check, so SetLogCallback has to be given the address of a
// std::vector<std::string>, as Repair does with FLog. The line is stored as an own string and
// stays valid after the view is gone.
bool KeepLine(void* ClientData, std::string_view Message) {
  static_cast<std::vector<std::string>*>(ClientData)->emplace_back(Message);
  return true;
}

TTableDefinitionSet FixtureDefinitions() {
  TTableDefinitionSet set;
  set.Params.IndexPageSize = 1024;
  set.Params.BlobBlockSize = 512;
  // The one counted index is ByName in slot 1; the primary index on ID is not part of
  // NumberOfIndexes. The salvage test relies on the same rule when it expects an IndexCount of 1.
  set.Fields = {MakeField(1, "ID", dtInteger), MakeField(2, "NAME", dtString, 0, 20),
                MakeField(3, "NOTES", dtBlob, stMemo)};
  set.Indexes[kPrimaryIndexPos] = MakeIndex("", {1});
  set.NumberOfIndexes = 1;
  set.Indexes[1] = MakeIndex("ByName", {2});
  return set;
}

// One kind of damage and the log text that proves it was found. A fixture sets either Damage or
// File with Offset and Flip; the test applies Damage through the open cursor and the flip after
// the close, since a closed file is needed to bend raw bytes.
struct TFixture {
  // Also becomes the gtest case name, so it must be unique and made of letters and digits. The
  // test body compares it with "BlobChainLoop", so a renaming has to be made there too.
  const char* Name;
  // The finding the verification logs.
  const char* Finding;
  // Through the open table, or on the closed files' bytes (extension, offset, bits flipped).
  std::function<void(TDataCursor&)> Damage;
  // Extension with its dot, such as ".idx"; null means no byte is flipped.
  const char* File = nullptr;
  size_t Offset = 0;
  // XOR mask: set bits are inverted, so 0x01 turns a length of 20 into 21.
  uint8_t Flip = 0;
};

// Gives the mutation cases and the salvage tests the same start: a freshly made table "sound" with
// four records.
class RepairFixtureTable : public TableRowsTest {
 protected:
  void SetUp() override {
    TableRowsTest::SetUp();
    Create(FixtureDefinitions(), "sound");
    // The memo lengths are chosen against the block size of 512: 1500 characters need at least
    // three blocks and 700 at least two, so records 1 and 3 own chains that can be bent, while
    // "short" fits in one block.
    InsertRows({{"1", "one", std::string(1500, 'a')},
                {"2", "two", "short"},
                {"3", "three", std::string(700, 'c')},
                {"4", "four", "null"}},
               "sound");
  }

  // Returns true when the run found nothing. A run that mends damage returns false as well, so
  // whether a repair worked shows in a later verification. The log is emptied first, so Logged
  // speaks of the latest run.
  bool Repair(bool VerifyOnly) {
    FLog.clear();
    auto cursor = NewCursor("sound");
    cursor->SetLogCallback(&FLog, KeepLine);
    return cursor->RepairTable(VerifyOnly, true, false, false, false, false);
  }
  // Full contents keyed by extension, so two snapshots can be compared with one EXPECT_EQ. Take
  // them with the cursors closed, or changes still held in buffers would be missing.
  std::map<std::string, std::vector<uint8_t>> Files() const {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const char* extension : {".dat", ".idx", ".blb"})
      files[extension] = FileBytes(FilePath(std::string("sound") + extension));
    return files;
  }
  // Case-sensitive substring search; one matching line is enough, so a short Finding such as
  // "index" matches loosely.
  bool Logged(const std::string& Text) const {
    for (const std::string& line : FLog)
      if (line.find(Text) != std::string::npos) return true;
    return false;
  }

  // Reads the whole file, inverts the masked bits of one byte and writes everything back. An
  // Offset past the end fails the test before anything is written, but the assertion leaves just
  // this helper, not the calling test.
  void FlipByte(const char* Extension, size_t Offset, uint8_t Flip) {
    const std::string path = FilePath(std::string("sound") + Extension);
    std::vector<uint8_t> bytes = FileBytes(path);
    ASSERT_LT(Offset, bytes.size());
    bytes[Offset] ^= Flip;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the next step reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  std::vector<std::string> FLog;
};

class CursorRepairFixturesTest : public RepairFixtureTable,
                                 public ::testing::WithParamInterface<TFixture> {};

// The Length of field 2 (NAME) in the data file's definitions.
constexpr size_t kNameLengthOffset = kDataHeaderSize + kFieldDefinitionSize + 166;
// Like the length offset it skips the definition of field 1 (ID); 169 lies three bytes after the
// length's 166 in the same definition.
constexpr size_t kNameDataSizeOffset = kDataHeaderSize + kFieldDefinitionSize + 169;

// The root page of index slot Position, changed and written back through the cache.
void PatchRootPage(TDataCursor& Cursor, uint8_t Position,
                   const std::function<void(TPage&)>& Change) {
  // GetRootPageNumber and GetPage take no index position, so the index must be selected before
  // they are called.
  Cursor.SelectIndex(Position);
  TPage* page = nullptr;
  ASSERT_TRUE(Cursor.GetPage(Cursor.GetRootPageNumber(), page));
  Change(*page);
  page->SetIsDirty(true);
  Cursor.PutPage(page);
}

// Record slot N, changed and written back through the cache.
void PatchRecord(TDataCursor& Cursor, int32_t N, const std::function<void(TRecord&)>& Change) {
  TRecord* record = nullptr;
  ASSERT_TRUE(Cursor.GetRecord(N, false, kDirectionNone, record, false));
  Change(*record);
  // The hash is not recomputed here, so a change to the record's data leaves the stored checksum
  // stale. RecordChecksum depends on that.
  record->SetIsDirty(true);
  Cursor.PutRecord(record);
}

TEST_P(CursorRepairFixturesTest, VerifyReportsWithoutWritingRepairMendsVerifyIsCleanAfter) {
  const TFixture& fixture = GetParam();
  {
    auto cursor = NewCursor("sound");
    cursor->OpenCursor(false, false);
    if (fixture.Damage) fixture.Damage(*cursor);
    // The damage has to reach the disk before the snapshot below; otherwise a later write of these
    // buffers would look like a write by the verification.
    cursor->FlushBuffers(true, false, true, true, true);
    cursor->CloseCursor(true);
  }
  // Done after the close, so the cursor neither reads the bent byte nor writes over it.
  if (fixture.File != nullptr) FlipByte(fixture.File, fixture.Offset, fixture.Flip);
  const auto damaged = Files();
  EXPECT_FALSE(Repair(true));
  EXPECT_TRUE(Logged(fixture.Finding)) << ::testing::PrintToString(FLog);
  EXPECT_EQ(Files(), damaged) << "the verification wrote";
  // False is the expected result of a repair that had something to mend; the verification after it
  // must return true.
  EXPECT_FALSE(Repair(false)) << ::testing::PrintToString(FLog);
  EXPECT_TRUE(Repair(true)) << ::testing::PrintToString(FLog);
  // Record 1 was never damaged but through the chains it shares; it keeps its memo unless its
  // own chain was cut.
  const auto rows = Rows("sound");
  // Name is a char pointer, so it is wrapped in a string to compare text and not addresses.
  if (std::string(fixture.Name) != "BlobChainLoop") {
    ASSERT_EQ(rows.count(1), 1u);
    EXPECT_EQ(rows.at(1)[2], std::string(1500, 'a'));
  }
}

// A new row needs its own Name and a text that verification logs. Rows without a lambda pass
// nullptr, which gives an empty std::function that the test skips. In FieldLength the mask 0x01
// turns NAME's length 20 into 21, the number its finding quotes.
INSTANTIATE_TEST_SUITE_P(
    Mutations, CursorRepairFixturesTest,
    ::testing::Values(
        TFixture{"RecordChecksum", "Checksum for physical record # 2",
                 [](TDataCursor& C) {
                   PatchRecord(C, 2, [&](TRecord& R) {
                     // The value starts one byte after the field's offset. "two" becomes "Two"
                     // while the stored checksum still belongs to the old bytes.
                     R.Buffer()[C.GetFieldDefinition(2)->Offset + 1] = 'T';
                   });
                 }},
        TFixture{"DuplicateRecordID", "Record ID 1 for physical record # 3 is invalid",
                 [](TDataCursor& C) { PatchRecord(C, 3, [](TRecord& R) { R.SetID(1); }); }},
        TFixture{"BlobChainLoop", "Recursive intra-block pointer",
                 [](TDataCursor& C) {
                   TBlock* block = nullptr;
                   ASSERT_TRUE(C.GetBlock(3, false, 1, block));
                   // Block 3 belongs to record 1's memo; leading it back to block 1 closes a loop,
                   // so simply following the links would not end.
                   block->SetNextNumber(1);
                   C.PutBlock(block);
                 }},
        TFixture{"BlobReferenceOutside", "Invalid BLOB offset",
                 [](TDataCursor& C) {
                   PatchRecord(C, 2, [&](TRecord& R) {
                     // The memos hold about 2200 characters, a handful of 512-byte blocks, so
                     // block 999 is far past the end of the file.
                     StoreFieldValue<int32_t>(R.Buffer() + C.GetFieldDefinition(3)->Offset + 1,
                                              999);
                   });
                 }},
        TFixture{"HeaderRecordIDCounter", "Invalid next available record ID of 1",
                 [](TDataCursor& C) { C.SetLastRecordID(1); }},
        TFixture{"DeletedRecordChain", "Invalid chain of deleted records in the data file",
                 [](TDataCursor& C) { C.SetNextFreeRecordNumber(2); }},
        TFixture{
            "BlobBentIntoAnotherChain", "Invalid BLOB offset in BLOB file for physical record # 3",
            [](TDataCursor& C) {
              // Record 3's reference now names the first block of record 1's chain.
              int32_t first = 0;
              // The callback runs before PatchRecord returns, so first is filled by the time
              // record 3 is patched. Record 1 itself is written back unchanged.
              PatchRecord(C, 1, [&](TRecord& R) {
                first = LoadFieldValue<int32_t>(R.Buffer() + C.GetFieldDefinition(3)->Offset + 1);
              });
              PatchRecord(C, 3, [&](TRecord& R) {
                StoreFieldValue<int32_t>(R.Buffer() + C.GetFieldDefinition(3)->Offset + 1, first);
              });
            }},
        TFixture{"IndexHeaderField", "index", nullptr, ".idx", 40, 0x11},
        TFixture{
            "IndexPageLink", "Indexes do not match record data and are invalid",
            [](TDataCursor& C) { PatchRootPage(C, 1, [](TPage& P) { P.SetRightNumber(1); }); }},
        TFixture{"IndexKeyCount", "Indexes do not match record data and are invalid",
                 [](TDataCursor& C) {
                   // One less than the four records in the table, so the index no longer accounts
                   // for all of them.
                   PatchRootPage(C, kPrimaryIndexPos, [](TPage& P) { P.SetNumberOfKeys(3); });
                 }},
        TFixture{"UnreadableIndexHeader", "Index file cannot be read", nullptr, ".idx",
                 kHeaderFileSignatureOffset, 0xFF},
        TFixture{"FieldLength", "Invalid field length for field NAME in table header (21)", nullptr,
                 ".dat", kNameLengthOffset, 0x01}),
    [](const ::testing::TestParamInfo<TFixture>& Info) { return std::string(Info.param.Name); });

using CursorRepairSalvageTest = RepairFixtureTable;

TEST_F(CursorRepairSalvageTest, UnreadableIndexFileIsKeptAsideAndItsIndexesRebuilt) {
  FlipByte(".idx", kHeaderFileSignatureOffset, 0xFF);
  const auto damaged = FileBytes(FilePath("sound.idx"));
  // Shows that the damage really stops a normal open, so the repair has to work without one.
  EXPECT_THROW(NewCursor("sound")->OpenCursor(false, false), EEngineError);
  EXPECT_FALSE(Repair(false));
  EXPECT_TRUE(Logged("error fixed and the damaged file kept as")) << ::testing::PrintToString(FLog);
  // The copy was taken after the flip, so the kept file must equal the damaged one byte for byte.
  EXPECT_EQ(FileBytes(FilePath("sound.ibk")), damaged);
  auto cursor = NewCursor("sound");
  cursor->OpenCursor(false, false);
  ASSERT_EQ(cursor->IndexCount(), 1);
  // One inverted signature byte leaves the definitions in the file intact, which is why name and
  // key fields can come back.
  EXPECT_EQ(cursor->GetIndexDefinition(1).IndexName, "ByName");
  EXPECT_EQ(cursor->GetIndexDefinition(kPrimaryIndexPos).KeyFields[0], 1);
  cursor->CloseCursor(true);
  EXPECT_EQ(Rows("sound").size(), 4u);
}

TEST_F(CursorRepairSalvageTest,
       IndexFileWithoutDefinitionsGetsTheRecordIDPrimaryAndSaysWhatWasLost) {
  const std::string path = FilePath("sound.idx");
  std::vector<uint8_t> bytes = FileBytes(path);
  // Cuts the file to its first 100 bytes. Unlike the flipped signature, this takes the index
  // definitions away, so ByName cannot be restored.
  bytes.resize(100);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  const auto damaged = Files();
  EXPECT_FALSE(Repair(true));
  EXPECT_TRUE(Logged("Index file cannot be read")) << ::testing::PrintToString(FLog);
  EXPECT_EQ(Files(), damaged);
  EXPECT_FALSE(Repair(false));
  EXPECT_TRUE(Logged("Index definitions cannot be read, secondary and text indexes lost"))
      << ::testing::PrintToString(FLog);
  EXPECT_TRUE(Repair(true)) << ::testing::PrintToString(FLog);
  const auto rows = Rows("sound");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows.at(1)[2], std::string(1500, 'a'));
}

TEST_F(CursorRepairSalvageTest, DefinitionsThatNoLongerFitTheRecordsAreRefusedWithNothingChanged) {
  // Length and data size both bent: nothing is left to restore the length from.
  FlipByte(".dat", kNameLengthOffset, 0x01);
  // With the length alone bent, the FieldLength fixture is mended; this second flip is what makes
  // the repair refuse.
  FlipByte(".dat", kNameDataSizeOffset, 0x03);
  const auto damaged = Files();
  EXPECT_FALSE(Repair(true));
  EXPECT_TRUE(Logged("Field definitions do not fit the records in table header"))
      << ::testing::PrintToString(FLog);
  // The refusal is an exception, not a false result. Lines logged before the throw remain in FLog
  // and are checked next; the longer text is needed there, as its first half also appears in the
  // verification.
  EXPECT_THROW(Repair(false), EEngineError);
  EXPECT_TRUE(
      Logged("Field definitions do not fit the records in table header, error cannot "
             "be fixed"))
      << ::testing::PrintToString(FLog);
  EXPECT_EQ(Files(), damaged) << "the refused repair wrote";
}

}  // namespace
}  // namespace arca::test_support
