// Index builds over a filled table against SQLite's CREATE INDEX on the same rows: a secondary
// index on the integer and one on the text added to a table of ARCA_BENCH_INDEX_ROWS (1000000)
// rows (key, integer, text, date) that has no secondary index yet. And a full restructure of
// the table with both indexes: the engine's AlterTable adding a field (records copied into a new
// table, indexes built, files swapped, no backups kept) against SQLite's rebuild of the table
// with the new column (CREATE TABLE, INSERT INTO ... SELECT, DROP, RENAME, CREATE INDEX, in one
// transaction); SQLite's own ALTER TABLE ADD COLUMN, which only rewrites the schema, is shown
// beside it. The engine builds through an
// exclusive cursor (AddSecondaryIndex) and flushes the result; neither side forces its writes to
// the disk (no ForceBufferFlush, synchronous=OFF), so the figures are the build work itself.
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "bench/comparison_report.h"

namespace arca_bench {
namespace {

int32_t IndexRowCount() {
  return EnvCount("ARCA_BENCH_INDEX_ROWS", 1000000);
}

TMeasured EngineIndexBuild(uint16_t Field) {
  const std::vector<TBenchRow> rows = GenerateRows(IndexRowCount());
  TScratchFolder folder;
  TEngineFolder engine(folder.Path(), false);
  auto cursor = CreateEngineRowTable(engine.Directory(), "rows", false);
  AppendEngineRows(*cursor, rows);
  FlushEngineTable(*cursor);
  arca::TIndexDefinition index =
      EngineIndex(Field == kRowNumber ? "ByNum" : "ByText", Field, false);
  TMeasured measured;
  TStopwatch watch;
  cursor->AddSecondaryIndex(index, false, false, false);
  FlushEngineTable(*cursor);
  measured.Seconds = watch.Seconds();
  measured.Operations = static_cast<int64_t>(rows.size());
  cursor->SetIndexPos(1);
  measured.Checksum = cursor->RecordCount();
  return measured;
}

TMeasured SqliteIndexBuild(const char* Column) {
  const std::vector<TBenchRow> rows = GenerateRows(IndexRowCount());
  TScratchFolder folder;
  TSqliteDatabase database(folder.Path() + "bench.db", "OFF");
  CreateSqliteRowTable(database, false);
  InsertSqliteRows(database, rows);
  TMeasured measured;
  TStopwatch watch;
  database.Exec(std::string("CREATE INDEX rows_") + Column + " ON rows (" + Column + ")");
  measured.Seconds = watch.Seconds();
  measured.Operations = static_cast<int64_t>(rows.size());
  TSqliteStatement count(database.Get(),
                         (std::string("SELECT count(*) FROM rows INDEXED BY rows_") + Column +
                          " WHERE " + Column + " IS NOT NULL")
                             .c_str());
  count.Step();
  measured.Checksum = count.Int(0);
  return measured;
}

TMeasured EngineRestructure() {
  const std::vector<TBenchRow> rows = GenerateRows(IndexRowCount());
  TScratchFolder folder;
  TEngineFolder engine(folder.Path(), false);
  auto cursor = CreateEngineRowTable(engine.Directory(), "rows", true);
  AppendEngineRows(*cursor, rows);
  FlushEngineTable(*cursor);
  // The table's definitions as they stand, and one field more.
  std::vector<arca::TFieldDefinition> fields;
  for (uint16_t i = 1; i <= cursor->PhysicalFieldCount(); ++i)
    fields.push_back(*cursor->GetPhysicalFieldDefinitionByPos(i));
  fields.push_back(
      EngineField(static_cast<int16_t>(fields.size() + 1), "NOTE", arca::dtString, 0, 20));
  arca::TIndexDefinitions indexes{};
  const uint8_t indexCount = cursor->IndexCount();
  for (uint8_t p = 0; p <= indexCount; ++p) indexes[p] = cursor->GetIndexDefinition(p);
  indexes[arca::kTextIndexPos] = cursor->GetIndexDefinition(arca::kTextIndexPos);
  const int32_t locale = cursor->LocaleID();
  const std::string description = cursor->Description();
  cursor->CloseCursor(false);
  TMeasured measured;
  TStopwatch watch;
  cursor->AlterTable(locale, 1, 0, false, "", description, kIndexPageSize, kBlobBlockSize, -1,
                     nullptr, {}, {}, true, false, false, fields, indexCount, indexes);
  measured.Seconds = watch.Seconds();
  measured.Operations = static_cast<int64_t>(rows.size());
  cursor->SetExclusive(false);
  cursor->OpenCursor(false, false);
  measured.Checksum = cursor->TotalRecordCount() + cursor->FieldCount();
  return measured;
}

// The filled table with both indexes.
void FillSqliteRowTable(TSqliteDatabase& Database, const std::vector<TBenchRow>& Rows) {
  CreateSqliteRowTable(Database, true);
  InsertSqliteRows(Database, Rows);
}

int64_t SqliteShape(TSqliteDatabase& Database) {
  TSqliteStatement count(Database.Get(), "SELECT count(*) FROM rows");
  count.Step();
  const int64_t records = count.Int(0);
  TSqliteStatement columns(Database.Get(), "SELECT count(*) FROM pragma_table_info('rows')");
  columns.Step();
  return records + columns.Int(0);
}

TMeasured SqliteRestructure() {
  const std::vector<TBenchRow> rows = GenerateRows(IndexRowCount());
  TScratchFolder folder;
  TSqliteDatabase database(folder.Path() + "bench.db", "OFF");
  FillSqliteRowTable(database, rows);
  TMeasured measured;
  TStopwatch watch;
  database.Exec("BEGIN");
  database.Exec(
      "CREATE TABLE rows_new (id INTEGER PRIMARY KEY, num INTEGER, txt TEXT, day INTEGER, note "
      "TEXT)");
  database.Exec("INSERT INTO rows_new (id, num, txt, day) SELECT id, num, txt, day FROM rows");
  database.Exec("DROP TABLE rows");
  database.Exec("ALTER TABLE rows_new RENAME TO rows");
  database.Exec("CREATE INDEX rows_num ON rows (num)");
  database.Exec("CREATE INDEX rows_txt ON rows (txt)");
  database.Exec("COMMIT");
  measured.Seconds = watch.Seconds();
  measured.Operations = static_cast<int64_t>(rows.size());
  measured.Checksum = SqliteShape(database);
  return measured;
}

TMeasured SqliteAddColumn() {
  const std::vector<TBenchRow> rows = GenerateRows(IndexRowCount());
  TScratchFolder folder;
  TSqliteDatabase database(folder.Path() + "bench.db", "OFF");
  FillSqliteRowTable(database, rows);
  TMeasured measured;
  TStopwatch watch;
  database.Exec("ALTER TABLE rows ADD COLUMN note TEXT");
  measured.Seconds = watch.Seconds();
  measured.Operations = static_cast<int64_t>(rows.size());
  measured.Checksum = SqliteShape(database);
  return measured;
}

}  // namespace

void RegisterIndexBuildComparisons(TComparisonReport& Report) {
  const std::string section = "Index build: " + std::to_string(IndexRowCount()) + " rows";
  const TComparisonReport::TKey number{section, "add index on integer", "no flush / OFF"};
  RegisterComparison(Report, number, TFigure::Total, TSide::Engine,
                     [] { return EngineIndexBuild(kRowNumber); });
  RegisterComparison(Report, number, TFigure::Total, TSide::Sqlite,
                     [] { return SqliteIndexBuild("num"); });
  const TComparisonReport::TKey text{section, "add index on text", "no flush / OFF"};
  RegisterComparison(Report, text, TFigure::Total, TSide::Engine,
                     [] { return EngineIndexBuild(kRowText); });
  RegisterComparison(Report, text, TFigure::Total, TSide::Sqlite,
                     [] { return SqliteIndexBuild("txt"); });
  const TComparisonReport::TKey rebuild{section, "restructure: add a field",
                                        "AlterTable / table rebuild"};
  RegisterComparison(Report, rebuild, TFigure::Total, TSide::Engine, EngineRestructure);
  RegisterComparison(Report, rebuild, TFigure::Total, TSide::Sqlite, SqliteRestructure);
  const TComparisonReport::TKey addColumn{section, "add a field, schema only",
                                          "- / ALTER TABLE ADD COLUMN"};
  RegisterComparison(Report, addColumn, TFigure::Total, TSide::Sqlite, SqliteAddColumn);
}

}  // namespace arca_bench
