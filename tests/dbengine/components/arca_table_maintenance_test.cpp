/*
 * Covers the table component's work on whole tables: creating them from field and index
 * definitions, altering, copying, streaming, importing, exporting, renaming and deleting them. The
 * helpers build closed TArcaTable components on the test folder, and nothing is written until
 * CreateTable runs. Creating and deleting need the component closed, whereas copying and streaming
 * are done here through the open table. The last test joins the parts into one long run with
 * master and detail tables and with bookmarks that outlive the tables they were taken from.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/components/arca_table.h"
#include "dbengine/components/engine_error.h"
#include "platform/data/data_source.h"
#include "platform/data/database_error.h"
#include "platform/data/field.h"
#include "platform/rtl/streams.h"
#include "tests/dbengine/components/components_fixture.h"

namespace arca {
namespace {

using platform::EDatabaseError;
using platform::TVariant;
using test_support::ComponentsTest;

class TableMaintenanceTest : public ComponentsTest {
 protected:
  // Returns a closed component and does not require the table to exist, so it serves equally for
  // creating, opening and testing for existence.
  std::unique_ptr<TArcaTable> Table(const std::string& Name) {
    auto table = std::make_unique<TArcaTable>();
    table->SetDatabaseName(Folder());
    table->SetTableName(Name);
    return table;
  }
  // An entity table of a practice: IDUNICO, NOME, ORDINE, ordered by ORDINE.
  std::unique_ptr<TArcaTable> Entity(const std::string& Name) {
    auto table = Table(Name);
    table->FieldDefs().Add("IDUNICO", platform::ftAutoInc);
    table->FieldDefs().Add("NOME", platform::ftString, 60);
    table->FieldDefs().Add("ORDINE", platform::ftInteger);
    table->FieldDefs().Add("NOTE", platform::ftMemo);
    // The primary index has no name, while the second one is named like its field, which is how
    // PracticeRoad selects it.
    table->IndexDefs().Add("", "IDUNICO", platform::ixPrimary | platform::ixUnique);
    table->IndexDefs().Add("ORDINE", "ORDINE", 0);
    return table;
  }
  // The table must be open. IDUNICO is left to the auto-increment, and ORDINE is taken from the
  // row count, so rows added one after another sort in the order they were added.
  static void AddRow(TArcaTable& Table, const std::string& Name) {
    Table.Append();
    Table.FieldByName("NOME")->SetAsString(Name);
    Table.FieldByName("ORDINE")->SetAsInteger(Table.RecordCount() + 1);
    Table.Post();
  }
};

TEST_F(TableMaintenanceTest, CreateTablePutsThePrimaryFirstAndRefusesTwo) {
  auto table = Table("SOGGETTI");
  table->FieldDefs().Add("IDUNICO", platform::ftAutoInc);
  table->FieldDefs().Add("NOME", platform::ftString, 60);
  table->IndexDefs().Add("ByNome", "NOME", platform::ixCaseInsensitive);
  table->IndexDefs().Add("Chiave", "IDUNICO", platform::ixPrimary | platform::ixUnique);
  table->IndexDefs().Add("Altra", "NOME;IDUNICO", platform::ixPrimary);
  // Two primary definitions, neither of them first.
  try {
    table->CreateTable();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Only one primary index allowed per table");
  }
  // The definitions are checked before anything is written, so the refused call leaves no table
  // behind.
  EXPECT_FALSE(table->Exists());
  // Clears the primary option of "Altra", which becomes an ordinary index and leaves "Chiave" as
  // the only primary.
  table->IndexDefs().Items(2)->SetOptions(0);
  // The 3 and the 7 come back below as the major and minor user version.
  table->CreateTable(0, 3, 7);
  EXPECT_TRUE(table->Exists());
  EXPECT_EQ(table->Database(), nullptr);
  // Read from the closed table's header, then from the open table.
  EXPECT_EQ(table->UserMajorVersion(), 3);
  EXPECT_EQ(table->UserMinorVersion(), 7);
  // Reading the versions of a closed table must not leave it attached to a database.
  EXPECT_EQ(table->Database(), nullptr);
  table->Open();
  EXPECT_EQ(table->UserMajorVersion(), 3);
  table->IndexDefs().Update();
  ASSERT_EQ(table->IndexDefs().Count(), 3);
  // "Chiave" was defined second but is stored first as the primary index. The other two keep their
  // relative order behind it.
  EXPECT_EQ(table->IndexDefs().Items(0)->Fields(), "IDUNICO");
  EXPECT_NE(table->IndexDefs().Items(0)->Options() & platform::ixPrimary, 0);
  EXPECT_EQ(table->IndexDefs().Items(1)->Name(), "ByNome");
  EXPECT_EQ(table->IndexDefs().Items(2)->Fields(), "NOME;IDUNICO");
  // Structure changes need a closed table.
  EXPECT_THROW(table->CreateTable(), EDatabaseError);
  EXPECT_THROW(table->DeleteTable(), EDatabaseError);
  table->Close();

  auto unnamed = std::make_unique<TArcaTable>();
  unnamed->SetDatabaseName(Folder());
  // Without a table name Exists simply answers false, while Open raises an error.
  EXPECT_FALSE(unnamed->Exists());
  EXPECT_THROW(unnamed->Open(), EDatabaseError);
}

TEST_F(TableMaintenanceTest, AlterCopyStreamEmptyTransferRenameAndDelete) {
  auto table = Entity("CORSI");
  table->CreateTable();
  table->Open();
  AddRow(*table, "Privacy di base");
  table->Close();

  // A new field (FieldNo 0) takes the number above the highest; the data stays.
  table->FieldDefs().Update();
  table->FieldDefs().Add("DATA", platform::ftDate);
  table->AlterTable(0, 2, 0, false, {}, {}, 4096, 512, -1, {}, nullptr, {}, {}, true);
  // The entity has four fields numbered 1 to 4, so DATA, at index 4, gets number 5.
  EXPECT_EQ(table->FieldDefs().Items(4)->FieldNo(), 5);
  EXPECT_EQ(table->UserMajorVersion(), 2);
  table->Open();
  EXPECT_EQ(table->FieldByName("NOME")->AsString(), "Privacy di base");
  EXPECT_TRUE(table->FieldByName("DATA")->IsNull());
  table->Close();
  table->SetExclusive(true);
  table->Open();
  // Copy, stream, empty, reload, export and import through the open table.
  table->CopyTable(Folder(), "COPIA", true);
  platform::TMemoryStream stream;
  // Stale bytes in the stream have to be replaced by the saved image, or the later load would
  // start on them.
  stream.WriteBuffer("old", 3);
  table->SaveToStream(stream);
  EXPECT_GT(stream.Size(), 3);
  // Emptying comes after saving and before loading, so the single row counted afterwards can only
  // come from the stream.
  table->EmptyTable();
  EXPECT_TRUE(table->IsEmpty());
  EXPECT_EQ(table->RecordCount(), 0);
  table->LoadFromStream(stream);
  EXPECT_EQ(table->RecordCount(), 1);
  EXPECT_EQ(table->FieldByName("NOME")->AsString(), "Privacy di base");
  const std::string text = Folder() + "/corsi.txt";
  table->ExportTable(text, ',', true, nullptr, "yyyy-mm-dd", "hh:nn", '.');
  table->Close();
  auto copy = Table("COPIA");
  EXPECT_EQ(copy->UserMajorVersion(), 2);
  // Removes the row that came with the copy, so that the count of 1 below is the work of the
  // import alone. Both calls run on the closed table.
  copy->EmptyTable();
  copy->ImportTable(text, ',', true, nullptr, "yyyy-mm-dd", "hh:nn", '.');
  copy->Open();
  EXPECT_EQ(copy->RecordCount(), 1);
  EXPECT_EQ(copy->FieldByName("NOME")->AsString(), "Privacy di base");
  copy->Close();
  table->OptimizeTable("ORDINE", true);
  EXPECT_TRUE(table->VerifyTable());

  // The extension is cut off, and the component itself takes the new name, so the calls after this
  // already address FORMAZIONE.
  table->RenameTable("FORMAZIONE.dat");
  EXPECT_EQ(table->TableName(), "FORMAZIONE");
  EXPECT_TRUE(table->Exists());
  EXPECT_FALSE(Table("CORSI")->Exists());
  // A table in use cannot be deleted.
  auto other = Table("FORMAZIONE");
  other->Open();
  // The component is closed here, and the refusal comes from the engine because another component
  // holds the table open.
  EXPECT_THROW(table->DeleteTable(), EArcaEngineError);
  other->Close();
  table->DeleteTable();
  EXPECT_FALSE(table->Exists());
}

TEST_F(TableMaintenanceTest, TableNameWithAFolderSetsTheDatabase) {
  TArcaTable table;
  // The part up to the last slash becomes the database name, slash included, and the rest becomes
  // the table name.
  table.SetTableName(Folder() + "/SOGGETTI");
  EXPECT_EQ(table.TableName(), "SOGGETTI");
  EXPECT_EQ(table.DatabaseName(), Folder() + "/");
}

// The road of a practice: nine tables made from definitions and two link tables, opened with the
// link tables as details of their entities, edited, posted, closed and reopened at the bookmarks
// kept before closing.
TEST_F(TableMaintenanceTest, PracticeRoad) {
  // The order matters: positions 1 and 6, SOGGETTI and RISCHI, are used below as the masters of
  // the link tables.
  const std::vector<std::string> names = {"DATI",     "SOGGETTI", "LUOGHI",
                                          "SOFTWARE", "HARDWARE", "TRATTAMENTI",
                                          "RISCHI",   "CORSI",    "SCADENZE"};
  for (const std::string& name : names) Entity(name)->CreateTable();
  for (const std::string& link : {std::string("IDSOGGETTI"), std::string("IDRISCHI")}) {
    auto table = Table(link);
    table->FieldDefs().Add("ID", platform::ftInteger);
    table->FieldDefs().Add("IDALTRO", platform::ftString, 20);
    table->FieldDefs().Add("SELEZIONATO", platform::ftBoolean);
    // ID comes first in the key because the link to the master goes through it. IDALTRO then tells
    // apart the several links of one master row.
    table->IndexDefs().Add("", "ID;IDALTRO", platform::ixPrimary | platform::ixUnique);
    table->CreateTable();
  }

  std::vector<std::unique_ptr<TArcaTable>> tables;
  // Declared outside the loop because the bookmarks taken in the first round are used on newly
  // opened tables in the second.
  std::vector<platform::TBookmark> marks;
  for (int round = 0; round < 2; ++round) {
    for (const std::string& name : names) {
      auto table = Table(name);
      // Both rounds open with the same index, so a bookmark is used under the order it was taken
      // in.
      table->SetIndexName("ORDINE");
      table->Open();
      tables.push_back(std::move(table));
    }
    platform::TDataSource subjects(nullptr);
    platform::TDataSource risks(nullptr);
    subjects.SetDataSet(tables[1].get());
    risks.SetDataSet(tables[6].get());
    auto subjectLinks = Table("IDSOGGETTI");
    // The master's IDUNICO is matched with ID, the leading field of the link table's primary
    // index.
    subjectLinks->SetMasterFields("IDUNICO");
    subjectLinks->SetMasterSource(&subjects);
    subjectLinks->Open();
    auto riskLinks = Table("IDRISCHI");
    riskLinks->SetMasterFields("IDUNICO");
    riskLinks->SetMasterSource(&risks);
    riskLinks->Open();

    if (round == 0) {
      for (auto& table : tables) {
        for (const char* row : {"Primo", "Secondo", "Terzo"}) AddRow(*table, row);
        // First and Next lead to the second of the three rows. That row is edited and bookmarked,
        // and the master stays on it for the links added below.
        table->First();
        table->Next();
        table->Edit();
        table->FieldByName("NOME")->SetAsString(table->TableName() + " modificato");
        table->Post();
        marks.push_back(table->GetBookmark());
      }
      // ID is not set here: a row appended to a detail takes it from the master's current row,
      // which the check after the loop confirms.
      for (auto* links : {subjectLinks.get(), riskLinks.get()})
        for (const char* other : {"7", "8"}) {
          links->Append();
          links->FieldByName("IDALTRO")->SetAsString(other);
          links->Post();
        }
      EXPECT_EQ(subjectLinks->FieldByName("ID")->AsInteger(),
                tables[1]->FieldByName("IDUNICO")->AsInteger());
    } else {
      for (size_t i = 0; i < tables.size(); ++i) {
        // Moving a master to its bookmark also moves its detail, so both link tables show the two
        // rows added in the first round.
        tables[i]->GotoBookmark(marks[i]);
        EXPECT_EQ(tables[i]->FieldByName("NOME")->AsString(),
                  tables[i]->TableName() + " modificato");
      }
      EXPECT_EQ(subjectLinks->RecordCount(), 2);
      EXPECT_EQ(riskLinks->RecordCount(), 2);
      // The links were added to the second row of SOGGETTI, so on the first row the detail has to
      // be empty.
      tables[1]->First();
      EXPECT_EQ(subjectLinks->RecordCount(), 0);
    }
    // The details are closed before their masters, so that no link follows a table that is going
    // away.
    subjectLinks->Close();
    riskLinks->Close();
    for (auto& table : tables) table->Close();
    // The next round fills the list again, and positions 1 and 6 must then be the new tables and
    // not the closed ones.
    tables.clear();
  }
}

}  // namespace
}  // namespace arca
