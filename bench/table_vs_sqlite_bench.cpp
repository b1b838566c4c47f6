// The engine's tables against SQLite 3 on the same rows (bench_tables.h), in the same run:
// inserts in one batch and one row per commit, point seeks by the key and by the text index,
// short range scans on the integer index, a full scan, and BLOB writes and reads of 10 KB values.
// Writes pair the engine with forced flushing (the session's ForceBufferFlush and JournalSync)
// against SQLite's synchronous=FULL, and without either against synchronous=OFF. Reads go
// through a shared cursor.
//
// Sizes: ARCA_BENCH_ROWS (100000) rows and seeks, ARCA_BENCH_COMMIT_ROWS (2000) rows written one
// per commit, ARCA_BENCH_RANGES (20000) range scans, ARCA_BENCH_BLOB_ROWS (2000) BLOB rows,
// ARCA_BENCH_MICRO_ROWS (10000) rows behind the repeatable microbenchmarks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "bench/comparison_report.h"

namespace arca_bench {
namespace {

// The environment is read again on each call, so the row count in the report's section title and
// the one used by the measurements agree as long as the variable keeps its value during the run.
int32_t RowCount() {
  return EnvCount("ARCA_BENCH_ROWS", 100000);
}
int32_t CommitRowCount() {
  return EnvCount("ARCA_BENCH_COMMIT_ROWS", 2000);
}
int32_t RangeCount() {
  return EnvCount("ARCA_BENCH_RANGES", 20000);
}
int32_t BlobRowCount() {
  return EnvCount("ARCA_BENCH_BLOB_ROWS", 2000);
}
int32_t MicroRowCount() {
  return EnvCount("ARCA_BENCH_MICRO_ROWS", 10000);
}

// This is the length of each value written and also the size of the read buffers, so the readers
// cap their copies at it. It is an int32_t so that std::min accepts it next to the engine's
// int32_t sizes and SQLite's int ones.
constexpr int32_t kBlobSize = 10240;
// The span of a range scan: about 10 rows, as the integers are spread over 10 values a row.
constexpr int32_t kRangeSpan = 99;

// Both halves of a pairing take the same boolean: where the engine gets Flush = true, SQLite gets
// synchronous=FULL, and false gives OFF.
const char* SqliteSync(bool Sync) {
  return Sync ? "FULL" : "OFF";
}

// ---------------------------------------------------------------------------------------------
// Writes
// ---------------------------------------------------------------------------------------------

// Every row in one batch: an exclusive table flushed at the end, or a shared table inside one
// transaction of the folder.
TMeasured EngineBulkInsert(bool Flush, bool Transaction) {
  // The rows are generated and the table is created before the clock starts, so neither is part of
  // the figure.
  const std::vector<TBenchRow> rows = GenerateRows(RowCount());
  TScratchFolder folder;
  TEngineFolder engine(folder.Path(), Flush);
  auto cursor = CreateEngineRowTable(engine.Directory(), "rows", true);
  if (Transaction) {
    // The creating cursor has to be closed before its mode is changed, and the reopened one is
    // shared. The transaction case therefore appends to a shared table, the other case to the
    // cursor as it was created.
    cursor->CloseCursor(false);
    cursor->SetExclusive(false);
    cursor->OpenCursor(false, false);
  }
  TMeasured measured;
  SettleDisk();
  TStopwatch watch;
  // Start and commit both lie inside the timed part, so the figure includes what the transaction
  // itself costs. The other path has the table flush in the place of the commit.
  if (Transaction) engine.Directory().StartTransaction(nullptr);
  AppendEngineRows(*cursor, rows);
  if (Transaction)
    engine.Directory().CommitTransaction(Flush, true);
  else
    FlushEngineTable(*cursor);
  // The time is taken before the records are counted, which keeps the count out of the figure. The
  // order is the same in the other write measurements.
  measured.Seconds = watch.Seconds();
  measured.Operations = static_cast<int64_t>(rows.size());
  // The checksum of a write is the number of rows found in the table afterwards. SqliteBulkInsert
  // takes the same count with SELECT, so with the default size both sides give 100000 when every
  // row was stored.
  measured.Checksum = cursor->TotalRecordCount();
  return measured;
}

int64_t SqliteRowCount(TSqliteDatabase& Database) {
  // An aggregate without GROUP BY returns exactly one row even for an empty table, so a single
  // Step is enough before the column is read.
  TSqliteStatement count(Database.Get(), "SELECT count(*) FROM rows");
  count.Step();
  return count.Int(0);
}

// Exclusive pairs with the engine's exclusive table: the connection keeps its locks throughout.
TMeasured SqliteBulkInsert(bool Sync, bool Exclusive) {
  const std::vector<TBenchRow> rows = GenerateRows(RowCount());
  TScratchFolder folder;
  TSqliteDatabase database(folder.Path() + "bench.db", SqliteSync(Sync));
  // The mode is set before the table is created. From then on SQLite does not release its file
  // locks between transactions, so the timed inserts don't pay for taking them again.
  if (Exclusive) database.Exec("PRAGMA locking_mode=EXCLUSIVE");
  CreateSqliteRowTable(database, true);
  TMeasured measured;
  SettleDisk();
  TStopwatch watch;
  InsertSqliteRows(database, rows);
  measured.Seconds = watch.Seconds();
  measured.Operations = static_cast<int64_t>(rows.size());
  measured.Checksum = SqliteRowCount(database);
  return measured;
}

// One row per write on a shared table: each append takes the write lock and flushes.
TMeasured EngineRowPerCommit(bool Flush) {
  const std::vector<TBenchRow> rows = GenerateRows(CommitRowCount());
  TScratchFolder folder;
  TEngineFolder engine(folder.Path(), Flush);
  // The cursor that creates the table is closed at once, because the measurement needs a shared
  // one and OpenEngineTable supplies it. No transaction is started here, unlike in
  // EngineBulkInsert, so the appends are not grouped.
  CreateEngineRowTable(engine.Directory(), "rows", true)->CloseCursor(false);
  auto cursor = OpenEngineTable(engine.Directory(), "rows", false);
  TMeasured measured;
  SettleDisk();
  TStopwatch watch;
  AppendEngineRows(*cursor, rows);
  measured.Seconds = watch.Seconds();
  measured.Operations = static_cast<int64_t>(rows.size());
  measured.Checksum = cursor->TotalRecordCount();
  return measured;
}

// One row per statement in autocommit.
TMeasured SqliteRowPerCommit(bool Sync) {
  const std::vector<TBenchRow> rows = GenerateRows(CommitRowCount());
  TScratchFolder folder;
  TSqliteDatabase database(folder.Path() + "bench.db", SqliteSync(Sync));
  CreateSqliteRowTable(database, true);
  // The statement is prepared before the clock starts and reused for each row, so the figure holds
  // the cost of the commits and not that of parsing SQL.
  TSqliteStatement insert(database.Get(), kSqliteInsertRow);
  TMeasured measured;
  SettleDisk();
  TStopwatch watch;
  for (const TBenchRow& row : rows) InsertSqliteRow(insert, row);
  measured.Seconds = watch.Seconds();
  measured.Operations = static_cast<int64_t>(rows.size());
  measured.Checksum = SqliteRowCount(database);
  return measured;
}

// ---------------------------------------------------------------------------------------------
// Reads of the row table
// ---------------------------------------------------------------------------------------------

// The row table filled in one batch and flushed, then opened through a shared cursor.
class TEngineRowTable {
 public:
  explicit TEngineRowTable(int32_t Rows)
      : FRows(GenerateRows(Rows)), FEngine(FFolder.Path(), false) {
    // Filling and reading use separate cursors. The writer is flushed and closed before the shared
    // cursor is opened, so the reads start from a finished table.
    auto writer = CreateEngineRowTable(FEngine.Directory(), "rows", true);
    AppendEngineRows(*writer, FRows);
    FlushEngineTable(*writer);
    writer->CloseCursor(false);
    FCursor = OpenEngineTable(FEngine.Directory(), "rows", false);
    // The three record buffers are sized once and reused by each read, which keeps allocations out
    // of the timed loops. It also means that a call overwrites the key and the record of the call
    // before it.
    FKey.resize(FCursor->RecordSize());
    FRecord.resize(FCursor->RecordSize());
    FEnd.resize(FCursor->RecordSize());
  }

  const std::vector<TBenchRow>& Rows() const { return FRows; }
  // The index the following seeks or scans go through: the primary index, kByNumberPos or
  // kByTextPos.
  void UseIndex(uint8_t Position) { FCursor->SetIndexPos(Position); }

  // The NUM of the row with that ID, -1 when none.
  int32_t SeekById(int32_t Id) {
    // Only the ID is set in the key, so the primary index must have been chosen with UseIndex
    // first. The key buffer is cleared because the other seeks and the scans put their own fields
    // into it.
    FCursor->ClearRecord(FKey);
    PutInt(*FCursor, FKey, kRowId, Id);
    if (!FCursor->Find(false, FKey, 0, false, 0, FRecord)) return -1;
    return GetInt(*FCursor, FRecord, kRowNumber);
  }
  // The ID of the first row with that text, -1 when none.
  int32_t SeekByText(const std::string& Text) {
    // This needs UseIndex(kByTextPos) beforehand, as the key holds nothing but the text. The
    // result is the ID, while SeekById returns the NUM; the SQLite class follows the same split so
    // that the checksums can match.
    FCursor->ClearRecord(FKey);
    PutText(*FCursor, FKey, kRowText, Text);
    if (!FCursor->Find(false, FKey, 0, false, 0, FRecord)) return -1;
    return GetInt(*FCursor, FRecord, kRowId);
  }
  // The rows whose NUM lies in Low .. High: their count, their IDs added to Sum.
  int32_t ScanRange(int32_t Low, int32_t High, int64_t& Sum) {
    // Both bounds are inclusive, like BETWEEN in the SQLite class, and kByNumberPos must be the
    // chosen index. The range is not taken off again at the end: the next call replaces it, and
    // code that wants a ScanAll afterwards on the same object would have to deal with it. The
    // callers here build a new table for each kind of read.
    FCursor->ClearRecord(FKey);
    PutInt(*FCursor, FKey, kRowNumber, Low);
    FCursor->ClearRecord(FEnd);
    PutInt(*FCursor, FEnd, kRowNumber, High);
    FCursor->SetRange(false, FKey, 1, FEnd, 1);
    FCursor->SetToBegin();
    int32_t count = 0;
    // A result of 0 means that a record was delivered, and anything else ends the loop. SetToBegin
    // comes first because the previous scan left the cursor at its own end.
    while (FCursor->GetNextRecord(FRecord) == 0) {
      Sum += GetInt(*FCursor, FRecord, kRowId);
      ++count;
    }
    return count;
  }
  // Every row in key order: the count, their NUMs added to Sum.
  int32_t ScanAll(int64_t& Sum) {
    // The order is that of the index in use, so key order depends on the caller having chosen the
    // primary index.
    FCursor->SetToBegin();
    int32_t count = 0;
    while (FCursor->GetNextRecord(FRecord) == 0) {
      Sum += GetInt(*FCursor, FRecord, kRowNumber);
      ++count;
    }
    return count;
  }

 private:
  // Members are built in this order and destroyed in reverse. The folder must come before the
  // engine, whose constructor takes its path, and the cursor goes away before the engine and the
  // folder it works in.
  std::vector<TBenchRow> FRows;
  TScratchFolder FFolder;
  TEngineFolder FEngine;
  std::unique_ptr<arca::TDataCursor> FCursor;
  std::vector<uint8_t> FKey;
  std::vector<uint8_t> FRecord;
  std::vector<uint8_t> FEnd;
};

// The same rows in SQLite, with the statements of the reads prepared.
class TSqliteRowTable {
 public:
  explicit TSqliteRowTable(int32_t Rows)
      : FRows(GenerateRows(Rows)), FDatabase(FFolder.Path() + "bench.db", "OFF") {
    CreateSqliteRowTable(FDatabase, true);
    InsertSqliteRows(FDatabase, FRows);
    // The statements are held by pointer because SQLite can prepare them only once the table
    // exists, which is after the member initialisers have run. They select all four columns, since
    // the engine's reads fetch whole records too.
    FById = std::make_unique<TSqliteStatement>(FDatabase.Get(),
                                               "SELECT id, num, txt, day FROM rows WHERE id = ?");
    FByText = std::make_unique<TSqliteStatement>(
        FDatabase.Get(), "SELECT id, num, txt, day FROM rows WHERE txt = ? LIMIT 1");
    // ORDER BY num asks for the order in which the engine walks its integer index, so both sides
    // deliver a range in the same way.
    FRange = std::make_unique<TSqliteStatement>(
        FDatabase.Get(),
        "SELECT id, num, txt, day FROM rows WHERE num BETWEEN ? AND ? ORDER BY num");
    FAll = std::make_unique<TSqliteStatement>(FDatabase.Get(),
                                              "SELECT id, num, txt, day FROM rows ORDER BY id");
  }

  const std::vector<TBenchRow>& Rows() const { return FRows; }
  // Each statement names its index.
  void UseIndex(uint8_t) {}

  int32_t SeekById(int32_t Id) {
    // Parameters are counted from 1 and result columns from 0: BindInt(1, ...) fills the only
    // question mark, while Int(1) is the second column, num.
    FById->BindInt(1, Id);
    const int32_t result = FById->Step() ? static_cast<int32_t>(FById->Int(1)) : -1;
    // The value is read before the reset, which ends the row. Without the reset the next BindInt
    // would fail, because SQLite refuses to bind to a statement that is still being stepped.
    FById->Reset();
    return result;
  }
  int32_t SeekByText(const std::string& Text) {
    FByText->BindText(1, Text);
    const int32_t result = FByText->Step() ? static_cast<int32_t>(FByText->Int(0)) : -1;
    FByText->Reset();
    return result;
  }
  int32_t ScanRange(int32_t Low, int32_t High, int64_t& Sum) {
    FRange->BindInt(1, Low);
    FRange->BindInt(2, High);
    int32_t count = 0;
    while (FRange->Step()) {
      // Column 0 is the ID, as in the engine's ScanRange; ScanAll adds column 1, the NUM. The two
      // classes must sum the same columns for their checksums to be comparable.
      Sum += FRange->Int(0);
      ++count;
    }
    FRange->Reset();
    return count;
  }
  int32_t ScanAll(int64_t& Sum) {
    int32_t count = 0;
    while (FAll->Step()) {
      Sum += FAll->Int(1);
      ++count;
    }
    FAll->Reset();
    return count;
  }

 private:
  // The statements stand after the database so that they are destroyed before the connection they
  // were prepared on.
  std::vector<TBenchRow> FRows;
  TScratchFolder FFolder;
  TSqliteDatabase FDatabase;
  std::unique_ptr<TSqliteStatement> FById;
  std::unique_ptr<TSqliteStatement> FByText;
  std::unique_ptr<TSqliteStatement> FRange;
  std::unique_ptr<TSqliteStatement> FAll;
};

// The read workloads, the same for both tables.
enum class TRead { SeekById, SeekByText, Range, FullScan };

// Runs one read workload on a table it fills itself before the clock starts. Table is either row
// class; both offer the same methods, and the random values come from the same seeds, so the two
// sides perform identical reads in identical order. The summed results also keep the reads from
// being optimised away.
template <typename Table>
TMeasured MeasureRead(TRead Read) {
  const int32_t rows = RowCount();
  Table table(rows);
  TMeasured measured;
  switch (Read) {
    case TRead::SeekById: {
      table.UseIndex(arca::kPrimaryIndexPos);
      // Keys start at 1, so the IDs are drawn from 1 up to the row count and each seek should find
      // a row. A miss would add -1 to the checksum.
      const std::vector<int32_t> ids = RandomValues(rows, 1, rows, kSeed + 1);
      TStopwatch watch;
      for (int32_t id : ids) measured.Checksum += table.SeekById(id);
      measured.Seconds = watch.Seconds();
      measured.Operations = static_cast<int64_t>(ids.size());
      break;
    }
    case TRead::SeekByText: {
      table.UseIndex(kByTextPos);
      // These are positions in the row vector and not IDs, so they run from 0 to rows - 1. The
      // text is taken from the generated rows, which means it exists in the table.
      const std::vector<int32_t> picks = RandomValues(rows, 0, rows - 1, kSeed + 2);
      TStopwatch watch;
      for (int32_t pick : picks)
        measured.Checksum += table.SeekByText(table.Rows()[static_cast<size_t>(pick)].Text);
      measured.Seconds = watch.Seconds();
      measured.Operations = static_cast<int64_t>(picks.size());
      break;
    }
    case TRead::Range: {
      table.UseIndex(kByNumberPos);
      // With 100000 rows the lower bounds reach from 0 to 999999. A scan from 5000 covers 5000 to
      // 5099, which is 100 values and so about 10 rows; one that starts near the top runs past the
      // last integer and finds fewer.
      const std::vector<int32_t> lows = RandomValues(RangeCount(), 0, 10 * rows - 1, kSeed + 3);
      int64_t found = 0;
      TStopwatch watch;
      for (int32_t low : lows) found += table.ScanRange(low, low + kRangeSpan, measured.Checksum);
      measured.Seconds = watch.Seconds();
      measured.Operations = static_cast<int64_t>(lows.size());
      // The row count is added on top of the ID sum, so a difference in either changes the
      // checksum. The parts can't be split again: 200000 rows with IDs around 50000 sum to about
      // 10 billion, which already passes 2^32.
      measured.Checksum += found << 32;
      break;
    }
    case TRead::FullScan: {
      table.UseIndex(arca::kPrimaryIndexPos);
      TStopwatch watch;
      const int32_t count = table.ScanAll(measured.Checksum);
      measured.Seconds = watch.Seconds();
      // The whole scan counts as one operation, and it is registered with the Total figure.
      measured.Operations = 1;
      // The count is widened to 64 bits before the shift, as shifting an int32_t by 40 would be
      // undefined.
      measured.Checksum += int64_t(count) << 40;
      break;
    }
  }
  return measured;
}

// ---------------------------------------------------------------------------------------------
// BLOBs
// ---------------------------------------------------------------------------------------------

// The value of BLOB row Index (0-based): 10 KB at a row-dependent offset of a random pool.
const uint8_t* BlobValue(const std::vector<uint8_t>& Pool, int32_t Index) {
  // The pool must be larger than one value, or the modulo would divide by zero. With 256 KB the
  // room is 251904: row 1 starts at 7919, and row 32 at 253408 - 251904 = 1504. The offset stays
  // below the room, so a full value always fits. The pointer is valid only while the pool lives.
  const size_t room = Pool.size() - kBlobSize;
  return Pool.data() + (static_cast<size_t>(Index) * 7919u) % room;
}

// The seed is fixed, so each BLOB measurement on either side writes the same bytes.
std::vector<uint8_t> BlobPool() {
  return RandomBytes(256 * 1024, kSeed + 4);
}

int64_t BlobChecksum(const uint8_t* Data, int32_t Size) {
  // Only the length and the two end bytes are used, which keeps the check cheap next to the read.
  // A value of 10240 bytes that starts with 3 and ends with 5 gives 10240 + 3 + 1280 = 11523. The
  // test for zero avoids reading before the data.
  return Size == 0 ? 0 : Size + Data[0] + 256 * Data[Size - 1];
}

// The BLOB rows appended through an exclusive cursor and flushed.
void WriteEngineBlobs(arca::TDataCursor& Cursor, const std::vector<uint8_t>& Pool, int32_t Rows) {
  std::vector<uint8_t> buffer(Cursor.RecordSize());
  for (int32_t i = 0; i < Rows; ++i) {
    // The same buffer serves each row, so it is initialised again first. The BLOB is opened and
    // filled through the buffer before the record is appended, and its handle is freed afterwards
    // if the buffer still holds a valid one.
    Cursor.InitRecord(buffer);
    int32_t size = 0;
    Cursor.OpenBlob(kBlobData, buffer, arca::TDataCursor::kBlobOpenReadWrite, false, false, size);
    Cursor.PutBlob(kBlobData, buffer, 0, BlobValue(Pool, i), kBlobSize, false);
    AppendEngineRecord(Cursor, buffer);
    if (Cursor.ValidBlobHandle(kBlobData, buffer, false)) Cursor.FreeBlob(kBlobData, buffer, false);
  }
  // The flush belongs to this function, so EngineBlobWrite times it along with the appends.
  FlushEngineTable(Cursor);
}

TMeasured EngineBlobWrite(bool Flush) {
  const std::vector<uint8_t> pool = BlobPool();
  const int32_t rows = BlobRowCount();
  TScratchFolder folder;
  TEngineFolder engine(folder.Path(), Flush);
  auto cursor = CreateEngineBlobTable(engine.Directory(), "blobs");
  TMeasured measured;
  SettleDisk();
  TStopwatch watch;
  WriteEngineBlobs(*cursor, pool, rows);
  measured.Seconds = watch.Seconds();
  measured.Operations = rows;
  measured.Checksum = cursor->TotalRecordCount();
  return measured;
}

TMeasured EngineBlobRead() {
  const std::vector<uint8_t> pool = BlobPool();
  const int32_t rows = BlobRowCount();
  TScratchFolder folder;
  TEngineFolder engine(folder.Path(), false);
  CreateEngineBlobTable(engine.Directory(), "blobs")->CloseCursor(false);
  {
    // The block ends the writer's life before the shared cursor for the reads is opened.
    auto writer = OpenEngineTable(engine.Directory(), "blobs", true);
    WriteEngineBlobs(*writer, pool, rows);
  }
  auto cursor = OpenEngineTable(engine.Directory(), "blobs", false);
  std::vector<uint8_t> key(cursor->RecordSize());
  std::vector<uint8_t> record(cursor->RecordSize());
  std::vector<uint8_t> value(kBlobSize);
  // SqliteBlobRead draws its IDs with the same arguments, so both sides fetch the same values in
  // the same order.
  const std::vector<int32_t> ids = RandomValues(rows, 1, rows, kSeed + 5);
  TMeasured measured;
  SettleDisk();
  TStopwatch watch;
  for (int32_t id : ids) {
    cursor->ClearRecord(key);
    PutInt(*cursor, key, kBlobId, id);
    if (!cursor->Find(false, key, 0, false, 0, record)) continue;
    int32_t size = 0;
    cursor->OpenBlob(kBlobData, record, arca::TDataCursor::kBlobOpenRead, false, false, size);
    int32_t actual = 0;
    // The copy is limited to the buffer size, and actual tells how many bytes arrived; the
    // checksum uses that number and not the announced size.
    cursor->GetBlob(kBlobData, record, 0, value.data(), std::min(size, kBlobSize), actual, false);
    // The BLOB is freed on each pass because the next Find overwrites the record buffer that its
    // handle belongs to.
    cursor->FreeBlob(kBlobData, record, false);
    measured.Checksum += BlobChecksum(value.data(), actual);
  }
  measured.Seconds = watch.Seconds();
  measured.Operations = rows;
  return measured;
}

void WriteSqliteBlobs(TSqliteDatabase& Database, const std::vector<uint8_t>& Pool, int32_t Rows) {
  TSqliteStatement insert(Database.Get(), "INSERT INTO blobs (data) VALUES (?)");
  // One explicit transaction around the loop makes this a single batch, matching the engine's one
  // flush at the end. Without it, each insert would commit on its own.
  Database.Exec("BEGIN");
  for (int32_t i = 0; i < Rows; ++i) {
    insert.BindBlob(1, BlobValue(Pool, i), kBlobSize);
    insert.Run();
  }
  Database.Exec("COMMIT");
}

TMeasured SqliteBlobWrite(bool Sync) {
  const std::vector<uint8_t> pool = BlobPool();
  const int32_t rows = BlobRowCount();
  TScratchFolder folder;
  TSqliteDatabase database(folder.Path() + "bench.db", SqliteSync(Sync));
  database.Exec("CREATE TABLE blobs (id INTEGER PRIMARY KEY, data BLOB)");
  TMeasured measured;
  SettleDisk();
  TStopwatch watch;
  WriteSqliteBlobs(database, pool, rows);
  measured.Seconds = watch.Seconds();
  measured.Operations = rows;
  TSqliteStatement count(database.Get(), "SELECT count(*) FROM blobs");
  count.Step();
  measured.Checksum = count.Int(0);
  return measured;
}

TMeasured SqliteBlobRead() {
  const std::vector<uint8_t> pool = BlobPool();
  const int32_t rows = BlobRowCount();
  TScratchFolder folder;
  TSqliteDatabase database(folder.Path() + "bench.db", "OFF");
  database.Exec("CREATE TABLE blobs (id INTEGER PRIMARY KEY, data BLOB)");
  WriteSqliteBlobs(database, pool, rows);
  TSqliteStatement select(database.Get(), "SELECT data FROM blobs WHERE id = ?");
  std::vector<uint8_t> value(kBlobSize);
  const std::vector<int32_t> ids = RandomValues(rows, 1, rows, kSeed + 5);
  TMeasured measured;
  SettleDisk();
  TStopwatch watch;
  for (int32_t id : ids) {
    select.BindInt(1, id);
    if (select.Step()) {
      const int size = std::min(sqlite3_column_bytes(select.Get(), 0), kBlobSize);
      // SQLite's pointer is valid only until the statement is stepped or reset, so the bytes are
      // copied before Reset. The copy also matches the engine, whose GetBlob fills a buffer of the
      // caller.
      std::memcpy(value.data(), sqlite3_column_blob(select.Get(), 0), static_cast<size_t>(size));
      measured.Checksum += BlobChecksum(value.data(), size);
    }
    select.Reset();
  }
  measured.Seconds = watch.Seconds();
  measured.Operations = rows;
  return measured;
}

// ---------------------------------------------------------------------------------------------
// Repeatable microbenchmarks on a small table that stays in the caches
// ---------------------------------------------------------------------------------------------

template <typename Table>
void RunSeekById(benchmark::State& state) {
  const int32_t rows = MicroRowCount();
  Table table(rows);
  table.UseIndex(arca::kPrimaryIndexPos);
  const std::vector<int32_t> ids = RandomValues(4096, 1, rows, kSeed + 6);
  // The mask works because 4096 is a power of two: after index 4095 the counter wraps to 0 and the
  // same IDs come round again. They are drawn beforehand, so the loop times the seek and not the
  // random generator.
  size_t next = 0;
  for (auto _ : state) benchmark::DoNotOptimize(table.SeekById(ids[next++ & 4095]));
}

template <typename Table>
void RunSeekByText(benchmark::State& state) {
  const int32_t rows = MicroRowCount();
  Table table(rows);
  table.UseIndex(kByTextPos);
  const std::vector<int32_t> picks = RandomValues(4096, 0, rows - 1, kSeed + 7);
  size_t next = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        table.SeekByText(table.Rows()[static_cast<size_t>(picks[next++ & 4095])].Text));
}

template <typename Table>
void RunRangeScan(benchmark::State& state) {
  const int32_t rows = MicroRowCount();
  Table table(rows);
  table.UseIndex(kByNumberPos);
  const std::vector<int32_t> lows = RandomValues(4096, 0, 10 * rows - 1, kSeed + 8);
  size_t next = 0;
  int64_t sum = 0;
  for (auto _ : state) {
    const int32_t low = lows[next++ & 4095];
    benchmark::DoNotOptimize(table.ScanRange(low, low + kRangeSpan, sum));
  }
}

template <typename Table>
void RunFullScan(benchmark::State& state) {
  Table table(MicroRowCount());
  table.UseIndex(arca::kPrimaryIndexPos);
  // One iteration reads the whole table, so the reported time is for 10000 rows by default and not
  // for one.
  int64_t sum = 0;
  for (auto _ : state) benchmark::DoNotOptimize(table.ScanAll(sum));
}

// These plain functions give each instantiation a readable name, since BENCHMARK uses the
// function's name as the label in its output.
void BM_EngineSeekById(benchmark::State& state) {
  RunSeekById<TEngineRowTable>(state);
}
void BM_SqliteSeekById(benchmark::State& state) {
  RunSeekById<TSqliteRowTable>(state);
}
void BM_EngineSeekByText(benchmark::State& state) {
  RunSeekByText<TEngineRowTable>(state);
}
void BM_SqliteSeekByText(benchmark::State& state) {
  RunSeekByText<TSqliteRowTable>(state);
}
void BM_EngineRangeScan10(benchmark::State& state) {
  RunRangeScan<TEngineRowTable>(state);
}
void BM_SqliteRangeScan10(benchmark::State& state) {
  RunRangeScan<TSqliteRowTable>(state);
}
void BM_EngineFullScan(benchmark::State& state) {
  RunFullScan<TEngineRowTable>(state);
}
void BM_SqliteFullScan(benchmark::State& state) {
  RunFullScan<TSqliteRowTable>(state);
}
// Registration happens during static initialisation, independently of RegisterTableComparisons.
// Each engine benchmark is followed by its SQLite counterpart, so the pairs appear next to each
// other.
BENCHMARK(BM_EngineSeekById);
BENCHMARK(BM_SqliteSeekById);
BENCHMARK(BM_EngineSeekByText);
BENCHMARK(BM_SqliteSeekByText);
BENCHMARK(BM_EngineRangeScan10);
BENCHMARK(BM_SqliteRangeScan10);
BENCHMARK(BM_EngineFullScan);
BENCHMARK(BM_SqliteFullScan);

}  // namespace

void RegisterTableComparisons(TComparisonReport& Report) {
  const std::string section = "Rows: " + std::to_string(RowCount()) +
                              " rows (key, integer, text, date; indexes on integer and text)";
  // Registers both sides of a workload under one key, so that they differ only in TSide and in the
  // function to run.
  auto both = [&](const std::string& Workload, const std::string& Pairing, TFigure Figure,
                  std::function<TMeasured()> Engine, std::function<TMeasured()> Sqlite) {
    const TComparisonReport::TKey key{section, Workload, Pairing};
    RegisterComparison(Report, key, Figure, TSide::Engine, std::move(Engine));
    RegisterComparison(Report, key, Figure, TSide::Sqlite, std::move(Sqlite));
  };
  // Writes are registered twice, with and without syncing. The lambdas capture the flag by value,
  // so they stay valid after the loop variable is gone.
  for (const bool sync : {true, false}) {
    const std::string flush = sync ? "flush / FULL" : "no flush / OFF";
    both(
        "bulk insert, exclusive", flush, TFigure::Total,
        [sync] { return EngineBulkInsert(sync, false); },
        [sync] { return SqliteBulkInsert(sync, true); });
    // The engine uses a shared table here, so SQLite runs without its exclusive locking mode.
    both(
        "bulk insert, one transaction", flush, TFigure::Total,
        [sync] { return EngineBulkInsert(sync, true); },
        [sync] { return SqliteBulkInsert(sync, false); });
    // The label carries its own row count because this workload writes fewer rows than the section
    // title announces, 2000 against 100000 by default.
    both(
        "insert, row per commit (" + std::to_string(CommitRowCount()) + ")", flush,
        TFigure::PerOperation, [sync] { return EngineRowPerCommit(sync); },
        [sync] { return SqliteRowPerCommit(sync); });
  }
  // The reads are registered once, without a sync variant, as both row classes fill their tables
  // with syncing off.
  both(
      "seek by key", "shared cursor", TFigure::PerOperation,
      [] { return MeasureRead<TEngineRowTable>(TRead::SeekById); },
      [] { return MeasureRead<TSqliteRowTable>(TRead::SeekById); });
  both(
      "seek by text index", "shared cursor", TFigure::PerOperation,
      [] { return MeasureRead<TEngineRowTable>(TRead::SeekByText); },
      [] { return MeasureRead<TSqliteRowTable>(TRead::SeekByText); });
  both(
      "range of ~10 on integer index", "shared cursor", TFigure::PerOperation,
      [] { return MeasureRead<TEngineRowTable>(TRead::Range); },
      [] { return MeasureRead<TSqliteRowTable>(TRead::Range); });
  both(
      "full scan in key order", "shared cursor", TFigure::Total,
      [] { return MeasureRead<TEngineRowTable>(TRead::FullScan); },
      [] { return MeasureRead<TSqliteRowTable>(TRead::FullScan); });

  const std::string blobs = "BLOBs: " + std::to_string(BlobRowCount()) + " values of 10 KB";
  for (const bool sync : {true, false}) {
    const TComparisonReport::TKey key{blobs, "write, one batch",
                                      sync ? "flush / FULL" : "no flush / OFF"};
    RegisterComparison(Report, key, TFigure::PerOperation, TSide::Engine,
                       [sync] { return EngineBlobWrite(sync); });
    RegisterComparison(Report, key, TFigure::PerOperation, TSide::Sqlite,
                       [sync] { return SqliteBlobWrite(sync); });
  }
  const TComparisonReport::TKey read{blobs, "read by key", "shared cursor"};
  // The read functions take no parameters and can be passed directly, where the writes need a
  // lambda to carry the sync flag.
  RegisterComparison(Report, read, TFigure::PerOperation, TSide::Engine, EngineBlobRead);
  RegisterComparison(Report, read, TFigure::PerOperation, TSide::Sqlite, SqliteBlobRead);
}

}  // namespace arca_bench
