/*
 * Tests how references between seed tables, written as {TABLE: title}, become the keys of the rows
 * they name. Tables() parses a fixed RISCHI tree and a LINKS table whose rows come from the test.
 * ResolveReferences then changes the parsed tables in place, and the tests read back either the
 * keys or the SeedError it throws. The last test builds its own tables, because it needs explicit
 * keys too large for the referring fields.
 */
#include "tools/archive_seed/seed_references.h"

#include <gtest/gtest.h>

#include "tools/archive_seed/seed_error.h"
#include "tools/archive_seed/seed_parser.h"

namespace archive_seed {
namespace {

// The two-space indent makes a row a child of the root above it. Guasto stands twice under
// HARDWARE so that a reference to this title is ambiguous.
const char* const kRischi =
    "table RISCHI\nfield PADRE integer\nfield IDUNICO auto-increment\nfield ORDINE integer\n"
    "field TITOLO text(40)\ntree PADRE ORDINE\ntitle TITOLO\nrows\n"
    "- SOFTWARE\n  - Malware\n  - Vulnerabilità\n- HARDWARE\n  - Guasto\n  - Guasto\n";

std::vector<SeedTable> Tables(const std::string& links) {
  std::vector<SeedTable> tables;
  tables.push_back(ParseSeedTable(kRischi, "rischi.txt"));
  tables.push_back(ParseSeedTable(
      "table LINKS\nfield ID small integer\nfield IDRISCHIO text(1)\nfield NOME text(10)\nrows\n" +
          links,
      "links.txt"));
  return tables;
}

TEST(SeedReferences, BecomeKeysInIntegerAndTextFields) {
  std::vector<SeedTable> tables =
      Tables("- ID: {RISCHI: Vulnerabilità}\n  IDRISCHIO: {RISCHI: Malware}\n");
  ResolveReferences(tables);
  const SeedRow& row = tables[1].Rows[0];
  EXPECT_EQ(row.Values[0], Value(int32_t{4}));  // level order: roots 1, 2, then 3, 4 ...
  EXPECT_EQ(row.Values[1], Value(std::string("3")));
  // Rows stay in source order although keys are given level by level: index 2 is Vulnerabilità,
  // the third row written, and its key is 4.
  EXPECT_EQ(tables[0].Rows[2].Values[1], Value(int32_t{4}));
}

TEST(SeedReferences, ErrorsNameTheReferringLine) {
  const struct {
    std::string Rows;
    const char* Message;
  } cases[] = {
      {"- NOME: x\n  ID: {SOFTWARE: Windows}\n", "no source holds the table SOFTWARE"},
      {"- NOME: x\n  ID: {RISCHI: Furto}\n", "no row of RISCHI is titled \"Furto\""},
      {"- NOME: x\n  ID: {RISCHI: Guasto}\n", "several rows of RISCHI"},
      {"- NOME: x\n  ID: {LINKS: x}\n", "LINKS has no title field"},
  };
  for (const auto& c : cases) {
    std::vector<SeedTable> tables = Tables(c.Rows);
    try {
      ResolveReferences(tables);
      ADD_FAILURE() << "accepted: " << c.Rows;
    } catch (const SeedError& error) {
      EXPECT_EQ(error.File, "links.txt");
      EXPECT_EQ(error.Line, 7) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.Message), std::string::npos) << error.what();
    }
  }
}

TEST(SeedReferences, KeysMustFitTheField) {
  std::string rischi =
      "table RISCHI\nfield IDUNICO auto-increment\nfield TITOLO text(9)\ntitle TITOLO\nrows\n";
  // 40000 is above 32767, the limit of a 16-bit small integer, and 12 needs two characters where
  // text(1) holds one.
  rischi += "- IDUNICO: 40000\n  TITOLO: Alto\n- IDUNICO: 12\n  TITOLO: Doppio\n";
  std::vector<SeedTable> tables;
  tables.push_back(ParseSeedTable(rischi, "rischi.txt"));
  tables.push_back(ParseSeedTable(
      "table LINKS\nfield ID small integer\nfield TESTO text(1)\nrows\n- ID: {RISCHI: Alto}\n",
      "links.txt"));
  EXPECT_THROW(ResolveReferences(tables), SeedError);
  // Replacing LINKS removes the first bad reference, so the second throw can come only from the
  // text field.
  tables[1] = ParseSeedTable(
      "table LINKS\nfield ID small integer\nfield TESTO text(1)\nrows\n- TESTO: {RISCHI: Doppio}\n",
      "links.txt");
  EXPECT_THROW(ResolveReferences(tables), SeedError);
}

}  // namespace
}  // namespace archive_seed
