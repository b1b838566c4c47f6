// The archive database shipped in resources/archive: every source reads, every text fits its
// field in Windows-1252, and the rows have the shapes the program relies on.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "tools/archive_seed/archive_sources.h"
#include "tools/archive_seed/windows1252.h"

namespace archive_seed {
namespace {

// The sources are read once for the whole suite and shared through a static pointer. Tests must
// treat the tables as read-only, since a change would show up in the tests that run after it.
class ShippedArchive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tables_ = new std::vector<SeedTable>(ReadArchiveSources(TESSARO_ARCHIVE_SOURCES));
  }
  static void TearDownTestSuite() {
    delete tables_;
    tables_ = nullptr;
  }

  // The reference points into tables_ and holds until the suite is torn down. An unknown name
  // throws, which fails the calling test at once.
  static const SeedTable& Table(const std::string& name) {
    for (const SeedTable& table : *tables_)
      if (table.Layout.Name == name) return table;
    throw std::out_of_range("no table " + name);
  }

  // std::get throws when the value is null or of another type, so a wrongly typed field fails the
  // test and does not pass as 0.
  static int32_t Integer(const SeedTable& table, const SeedRow& row, std::string_view field) {
    return std::get<int32_t>(table.ValueOf(row, field));
  }
  // Null and non-text values come back as an empty string, so an emptiness check on the result
  // covers a missing text as well.
  static std::string Text(const SeedTable& table, const SeedRow& row, std::string_view field) {
    const std::string* text = std::get_if<std::string>(&table.ValueOf(row, field));
    return text == nullptr ? std::string() : *text;
  }

  static std::vector<SeedTable>* tables_;
};

std::vector<SeedTable>* ShippedArchive::tables_ = nullptr;

TEST_F(ShippedArchive, HoldsEveryArchiveTable) {
  // Comparing whole sets catches a table that is missing as well as one that was added without
  // being listed here.
  std::set<std::string> names;
  for (const SeedTable& table : *tables_) names.insert(table.Layout.Name);
  EXPECT_EQ(names, (std::set<std::string>{"AUTOUPDATE", "CARATTERISTICHE", "CATDATI", "DESTINATARI",
                                          "DOTAZIONI", "FINALITA", "IDSOFTWARE", "IMPOSTAZIONI",
                                          "INTERESSATI", "INTESTAZIONE", "RISCHI", "SOFTWARE",
                                          "TABELLE"}));
}

TEST_F(ShippedArchive, EveryTextFitsItsFieldInWindows1252) {
  for (const SeedTable& table : *tables_)
    for (const SeedRow& row : table.Rows)
      for (size_t f = 0; f < row.Values.size(); ++f) {
        const FieldLayout& field = table.Layout.Fields[f];
        const std::string* text = std::get_if<std::string>(&row.Values[f]);
        // A Reference still present here would mean that a link was not turned into a key while
        // the sources were read.
        EXPECT_FALSE(std::holds_alternative<Reference>(row.Values[f]));
        if (text == nullptr) continue;
        std::string bytes;
        // Stops the test on failure, because the length check below needs the complete encoded
        // text.
        ASSERT_EQ(Utf8ToWindows1252(*text, bytes), EncodeStatus::Encoded)
            << table.File << ":" << row.Line;
        // Size counts Windows-1252 bytes, not UTF-8 bytes: "Finalità" takes 9 bytes in UTF-8 but 8
        // once encoded, so it fits a text(8) field. Strings in fields of other types need only be
        // encodable.
        if (field.Type == FieldType::Text) {
          EXPECT_LE(bytes.size(), field.Size) << table.File << ":" << row.Line << " " << field.Name;
        }
      }
}

TEST_F(ShippedArchive, OneRowPreferenceTables) {
  for (const char* name : {"IMPOSTAZIONI", "AUTOUPDATE", "INTESTAZIONE"})
    EXPECT_EQ(Table(name).Rows.size(), 1u) << name;
  const SeedTable& update = Table("AUTOUPDATE");
  EXPECT_EQ(update.Layout.MajorVersion, 1);  // the template upgrades run at the first start
  EXPECT_EQ(Integer(update, update.Rows[0], "FREQUENZA"), 30);
  // Compared as a whole Value, since Text() would turn a date or number into an empty string and
  // hide it.
  EXPECT_EQ(update.ValueOf(update.Rows[0], "LASTUPDATE"), Value());
  const SeedTable& intestazione = Table("INTESTAZIONE");
  // The position matters here too: the graphic has to be the last field of the layout.
  EXPECT_EQ(intestazione.Layout.Fields.back().Type, FieldType::Graphic);  // FIGURA, the logo
}

// The lists whose descriptions the program joins with "; " and splits again.
TEST_F(ShippedArchive, PickListDescriptionsAreUniqueAndHoldNoSeparator) {
  for (const char* name : {"FINALITA", "INTERESSATI", "CATDATI", "DESTINATARI", "DOTAZIONI",
                           "CARATTERISTICHE", "TABELLE", "RISCHI"}) {
    const SeedTable& table = Table(name);
    const std::string title = table.TitleField;
    // Without a title field there is nothing to look up in the rows, so the test stops here
    // instead of failing once per row.
    ASSERT_FALSE(title.empty()) << name;
    ASSERT_GE(table.Layout.FieldIndex("SELEZIONATO"), 0) << name;
    // Uniqueness holds per parent: the same description may stand under PADRE 1 and PADRE 2, but
    // not twice under PADRE 1.
    std::set<std::pair<int32_t, std::string>> seen;
    for (const SeedRow& row : table.Rows) {
      const std::string text = Text(table, row, title);
      // A table without PADRE counts as one group under 0, so its titles must be unique across the
      // whole table.
      const int32_t padre = table.Layout.FieldIndex("PADRE") < 0 ? 0 : Integer(table, row, "PADRE");
      EXPECT_FALSE(text.empty()) << table.File << ":" << row.Line;
      // A description such as "foto; video" would come back from the split as two entries, neither
      // of which matches a row.
      EXPECT_EQ(text.find("; "), std::string::npos) << table.File << ":" << row.Line;
      EXPECT_TRUE(seen.emplace(padre, text).second) << table.File << ":" << row.Line << " " << text;
      // Requires a stored false: a null would fail as well as a preselected row.
      EXPECT_EQ(table.ValueOf(row, "SELEZIONATO"), Value(false));
    }
  }
}

TEST_F(ShippedArchive, ListsCoverCommonDataAndTheEightTables) {
  const SeedTable& tabelle = Table("TABELLE");
  // Fixes the count before the loop indexes rows 0 to 7.
  ASSERT_EQ(tabelle.Rows.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    // Keys run one ahead of the table numbers: the first row has key 2 and the text "Tabella 1 -
    // ", the last has key 9 and "Tabella 8 - ". Key 1 is left for the common data, which the lists
    // below use as a parent.
    EXPECT_EQ(Integer(tabelle, tabelle.Rows[i], "IDUNICO"), static_cast<int32_t>(i + 2));
    EXPECT_TRUE(Text(tabelle, tabelle.Rows[i], "DESCRIZIONE")
                    .starts_with("Tabella " + std::to_string(i + 1) + " - "));
  }
  for (const char* name : {"FINALITA", "INTERESSATI", "CATDATI"}) {
    const SeedTable& table = Table(name);
    std::map<int32_t, int32_t> perPadre;
    for (const SeedRow& row : table.Rows) ++perPadre[Integer(table, row, "PADRE")];
    // Nine distinct integers with smallest 1 and largest 9 must be exactly 1 to 9, so these three
    // checks together prove that no parent is skipped. The count is asserted first because begin()
    // and rbegin() may not be dereferenced on an empty map.
    ASSERT_EQ(perPadre.size(), 9u) << name;
    EXPECT_EQ(perPadre.begin()->first, 1) << name;
    EXPECT_EQ(perPadre.rbegin()->first, 9) << name;
    EXPECT_GE(perPadre[1], 25) << name;
    for (const auto& [padre, count] : perPadre) EXPECT_GE(count, 4) << name << " " << padre;
  }
  for (const char* name : {"DESTINATARI", "DOTAZIONI", "CARATTERISTICHE"}) {
    const SeedTable& table = Table(name);
    EXPECT_GE(table.Rows.size(), 20u) << name;
    // These lists are flat, so a row with a parent would be out of place.
    for (const SeedRow& row : table.Rows) EXPECT_EQ(Integer(table, row, "PADRE"), 0) << name;
  }
}

TEST_F(ShippedArchive, RecipientsAreAtTheVersionWhoseUpgradesAddTwoRows) {
  const SeedTable& table = Table("DESTINATARI");
  EXPECT_EQ(table.Layout.MajorVersion, 1);
  EXPECT_EQ(table.Layout.MinorVersion, 0);
  // The upgrades from version 1.0 add these two recipients. If the archive held them already, they
  // would be there twice after the first start.
  for (const SeedRow& row : table.Rows) {
    EXPECT_NE(Text(table, row, "DESCRIZIONE"), "Consulenti del lavoro");
    EXPECT_NE(Text(table, row, "DESCRIZIONE"), "Centro servizi esterno");
  }
}

TEST_F(ShippedArchive, RiskTreeHasNumberedCategoriesAndScoredRisks) {
  const SeedTable& table = Table("RISCHI");
  const std::vector<std::string> entityTables = {"LUOGHI", "SOGGETTI", "SOFTWARE", "HARDWARE"};
  std::map<int32_t, int32_t> risksPerCategory;
  int32_t categories = 0;
  // The counter follows row order, so the categories must appear in the order of their keys: the
  // first root has key 1, the second key 2. Risks may stand between them.
  for (const SeedRow& row : table.Rows) {
    const int32_t tipo = Integer(table, row, "TIPO");
    const int32_t padre = Integer(table, row, "PADRE");
    if (padre == 0) {
      ++categories;
      // A category's number is its key and its TIPO; the first four name the practice's tables.
      EXPECT_EQ(Integer(table, row, "IDUNICO"), categories);
      EXPECT_EQ(tipo, categories);
      if (categories <= 4) {
        EXPECT_EQ(Text(table, row, "TITOLO"), entityTables[categories - 1]);
      }
      // Categories carry no score, so the checks on probability, damage and texts below apply to
      // risks alone.
      continue;
    }
    SCOPED_TRACE(Text(table, row, "TITOLO"));
    EXPECT_EQ(tipo, 0);
    // Category keys end at 8, so a larger parent would be the key of a risk and mean a third level
    // in the tree.
    EXPECT_LE(padre, 8);  // risks sit directly below a category
    ++risksPerCategory[padre];
    // Both factors are stored as text. std::stoi throws on an empty or non-numeric one, which
    // fails the test as well.
    const int32_t p = std::stoi(Text(table, row, "PROBABILITARISCHIO"));
    const int32_t d = std::stoi(Text(table, row, "ENTITADANNORISCHIO"));
    EXPECT_TRUE(p >= 1 && p <= 4 && d >= 1 && d <= 4);
    // The stored score must agree with its factors: probability 3 and damage 4 require 12.
    EXPECT_EQ(Integer(table, row, "VALUTAZIONERISCHIO"), p * d);
    EXPECT_FALSE(Text(table, row, "DESCRIZIONE").empty());
    EXPECT_FALSE(Text(table, row, "MISURE").empty());
  }
  EXPECT_EQ(categories, 8);
  // Walks the category numbers and not the map, so that a category without risks is created with
  // count 0 and fails instead of being passed over.
  for (int32_t category = 1; category <= categories; ++category)
    EXPECT_GE(risksPerCategory[category], 5) << category;
}

TEST_F(ShippedArchive, RiskAndSoftwareArchivesHaveTheCodeIndex) {
  for (const char* name : {"RISCHI", "SOFTWARE"}) {
    const TableLayout& layout = Table(name).Layout;
    ASSERT_GE(layout.Indexes.size(), 2u) << name;
    // The order of the indexes is checked along with their content: the nameless one comes first
    // and CodIndex second.
    EXPECT_EQ(layout.Indexes[0].Name, "");
    EXPECT_EQ(layout.Indexes[0].Fields.front(), "PADRE") << name;  // ranges on the parent
    EXPECT_EQ(layout.Indexes[1].Name, "CodIndex");
    // Holds the key alone, so a row can be found by IDUNICO without knowing its parent.
    EXPECT_EQ(layout.Indexes[1].Fields, std::vector<std::string>{"IDUNICO"});
  }
  // The practice inserts its integer field ID as the fifth field of its copy of RISCHI.
  const TableLayout& rischi = Table("RISCHI").Layout;
  // A field added among these four would move the later ones, and the ID inserted in fifth place
  // would no longer follow ORDINE.
  const std::vector<std::string> firstFour = {rischi.Fields[0].Name, rischi.Fields[1].Name,
                                              rischi.Fields[2].Name, rischi.Fields[3].Name};
  EXPECT_EQ(firstFour, (std::vector<std::string>{"TIPO", "PADRE", "IDUNICO", "ORDINE"}));
}

TEST_F(ShippedArchive, SoftwareCategoriesMatchANewPracticeAndEveryItemIsLinkedToEverySoftwareRisk) {
  const SeedTable& software = Table("SOFTWARE");
  const std::vector<std::string> categories = {"SISTEMI OPERATIVI", "APPLICAZIONI", "ANTIVIRUS"};
  std::set<int32_t> items;
  for (const SeedRow& row : software.Rows) {
    const int32_t padre = Integer(software, row, "PADRE");
    if (padre == 0) {
      const int32_t key = Integer(software, row, "IDUNICO");
      // The key indexes the three names below, key 3 reading categories[2], so a larger one has to
      // stop the test before the access.
      ASSERT_LE(key, 3);
      EXPECT_EQ(Text(software, row, "DESCRIZIONE"), categories[key - 1]);
      EXPECT_EQ(Integer(software, row, "TIPO"), 0);
    } else {
      EXPECT_EQ(Integer(software, row, "TIPO"), 1);
      EXPECT_LE(padre, 3);
      // Collects the keys of the programs without the category rows, which must not be linked to
      // risks.
      items.insert(Integer(software, row, "IDUNICO"));
    }
  }
  EXPECT_GE(items.size(), 20u);

  std::set<std::string> softwareRisks;
  const SeedTable& rischi = Table("RISCHI");
  for (const SeedRow& row : rischi.Rows)
    if (Integer(rischi, row, "PADRE") == 3)
      softwareRisks.insert(std::to_string(Integer(rischi, row, "IDUNICO")));

  const SeedTable& links = Table("IDSOFTWARE");
  std::set<std::pair<int32_t, std::string>> pairs;
  int32_t selected = 0;
  for (const SeedRow& row : links.Rows) {
    const int32_t id = Integer(links, row, "ID");
    const std::string risk = Text(links, row, "IDRISCHIO");
    EXPECT_TRUE(items.contains(id)) << links.File << ":" << row.Line;
    EXPECT_TRUE(softwareRisks.contains(risk)) << links.File << ":" << row.Line;
    EXPECT_TRUE(pairs.emplace(id, risk).second) << links.File << ":" << row.Line;
    selected += std::get<bool>(links.ValueOf(row, "SELEZIONATO")) ? 1 : 0;
  }
  // The loop has shown that the pairs are distinct and that both halves are known keys, so an
  // equal count proves that no combination is missing. With 20 items and 5 risks, 100 pairs would
  // be needed.
  EXPECT_EQ(pairs.size(), items.size() * softwareRisks.size());
  // At least one link has to be preselected; which one is left open.
  EXPECT_GT(selected, 0);
}

}  // namespace
}  // namespace archive_seed
