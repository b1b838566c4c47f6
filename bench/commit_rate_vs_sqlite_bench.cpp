// One-row commits per second against SQLite in WAL mode: ARCA_BENCH_COMMIT_ROWS (2000) rows, each
// inserted in a transaction of its own on a shared table (the engine: a transaction restricted to
// the table, StartTransaction, AppendRecord, CommitTransaction; SQLite: BEGIN, INSERT, COMMIT).
// With syncs the engine forces its writes to the disk (the session's ForceBufferFlush and
// JournalSync, the commit's ForceFlush) against synchronous=FULL; without them against
// synchronous=NORMAL, which in WAL mode does not sync a commit either. The commit journal's cost
// (its own writes and syncs) is part of every engine commit.
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "bench/comparison_report.h"
#include "platform/rtl/string_list.h"

namespace arca_bench {
namespace {

int32_t CommitCount() {
  return EnvCount("ARCA_BENCH_COMMIT_ROWS", 2000);
}

TMeasured EngineCommits(bool Sync) {
  const std::vector<TBenchRow> rows = GenerateRows(CommitCount());
  TScratchFolder folder;
  TEngineFolder engine(folder.Path(), Sync);
  CreateEngineRowTable(engine.Directory(), "rows", true)->CloseCursor(false);
  auto cursor = OpenEngineTable(engine.Directory(), "rows", false);
  std::vector<uint8_t> buffer(cursor->RecordSize());
  platform::TStringList tables;
  tables.Add("rows");
  arca::TDataDirectory& directory = engine.Directory();
  TMeasured measured;
  SettleDisk();
  TStopwatch watch;
  for (const TBenchRow& row : rows) {
    FillEngineRow(*cursor, buffer, row);
    directory.StartTransaction(&tables);
    AppendEngineRecord(*cursor, buffer);
    directory.CommitTransaction(Sync, true);
  }
  measured.Seconds = watch.Seconds();
  measured.Operations = static_cast<int64_t>(rows.size());
  measured.Checksum = cursor->TotalRecordCount();
  return measured;
}

TMeasured SqliteCommits(const char* Synchronous) {
  const std::vector<TBenchRow> rows = GenerateRows(CommitCount());
  TScratchFolder folder;
  TSqliteDatabase database(folder.Path() + "bench.db", Synchronous);
  CreateSqliteRowTable(database, true);
  TSqliteStatement begin(database.Get(), "BEGIN");
  TSqliteStatement commit(database.Get(), "COMMIT");
  TSqliteStatement insert(database.Get(), kSqliteInsertRow);
  TMeasured measured;
  SettleDisk();
  TStopwatch watch;
  for (const TBenchRow& row : rows) {
    begin.Run();
    InsertSqliteRow(insert, row);
    commit.Run();
  }
  measured.Seconds = watch.Seconds();
  measured.Operations = static_cast<int64_t>(rows.size());
  TSqliteStatement count(database.Get(), "SELECT count(*) FROM rows");
  count.Step();
  measured.Checksum = count.Int(0);
  return measured;
}

}  // namespace

void RegisterCommitComparisons(TComparisonReport& Report) {
  const std::string section =
      "Commits: " + std::to_string(CommitCount()) + " one-row transactions, indexes on both";
  const TComparisonReport::TKey synced{section, "commits per second", "syncs on / FULL"};
  RegisterComparison(Report, synced, TFigure::Rate, TSide::Engine,
                     [] { return EngineCommits(true); });
  RegisterComparison(Report, synced, TFigure::Rate, TSide::Sqlite,
                     [] { return SqliteCommits("FULL"); });
  const TComparisonReport::TKey unsynced{section, "commits per second", "syncs off / NORMAL"};
  RegisterComparison(Report, unsynced, TFigure::Rate, TSide::Engine,
                     [] { return EngineCommits(false); });
  RegisterComparison(Report, unsynced, TFigure::Rate, TSide::Sqlite,
                     [] { return SqliteCommits("NORMAL"); });
}

}  // namespace arca_bench
