// Latency of one table lock plus unlock on a database folder's lock file: the read lock (a random
// slot of the table's region) and the write lock (the transaction byte and the whole region), on
// disk and in memory, each with a second session holding the read lock of another table as a busy
// folder has. The peer is SQLite's writer lock: BEGIN IMMEDIATE and COMMIT of an empty
// transaction on a WAL database in the same folder.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "dbengine/components/arca_engine.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/io/file_registry.h"
#include "dbengine/storage/lock_file.h"
#include "dbengine/storage/table_locks.h"
#include "platform/rtl/string_list.h"

namespace {

// A scratch folder removed when the benchmark ends.
class TScratchFolder {
 public:
  TScratchFolder() {
    const char* variable = getenv("TMPDIR");
    std::string pattern =
        std::string((variable != nullptr && variable[0] == '/') ? variable : "/tmp") +
        "/arca-lock-bench-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) FPath = pattern + "/";
  }
  ~TScratchFolder() {
    std::error_code ignored;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, ignored);
  }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

class TBenchFolder : public arca::TDataDirectoryLocksOwner {
 public:
  TBenchFolder(std::string Directory, bool InMemory)
      : FDirectory(std::move(Directory)), FInMemory(InMemory) {}
  arca::TDataEngine& DataEngine() const override { return *arca::GetDataEngine(); }
  const std::string& Directory() const override { return FDirectory; }
  bool InMemory() const override { return FInMemory; }
  std::string ProperDataDirectoryName() const override { return FDirectory; }
  void ListTableNames(platform::TStringList& List) override {
    arca::GetFileNames(DataEngine(), FInMemory, FDirectory + "*.dat", false, false, List);
  }

 private:
  std::string FDirectory;
  bool FInMemory;
};

// The engine, two sessions' lock managers on one folder, and the measured table's entry.
struct TLockBench {
  explicit TLockBench(const std::string& Directory, bool InMemory)
      : Folder(Directory, InMemory), OtherFolder(Directory, InMemory) {
    Locks = std::make_unique<arca::TDataDirectoryLocks>(Folder);
    Locks->Open();
    Other = std::make_unique<arca::TDataDirectoryLocks>(OtherFolder);
    Other->Open();
    Entry = Locks->AddDataTable("customer");
    Busy = Other->AddDataTable("orders");
    Busy->ReadLock();
  }
  ~TLockBench() {
    Busy->ReadUnlock();
    Other.reset();
    Locks.reset();
  }

  TBenchFolder Folder;
  TBenchFolder OtherFolder;
  std::unique_ptr<arca::TDataDirectoryLocks> Locks;
  std::unique_ptr<arca::TDataDirectoryLocks> Other;
  arca::TDataTableLocks* Entry = nullptr;
  arca::TDataTableLocks* Busy = nullptr;
};

// Keeps the process's engine active for one benchmark.
class TActiveEngine {
 public:
  TActiveEngine() {
    arca::InitializeEngineInstance();
    arca::GetEngineInstance()->SetActive(true);
  }
  ~TActiveEngine() { arca::FinalizeEngineInstance(); }
};

void RunLockBench(benchmark::State& state, bool Write) {
  TActiveEngine engine;
  TScratchFolder scratch;
  const bool inMemory = state.range(0) != 0;
  if (!inMemory && scratch.Path().empty()) {
    state.SkipWithError("no scratch folder");
    return;
  }
  TLockBench bench(inMemory ? "bench/" : scratch.Path(), inMemory);
  if (bench.Locks->ReadOnly()) {
    state.SkipWithError("the lock file is read-only");
    return;
  }
  for (auto _ : state) {
    if (Write) {
      benchmark::DoNotOptimize(bench.Entry->WriteLock(true));
      bench.Entry->WriteUnlock(true);
    } else {
      benchmark::DoNotOptimize(bench.Entry->ReadLock());
      bench.Entry->ReadUnlock();
    }
  }
}

// Argument: 0 on disk, 1 in memory.
void BM_TableReadLockUnlock(benchmark::State& state) {
  RunLockBench(state, false);
}
BENCHMARK(BM_TableReadLockUnlock)->Arg(0)->Arg(1);

void BM_TableWriteLockUnlock(benchmark::State& state) {
  RunLockBench(state, true);
}
BENCHMARK(BM_TableWriteLockUnlock)->Arg(0)->Arg(1);

bool Exec(sqlite3* Database, const char* Sql) {
  return sqlite3_exec(Database, Sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void BM_SqliteBeginImmediateCommit(benchmark::State& state) {
  TScratchFolder scratch;
  sqlite3* database = nullptr;
  if (scratch.Path().empty() ||
      sqlite3_open((scratch.Path() + "bench.db").c_str(), &database) != SQLITE_OK ||
      !Exec(database, "PRAGMA journal_mode=WAL") ||
      !Exec(database, "CREATE TABLE customer (id INTEGER PRIMARY KEY)")) {
    state.SkipWithError("could not set up the SQLite database");
    sqlite3_close(database);
    return;
  }
  for (auto _ : state) {
    const bool begun = Exec(database, "BEGIN IMMEDIATE");
    const bool committed = Exec(database, "COMMIT");
    benchmark::DoNotOptimize(begun && committed);
  }
  sqlite3_close(database);
}
BENCHMARK(BM_SqliteBeginImmediateCommit);

}  // namespace
