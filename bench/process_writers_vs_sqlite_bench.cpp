// Writers in separate processes on one shared table against SQLite in WAL mode: one process alone
// and four at once, each started with fork and exec of this program, each running
// ARCA_BENCH_PROCESS_OPS (2000) operations that alternate between appending a row and a
// pessimistic edit of a random one of the first rows (the engine: Find, GetCurrentRecord with the
// record lock, ModifyRecord; SQLite: BEGIN IMMEDIATE, SELECT, UPDATE, COMMIT). Neither side syncs
// (no ForceBufferFlush / synchronous=NORMAL), so the figures are the cost of sharing the table.
// The clock runs from the moment every writer is ready until the last one is done.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_tables.h"
#include "bench/comparison_report.h"
#include "dbengine/components/engine_error.h"

namespace arca_bench {
namespace {

constexpr const char* kWriterFlag = "--process-writer";
constexpr int32_t kFirstRows = 1000;

int32_t OperationCount() {
  return EnvCount("ARCA_BENCH_PROCESS_OPS", 2000);
}

// --- The writers ---

// Operation I of a writer: even ones append row I, odd ones edit the row at Targets[I]. Start is
// called once the writer is set up and returns when it may begin.
using TStart = std::function<void()>;

void RunEngineWriter(const std::string& Folder, uint64_t Seed, int32_t Operations,
                     const TStart& Start) {
  const std::vector<TBenchRow> rows = GenerateRows(Operations, Seed);
  const std::vector<int32_t> targets = RandomValues(Operations, 1, kFirstRows, Seed + 1);
  TEngineFolder engine(Folder, false);
  engine.Session().SetLockProtocol(arca::lpPessimistic);
  auto cursor = OpenEngineTable(engine.Directory(), "rows", false);
  std::vector<uint8_t> buffer(cursor->RecordSize());
  std::vector<uint8_t> key(cursor->RecordSize());
  auto edit = [&](int32_t Id) {
    cursor->ClearRecord(key);
    PutInt(*cursor, key, kRowId, Id);
    if (!cursor->Find(false, key, 0, false, 0, buffer)) return;
    cursor->GetCurrentRecord(buffer, true);
    PutInt(*cursor, buffer, kRowNumber, GetInt(*cursor, buffer, kRowNumber) + 1);
    cursor->ModifyRecord(buffer, true, false, false);
  };
  Start();
  for (int32_t i = 0; i < Operations; ++i) {
    if (i % 2 == 0) {
      FillEngineRow(*cursor, buffer, rows[static_cast<size_t>(i)]);
      AppendEngineRecord(*cursor, buffer);
      continue;
    }
    // A record another writer holds is tried again.
    for (;;) {
      try {
        edit(targets[static_cast<size_t>(i)]);
        break;
      } catch (const arca::EArcaEngineError&) {
        cursor->CancelRecord();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    }
  }
}

void RunSqliteWriter(const std::string& Folder, uint64_t Seed, int32_t Operations,
                     const TStart& Start) {
  const std::vector<TBenchRow> rows = GenerateRows(Operations, Seed);
  const std::vector<int32_t> targets = RandomValues(Operations, 1, kFirstRows, Seed + 1);
  TSqliteDatabase database(Folder + "bench.db", "NORMAL");
  sqlite3_busy_timeout(database.Get(), 60000);
  TSqliteStatement insert(database.Get(), kSqliteInsertRow);
  TSqliteStatement begin(database.Get(), "BEGIN IMMEDIATE");
  TSqliteStatement select(database.Get(), "SELECT num FROM rows WHERE id = ?");
  TSqliteStatement update(database.Get(), "UPDATE rows SET num = ? WHERE id = ?");
  TSqliteStatement commit(database.Get(), "COMMIT");
  Start();
  for (int32_t i = 0; i < Operations; ++i) {
    if (i % 2 == 0) {
      InsertSqliteRow(insert, rows[static_cast<size_t>(i)]);
      continue;
    }
    const int32_t id = targets[static_cast<size_t>(i)];
    begin.Run();
    select.BindInt(1, id);
    const int64_t number = select.Step() ? select.Int(0) : 0;
    select.Reset();
    update.BindInt(1, number + 1);
    update.BindInt(2, id);
    update.Run();
    commit.Run();
  }
}

// --- The parent ---

struct TWriterProcess {
  pid_t Pid = -1;
  int Ready = -1;  // the writer sends one byte when set up
  int Go = -1;     // and waits for one byte before it starts
};

TWriterProcess StartWriter(const char* Side, const std::string& Folder, uint64_t Seed) {
  int ready[2];
  int go[2];
  if (pipe(ready) != 0 || pipe(go) != 0) throw std::runtime_error("pipe failed");
  const std::string seed = std::to_string(Seed);
  const std::string operations = std::to_string(OperationCount());
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(go[0], STDIN_FILENO);
    dup2(ready[1], STDOUT_FILENO);
    close(ready[0]);
    close(ready[1]);
    close(go[0]);
    close(go[1]);
    execl("/proc/self/exe", "arca_bench", kWriterFlag, Side, Folder.c_str(), seed.c_str(),
          operations.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  close(go[0]);
  return TWriterProcess{pid, ready[0], go[1]};
}

TMeasured RunWriters(const char* Side, const std::string& Folder, int32_t Count) {
  std::vector<TWriterProcess> writers;
  for (int32_t i = 0; i < Count; ++i)
    writers.push_back(StartWriter(Side, Folder, kSeed + 100 + static_cast<uint64_t>(i)));
  bool failed = false;
  for (const TWriterProcess& writer : writers) {
    char byte = 0;
    failed |= read(writer.Ready, &byte, 1) != 1;
  }
  TStopwatch watch;
  for (const TWriterProcess& writer : writers) {
    failed |= write(writer.Go, "g", 1) != 1;
    close(writer.Go);
  }
  for (const TWriterProcess& writer : writers) {
    int status = 0;
    waitpid(writer.Pid, &status, 0);
    failed |= !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    close(writer.Ready);
  }
  TMeasured measured;
  measured.Seconds = watch.Seconds();
  if (failed) throw std::runtime_error("a writer process failed");
  measured.Operations = int64_t{Count} * OperationCount();
  return measured;
}

TMeasured EngineWriters(int32_t Count) {
  TScratchFolder folder;
  {
    TEngineFolder engine(folder.Path(), false);
    auto cursor = CreateEngineRowTable(engine.Directory(), "rows", true);
    AppendEngineRows(*cursor, GenerateRows(kFirstRows));
    FlushEngineTable(*cursor);
  }
  TMeasured measured = RunWriters("engine", folder.Path(), Count);
  TEngineFolder engine(folder.Path(), false);
  measured.Checksum = OpenEngineTable(engine.Directory(), "rows", false)->TotalRecordCount();
  return measured;
}

TMeasured SqliteWriters(int32_t Count) {
  TScratchFolder folder;
  {
    TSqliteDatabase database(folder.Path() + "bench.db", "NORMAL");
    CreateSqliteRowTable(database, true);
    InsertSqliteRows(database, GenerateRows(kFirstRows));
  }
  TMeasured measured = RunWriters("sqlite", folder.Path(), Count);
  TSqliteDatabase database(folder.Path() + "bench.db", "NORMAL");
  TSqliteStatement count(database.Get(), "SELECT count(*) FROM rows");
  count.Step();
  measured.Checksum = count.Int(0);
  return measured;
}

}  // namespace

int RunProcessWriter(int argc, char** argv) {
  if (argc != 6 || std::strcmp(argv[1], kWriterFlag) != 0) return -1;
  try {
    const std::string side = argv[2];
    const std::string folder = argv[3];
    const uint64_t seed = std::stoull(argv[4]);
    const int32_t operations = static_cast<int32_t>(std::stol(argv[5]));
    // Set up, say so, and wait for the start.
    const TStart start = [] {
      char byte = 'r';
      if (write(STDOUT_FILENO, &byte, 1) != 1 || read(STDIN_FILENO, &byte, 1) != 1)
        throw std::runtime_error("no start");
    };
    if (side == "engine") return RunEngineWriter(folder, seed, operations, start), 0;
    if (side == "sqlite") return RunSqliteWriter(folder, seed, operations, start), 0;
  } catch (const std::exception&) {
  }
  return 1;
}

void RegisterProcessComparisons(TComparisonReport& Report) {
  const std::string section = "Processes: " + std::to_string(OperationCount()) +
                              " operations each, appends and pessimistic edits of one table";
  for (const int32_t count : {1, 4}) {
    const TComparisonReport::TKey key{section, count == 1 ? "one process" : "four processes",
                                      "no flush / NORMAL"};
    RegisterComparison(Report, key, TFigure::Rate, TSide::Engine,
                       [count] { return EngineWriters(count); });
    RegisterComparison(Report, key, TFigure::Rate, TSide::Sqlite,
                       [count] { return SqliteWriters(count); });
  }
}

}  // namespace arca_bench
