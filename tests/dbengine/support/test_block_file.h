// A small buffered file for the cache tests: a 512-byte header in the shared table-file layout
// with its block size at offset 33, blocks of that size holding their content as they are, and
// an owner and a cursor whose answers the test sets. A counting in-memory file object under it
// counts the transfers and can be made to fail writes.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/engine_error.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/io/memory_file.h"
#include "dbengine/storage/tablefiles/buffer_cursor.h"
#include "dbengine/storage/tablefiles/buffered_file.h"
#include "dbengine/storage/tablefiles/table_file_owner.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "tests/dbengine/support/test_table_owner.h"

namespace arca::test_support {

// An in-memory file object that counts reads and writes of data (not truncations) and fails
// every write while FailWrites is set.
class TCountingMemoryFile : public TMemoryFile {
 public:
  explicit TCountingMemoryFile(TDataEngine* engine) : TMemoryFile(engine) {}
  int32_t Read(int32_t handle, void* buffer, int32_t count) override {
    ++ReadCalls;
    return TMemoryFile::Read(handle, buffer, count);
  }
  int32_t Write(int32_t handle, const void* buffer, int32_t count) override {
    if (count > 0) {
      ++WriteCalls;
      if (FailWrites) return -1;
    }
    return TMemoryFile::Write(handle, buffer, count);
  }
  // Bytes at offset through a handle of its own.
  std::vector<uint8_t> Peek(int64_t offset, int32_t count) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    int32_t handle = Open();
    Seek(handle, offset, 0);
    int32_t got = TMemoryFile::Read(handle, bytes.data(), count);
    Close(handle);
    bytes.resize(static_cast<size_t>(got < 0 ? 0 : got));
    return bytes;
  }
  void Poke(int64_t offset, const void* data, int32_t count) {
    int32_t handle = Open();
    Seek(handle, offset, 0);
    TMemoryFile::Write(handle, data, count);
    Close(handle);
  }

  int ReadCalls = 0;
  int WriteCalls = 0;
  bool FailWrites = false;
};

// Registers a counting in-memory file of that name and returns it (owned by the registry).
inline TCountingMemoryFile* RegisterCountingFile(TDataEngine& engine, const std::string& name) {
  auto file = std::make_unique<TCountingMemoryFile>(&engine);
  file->SetFileName(name);
  TCountingMemoryFile* result = file.get();
  TFileList& list = engine.FileList(true);
  list.Section().BeginWrite(1);
  list.Insert(std::move(file));
  list.Section().EndWrite();
  return result;
}

class TTestTable : public TTestTableOwner<> {
 public:
  explicit TTestTable(TDataEngine& engine) : TTestTableOwner(engine, "blocks", "Blocks", "Memory") {
    Strict = false;
    PageSize = 0;
    BlockSize = 0;
  }
};

class TTestBlockFile : public TBufferedFile {
 public:
  static constexpr int32_t kBlockSizeOffset = 33;

  explicit TTestBlockFile(TTestTable& table) : TBufferedFile(table) {}
  ~TTestBlockFile() override { CloseFile(); }

  // Creates the file with the given block size and writes its header.
  void Create(int32_t blockSize) {
    TBufferedFile::CreateFile();
    std::memset(FHeader, 0, sizeof FHeader);
    StoreFieldValue<uint8_t>(FHeader + kHeaderVersionNumOffset, 6);
    StoreFieldValue<int32_t>(FHeader + kHeaderNextEndingOffset, 1);
    StoreFieldValue<int32_t>(FHeader + kBlockSizeOffset, blockSize);
    WriteHeader(true);
    InitializeBuffers();
  }
  void OpenFile() override {
    TBufferedFile::OpenFile();
    ReadHeader();
    InitializeBuffers();
  }

  TBuffer* NewBuffer() override { return new TBuffer(*this); }
  [[noreturn]] void BufferCorrupt() override { RaiseFileError(ARCA_FILECORRUPT); }
  void CheckFileLimit() override {
    if (MaxBlocks > 0 && IOBlocksUsed() >= MaxBlocks) RaiseFileError(ARCA_TABLEFULL);
  }
  void IncEndingBlock() override {
    StoreFieldValue<int32_t>(FHeader + kHeaderNextEndingOffset, IOBlocksUsed() + 2);
    FHeaderDirty = true;
  }
  int32_t GetMaxBuffers() override { return MaxBuffers; }
  int32_t GetMaxReadAheadBuffers() override { return ReadAheadReserve; }
  int32_t GetIOBlockSize() override { return LoadFieldValue<int32_t>(FHeader + kBlockSizeOffset); }
  int32_t GetBufferSize() override { return GetIOBlockSize(); }
  int64_t GetHeaderSize() override { return kTableHeaderSize; }
  int32_t GetIOBlocksUsed() override {
    return LoadFieldValue<int32_t>(FHeader + kHeaderNextEndingOffset) - 1;
  }
  int32_t GetLastUpdateStamp() override {
    return LoadFieldValue<int32_t>(FHeader + kHeaderUpdateStampOffset);
  }
  uint8_t GetMRUBuffers() override { return 4; }
  uint8_t GetBufferExpand() override { return Expand; }
  int32_t GetReadAheadCount(TBufferCursor* cursor, uint8_t direction) override {
    return cursor->GetReadAheadCount(ReadAheadBuffers(), direction);
  }
  void ReadHeader() override {
    ReadHeaderArea(0, FHeader, kTableHeaderSize);
    FHeaderDirty = false;
  }
  bool WriteHeader(bool force) override {
    if (!force && !FHeaderDirty) return false;
    StoreFieldValue<int32_t>(FHeader + kHeaderUpdateStampOffset,
                             NextUpdateStamp(GetLastUpdateStamp()));
    WriteHeaderArea(0, FHeader, kTableHeaderSize, false);
    FHeaderDirty = false;
    return true;
  }
  void UpdateHeaderStamp() override {
    StoreFieldValue<int32_t>(FHeader + kHeaderUpdateStampOffset,
                             NextUpdateStamp(GetLastUpdateStamp()));
    FHeaderDirty = true;
  }
  void CheckHeader() override {}
  bool RepairHeader(TRepairLog*, bool) override { return true; }
  // The cut (unless the blocks are kept), then no block in use.
  void ClearHeader() override {
    TBufferedFile::ClearHeader();
    StoreFieldValue<int32_t>(FHeader + kHeaderNextEndingOffset, 1);
    FHeaderDirty = true;
  }

  // Tests reach the cache's own counts.
  using TBufferedFile::BufferCapacity;
  using TBufferedFile::BufferCount;
  using TBufferedFile::CalcMaxBuffers;
  using TBufferedFile::WriteBufferCount;

  int32_t MaxBuffers = 8;
  int32_t ReadAheadReserve = 1;
  uint8_t Expand = 4;
  int32_t MaxBlocks = 0;

 private:
  uint8_t FHeader[kTableHeaderSize] = {};
  bool FHeaderDirty = false;
};

// A cursor whose read-ahead count is fixed and whose read lock runs the given change check.
class TTestCursor : public TBufferCursor {
 public:
  bool ReadLockTableIfShared() override {
    ++ReadLocks;
    return OnReadLock ? OnReadLock() : false;
  }
  int32_t GetReadAheadCount(int32_t /*readAheadBuffers*/, uint8_t /*direction*/) override {
    return ReadAhead;
  }
  int32_t LimitReadAheadBlocks(int32_t readAheadBuffers) override {
    return ReadAhead < readAheadBuffers ? ReadAhead : readAheadBuffers;
  }

  int32_t ReadAhead = 1;
  int ReadLocks = 0;
  std::function<bool()> OnReadLock;
};

}  // namespace arca::test_support
