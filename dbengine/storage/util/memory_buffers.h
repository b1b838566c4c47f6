// Raw memory blocks owned through a pointer: growing, shrinking and freeing them, and rounding
// sizes up to a step.
#pragma once

#include <cstdint>

namespace arca {

// Sizes the block to newSize bytes. newSize above 0: a block smaller than that grows (a new block
// is all zeros, a grown one has its new part zeroed); a larger one shrinks only when allowShrink
// is set; allocatedSize follows the block. newSize 0 or below frees the block (when there is one)
// and sets allocatedSize to 0. Raises std::bad_alloc when memory runs out, leaving the block as it
// was.
void ResizeBuffer(int32_t newSize, void*& buffer, int32_t& allocatedSize, bool allowShrink);

template <typename T>
void ResizeBuffer(int32_t newSize, T*& buffer, int32_t& allocatedSize, bool allowShrink) {
  void* block = buffer;
  ResizeBuffer(newSize, block, allocatedSize, allowShrink);
  buffer = static_cast<T*>(block);
}

// Frees a block (nullptr is allowed) and sets the reference to nullptr.
void FreeMemAndNil(void*& buffer);

template <typename T>
void FreeMemAndNil(T*& buffer) {
  void* block = buffer;
  buffer = nullptr;
  FreeMemAndNil(block);
}

// value when it is a multiple of step, otherwise the next larger multiple; a step of 0 or below
// leaves value unchanged.
int64_t RoundUpToMultiple(int64_t value, int64_t step);

}  // namespace arca
