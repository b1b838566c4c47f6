// TMemoryFile: a file held wholly in memory (every table of the in-memory database). Its contents
// live in 64 KB blocks, zero-filled when allocated: byte p is in block p div 65536 at offset
// p mod 65536. Every handle has a position of its own. Range locks are the in-process list of
// TBaseFile.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/storage/io/base_file.h"

namespace arca {

class TMemoryFile : public TBaseFile {
 public:
  static constexpr int64_t BlockSize = 65536;

  explicit TMemoryFile(TDataEngine* dataEngine) : TBaseFile(dataEngine) {}

  // Drops the contents, then gives a handle on the empty file.
  int32_t CreateNew() override;
  int32_t Read(int32_t handle, void* buffer, int32_t count) override;
  // Grows the blocks as needed first; -1 when the memory cannot be had (nothing changes then).
  // Bytes cut off by a truncation read as zeros when the file grows again.
  int32_t Write(int32_t handle, const void* buffer, int32_t count) override;

  // newSize 0 releases every block; otherwise blocks are appended until the allocation holds
  // newSize rounded up to a multiple of 65536. The allocation never shrinks otherwise.
  void ResizeFileBuffer(int64_t newSize);
  int64_t FileBufferSize() const { return FFileBufferSize; }

 private:
  void CopyOut(int64_t from, void* buffer, int32_t count) const;
  void CopyIn(int64_t to, const void* buffer, int32_t count);
  void ZeroFill(int64_t from, int64_t to);

  std::vector<std::unique_ptr<uint8_t[]>> FFileBuffers;
  int64_t FFileBufferSize = 0;
};

}  // namespace arca
