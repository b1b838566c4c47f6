// Fixture of the component tests: the module initialised (GlobalEngine, DefaultSession, engine
// inactive), a fresh folder, tables created in it through an engine cursor, and TBoundTable, a
// database-bound dataset that opens one table on a named index as the table component will.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/components/arca_database.h"
#include "dbengine/components/arca_db_dataset.h"
#include "dbengine/components/arca_engine.h"
#include "dbengine/components/arca_session.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/values/data_types.h"
#include "tests/dbengine/support/file_test_folder.h"
#include "tests/dbengine/support/table_definitions_fixture.h"

namespace arca::test_support {

class TBoundTable : public TArcaDBDataSet {
 public:
  explicit TBoundTable(platform::TComponent* Owner = nullptr) : TArcaDBDataSet(Owner) {}
  ~TBoundTable() override { Close(); }

  std::string TableName;
  std::string IndexName;
  bool Exclusive = false;

  void UseIndex(const std::string& Name) {
    IndexName = Name;
    SwitchToIndex(Name);
    Resync(0);
  }
  // Enters key editing on key buffer 0 without the table component's key operations.
  void EnterSetKey() {
    SelectKeyBuffer(0);
    SetTempState(platform::dsSetKey);
  }
  void LeaveTempState() { RestoreState(platform::dsBrowse); }

 protected:
  TDataCursor* CreateCursorHandle() override {
    auto cursor = std::make_unique<TDataCursor>(*DBHandle());
    cursor->SetTableName(TableName);
    cursor->SetExclusive(Exclusive);
    cursor->OpenCursor(false, false);
    cursor->SetIndexName(IndexName);
    return cursor.release();
  }
};

class ComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeEngineInstance();
    ASSERT_TRUE(FFolder.Valid());
  }
  void TearDown() override { FinalizeEngineInstance(); }

  const std::string& Folder() const { return FFolder.Path(); }

  // Creates a table in the folder through the default session. Indexes: position 0 the primary
  // key on the given fields (none: the automatic one), then the named secondary indexes.
  void CreateTable(const std::string& Name, std::vector<TFieldDefinition> Fields,
                   std::vector<uint16_t> PrimaryKey = {},
                   std::vector<std::pair<std::string, std::vector<uint16_t>>> Secondary = {}) {
    TArcaDatabase* database = DefaultSession()->OpenDatabase(Folder());
    std::array<TIndexDefinition, kMaxIndexDefinitions> indexes{};
    for (size_t i = 0; i < PrimaryKey.size(); ++i) indexes[0].KeyFields[i] = PrimaryKey[i];
    if (!PrimaryKey.empty()) indexes[0].KeyUnique = true;
    for (size_t s = 0; s < Secondary.size(); ++s) {
      indexes[s + 1].IndexName = Secondary[s].first;
      for (size_t i = 0; i < Secondary[s].second.size(); ++i)
        indexes[s + 1].KeyFields[i] = Secondary[s].second[i];
    }
    TDataCursor cursor(*database->Handle());
    cursor.SetTableName(Name);
    cursor.SetExclusive(true);
    cursor.CreateTable(0, 0, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, Fields,
                       uint8_t(Secondary.size()), indexes, false);
    DefaultSession()->CloseDatabase(database);
  }

  std::unique_ptr<TBoundTable> OpenTable(const std::string& Name, const std::string& Index = {},
                                         const std::string& Session = {}) {
    auto table = std::make_unique<TBoundTable>();
    table->SetSessionName(Session);
    table->SetDatabaseName(Folder());
    table->TableName = Name;
    table->IndexName = Index;
    table->Open();
    return table;
  }

 private:
  TFileTestFolder FFolder;
};

}  // namespace arca::test_support
