// The seed tables written as engine tables: the shipped archive table by table against its
// sources, and a small source for keys, the counter and every kind of value.
#include "tools/archive_seed/archive_writer.h"

#include <gtest/gtest.h>

#include <set>

#include "dbengine/components/arca_engine.h"
#include "dbengine/components/arca_table.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"
#include "tests/dbengine/support/file_test_folder.h"
#include "tools/archive_seed/archive_sources.h"
#include "tools/archive_seed/seed_parser.h"

namespace archive_seed {
namespace {

// Starts the engine before each test and ends it afterwards. Tables from Open are locals of the
// test body, so they are destroyed before TearDown finalizes the engine.
class ArchiveWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    arca::InitializeEngineInstance();
    ASSERT_TRUE(FFolder.Valid());
  }
  void TearDown() override { arca::FinalizeEngineInstance(); }

  // Opens a table from the test folder through the engine, so the checks see what was stored and
  // not the seed data in memory.
  std::unique_ptr<arca::TArcaTable> Open(const std::string& name) {
    auto table = std::make_unique<arca::TArcaTable>();
    table->SetDatabaseName(FFolder.Path());
    table->SetTableName(name);
    table->Open();
    return table;
  }

  arca::TFileTestFolder FFolder;
};

// A row as text: each field's value, "<null>" for NULL.
std::string RowText(const SeedTable& seed, const SeedRow& row) {
  // Must give exactly the text that the overload for stored rows builds from AsString, including
  // "True" and "False" for flags. A kind without a branch here, such as a date, a float or an
  // unresolved reference, fails the test instead of being compared wrongly.
  std::string text;
  for (const Value& value : row.Values) {
    if (const auto* item = std::get_if<std::string>(&value))
      text += *item;
    else if (const auto* number = std::get_if<int32_t>(&value))
      text += std::to_string(*number);
    else if (const auto* flag = std::get_if<bool>(&value))
      text += *flag ? "True" : "False";
    else if (std::holds_alternative<std::monostate>(value))
      text += "<null>";
    else
      ADD_FAILURE() << seed.Layout.Name << " line " << row.Line << ": unexpected value kind";
    // The mark after each value keeps neighbours apart: "ab" and "c" give "ab|c|", not the text of
    // "a" and "bc".
    text += "|";
  }
  return text;
}

// Describes the record the table currently stands on, so the caller moves through the table.
std::string RowText(const arca::TArcaTable& table) {
  std::string text;
  for (const platform::TField* field : table.Fields())
    text += (field->IsNull() ? std::string("<null>") : field->AsString()) + "|";
  return text;
}

TEST_F(ArchiveWriterTest, EveryShippedTableHoldsItsSourceRows) {
  const std::vector<SeedTable> tables = ReadArchiveSources(TESSARO_ARCHIVE_SOURCES);
  WriteArchiveTables(tables, FFolder.Path());
  for (const SeedTable& seed : tables) {
    SCOPED_TRACE(seed.Layout.Name);
    auto table = Open(seed.Layout.Name);
    EXPECT_EQ(table->UserMajorVersion(), seed.Layout.MajorVersion);
    EXPECT_EQ(table->UserMinorVersion(), seed.Layout.MinorVersion);
    // Stops this test on a wrong field count, since row texts of different widths would only add
    // confusing failures.
    ASSERT_EQ(table->FieldCount(), int32_t(seed.Layout.Fields.size()));
    // The engine may return rows in another order than the source. A multiset ignores the order
    // but still counts equal rows, which a plain set would merge.
    std::multiset<std::string> expected;
    for (const SeedRow& row : seed.Rows) expected.insert(RowText(seed, row));
    std::multiset<std::string> stored;
    for (table->First(); !table->Eof(); table->Next()) stored.insert(RowText(*table));
    EXPECT_EQ(stored, expected);
  }
}

TEST_F(ArchiveWriterTest, KeysAsGivenTheCounterAfterTheHighestAndEveryKindOfValue) {
  // The first row gives its own key, 7, and fills all fields but LOGO; the second has just a title
  // and leaves its key to the parser.
  const SeedTable seed = ParseSeedTable(
      "table PROVA\n"
      "version 2.1\n"
      "field IDUNICO auto-increment\n"
      "field NOME text(20)\n"
      "field QUANDO date\n"
      "field PESO float\n"
      "field NOTE memo\n"
      "field LOGO graphic\n"
      "index primary IDUNICO\n"
      "index PerNome NOME unique\n"
      "title NOME\n"
      "rows\n"
      "- IDUNICO: 7\n"
      "  NOME: Città\n"
      "  QUANDO: 2018-05-25\n"
      "  PESO: 1.5\n"
      "  NOTE: |\n"
      "    prima riga\n"
      "    seconda riga\n"
      "- Perché\n",
      "prova.txt");
  WriteArchiveTables({seed}, FFolder.Path());
  auto table = Open("PROVA");
  EXPECT_EQ(table->UserMajorVersion(), 2);
  EXPECT_EQ(table->UserMinorVersion(), 1);
  // The parser numbers the second row 8, right after the given 7, and the stored counter must
  // stand at this highest key.
  EXPECT_EQ(table->LastAutoIncValue(), 8);
  table->First();
  EXPECT_EQ(table->FieldByName("IDUNICO")->AsInteger(), 7);
  EXPECT_EQ(table->FieldByName("NOME")->AsString(), "Città");
  EXPECT_EQ(table->FieldByName("QUANDO")->AsDateTime(), platform::EncodeDate(2018, 5, 25));
  EXPECT_DOUBLE_EQ(table->FieldByName("PESO")->AsFloat(), 1.5);
  // The lines of the memo block are joined with CRLF, with no line break after the last one.
  EXPECT_EQ(table->FieldByName("NOTE")->AsString(), "prima riga\r\nseconda riga");
  EXPECT_TRUE(table->FieldByName("LOGO")->IsNull());
  // The primary index on IDUNICO puts 8 after 7, so the next record is "Perché".
  table->Next();
  EXPECT_EQ(table->FieldByName("IDUNICO")->AsInteger(), 8);
  EXPECT_EQ(table->FieldByName("NOME")->AsString(), "Perché");
  table->Append();
  table->FieldByName("NOME")->SetAsString("Nuovo");
  table->Post();
  // The engine goes on from the counter, 8, so a record added later cannot collide with a seeded
  // key.
  EXPECT_EQ(table->FieldByName("IDUNICO")->AsInteger(), 9);
  // The secondary index is unique.
  table->Append();
  // Repeats the name just posted, which breaks the unique index PerNome although the record would
  // get a new key.
  table->FieldByName("NOME")->SetAsString("Nuovo");
  EXPECT_ANY_THROW(table->Post());
  // The refused record is still being edited, so it is dropped before the table closes.
  table->Cancel();
}

TEST_F(ArchiveWriterTest, AnExistingTableIsRefused) {
  const SeedTable seed =
      ParseSeedTable("table PROVA\nfield NOME text(20)\nrows\n- NOME: uno\n", "prova.txt");
  WriteArchiveTables({seed}, FFolder.Path());
  // The table from the first call is still in the folder; writing again must raise an error
  // instead of replacing it.
  EXPECT_ANY_THROW(WriteArchiveTables({seed}, FFolder.Path()));
}

}  // namespace
}  // namespace archive_seed
