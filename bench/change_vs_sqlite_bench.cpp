// Data-changing SQL statements against SQLite on the row table of ARCA_BENCH_CHANGE_ROWS (100000)
// rows (bench_tables.h: key, NUM, TXT, DAY with indexes on NUM and TXT), each statement prepared
// and run through the SQL engine as an application runs it: INSERT ... SELECT of every row into
// an empty table of the same shape; UPDATE of the 10% of rows whose NUM lies below a bound (an
// indexed condition); DELETE of the rows of a NUM range (again 10%). Neither side forces its
// writes to the disk; each statement runs in its own automatic transaction.
#include <sqlite3.h>

#include <memory>
#include <string>

#include "bench/bench_tables.h"
#include "bench/comparison_report.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/sql_execution.h"

namespace arca_bench {
namespace {

int32_t ChangeRowCount() {
  return EnvCount("ARCA_BENCH_CHANGE_ROWS", 100000);
}

struct TStatementCase {
  const char* Workload;
  const char* Engine;  // the SQL engine's text; NUM bounds in terms of the row count n
  const char* Sqlite;
  bool Copy;  // the statement fills an empty second table
};

// NUM is uniform in 0 .. 10n - 1: NUM < n and n <= NUM < 2n each hold about n / 10 rows.
std::string WithBounds(const char* Text, int32_t Rows) {
  std::string text = Text;
  for (const auto& [name, value] : {std::pair{"@N2", 2 * Rows}, std::pair{"@N", Rows}})
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name))
      text.replace(at, std::string(name).size(), std::to_string(value));
  return text;
}

const TStatementCase kCases[] = {
    {"INSERT ... SELECT of every row",
     "INSERT INTO copy (NUM, TXT, DAY) SELECT NUM, TXT, DAY FROM rows",
     "INSERT INTO copy (num, txt, day) SELECT num, txt, day FROM rows", true},
    {"UPDATE of 10% by an indexed condition", "UPDATE rows SET DAY = DAY + 1 WHERE NUM < @N",
     "UPDATE rows SET day = day + 1 WHERE num < @N", false},
    {"DELETE by range (10%)", "DELETE FROM rows WHERE NUM >= @N AND NUM < @N2",
     "DELETE FROM rows WHERE num >= @N AND num < @N2", false},
};

TMeasured EngineStatement(const TStatementCase& Case) {
  TScratchFolder folder;
  TEngineFolder engine(folder.Path(), false);
  const int32_t rows = ChangeRowCount();
  {
    auto cursor = CreateEngineRowTable(engine.Directory(), "rows", true);
    AppendEngineRows(*cursor, GenerateRows(rows));
    FlushEngineTable(*cursor);
    cursor->CloseCursor(false);
    if (Case.Copy) CreateEngineRowTable(engine.Directory(), "copy", true)->CloseCursor(false);
  }
  arca::TQueryStatement statement(engine.Directory(), &arca::TSqlExecution::Instance());
  const std::string text = WithBounds(Case.Engine, rows);
  TMeasured measured;
  TStopwatch watch;
  statement.PrepareStatement(text, 1, 1);
  arca::TDataCursor* result = nullptr;
  std::string plan;
  statement.ExecuteStatement(result, 0, nullptr, nullptr, false, plan);
  measured.Seconds = watch.Seconds();
  measured.Operations = statement.RowsAffected();
  measured.Checksum = statement.RowsAffected();
  return measured;
}

TMeasured SqliteStatement(const TStatementCase& Case) {
  TScratchFolder folder;
  TSqliteDatabase database(folder.Path() + "bench.db", "OFF");
  const int32_t rows = ChangeRowCount();
  CreateSqliteRowTable(database, true);
  InsertSqliteRows(database, GenerateRows(rows));
  if (Case.Copy) {
    database.Exec("CREATE TABLE copy (id INTEGER PRIMARY KEY, num INTEGER, txt TEXT, day INTEGER)");
    database.Exec("CREATE INDEX copy_num ON copy (num)");
    database.Exec("CREATE INDEX copy_txt ON copy (txt)");
  }
  const std::string text = WithBounds(Case.Sqlite, rows);
  TMeasured measured;
  TStopwatch watch;
  TSqliteStatement statement(database.Get(), text.c_str());
  statement.Run();
  measured.Seconds = watch.Seconds();
  measured.Operations = sqlite3_changes(database.Get());
  measured.Checksum = measured.Operations;
  return measured;
}

}  // namespace

void RegisterChangeComparisons(TComparisonReport& Report) {
  for (const TStatementCase& c : kCases) {
    const TComparisonReport::TKey key{"SQL data changes", c.Workload,
                                      std::to_string(ChangeRowCount()) + " rows"};
    RegisterComparison(Report, key, TFigure::Total, TSide::Engine,
                       [&c] { return EngineStatement(c); });
    RegisterComparison(Report, key, TFigure::Total, TSide::Sqlite,
                       [&c] { return SqliteStatement(c); });
  }
}

}  // namespace arca_bench
