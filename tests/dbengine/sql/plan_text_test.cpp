/*
 * Compares the execution plan a statement writes, entry by entry, with the expected layout. A plan
 * is written only when Execute is given a string to receive it; it then exists both as that one
 * text and as the statement's list of entries, which Entries copies out. The tests go from the
 * frame around a statement, through line wrapping and the place of a sub-query's plan, to one
 * complete plan compared as a whole. An entry may hold several lines, so entry indexes are not
 * line numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dbengine/sql/sql_run_support.h"

namespace arca::test_support {
namespace {

using PlanTextTest = SqlRunTest;

// The plan of ThreeTableJoinWithALeftOuterJoin: one entry per line, "~" ending the part of an
// entry before each of its line breaks.
const char* const kThreeTablePlan =
    R"(================================================================================
SQL statement (Executed with 4.44 Build 3)
================================================================================

SELECT T.Nome, R.Descrizione, S.ID FROM Trattamenti T INNER JOIN Ruoli R ON ~
R.Trattamento = T.ID LEFT OUTER JOIN Soggetti S ON S.Ruolo = R.ID WHERE T.ID < ~
3 ORDER BY T.Nome

Tables Involved
---------------

Trattamenti (T) table opened shared, has 4 rows
Ruoli (R) table opened shared, has 2 rows
Soggetti (S) table opened shared, has 1 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more rows

Result set will be ordered by the following column(s) using a case-sensitive ~
temporary index:

Nome ASC

WHERE Clause Execution
----------------------

The expression:

T.ID < 3

is OPTIMIZED, covers 2 rows or index keys, costs 0 bytes, and will be applied ~
to the Trattamenti table (T) before any joins

Join Ordering
-------------

The driver table is the Trattamenti table (T)~
~
The Trattamenti table (T) is joined to the Ruoli table (R) with the INNER JOIN ~
expression:~
~
T.ID = R.Trattamento~
~
The Ruoli table (R) is joined to the Soggetti table (S) with the LEFT OUTER ~
JOIN expression:~
~
R.ID = S.Ruolo

Optimizer will attempt to re-order the joins to a more optimal order
Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the ~
optimizer to leave the joins in their declared order

The joins are already in optimal order and cannot be optimized any further

Join Execution
--------------

Costs ARE NOT being taken into account when executing this join
Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the ~
optimizer to consider costs when optimizing this join

The expression:

T.ID = R.Trattamento

is OPTIMIZED

The expression:

R.ID = S.Ruolo

is UN-OPTIMIZED

================================================================================
>>>>> 2 rows affected in (time) seconds
================================================================================
)";

// The strings are copied, so the caller may change them and keep them after the statement runs
// again. The cast is needed because the list is reached through a non-const call; nothing is
// modified through it.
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
  // Nine entries are three for the heading, the statement between two empty ones, and three for
  // the footer. A DROP adds no sections of its own.
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_EQ(entries[0], main);
  EXPECT_EQ(entries[1], "SQL statement (Executed with 4.44 Build 3)");
  EXPECT_EQ(entries[2], main);
  EXPECT_EQ(entries[3], "");
  // The three blanks at the end of the prepared text are gone.
  EXPECT_EQ(entries[4], "DROP TABLE IF EXISTS X");
  EXPECT_EQ(entries[5], "");
  EXPECT_EQ(entries[6], main);
  // The elapsed time differs from run to run, so only the start of the line and its last 8
  // characters, the length of \" seconds\", are compared.
  EXPECT_EQ(entries[7].rfind(">>>>> 0 rows affected in ", 0), 0u) << entries[7];
  EXPECT_EQ(entries[7].substr(entries[7].size() - 8), " seconds");
  EXPECT_EQ(entries[8], main);
  // The joined text ends each entry with a carriage return and line feed: 80 signs plus 2
  // characters make 82.
  EXPECT_EQ(text.substr(0, 82), main + "\r\n");

  // Without the switch the next run writes nothing.
  Execute(statement);
  // The list is emptied as well, so the entries of the earlier run do not linger.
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
  // The first line ends at 78 characters, as Finalita would pass column 80. The quoted default is
  // 93 characters long and cannot fit, so it starts a line of its own and runs past the limit up
  // to the comma behind it. The blank after that comma is dropped at the break, while the blanks
  // ending the first two lines are kept.
  EXPECT_EQ(entries[4],
            "CREATE TABLE IF NOT EXISTS Registro (Codice INTEGER, Descrizione VARCHAR(80), \r\n"
            "Finalita VARCHAR(99) DEFAULT \r\n"
            "'a b c d e f g h i j k l m n o p q r s t u v w x y z a b c d e f g h i j k l m n o p "
            "q r s t',\r\n"
            "Note MEMO)");
}

// A sub-query writes its whole plan between lines of "-" before the main query's sections, and
// its filter once, the first time the outer query asks it.
TEST_F(PlanTextTest, SubQueryPlanComesFirst) {
  Run("CREATE TABLE T (A INTEGER, B VARCHAR(10))");
  Run("CREATE TABLE U (A INTEGER, B VARCHAR(10))");
  AppendRows("T", 1, 3);
  AppendRows("U", 2, 3);
  TQueryStatement& statement = PrepareRun("SELECT A FROM T WHERE A IN (SELECT A FROM U)");
  std::string plan;
  // Keys 2 and 3 of T are found in U.
  EXPECT_EQ(Execute(statement, &plan), 2);
  const std::vector<std::string> entries = Entries(statement);
  const std::string sub(80, '-');
  ASSERT_GT(entries.size(), 10u);
  // Entries 0 to 5 are the main heading and statement, so the sub-query's frame begins at 6, where
  // the main sections would otherwise start.
  EXPECT_EQ(entries[6], sub);
  EXPECT_EQ(entries[7], "Sub-query");
  EXPECT_EQ(entries[8], sub);
  EXPECT_EQ(entries[10], "SELECT A FROM U");
  // Zero stands for \"not found\", which is unambiguous because the search starts at entry 11. A
  // missing entry leaves its index at 0 and makes one of the two order checks at the end fail.
  size_t subFooter = 0;
  size_t mainTables = 0;
  size_t subFilter = 0;
  for (size_t i = 11; i < entries.size(); ++i) {
    // The first line of dashes after the sub-query's heading opens its footer. \"Tables Involved\"
    // counts only from there on, since the sub-query's own plan may have a section of the same
    // name.
    if (entries[i] == sub && subFooter == 0) subFooter = i;
    if (entries[i] == "Tables Involved" && subFooter != 0 && mainTables == 0) mainTables = i;
    if (entries[i] == "Sub-Query Execution") {
      EXPECT_EQ(subFilter, 0u) << "written twice";
      subFilter = i;
    }
  }
  EXPECT_GT(mainTables, subFooter);
  // The filter is written while the main query runs, so it lies among the main sections and not
  // inside the sub-query's frame.
  EXPECT_GT(subFilter, mainTables);
}

// The whole plan of a SELECT over three tables joined INNER and LEFT OUTER, with a WHERE
// condition an index serves: every section with its heading, underline and empty entries.
TEST_F(PlanTextTest, ThreeTableJoinWithALeftOuterJoin) {
  Run("CREATE TABLE Trattamenti (ID INTEGER, Nome VARCHAR(40), PRIMARY KEY (ID))");
  Run("CREATE TABLE Ruoli (ID INTEGER, Trattamento INTEGER, Descrizione VARCHAR(40), "
      "PRIMARY KEY (ID))");
  // This index makes the join from Trattamenti to Ruoli OPTIMIZED. Soggetti has none on Ruolo, so
  // its join is reported as UN-OPTIMIZED; adding one would change the expected plan.
  Run("CREATE INDEX ByTrattamento ON Ruoli (Trattamento)");
  Run("CREATE TABLE Soggetti (ID INTEGER, Ruolo INTEGER, PRIMARY KEY (ID))");
  AppendRows("Trattamenti", 1, 4);
  Run("INSERT INTO Ruoli VALUES (1, 1, 'Titolare')");
  Run("INSERT INTO Ruoli VALUES (2, 2, 'Responsabile')");
  // Only role 1 has a row in Soggetti. T.ID < 3 keeps treatments 1 and 2 with one role each, and
  // LEFT OUTER keeps role 2 without a match, which gives the 2 rows.
  Run("INSERT INTO Soggetti VALUES (1, 1)");
  TQueryStatement& statement = PrepareRun(
      "SELECT T.Nome, R.Descrizione, S.ID FROM Trattamenti T INNER JOIN Ruoli R ON "
      "R.Trattamento = T.ID LEFT OUTER JOIN Soggetti S ON S.Ruolo = R.ID WHERE T.ID < 3 "
      "ORDER BY T.Nome");
  std::string plan;
  EXPECT_EQ(Execute(statement, &plan), 2);
  std::vector<std::string> entries = Entries(statement);
  // Guards the index size() - 2 below, which would wrap around on a shorter list.
  ASSERT_GE(entries.size(), 3u);
  // The footer's time varies.
  entries[entries.size() - 2] = ">>>>> 2 rows affected in (time) seconds";
  std::string text;
  for (const std::string& entry : entries) text += entry + "\n";
  // Breaks inside an entry become \"~\" and a newline, to tell them from the plain newline between
  // entries. Both forms are two characters long, so the search can go on from the same position.
  // The mark lengthens a broken line by one, hence the limit of 81 in the check below.
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
    text.replace(at, 2, "~\n");
  const std::string expected = kThreeTablePlan;
  // Every entry holds at most 80 characters per line.
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 81u) << text.substr(start, end - start);
  EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace arca::test_support
