// The tables that the SQLite comparisons share: a seeded row generator, the row table's schema in
// the engine and in SQLite (an auto-increment key, an integer, a text of 30 to 60 characters and a
// date, with secondary indexes on the integer and on the text), a BLOB table, scratch folders, an
// active engine with one session and folder, and small SQLite helpers with prepared statements.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/components/arca_engine.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/table_definition_checks.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca_bench {

// --- Sizes (the environment may scale them down for a quick run) ---

// A positive integer from the environment variable, else Default.
inline int32_t EnvCount(const char* Name, int32_t Default) {
  const char* text = getenv(Name);
  if (text == nullptr || *text == 0) return Default;
  const long value = strtol(text, nullptr, 10);
  return value > 0 && value < 100000000 ? static_cast<int32_t>(value) : Default;
}

// --- Data ---

inline constexpr uint64_t kSeed = 20261221;

struct TBenchRow {
  int32_t Number = 0;  // uniform in 0 .. 10 * rows - 1, so a span of 100 values holds ~10 rows
  std::string Text;    // 30 to 60 lower-case letters
  int32_t Day = 0;     // a day number of the years 2000 to 2027
};

// The same rows for every run and both databases.
inline std::vector<TBenchRow> GenerateRows(int32_t Count, uint64_t Seed = kSeed) {
  std::mt19937_64 random(Seed);
  std::uniform_int_distribution<int32_t> number(0, 10 * Count - 1);
  std::uniform_int_distribution<int32_t> length(30, 60);
  std::uniform_int_distribution<int32_t> letter('a', 'z');
  std::uniform_int_distribution<int32_t> day(730120, 740000);
  std::vector<TBenchRow> rows(static_cast<size_t>(Count));
  for (TBenchRow& row : rows) {
    row.Number = number(random);
    row.Text.resize(static_cast<size_t>(length(random)));
    for (char& c : row.Text) c = static_cast<char>(letter(random));
    row.Day = day(random);
  }
  return rows;
}

// Count values uniform in Low .. High, seeded.
inline std::vector<int32_t> RandomValues(int32_t Count, int32_t Low, int32_t High, uint64_t Seed) {
  std::mt19937_64 random(Seed);
  std::uniform_int_distribution<int32_t> pick(Low, High);
  std::vector<int32_t> values(static_cast<size_t>(Count));
  for (int32_t& value : values) value = pick(random);
  return values;
}

inline std::vector<uint8_t> RandomBytes(size_t Count, uint64_t Seed) {
  std::mt19937_64 random(Seed);
  std::vector<uint8_t> bytes(Count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() >> 56);
  return bytes;
}

// --- Timing ---

class TStopwatch {
 public:
  TStopwatch() : FStart(std::chrono::steady_clock::now()) {}
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
  }

 private:
  std::chrono::steady_clock::time_point FStart;
};

// Writes every dirty page of the system to the disk, so that the write-back of an earlier
// workload does not slow the syncs of the next one.
inline void SettleDisk() {
  sync();
}

// --- Scratch folders ---

// A fresh folder under TMPDIR (or /tmp) removed with everything in it when it goes.
class TScratchFolder {
 public:
  TScratchFolder() {
    const char* variable = getenv("TMPDIR");
    std::string pattern =
        std::string((variable != nullptr && variable[0] == '/') ? variable : "/tmp") +
        "/arca-sqlite-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder");
    FPath = pattern + "/";
  }
  ~TScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;
  // With a trailing delimiter.
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

// --- The engine ---

// The process's engine, active, with one session and the scratch folder opened in it. With
// ForceBufferFlush the session flushes the table files to the disk and syncs the commit journal;
// without it neither (the journal still makes commits atomic against a killed process). Cursors
// made on Directory() must go before this object.
class TEngineFolder {
 public:
  TEngineFolder(const std::string& Path, bool ForceBufferFlush) {
    arca::InitializeEngineInstance();
    try {
      // ARCA_BENCH_CACHE_KB sets each table's data, index and BLOB cache budgets (the engine's
      // defaults: 4 MB of records, 16 MB of index pages, 32 KB of BLOB blocks).
      if (const int32_t kilobytes = EnvCount("ARCA_BENCH_CACHE_KB", 0); kilobytes > 0) {
        arca::TArcaEngineInstance& instance = *arca::GetEngineInstance();
        const int32_t bytes = kilobytes * 1024;
        instance.SetMaxTableDataBufferSize(bytes);
        instance.SetMaxTableDataBufferCount(bytes / 16);
        instance.SetMaxTableIndexBufferSize(bytes);
        instance.SetMaxTableIndexBufferCount(bytes / 1024);
        instance.SetMaxTableBlobBufferSize(bytes);
        instance.SetMaxTableBlobBufferCount(bytes / 64);
      }
      // ARCA_BENCH_INDEX_CACHE_KB sets the index cache budget alone.
      if (const int32_t kilobytes = EnvCount("ARCA_BENCH_INDEX_CACHE_KB", 0); kilobytes > 0) {
        arca::TArcaEngineInstance& instance = *arca::GetEngineInstance();
        instance.SetMaxTableIndexBufferSize(kilobytes * 1024);
        instance.SetMaxTableIndexBufferCount(kilobytes);
      }
      arca::GetEngineInstance()->SetActive(true);
      arca::GetDataEngine()->StartDataSession(FSession);
      FSession->SetForceBufferFlush(ForceBufferFlush);
      FSession->SetJournalSync(ForceBufferFlush);
      FDirectory = arca::OpenDataDirectory(*FSession, "Bench", Path, false, false, false);
    } catch (...) {
      Release();
      throw;
    }
  }
  ~TEngineFolder() { Release(); }
  TEngineFolder(const TEngineFolder&) = delete;
  TEngineFolder& operator=(const TEngineFolder&) = delete;

  arca::TDataSession& Session() const { return *FSession; }
  arca::TDataDirectory& Directory() const { return *FDirectory; }

 private:
  void Release() noexcept {
    try {
      if (FDirectory != nullptr) FSession->CloseDataDirectory(FDirectory, false);
      if (FSession != nullptr) arca::GetDataEngine()->CloseDataSession(FSession);
    } catch (...) {
    }
    FDirectory = nullptr;
    FSession = nullptr;
    arca::FinalizeEngineInstance();
  }

  arca::TDataSession* FSession = nullptr;
  arca::TDataDirectory* FDirectory = nullptr;
};

// Field numbers of the row table.
inline constexpr uint16_t kRowId = 1;
inline constexpr uint16_t kRowNumber = 2;
inline constexpr uint16_t kRowText = 3;
inline constexpr uint16_t kRowDay = 4;
// Index positions of its secondary indexes.
inline constexpr uint8_t kByNumberPos = 1;
inline constexpr uint8_t kByTextPos = 2;
// Field numbers of the BLOB table: the key and the value.
inline constexpr uint16_t kBlobId = 1;
inline constexpr uint16_t kBlobData = 2;

inline constexpr int32_t kIndexPageSize = 4096;
inline constexpr int32_t kBlobBlockSize = 4096;

inline arca::TFieldDefinition EngineField(int16_t Number, const char* Name, uint8_t DataType,
                                          uint8_t SubType = 0, uint16_t Length = 0) {
  arca::TFieldDefinition field;
  field.FieldNum = Number;
  field.FieldName = Name;
  field.DataType = DataType;
  field.SubType = SubType;
  field.Length = Length;
  return field;
}

inline arca::TIndexDefinition EngineIndex(const char* Name, uint16_t Field, bool Unique) {
  arca::TIndexDefinition index;
  index.IndexName = Name;
  index.KeyUnique = Unique;
  index.KeyFields[0] = Field;
  return index;
}

// The table made through an exclusive cursor, which stays open on it (exclusively).
inline std::unique_ptr<arca::TDataCursor> CreateEngineTable(
    arca::TDataDirectory& Directory, const std::string& Name,
    std::vector<arca::TFieldDefinition> Fields,
    const std::vector<arca::TIndexDefinition>& Secondary) {
  arca::TIndexDefinitions indexes{};
  indexes[arca::kPrimaryIndexPos] = EngineIndex("", 1, true);
  for (size_t i = 0; i < Secondary.size(); ++i) indexes[i + 1] = Secondary[i];
  auto cursor = std::make_unique<arca::TDataCursor>(Directory);
  cursor->SetTableName(Name);
  cursor->SetExclusive(true);
  cursor->CreateTable(0, 1, 0, false, "", "sqlite comparison", kIndexPageSize, kBlobBlockSize, -1,
                      nullptr, {}, {}, true, Fields, static_cast<uint8_t>(Secondary.size()),
                      indexes, true);
  return cursor;
}

// ID (auto-increment, the primary key), NUM, TXT and DAY; with Indexes "ByNum" on NUM and
// "ByText" on TXT, both allowing duplicates.
inline std::unique_ptr<arca::TDataCursor> CreateEngineRowTable(arca::TDataDirectory& Directory,
                                                               const std::string& Name,
                                                               bool Indexes) {
  std::vector<arca::TFieldDefinition> fields = {
      EngineField(kRowId, "ID", arca::dtInteger, arca::stAutoInc),
      EngineField(kRowNumber, "NUM", arca::dtInteger),
      EngineField(kRowText, "TXT", arca::dtString, 0, 60),
      EngineField(kRowDay, "DAY", arca::dtDate)};
  std::vector<arca::TIndexDefinition> secondary;
  if (Indexes)
    secondary = {EngineIndex("ByNum", kRowNumber, false), EngineIndex("ByText", kRowText, false)};
  return CreateEngineTable(Directory, Name, std::move(fields), secondary);
}

// ID (auto-increment, the primary key) and DATA, a binary BLOB.
inline std::unique_ptr<arca::TDataCursor> CreateEngineBlobTable(arca::TDataDirectory& Directory,
                                                                const std::string& Name) {
  return CreateEngineTable(Directory, Name,
                           {EngineField(kBlobId, "ID", arca::dtInteger, arca::stAutoInc),
                            EngineField(kBlobData, "DATA", arca::dtBlob, arca::stGraphic)},
                           {});
}

// A cursor of the folder opened on the table.
inline std::unique_ptr<arca::TDataCursor> OpenEngineTable(arca::TDataDirectory& Directory,
                                                          const std::string& Name, bool Exclusive) {
  auto cursor = std::make_unique<arca::TDataCursor>(Directory);
  cursor->SetTableName(Name);
  cursor->SetExclusive(Exclusive);
  cursor->OpenCursor(false, false);
  return cursor;
}

inline void PutInt(arca::TDataCursor& Cursor, std::span<uint8_t> Buffer, uint16_t Field,
                   int32_t Value) {
  uint8_t bytes[4];
  arca::StoreFieldValue<int32_t>(bytes, Value);
  Cursor.PutField(Field, Buffer, bytes, false, false);
}

inline void PutText(arca::TDataCursor& Cursor, std::span<uint8_t> Buffer, uint16_t Field,
                    const std::string& Text) {
  Cursor.PutField(
      Field, Buffer,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Text.c_str()), Text.size() + 1),
      false, false);
}

inline int32_t GetInt(arca::TDataCursor& Cursor, std::span<const uint8_t> Buffer, uint16_t Field) {
  uint8_t bytes[4] = {};
  bool blank = true;
  Cursor.GetField(Field, Buffer, bytes, blank);
  return blank ? 0 : arca::LoadFieldValue<int32_t>(bytes);
}

// The row's fields in a fresh record buffer; the ID stays blank for the auto-increment.
inline void FillEngineRow(arca::TDataCursor& Cursor, std::span<uint8_t> Buffer,
                          const TBenchRow& Row) {
  Cursor.InitRecord(Buffer);
  PutInt(Cursor, Buffer, kRowNumber, Row.Number);
  PutText(Cursor, Buffer, kRowText, Row.Text);
  PutInt(Cursor, Buffer, kRowDay, Row.Day);
}

// Inserts the buffer as a new record (no range upkeep: the benchmark does not read through the
// writing cursor's position).
inline void AppendEngineRecord(arca::TDataCursor& Cursor, std::span<uint8_t> Buffer) {
  Cursor.AppendRecord(Buffer, false, true, false, false, false);
}

// Appends the rows through the cursor.
inline void AppendEngineRows(arca::TDataCursor& Cursor, const std::vector<TBenchRow>& Rows) {
  std::vector<uint8_t> buffer(Cursor.RecordSize());
  for (const TBenchRow& row : Rows) {
    FillEngineRow(Cursor, buffer, row);
    AppendEngineRecord(Cursor, buffer);
  }
}

// Writes every dirty buffer and header of the cursor's table (to the disk when the session
// forces flushing).
inline void FlushEngineTable(arca::TDataCursor& Cursor) {
  Cursor.FlushBuffers(true, false, true, true, true);
}

// --- SQLite ---

// A prepared statement, finalised when it goes.
class TSqliteStatement {
 public:
  TSqliteStatement(sqlite3* Database, const char* Sql) : FDatabase(Database) {
    if (sqlite3_prepare_v2(Database, Sql, -1, &FStatement, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(Database));
  }
  ~TSqliteStatement() { sqlite3_finalize(FStatement); }
  TSqliteStatement(const TSqliteStatement&) = delete;
  TSqliteStatement& operator=(const TSqliteStatement&) = delete;

  sqlite3_stmt* Get() const { return FStatement; }
  void BindInt(int Position, int64_t Value) { sqlite3_bind_int64(FStatement, Position, Value); }
  void BindText(int Position, const std::string& Value) {
    sqlite3_bind_text(FStatement, Position, Value.data(), static_cast<int>(Value.size()),
                      SQLITE_STATIC);
  }
  void BindBlob(int Position, const void* Data, int Size) {
    sqlite3_bind_blob(FStatement, Position, Data, Size, SQLITE_STATIC);
  }
  // The next row: true on a row, false when done; an error raises.
  bool Step() {
    const int result = sqlite3_step(FStatement);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    throw std::runtime_error(std::string("sqlite step: ") + sqlite3_errmsg(FDatabase));
  }
  // Runs a statement that returns no rows, then resets it for the next bindings.
  void Run() {
    while (Step()) {
    }
    Reset();
  }
  void Reset() { sqlite3_reset(FStatement); }
  int64_t Int(int Column) const { return sqlite3_column_int64(FStatement, Column); }

 private:
  sqlite3* FDatabase;
  sqlite3_stmt* FStatement = nullptr;
};

// A database file in WAL mode with the given synchronous setting ("FULL", "NORMAL", "OFF").
class TSqliteDatabase {
 public:
  TSqliteDatabase(const std::string& Path, const char* Synchronous) {
    if (sqlite3_open(Path.c_str(), &FDatabase) != SQLITE_OK) {
      sqlite3_close(FDatabase);
      throw std::runtime_error("sqlite open failed");
    }
    Exec("PRAGMA journal_mode=WAL");
    Exec(std::string("PRAGMA synchronous=") + Synchronous);
  }
  ~TSqliteDatabase() { sqlite3_close(FDatabase); }
  TSqliteDatabase(const TSqliteDatabase&) = delete;
  TSqliteDatabase& operator=(const TSqliteDatabase&) = delete;

  sqlite3* Get() const { return FDatabase; }
  void Exec(const std::string& Sql) {
    char* message = nullptr;
    if (sqlite3_exec(FDatabase, Sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      std::string text = message != nullptr ? message : "unknown error";
      sqlite3_free(message);
      throw std::runtime_error("sqlite: " + text + " in " + Sql);
    }
  }

 private:
  sqlite3* FDatabase = nullptr;
};

// The row table: id the auto-assigned INTEGER PRIMARY KEY, num, txt, day; with Indexes the
// indexes on num and on txt.
inline void CreateSqliteRowTable(TSqliteDatabase& Database, bool Indexes) {
  Database.Exec("CREATE TABLE rows (id INTEGER PRIMARY KEY, num INTEGER, txt TEXT, day INTEGER)");
  if (Indexes) {
    Database.Exec("CREATE INDEX rows_num ON rows (num)");
    Database.Exec("CREATE INDEX rows_txt ON rows (txt)");
  }
}

inline constexpr const char* kSqliteInsertRow = "INSERT INTO rows (num, txt, day) VALUES (?, ?, ?)";

inline void InsertSqliteRow(TSqliteStatement& Insert, const TBenchRow& Row) {
  Insert.BindInt(1, Row.Number);
  Insert.BindText(2, Row.Text);
  Insert.BindInt(3, Row.Day);
  Insert.Run();
}

// The rows in one transaction.
inline void InsertSqliteRows(TSqliteDatabase& Database, const std::vector<TBenchRow>& Rows) {
  TSqliteStatement insert(Database.Get(), kSqliteInsertRow);
  Database.Exec("BEGIN");
  for (const TBenchRow& row : Rows) InsertSqliteRow(insert, row);
  Database.Exec("COMMIT");
}

}  // namespace arca_bench
