// A fixture for the header check and repair tests of the table files: a table of real files whose
// bytes a test changes on disk before it opens the table, and a log that records the repair's
// lines.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/storage/data_table.h"
#include "dbengine/storage/tablefiles/repair_log.h"
#include "tests/dbengine/support/data_directory_fixture.h"

namespace arca::test_support {

class TRecordingLog : public TRepairLog {
 public:
  void DoLog(const std::string& LogMessage) override { Lines.push_back(LogMessage); }
  std::vector<std::string> Lines;
};

using TFileBytes = std::vector<uint8_t>;

// Stores Text as a short string (length byte, then the characters) at Offset.
inline void PutShortString(TFileBytes& Bytes, size_t Offset, const std::string& Text) {
  Bytes[Offset] = static_cast<uint8_t>(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) Bytes[Offset + 1 + i] = static_cast<uint8_t>(Text[i]);
}

// What a case does to the bytes of one file before the table is opened.
using TMutation = std::function<void(TFileBytes&)>;

// One header fault: the error CheckHeader raises (0 for none), the lines of a verifying and of a
// repairing RepairHeader, and the lines a verification still gives after the repair (the faults
// it cannot mend or leaves to the table repair).
struct THeaderCase {
  const char* Name;
  TMutation Mutate;
  TEngineErrorCode CheckCode;
  std::vector<std::string> VerifyLines;
  std::vector<std::string> RepairLines;
  std::vector<std::string> LinesAfterRepair = {};
  // Further expectations on the repaired table, while it is still open.
  std::function<void(TDataTable&)> Expect = {};
};

class HeaderCheckTest : public DataDirectoryTest {
 protected:
  // Field ID integer, NAME string of 20, NOTES memo; the automatic primary index, "ByName" on
  // NAME, "ByID" (unique) on ID and the full-text index on NOTES. Created and closed.
  void CreateCheckTable(const std::string& Name) {
    std::array<TIndexDefinition, kMaxIndexDefinitions> indexes = TestIndexes();
    indexes[1].IndexName = "ByName";
    indexes[1].KeySize = 21 + 1 + 4;
    indexes[1].KeyFieldCount = 1;
    indexes[1].KeyFields[0] = 2;
    indexes[2].IndexName = "ByID";
    indexes[2].KeySize = 4 + 1;
    indexes[2].KeyUnique = true;
    indexes[2].KeyFieldCount = 1;
    indexes[2].KeyFields[0] = 1;
    indexes[kTextIndexPos].KeyFieldCount = 1;
    indexes[kTextIndexPos].KeyFields[0] = 3;
    const std::vector<TFieldDefinition> fields = TestFields(true);
    TDataDirectory& folder = OpenFolder(*FSession);
    TDataTable* table = folder.CreateDataTable(Name, 0, 1, 0, false, "", "checked table", 1024, 512,
                                               -1, static_cast<uint16_t>(fields.size()),
                                               fields.data(), 2, indexes, false, false, false);
    Close(folder, table);
  }

  TFileBytes ReadBytes(const std::string& FileName) const {
    std::ifstream in(FilePath(FileName), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void WriteBytes(const std::string& FileName, const TFileBytes& Bytes) const {
    std::ofstream out(FilePath(FileName), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Bytes.data()),
              static_cast<std::streamsize>(Bytes.size()));
  }
  void MutateFile(const std::string& FileName, const TMutation& Mutate) const {
    TFileBytes bytes = ReadBytes(FileName);
    Mutate(bytes);
    WriteBytes(FileName, bytes);
  }

  // The table opened exclusively, with or without the header checks of the open.
  TDataTable* OpenTable(const std::string& Name, bool DoHeaderChecks) {
    return OpenFolder(*FSession).OpenDataTable(Name, "", true, false, false, false, false,
                                               DoHeaderChecks);
  }
  void CloseTable(TDataTable* Table) { Close(OpenFolder(*FSession), Table); }

  // Runs the case on the file named Name + Extension of a fresh table: CheckHeader, a verifying
  // RepairHeader (which changes nothing that Snapshot shows), a repair, a second verification;
  // then, when the repair left nothing to find, the file as the table wrote it passes both.
  // File picks the checked file of the open table.
  void RunCase(const THeaderCase& Case, int32_t Number, const std::string& Extension,
               const std::function<TBufferedFile&(TDataTable&)>& File,
               const std::function<TFileBytes(TDataTable&)>& Snapshot) {
    SCOPED_TRACE(Case.Name);
    const std::string name = "Checked" + std::to_string(Number);
    CreateCheckTable(name);
    if (Case.Mutate) MutateFile(name + Extension, Case.Mutate);
    const uintmax_t sizeBefore = std::filesystem::file_size(FilePath(name + Extension));

    TDataTable* table = OpenTable(name, false);
    TBufferedFile& file = File(*table);
    EXPECT_EQ(ErrorCodeOf([&] { file.CheckHeader(); }), Case.CheckCode);

    const TFileBytes before = Snapshot(*table);
    TRecordingLog verify;
    EXPECT_EQ(file.RepairHeader(&verify, true), Case.VerifyLines.empty());
    EXPECT_EQ(verify.Lines, Case.VerifyLines);
    EXPECT_EQ(Snapshot(*table), before) << "a verification changed the header";
    EXPECT_EQ(std::filesystem::file_size(FilePath(name + Extension)), sizeBefore);

    TRecordingLog repair;
    EXPECT_EQ(file.RepairHeader(&repair, false), Case.RepairLines.empty());
    EXPECT_EQ(repair.Lines, Case.RepairLines);
    TRecordingLog again;
    EXPECT_EQ(file.RepairHeader(&again, true), Case.LinesAfterRepair.empty());
    EXPECT_EQ(again.Lines, Case.LinesAfterRepair);
    if (Case.Expect) Case.Expect(*table);
    if (Case.LinesAfterRepair.empty()) {
      EXPECT_EQ(ErrorCodeOf([&] { file.CheckHeader(); }), 0);
    }
    Flush(*table);
    CloseTable(table);

    if (!Case.LinesAfterRepair.empty()) return;
    table = OpenTable(name, false);
    EXPECT_EQ(ErrorCodeOf([&] { File(*table).CheckHeader(); }), 0) << "after reopening";
    TRecordingLog reopened;
    EXPECT_TRUE(File(*table).RepairHeader(&reopened, true));
    EXPECT_EQ(reopened.Lines, std::vector<std::string>());
    CloseTable(table);
  }
};

}  // namespace arca::test_support
