// Throughput of the engine's file copies over a 4 MiB file of table-like data held in memory:
// storing it compressed at levels 1, 6 and 9, reading the compressed copy back, and the raw copy.
// Floors and peer: bare zlib over the same 64 KB pieces, and SQLite's online backup of an
// in-memory database of the same size for the raw copy.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/io/file_copy.h"
#include "dbengine/storage/io/memory_file.h"

namespace {

constexpr int64_t kFileSize = 4 << 20;

// Records of digits, names and padding: compressible as table files are.
std::string TableLikeData() {
  std::mt19937 random(42);
  static const char* const kNames[] = {"Rossi", "Bianchi", "Verdi", "Esposito", "Romano"};
  std::string data;
  data.reserve(kFileSize);
  while (int64_t(data.size()) < kFileSize) {
    std::string record = std::to_string(random() % 1000000) + ';' + kNames[random() % 5] + ';';
    record.resize(64, ' ');
    data += record;
  }
  data.resize(kFileSize);
  return data;
}

struct TMemorySource {
  explicit TMemorySource(arca::TDataEngine* engine, const std::string& contents) : File(engine) {
    File.SetFileName("source");
    Handle = File.CreateNew();
    File.Write(Handle, contents.data(), int32_t(contents.size()));
  }
  arca::TMemoryFile File;
  int32_t Handle;
};

void BM_CopyToHandle(benchmark::State& state) {
  arca::TDataEngine engine;
  TMemorySource source(&engine, TableLikeData());
  arca::TMemoryFile target(&engine);
  const auto level = static_cast<uint8_t>(state.range(0));
  int64_t stored = 0;
  for (auto _ : state) {
    const int32_t handle = target.CreateNew();
    if (arca::CopyToHandle(engine, &source.File, source.Handle, &target, handle, level, nullptr,
                           nullptr, 0) != 0)
      state.SkipWithError("copy failed");
    stored = target.FileSize();
    target.Close(handle);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
  state.counters["stored_bytes"] = double(stored);
}
BENCHMARK(BM_CopyToHandle)->Arg(0)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

void BM_CopyFromHandle(benchmark::State& state) {
  arca::TDataEngine engine;
  TMemorySource source(&engine, TableLikeData());
  arca::TMemoryFile stored(&engine);
  const int32_t storedHandle = stored.CreateNew();
  arca::CopyToHandle(engine, &source.File, source.Handle, &stored, storedHandle,
                     static_cast<uint8_t>(state.range(0)), nullptr, nullptr, 0);
  arca::TMemoryFile target(&engine);
  const int32_t targetHandle = target.CreateNew();
  for (auto _ : state) {
    stored.Seek(storedHandle, 0, 0);
    if (arca::CopyFromHandle(engine, &target, targetHandle, &stored, storedHandle, kFileSize,
                             nullptr, nullptr, 0) != 0)
      state.SkipWithError("copy failed");
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_CopyFromHandle)->Arg(0)->Arg(6)->Unit(benchmark::kMillisecond);

// zlib alone over the same pieces: the floor of the compressed copy.
void BM_ZlibPieces(benchmark::State& state) {
  const std::string data = TableLikeData();
  const int level = int(state.range(0));
  std::vector<Bytef> out(compressBound(arca::kCopyPieceSize));
  for (auto _ : state) {
    for (int64_t offset = 0; offset < kFileSize; offset += arca::kCopyPieceSize) {
      uLongf outSize = uLongf(out.size());
      compress2(out.data(), &outSize, reinterpret_cast<const Bytef*>(data.data() + offset),
                arca::kCopyPieceSize, level);
      benchmark::DoNotOptimize(outSize);
    }
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_ZlibPieces)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

// Peer: SQLite copying an in-memory database of the same size into another.
void BM_SqliteBackup(benchmark::State& state) {
  sqlite3* source = nullptr;
  sqlite3_open(":memory:", &source);
  sqlite3_exec(source, "CREATE TABLE t(v BLOB)", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(source, "INSERT INTO t VALUES(?)", -1, &insert, nullptr);
  const std::string data = TableLikeData();
  for (int64_t offset = 0; offset < kFileSize; offset += 4000) {
    sqlite3_bind_blob(insert, 1, data.data() + offset, 4000, SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  for (auto _ : state) {
    sqlite3* target = nullptr;
    sqlite3_open(":memory:", &target);
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    if (backup == nullptr || sqlite3_backup_step(backup, -1) != SQLITE_DONE)
      state.SkipWithError("backup failed");
    sqlite3_backup_finish(backup);
    sqlite3_close(target);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
  sqlite3_close(source);
}
BENCHMARK(BM_SqliteBackup)->Unit(benchmark::kMillisecond);

}  // namespace
