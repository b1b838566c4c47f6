#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dbengine/sql/sql_run_support.h"

namespace arca::test_support {
namespace {

using PlanTextTest = SqlRunTest;

std::vector<std::string> Entries(const TQueryStatement& statement) {
  std::vector<std::string> entries;
  const platform::TStringList& plan = const_cast<TQueryStatement&>(statement).Plan();
  for (int32_t i = 0; i < plan.Count(); ++i) entries.push_back(plan.Strings(i));
  return entries;
}

TEST_F(PlanTextTest, HeadingAndFooterFrameTheStatement) {
  TQueryStatement& statement = PrepareRun("DROP TABLE IF EXISTS X   ");
  std::string text;
  Execute(statement, &text);
  const std::vector<std::string> entries = Entries(statement);
  const std::string main(80, '=');
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_EQ(entries[0], main);
  EXPECT_EQ(entries[1], "SQL statement (Executed with 4.44 Build 3)");
  EXPECT_EQ(entries[2], main);
  EXPECT_EQ(entries[3], "");
  EXPECT_EQ(entries[4], "DROP TABLE IF EXISTS X");
  EXPECT_EQ(entries[5], "");
  EXPECT_EQ(entries[6], main);
  EXPECT_EQ(entries[7].rfind(">>>>> 0 rows affected in ", 0), 0u) << entries[7];
  EXPECT_EQ(entries[7].substr(entries[7].size() - 8), " seconds");
  EXPECT_EQ(entries[8], main);
  EXPECT_EQ(text.substr(0, 82), main + "\r\n");

  // Without the switch the next run writes nothing.
  Execute(statement);
  EXPECT_TRUE(Entries(statement).empty());
}

// Long lines wrap after the last blank, comma or hyphen within 80 columns (the break character
// ends the line), inside one entry; quoted text is not broken.
TEST_F(PlanTextTest, LongLinesWrapAtEightyColumns) {
  const std::string text =
      "CREATE TABLE IF NOT EXISTS Registro (Codice INTEGER, Descrizione VARCHAR(80), "
      "Finalita VARCHAR(99) DEFAULT 'a b c d e f g h i j k l m n o p q r s t u v w x y z "
      "a b c d e f g h i j k l m n o p q r s t', Note MEMO)";
  TQueryStatement& statement = PrepareRun(text);
  std::string plan;
  Execute(statement, &plan);
  const std::vector<std::string> entries = Entries(statement);
  ASSERT_GT(entries.size(), 4u);
  EXPECT_EQ(entries[4],
            "CREATE TABLE IF NOT EXISTS Registro (Codice INTEGER, Descrizione VARCHAR(80), \r\n"
            "Finalita VARCHAR(99) DEFAULT \r\n"
            "'a b c d e f g h i j k l m n o p q r s t u v w x y z a b c d e f g h i j k l m n o p "
            "q r s t',\r\n"
            "Note MEMO)");
}

}  // namespace
}  // namespace arca::test_support
