// One-row commits per second against SQLite in WAL mode: ARCA_BENCH_COMMIT_ROWS (2000) rows, each
// inserted in a transaction of its own on a shared table (the engine: a transaction restricted to
// the table, StartTransaction, AppendRecord, CommitTransaction; SQLite: BEGIN, INSERT, COMMIT).
// With syncs the engine forces its writes to the disk (the session's ForceBufferFlush and
// JournalSync, the commit's ForceFlush) against synchronous=FULL; without them against
// synchronous=NORMAL, which in WAL mode does not sync a commit either. The commit journal's cost
// (its own writes and syncs) is part of every engine commit.
//
// The floor beside them: one fdatasync after a one-row-sized overwrite, timed on the same disk.
// A durable engine commit makes three (the journal, the data file and the index file it makes
// durable), SQLite's WAL commit one; the note under the tables gives both floors.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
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

// Seconds of one fdatasync after a 100-byte overwrite, the median of Count.
double SyncSeconds(int32_t Count) {
  TScratchFolder folder;
  const std::string name = folder.Path() + "sync.bin";
  const int handle = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (handle < 0) throw std::runtime_error("no file to sync");
  std::vector<char> bytes(4096, 'x');
  std::vector<double> seconds;
  bool failed = write(handle, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
                fsync(handle) != 0;
  for (int32_t n = 0; n < Count && !failed; ++n) {
    bytes[n % 100] = static_cast<char>('a' + n % 26);
    TStopwatch watch;
    failed = pwrite(handle, bytes.data(), 100, 0) != 100 || fdatasync(handle) != 0;
    seconds.push_back(watch.Seconds());
  }
  close(handle);
  if (failed) throw std::runtime_error("fdatasync failed");
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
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
  benchmark::RegisterBenchmark(
      "Compare/Commits/fdatasync_floor",
      [&Report](benchmark::State& state) {
        for (auto _ : state) {
          const double seconds = SyncSeconds(500);
          state.SetIterationTime(seconds);
          char note[200];
          std::snprintf(
              note, sizeof(note),
              "one fdatasync after a 100-byte overwrite: %.0f us; floor of a durable commit: "
              "%.0f /s with three syncs (engine), %.0f /s with one (WAL)",
              seconds * 1e6, 1 / (3 * seconds), 1 / seconds);
          Report.AddNote(note);
        }
      })
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace arca_bench
