// A fixture for the tests of open tables and database folders: two engine sessions, a fresh
// folder, and small tables made and filled without a cursor.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "tests/dbengine/support/engine_fixture.h"
#include "tests/dbengine/support/file_test_folder.h"
#include "tests/dbengine/support/test_block_file.h"
#include "tests/dbengine/support/test_table_owner.h"

namespace arca::test_support {

// ID integer, NAME string of 20 and, with Blobs, NOTES memo; offsets as table creation lays them.
inline std::vector<TFieldDefinition> TestFields(bool Blobs) {
  std::vector<TTestFieldShape> shapes = {{"ID", dtInteger, 0}, {"NAME", dtString, 20}};
  if (Blobs) shapes.push_back({"NOTES", dtBlob, 0, stMemo});
  return TestFieldDefinitions(shapes);
}

// The automatic primary index and an empty full-text slot.
inline std::array<TIndexDefinition, kMaxIndexDefinitions> TestIndexes() {
  std::array<TIndexDefinition, kMaxIndexDefinitions> indexes{};
  indexes[kPrimaryIndexPos] = AutoPrimaryIndexDefinition();
  indexes[kTextIndexPos].IndexName = std::string(kTextIndexName);
  indexes[kTextIndexPos].KeySize = 68;
  indexes[kTextIndexPos].KeyCompressionType = icFull;
  indexes[kTextIndexPos].NoKeyStatistics = true;
  return indexes;
}

inline constexpr int32_t kTestRecordLength = 56;  // 25 + (4 + 1) + (21 + 1), rounded up to 8
inline constexpr int32_t kTestDataHeaderSize = 512 + 2 * 768;

class DataDirectoryTest : public ArcaEngineTest {
 protected:
  void SetUp() override {
    ArcaEngineTest::SetUp();
    ASSERT_TRUE(FFolder.Valid());
    Engine().StartDataSession(FSession);
    Engine().StartDataSession(FOtherSession);
  }
  void TearDown() override {
    Engine().CloseDataSession(FOtherSession);
    Engine().CloseDataSession(FSession);
    ArcaEngineTest::TearDown();
  }

  // The folder with a trailing delimiter.
  std::string FolderPath() const { return FFolder.Path() + "/"; }
  std::string FilePath(const std::string& Name) const { return FFolder / Name; }

  // The test folder (or the in-memory database) opened in a session.
  TDataDirectory& OpenFolder(TDataSession& Session, bool InMemory = false,
                             bool KeepTablesOpen = false) {
    return InMemory
               ? *OpenDataDirectory(Session, "Memory", "", KeepTablesOpen, false, false)
               : *OpenDataDirectory(Session, "Test", FolderPath(), KeepTablesOpen, false, false);
  }

  // A new table, still open exclusively as creation leaves it.
  TDataTable* Create(TDataDirectory& Directory, const std::string& Name, bool Blobs = false,
                     bool Encrypted = false, const std::string& Password = "",
                     bool Temporary = false) {
    const std::vector<TFieldDefinition> fields = TestFields(Blobs);
    return Directory.CreateDataTable(Name, 0, 1, 0, Encrypted, Password, "test table", 1024, 512,
                                     -1, static_cast<uint16_t>(fields.size()), fields.data(), 0,
                                     TestIndexes(), Temporary, Temporary, false);
  }
  // Creates the table and closes it again.
  void CreateClosed(TDataDirectory& Directory, const std::string& Name, bool Blobs = false,
                    bool Encrypted = false, const std::string& Password = "") {
    TDataTable* table = Create(Directory, Name, Blobs, Encrypted, Password);
    Directory.CloseDataTable(table, true, false, false, false);
  }

  TDataTable* Open(TDataDirectory& Directory, const std::string& Name, bool Exclusive = false) {
    return Directory.OpenDataTable(Name, "", Exclusive, false, false, false, false, false);
  }
  void Close(TDataDirectory& Directory, TDataTable* Table) {
    Directory.CloseDataTable(Table, true, false, false, false);
  }

  // Appends a live record whose ID field holds Id (not flushed).
  static void AppendRecord(TDataTable& Table, int32_t Id) {
    const int32_t number = Table.GetNextFreeRecordNumber();
    TRecord* record = nullptr;
    ASSERT_TRUE(Table.GetRecord(nullptr, number, false, kDirectionNone, record));
    record->SetStatus(0);
    record->SetOriginalNumber(number);
    record->SetID(Table.GetNextRecordID());
    record->Buffer()[25] = 1;
    StoreFieldValue<int32_t>(record->Buffer() + 26, Id);
    record->SetIsDirty(true);
    Table.PutRecord(record);
    Table.IncRecordCount();
  }
  // The ID field of record Number.
  static int32_t RecordId(TDataTable& Table, int32_t Number) {
    TRecord* record = nullptr;
    EXPECT_TRUE(Table.GetRecord(nullptr, Number, false, kDirectionNone, record));
    if (record == nullptr) return -1;
    const int32_t id = LoadFieldValue<int32_t>(record->Buffer() + 26);
    Table.PutRecord(record);
    return id;
  }
  static void Flush(TDataTable& Table) { Table.FlushBuffers(false, false, false, false, false); }

  TFileTestFolder FFolder;
  TDataSession* FSession = nullptr;
  TDataSession* FOtherSession = nullptr;
};

}  // namespace arca::test_support
