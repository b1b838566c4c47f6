// Verify and repair of tables whose records, indexes and BLOB chains were damaged on purpose.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/cursor/index_tree.h"
#include "dbengine/storage/tablefiles/blob_file.h"
#include "tests/dbengine/support/data_cursor_fixture.h"
#include "tests/dbengine/support/legacy_table_writer.h"

namespace arca::test_support {
namespace {

// What one run reported through its two callbacks. Run passes the address as ClientData to both,
// and LogLine and StepLine cast it back to this type.
struct TNotices {
  std::vector<std::string> Log;
  std::vector<std::string> Steps;
};

bool LogLine(void* ClientData, std::string_view Message) {
  static_cast<TNotices*>(ClientData)->Log.emplace_back(Message);
  return true;
}

// Progress can be reported many times within a step, so a name equal to the last one is dropped.
// Just neighbours are merged: A, A, B, A is kept as A, B, A, which preserves the order of the
// steps.
bool StepLine(void* ClientData, std::string_view Step, uint16_t /*Percent*/) {
  auto& steps = static_cast<TNotices*>(ClientData)->Steps;
  if (steps.empty() || steps.back() != Step) steps.emplace_back(Step);
  return true;
}

// Counts lines, not occurrences. A text without its ending also matches the longer line that adds
// "error fixed", so tests that must tell a fix from a finding include those words.
int CountLines(const std::vector<std::string>& Lines, const std::string& Text) {
  return int(std::count_if(Lines.begin(), Lines.end(), [&](const std::string& l) {
    return l.find(Text) != std::string::npos;
  }));
}

// Tests make a table, damage it through a cursor they close again, and then call Run. The closing
// matters because Run and the helpers ask for exclusive access.
class CursorRepairTest : public DataCursorTest {
 protected:
  TDataDirectory& Folder() { return OpenFolder(*FSession); }

  bool Run(const std::string& Name, bool VerifyOnly, bool RecoverDeleted = false) {
    // Earlier notices are dropped here, so check them before the next Run or ExpectClean.
    FNotices = {};
    TDataCursor cursor(Folder());
    cursor.SetTableName(Name);
    cursor.SetExclusive(true);
    // Callbacks and exclusive mode are set before RepairTable, and the cursor is not opened by the
    // caller. The result is true when nothing was found; a run that fixed damage returns false.
    cursor.SetLogCallback(&FNotices, LogLine);
    cursor.SetSteppedProgressCallback(&FNotices, StepLine);
    return cursor.RepairTable(VerifyOnly, true, false, false, false, RecoverDeleted);
  }
  // A table of ID and NAME with a unique index on ID and three records.
  void MakeTable(const std::string& Name) {
    const std::vector<TFieldDefinition> fields = IdNameFields();
    // The last argument makes ById unique, which the duplicate key test needs for its rebuild to
    // reject a record.
    CreateTable(Folder(), Name, fields, {SecondaryIndex(fields, "ById", {1}, true)});
    auto cursor = OpenCursor(Folder(), Name, true);
    // Appended in this order, the rows take slots 1 to 3 and record IDs 1 to 3. The ID field holds
    // 10, 20 and 30, so a test cannot confuse a field value with a record ID.
    for (const auto& [id, name] :
         {std::pair<int32_t, std::string>{10, "ten"}, {20, "twenty"}, {30, "thirty"}}) {
      std::vector<uint8_t> buffer(cursor->RecordSize());
      cursor->InitRecord(buffer);
      uint8_t value[4];
      StoreFieldValue<int32_t>(value, id);
      cursor->PutField(1, buffer, value, false, false);
      // The extra byte passes the terminating zero of c_str() along: "ten" is handed over as four
      // bytes.
      cursor->PutField(
          2, buffer,
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1),
          false, false);
      cursor->AppendRecord(buffer, false, true, false, false, false);
    }
    cursor->CloseCursor(true);
  }
  // Changes record slot N of the closed table on its way to disk.
  template <typename Change>
  void PatchRecord(const std::string& Name, int32_t N, Change change) {
    auto cursor = OpenCursor(Folder(), Name, true);
    TRecord* record = nullptr;
    ASSERT_TRUE(cursor->GetRecord(N, false, kDirectionNone, record, false));
    // The callback also gets the cursor, to look up field offsets. The hash is not refreshed
    // afterwards; a test that wants a valid checksum on altered data must set it in the callback.
    change(*cursor, *record);
    record->SetIsDirty(true);
    cursor->PutRecord(record);
    cursor->CloseCursor(true);
  }
  // A clean table gives a true result and exactly two log lines, the start and the completion. It
  // calls Run, so the notices of the repair before it are gone afterwards.
  void ExpectClean(const std::string& Name) {
    EXPECT_TRUE(Run(Name, true));
    EXPECT_EQ(FNotices.Log.size(), 2u);
    for (const std::string& line : FNotices.Log) SCOPED_TRACE(line);
  }

  TNotices FNotices;
};

TEST_F(CursorRepairTest, SoundTableVerifiesWithTwoLogLines) {
  MakeTable("sound");
  EXPECT_TRUE(Run("sound", true));
  ASSERT_EQ(FNotices.Log.size(), 2u);
  // rfind with position 0 returns 0 just when the line begins with the text, which leaves the
  // varying time at the end out of the comparison.
  EXPECT_EQ(FNotices.Log[0].rfind("Verification of table sound started at ", 0), 0u);
  EXPECT_EQ(FNotices.Log[1].rfind("Verification of table sound completed at ", 0), 0u);
  // The exact list can be compared because StepLine has merged repeated names.
  EXPECT_EQ(FNotices.Steps,
            (std::vector<std::string>{"Verifying headers", "Verifying record, index, and BLOB data",
                                      "Verifying index data"}));
}

TEST_F(CursorRepairTest, DuplicateRecordIDIsReportedThenRenumbered) {
  MakeTable("dups");
  // Slot 2 had record ID 2 and now repeats the ID of slot 1. The later slot is the one reported
  // and renumbered.
  PatchRecord("dups", 2, [](TDataCursor&, TRecord& Record) { Record.SetID(1); });
  EXPECT_FALSE(Run("dups", true));
  EXPECT_EQ(CountLines(FNotices.Log, "Record ID 1 for physical record # 2 is invalid"), 1);
  EXPECT_FALSE(Run("dups", true));  // verification changed nothing

  EXPECT_FALSE(Run("dups", false));
  EXPECT_EQ(CountLines(FNotices.Log, "Record ID 1 for physical record # 2 is invalid, error fixed"),
            1);
  ExpectClean("dups");
  auto cursor = OpenCursor(Folder(), "dups", true);
  TRecord* record = nullptr;
  ASSERT_TRUE(cursor->GetRecord(2, false, kDirectionNone, record, false));
  // IDs 1 to 3 have been used, so the record gets a fresh number above them and not its former 2.
  EXPECT_GT(record->ID(), 3);
  cursor->PutRecord(record);
  cursor->CloseCursor(true);
}

TEST_F(CursorRepairTest, AlteredRecordGetsANewChecksumAndKeepsItsData) {
  MakeTable("hash");
  PatchRecord("hash", 1, [](TDataCursor& Cursor, TRecord& Record) {
    // Changes "ten" to "Ten" behind the checksum's back.
    Record.Buffer()[Cursor.GetFieldDefinition(2)->Offset + 1] = 'T';
  });
  EXPECT_FALSE(Run("hash", false));
  EXPECT_EQ(CountLines(FNotices.Log,
                       "Checksum for physical record # 1 (logical record ID of 1) is invalid and "
                       "the data is most likely corrupted, error fixed"),
            1);
  ExpectClean("hash");
  auto cursor = OpenCursor(Folder(), "hash", true);
  TRecord* record = nullptr;
  ASSERT_TRUE(cursor->GetRecord(1, false, kDirectionNone, record, false));
  // The altered letter is still there: the repair accepts the bytes as they are and replaces the
  // checksum, it does not bring back the old text.
  EXPECT_EQ(record->Buffer()[cursor->GetFieldDefinition(2)->Offset + 1], 'T');
  cursor->PutRecord(record);
  cursor->CloseCursor(true);
}

TEST_F(CursorRepairTest, DuplicateUniqueKeyRemovesTheRecordDuringTheRebuild) {
  MakeTable("keys");
  PatchRecord("keys", 2, [](TDataCursor& Cursor, TRecord& Record) {
    std::span<uint8_t> buffer(Record.Buffer(), size_t(Record.Size()));
    uint8_t id[4];
    StoreFieldValue<int32_t>(id, 10);
    // Slot 2 now has the ID value 10, the same as slot 1, while the index still holds its key for
    // 20.
    Cursor.PutPhysicalField(1, buffer, id, false);
    // Makes the checksum fit the new bytes, so that the damage lies in the index and not in the
    // record.
    Record.SetHash(Cursor.CalcRecordHash(buffer));
  });
  EXPECT_FALSE(Run("keys", false));
  EXPECT_EQ(CountLines(FNotices.Log,
                       "Indexes do not match record data and are invalid, starting "
                       "to fix indexes"),
            1);
  // Both records want key 10 in a unique index. The first keeps it and the second is deleted,
  // since its key cannot be added.
  EXPECT_EQ(CountLines(FNotices.Log,
                       "Error rebuilding index keys for physical record # 2 (logical record ID of "
                       "2), error fixed but physical record deleted"),
            1);
  EXPECT_EQ(CountLines(FNotices.Log, "Invalid indexes fixed"), 1);
  ExpectClean("keys");
  auto cursor = OpenCursor(Folder(), "keys", true);
  // Three records less the one deleted in the rebuild.
  EXPECT_EQ(cursor->TotalRecordCount(), 2);
  cursor->CloseCursor(true);
}

TEST_F(CursorRepairTest, AMissingWordKeyIsFoundAndTheWordsAreRebuilt) {
  const std::vector<TFieldDefinition> fields = IdNameFields();
  std::array<TIndexDefinition, kMaxIndexDefinitions> indexes = TestIndexes();
  // Puts field 2 (NAME) under the text index. No secondary index is created, so the missing word
  // is the damage that this test looks for.
  indexes[kTextIndexPos].KeyFields[0] = 2;
  indexes[kTextIndexPos].KeyFieldCount = 1;
  Folder().CloseDataTable(Folder().CreateDataTable("words", 0, 1, 2, false, "", "", 1024, 512, -1,
                                                   uint16_t(fields.size()), fields.data(), 0,
                                                   indexes, false, false, false),
                          true, false, false, false);
  const std::vector<std::string> names = {"pear plum", "plum", "fig pear"};
  {
    auto cursor = OpenCursor(Folder(), "words", true);
    std::vector<uint8_t> buffer(cursor->RecordSize());
    for (const std::string& name : names) {
      cursor->InitRecord(buffer);
      cursor->PutField(
          2, buffer,
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1),
          false, false);
      // The ID field is left as InitRecord set it; the words in NAME are all that matters here.
      cursor->AppendRecord(buffer, false, true, false, false, false);
    }
    // The word PLUM of the second record goes missing.
    cursor->SelectIndex(kTextIndexPos);
    TRecord* record = nullptr;
    ASSERT_TRUE(cursor->GetRecord(2, false, kDirectionNone, record, true));
    // Taken before PutRecord hands the record back, after which the pointer should not be used.
    const int32_t id = record->ID();
    cursor->PutRecord(record);
    TKeyBuffer key{};
    // The key joins field, word and record ID, with the word in upper case although the text has
    // "plum". Because the ID is part of it, the PLUM key of the first record, "pear plum", stays
    // in place.
    cursor->MakeWordKey(key.data(), 2, "PLUM", id);
    // Deletes straight from the tree and leaves the record alone, so record and index disagree. It
    // works on the index selected above.
    TIndexTree(cursor->IndexPages(), cursor->IndexKeys()).DeleteIndexKey(key.data());
    cursor->CloseCursor(true);
  }
  EXPECT_FALSE(Run("words", true));
  EXPECT_EQ(CountLines(FNotices.Log, "Indexes do not match record data"), 1);
  EXPECT_FALSE(Run("words", false));
  ExpectClean("words");
  auto cursor = OpenCursor(Folder(), "words", true);
  cursor->SelectIndex(kTextIndexPos);
  for (int32_t slot = 1; slot <= 3; ++slot) {
    TRecord* record = nullptr;
    ASSERT_TRUE(cursor->GetRecord(slot, false, kDirectionNone, record, true));
    // A copy lets the record go back before the check, which needs just the bytes.
    std::vector<uint8_t> copy(record->Buffer(), record->Buffer() + cursor->RecordSize());
    cursor->PutRecord(record);
    EXPECT_TRUE(cursor->VerifyTextIndexKeys(copy, slot)) << slot;
  }
}

TEST_F(CursorRepairTest, RecoverDeletedRecordsRevivesEverySlot) {
  MakeTable("undelete");
  {
    auto cursor = OpenCursor(Folder(), "undelete", true);
    TRecord* record = nullptr;
    ASSERT_TRUE(cursor->GetRecord(2, false, kDirectionNone, record, false));
    // Deallocating the slot does not cover the table's record count, so the count is lowered
    // separately below. Without that the table would have a second discrepancy besides the deleted
    // slot.
    cursor->DeallocateRecord(*record);
    cursor->PutRecord(record);
    cursor->DataTable()->DecRecordCount();
    cursor->CloseCursor(true);
  }
  // False although the repair succeeds, because reviving the record changed the count.
  EXPECT_FALSE(Run("undelete", false, true));
  EXPECT_EQ(CountLines(FNotices.Log, "Record count adjusted to reflect undeleted records"), 1);
  ExpectClean("undelete");
  auto cursor = OpenCursor(Folder(), "undelete", true);
  // Back to three, the number before the deletion.
  EXPECT_EQ(cursor->TotalRecordCount(), 3);
  cursor->CloseCursor(true);
}

// Adds a table with a memo chain made of small blocks, so that short texts are enough to build and
// break a chain.
class CursorRepairBlobTest : public CursorRepairTest {
 protected:
  // An upgraded table whose second record holds a BLOB of four blocks (2 to 5).
  void MakeBlobTable(const std::string& Name) {
    TLegacyTable legacy;
    legacy.Version = 5;
    legacy.Fields = {{"ID", dtInteger, 0, 0, 0, ""}, {"NOTE", dtBlob, stMemo, 0, 0, ""}};
    // "first" takes block 1, and the 150 characters of the second memo take blocks 2 to 5. The
    // tests below address blocks and records by these numbers.
    legacy.Records = {{1, false, {{false, 1, 0, {}}, {false, 0, 0, "first"}}},
                      {2, false, {{false, 2, 0, {}}, {false, 0, 0, std::string(150, 'b')}}}};
    ASSERT_EQ(WriteLegacyTable(legacy, FolderPath(), Name, Engine().DataExtension(),
                               Engine().IndexExtension(), Engine().BlobExtension()),
              5);
    TDataCursor cursor(Folder());
    cursor.SetTableName(Name);
    cursor.SetExclusive(true);
    // Brings the old format up to date so that the repair runs on a current table. The cursor is
    // local and gone before a test opens its own.
    cursor.UpgradeTable(false, false);
  }
};

TEST_F(CursorRepairBlobTest, LoopInAChainIsCutOnce) {
  MakeBlobTable("loop");
  {
    auto cursor = OpenCursor(Folder(), "loop", true);
    TBlock* block = nullptr;
    ASSERT_TRUE(cursor->GetBlock(3, false, 1, block));
    // The chain 2, 3, 4, 5 becomes 2, 3, 2 and so on, and blocks 4 and 5 can no longer be reached.
    block->SetNextNumber(2);
    cursor->PutBlock(block);
    cursor->CloseCursor(true);
  }
  EXPECT_FALSE(Run("loop", true));
  // Exactly one line: the walk has to stop at the first repeated block and not report the loop on
  // each turn.
  EXPECT_EQ(CountLines(FNotices.Log,
                       "Recursive intra-block pointer in BLOB file for physical "
                       "record # 2 (logical record ID of 2)"),
            1);
  EXPECT_FALSE(Run("loop", false));
  EXPECT_EQ(CountLines(FNotices.Log, "Recursive intra-block pointer"), 1);
  // Once the loop is cut, fewer blocks remain than the recorded size of 150 needs, so the size
  // must be corrected as well.
  EXPECT_EQ(CountLines(FNotices.Log,
                       "BLOB size mismatch in BLOB file for physical record # 2 "
                       "(logical record ID of 2), error fixed"),
            1);
  ExpectClean("loop");
}

TEST_F(CursorRepairBlobTest, ReferenceOutsideTheBlobFileIsCleared) {
  MakeBlobTable("offset");
  PatchRecord("offset", 1, [](TDataCursor& Cursor, TRecord& Record) {
    // The file ends at block 5, so 999 names no block. The hash is not refreshed, so a checksum
    // line may be logged too; the test counts just the line about the reference.
    StoreFieldValue<int32_t>(Record.Buffer() + Cursor.GetFieldDefinition(2)->Offset + 1, 999);
  });
  EXPECT_FALSE(Run("offset", false));
  EXPECT_EQ(CountLines(FNotices.Log,
                       "Invalid BLOB offset into BLOB file for physical record # "
                       "1(logical record ID of 1), error fixed"),
            1);
  ExpectClean("offset");
}

}  // namespace
}  // namespace arca::test_support
