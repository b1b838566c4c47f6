// Fixture of the dataset tests on one small table: ITEMS (ID integer, primary key; NOME string 20)
// holding 1 "item1", 2 "item2", 3 "item3", open in Items.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/arca_table.h"
#include "platform/data/field.h"
#include "tests/dbengine/components/components_fixture.h"

namespace arca::test_support {

class ItemsTableTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    auto table = Table();
    table->FieldDefs().Add("ID", platform::ftInteger);
    table->FieldDefs().Add("NOME", platform::ftString, 20);
    table->IndexDefs().Add("PK", "ID", platform::ixPrimary | platform::ixUnique);
    AddIndexes(*table);
    table->CreateTable();
    Items = Table();
    Items->Open();
    for (int id : {1, 2, 3}) Add(*Items, id, "item" + std::to_string(id));
  }
  void TearDown() override {
    Items.reset();
    ComponentsTest::TearDown();
  }
  // Further index definitions of the table.
  virtual void AddIndexes(TArcaTable&) {}

  // Another component on ITEMS, closed.
  std::unique_ptr<TArcaTable> Table() {
    auto table = std::make_unique<TArcaTable>();
    table->SetDatabaseName(Folder());
    table->SetTableName("ITEMS");
    return table;
  }
  static void Add(TArcaTable& Table, int Id, const std::string& Name) {
    Table.Append();
    Table.FieldByName("ID")->SetAsInteger(Id);
    Table.FieldByName("NOME")->SetAsString(Name);
    Table.Post();
  }

  // "id:name" of every record the dataset shows.
  static std::vector<std::string> Rows(TArcaDataSet& DataSet) {
    std::vector<std::string> rows;
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
      rows.push_back(DataSet.FieldByName("ID")->AsString() + ":" +
                     DataSet.FieldByName("NOME")->AsString());
    return rows;
  }

  std::unique_ptr<TArcaTable> Items;
};

}  // namespace arca::test_support
