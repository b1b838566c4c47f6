/*
 * Drives the table component over real tables in the fixture's fresh folder: master-detail links,
 * ranges, key searches, index choice, Locate and Lookup, index rebuilding and cursor
 * synchronisation. Table() hands out closed components bound to that folder, CreateRisks and
 * CreatePlaces write the rows, and the tests then open components of their own on the same tables.
 * Expected values rest on the insertion order, because it fixes the autoincrement keys. Column()
 * walks whatever the current range shows and ends on the first row, so position checks must come
 * before it or reposition afterwards.
 */
#include "dbengine/components/arca_table.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/data/data_source.h"
#include "platform/data/database_error.h"
#include "platform/data/field.h"
#include "tests/dbengine/components/components_fixture.h"

namespace arca {
namespace {

using platform::EDatabaseError;
using platform::TVariant;
using platform::TVariantArray;
using test_support::ComponentsTest;

class TableTest : public ComponentsTest {
 protected:
  // The component comes back closed, so index, master link and exclusive mode can still be set
  // before Open. The caller owns it.
  std::unique_ptr<TArcaTable> Table(const std::string& Name) {
    auto table = std::make_unique<TArcaTable>();
    table->SetDatabaseName(Folder());
    table->SetTableName(Name);
    return table;
  }
  // RISCHI keyed IDUNICO; IDRISCHI keyed ID;IDRISCHIO (the risk's IDUNICO as text).
  void CreateRisks() {
    auto master = Table("RISCHI");
    master->FieldDefs().Add("IDUNICO", platform::ftAutoInc);
    master->FieldDefs().Add("NOME", platform::ftString, 40);
    master->IndexDefs().Add("PK", "IDUNICO", platform::ixPrimary | platform::ixUnique);
    master->CreateTable();
    auto detail = Table("IDRISCHI");
    detail->FieldDefs().Add("ID", platform::ftInteger);
    detail->FieldDefs().Add("IDRISCHIO", platform::ftString, 20);
    detail->FieldDefs().Add("SELEZIONATO", platform::ftBoolean);
    detail->IndexDefs().Add("PK", "ID;IDRISCHIO", platform::ixPrimary | platform::ixUnique);
    detail->CreateTable();
    master->Open();
    // IDUNICO is never assigned: the autoincrement numbers the three rows 1, 2 and 3, and the ID
    // values of the detail rows below rely on that.
    for (const char* name : {"Furto", "Incendio", "Allagamento"}) {
      master->Append();
      master->FieldByName("NOME")->SetAsString(name);
      master->Post();
    }
    detail->Open();
    // Risks 1, 2 and 3 get two, one and three rows, so a detail's record count alone shows which
    // master row it follows.
    for (const auto& [id, other] : std::vector<std::pair<int, std::string>>{
             {1, "10"}, {1, "11"}, {2, "20"}, {3, "30"}, {3, "31"}, {3, "32"}}) {
      detail->Append();
      detail->FieldByName("ID")->SetAsInteger(id);
      detail->FieldByName("IDRISCHIO")->SetAsString(other);
      detail->Post();
    }
  }
  static std::vector<std::string> Column(TArcaTable& Table, const std::string& Field) {
    std::vector<std::string> values;
    for (Table.First(); !Table.Eof(); Table.Next())
      values.push_back(Table.FieldByName(Field)->AsString());
    // Leaves the table on a known row, not at Eof.
    Table.First();
    return values;
  }
};

TEST_F(TableTest, DetailFollowsItsMasterAndLetsGoOfItWhenTheLinkEnds) {
  CreateRisks();
  auto master = Table("RISCHI");
  master->SetIndexFieldNames("IDUNICO");
  master->Open();
  // Declared between the two tables, so destruction runs detail, source, master and neither link
  // outlives the object it points to.
  platform::TDataSource source(nullptr);
  source.SetDataSet(master.get());
  auto detail = Table("IDRISCHI");
  detail->SetIndexFieldNames("ID;IDRISCHIO");
  // Master fields pair by position with the leading fields of the detail index: IDUNICO with ID.
  // IDRISCHIO stays unlinked and only orders the rows within one ID.
  detail->SetMasterFields("IDUNICO");
  detail->SetMasterSource(&source);
  detail->Open();

  master->First();
  EXPECT_EQ(Column(*detail, "IDRISCHIO"), (std::vector<std::string>{"10", "11"}));
  master->Next();
  // Nothing is called on the detail after the master moves; the link itself sets the new range and
  // puts the detail on its first row.
  EXPECT_EQ(detail->FieldByName("IDRISCHIO")->AsString(), "20");
  EXPECT_EQ(detail->RecordCount(), 1);
  master->Next();
  EXPECT_EQ(detail->FieldByName("IDRISCHIO")->AsString(), "30");
  EXPECT_EQ(detail->RecordCount(), 3);

  // An append takes the link field from the master.
  master->Prior();
  // The master is back on IDUNICO 2, so the new row must be stored as 2;21 although ID is not
  // assigned here.
  detail->Append();
  detail->FieldByName("IDRISCHIO")->SetAsString("21");
  detail->Post();
  EXPECT_EQ(detail->FieldByName("ID")->AsInteger(), 2);
  EXPECT_EQ(Column(*detail, "IDRISCHIO"), (std::vector<std::string>{"20", "21"}));

  // No master fields: every row.
  detail->SetMasterFields("");
  EXPECT_FALSE(detail->Ranged());
  // Seven is the six seeded rows plus the appended 21. Linking again gives 2, because the master
  // is still on IDUNICO 2.
  EXPECT_EQ(detail->RecordCount(), 7);
  detail->SetMasterFields("IDUNICO");
  EXPECT_EQ(detail->RecordCount(), 2);

  // Detached and reattached.
  detail->SetMasterSource(nullptr);
  EXPECT_EQ(detail->RecordCount(), 7);
  detail->SetMasterSource(&source);
  EXPECT_EQ(Column(*detail, "IDRISCHIO"), (std::vector<std::string>{"20", "21"}));

  // A disabled or closed master lets go too.
  source.SetEnabled(false);
  // Only the range goes away: the detail stays open and shows all seven rows, and enabling the
  // source brings back the two rows of risk 2.
  EXPECT_EQ(detail->RecordCount(), 7);
  source.SetEnabled(true);
  EXPECT_EQ(detail->RecordCount(), 2);
  master->Close();
  EXPECT_EQ(detail->RecordCount(), 7);

  std::vector<platform::TField*> masterFields;
  std::vector<platform::TField*> detailFields;
  master->Open();
  detail->GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1u);
  EXPECT_EQ(masterFields[0]->FieldName(), "IDUNICO");
  // The two lists differ in length: the master side holds only the linked field, the detail side
  // every field of the active index, linked or not.
  ASSERT_EQ(detailFields.size(), 2u);
  EXPECT_EQ(detailFields[1]->FieldName(), "IDRISCHIO");
  // The source already reads from master, so this would make the table its own master.
  EXPECT_THROW(master->SetMasterSource(&source), EDatabaseError);
}

TEST_F(TableTest, SetRangeTwiceStaysAndCancelRangeShowsEverything) {
  CreateRisks();
  auto detail = Table("IDRISCHI");
  detail->Open();
  // No index was chosen, so the primary key ID;IDRISCHIO is in force, and one value bounds ID
  // alone: rows 30, 31 and 32.
  detail->SetRange({TVariant(3)}, {TVariant(3)});
  EXPECT_TRUE(detail->Ranged());
  EXPECT_EQ(detail->FieldByName("IDRISCHIO")->AsString(), "30");
  detail->Next();
  // Setting the range already in force must not move the cursor, so it stays on 31. After
  // CancelRange the same values count as a new range and the cursor goes to its first row, 30.
  detail->SetRange({TVariant(3)}, {TVariant(3)});
  EXPECT_EQ(detail->FieldByName("IDRISCHIO")->AsString(), "31");
  detail->CancelRange();
  EXPECT_FALSE(detail->Ranged());
  EXPECT_EQ(detail->FieldByName("IDRISCHIO")->AsString(), "31");
  EXPECT_EQ(detail->RecordCount(), 6);
  detail->SetRange({TVariant(3)}, {TVariant(3)});
  EXPECT_EQ(detail->FieldByName("IDRISCHIO")->AsString(), "30");
  EXPECT_EQ(detail->RecordCount(), 3);

  // The same through the key-editing operations.
  detail->SetRangeStart();
  // In key editing the assignment goes to the range's start key, not to the current record.
  detail->FieldByName("ID")->SetAsInteger(1);
  detail->SetRangeEnd();
  detail->FieldByName("ID")->SetAsInteger(2);
  // Limits the comparison to ID. Compared in full, an end key of ID 2 with an empty IDRISCHIO
  // would sort before 2;20 and shut that row out.
  detail->SetKeyFieldCount(1);
  detail->ApplyRange();
  EXPECT_EQ(Column(*detail, "IDRISCHIO"), (std::vector<std::string>{"10", "11", "20"}));
  // ApplyRange has ended key editing, and the count can only be read during it.
  EXPECT_THROW(detail->KeyFieldCount(), EDatabaseError);
}

// Adds a table whose rows sort differently under each index. By PADRE;ORDINE they run Sede,
// Filiale, Rossini, Magazzino, ROSSI; by NOME without case Filiale, Magazzino, ROSSI, Rossini,
// Sede; by primary key in insertion order.
class IndexTable : public TableTest {
 protected:
  // PADRE2 is indexed first so that a plain prefix compare would take it for PADRE.
  void CreatePlaces() {
    auto table = Table("LUOGHI");
    table->FieldDefs().Add("IDUNICO", platform::ftAutoInc);
    table->FieldDefs().Add("PADRE", platform::ftInteger);
    table->FieldDefs().Add("PADRE2", platform::ftInteger);
    table->FieldDefs().Add("ORDINE", platform::ftInteger);
    table->FieldDefs().Add("NOME", platform::ftString, 30);
    // Left empty in each row; it is there so that Locate can be seen to refuse a blob field.
    table->FieldDefs().Add("NOTE", platform::ftMemo);
    table->IndexDefs().Add("PK", "IDUNICO", platform::ixPrimary | platform::ixUnique);
    table->IndexDefs().Add("ByPadre2", "PADRE2", 0);
    table->IndexDefs().Add("ByPadreOrdine", "PADRE;ORDINE", 0);
    table->IndexDefs().Add("ByNome", "NOME", platform::ixCaseInsensitive);
    table->CreateTable();
    table->Open();
    const std::vector<std::tuple<int, int, std::string>> rows = {
        {0, 1, "Sede"}, {1, 1, "Rossini"}, {1, 2, "Magazzino"}, {0, 2, "Filiale"}, {5, 0, "ROSSI"}};
    for (const auto& [padre, ordine, nome] : rows) {
      table->Append();
      table->FieldByName("PADRE")->SetAsInteger(padre);
      // A 0 leaves ORDINE null. Only ROSSI has this, and the Locate case giving one value for two
      // fields depends on it.
      if (ordine != 0) table->FieldByName("ORDINE")->SetAsInteger(ordine);
      // Keeps the two columns apart: PADRE 1 is stored with PADRE2 99, so searching the wrong
      // index for 1 finds nothing.
      table->FieldByName("PADRE2")->SetAsInteger(100 - padre);
      table->FieldByName("NOME")->SetAsString(nome);
      table->Post();
    }
  }
};

TEST_F(IndexTable, IndexFieldNamesTakesTheExactListOrAPrefixBeforeASemicolon) {
  CreatePlaces();
  auto table = Table("LUOGHI");
  table->Open();
  struct Case {
    const char* fields;
    const char* index;
  };
  // The lower-case padre2 checks that field names match without regard to case, while the property
  // returns the text as given. IDUNICO resolves to an empty name because the primary index has
  // none.
  for (const Case& c : {Case{"PADRE;ORDINE", "ByPadreOrdine"}, Case{"PADRE", "ByPadreOrdine"},
                        Case{"padre2", "ByPadre2"}, Case{"IDUNICO", ""}}) {
    table->SetIndexFieldNames(c.fields);
    EXPECT_EQ(table->IndexFieldNames(), c.fields);
    EXPECT_EQ(table->IndexName(), "");
    EXPECT_EQ(table->Handle()->IndexName(), c.index) << c.fields;
  }
  // ORDINE belongs to an index but does not lead it, so no index can serve it.
  EXPECT_THROW(table->SetIndexFieldNames("ORDINE"), EDatabaseError);
  // A new index keeps the current record.
  table->First();
  table->SetIndexName("ByNome");
  EXPECT_EQ(table->IndexFieldNames(), "");
  // Sede comes last by name; had the switch gone to the first row, this would read Filiale.
  EXPECT_EQ(table->FieldByName("NOME")->AsString(), "Sede");
  table->First();
  EXPECT_EQ(table->FieldByName("NOME")->AsString(), "Filiale");

  // A range with one value on PADRE;ORDINE: every record of that PADRE.
  table->SetIndexFieldNames("PADRE;ORDINE");
  table->SetRange({TVariant(1)}, {TVariant(1)});
  EXPECT_EQ(Column(*table, "NOME"), (std::vector<std::string>{"Rossini", "Magazzino"}));
  table->CancelRange();

  // A key that misses keeps the row; a hit moves to it.
  table->Last();
  const std::string last = table->FieldByName("NOME")->AsString();
  EXPECT_FALSE(table->FindKey({TVariant(99)}));
  EXPECT_EQ(table->FieldByName("NOME")->AsString(), last);
  EXPECT_TRUE(table->FindKey({TVariant(1), TVariant(2)}));
  EXPECT_EQ(table->FieldByName("NOME")->AsString(), "Magazzino");
  // No row has PADRE 2, so the search stops at the next greater key, 5, which is ROSSI.
  table->FindNearest({TVariant(2)});
  EXPECT_EQ(table->FieldByName("NOME")->AsString(), "ROSSI");
  // Three values are more than the two fields of the index can take.
  EXPECT_THROW(table->FindKey({TVariant(1), TVariant(2), TVariant(3)}), EDatabaseError);
  table->SetKey();
  table->FieldByName("PADRE")->SetAsInteger(0);
  table->FieldByName("ORDINE")->SetAsInteger(2);
  EXPECT_TRUE(table->GotoKey());
  EXPECT_EQ(table->FieldByName("NOME")->AsString(), "Filiale");
  // A cancelled key edit leaves the key as it was.
  table->EditKey();
  table->FieldByName("ORDINE")->SetAsInteger(1);
  table->Cancel();
  // Moves to Sede first, so the hit is a real move. Had the cancelled edit survived, the key would
  // be 0;1 and find Sede instead of Filiale.
  table->First();
  EXPECT_TRUE(table->GotoKey());
  EXPECT_EQ(table->FieldByName("NOME")->AsString(), "Filiale");
  table->SetKey();
  // NOME is not in the active index, so it cannot be part of the key being edited.
  EXPECT_THROW(table->FieldByName("NOME")->SetAsString("x"), EDatabaseError);
  table->Cancel();
}

TEST_F(IndexTable, LocateFindsTheSameRecordsWithAnIndexAndByAScan) {
  CreatePlaces();
  auto table = Table("LUOGHI");
  table->Open();
  struct Case {
    const char* fields;
    TVariant values;
    platform::TLocateOptions options;
    const char* expected;  // empty: not found
  };
  // ROSSI is the decoy: a partial "Ross" skips it by case, and "rossin" is longer than it.
  // "Rossinis" finds nothing because the stored value must begin with the searched text, not the
  // reverse. With several fields, the partial match applies to the text "fil" while PADRE must
  // still equal 0.
  const std::vector<Case> cases = {
      {"NOME", TVariant("Rossini"), 0, "Rossini"},
      {"NOME", TVariant("rossini"), 0, ""},
      {"NOME", TVariant("rossini"), platform::loCaseInsensitive, "Rossini"},
      {"NOME", TVariant("Ross"), platform::loPartialKey, "Rossini"},
      {"NOME", TVariant("rossin"), platform::loPartialKey | platform::loCaseInsensitive, "Rossini"},
      {"NOME", TVariant("Rossinis"), platform::loPartialKey, ""},
      // One value on two fields: the second searched for its empty value.
      {"PADRE;ORDINE", TVariant(5), 0, "ROSSI"},
      {"PADRE;ORDINE", TVariant(TVariantArray{TVariant(1), TVariant(2)}), 0, "Magazzino"},
      {"PADRE;NOME", TVariant(TVariantArray{TVariant(0), TVariant("fil")}),
       platform::loPartialKey | platform::loCaseInsensitive, "Filiale"},
  };
  // The second pass repeats the cases with both matching indexes gone; the results must not
  // change.
  for (bool indexed : {true, false}) {
    if (!indexed) {
      table->Close();
      table->DeleteIndex("ByNome");
      table->DeleteIndex("ByPadreOrdine");
      table->Open();
    }
    for (const Case& c : cases) {
      // Starts each case on Sede, so a miss can be seen to leave the cursor where it was.
      table->First();
      const bool found = table->Locate(c.fields, c.values, c.options);
      EXPECT_EQ(found, *c.expected != 0) << c.fields << " indexed " << indexed;
      EXPECT_EQ(table->FieldByName("NOME")->AsString(), found ? c.expected : "Sede");
      const TVariant looked = table->Lookup(c.fields, c.values, "NOME");
      // Lookup takes no options and compares exactly, so the cases that Locate meets only through
      // partial or case-insensitive matching must give null.
      if (c.options == 0 && found)
        EXPECT_EQ(looked.AsString(), c.expected);
      else
        EXPECT_TRUE(looked.IsNull()) << c.fields;
    }
  }
  try {
    table->Locate("NOTE", TVariant("x"), 0);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Blob field 'NOTE' not allowed in locate or lookup");
  }
  EXPECT_THROW(table->Locate("MANCA", TVariant(1), 0), EDatabaseError);
  EXPECT_TRUE(table->Lookup("NOME", TVariant("nessuno"), "IDUNICO").IsNull());
}

TEST_F(IndexTable, IndexesAddedAndDeletedOnTheOpenTableRebuildItsLayout) {
  CreatePlaces();
  struct Case {
    const char* name;
    const char* fields;
    const char* drop;
  };
  // In turn: the active index dropped by name, the same one reached through its field, the primary
  // index active by default, and the primary index chosen by field. AddIndex restores what was
  // dropped, so the next case finds the table as before.
  for (const Case& c : {Case{"ByNome", "", "ByNome"}, Case{"", "NOME", "ByNome"}, Case{"", "", ""},
                        Case{"", "IDUNICO", ""}}) {
    // The primary index is unnamed.
    const bool primary = *c.drop == 0;
    auto table = Table("LUOGHI");
    table->SetExclusive(true);
    table->SetIndexName(c.name);
    // An empty list is skipped so that it cannot disturb the index name set just above.
    if (*c.fields != 0) table->SetIndexFieldNames(c.fields);
    table->Open();
    table->Last();
    table->DeleteIndex(c.drop);
    // The bookmark layout depends on the active index, so the component's size must keep step with
    // the cursor's after each change.
    EXPECT_EQ(table->BookmarkSize(), table->Handle()->BookmarkSize()) << c.drop;
    EXPECT_EQ(Column(*table, "NOME").size(), 5u);
    table->AddIndex(
        c.drop, primary ? "IDUNICO" : "NOME",
        primary ? platform::ixPrimary | platform::ixUnique : platform::ixCaseInsensitive);
    EXPECT_EQ(table->BookmarkSize(), table->Handle()->BookmarkSize());
    table->SetIndexName(c.drop);
    table->Last();
    // Column then leaves the table on its first row, so returning to the last one, ROSSI by
    // primary key or Sede by name, is the bookmark's work.
    const platform::TBookmark mark = table->GetBookmark();
    EXPECT_EQ(Column(*table, "NOME").size(), 5u);
    table->GotoBookmark(mark);
    EXPECT_EQ(table->FieldByName("NOME")->AsString(), primary ? "ROSSI" : "Sede");
    table->Close();
  }
}

TEST_F(IndexTable, GotoCurrentFollowsAnotherComponentOnTheSameTable) {
  CreatePlaces();
  auto first = Table("LUOGHI");
  first->Open();
  // The different case still names the same table, which GotoCurrent requires.
  auto second = Table("luoghi");
  second->SetIndexName("ByNome");
  second->Open();
  first->Locate("NOME", TVariant("Magazzino"), 0);
  second->GotoCurrent(*first);
  EXPECT_EQ(second->FieldByName("NOME")->AsString(), "Magazzino");
  // The cursor moves to the same record but keeps its own order: after Magazzino comes ROSSI by
  // name, where the primary key would give Filiale.
  second->Next();
  EXPECT_EQ(second->FieldByName("NOME")->AsString(), "ROSSI");
  CreateRisks();
  auto other = Table("RISCHI");
  other->Open();
  EXPECT_THROW(other->GotoCurrent(*first), EDatabaseError);
}

}  // namespace
}  // namespace arca
