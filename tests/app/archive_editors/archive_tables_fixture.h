// The archive editors' tests: an engine and an archive folder of their own (cSystemPath), tables
// created and filled from field lists, rows read back, recorded dialogs.
#pragma once

// The engine's headers come before Qt's, whose "slots" macro they would meet.
#include "dbengine/components/arca_engine.h"
#include "dbengine/components/arca_table.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/settings/settings_globals.h"
#include "platform/data/field.h"
#include "tests/platform/ui/dialogs_recorder.h"

namespace tessaro {

using TRiga = std::vector<std::pair<std::string, std::string>>;

class ArchiveTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    arca::InitializeEngineInstance();
    cSystemPath = Dir.path().toStdString() + "/";
  }
  void TearDown() override {
    cSystemPath.clear();
    arca::FinalizeEngineInstance();
  }
  std::unique_ptr<arca::TArcaTable> Open(const std::string& name) {
    auto table = std::make_unique<arca::TArcaTable>();
    table->SetDatabaseName(cSystemPath);
    table->SetTableName(name);
    return table;
  }
  // Strings of 60 characters; key is the primary index's field list.
  void Create(const std::string& name,
              std::vector<std::pair<std::string, platform::TFieldType>> fields,
              const std::string& key) {
    auto table = Open(name);
    for (const auto& [field, type] : fields)
      table->FieldDefs().Add(field, type, type == platform::ftString ? 60 : 0);
    table->IndexDefs().Add("PK", key, platform::ixPrimary | platform::ixUnique);
    table->CreateTable();
  }
  void Add(const std::string& name, const TRiga& values) {
    auto table = Open(name);
    table->Open();
    table->Append();
    for (const auto& [field, value] : values) table->FieldByName(field)->SetAsString(value);
    table->Post();
  }
  // Each row as the values of the named fields joined by spaces, in the table's order.
  std::vector<std::string> Rows(const std::string& name, std::vector<const char*> fields) {
    auto table = Open(name);
    table->Open();
    std::vector<std::string> rows;
    for (table->First(); !table->Eof(); table->Next()) {
      std::string row;
      for (const char* field : fields)
        row += std::string(row.empty() ? "" : " ") + table->FieldByName(field)->AsString();
      rows.push_back(row);
    }
    return rows;
  }
  QTemporaryDir Dir;
  platform::TDialogsRecorder Dialogs;
};

}  // namespace tessaro
