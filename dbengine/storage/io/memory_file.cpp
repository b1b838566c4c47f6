/*
 * Keeps a file's contents in separately allocated blocks of BlockSize bytes, while the base class
 * manages handles, positions and the file size. Read and Write note the handle's position, let the
 * base class do its accounting, then copy as many bytes as it granted. Each public step holds the
 * file section, and CreateNew and Write call ResizeFileBuffer while holding it, so the section
 * must be re-enterable by its owner.
 */
#include "dbengine/storage/io/memory_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace arca {

// Only grows the buffer or, for 0, frees it; a smaller nonzero size changes nothing.
void TMemoryFile::ResizeFileBuffer(int64_t newSize) {
  TCriticalSectionGuard guard(FFileSection);
  if (newSize == 0) {
    FFileBuffers.clear();
    FFileBufferSize = 0;
    return;
  }
  if (newSize < 0 || newSize > std::numeric_limits<int64_t>::max() - (BlockSize - 1)) return;
  // Rounds up to whole blocks: BlockSize + 1 bytes give two. The check above keeps the addition
  // from overflowing.
  const int64_t wanted = (newSize + BlockSize - 1) / BlockSize * BlockSize;
  while (FFileBufferSize < wanted) {
    // The trailing parentheses zero the block, so bytes never written read as zeros.
    FFileBuffers.emplace_back(new uint8_t[BlockSize]());
    FFileBufferSize += BlockSize;
  }
}

int32_t TMemoryFile::CreateNew() {
  TCriticalSectionGuard guard(FFileSection);
  const int32_t handle = TBaseFile::CreateNew();
  // A failed create keeps the old contents.
  if (handle > 0) ResizeFileBuffer(0);
  return handle;
}

int32_t TMemoryFile::Read(int32_t handle, void* buffer, int32_t count) {
  TCriticalSectionGuard guard(FFileSection);
  const THandleEntry* entry = FindHandle(handle);
  if (entry == nullptr) return 0;
  // Taken before the base call, which moves the position.
  const int64_t from = entry->Position;
  const int32_t done = TBaseFile::Read(handle, buffer, count);
  if (done > 0) CopyOut(from, buffer, done);
  return done;
}

int32_t TMemoryFile::Write(int32_t handle, const void* buffer, int32_t count) {
  TCriticalSectionGuard guard(FFileSection);
  const THandleEntry* entry = FindHandle(handle);
  if (entry == nullptr) return 0;
  const int64_t from = entry->Position;
  // Subtracting from the maximum tests the sum without overflowing.
  if (count < 0 || from < 0 || count > std::numeric_limits<int64_t>::max() - from) return -1;
  const int64_t end = from + count;
  // Growing comes before the base call, so running out of memory leaves size and position
  // untouched.
  if (end > FFileBufferSize) {
    try {
      ResizeFileBuffer(end);
    } catch (const std::bad_alloc&) {
      return -1;
    }
  }
  // A write of 0 bytes can shorten the file.
  if (count == 0) {
    const int64_t oldSize = FFileSize;
    TBaseFile::Write(handle, buffer, 0);
    // What lies beyond the end must read as zeros once the file grows over it again.
    if (FFileSize < oldSize) ZeroFill(FFileSize, oldSize);
    if (FFileSize == 0) ResizeFileBuffer(0);
    return 0;
  }
  const int32_t done = TBaseFile::Write(handle, buffer, count);
  if (done > 0) CopyIn(from, buffer, done);
  return done;
}

void TMemoryFile::CopyOut(int64_t from, void* buffer, int32_t count) const {
  uint8_t* target = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const int64_t offset = from % BlockSize;
    // A piece stops at the block's end: 10 bytes starting 4 before it are copied as 4, then 6.
    const int32_t piece = static_cast<int32_t>(std::min<int64_t>(count, BlockSize - offset));
    std::memcpy(target, FFileBuffers[from / BlockSize].get() + offset, piece);
    target += piece;
    from += piece;
    count -= piece;
  }
}

void TMemoryFile::CopyIn(int64_t to, const void* buffer, int32_t count) {
  const uint8_t* source = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const int64_t offset = to % BlockSize;
    const int32_t piece = static_cast<int32_t>(std::min<int64_t>(count, BlockSize - offset));
    std::memcpy(FFileBuffers[to / BlockSize].get() + offset, source, piece);
    source += piece;
    to += piece;
    count -= piece;
  }
}

// The blocks up to the end of the range must already exist.
void TMemoryFile::ZeroFill(int64_t from, int64_t to) {
  while (from < to) {
    const int64_t offset = from % BlockSize;
    const int64_t piece = std::min(to - from, BlockSize - offset);
    std::memset(FFileBuffers[from / BlockSize].get() + offset, 0, static_cast<size_t>(piece));
    from += piece;
  }
}

}  // namespace arca
