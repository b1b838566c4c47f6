/*
 * Feeds small sources as strings to ParseSeedTable and checks the table that comes back: its
 * layout, typed values, source line numbers and the keys worked out for the rows. Tests of
 * accepted input read values by field name through At, while refused sources mostly go through
 * ExpectSeedError, which ties an error to one line and a piece of its message. Two shared headers,
 * kList and kTree, are placed before the rows of several tests, so their length is part of the
 * expected line numbers.
 */
#include "tools/archive_seed/seed_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/archive_seed/seed_error.h"

namespace archive_seed {
namespace {

// The fixed file name is what ExpectSeedError looks for at the start of each message.
SeedTable Parse(const std::string& text) {
  return ParseSeedTable(text, "t.txt");
}

// The row is taken with at(), so a missing row throws instead of reading past the end.
Value At(const SeedTable& table, size_t row, std::string_view field) {
  return table.ValueOf(table.Rows.at(row), field);
}

// The source is refused with an error at the line whose message holds the text.
void ExpectSeedError(const std::string& source, int32_t line, const std::string& message) {
  // Another kind of exception is not caught here and fails the calling test. ADD_FAILURE does not
  // leave the function or the caller's loop, so the remaining cases still run.
  try {
    Parse(source);
    ADD_FAILURE() << "accepted: " << source;
  } catch (const SeedError& error) {
    EXPECT_EQ(error.File, "t.txt");
    EXPECT_EQ(error.Line, line) << source << error.what();
    EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << source << error.what();
    EXPECT_TRUE(std::string(error.what()).starts_with("t.txt:" + std::to_string(line) + ": "));
  }
}

const std::string kList =
    "table LISTA\n"
    "field IDUNICO auto-increment\n"
    "field PADRE integer\n"
    "field DESCRIZIONE text(20)\n"
    "field NOTE memo\n"
    "field SELEZIONATO flag = false\n"
    "index primary PADRE;IDUNICO\n"
    "title DESCRIZIONE\n"
    "rows\n";

TEST(SeedParser, ReadsTheLayout) {
  // The primary index is deliberately given between two others, and the fields cover all nine
  // types, some with a default and some without.
  const SeedTable table = Parse(
      "# a comment\n"
      "table PROVA\n"
      "version 2.1\n"
      "field A text(10) = xy\n"
      "field B small integer = -3\n"
      "field C integer\n"
      "field D auto-increment\n"
      "field E flag = true\n"
      "field F date = 2024-02-29\n"
      "field G memo\n"
      "field H float = 1.25\n"
      "field I graphic\n"
      "index CodIndex D unique\n"
      "index primary C;D\n"
      "index Nomi A;B\n"
      "rows\n");
  EXPECT_EQ(table.Layout.Name, "PROVA");
  EXPECT_EQ(table.Layout.MajorVersion, 2);
  EXPECT_EQ(table.Layout.MinorVersion, 1);
  const std::vector<FieldLayout>& f = table.Layout.Fields;
  ASSERT_EQ(f.size(), 9u);
  EXPECT_EQ(f[0].Type, FieldType::Text);
  EXPECT_EQ(f[0].Size, 10);
  EXPECT_EQ(f[0].Default, Value(std::string("xy")));
  EXPECT_EQ(f[1].Type, FieldType::SmallInteger);
  EXPECT_EQ(f[1].Default, Value(int32_t{-3}));
  EXPECT_EQ(f[2].Type, FieldType::Integer);
  // A field without a default holds an empty Value, which stands for NULL and differs from 0 or
  // empty text.
  EXPECT_EQ(f[2].Default, Value());
  EXPECT_EQ(f[3].Type, FieldType::AutoIncrement);
  EXPECT_EQ(f[4].Default, Value(true));
  // 2024 is a leap year, so 29 February is accepted; the error cases refuse the same day in 2023.
  EXPECT_EQ(f[5].Default, Value(Date{2024, 2, 29}));
  EXPECT_EQ(f[6].Type, FieldType::Memo);
  EXPECT_EQ(f[7].Default, Value(1.25));
  EXPECT_EQ(f[8].Type, FieldType::Graphic);

  const std::vector<IndexLayout>& i = table.Layout.Indexes;
  ASSERT_EQ(i.size(), 3u);
  EXPECT_EQ(i[0].Name, "");  // the primary index comes first
  EXPECT_EQ(i[0].Fields, (std::vector<std::string>{"C", "D"}));
  // The primary index is unique without the word "unique" in its line; the other indexes need it.
  EXPECT_TRUE(i[0].Unique);
  EXPECT_EQ(i[1].Name, "CodIndex");
  EXPECT_TRUE(i[1].Unique);
  EXPECT_EQ(i[2].Name, "Nomi");
  EXPECT_FALSE(i[2].Unique);
  EXPECT_TRUE(table.Rows.empty());
  EXPECT_EQ(table.TitleField, "");
}

TEST(SeedParser, ReadsValuesOfEveryType) {
  // The numbers sit on the limits of their types: -32768 is the lowest 16-bit value and 2147483647
  // the highest 32-bit one. The second row is a lone dash and gives no values at all.
  const SeedTable table = Parse(
      "table PROVA\n"
      "field A text(10)\nfield B small integer\nfield C integer\nfield D auto-increment\n"
      "field E flag\nfield F date\nfield G memo\nfield H float\nfield I text(5)\n"
      "rows\n"
      "- A: Città \n"
      "  B: -32768\n"
      "  C: 2147483647\n"
      "  D: 7\n"
      "  E: false\n"
      "  F: 2026-12-31\n"
      "  G: una riga\n"
      "  H: -0.5\n"
      "  I:\n"
      "-\n");
  ASSERT_EQ(table.Rows.size(), 2u);
  // The blank after "Città" in the source is not part of the value.
  EXPECT_EQ(At(table, 0, "A"), Value(std::string("Città")));
  EXPECT_EQ(At(table, 0, "B"), Value(int32_t{-32768}));
  EXPECT_EQ(At(table, 0, "C"), Value(int32_t{2147483647}));
  EXPECT_EQ(At(table, 0, "D"), Value(int32_t{7}));
  EXPECT_EQ(At(table, 0, "E"), Value(false));
  EXPECT_EQ(At(table, 0, "F"), Value(Date{2026, 12, 31}));
  EXPECT_EQ(At(table, 0, "G"), Value(std::string("una riga")));
  EXPECT_EQ(At(table, 0, "H"), Value(-0.5));
  EXPECT_EQ(At(table, 0, "I"), Value(std::string()));  // empty text, not NULL
  EXPECT_EQ(At(table, 1, "A"), Value());
  // Even the empty row gets a key, one more than the 7 given before it.
  EXPECT_EQ(At(table, 1, "D"), Value(int32_t{8}));
  EXPECT_EQ(table.Rows[0].Line, 12);
  EXPECT_EQ(table.Rows[0].ValueLines[5], 17);
}

TEST(SeedParser, ErrorsNameTheFileAndLine) {
  // Each case breaks one rule and gives the line to blame with a piece of the message. Mistakes
  // that show once the layout is complete are reported at the "rows" line, such as a table without
  // fields or a tree without an auto-increment field. Several cases stand one step past a limit:
  // text(513) where 512 is the maximum, 32768 for a small integer, or a memo line indented by
  // three blanks instead of four.
  const struct {
    std::string Source;
    int32_t Line;
    const char* Message;
  } cases[] = {
      {"field A text(5)\n", 1, "begins with \"table NAME\""},
      {"table prova\n", 1, "table name"},
      {"table T\ntable U\n", 2, "given twice"},
      {"table T\nfield A text(5)\n", 2, "ends with a line \"rows\""},
      {"table T\nrows\n", 2, "no field"},
      {"table T\nfield A string\nrows\n", 2, "unknown type"},
      {"table T\nfield A text(0)\nrows\n", 2, "1 to 512"},
      {"table T\nfield A text(513)\nrows\n", 2, "1 to 512"},
      {"table T\nfield A integer\nfield A flag\nrows\n", 3, "given twice"},
      {"table T\nfield A auto-increment\nfield B auto-increment\nrows\n", 3, "one auto-increment"},
      {"table T\nfield A auto-increment = 1\nrows\n", 2, "no default"},
      {"table T\nfield A flag = yes\nrows\n", 2, "true or false"},
      {"table T\nfield A text(2) = abc\nrows\n", 2, "holds 2 characters"},
      {"table T\nversion 1\nfield A flag\nrows\n", 2, "MAJOR.MINOR"},
      {"table T\nfield A memo\nindex primary A\nrows\n", 3, "no index key"},
      {"table T\nfield A flag\nindex primary B\nrows\n", 3, "unknown field \"B\""},
      {"table T\nfield A flag\nindex primary A\nindex primary A\nrows\n", 4, "one primary"},
      {"table T\nfield A flag\nindex X A sorted\nrows\n", 3, "[unique]"},
      {"table T\nfield A flag\ntree A A\nrows\n", 3, "two integer fields"},
      {"table T\nfield A integer\nfield B integer\ntree A B\nrows\n", 5, "auto-increment"},
      {"table T\nfield A integer\ntitle A\nrows\n", 3, "title is a text"},
      {"table T\nfield A integer\ncompute A = A + A\nrows\n", 3, "FIELD * FIELD"},
      {"table T\nfield A flag\nsort A\nrows\n", 3, "unknown directive"},
      {"table T\n  field A flag\nrows\n", 2, "not indented"},
      {"table T\nfield A\ttext(5)\nrows\n", 2, "tab"},
      {"table T\nfield A text(5)\nrows\n- A: \xC3\n", 4, "invalid UTF-8"},
      {"table T\nfield A text(5)\nrows\n- A: \xE2\x89\xA5\n", 4, "cannot hold"},
      {"table T\nfield A text(5)\nrows\n  A: x\n", 4, "follows the row"},
      {"table T\nfield A text(5)\nrows\n- A: x\n A: y\n", 5, "indented two blanks"},
      {"table T\nfield A text(5)\nrows\n- A: x\n  A: y\n", 5, "A is given twice"},
      {"table T\nfield A text(5)\nrows\n- B: x\n", 4, "needs a title field"},
      {"table T\nfield A text(5)\nrows\n-\n  B: x\n", 5, "with a field of the table"},
      {"table T\nfield A text(5)\nrows\n- A: x\n  - A: y\n", 5, "only the rows of a tree"},
      {"table T\nfield A integer\nrows\n- A: 1x\n", 4, "no integer"},
      {"table T\nfield A small integer\nrows\n- A: 32768\n", 4, "out of range"},
      {"table T\nfield A integer\nrows\n- A: 99999999999999\n", 4, "no integer"},
      {"table T\nfield A date\nrows\n- A: 2023-02-29\n", 4, "no date"},
      {"table T\nfield A float\nrows\n- A: 1,5\n", 4, "no number"},
      {"table T\nfield A float\nrows\n- A: inf\n", 4, "no number"},
      {"table T\nfield A graphic\nrows\n- A: logo.bmp\n", 4, "graphic"},
      {"table T\nfield A text(5)\nrows\n- A: |\n", 4, "only a memo"},
      {"table T\nfield A memo\nrows\n- A: |\n   x\n", 5, "memo block"},
      {"table T\nfield A text(5)\nrows\n- A: {RISCHI}\n", 4, "{TABLE: title}"},
      {"table T\nfield A text(5)\nrows\n  group A: x\n", 4, "not indented"},
      {"table T\nfield A text(5)\nrows\ngroup B: x\n", 4, "group NAME: value"},
      {"table T\nfield A memo\nrows\ngroup A: |\n", 4, "one line"},
  };
  // The source is printed with a failed check, which tells which case of the table went wrong.
  for (const auto& c : cases) ExpectSeedError(c.Source, c.Line, c.Message);
}

TEST(SeedParser, MemoBlocksKeepTheirLinesAsCrLf) {
  // Inside a memo block, a dash does not start a row and "#" does not start a comment. Four blanks
  // are removed from each line, so the line with six keeps two.
  const SeedTable table = Parse(kList +
                                "- DESCRIZIONE: primo\n"
                                "  NOTE: |\n"
                                "    - misura uno\n"
                                "\n"
                                "      # rientro e cancelletto restano\n"
                                "    fine\n"
                                "\n"
                                "- secondo\n"
                                "  NOTE: |\n"
                                "  SELEZIONATO: true\n");
  ASSERT_EQ(table.Rows.size(), 2u);
  // The empty line inside the block stays as an empty line, while the one after "fine" is dropped
  // and leaves no final line break.
  EXPECT_EQ(At(table, 0, "NOTE"),
            Value(std::string("- misura uno\r\n\r\n  # rientro e cancelletto restano\r\nfine")));
  // A "|" with no lines below gives empty text, not NULL.
  EXPECT_EQ(At(table, 1, "NOTE"), Value(std::string()));
  // A line indented by two blanks ends the block and is read as a field again.
  EXPECT_EQ(At(table, 1, "SELEZIONATO"), Value(true));
}

TEST(SeedParser, ShortRowsGroupsAndDefaults) {
  // A row without a field name fills the title field. A group line gives its value to the rows
  // that follow, until the next group line for the same field replaces it.
  const SeedTable table = Parse(kList +
                                "group PADRE: 1\n"
                                "- Clienti\n"
                                "- Nota: non un campo\n"
                                "group PADRE: 2\n"
                                "- DESCRIZIONE: Fornitori\n"
                                "  SELEZIONATO: true\n"
                                "- PADRE: 5\n"
                                "  DESCRIZIONE: Altro\n");
  ASSERT_EQ(table.Rows.size(), 4u);
  EXPECT_EQ(table.TitleField, "DESCRIZIONE");
  EXPECT_EQ(At(table, 0, "DESCRIZIONE"), Value(std::string("Clienti")));
  EXPECT_EQ(At(table, 0, "PADRE"), Value(int32_t{1}));
  EXPECT_EQ(At(table, 0, "SELEZIONATO"), Value(false));
  // NOTE has no default, so it stays NULL, while SELEZIONATO above takes its default of false.
  EXPECT_EQ(At(table, 0, "NOTE"), Value());
  // "Nota" is not a field of the table, so the text is not split at the colon and all of it
  // becomes the title.
  EXPECT_EQ(At(table, 1, "DESCRIZIONE"), Value(std::string("Nota: non un campo")));
  EXPECT_EQ(At(table, 2, "PADRE"), Value(int32_t{2}));
  EXPECT_EQ(At(table, 2, "SELEZIONATO"), Value(true));
  EXPECT_EQ(At(table, 3, "PADRE"), Value(int32_t{5}));  // the row's own value wins
  EXPECT_EQ(table.Rows[0].ValueLines[1], 10);           // the group line
  // Keys count on through the groups, from 1 to 4, and do not start again in the second one.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(At(table, i, "IDUNICO"), Value(int32_t(i + 1)));
}

TEST(SeedParser, TextSizesCountWindows1252Bytes) {
  const std::string header = "table T\nfield A text(3)\nrows\n";
  EXPECT_EQ(Parse(header + "- A: àèì\n").Rows.size(), 1u);  // six UTF-8 bytes, three characters
  // The euro sign takes three bytes in UTF-8 but one in Windows-1252, so these nine bytes fill
  // text(3) exactly.
  EXPECT_EQ(Parse(header + "- A: \xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\n").Rows.size(), 1u);
  // Four characters need four bytes in Windows-1252, one more than the field holds.
  EXPECT_THROW(Parse(header + "- A: àèìò\n"), SeedError);
}

const std::string kTree =
    "table ALBERO\n"
    "field TIPO small integer\n"
    "field PADRE integer\n"
    "field IDUNICO auto-increment\n"
    "field ORDINE integer\n"
    "field TITOLO text(30)\n"
    "field P text(1)\n"
    "field D text(1)\n"
    "field V small integer\n"
    "tree PADRE ORDINE\n"
    "title TITOLO\n"
    "compute V = P * D\n"
    "rows\n";

TEST(SeedParser, TreesNumberKeysLevelByLevel) {
  // Indentation sets the parent, two blanks for each level. A row's fields sit at the same depth
  // as its child rows and come before them.
  const SeedTable table = Parse(kTree +
                                "- LUOGHI\n"
                                "  TIPO: 1\n"
                                "  - Intrusione\n"
                                "    P: 2\n"
                                "    D: 3\n"
                                "    - Dettaglio\n"
                                "  - Incendio\n"
                                "    P: 4\n"
                                "\n"
                                "- SOGGETTI\n"
                                "  - Errore umano\n");
  // The rows stay in source order, but keys are given level by level: the roots get 1 and 2, their
  // children 3, 4 and 5, and then Dettaglio gets 6. PADRE is the parent's key, or 0 for a root,
  // and ORDINE counts from 1 among the children of one parent.
  const struct {
    const char* Titolo;
    int32_t Idunico, Padre, Ordine;
    Value V;
  } expected[] = {
      {"LUOGHI", 1, 0, 1, {}},   {"Intrusione", 3, 1, 1, int32_t{6}}, {"Dettaglio", 6, 3, 1, {}},
      {"Incendio", 4, 1, 2, {}}, {"SOGGETTI", 2, 0, 2, {}},           {"Errore umano", 5, 2, 1, {}},
  };
  ASSERT_EQ(table.Rows.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].Titolo);
    EXPECT_EQ(At(table, i, "TITOLO"), Value(std::string(expected[i].Titolo)));
    EXPECT_EQ(At(table, i, "IDUNICO"), Value(expected[i].Idunico));
    EXPECT_EQ(At(table, i, "PADRE"), Value(expected[i].Padre));
    EXPECT_EQ(At(table, i, "ORDINE"), Value(expected[i].Ordine));
    // Intrusione has P 2 and D 3, so V is 6. Incendio gives P but no D, and a product with a
    // missing factor stays NULL.
    EXPECT_EQ(At(table, i, "V"), expected[i].V);
  }
}

TEST(SeedParser, GivenKeysAreKeptAndTheNextOnesFollowThem) {
  // The roots are handled first: A keeps 10, B gets 11 and D keeps 3. The lower key of D does not
  // set the count back, so C, one level down, gets 12.
  const SeedTable table = Parse(kTree +
                                "- A\n"
                                "  IDUNICO: 10\n"
                                "- B\n"
                                "  - C\n"
                                "- D\n"
                                "  IDUNICO: 3\n");
  EXPECT_EQ(At(table, 0, "IDUNICO"), Value(int32_t{10}));
  EXPECT_EQ(At(table, 1, "IDUNICO"), Value(int32_t{11}));
  EXPECT_EQ(At(table, 2, "IDUNICO"), Value(int32_t{12}));  // children after every root
  // The parent key is the one B was given by counting, so it must be known before the children are
  // filled in.
  EXPECT_EQ(At(table, 2, "PADRE"), Value(int32_t{11}));
  EXPECT_EQ(At(table, 3, "IDUNICO"), Value(int32_t{3}));
}

TEST(SeedParser, TreeErrors) {
  const struct {
    std::string Rows;
    int32_t Line;
    const char* Message;
  } cases[] = {
      {"- A\n- B\n  IDUNICO: 1\n", 15, "already the key of the row at line 14"},
      {"- A\n    - B\n", 15, "no more"},
      {"- A\n - B\n", 15, "two blanks per tree level"},
      {"- A\n  - B\n  TIPO: 1\n", 16, "come before its child rows"},
      {"- A\n  PADRE: 1\n", 15, "derived from the rows' indentation"},
      {"- A\n  ORDINE: 1\n", 15, "derived"},
      {"- A\n  V: 4\n", 15, "computed"},
      {"group ORDINE: 1\n", 14, "derived"},
  };
  // The rows are put after kTree, and the expected lines count from the top of the joined text.
  for (const auto& c : cases) ExpectSeedError(kTree + c.Rows, c.Line, c.Message);
}

TEST(SeedParser, ProductsOutOfRangeAreRefused) {
  const std::string header =
      "table T\nfield A integer\nfield B integer\nfield C small integer\ncompute C = A * B\nrows\n";
  // 200 x 100 = 20000 fits a small integer. C is the third field, hence index 2.
  EXPECT_EQ(Parse(header + "- A: 200\n  B: 100\n").Rows[0].Values[2], Value(int32_t{20000}));
  // 200 x 200 = 40000 is above 32767, the highest small integer, although both factors are valid
  // integers.
  EXPECT_THROW(Parse(header + "- A: 200\n  B: 200\n"), SeedError);
}

TEST(SeedParser, AcceptsByteOrderMarkAndCrLf) {
  // The three bytes in front are the UTF-8 byte order mark; the parser must drop them to recognise
  // "table" on the first line. The escape ends before the "t" because that is not a hexadecimal
  // digit; a letter from a to f there would be read as part of it.
  const SeedTable table = Parse("\xEF\xBB\xBFtable T\r\nfield A text(5)\r\nrows\r\n- A: x\r\n");
  ASSERT_EQ(table.Rows.size(), 1u);
  // The carriage return at the end of the line must not become part of the value.
  EXPECT_EQ(At(table, 0, "A"), Value(std::string("x")));
}

TEST(SeedParser, ReferencesStayUntilResolved) {
  // A single source cannot look up rows of another table, so the parser keeps the table name and
  // title as a Reference, even in an integer field. ReadArchiveSources later puts the key in its
  // place.
  const SeedTable table = Parse(
      "table IDSOFTWARE\nfield ID integer\nfield IDRISCHIO text(20)\nrows\n"
      "- ID: {SOFTWARE: Windows 11}\n  IDRISCHIO: {RISCHI: Malware: virus e ransomware}\n");
  EXPECT_EQ(At(table, 0, "ID"), Value(Reference{"SOFTWARE", "Windows 11"}));
  // The first colon separates the table from the title; later ones belong to the title.
  EXPECT_EQ(At(table, 0, "IDRISCHIO"), Value(Reference{"RISCHI", "Malware: virus e ransomware"}));
}

}  // namespace
}  // namespace archive_seed
