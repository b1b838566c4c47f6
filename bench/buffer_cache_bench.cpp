// Cost of the table-file block cache: a hit on the most recent block and on a random cached
// block, and block reads per second, sequential (with and without read-ahead) and random, on an
// operating-system file of 4096 blocks of 4096 bytes (16 MiB, in the system's page cache) read
// through a cache of 256 blocks. Peer: SQLite over a table of the same size (one 4096-byte page
// per row, a page cache of 256 pages, inside one read transaction), looking rows up by key and
// scanning them in order; its figures include the B-tree descent that the block cache does not do.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/tablefiles/buffer_cursor.h"
#include "dbengine/storage/tablefiles/buffered_file.h"
#include "dbengine/storage/tablefiles/table_file_owner.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace {

constexpr int32_t kBlockSize = 4096;
constexpr int32_t kBlocks = 4096;
constexpr int32_t kCacheBlocks = 256;

class TBenchTable : public arca::TTableFileOwner {
 public:
  explicit TBenchTable(arca::TDataEngine& engine) : FEngine(engine) {}
  arca::TDataEngine& DataEngine() const override { return FEngine; }
  std::string TableName() const override { return "bench"; }
  std::string ProperTableName() const override { return "bench"; }
  std::string ProperDataDirectoryName() const override { return "bench"; }
  bool ForceBufferFlush() const override { return false; }
  bool StrictChangeDetection() const override { return true; }
  bool InTransaction() const override { return false; }
  bool WrittenTo() const override { return FWritten; }
  void SetWrittenTo(bool value) override { FWritten = value; }
  bool Encrypted() const override { return false; }
  void Encrypt(void*, int32_t) override {}
  void Decrypt(void*, int32_t) override {}
  void VerifyDigest(const arca::TMD5Digest&) override {}
  int32_t IndexPageSize() const override { return kBlockSize; }
  int32_t BlobBlockSize() const override { return 0; }

 private:
  arca::TDataEngine& FEngine;
  bool FWritten = false;
};

// Blocks of 4096 bytes after a 512-byte header that holds only the block count.
class TBenchFile : public arca::TBufferedFile {
 public:
  explicit TBenchFile(TBenchTable& table) : TBufferedFile(table) {}
  ~TBenchFile() override { CloseFile(); }

  arca::TBuffer* NewBuffer() override { return new arca::TBuffer(*this); }
  [[noreturn]] void BufferCorrupt() override { RaiseFileError(arca::ARCA_FILECORRUPT); }
  void CheckFileLimit() override {}
  void IncEndingBlock() override { ++FNextEnding; }
  int32_t GetMaxBuffers() override { return kCacheBlocks; }
  int32_t GetMaxReadAheadBuffers() override { return kCacheBlocks / 4; }
  int32_t GetIOBlockSize() override { return kBlockSize; }
  int32_t GetBufferSize() override { return kBlockSize; }
  int64_t GetHeaderSize() override { return arca::kTableHeaderSize; }
  int32_t GetIOBlocksUsed() override { return FNextEnding - 1; }
  int32_t GetLastUpdateStamp() override { return 0; }
  uint8_t GetMRUBuffers() override { return 4; }
  uint8_t GetBufferExpand() override { return 64; }
  int32_t GetReadAheadCount(arca::TBufferCursor* cursor, uint8_t direction) override {
    return cursor->GetReadAheadCount(ReadAheadBuffers(), direction);
  }
  void OpenFile() override {
    TBufferedFile::OpenFile();
    ReadHeader();
    InitializeBuffers();
  }
  void ReadHeader() override {
    uint8_t header[arca::kTableHeaderSize] = {};
    arca::TFileSectionLock section(*this);
    Seek(0, 0);
    Read(header, arca::kTableHeaderSize, false);
    FNextEnding = arca::LoadFieldValue<int32_t>(header + arca::kHeaderNextEndingOffset);
  }
  bool WriteHeader(bool) override {
    uint8_t header[arca::kTableHeaderSize] = {};
    arca::StoreFieldValue<int32_t>(header + arca::kHeaderNextEndingOffset, FNextEnding);
    arca::TFileSectionLock section(*this);
    Seek(0, 0);
    Write(header, arca::kTableHeaderSize);
    return true;
  }
  void UpdateHeaderStamp() override {}
  void CheckHeader() override {}
  bool RepairHeader(arca::TRepairLog*, bool) override { return true; }
  bool CheckForChanges() override { return false; }

 private:
  int32_t FNextEnding = 1;
};

class TBenchCursor : public arca::TBufferCursor {
 public:
  bool ReadLockTableIfShared() override { return false; }
  int32_t GetReadAheadCount(int32_t readAheadBuffers, uint8_t) override {
    return ReadAhead < readAheadBuffers ? ReadAhead : readAheadBuffers;
  }
  int32_t LimitReadAheadBlocks(int32_t readAheadBuffers) override { return readAheadBuffers; }
  int32_t ReadAhead = 1;
};

std::string ScratchFolder() {
  const char* variable = getenv("TMPDIR");
  std::string pattern =
      std::string((variable != nullptr && variable[0] == '/') ? variable : "/tmp") +
      "/arca-cache-bench-XXXXXX";
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// The engine, a file of kBlocks blocks on disk, and the block file opened shared over it.
struct TBenchSetup {
  TBenchSetup() : Table(Engine), Folder(ScratchFolder()) {
    {
      TBenchFile writer(Table);
      writer.SetFileName(Folder + "/blocks.dat");
      writer.CreateFile();
      writer.InitializeBuffers();
      for (int32_t n = 1; n <= kBlocks; ++n) {
        arca::TBuffer* buffer = nullptr;
        writer.GetBuffer(nullptr, 0, n, false, 0, buffer);
        std::memset(buffer->Buffer(), n & 0xFF, kBlockSize);
        writer.PutBuffer(buffer);
        if (n % 64 == 0) writer.FlushBuffers();
      }
      writer.FlushBuffers();
      writer.WriteHeader(true);
    }
    File = std::make_unique<TBenchFile>(Table);
    File->SetFileName(Folder + "/blocks.dat");
    File->OpenFile();
  }
  ~TBenchSetup() {
    File.reset();
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }

  uint8_t Read(int32_t n, bool ahead = false) {
    arca::TBuffer* buffer = nullptr;
    File->GetBuffer(&Cursor, 0, n, ahead, ahead ? arca::kDirectionForward : 0, buffer);
    uint8_t value = buffer->Buffer()[100];
    File->PutBuffer(buffer);
    return value;
  }

  arca::TDataEngine Engine;
  TBenchTable Table;
  std::string Folder;
  std::unique_ptr<TBenchFile> File;
  TBenchCursor Cursor;
};

std::vector<int32_t> RandomBlocks(int32_t range, size_t count) {
  std::mt19937 random(17);
  std::vector<int32_t> blocks(count);
  for (int32_t& n : blocks) n = int32_t(random() % uint32_t(range)) + 1;
  return blocks;
}

// Arg 0: the most recent block again; arg 1: a random one of the cached blocks.
void BM_CacheHit(benchmark::State& state) {
  TBenchSetup setup;
  for (int32_t n = 1; n <= kCacheBlocks; ++n) setup.Read(n);
  const std::vector<int32_t> blocks = RandomBlocks(kCacheBlocks, 4096);
  size_t i = 0;
  const int32_t missesBefore = setup.File->CacheMisses();
  for (auto _ : state) {
    const int32_t n = state.range(0) == 0 ? kCacheBlocks : blocks[i++ & 4095];
    benchmark::DoNotOptimize(setup.Read(n));
  }
  if (setup.File->CacheMisses() != missesBefore) state.SkipWithError("a hit missed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheHit)->Arg(0)->Arg(1);

// Random blocks of a file 16 times the cache: nearly every read is a miss.
void BM_CacheMissRandom(benchmark::State& state) {
  TBenchSetup setup;
  const std::vector<int32_t> blocks = RandomBlocks(kBlocks, 65536);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(setup.Read(blocks[i++ & 65535]));
  state.SetItemsProcessed(state.iterations());
  const double lookups = double(setup.File->CacheMisses()) + setup.File->CacheHits();
  state.counters["miss%"] = lookups > 0 ? 100.0 * setup.File->CacheMisses() / lookups : 0;
}
BENCHMARK(BM_CacheMissRandom);

// The whole file in block order; arg: read-ahead blocks per run (1 reads one block per miss).
void BM_SequentialRead(benchmark::State& state) {
  TBenchSetup setup;
  setup.Cursor.ReadAhead = int32_t(state.range(0));
  for (auto _ : state) {
    for (int32_t n = 1; n <= kBlocks; ++n) benchmark::DoNotOptimize(setup.Read(n, true));
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
  state.counters["reads/pass"] = double(setup.File->Reads()) / double(state.iterations());
}
BENCHMARK(BM_SequentialRead)->Arg(1)->Arg(16)->Arg(64);

// --- SQLite peer: a table of kBlocks rows, each one page of payload ---

struct TSqliteSetup {
  TSqliteSetup() : Folder(ScratchFolder()) {
    sqlite3_open((Folder + "/peer.db").c_str(), &Db);
    sqlite3_exec(Db, "PRAGMA page_size=4096; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(Db, "CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB); BEGIN;", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr);
    // 4000 bytes of payload: one leaf page per row.
    std::vector<uint8_t> payload(4000);
    for (int32_t n = 1; n <= kBlocks; ++n) {
      std::memset(payload.data(), n & 0xFF, payload.size());
      sqlite3_bind_int(insert, 1, n);
      sqlite3_bind_blob(insert, 2, payload.data(), int(payload.size()), SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(Db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(Db);
    sqlite3_open((Folder + "/peer.db").c_str(), &Db);
    sqlite3_exec(Db, ("PRAGMA cache_size=" + std::to_string(kCacheBlocks) + ";").c_str(), nullptr,
                 nullptr, nullptr);
    sqlite3_prepare_v2(Db, "SELECT b FROM t WHERE id = ?", -1, &Lookup, nullptr);
    sqlite3_prepare_v2(Db, "SELECT b FROM t ORDER BY id", -1, &Scan, nullptr);
    // One read transaction for the whole run, so that the page cache stays valid between
    // statements as the block cache does between reads.
    sqlite3_exec(Db, "BEGIN; SELECT count(*) FROM t;", nullptr, nullptr, nullptr);
  }
  ~TSqliteSetup() {
    sqlite3_finalize(Lookup);
    sqlite3_finalize(Scan);
    sqlite3_exec(Db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(Db);
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }
  uint8_t Read(int32_t n) {
    sqlite3_bind_int(Lookup, 1, n);
    uint8_t value = 0;
    if (sqlite3_step(Lookup) == SQLITE_ROW)
      value = static_cast<const uint8_t*>(sqlite3_column_blob(Lookup, 0))[100];
    sqlite3_reset(Lookup);
    return value;
  }

  std::string Folder;
  sqlite3* Db = nullptr;
  sqlite3_stmt* Lookup = nullptr;
  sqlite3_stmt* Scan = nullptr;
};

// Arg 0: the same row again; arg 1: a random one of 128 rows, whose pages (leaves and interior
// pages) all fit the page cache.
void BM_SqliteRowHit(benchmark::State& state) {
  TSqliteSetup setup;
  for (int32_t n = 1; n <= kCacheBlocks; ++n) setup.Read(n);
  const std::vector<int32_t> rows = RandomBlocks(kCacheBlocks / 2, 4096);
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(setup.Read(state.range(0) == 0 ? kCacheBlocks : rows[i++ & 4095]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqliteRowHit)->Arg(0)->Arg(1);

void BM_SqliteRowMissRandom(benchmark::State& state) {
  TSqliteSetup setup;
  const std::vector<int32_t> rows = RandomBlocks(kBlocks, 65536);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(setup.Read(rows[i++ & 65535]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqliteRowMissRandom);

void BM_SqliteSequentialScan(benchmark::State& state) {
  TSqliteSetup setup;
  for (auto _ : state) {
    while (sqlite3_step(setup.Scan) == SQLITE_ROW)
      benchmark::DoNotOptimize(static_cast<const uint8_t*>(sqlite3_column_blob(setup.Scan, 0)));
    sqlite3_reset(setup.Scan);
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_SqliteSequentialScan);

}  // namespace
