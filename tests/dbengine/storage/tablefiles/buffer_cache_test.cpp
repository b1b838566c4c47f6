#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/storage/tablefiles/buffered_file.h"
#include "tests/dbengine/support/engine_fixture.h"
#include "tests/dbengine/support/test_block_file.h"

namespace arca {
namespace {

using test_support::ErrorCodeOf;
using test_support::TCountingMemoryFile;
using test_support::TTestBlockFile;
using test_support::TTestCursor;
using test_support::TTestTable;

constexpr int32_t kBlock = 16;
constexpr char kName[] = "blocks.dat";

std::vector<uint8_t> Pattern(int32_t number, uint8_t version) {
  std::vector<uint8_t> bytes(kBlock);
  for (int32_t i = 0; i < kBlock; ++i) bytes[i] = static_cast<uint8_t>(number * 7 + i + version);
  return bytes;
}

std::vector<uint8_t> Content(const TBuffer* buffer) {
  return std::vector<uint8_t>(buffer->Buffer(), buffer->Buffer() + buffer->Size());
}

// Number of runs of consecutive numbers in a set.
int Runs(const std::set<int32_t>& numbers) {
  int runs = 0;
  int32_t previous = -1;
  for (int32_t n : numbers) {
    if (n != previous + 1) ++runs;
    previous = n;
  }
  return runs;
}

class BufferCacheTest : public arca::test_support::ArcaEngineTest {
 protected:
  void SetUp() override {
    ArcaEngineTest::SetUp();
    Disk = test_support::RegisterCountingFile(Engine(), kName);
    Table = std::make_unique<TTestTable>(Engine());
  }
  void TearDown() override {
    Other.reset();
    File.reset();
    ArcaEngineTest::TearDown();
  }

  std::unique_ptr<TTestBlockFile> NewFile(bool exclusive) {
    auto file = std::make_unique<TTestBlockFile>(*Table);
    file->SetInMemory(true);
    file->SetFileName(kName);
    file->SetExclusive(exclusive);
    return file;
  }

  // A file of count blocks, block n holding Pattern(n, 0), opened anew with the given cache.
  void MakeFile(int32_t count, bool exclusive = false, int32_t maxBuffers = 8) {
    {
      auto file = NewFile(true);
      file->MaxBuffers = count + 1;
      file->Create(kBlock);
      for (int32_t n = 1; n <= count; ++n) {
        TBuffer* buffer = nullptr;
        ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, false, 0, buffer));
        buffer->CopyBuffer(Pattern(n, 0).data());
        file->PutBuffer(buffer);
      }
      file->FlushBuffers();
      file->WriteHeader(false);
    }
    File = NewFile(exclusive);
    File->MaxBuffers = maxBuffers;
    File->OpenFile();
    Table->Written = false;
    Disk->ReadCalls = 0;
    Disk->WriteCalls = 0;
  }

  std::vector<uint8_t> OnDisk(int32_t number) {
    return Disk->Peek(kTableHeaderSize + int64_t(number - 1) * kBlock, kBlock);
  }

  // Reads block n and gives its content back.
  std::vector<uint8_t> ReadBlock(int32_t n, TBufferCursor* cursor = nullptr, bool ahead = false,
                                 uint8_t direction = 0) {
    TBuffer* buffer = nullptr;
    EXPECT_TRUE(File->GetBuffer(cursor, 0, n, ahead, direction, buffer));
    if (buffer == nullptr) return {};
    std::vector<uint8_t> bytes = Content(buffer);
    File->PutBuffer(buffer);
    return bytes;
  }

  void WriteBlock(int32_t n, const std::vector<uint8_t>& bytes) {
    TBuffer* buffer = nullptr;
    ASSERT_TRUE(File->GetBuffer(nullptr, 0, n, false, 0, buffer));
    buffer->CopyBuffer(bytes.data());
    File->PutBuffer(buffer);
  }

  TCountingMemoryFile* Disk = nullptr;
  std::unique_ptr<TTestTable> Table;
  std::unique_ptr<TTestBlockFile> File;
  std::unique_ptr<TTestBlockFile> Other;
};

// Random reads, writes, appends and flushes against a model of the blocks and of the disk.
class BufferCacheModelTest : public BufferCacheTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BufferCacheModelTest, MatchesModel) {
  const bool exclusive = GetParam();
  MakeFile(24, exclusive, 6);
  File->ReadAheadReserve = 2;
  File->Expand = 2;
  File->InitializeBuffers();
  std::map<int32_t, std::vector<uint8_t>> current, disk;
  for (int32_t n = 1; n <= 24; ++n) current[n] = disk[n] = Pattern(n, 0);
  std::set<int32_t> dirty;
  // Every content a block had since the last flush: an exclusive file may write any of them.
  std::map<int32_t, std::vector<std::vector<uint8_t>>> versions;
  TTestCursor cursor;
  std::mt19937 random(exclusive ? 11 : 7);
  auto pick = [&](int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random);
  };

  for (int step = 0; step < 4000; ++step) {
    const int32_t used = File->IOBlocksUsed();
    const int op = pick(0, 99);
    if (op < 50) {
      int32_t n = pick(1, used);
      cursor.ReadAhead = pick(1, 6);
      ASSERT_EQ(ReadBlock(n, &cursor, pick(0, 1) == 1, uint8_t(pick(0, 2))), current[n])
          << "step " << step << " block " << n;
    } else if (op < 80) {
      int32_t n = pick(1, used);
      std::vector<uint8_t> bytes = Pattern(n, uint8_t(pick(1, 250)));
      WriteBlock(n, bytes);
      current[n] = bytes;
      versions[n].push_back(bytes);
      dirty.insert(n);
    } else if (op < 85 && used < 60) {
      int32_t n = used + 1;
      int64_t size = File->FileSize();
      TBuffer* buffer = nullptr;
      ASSERT_TRUE(File->GetBuffer(nullptr, 0, n, false, 0, buffer));
      EXPECT_EQ(File->FileSize(), size + kBlock);
      EXPECT_EQ(Content(buffer), std::vector<uint8_t>(kBlock, 0));
      std::vector<uint8_t> bytes = Pattern(n, 1);
      buffer->CopyBuffer(bytes.data());
      File->PutBuffer(buffer);
      current[n] = bytes;
      versions[n].push_back(std::vector<uint8_t>(kBlock, 0));
      versions[n].push_back(bytes);
      dirty.insert(n);
    } else if (op < 95) {
      const int writesBefore = Disk->WriteCalls;
      const int32_t statBefore = File->Writes();
      File->FlushBuffers();
      if (!exclusive) {
        EXPECT_EQ(Disk->WriteCalls - writesBefore, Runs(dirty)) << "step " << step;
      }
      EXPECT_EQ(Disk->WriteCalls - writesBefore, File->Writes() - statBefore);
      for (int32_t n : dirty) disk[n] = current[n];
      dirty.clear();
      versions.clear();
      for (auto& [n, bytes] : current) ASSERT_EQ(OnDisk(n), bytes) << "block " << n;
    }
    // A shared file writes nothing before the flush; an exclusive one may write a changed block
    // early to make room.
    int32_t n = pick(1, File->IOBlocksUsed());
    std::vector<uint8_t> onDisk = OnDisk(n);
    if (!exclusive) {
      ASSERT_EQ(onDisk, disk.count(n) ? disk[n] : std::vector<uint8_t>()) << "block " << n;
    } else {
      const auto& seen = versions[n];
      ASSERT_TRUE((disk.count(n) ? onDisk == disk[n] : onDisk.empty()) ||
                  std::find(seen.begin(), seen.end(), onDisk) != seen.end())
          << "block " << n;
    }
  }
  EXPECT_GT(File->CacheMisses(), 0);
  EXPECT_GT(File->CacheHits(), 0);
}

// Held buffers, held writes, shrinking and dropping the cache against a model: every read sees
// the latest content, nothing changed is lost or written while writes are held, and the cache
// never keeps more buffers than its size allows beyond those it may not evict.
TEST_P(BufferCacheModelTest, HoldsShrinksAndDropsLikeTheModel) {
  const bool exclusive = GetParam();
  MakeFile(40, exclusive, 5);
  File->ReadAheadReserve = 1;
  File->Expand = 1;
  File->InitializeBuffers();
  std::map<int32_t, std::vector<uint8_t>> current, disk;
  for (int32_t n = 1; n <= 40; ++n) current[n] = disk[n] = Pattern(n, 0);
  std::set<int32_t> dirty;
  std::map<int32_t, TBuffer*> held;
  TTestCursor cursor;
  std::mt19937 random(exclusive ? 23 : 29);
  auto pick = [&](int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random);
  };
  auto flush = [&] {
    for (auto& [n, buffer] : held) File->PutBuffer(buffer);
    held.clear();
    File->FlushBuffers();
    for (int32_t n : dirty) disk[n] = current[n];
    dirty.clear();
  };

  for (int step = 0; step < 6000; ++step) {
    const int op = pick(0, 99);
    const int32_t n = pick(1, 40);
    if (op < 40) {
      cursor.ReadAhead = pick(1, 8);
      ASSERT_EQ(ReadBlock(n, &cursor, true, uint8_t(pick(1, 2))), current[n]) << "step " << step;
    } else if (op < 65) {
      std::vector<uint8_t> bytes = Pattern(n, uint8_t(pick(1, 250)));
      WriteBlock(n, bytes);
      current[n] = bytes;
      dirty.insert(n);
    } else if (op < 72 && held.count(n) == 0 && held.size() < 3) {
      TBuffer* buffer = nullptr;
      ASSERT_TRUE(File->GetBuffer(nullptr, 0, n, false, 0, buffer));
      ASSERT_EQ(Content(buffer), current[n]);
      held[n] = buffer;
    } else if (op < 78 && !held.empty()) {
      auto it = held.begin();
      File->PutBuffer(it->second);
      held.erase(it);
    } else if (op < 84) {
      File->SetHoldWrites(!File->HoldWrites());
    } else if (op < 90) {
      if (File->HoldWrites()) {
        const int writesBefore = Disk->WriteCalls;
        File->FlushBuffers();
        ASSERT_EQ(Disk->WriteCalls, writesBefore) << "step " << step;
      } else {
        flush();
      }
    } else if (op < 96) {
      File->AdjustBuffers();
      // Only changed or held buffers may stay beyond the cache size.
      std::set<int32_t> kept = dirty;
      for (auto& [m, buffer] : held) kept.insert(m);
      EXPECT_LE(File->BufferCount(), std::max<int32_t>(File->MaxBuffers, int32_t(kept.size())))
          << "step " << step;
    } else if (!File->HoldWrites()) {
      flush();
      File->FreeBuffers();
      EXPECT_EQ(File->BufferCount(), 0);
    }
    // Nothing reaches the disk but a flushed content, or any content in an exclusive file.
    if (!exclusive) {
      ASSERT_EQ(OnDisk(n), disk[n]) << "step " << step << " block " << n;
    }
  }
  File->SetHoldWrites(false);
  flush();
  for (auto& [n, bytes] : current) ASSERT_EQ(OnDisk(n), bytes) << "block " << n;
}

// Buffers retaken by the stamp of their last GetBuffer among reads that evict, writes, appends,
// flushes, shrinks and drops of the cache: a buffer given back out is its block as the model has
// it, and one that left the cache or changed is refused (and never touched).
TEST_P(BufferCacheModelTest, RetakenBuffersAreTheirBlocksAsTheyAre) {
  const bool exclusive = GetParam();
  MakeFile(30, exclusive, 4);
  File->Expand = 1;
  File->InitializeBuffers();
  std::map<int32_t, std::vector<uint8_t>> current;
  for (int32_t n = 1; n <= 30; ++n) current[n] = Pattern(n, 0);
  struct THad {
    int32_t Number;
    TBuffer* Buffer;
    TBufferedFile::TCacheStamp Stamp;
  };
  std::vector<THad> had;
  int retaken = 0;
  int refused = 0;
  std::mt19937 random(exclusive ? 31 : 37);
  auto pick = [&](int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random);
  };

  for (int step = 0; step < 6000; ++step) {
    const int op = pick(0, 99);
    const int32_t used = File->IOBlocksUsed();
    if (op < 40) {
      const int32_t n = pick(1, std::min(used, pick(0, 1) == 1 ? 5 : used));
      TBuffer* buffer = nullptr;
      ASSERT_TRUE(File->GetBuffer(nullptr, 0, n, false, 0, buffer));
      ASSERT_EQ(Content(buffer), current[n]) << "step " << step;
      had.push_back({n, buffer, File->CacheStamp()});
      if (had.size() > 6) had.erase(had.begin());
      File->PutBuffer(buffer);
    } else if (op < 75 && !had.empty()) {
      const THad& one = had[size_t(pick(0, int32_t(had.size()) - 1))];
      TBuffer* buffer = File->RetakeBuffer(one.Buffer, one.Stamp);
      if (buffer == nullptr) {
        ++refused;
        continue;
      }
      ++retaken;
      ASSERT_EQ(buffer, one.Buffer);
      ASSERT_EQ(buffer->Number(), one.Number) << "step " << step;
      ASSERT_EQ(Content(buffer), current[one.Number]) << "step " << step;
      File->PutBuffer(buffer);
    } else if (op < 85) {
      const int32_t n = pick(1, used);
      current[n] = Pattern(n, uint8_t(pick(1, 250)));
      WriteBlock(n, current[n]);
    } else if (op < 88 && used < 60) {
      TBuffer* buffer = nullptr;
      ASSERT_TRUE(File->GetBuffer(nullptr, 0, used + 1, false, 0, buffer));
      current[used + 1] = Pattern(used + 1, 1);
      buffer->CopyBuffer(current[used + 1].data());
      File->PutBuffer(buffer);
    } else if (op < 94) {
      File->FlushBuffers();
    } else if (op < 98) {
      File->FlushBuffers();
      File->AdjustBuffers();
    } else {
      File->FlushBuffers();
      File->FreeBuffers();
    }
  }
  EXPECT_GT(retaken, 100);
  EXPECT_GT(refused, 100);
}

INSTANTIATE_TEST_SUITE_P(SharedAndExclusive, BufferCacheModelTest, ::testing::Bool());

// Blocks brought in ahead of visits: one read per group of close blocks, of which only the listed
// blocks are kept; cached ones (a changed block, an appended one not on disk) stay as they are.
TEST_F(BufferCacheTest, CacheBlocksReadsGroupsAndKeepsCachedBlocks) {
  MakeFile(40, false, 64);
  WriteBlock(5, Pattern(5, 9));
  WriteBlock(41, Pattern(41, 1));
  Disk->ReadCalls = 0;
  const std::vector<int32_t> numbers{2, 5, 6, 9, 30, 33, 41};
  TTestCursor cursor;
  ASSERT_TRUE(File->CacheBlocks(&cursor, 0, numbers, 8));
  // Blocks 2 .. 9 in one read, 30 .. 33 in another.
  EXPECT_EQ(Disk->ReadCalls, 2);
  for (int32_t n : {3, 4, 7, 8, 31, 32}) EXPECT_FALSE(File->IsCached(n)) << n;
  const int32_t misses = File->CacheMisses();
  for (int32_t n : numbers) {
    const std::vector<uint8_t> expected = n == 5    ? Pattern(5, 9)
                                          : n == 41 ? Pattern(41, 1)
                                                    : Pattern(n, 0);
    EXPECT_EQ(ReadBlock(n), expected) << n;
  }
  EXPECT_EQ(File->CacheMisses(), misses);
  EXPECT_EQ(Disk->ReadCalls, 2);
}

// An exclusive file with a small cache writes a changed block out to make room while the blocks
// of a group come in: the group's read, made before, does not put the old bytes back.
TEST_F(BufferCacheTest, CacheBlocksKeepsAChangedBlockWrittenOutMeanwhile) {
  MakeFile(40, true, 2);
  WriteBlock(5, Pattern(5, 9));
  WriteBlock(7, Pattern(7, 9));
  TTestCursor cursor;
  ASSERT_TRUE(File->CacheBlocks(&cursor, 0, std::vector<int32_t>{2, 5, 7}, 16));
  // The changed blocks first, before other reads could make room by dropping them.
  for (int32_t n : {5, 7, 2})
    EXPECT_EQ(ReadBlock(n), n == 5 || n == 7 ? Pattern(n, 9) : Pattern(n, 0)) << n;
}

TEST_F(BufferCacheTest, AppendedBlockIsZeroAndNotRead) {
  MakeFile(3);
  TBuffer* buffer = nullptr;
  ASSERT_TRUE(File->GetBuffer(nullptr, 0, 4, false, 0, buffer));
  EXPECT_EQ(Disk->ReadCalls, 0);
  EXPECT_EQ(File->Reads(), 0);
  EXPECT_EQ(Content(buffer), std::vector<uint8_t>(kBlock, 0));
  EXPECT_EQ(File->IOBlocksUsed(), 4);
  EXPECT_EQ(File->FileSize(), kTableHeaderSize + 4 * kBlock);
  File->PutBuffer(buffer);
  // Even left empty, the new block reaches the file at the flush.
  EXPECT_TRUE(File->FlushBuffers());
  EXPECT_EQ(OnDisk(4), std::vector<uint8_t>(kBlock, 0));
}

TEST_F(BufferCacheTest, CloseWithoutFlushLeavesFile) {
  MakeFile(3);
  WriteBlock(2, Pattern(2, 9));
  TBuffer* appended = nullptr;
  ASSERT_TRUE(File->GetBuffer(nullptr, 0, 4, false, 0, appended));
  File->PutBuffer(appended);
  File->CloseFile();
  EXPECT_EQ(Disk->WriteCalls, 0);
  EXPECT_EQ(OnDisk(2), Pattern(2, 0));
  EXPECT_TRUE(OnDisk(4).empty());
  EXPECT_EQ(File->BufferCount(), 0);
}

TEST_F(BufferCacheTest, FlushWritesOneTransferPerRun) {
  MakeFile(12);
  const std::set<int32_t> blocks = {9, 1, 2, 3, 5, 7, 8};  // written in this order
  for (int32_t n : std::vector<int32_t>{9, 1, 2, 3, 5, 7, 8}) WriteBlock(n, Pattern(n, 3));
  EXPECT_EQ(File->WriteBufferCount(), 7);
  EXPECT_TRUE(File->FlushBuffers());
  EXPECT_EQ(Disk->WriteCalls, 3);  // 1-3, 5, 7-9
  EXPECT_EQ(File->Writes(), 3);
  for (int32_t n = 1; n <= 12; ++n) EXPECT_EQ(OnDisk(n), Pattern(n, blocks.count(n) ? 3 : 0)) << n;
  EXPECT_FALSE(File->FlushBuffers());
  EXPECT_EQ(Disk->WriteCalls, 3);
  EXPECT_TRUE(Table->Written);
}

struct TReadAheadCase {
  const char* Name;
  std::vector<int32_t> Cached;
  int32_t Block;
  uint8_t Direction;
  int32_t Count;
  std::vector<int32_t> Expected;  // blocks cached afterwards, besides Cached
};

TEST_F(BufferCacheTest, ReadAheadBounds) {
  const std::vector<TReadAheadCase> cases = {
      {"forward stops before the upper cached block", {3, 8}, 5, 1, 10, {5, 6, 7}},
      {"forward stops at the last block", {}, 18, 1, 10, {18, 19, 20}},
      {"forward below every cached block", {9}, 2, 1, 10, {2, 3, 4, 5, 6, 7, 8}},
      {"backward stops after the lower cached block", {3, 8}, 6, 2, 10, {4, 5, 6}},
      {"backward stops at block 1", {}, 3, 2, 10, {1, 2, 3}},
      {"backward above every cached block", {4}, 9, 2, 3, {7, 8, 9}},
      {"no direction reads one block", {}, 5, 0, 10, {5}},
  };
  for (const TReadAheadCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MakeFile(20, false, 30);
    for (int32_t n : c.Cached) ReadBlock(n);
    const int64_t before = File->TotalReads();
    TTestCursor cursor;
    cursor.ReadAhead = c.Count;
    EXPECT_EQ(ReadBlock(c.Block, &cursor, true, c.Direction), Pattern(c.Block, 0));
    EXPECT_EQ(File->TotalReads() - before, int64_t(c.Expected.size()) * kBlock);
    EXPECT_EQ(File->BufferCount(), int32_t(c.Cached.size() + c.Expected.size()));
    // Every block read ahead is cached: reading it again is a hit and reads nothing.
    const int32_t misses = File->CacheMisses();
    for (int32_t n : c.Expected) EXPECT_EQ(ReadBlock(n), Pattern(n, 0)) << n;
    EXPECT_EQ(File->CacheMisses(), misses);
    File.reset();
  }
}

TEST_F(BufferCacheTest, ExclusiveFullCacheFlushesThenEvicts) {
  MakeFile(10, true, 3);
  for (int32_t n = 1; n <= 3; ++n) WriteBlock(n, Pattern(n, 5));
  EXPECT_EQ(ReadBlock(4), Pattern(4, 0));
  EXPECT_EQ(File->BufferCount(), 3);
  EXPECT_EQ(File->BufferCapacity(), 3);
  EXPECT_EQ(Disk->WriteCalls, 1);  // blocks 1-3 as one run
  for (int32_t n = 1; n <= 3; ++n) EXPECT_EQ(OnDisk(n), Pattern(n, 5));
}

TEST_F(BufferCacheTest, HitAnywhereInTheChainMakesTheBlockMostRecent) {
  MakeFile(12, false, 8);
  for (int32_t n = 1; n <= 8; ++n) EXPECT_EQ(ReadBlock(n), Pattern(n, 0));
  const int32_t hits = File->CacheHits();
  // Block 1 is the least recent, 3 deep in the chain, 8 the most recent.
  for (int32_t n : {1, 3, 8, 8}) EXPECT_EQ(ReadBlock(n), Pattern(n, 0)) << n;
  EXPECT_EQ(File->CacheHits(), hits + 4);
  EXPECT_EQ(File->CacheMisses(), 8);
  for (int32_t n = 9; n <= 11; ++n) EXPECT_EQ(ReadBlock(n), Pattern(n, 0));
  for (int32_t n : {2, 4, 5}) EXPECT_FALSE(File->IsCached(n)) << n;
  for (int32_t n : {1, 3, 6, 7, 8, 9, 10, 11}) EXPECT_TRUE(File->IsCached(n)) << n;
}

TEST_F(BufferCacheTest, BufferAllAndHeldWritesGrowInstead) {
  for (bool bufferAll : {true, false}) {
    SCOPED_TRACE(bufferAll ? "BufferAll" : "HoldWrites");
    MakeFile(10, true, 3);
    File->SetBufferAll(bufferAll);
    File->SetHoldWrites(!bufferAll);
    for (int32_t n = 1; n <= 3; ++n) WriteBlock(n, Pattern(n, 5));
    for (int32_t n = 4; n <= 8; ++n) EXPECT_EQ(ReadBlock(n), Pattern(n, 0));
    EXPECT_EQ(Disk->WriteCalls, 0);
    if (bufferAll) {
      EXPECT_EQ(File->BufferCount(), 8);
      EXPECT_EQ(File->BufferCapacity(), 3 + 2 * 4);
    } else {
      // Clean blocks are still evicted; the changed ones stay and nothing is written.
      EXPECT_GE(File->BufferCount(), 3);
      EXPECT_FALSE(File->FlushBuffers());
      EXPECT_EQ(Disk->WriteCalls, 0);
      File->SetHoldWrites(false);
      EXPECT_TRUE(File->FlushBuffers());
      EXPECT_EQ(Disk->WriteCalls, 1);
    }
    for (int32_t n = 1; n <= 3; ++n) EXPECT_EQ(ReadBlock(n), Pattern(n, 5));
    File.reset();
  }
}

TEST_F(BufferCacheTest, HeldWritesKeepAFullCacheOfChangesInMemory) {
  MakeFile(10, true, 2);
  File->SetHoldWrites(true);
  for (int32_t n = 1; n <= 10; ++n) WriteBlock(n, Pattern(n, 4));
  EXPECT_EQ(File->BufferCount(), 10);
  EXPECT_EQ(Disk->WriteCalls, 0);
  for (int32_t n = 1; n <= 10; ++n) EXPECT_EQ(ReadBlock(n), Pattern(n, 4));
  // A rollback forgets them.
  File->FreeBuffers();
  File->SetHoldWrites(false);
  for (int32_t n = 1; n <= 10; ++n) EXPECT_EQ(ReadBlock(n), Pattern(n, 0));
}

TEST_F(BufferCacheTest, SharedWriteListPlusReserveGrowsCache) {
  MakeFile(10, false, 4);
  File->ReadAheadReserve = 1;
  File->InitializeBuffers();
  for (int32_t n = 1; n <= 3; ++n) WriteBlock(n, Pattern(n, 6));
  EXPECT_EQ(ReadBlock(4), Pattern(4, 0));
  // 3 queued + 1 reserve reach the 4 cached buffers: the next miss grows the cache.
  EXPECT_EQ(ReadBlock(5), Pattern(5, 0));
  EXPECT_EQ(File->BufferCount(), 5);
  EXPECT_EQ(File->BufferCapacity(), 4 + 4);
  EXPECT_EQ(Disk->WriteCalls, 0);
  // AdjustBuffers gives the growth back once the changes are written.
  File->FlushBuffers();
  File->AdjustBuffers();
  EXPECT_EQ(File->BufferCount(), 4);
  EXPECT_EQ(File->BufferCapacity(), 4);
}

TEST_F(BufferCacheTest, ChangeDetectionOnMissAndHeldBuffers) {
  MakeFile(6);
  Other = NewFile(false);
  Other->OpenFile();
  TTestCursor cursor;
  cursor.OnReadLock = [&] {
    if (!File->CheckForChanges()) return false;
    File->FreeBuffers();
    return true;
  };
  TBuffer* held = nullptr;
  ASSERT_TRUE(File->GetBuffer(&cursor, 0, 2, false, 0, held));
  EXPECT_EQ(cursor.ReadLocks, 1);
  ASSERT_EQ(ReadBlock(2, &cursor), Pattern(2, 0));  // a hit takes no lock
  EXPECT_EQ(cursor.ReadLocks, 1);

  // Another session writes block 3 and its header.
  TBuffer* buffer = nullptr;
  ASSERT_TRUE(Other->GetBuffer(nullptr, 0, 3, false, 0, buffer));
  buffer->CopyBuffer(Pattern(3, 8).data());
  Other->PutBuffer(buffer);
  Other->FlushBuffers();
  Other->WriteHeader(true);

  // The next miss notices it: the caller is told to start again, the held buffer stays valid.
  TBuffer* missed = held;
  EXPECT_FALSE(File->GetBuffer(&cursor, 0, 3, false, 0, missed));
  EXPECT_EQ(missed, nullptr);
  EXPECT_EQ(File->BufferCount(), 0);
  EXPECT_EQ(Content(held), Pattern(2, 0));
  EXPECT_EQ(held->UseCount(), 1);
  File->PutBuffer(held);  // frees it (the sanitizer sees a double free or a leak otherwise)
  EXPECT_EQ(ReadBlock(3, &cursor), Pattern(3, 8));

  // With strict change detection a miss takes no lock.
  Table->Strict = true;
  const int locks = cursor.ReadLocks;
  EXPECT_EQ(ReadBlock(4, &cursor), Pattern(4, 0));
  EXPECT_EQ(cursor.ReadLocks, locks);
}

// A copy taken from the cache stays good while the change count stays: reads, misses,
// evictions and flushes leave it, every change, append and drop of the cache raises it.
TEST_F(BufferCacheTest, ChangeCountRisesWithEveryChangeAndOnlyThen) {
  MakeFile(12, false, 4);
  uint64_t count = File->ChangeCount();
  auto rose = [&] {
    const uint64_t now = File->ChangeCount();
    const bool result = now > count;
    count = now;
    return result;
  };
  for (int32_t n = 1; n <= 12; ++n) ReadBlock(n);
  ReadBlock(3, nullptr, true, kDirectionForward);
  EXPECT_FALSE(rose());

  WriteBlock(2, Pattern(2, 5));
  EXPECT_TRUE(rose());
  File->FlushBuffers();
  EXPECT_EQ(ReadBlock(2), Pattern(2, 5));
  EXPECT_FALSE(rose());

  TBuffer* appended = nullptr;
  ASSERT_TRUE(File->GetBuffer(nullptr, 0, 13, false, 0, appended));
  EXPECT_TRUE(rose());
  File->PutBuffer(appended);
  EXPECT_TRUE(rose());  // changed: the new block is written at the next flush

  File->FreeBuffers();
  EXPECT_TRUE(rose());

  // Another file object never shows the same count.
  Other = NewFile(false);
  EXPECT_NE(Other->ChangeCount(), File->ChangeCount());
}

TEST_F(BufferCacheTest, HeldBufferSurvivesFreeBuffersTwiceHeld) {
  MakeFile(4);
  TBuffer* first = nullptr;
  TBuffer* second = nullptr;
  ASSERT_TRUE(File->GetBuffer(nullptr, 0, 1, false, 0, first));
  ASSERT_TRUE(File->GetBuffer(nullptr, 0, 1, false, 0, second));
  ASSERT_EQ(first, second);
  first->CopyBuffer(Pattern(1, 2).data());
  File->FreeBuffers();
  File->PutBuffer(first);
  EXPECT_EQ(Content(second), Pattern(1, 2));
  File->PutBuffer(second);
  // The dropped change was never written; a new read sees the file.
  EXPECT_EQ(ReadBlock(1), Pattern(1, 0));
  File->FlushBuffers();
  EXPECT_EQ(Disk->WriteCalls, 0);
}

TEST_F(BufferCacheTest, HeaderStamps) {
  MakeFile(2);
  Other = NewFile(false);
  Other->OpenFile();
  const int32_t stamp = File->LastUpdateStamp();
  EXPECT_FALSE(Other->CheckForChanges());
  EXPECT_FALSE(File->WriteHeader(false));
  EXPECT_TRUE(File->WriteHeader(true));
  EXPECT_EQ(File->LastUpdateStamp(), stamp + 1);
  EXPECT_EQ(LoadFieldValue<int32_t>(Disk->Peek(kHeaderUpdateStampOffset, 4).data()), stamp + 1);
  EXPECT_TRUE(Other->CheckForChanges());
  EXPECT_EQ(Other->LastUpdateStamp(), stamp + 1);
  EXPECT_FALSE(Other->CheckForChanges());
}

TEST_F(BufferCacheTest, BadBlockNumbersAndShortFiles) {
  MakeFile(4);
  TBuffer* buffer = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] { File->GetBuffer(nullptr, 0, 0, false, 0, buffer); }),
            ARCA_FILECORRUPT);
  EXPECT_EQ(ErrorCodeOf([&] { File->GetBuffer(nullptr, 0, -3, false, 0, buffer); }),
            ARCA_FILECORRUPT);
  EXPECT_EQ(ErrorCodeOf([&] { File->GetBuffer(nullptr, 0, 6, false, 0, buffer); }),
            ARCA_FILECORRUPT);
  EXPECT_EQ(buffer, nullptr);
  // A header that claims more blocks than the shared file holds.
  uint8_t next[4];
  StoreFieldValue<int32_t>(next, 9);
  Disk->Poke(kHeaderNextEndingOffset, next, 4);
  File->ReadHeader();
  EXPECT_EQ(ErrorCodeOf([&] { File->GetBuffer(nullptr, 0, 7, false, 0, buffer); }), ARCA_READERR);
  EXPECT_EQ(ErrorCodeOf([&] { File->GetBuffer(nullptr, 0, 5, false, 0, buffer); }), ARCA_READERR);
  EXPECT_EQ(File->BufferCount(), 0);
  EXPECT_EQ(ReadBlock(4), Pattern(4, 0));
  // A block the header counts in the table limit.
  File->MaxBlocks = 8;
  EXPECT_EQ(ErrorCodeOf([&] { File->GetBuffer(nullptr, 0, 9, false, 0, buffer); }), ARCA_TABLEFULL);
}

TEST_F(BufferCacheTest, CorruptHeaderSizes) {
  struct TCase {
    const char* Name;
    int32_t Offset;
    int32_t Value;
  };
  const TCase cases[] = {
      {"block size 0", TTestBlockFile::kBlockSizeOffset, 0},
      {"negative block size", TTestBlockFile::kBlockSizeOffset, -16},
      {"next ending block 0", kHeaderNextEndingOffset, 0},
      {"negative next ending block", kHeaderNextEndingOffset, -5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MakeFile(4);
    File.reset();
    uint8_t value[4];
    StoreFieldValue<int32_t>(value, c.Value);
    const std::vector<uint8_t> saved = Disk->Peek(c.Offset, 4);
    Disk->Poke(c.Offset, value, 4);
    File = NewFile(false);
    EXPECT_EQ(ErrorCodeOf([&] { File->OpenFile(); }), ARCA_HEADERCORRUPT);
    File.reset();

    // The same values arriving through a header read while open.
    Disk->Poke(c.Offset, saved.data(), 4);
    File = NewFile(false);
    File->OpenFile();
    Disk->Poke(c.Offset, value, 4);
    File->ReadHeader();
    TBuffer* buffer = nullptr;
    EXPECT_EQ(ErrorCodeOf([&] { File->GetBuffer(nullptr, 0, 2, true, 1, buffer); }),
              ARCA_HEADERCORRUPT);
    File.reset();
  }
}

TEST_F(BufferCacheTest, FailedFlushKeepsChangesQueued) {
  MakeFile(8);
  for (int32_t n : {1, 2, 5, 6}) WriteBlock(n, Pattern(n, 7));
  Disk->FailWrites = true;
  EXPECT_EQ(ErrorCodeOf([&] { File->FlushBuffers(); }), ARCA_WRITEERR);
  EXPECT_EQ(File->WriteBufferCount(), 4);
  // Still changed: never evicted, read back as written.
  for (int32_t n : {1, 2, 5, 6}) EXPECT_EQ(ReadBlock(n), Pattern(n, 7));
  Disk->FailWrites = false;
  EXPECT_TRUE(File->FlushBuffers());
  for (int32_t n : {1, 2, 5, 6}) EXPECT_EQ(OnDisk(n), Pattern(n, 7));
  EXPECT_EQ(File->WriteBufferCount(), 0);
}

TEST_F(BufferCacheTest, QueuedBufferStillHeldAtFlushIsCorrupt) {
  MakeFile(3);
  TBuffer* buffer = nullptr;
  ASSERT_TRUE(File->GetBuffer(nullptr, 0, 1, false, 0, buffer));
  TBuffer* again = nullptr;
  ASSERT_TRUE(File->GetBuffer(nullptr, 0, 1, false, 0, again));
  buffer->CopyBuffer(Pattern(1, 1).data());
  File->PutBuffer(buffer);  // queued, still held once
  EXPECT_EQ(ErrorCodeOf([&] { File->FlushBuffers(); }), ARCA_FILECORRUPT);
  File->PutBuffer(again);
  EXPECT_TRUE(File->FlushBuffers());
  EXPECT_EQ(OnDisk(1), Pattern(1, 1));
}

TEST_F(BufferCacheTest, ClearHeaderCutsTheFile) {
  MakeFile(5);
  File->ClearHeader();
  EXPECT_EQ(Disk->FileSize(), kTableHeaderSize);
  EXPECT_TRUE(Table->Written);
}

// Emptied keeping its blocks, the file's cache drops every change unwritten: the blocks appended
// again start zero-filled, in the buffers that were cached unless held, and only they reach the
// file, which the next cut brings down to them.
TEST_F(BufferCacheTest, DiscardedBuffersStartAfreshAndNeverReachTheFile) {
  MakeFile(6, true);
  for (int32_t n : {2, 3, 5}) WriteBlock(n, Pattern(n, 4));  // changed, not flushed
  TBuffer* held = nullptr;
  ASSERT_TRUE(File->GetBuffer(nullptr, 0, 1, false, 0, held));
  EXPECT_EQ(File->BufferCount(), 4);
  File->ClearHeaderKeepingBlocks();
  File->DiscardBuffers();
  EXPECT_EQ(File->WriteBufferCount(), 0);
  EXPECT_EQ(File->BufferCount(), 3);  // the held one left the cache
  File->PutBuffer(held);
  EXPECT_FALSE(File->FlushBuffers());
  for (int32_t n = 1; n <= 3; ++n) EXPECT_EQ(ReadBlock(n), std::vector<uint8_t>(kBlock, 0)) << n;
  EXPECT_EQ(File->BufferCount(), 4);  // block 1 in a new buffer, 2 and 3 in their old ones
  WriteBlock(2, Pattern(2, 8));
  Disk->WriteCalls = 0;
  EXPECT_TRUE(File->FlushBuffers());
  EXPECT_EQ(Disk->WriteCalls, 1);  // blocks 1 to 3
  EXPECT_TRUE(File->CutPendingBlocks());
  EXPECT_EQ(Disk->FileSize(), kTableHeaderSize + 3 * kBlock);
  EXPECT_EQ(OnDisk(1), std::vector<uint8_t>(kBlock, 0));
  EXPECT_EQ(OnDisk(2), Pattern(2, 8));
  EXPECT_EQ(OnDisk(3), std::vector<uint8_t>(kBlock, 0));
}

TEST_F(BufferCacheTest, ForwardRunStopsBeforeAnAppendedBlock) {
  // Block 5 exists only in the cache; a run from block 2 must not try to read it from disk.
  MakeFile(4);
  TBuffer* appended = nullptr;
  ASSERT_TRUE(File->GetBuffer(nullptr, 0, 5, false, 0, appended));
  File->PutBuffer(appended);
  TTestCursor cursor;
  cursor.ReadAhead = 10;
  EXPECT_EQ(ReadBlock(2, &cursor, true, 1), Pattern(2, 0));
  EXPECT_EQ(File->TotalReads(), 3 * kBlock);
}

}  // namespace
}  // namespace arca
