#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/storage/values/data_types.h"
#include "tests/dbengine/sql/select_test_support.h"

namespace arca::test_support {
namespace {

using Rows = std::vector<std::string>;

class SelectLimits : public SelectTest {
 protected:
  void SetUp() override {
    SelectTest::SetUp();
    std::vector<TRow> rows;
    for (int i = 1; i <= 30; ++i)
      rows.push_back({std::to_string(i), std::to_string(i % 4), std::to_string(100 - i)});
    MakeTable("Numeri", {{"ID", dtInteger}, {"RESTO", dtInteger}, {"INVERSO", dtInteger}}, rows,
              {{1}}, {{{3}}});
    MakeTable("Vuota", {{"ID", dtInteger}}, {});
  }
};

// TOP applies to the ordered result: the first n rows of ORDER BY, whether an index serves the
// order (the read stops early) or the result is sorted.
TEST_F(SelectLimits, TopAfterOrderBy) {
  TQueryStatement& indexed = PrepareSql("SELECT INVERSO FROM Numeri ORDER BY INVERSO TOP 3");
  EXPECT_TRUE(indexed.DataQuery()->FOrderByExistingIndex);
  EXPECT_EQ(Execute(indexed), (Rows{"70", "71", "72"}));
  TQueryStatement& sorted =
      PrepareSql("SELECT ID, RESTO FROM Numeri ORDER BY RESTO DESC, ID TOP 4");
  EXPECT_FALSE(sorted.DataQuery()->FOrderByExistingIndex);
  EXPECT_EQ(Execute(sorted), (Rows{"3|3", "7|3", "11|3", "15|3"}));
  EXPECT_EQ(Select("SELECT ID FROM Numeri TOP 2"), (Rows{"1", "2"}));
  EXPECT_EQ(Select("SELECT ID FROM Numeri ORDER BY ID TOP 0"), Rows{});
}

// DISTINCT with TOP gives n distinct rows when there are n.
TEST_F(SelectLimits, DistinctWithTop) {
  EXPECT_EQ(Select("SELECT DISTINCT RESTO FROM Numeri TOP 3").size(), 3u);
  EXPECT_EQ(Select("SELECT DISTINCT RESTO FROM Numeri ORDER BY RESTO TOP 3"),
            (Rows{"0", "1", "2"}));
  EXPECT_EQ(Select("SELECT DISTINCT RESTO FROM Numeri ORDER BY RESTO TOP 9").size(), 4u);
}

TEST_F(SelectLimits, MaximumRows) {
  TQueryStatement& none = NewStatement(&TSqlExecution::Instance());
  none.SetMaxNumOfRows(0);
  none.PrepareStatement("SELECT ID FROM Numeri", 1, 1);
  EXPECT_EQ(Execute(none), Rows{});
  TQueryStatement& some = NewStatement(&TSqlExecution::Instance());
  some.SetMaxNumOfRows(5);
  some.PrepareStatement("SELECT ID FROM Numeri", 1, 1);
  EXPECT_EQ(Execute(some).size(), 5u);
}

// The result index holds at most 127 ORDER BY keys; more are refused, never dropped.
TEST_F(SelectLimits, ResultIndexKeyLimit) {
  std::string columns;
  std::string order;
  for (int i = 1; i <= 128; ++i) {
    columns += (i > 1 ? ", ID AS C" : "ID AS C") + std::to_string(i);
    order += (i > 1 ? ", " : "") + std::to_string(i);
  }
  const TErrorReport error =
      PrepareSqlError("SELECT " + columns + " FROM Numeri ORDER BY " + order);
  EXPECT_NE(error.Message.find("Maximum number of ORDER BY columns in a result (127) exceeded"),
            std::string::npos)
      << error.Message;
}

struct TProgressLog {
  std::vector<uint16_t> Reports;
  bool AbortAtFirst = false;
};

void LogProgress(void* ClientData, uint16_t PercentDone, bool& Abort) {
  auto& log = *static_cast<TProgressLog*>(ClientData);
  log.Reports.push_back(PercentDone);
  if (log.AbortAtFirst) Abort = true;
}

// Progress ends with 100, also for an empty table; an abort stops the loop, keeps the rows so far
// and is reported as an incomplete execution.
TEST_F(SelectLimits, ProgressAndAbort) {
  TProgressLog empty;
  TQueryStatement& nothing = PrepareSql("SELECT ID FROM Vuota");
  nothing.SetAbortProgressCallback(&empty, &LogProgress);
  EXPECT_EQ(Execute(nothing), Rows{});
  EXPECT_TRUE(nothing.ExecutionCompleted());
  EXPECT_EQ(empty.Reports, std::vector<uint16_t>{100});

  TProgressLog full;
  TQueryStatement& all = PrepareSql("SELECT ID FROM Numeri");
  all.SetAbortProgressCallback(&full, &LogProgress);
  EXPECT_EQ(Execute(all).size(), 30u);
  ASSERT_FALSE(full.Reports.empty());
  EXPECT_EQ(full.Reports.back(), 100);

  TProgressLog stop;
  stop.AbortAtFirst = true;
  TQueryStatement& aborted = PrepareSql("SELECT ID FROM Numeri");
  aborted.SetAbortProgressCallback(&stop, &LogProgress);
  const Rows rows = Execute(aborted);
  EXPECT_FALSE(aborted.ExecutionCompleted());
  EXPECT_LT(rows.size(), 30u);
  EXPECT_EQ(stop.Reports.size(), 1u);
  EXPECT_NE(stop.Reports.back(), 100);
}

}  // namespace
}  // namespace arca::test_support
