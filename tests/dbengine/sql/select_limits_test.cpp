#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dbengine/storage/format/data_file_layout.h"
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

// TOP n of a sort on columns without an index gives the first n rows of the whole sorted result:
// NULLs, ties broken by the next column, descending columns, a date and a text column, a join's
// unmatched rows, and more rows than n so that most are dropped against the last row kept.
TEST_F(SelectLimits, TopOfASortIsThePrefixOfTheWholeSort) {
  std::vector<TRow> rows;
  for (int i = 1; i <= 400; ++i) {
    const int spread = (i * 7919) % 400;
    rows.push_back({std::to_string(i),
                    spread % 9 == 0 ? TCell() : TCell(std::to_string(spread % 37)),
                    i % 11 == 0 ? TCell() : TCell("2020-03-" + std::to_string(10 + spread % 19)),
                    std::string(1, char('a' + spread % 5))});
  }
  MakeTable("Sparsi", {{"ID", dtInteger}, {"V", dtInteger}, {"GIORNO", dtDate}, {"T", dtString, 4}},
            rows, {{1}});
  const std::string body = "ID, V, GIORNO, T FROM Sparsi ORDER BY ";
  for (const std::string order :
       {"V, ID", "V DESC, ID", "GIORNO, V DESC, ID", "GIORNO DESC, ID DESC", "T, V, ID"}) {
    SCOPED_TRACE(order);
    const Rows whole = Select("SELECT " + body + order);
    ASSERT_EQ(whole.size(), 400u);
    for (const int n : {1, 10, 57}) {
      const Rows top = Select("SELECT " + body + order + " TOP " + std::to_string(n));
      EXPECT_EQ(top, Rows(whole.begin(), whole.begin() + n)) << n;
    }
  }
  const std::string joined =
      "SELECT s.ID, n.RESTO FROM Sparsi s LEFT OUTER JOIN Numeri n ON n.ID = s.V "
      "ORDER BY n.RESTO, s.ID";
  const Rows whole = Select(joined);
  EXPECT_EQ(Select(joined + " TOP 25"), Rows(whole.begin(), whole.begin() + 25));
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

// Rows of about 15 KB: the plain row loop appends them in batches of a little over 64, so the
// results below cross batches, and a limit, TOP or an abort falls inside one. Every answer is a
// prefix of the whole table in ID order, and each row carries its own RecordID and the digest of
// its values.
TEST_F(SelectLimits, LimitsAndAbortAcrossAppendBatches) {
  constexpr int kCount = 150;
  constexpr int kTexts = 30;
  std::vector<TColumnShape> columns{{"ID", dtInteger}};
  for (int k = 1; k <= kTexts; ++k) columns.push_back({"T" + std::to_string(k), dtString, 500});
  std::vector<TRow> rows;
  Rows whole;
  for (int i = 1; i <= kCount; ++i) {
    TRow row{std::to_string(i)};
    std::string text = std::to_string(i);
    for (int k = 1; k <= kTexts; ++k) {
      // Every third column stays NULL.
      row.push_back(k % 3 == 0 ? TCell() : TCell(std::to_string(i * k)));
      text += "|" + row.back().value_or("NULL");
    }
    rows.push_back(row);
    whole.push_back(text);
  }
  MakeTable("Larghi", columns, rows, {{1}});
  const std::string query = "SELECT * FROM Larghi";
  const auto prefix = [&](size_t n) { return Rows(whole.begin(), whole.begin() + n); };

  TQueryStatement& all = PrepareSql(query);
  EXPECT_EQ(Execute(all), whole);
  TDataCursor& result = *all.ResultTable();
  std::vector<uint8_t> record(result.RecordSize());
  std::set<int32_t> ids;
  result.SetToBegin();
  while (result.GetNextRecord(record) == 0) {
    ids.insert(RecordSlotID(record.data()));
    EXPECT_TRUE(MD5DigestsEqual(RecordSlotHash(record.data()), result.CalcRecordHash(record)));
  }
  EXPECT_EQ(ids.size(), size_t(kCount));

  for (const int n : {64, 65, 66, 100, 149}) {
    EXPECT_EQ(Select(query + " TOP " + std::to_string(n)), prefix(size_t(n))) << n;
    TQueryStatement& limited = NewStatement(&TSqlExecution::Instance());
    limited.SetMaxNumOfRows(n);
    limited.PrepareStatement(query, 1, 1);
    EXPECT_EQ(Execute(limited), prefix(size_t(n))) << n;
  }

  // Aborted at half the table: the rows read before the row whose progress report aborted are
  // kept (row k of the driver reports k * 100 / 150 percent).
  TProgressLog half;
  TQueryStatement& aborted = PrepareSql(query);
  aborted.SetAbortProgressCallback(&half, [](void* Log, uint16_t PercentDone, bool& Abort) {
    static_cast<TProgressLog*>(Log)->Reports.push_back(PercentDone);
    Abort = PercentDone >= 50;
  });
  const Rows kept = Execute(aborted);
  EXPECT_FALSE(aborted.ExecutionCompleted());
  ASSERT_FALSE(half.Reports.empty());
  const size_t percent = half.Reports.back();
  EXPECT_EQ(kept.size(), (percent * kCount + 99) / 100 - 1);
  EXPECT_EQ(kept, prefix(kept.size()));
}

}  // namespace
}  // namespace arca::test_support
