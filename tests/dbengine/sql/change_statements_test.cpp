#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/errors/engine_error_codes.h"
#include "tests/dbengine/sql/select_test_support.h"
#include "tests/dbengine/sql/sql_run_support.h"

namespace arca::test_support {
namespace {

using ChangeStatementsTest = SqlRunTest;

TEST_F(ChangeStatementsTest, InsertUpdateDeleteChangeTheirRows) {
  Run("CREATE TABLE T (A INTEGER, B VARCHAR(10), D DATE, PRIMARY KEY (A))");
  EXPECT_EQ(Run("INSERT INTO T VALUES (3, 'c', '2026-12-27')"), 1);
  EXPECT_EQ(Run("INSERT INTO T (A, B) VALUES (1, 'a')"), 1);
  EXPECT_EQ(Run("INSERT INTO T (B, A) VALUES ('b', 2)"), 1);
  EXPECT_EQ(FirstFieldValues("T"), "1,2,3");
  EXPECT_EQ(Run("UPDATE T SET B = 'x' WHERE A >= 2"), 2);
  EXPECT_EQ(Run("DELETE FROM T WHERE B = 'x'"), 2);
  EXPECT_EQ(FirstFieldValues("T"), "1");
  EXPECT_EQ(Run("DELETE FROM T"), 1);
  EXPECT_EQ(FirstFieldValues("T"), "");
}

TEST_F(ChangeStatementsTest, InsertSelectCopiesTheRows) {
  Run("CREATE TABLE T (A INTEGER, B VARCHAR(10), PRIMARY KEY (A))");
  Run("CREATE TABLE U (A INTEGER, B VARCHAR(10), PRIMARY KEY (A))");
  AppendRows("T", 1, 5);
  EXPECT_EQ(Run("INSERT INTO U SELECT * FROM T WHERE A > 2 COMMIT INTERVAL 2"), 3);
  EXPECT_EQ(FirstFieldValues("U"), "3,4,5");
  EXPECT_EQ(Run("INSERT INTO U (B, A) SELECT B, A + 10 FROM T ORDER BY B"), 5);
  EXPECT_EQ(FirstFieldValues("U"), "3,4,5,11,12,13,14,15");
  EXPECT_FALSE(Folder->InTransaction());
  // A key violation stops the copy and the automatic transaction takes its rows back.
  EXPECT_EQ(RunError("INSERT INTO U SELECT * FROM T").Code, ARCA_KEYVIOL);
  EXPECT_EQ(FirstFieldValues("U"), "3,4,5,11,12,13,14,15");
}

TEST_F(ChangeStatementsTest, PlanOfAnUpdate) {
  Run("CREATE TABLE T (A INTEGER, B VARCHAR(10), PRIMARY KEY (A))");
  AppendRows("T", 1, 5);
  TQueryStatement& statement = PrepareRun("UPDATE T SET B = 'x' WHERE A > 2");
  std::string plan;
  EXPECT_EQ(Execute(statement, &plan), 3);
  const std::string expected =
      "Tables Involved\r\n---------------\r\n\r\nT (T) table opened shared, has 5 rows\r\n\r\n"
      "WHERE Clause Execution\r\n----------------------\r\n\r\n";
  EXPECT_NE(plan.find(expected), std::string::npos) << plan;
  EXPECT_NE(plan.find(">>>>> 3 rows affected in "), std::string::npos) << plan;
}

// A target that several joined rows meet is deleted once; deleting along the index being read
// leaves every other row.
TEST_F(ChangeStatementsTest, DeleteReachesEachTargetOnce) {
  Run("CREATE TABLE T (A INTEGER, B VARCHAR(10), PRIMARY KEY (A))");
  Run("CREATE TABLE U (K INTEGER, A INTEGER, PRIMARY KEY (K))");
  AppendRows("T", 1, 10);
  for (const char* row : {"(1, 2)", "(2, 2)", "(3, 4)", "(4, 4)", "(5, 9)"})
    Run(std::string("INSERT INTO U VALUES ") + row);
  EXPECT_EQ(Run("DELETE FROM T, U WHERE T.A = U.A"), 3);
  EXPECT_EQ(FirstFieldValues("T"), "1,3,5,6,7,8,10");
  EXPECT_EQ(Run("DELETE FROM T WHERE A >= 3 AND A < 8 COMMIT INTERVAL 2"), 4);
  EXPECT_EQ(FirstFieldValues("T"), "1,8,10");
  EXPECT_FALSE(Folder->InTransaction());
}

// A text value for a DATE column is stored as the date it names.
TEST_F(ChangeStatementsTest, TextValuesConvertToTheColumnType) {
  Run("CREATE TABLE T (A INTEGER, D DATE)");
  Run("INSERT INTO T (A, D) VALUES (1, '2026-12-27')");
  EXPECT_EQ(Run("UPDATE T SET A = 2 WHERE D = CAST('2026-12-27' AS DATE)"), 1);
  EXPECT_EQ(Run("UPDATE T SET D = '2027-01-02'"), 1);
  EXPECT_EQ(Run("DELETE FROM T WHERE D > CAST('2027-01-01' AS DATE)"), 1);
}

// An UPDATE that moves every record along the index it reads through changes each one once.
TEST_F(ChangeStatementsTest, UpdateOfTheReadKeyChangesEveryRowOnce) {
  Run("CREATE TABLE T (A INTEGER, B VARCHAR(10), PRIMARY KEY (A))");
  AppendRows("T", 1, 50);
  EXPECT_EQ(Run("UPDATE T SET A = A + 100"), 50);
  std::string expected;
  for (int32_t n = 101; n <= 150; ++n) expected += (n > 101 ? "," : "") + std::to_string(n);
  EXPECT_EQ(FirstFieldValues("T"), expected);
}

// A table larger than its cache: the targets of UPDATE and DELETE, spread over the table, come
// into the cache in runs ahead of their writes; each is changed once and no other row is.
TEST_F(ChangeStatementsTest, ChangesOfATableLargerThanItsCacheReachEachTargetOnce) {
  Engine().SetMaxDataBufferSize(8192);
  Run("CREATE TABLE T (A INTEGER, B VARCHAR(10), PRIMARY KEY (A))");
  AppendRows("T", 1, 3000);
  // Every tenth row, and then a block of rows along the index being read.
  EXPECT_EQ(Run("UPDATE T SET A = A + 10000 WHERE B LIKE '%7'"), 300);
  EXPECT_EQ(Run("UPDATE T SET A = A + 20000 WHERE A >= 1000 AND A < 1100"), 90);
  EXPECT_EQ(Run("DELETE FROM T WHERE B LIKE '%3' OR B LIKE '%9'"), 600);
  std::vector<int32_t> keys;
  for (int32_t n = 1; n <= 3000; ++n) {
    if (n % 10 == 3 || n % 10 == 9) continue;
    keys.push_back(n % 10 == 7 ? n + 10000 : n >= 1000 && n < 1100 ? n + 20000 : n);
  }
  std::sort(keys.begin(), keys.end());
  std::string expected;
  for (int32_t key : keys) expected += (expected.empty() ? "" : ",") + std::to_string(key);
  EXPECT_EQ(FirstFieldValues("T"), expected);
}

TEST_F(ChangeStatementsTest, ChangesInsideAScriptTransactionRollBack) {
  Run("CREATE TABLE T (A INTEGER, B VARCHAR(10), PRIMARY KEY (A))");
  AppendRows("T", 1, 5);
  Run("START TRANSACTION");
  Run("INSERT INTO T VALUES (9, 'z')");
  Run("UPDATE T SET B = 'u'");
  Run("DELETE FROM T WHERE A < 3");
  EXPECT_EQ(FirstFieldValues("T"), "3,4,5,9");
  EXPECT_TRUE(Folder->InTransaction());
  Run("ROLLBACK");
  EXPECT_EQ(FirstFieldValues("T"), "1,2,3,4,5");
}

// Progress aborts the statement: with a commit interval of 100 the rows of the intermediate
// commits stay, and the abort is reported with their count.
TEST_F(ChangeStatementsTest, AbortAfterIntermediateCommitsKeepsTheCommittedRows) {
  Run("CREATE TABLE T (A INTEGER, B VARCHAR(10), PRIMARY KEY (A))");
  AppendRows("T", 1, 10000);
  FSession->SetProgress(100);
  TQueryStatement& statement = PrepareRun("UPDATE T SET B = 'done' COMMIT INTERVAL 100");
  statement.SetAbortProgressCallback(nullptr, [](void*, uint16_t percent, bool& abort) {
    // The report of 3% comes before the 300th row.
    abort = percent >= 3;
  });
  const TErrorReport error = CatchEngineError([&] { Execute(statement); });
  EXPECT_EQ(error.Message, "UPDATE statement aborted after 200 rows were committed");
  EXPECT_FALSE(Folder->InTransaction());
  std::unique_ptr<TDataCursor> table = Table("T");
  std::vector<uint8_t> record(table->RecordSize());
  int32_t done = 0;
  table->SetToBegin();
  while (table->GetNextRecord(record) == 0) {
    char text[11] = {};
    bool blank = true;
    table->GetField(2, record, std::span<uint8_t>(reinterpret_cast<uint8_t*>(text), 11), blank);
    if (std::string(text) == "done") ++done;
  }
  EXPECT_EQ(done, 200);
}

TEST_F(ChangeStatementsTest, FailureAfterIntermediateCommitsNamesTheCommittedRows) {
  Run("CREATE TABLE T (A INTEGER, B VARCHAR(10), PRIMARY KEY (A))");
  AppendRows("T", 1, 300);
  // The 250th row takes the key of row 300, which is not written yet: a key violation after
  // two intermediate commits.
  const TErrorReport error =
      RunError("UPDATE T SET A = IF(A = 250 THEN 300 ELSE A + 1000) COMMIT INTERVAL 100");
  EXPECT_EQ(error.Code, ARCA_SQLEXEC);
  EXPECT_EQ(error.Message.rfind("UPDATE statement failed after 200 rows were committed - ", 0), 0u)
      << error.Message;
  EXPECT_FALSE(Folder->InTransaction());
  std::unique_ptr<TDataCursor> table = Table("T");
  EXPECT_EQ(table->TotalRecordCount(), 300);
  table->CloseCursor(false);
  const std::string values = FirstFieldValues("T");
  EXPECT_EQ(values.substr(0, 8), "201,202,") << values;
}

// A MEMO column takes text literals (stored without the terminating zero) as well as MEMOs, and
// a text column takes a MEMO's text cut to its length; a BLOB column that is not a MEMO takes no
// text, a numeric column no MEMO.
TEST_F(ChangeStatementsTest, TextGoesIntoAMemoColumn) {
  Run("CREATE TABLE T (A INTEGER, M MEMO, G BLOB)");
  EXPECT_EQ(Run("INSERT INTO T (A, M) VALUES (1, 'testo')"), 1);
  EXPECT_EQ(Run("INSERT INTO T (A, M) VALUES (2, CAST('memo' AS MEMO))"), 1);
  EXPECT_EQ(Run("UPDATE T SET M = M + ' lungo' WHERE A = 1"), 1);
  EXPECT_EQ(Run("UPDATE T SET M = 'breve' WHERE A = 2"), 1);
  std::unique_ptr<TDataCursor> table = Table("T");
  EXPECT_EQ(ResultRows(*table), (std::vector<std::string>{"1|testo lungo|NULL", "2|breve|NULL"}));
  table->CloseCursor(false);
  Run("CREATE TABLE S (A INTEGER, S VARCHAR(8))");
  EXPECT_EQ(Run("INSERT INTO S SELECT A, M FROM T"), 2);
  std::unique_ptr<TDataCursor> strings = Table("S");
  EXPECT_EQ(ResultRows(*strings), (std::vector<std::string>{"1|testo lu", "2|breve"}));
  strings->CloseCursor(false);
  for (const char* refused : {"INSERT INTO T (A, G) VALUES (3, 'testo')",
                              "INSERT INTO T (A, M) VALUES (3, 5)", "UPDATE T SET A = M"})
    EXPECT_EQ(RunError(refused).Code, ARCA_SQLPARSE) << refused;
}

TEST_F(ChangeStatementsTest, UpdateToNullEmptiesAMemo) {
  Run("CREATE TABLE T (A INTEGER, M MEMO)");
  Run("INSERT INTO T VALUES (1, CAST('text' AS MEMO))");
  auto memoSize = [&] {
    std::unique_ptr<TDataCursor> table = Table("T");
    std::vector<uint8_t> record(table->RecordSize());
    table->SetToBegin();
    EXPECT_EQ(table->GetNextRecord(record), 0);
    int32_t size = -1;
    table->OpenBlob(2, record, TDataCursor::kBlobOpenRead, false, false, size);
    table->FreeBlob(2, record, false);
    return size;
  };
  EXPECT_EQ(memoSize(), 4);
  EXPECT_EQ(Run("UPDATE T SET M = NULL"), 1);
  EXPECT_EQ(memoSize(), 0);
}

}  // namespace
}  // namespace arca::test_support
