/*
 * Manages raw blocks through a pointer and a size that change together, and rounds sizes up to a
 * step.
 */
#include "dbengine/storage/util/memory_buffers.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace arca {

void ResizeBuffer(int32_t newSize, void*& buffer, int32_t& allocatedSize, bool allowShrink) {
  if (newSize <= 0) {
    FreeMemAndNil(buffer);
    allocatedSize = 0;
    return;
  }
  if (buffer == nullptr) {
    void* block = std::calloc(size_t(newSize), 1);
    if (!block) throw std::bad_alloc();
    buffer = block;
    allocatedSize = newSize;
    return;
  }
  if (newSize == allocatedSize || (newSize < allocatedSize && !allowShrink)) return;
  void* block = std::realloc(buffer, size_t(newSize));
  // The pointer is still unchanged here, and a failed realloc keeps the old block, so the caller
  // loses nothing.
  if (!block) throw std::bad_alloc();
  if (newSize > allocatedSize)
    std::memset(static_cast<char*>(block) + allocatedSize, 0, size_t(newSize - allocatedSize));
  buffer = block;
  allocatedSize = newSize;
}

void FreeMemAndNil(void*& buffer) {
  void* block = buffer;
  buffer = nullptr;
  std::free(block);
}

int64_t RoundUpToMultiple(int64_t value, int64_t step) {
  if (step <= 0) return value;
  const int64_t rest = value % step;
  if (rest == 0) return value;
  // The remainder takes the sign of value: with step 4, 5 becomes 8 and -5 becomes -4.
  return rest > 0 ? value + (step - rest) : value - rest;
}

}  // namespace arca
