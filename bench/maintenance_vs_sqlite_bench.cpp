// Whole-table maintenance against SQLite on a table of ARCA_BENCH_MAINTENANCE_ROWS (100000) rows
// (key, integer, text, date, with the indexes on the integer and the text) of which every fourth
// row was deleted: the engine's OptimizeTable (records copied in primary-key order into a new
// table, indexes built, files swapped, no backups kept) against VACUUM; and a backup of the
// table into one file followed by a restore of it, the engine's Backup and Restore (raw and at
// compression level 6) against SQLite's online backup API into a file and back. Neither side
// forces its writes to the disk (no ForceBufferFlush, synchronous=OFF).
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "bench/comparison_report.h"
#include "platform/rtl/string_list.h"

namespace arca_bench {
namespace {

int32_t MaintenanceRowCount() {
  return EnvCount("ARCA_BENCH_MAINTENANCE_ROWS", 100000);
}

// The filled engine table with every fourth record deleted, flushed and closed.
void PrepareEngineTable(TEngineFolder& Engine) {
  const std::vector<TBenchRow> rows = GenerateRows(MaintenanceRowCount());
  auto cursor = CreateEngineRowTable(Engine.Directory(), "rows", true);
  AppendEngineRows(*cursor, rows);
  cursor->SetIndexPos(arca::kPhysicalIndexPos);
  std::vector<uint8_t> buffer(cursor->RecordSize());
  cursor->SetToBegin();
  for (int32_t n = 1; cursor->GetNextRecord(buffer) == 0; ++n)
    if (n % 4 == 0) cursor->DeleteRecord(buffer, false);
  FlushEngineTable(*cursor);
  cursor->CloseCursor(false);
}

int64_t EngineRecordCount(TEngineFolder& Engine) {
  auto cursor = OpenEngineTable(Engine.Directory(), "rows", false);
  return cursor->TotalRecordCount();
}

void PrepareSqliteTable(TSqliteDatabase& Database) {
  CreateSqliteRowTable(Database, true);
  InsertSqliteRows(Database, GenerateRows(MaintenanceRowCount()));
  Database.Exec("DELETE FROM rows WHERE id % 4 = 0");
}

int64_t SqliteRecordCount(sqlite3* Database) {
  TSqliteStatement count(Database, "SELECT count(*) FROM rows");
  count.Step();
  return count.Int(0);
}

TMeasured EngineOptimize() {
  TScratchFolder folder;
  TEngineFolder engine(folder.Path(), false);
  PrepareEngineTable(engine);
  arca::TDataCursor cursor(engine.Directory());
  cursor.SetTableName("rows");
  cursor.SetExclusive(true);
  TMeasured measured;
  TStopwatch watch;
  measured.Operations = cursor.OptimizeTable("", true, false);
  measured.Seconds = watch.Seconds();
  measured.Checksum = EngineRecordCount(engine);
  return measured;
}

TMeasured SqliteVacuum() {
  TScratchFolder folder;
  TSqliteDatabase database(folder.Path() + "bench.db", "OFF");
  PrepareSqliteTable(database);
  TMeasured measured;
  measured.Operations = SqliteRecordCount(database.Get());
  TStopwatch watch;
  database.Exec("VACUUM");
  measured.Seconds = watch.Seconds();
  measured.Checksum = SqliteRecordCount(database.Get());
  return measured;
}

TMeasured EngineBackupRestore(uint8_t Compression) {
  TScratchFolder folder;
  TEngineFolder engine(folder.Path(), false);
  PrepareEngineTable(engine);
  platform::TStringList tables;
  tables.Add("rows");
  const std::string backup = folder.Path() + "rows.bak";
  TMeasured measured;
  TStopwatch watch;
  if (!engine.Directory().Backup(backup, "bench", Compression, tables) ||
      !engine.Directory().Restore(backup, tables))
    throw std::runtime_error("backup or restore failed");
  measured.Seconds = watch.Seconds();
  measured.Checksum = EngineRecordCount(engine);
  measured.Operations = measured.Checksum;
  return measured;
}

// Copies the main database of From into that of To with the online backup API, in one step.
void SqliteCopy(sqlite3* From, sqlite3* To) {
  sqlite3_backup* copy = sqlite3_backup_init(To, "main", From, "main");
  if (copy == nullptr) throw std::runtime_error(sqlite3_errmsg(To));
  const int stepped = sqlite3_backup_step(copy, -1);
  sqlite3_backup_finish(copy);
  if (stepped != SQLITE_DONE) throw std::runtime_error("sqlite3_backup_step failed");
}

TMeasured SqliteBackupRestore() {
  TScratchFolder folder;
  TSqliteDatabase database(folder.Path() + "bench.db", "OFF");
  PrepareSqliteTable(database);
  TMeasured measured;
  TStopwatch watch;
  {
    TSqliteDatabase backup(folder.Path() + "backup.db", "OFF");
    SqliteCopy(database.Get(), backup.Get());
    SqliteCopy(backup.Get(), database.Get());
  }
  measured.Seconds = watch.Seconds();
  measured.Checksum = SqliteRecordCount(database.Get());
  measured.Operations = measured.Checksum;
  return measured;
}

}  // namespace

void RegisterMaintenanceComparisons(TComparisonReport& Report) {
  const std::string section =
      "Maintenance: " + std::to_string(MaintenanceRowCount()) + " rows, every fourth deleted";
  const TComparisonReport::TKey optimize{section, "compact the table", "OptimizeTable / VACUUM"};
  RegisterComparison(Report, optimize, TFigure::Total, TSide::Engine, EngineOptimize);
  RegisterComparison(Report, optimize, TFigure::Total, TSide::Sqlite, SqliteVacuum);
  const TComparisonReport::TKey raw{section, "backup and restore", "raw / online backup API"};
  RegisterComparison(Report, raw, TFigure::Total, TSide::Engine,
                     [] { return EngineBackupRestore(0); });
  RegisterComparison(Report, raw, TFigure::Total, TSide::Sqlite, SqliteBackupRestore);
  const TComparisonReport::TKey compressed{section, "backup and restore",
                                           "compression 6 / online backup API"};
  RegisterComparison(Report, compressed, TFigure::Total, TSide::Engine,
                     [] { return EngineBackupRestore(6); });
  RegisterComparison(Report, compressed, TFigure::Total, TSide::Sqlite, SqliteBackupRestore);
}

}  // namespace arca_bench
