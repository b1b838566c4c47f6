/*
 * Checks the SQL parser without running any statement. Accepted statements are prepared, turned
 * into text by DescribeQuery and compared with goldens; rejected ones must fail with an exact
 * message, line and column. Two further tests cover positions in multi-line text and the limits on
 * nesting. The cases are independent, since each is prepared on a new handle, and the handles stay
 * in the fixture's list until the test ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/dbengine/sql/sql_test_support.h"

namespace arca::test_support {
namespace {

// Adds nothing to SqlTest; it gives these tests their own suite name. The handles get no execution
// object, so preparing stops at the parsed query.
class StatementParser : public SqlTest {};

// One accepted statement and the description expected for it.
struct TGoldenCase {
  // Keeps the spelling and spacing that matter: table positions in the golden are counted in this
  // text, so an edit before a table name moves its "at" value.
  std::string Text;
  // Compared as a whole string. Kinds appear as numbers: merge is 1 for UNION, 2 for UNION ALL, 4
  // for INTERSECT ALL and 5 for EXCEPT DISTINCT; calc is 1 for SUM, 8 for COUNT and 9 for LIST; a
  // join type is 1 for inner, 2 for left and 3 for right.
  std::string Query;
};

// Per statement kind, the query object's fields as the parsers set them.
TEST_F(StatementParser, QueryObjectGoldens) {
  // Several rules show only in the goldens. Parsing stops at the first semicolon. An IN sub-query
  // without ORDER BY gets an ordering on its first column, marked autoorder, while one with its
  // own ORDER BY keeps it. An aggregate inside an expression, as in SUM(A) * 2, adds a hidden
  // SUM(A) column. ORDER BY and TOP at the end of a UNION chain belong to the first query, not the
  // last. The UPDATE table stays source 1 at its first position when FROM names it again. FULL
  // after a table name is an alias unless a join follows.
  const TGoldenCase cases[] = {
      {"SELECT A FROM T",
       "kind=SELECT cols=[{field=A result=A lit=A}] from=[{n=1 table=T at=1:15}]"},
      {"SELECT A FROM T; and anything after it",
       "kind=SELECT cols=[{field=A result=A lit=A}] from=[{n=1 table=T at=1:15}]"},
      {"select a AS x, b y, * FROM [c:\\data\\T.dat] T2 EXCLUSIVE",
       "kind=SELECT cols=[{field=a result=x as=1 lit=a AS x} {field=b result=y as=1 lit=b y} "
       "{field=* lit=*}] from=[{n=1 table=T alias=T2 excl=1 at=1:28}]"},
      {"SELECT DISTINCT t.*, COUNT(*), SUM(t.B) AS S, LIST(C, ';') FROM T t GROUP BY t.A, 2 HAVING "
       "COUNT(*) > 1 ORDER BY A DESC, 2 NOCASE TOP 10",
       "kind=SELECT distinct=1 cols=[{field=* alias=t lit=t.*} {field=* calc=8 lit=COUNT(*)} "
       "{field=B alias=t result=S as=1 calc=1 lit=SUM(t.B) AS S} {field=C result=C calc=9 sep=; "
       "lit=LIST(C, ';')}] from=[{n=1 table=T alias=t at=1:65}] group=[{field=A alias=t} {num=2}] "
       "having=COUNT(*) > 1 order=[{field=A desc=1 lit=A} {num=2 lit=2}] ordernocase=1 top=10"},
      {"SELECT A + 1, UPPER(B), SUM(A) * 2 FROM T",
       "kind=SELECT cols=[{expr=1 lit=A + 1} {expr=1 lit=UPPER(B)} {expr=1 aggexpr=1 lit=SUM(A) * "
       "2}] hidden=[{field=A calc=1 lit=SUM(A)}] from=[{n=1 table=T at=1:41}]"},
      {"SELECT A INTO R FROM T LEFT OUTER JOIN U ON T.K = U.K INNER JOIN V X ON X.K = U.K WHERE A "
       "= ? AND B IN (SELECT B FROM W) LOCALE CODE 1040 ENCRYPTED WITH 'pw' NOJOINOPTIMIZE "
       "JOINOPTIMIZECOSTS",
       "kind=SELECT cols=[{field=A result=A lit=A}] into=R from=[{n=1 table=T at=1:22} {n=2 "
       "table=U at=1:40} {n=3 table=V alias=X at=1:66}] joined=1 joins=[{type=2 table=U on=T.K = "
       "U.K} {type=1 table=X on=X.K = U.K}] where=A = ? AND B IN SELECT B FROM W locale=1040 "
       "password=pw nojoinopt=1 joincosts=1 subs=[{sub=2 kind=SELECT live=1 cols=[{field=B "
       "result=B lit=B}] from=[{n=1 table=W at=1:119}] order=[{num=1 lit=1}] autoorder=1}]"},
      {"SELECT A FROM ((T JOIN U ON T.K = U.K) RIGHT JOIN V ON V.K = T.K), W",
       "kind=SELECT cols=[{field=A result=A lit=A}] from=[{n=1 table=T at=1:17} {n=2 table=U "
       "at=1:24} {n=3 table=V at=1:51} {n=4 table=W at=1:68}] joined=1 joins=[{type=1 table=U "
       "on=T.K = U.K} {type=3 table=V on=V.K = T.K}]"},
      {"(SELECT A FROM T)",
       "kind=SELECT parens=1 cols=[{field=A result=A lit=A}] from=[{n=1 table=T at=1:16}]"},
      {"SELECT A FROM T UNION SELECT A FROM U UNION ALL (SELECT B FROM V) EXCEPT DISTINCT SELECT C "
       "FROM W ORDER BY 1 TOP 5",
       "kind=SELECT cols=[{field=A result=A lit=A}] from=[{n=1 table=T at=1:15}] order=[{num=1 "
       "lit=1}] top=5 merged=[{merge=1 kind=SELECT live=1 cols=[{field=A result=A lit=A}] "
       "from=[{n=1 table=U at=1:37}]} {merge=2 kind=SELECT parens=1 live=1 cols=[{field=B result=B "
       "lit=B}] from=[{n=1 table=V at=1:64}]} {merge=5 kind=SELECT live=1 cols=[{field=C result=C "
       "lit=C}] from=[{n=1 table=W at=1:97}]}]"},
      {"SELECT A FROM T INTERSECT ALL SELECT A FROM U",
       "kind=SELECT cols=[{field=A result=A lit=A}] from=[{n=1 table=T at=1:15}] merged=[{merge=4 "
       "kind=SELECT live=1 cols=[{field=A result=A lit=A}] from=[{n=1 table=U at=1:45}]}]"},
      {"SELECT * , A FROM T",
       "kind=SELECT cols=[{field=* lit=*} {field=A result=A lit=A}] from=[{n=1 table=T at=1:19}]"},
      {"SELECT @@IDENTITY", "kind=SELECT identity=1"},
      {"SELECT A FROM T FULL",
       "kind=SELECT cols=[{field=A result=A lit=A}] from=[{n=1 table=T alias=FULL at=1:15}]"},
      {"SELECT A FROM T WHERE A IN (SELECT B FROM U WHERE B IN (SELECT C FROM V ORDER BY C DESC))",
       "kind=SELECT cols=[{field=A result=A lit=A}] from=[{n=1 table=T at=1:15}] where=A IN SELECT "
       "B FROM U WHERE B IN (SELECT C FROM V ORDER BY C DESC) subs=[{sub=2 kind=SELECT live=1 "
       "cols=[{field=B result=B lit=B}] from=[{n=1 table=U at=1:43}] where=B IN SELECT C FROM V "
       "ORDER BY C DESC order=[{num=1 lit=1}] autoorder=1 subs=[{sub=2 kind=SELECT live=1 "
       "cols=[{field=C result=C lit=C}] from=[{n=1 table=V at=1:71}] order=[{field=C desc=1 "
       "lit=C}]}]}]"},
      {"INSERT INTO T VALUES (1, 'a')",
       "kind=INSERT live=1 from=[{n=1 table=T at=1:13}] set=[{field=*}] values=[{lit=1} "
       "{lit='a'}]"},
      {"INSERT INTO T X EXCLUSIVE (A, X.B) VALUES (?, ? + 1) COMMIT INTERVAL 100 FLUSH",
       "kind=INSERT live=1 from=[{n=1 table=T alias=X excl=1 at=1:13}] set=[{field=A} {field=B "
       "alias=X}] values=[{lit=?} {lit=? + 1}] interval=100 flush=1"},
      {"INSERT INTO T SELECT * FROM U COMMIT FLUSH",
       "kind=INSERT live=1 from=[{n=1 table=T at=1:13}] set=[{field=*}] flush=1 subs=[{sub=1 "
       "kind=SELECT all=1 live=1 cols=[{field=* lit=*}] from=[{n=1 table=U at=1:29}]}]"},
      {"INSERT INTO T (SELECT * FROM U)",
       "kind=INSERT live=1 from=[{n=1 table=T at=1:13}] set=[{field=*}] subs=[{sub=1 kind=SELECT "
       "all=1 live=1 cols=[{field=* lit=*}] from=[{n=1 table=U at=1:30}]}]"},
      {"UPDATE T SET A = 1, B = U.B FROM T, U WHERE T.K = U.K COMMIT INTERVAL 5 NOJOINOPTIMIZE",
       "kind=UPDATE live=1 from=[{n=1 table=T at=1:8} {n=2 table=U at=1:37}] joined=1 where=T.K = "
       "U.K nojoinopt=1 set=[{field=A} {field=B}] values=[{lit=1} {lit=U.B}] interval=5"},
      {"UPDATE T X EXCLUSIVE SET A = ? FROM T X EXCLUSIVE JOIN U ON U.K = X.K",
       "kind=UPDATE live=1 from=[{n=1 table=T alias=X excl=1 at=1:8} {n=2 table=U at=1:56}] "
       "joined=1 joins=[{type=1 table=U on=U.K = X.K}] set=[{field=A}] values=[{lit=?}]"},
      {"DELETE FROM T X, U WHERE X.A > 1 AND X.K = U.K COMMIT FLUSH JOINOPTIMIZECOSTS",
       "kind=DELETE live=1 from=[{n=1 table=T alias=X} {n=2 table=U}] joined=1 where=X.A > 1 AND "
       "X.K = U.K joincosts=1 flush=1"},
      {"CREATE TABLE T (ID AUTOINC, NAME VARCHAR(40) NOT NULL DEFAULT 'x', PRIMARY KEY (ID))",
       "kind=CREATE TABLE live=1 target=T fields=[{name=ID type=6 sub=29} {name=NAME type=1 len=40 "
       "required=1 default=x}] indexes=[{cols=ID}]"},
      {"CREATE TABLE IF NOT EXISTS T (A INTEGER DESCRIPTION 'the a' NULLABLE UNIQUE DEFAULT -1 MIN "
       "0 MAXIMUM 99, B CHAR(10) CHARCASE UPPER, C BLOB COMPRESS 6, D DECIMAL(10,2), E BYTES(16), "
       "DESCRIPTION 'x')",
       "kind=CREATE TABLE live=1 target=T ifnotexists=1 fields=[{name=A type=6 desc=the a "
       "required=0 default=-1 min=0 max=99} {name=B type=1 sub=31 len=10 case=2} {name=C type=3 "
       "compress=6} {name=D type=8 dec=2} {name=E type=9 len=16}] indexes=[{name=A unique=1 "
       "cols=A}] description=x"},
      {"CREATE TABLE T (A INTEGER, B DATE DEFAULT CURRENT_DATE, CONSTRAINT PK UNIQUE NOCASE "
       "PRIMARY KEY (A DESC, B) COMPRESS FULL NOKEYSTATS TEXT INDEX (B) STOP WORDS 'a an the' "
       "SPACE CHARS ' -' INCLUDE CHARS 'x' + #9 INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LOCALE "
       "CODE 1040 USER MINOR VERSION 3 USER MAJOR VERSION 2 LAST AUTOINC 100)",
       "kind=CREATE TABLE live=1 locale=1040 target=T fields=[{name=A type=6} {name=B type=2 "
       "default=CURRENT_DATE}] indexes=[{unique=1 nocase=1 compress=3 nokeystats=1 cols=A DESC,B}] "
       "text={cols=B} stopwords=3 pagesize=8192 blocksize=1024 major=2 minor=3 lastautoinc=100"},
      {"CREATE NOCASE UNIQUE INDEX I ON T (A DESC)",
       "kind=CREATE INDEX live=1 nocase=1 target=T indexes=[{name=I unique=1 nocase=1 cols=A "
       "DESC}]"},
      {"CREATE INDEX IF NOT EXISTS I ON T (A, B ASC) COMPRESS DUPBYTE NOKEYSTATS",
       "kind=CREATE INDEX live=1 target=T ifnotexists=1 indexes=[{name=I compress=1 nokeystats=1 "
       "cols=A,B}]"},
      {"ALTER TABLE T ADD C INTEGER AT 2, REDEFINE B B2 VARCHAR(10), DROP D",
       "kind=ALTER TABLE live=1 target=T fields=[{name=C type=6 add=1 at=2} {name=B new=B2 type=1 "
       "len=10 redefine=1} {name=D drop=1}]"},
      {"ALTER TABLE IF EXISTS T REDEFINE B NULLABLE, ADD COLUMN IF NOT EXISTS E INTEGER, DROP "
       "COLUMN IF EXISTS F, DROP PRIMARY KEY, ADD PRIMARY KEY (A) NOBACKUP",
       "kind=ALTER TABLE live=1 target=T ifexists=1 fields=[{name=B required=0 redefine=1} {name=E "
       "type=6 add=1 ifnotexists=1} {name=F drop=1 ifexists=1}] indexes=[{drop=1} {add=1 cols=A}] "
       "nobackup=1"},
      {"EMPTY TABLE IF EXISTS T", "kind=EMPTY TABLE live=1 target=T ifexists=1"},
      {"OPTIMIZE TABLE T ON I NOBACKUP", "kind=OPTIMIZE TABLE live=1 target=T index=I nobackup=1"},
      {"EXPORT TABLE T EXCLUSIVE TO \"/tmp/t.txt\" DELIMITER #9 WITH HEADERS COLUMNS (A, B) DATE "
       "'dd/mm/yyyy' TIME 'hh:mm' DECIMAL ','",
       "kind=EXPORT TABLE live=1 target=T file=/tmp/t.txt exclusive=1 delimiter=9 headers=1 "
       "columns=2 date=dd/mm/yyyy time=hh:mm decimal=,"},
      {"IMPORT TABLE T FROM \"/tmp/t.txt\"", "kind=IMPORT TABLE live=1 target=T file=/tmp/t.txt"},
      {"VERIFY TABLE T", "kind=VERIFY TABLE live=1 target=T"},
      {"REPAIR TABLE T FORCEINDEXREBUILD", "kind=REPAIR TABLE live=1 target=T forcerebuild=1"},
      {"UPGRADE TABLE T", "kind=UPGRADE TABLE live=1 target=T"},
      {"DROP TABLE IF EXISTS T", "kind=DROP TABLE live=1 target=T ifexists=1"},
      {"RENAME TABLE T TO U", "kind=RENAME TABLE live=1 target=T newname=U"},
      {"DROP INDEX T.I", "kind=DROP INDEX live=1 target=T index=I"},
      {"DROP INDEX T", "kind=DROP INDEX live=1 target=T"},
      {"START TRANSACTION WITH A, B", "kind=START TRANSACTION live=1 tables=A,B"},
      {"START TRANSACTION", "kind=START TRANSACTION live=1 tables="},
      {"ROLLBACK WORK", "kind=ROLLBACK live=1"},
      {"COMMIT WORK FLUSH", "kind=COMMIT live=1 flush=1"},

  };
  // Describe prepares the text and formats the result. EXPECT_EQ does not stop the loop, so one
  // run reports all the mismatches, and the appended text shows which statement each belongs to.
  for (const TGoldenCase& c : cases) EXPECT_EQ(Describe(c.Text), c.Query) << c.Text;
}

// One rejected statement with the full error expected. Line and column both start at 1, and 0, 0
// stands for an error raised without a position.
struct TBadCase {
  std::string Text;
  // Must match in full, including the statement kind at the end. The kind is as much as the parser
  // knows at that point: "SQL" alone before it is settled, "CREATE UNIQUE" while the word INDEX is
  // still awaited.
  std::string Message;
  // Stays 1 for the positioned errors here because the texts are single lines; other lines are
  // covered by the test on positions across lines.
  int32_t Line;
  // Points at the start of the offending token. When something is missing at the end, it is one
  // past the text: "SELECT A" has 8 characters and reports 9. An unclosed string reports its
  // opening quote.
  int32_t Column;
};

TEST_F(StatementParser, BadStatementsWithTextAndPosition) {
  // Clause order is fixed: TOP after LOCALE, UNION after ORDER BY and DEFAULT after CHARCASE are
  // all refused. Keywords can be taken as names, which moves the error to a later token: in
  // "UPDATE SET A = 1" the table is SET with alias A, so the complaint is about "=" at column 14,
  // and in "CREATE INDEX ON T (A)" the index is called ON. A duplicate table name is reported at
  // the first use, column 15 in "SELECT A FROM T, T". For DELETE the same error has position 0, 0,
  // as its tables carry no position.
  const TBadCase cases[] = {
      {"SELECT A FROM T X Y",
       "Expected end of statement but instead found Y in SELECT SQL statement", 1, 19},
      {"SELECT A FROM T, T", "Duplicate table or table correlation name T in SELECT SQL statement",
       1, 15},
      {"SELECT A FROM T, U T",
       "Duplicate table or table correlation name T in SELECT SQL statement", 1, 15},
      {"SELECT A FROM T JOIN U ON T.K = U.K FULL OUTER JOIN V ON V.K = U.K",
       "Invalid expression FULL found  in SELECT SQL statement", 1, 37},
      {"SELECT A FROM T ORDER BY 1 UNION SELECT A FROM U",
       "Expected end of statement but instead found UNION in SELECT SQL statement", 1, 28},
      {"SELECT A FROM T ORDER BY A + 1",
       "Expected end of statement but instead found + in SELECT SQL statement", 1, 28},
      {"SELECT A FROM T LOCALE CODE 1040 TOP 5",
       "Expected end of statement but instead found TOP in SELECT SQL statement", 1, 34},
      {"SELECT A FROM (T)", "Expected end of statement but instead found ) in SELECT SQL statement",
       1, 17},
      {"SELECT A FROM ((T JOIN U ON T.K = U.K)", "Missing ) in SELECT SQL statement", 1, 39},
      {"SELECT A FROM T WHERE B IN (SELECT B INTO X FROM U)",
       "Invalid expression INTO found  in SELECT SQL statement", 1, 38},
      {"SELECT A FROM T WHERE B IN (DELETE FROM U)",
       "Expected ) but instead found FROM in SELECT SQL statement", 1, 36},
      {"SELECT A FROM T UNION DELETE FROM U",
       "Expected SELECT but instead found DELETE in SELECT SQL statement", 1, 23},
      {"( INSERT INTO T VALUES (1)", "Expected SELECT but instead found INSERT in SQL statement", 1,
       3},
      {"FETCH A FROM T",
       "Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, "
       "EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT but instead found "
       "FETCH in SQL statement",
       1, 1},
      {"CREATE VIEW V",
       "Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found VIEW in SQL statement", 1, 8},
      {"DROP VIEW V", "Expected TABLE or INDEX but instead found VIEW in SQL statement", 1, 6},
      {"ALTER T", "Expected TABLE but instead found T in SQL statement", 1, 7},
      {"START WORK", "Expected TRANSACTION but instead found WORK in SQL statement", 1, 7},
      {"SELECT A", "Missing FROM in SELECT SQL statement", 1, 9},
      {"SELECT A FROM T TOP X", "Expected Integer but instead found X in SELECT SQL statement", 1,
       21},
      {"SELECT A FROM T LOCALE CODE 12345",
       "Expected locale code but instead found 12345 in SELECT SQL statement", 1, 29},
      {"SELECT A FROM T LOCALE NOWHERE",
       "Expected locale constant but instead found NOWHERE in SELECT SQL statement", 1, 24},
      {"SELECT A FROM T ENCRYPTED 'x'",
       "Expected WITH but instead found 'x' in SELECT SQL statement", 1, 27},
      {"SELECT A FROM T ENCRYPTED WITH x",
       "Expected String but instead found x in SELECT SQL statement", 1, 32},
      {"SELECT A AS 1 FROM T", "Expected column name but instead found 1 in SELECT SQL statement",
       1, 13},
      {"SELECT A FROM T GROUP A", "Expected BY but instead found A in SELECT SQL statement", 1, 23},
      {"SELECT A FROM T GROUP BY 'x'",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found "
       "'x' in SELECT SQL statement",
       1, 26},
      {"SELECT A FROM T GROUP BY A + 1",
       "Expected end of statement but instead found + in SELECT SQL statement", 1, 28},
      {"SELECT A FROM T HAVING A = ?", "Invalid expression ? found  in SELECT SQL statement", 1,
       28},
      {"SELECT @A", "Expected @ but instead found A in SELECT SQL statement", 1, 9},
      {"SELECT @@ROWCOUNT", "Expected IDENTITY but instead found ROWCOUNT in SELECT SQL statement",
       1, 10},
      {"SELECT ? FROM T", "Invalid expression ? found  in SELECT SQL statement", 1, 8},
      {"SELECT A FROM T WHERE A IN (SELECT A FROM U UNION SELECT B FROM V)",
       "Expected ) but instead found UNION in SELECT SQL statement", 1, 45},
      {"INSERT T VALUES (1)", "Expected INTO but instead found T in INSERT SQL statement", 1, 8},
      {"INSERT INTO T VALUES (T.A)", "Invalid expression . found  in INSERT SQL statement", 1, 24},
      {"INSERT INTO T (A) ", "Missing VALUES or SELECT in INSERT SQL statement", 1, 19},
      {"INSERT INTO T (A) VALUES (1) COMMIT 5",
       "Expected INTERVAL and/or FLUSH but instead found 5 in INSERT SQL statement", 1, 37},
      {"INSERT INTO T (A + 1) VALUES (1)", "Expected ) but instead found + in INSERT SQL statement",
       1, 18},
      {"UPDATE T SET A = 1 FROM U",
       "Expected UPDATE table name but instead found U in UPDATE SQL statement", 1, 25},
      {"UPDATE T X SET A = 1 FROM T Y",
       "Expected UPDATE table correlation name but instead found Y in UPDATE SQL statement", 1, 29},
      {"UPDATE T SET A 1", "Expected = but instead found 1 in UPDATE SQL statement", 1, 16},
      {"UPDATE SET A = 1", "Expected SET but instead found = in UPDATE SQL statement", 1, 14},
      {"DELETE T", "Expected FROM but instead found T in DELETE SQL statement", 1, 8},
      {"DELETE FROM T X, T X",
       "Duplicate table or table correlation name X in DELETE SQL statement", 0, 0},
      {"CREATE TABLE T (A INTEGER, INDEX PAGE SIZE 4096)",
       "Expected SQL data type but instead found PAGE in CREATE TABLE SQL statement", 1, 34},
      {"CREATE TABLE T (NAME CHAR(10) CHARCASE UPPER DEFAULT 'a')",
       "Expected ) but instead found DEFAULT in CREATE TABLE SQL statement", 1, 46},
      {"CREATE TABLE T (A INTEGER DEFAULT (1))",
       "Expected default expression but instead found ( in CREATE TABLE SQL statement", 1, 35},
      {"CREATE TABLE T (A INTEGER MIN X)",
       "Expected minimum expression but instead found X in CREATE TABLE SQL statement", 1, 31},
      {"CREATE TABLE T (A)",
       "Expected SQL data type but instead found ) in CREATE TABLE SQL statement", 1, 18},
      {"CREATE TABLE T (A INTEGER CHARCASE MIXED)",
       "Expected UPPER, LOWER, or NOCHANGE but instead found MIXED in CREATE TABLE SQL statement",
       1, 36},
      {"CREATE TABLE T (A INTEGER COMPRESS FULL)",
       "Expected Integer but instead found FULL in CREATE TABLE SQL statement", 1, 36},
      {"CREATE TABLE T (5 INTEGER)",
       "Expected column name but instead found 5 in CREATE TABLE SQL statement", 1, 17},
      {"CREATE TABLE T (A INTEGER USER VERSION 2)",
       "Expected MAJOR or MINOR but instead found VERSION in CREATE TABLE SQL statement", 1, 32},
      {"CREATE TABLE T (A INTEGER", "Missing ) in CREATE TABLE SQL statement", 1, 26},
      {"CREATE UNIQUE I ON T (A)",
       "Expected INDEX but instead found I in CREATE UNIQUE SQL statement", 1, 15},
      {"CREATE INDEX ON T (A)", "Expected ON but instead found T in CREATE INDEX SQL statement", 1,
       17},
      {"CREATE INDEX I T (A)", "Expected ON but instead found T in CREATE INDEX SQL statement", 1,
       16},
      {"CREATE INDEX I ON T (A) COMPRESS SOME",
       "Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found SOME in CREATE INDEX SQL "
       "statement",
       1, 34},
      {"ALTER TABLE T REDEFINE B 5",
       "Expected column name but instead found 5 in ALTER TABLE SQL statement", 1, 26},
      {"ALTER TABLE T DROP CONSTRAINT PK KEY",
       "Expected PRIMARY but instead found KEY in ALTER TABLE SQL statement", 1, 34},
      {"ALTER TABLE T ADD C", "Missing SQL data type in ALTER TABLE SQL statement", 1, 20},
      {"OPTIMIZE TABLE T ON", "Missing index name in OPTIMIZE TABLE SQL statement", 1, 20},
      {"EXPORT TABLE T TO 5",
       "Expected file name but instead found 5 in EXPORT TABLE SQL statement", 1, 19},
      {"EXPORT TABLE T TO \"/x\" DELIMITER 9",
       "Expected NULL, FixedChar, GUID, String, or Memo expression but instead found 9 in EXPORT "
       "TABLE SQL statement",
       1, 34},
      {"EXPORT TABLE T TO \"/x\" DATE dd",
       "Expected date format string but instead found dd in EXPORT TABLE SQL statement", 1, 29},
      {"RENAME TABLE T U", "Expected TO but instead found U in RENAME TABLE SQL statement", 1, 16},
      {"DROP INDEX T.", "Missing index name in DROP INDEX SQL statement", 1, 14},
      {"COMMIT NOW", "Expected end of statement but instead found NOW in COMMIT SQL statement", 1,
       8},
      {"SELECT A FROM T WHERE A = 'x", "Expected ' but instead found ' in SELECT SQL statement", 1,
       27},

  };
  for (const TBadCase& c : cases) {
    // PrepareError uses a new handle per case, so a failed parse leaves nothing behind for the
    // next one.
    const TErrorReport error = PrepareError(c.Text);
    // All of these share one error code, so the message and position are what tell the cases
    // apart.
    EXPECT_EQ(error.Code, ARCA_SQLPARSE) << c.Text;
    EXPECT_EQ(error.Message, c.Message) << c.Text;
    // Checked apart from the message, whose text does not contain the position.
    EXPECT_EQ(error.Line, c.Line) << c.Text;
    EXPECT_EQ(error.Column, c.Column) << c.Text;
  }
}

TEST_F(StatementParser, StatementTextAndPositionsAcrossLines) {
  TQueryStatement& statement = NewStatement();
  statement.PrepareStatement("  SELECT A\r\n  FROM T\r\n  WHERE B IN (SELECT C\nFROM U) ; SELECT",
                             3, 5);
  const TDataQuery& query = *statement.DataQuery();
  // The stored text starts at the first token and ends with the semicolon. Line ends inside it are
  // kept as written, while the leading blanks and the following SELECT are left out.
  EXPECT_EQ(query.FStatementText, "SELECT A\r\n  FROM T\r\n  WHERE B IN (SELECT C\nFROM U) ;");
  // A sub-query keeps its own text without the surrounding parentheses.
  EXPECT_EQ(query.FSubQueries.front()->FStatementText, "SELECT C\nFROM U");
  EXPECT_EQ(query.FSourceTables.front()->FLine, 4);
  // The starting column applies to the first line only. T is the eighth character of its own line,
  // so the column is 8 with no 5 added.
  EXPECT_EQ(query.FSourceTables.front()->FColumn, 8);

  const TErrorReport error =
      CatchEngineError([&] { NewStatement().PrepareStatement("SELECT A\r\nFROM T X Y", 10, 3); });
  EXPECT_EQ(error.Line, 11);
  EXPECT_EQ(error.Column, 10);
}

TEST_F(StatementParser, NestingIsBounded) {
  // The first line opens one sub-query and the loop opens 40 more, 41 in all against a limit of
  // 32.
  std::string deep = "SELECT A FROM T WHERE A IN (";
  for (int i = 0; i < 40; ++i) deep += "SELECT A FROM T WHERE A IN (";
  const TErrorReport error = PrepareError(deep);
  // The text also lacks its closing parentheses, so this message shows that the limit is applied
  // on the way in, before the end of the text is reached.
  EXPECT_EQ(error.Message, "Sub-queries nested more than 32 levels deep in SELECT SQL statement");

  // Expression parentheses have a separate limit of 200. The count of 100000 is far above it, so
  // the parser has to give up early and not descend one level per parenthesis.
  std::string parens = "SELECT A FROM T WHERE " + std::string(100000, '(');
  EXPECT_EQ(PrepareError(parens).Message,
            "Expression nested more than 200 levels deep in SELECT SQL statement");
  // Open parentheses of FROM items are counted, not nested.
  const TErrorReport unclosed = PrepareError("SELECT A FROM " + std::string(100000, '(') + "T");
  // The same number of parentheses after FROM meets no depth limit; the parser reads through to T
  // and then reports what is missing.
  EXPECT_EQ(unclosed.Message, "Missing ) in SELECT SQL statement");
  // A parenthesis in FROM has to be closed before WHERE may begin, so the error names WHERE and
  // not the end of the text.
  EXPECT_EQ(PrepareError("SELECT A FROM (T WHERE A = 1").Message,
            "Expected ) but instead found WHERE in SELECT SQL statement");
}

}  // namespace
}  // namespace arca::test_support
