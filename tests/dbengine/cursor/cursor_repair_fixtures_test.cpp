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
#include "dbengine/storage/tablefiles/blob_file.h"
#include "tests/dbengine/support/table_rows_fixture.h"

namespace arca::test_support {
namespace {

bool KeepLine(void* ClientData, std::string_view Message) {
  static_cast<std::vector<std::string>*>(ClientData)->emplace_back(Message);
  return true;
}

TTableDefinitionSet FixtureDefinitions() {
  TTableDefinitionSet set;
  set.Params.IndexPageSize = 1024;
  set.Params.BlobBlockSize = 512;
  set.Fields = {MakeField(1, "ID", dtInteger), MakeField(2, "NAME", dtString, 0, 20),
                MakeField(3, "NOTES", dtBlob, stMemo)};
  set.Indexes[kPrimaryIndexPos] = MakeIndex("", {1});
  set.NumberOfIndexes = 1;
  set.Indexes[1] = MakeIndex("ByName", {2});
  return set;
}

struct TFixture {
  const char* Name;
  // The finding the verification logs.
  const char* Finding;
  // Through the open table, or on the closed files' bytes (extension, offset, bits flipped).
  std::function<void(TDataCursor&)> Damage;
  const char* File = nullptr;
  size_t Offset = 0;
  uint8_t Flip = 0;
};

class CursorRepairFixturesTest : public TableRowsTest,
                                 public ::testing::WithParamInterface<TFixture> {
 protected:
  void SetUp() override {
    TableRowsTest::SetUp();
    Create(FixtureDefinitions(), "sound");
    InsertRows({{"1", "one", std::string(1500, 'a')},
                {"2", "two", "short"},
                {"3", "three", std::string(700, 'c')},
                {"4", "four", "null"}},
               "sound");
  }

  bool Repair(bool VerifyOnly) {
    FLog.clear();
    auto cursor = NewCursor("sound");
    cursor->SetLogCallback(&FLog, KeepLine);
    return cursor->RepairTable(VerifyOnly, true, false, false, false, false);
  }
  std::map<std::string, std::vector<uint8_t>> Files() const {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const char* extension : {".dat", ".idx", ".blb"})
      files[extension] = FileBytes(FilePath(std::string("sound") + extension));
    return files;
  }
  bool Logged(const std::string& Text) const {
    for (const std::string& line : FLog)
      if (line.find(Text) != std::string::npos) return true;
    return false;
  }

  std::vector<std::string> FLog;
};

// Record slot N, changed and written back through the cache.
void PatchRecord(TDataCursor& Cursor, int32_t N, const std::function<void(TRecord&)>& Change) {
  TRecord* record = nullptr;
  ASSERT_TRUE(Cursor.GetRecord(N, false, kDirectionNone, record, false));
  Change(*record);
  record->SetIsDirty(true);
  Cursor.PutRecord(record);
}

TEST_P(CursorRepairFixturesTest, VerifyReportsWithoutWritingRepairMendsVerifyIsCleanAfter) {
  const TFixture& fixture = GetParam();
  {
    auto cursor = NewCursor("sound");
    cursor->OpenCursor(false, false);
    if (fixture.Damage) fixture.Damage(*cursor);
    cursor->FlushBuffers(true, false, true, true, true);
    cursor->CloseCursor(true);
  }
  if (fixture.File != nullptr) {
    const std::string path = FilePath(std::string("sound") + fixture.File);
    std::vector<uint8_t> bytes = FileBytes(path);
    ASSERT_LT(fixture.Offset, bytes.size());
    bytes[fixture.Offset] ^= fixture.Flip;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  const auto damaged = Files();
  EXPECT_FALSE(Repair(true));
  EXPECT_TRUE(Logged(fixture.Finding)) << ::testing::PrintToString(FLog);
  EXPECT_EQ(Files(), damaged) << "the verification wrote";
  EXPECT_FALSE(Repair(false)) << ::testing::PrintToString(FLog);
  EXPECT_TRUE(Repair(true)) << ::testing::PrintToString(FLog);
  // Record 1 was never damaged but through the chains it shares; it keeps its memo unless its
  // own chain was cut.
  const auto rows = Rows("sound");
  if (std::string(fixture.Name) != "BlobChainLoop") {
    ASSERT_EQ(rows.count(1), 1u);
    EXPECT_EQ(rows.at(1)[2], std::string(1500, 'a'));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Mutations, CursorRepairFixturesTest,
    ::testing::Values(
        TFixture{"RecordChecksum", "Checksum for physical record # 2",
                 [](TDataCursor& C) {
                   PatchRecord(C, 2, [&](TRecord& R) {
                     R.Buffer()[C.GetFieldDefinition(2)->Offset + 1] = 'T';
                   });
                 }},
        TFixture{"DuplicateRecordID", "Record ID 1 for physical record # 3 is invalid",
                 [](TDataCursor& C) { PatchRecord(C, 3, [](TRecord& R) { R.SetID(1); }); }},
        TFixture{"BlobChainLoop", "Recursive intra-block pointer",
                 [](TDataCursor& C) {
                   TBlock* block = nullptr;
                   ASSERT_TRUE(C.GetBlock(3, false, 1, block));
                   block->SetNextNumber(1);
                   C.PutBlock(block);
                 }},
        TFixture{"BlobReferenceOutside", "Invalid BLOB offset",
                 [](TDataCursor& C) {
                   PatchRecord(C, 2, [&](TRecord& R) {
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
              PatchRecord(C, 1, [&](TRecord& R) {
                first = LoadFieldValue<int32_t>(R.Buffer() + C.GetFieldDefinition(3)->Offset + 1);
              });
              PatchRecord(C, 3, [&](TRecord& R) {
                StoreFieldValue<int32_t>(R.Buffer() + C.GetFieldDefinition(3)->Offset + 1, first);
              });
            }},
        TFixture{"IndexHeaderField", "index", nullptr, ".idx", 40, 0x11}),
    [](const ::testing::TestParamInfo<TFixture>& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace arca::test_support
