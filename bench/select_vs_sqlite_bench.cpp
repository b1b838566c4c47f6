// SELECT statements through the SQL engine against SQLite on the same rows (bench_tables.h: an
// auto-increment key, an integer with an index, a text with an index and a date), in the same
// run: a selective join over indexed keys, a grouped aggregate, ORDER BY a column without an
// index with TOP 10, and a point lookup by primary key with a parameter. Each side prepares the
// statement once, runs it once untimed (both sides then start from the caches a running program
// has: SQLite's connection keeps the pages its inserts wrote, the engine frees a table's caches
// when its set-up cursors close) and then kRuns times (the lookup kLookups times); the checksum
// counts the rows and adds up a column of every timed answer.
//
// Sizes: ARCA_BENCH_ROWS (100000) rows; the join probes the first 100 of 1000 probe rows.
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "bench/comparison_report.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/sql_execution.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca_bench {
namespace {

constexpr int kRuns = 5;
constexpr int kLookups = 2000;
constexpr int32_t kProbeRows = 1000;
constexpr int32_t kWarmUpKey = 1;  // the lookup's untimed execution

struct TWorkload {
  const char* Name;
  const char* Engine;  // the engine's statement
  const char* Sqlite;
  int Runs;
  bool Parameter;  // one integer parameter: a key of the row table
};

const TWorkload kWorkloads[] = {
    {"selective join on indexed keys",
     "SELECT r.ID, r.NUM FROM probe p INNER JOIN rows r ON r.NUM = p.NUM WHERE p.ID <= 100",
     "SELECT r.id, r.num FROM probe p INNER JOIN rows r ON r.num = p.num WHERE p.id <= 100", kRuns,
     false},
    {"grouped aggregate", "SELECT DAY, COUNT(*), SUM(NUM) FROM rows GROUP BY DAY",
     "SELECT day, COUNT(*), SUM(num) FROM rows GROUP BY day", kRuns, false},
    {"ORDER BY without index, TOP 10", "SELECT ID, NUM, DAY FROM rows ORDER BY DAY, ID TOP 10",
     "SELECT id, num, day FROM rows ORDER BY day, id LIMIT 10", kRuns, false},
    {"point lookup by primary key", "SELECT NUM FROM rows WHERE ID = ?",
     "SELECT num FROM rows WHERE id = ?", kLookups, true},
};

int32_t Rows() {
  return EnvCount("ARCA_BENCH_ROWS", 100000);
}

// The probe rows: ID 1 .. kProbeRows and the NUM of every 97th row of the row table.
std::vector<int32_t> ProbeNumbers(const std::vector<TBenchRow>& rows) {
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < kProbeRows; ++i)
    numbers.push_back(rows[static_cast<size_t>(i * 97) % rows.size()].Number);
  return numbers;
}

// The second column of every row (as an integer) added up, and the rows counted.
void AddChecksum(arca::TDataCursor& Result, TMeasured& Measured) {
  std::vector<uint8_t> record(Result.RecordSize());
  Result.SetToBegin();
  while (Result.GetNextRecord(record) == 0) {
    Measured.Checksum += 1;
    const arca::TFieldDefinition& field =
        *Result.GetFieldDefinition(Result.FieldCount() > 1 ? 2 : 1);
    uint8_t value[8] = {};
    bool blank = true;
    Result.GetField(static_cast<uint16_t>(field.FieldNum), record,
                    std::span<uint8_t>(value, field.DataSize), blank);
    if (blank) continue;
    Measured.Checksum += field.DataType == arca::dtLargeInt ? arca::LoadFieldValue<int64_t>(value)
                                                            : arca::LoadFieldValue<int32_t>(value);
  }
}

TMeasured EngineSelect(const TWorkload& Workload) {
  TScratchFolder folder;
  TEngineFolder engine(folder.Path(), false);
  const std::vector<TBenchRow> rows = GenerateRows(Rows());
  {
    std::unique_ptr<arca::TDataCursor> table =
        CreateEngineRowTable(engine.Directory(), "rows", true);
    AppendEngineRows(*table, rows);
    FlushEngineTable(*table);
    std::unique_ptr<arca::TDataCursor> probe = CreateEngineTable(
        engine.Directory(), "probe",
        {EngineField(1, "ID", arca::dtInteger), EngineField(2, "NUM", arca::dtInteger)}, {});
    std::vector<uint8_t> buffer(probe->RecordSize());
    const std::vector<int32_t> numbers = ProbeNumbers(rows);
    for (int32_t i = 0; i < kProbeRows; ++i) {
      probe->InitRecord(buffer);
      PutInt(*probe, buffer, 1, i + 1);
      PutInt(*probe, buffer, 2, numbers[static_cast<size_t>(i)]);
      AppendEngineRecord(*probe, buffer);
    }
    FlushEngineTable(*probe);
  }
  TMeasured measured;
  {
    arca::TQueryStatement statement(engine.Directory(), &arca::TSqlExecution::Instance());
    statement.PrepareStatement(Workload.Engine, 1, 1);
    arca::TFieldDefinition parameter;
    parameter.DataType = arca::dtInteger;
    parameter.DataSize = 4;
    const arca::TFieldDefinition* definitions[] = {&parameter};
    uint8_t values[5] = {1};
    const std::vector<int32_t> keys = RandomValues(Workload.Runs, 1, Rows(), kSeed + 7);
    std::string plan;
    const auto execute = [&](int32_t Key, TMeasured& Into) {
      arca::TDataCursor* result = nullptr;
      if (Workload.Parameter) arca::StoreFieldValue<int32_t>(values + 1, Key);
      statement.ExecuteStatement(result, Workload.Parameter ? 1 : 0, definitions, values, false,
                                 plan);
      AddChecksum(*result, Into);
    };
    TMeasured warmUp;
    execute(kWarmUpKey, warmUp);
    TStopwatch watch;
    for (int run = 0; run < Workload.Runs; ++run) execute(keys[size_t(run)], measured);
    measured.Seconds = watch.Seconds();
  }
  measured.Operations = Workload.Runs;
  return measured;
}

TMeasured SqliteSelect(const TWorkload& Workload) {
  TScratchFolder folder;
  TSqliteDatabase database(folder.Path() + "bench.db", "OFF");
  CreateSqliteRowTable(database, true);
  const std::vector<TBenchRow> rows = GenerateRows(Rows());
  InsertSqliteRows(database, rows);
  database.Exec("CREATE TABLE probe (id INTEGER PRIMARY KEY, num INTEGER)");
  {
    TSqliteStatement insert(database.Get(), "INSERT INTO probe (id, num) VALUES (?, ?)");
    const std::vector<int32_t> numbers = ProbeNumbers(rows);
    database.Exec("BEGIN");
    for (int32_t i = 0; i < kProbeRows; ++i) {
      insert.BindInt(1, i + 1);
      insert.BindInt(2, numbers[static_cast<size_t>(i)]);
      insert.Run();
    }
    database.Exec("COMMIT");
  }
  TSqliteStatement select(database.Get(), Workload.Sqlite);
  const std::vector<int32_t> keys = RandomValues(Workload.Runs, 1, Rows(), kSeed + 7);
  const auto execute = [&](int32_t Key, TMeasured& Into) {
    if (Workload.Parameter) select.BindInt(1, Key);
    while (select.Step())
      Into.Checksum += 1 + select.Int(sqlite3_column_count(select.Get()) > 1 ? 1 : 0);
    select.Reset();
  };
  TMeasured warmUp;
  execute(kWarmUpKey, warmUp);
  TMeasured measured;
  TStopwatch watch;
  for (int run = 0; run < Workload.Runs; ++run) execute(keys[size_t(run)], measured);
  measured.Seconds = watch.Seconds();
  measured.Operations = Workload.Runs;
  return measured;
}

}  // namespace

void RegisterSelectComparisons(TComparisonReport& Report) {
  for (const TWorkload& workload : kWorkloads) {
    const TComparisonReport::TKey key{"SQL SELECT", workload.Name, "prepared once / no sync"};
    RegisterComparison(Report, key, TFigure::PerOperation, TSide::Engine,
                       [&workload] { return EngineSelect(workload); });
    RegisterComparison(Report, key, TFigure::PerOperation, TSide::Sqlite,
                       [&workload] { return SqliteSelect(workload); });
  }
}

}  // namespace arca_bench
