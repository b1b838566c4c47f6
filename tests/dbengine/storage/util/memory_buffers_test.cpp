/*
 * Checks the rounding helper and the buffer helpers, which update the caller's pointer and size
 * together. ResizeBuffer keeps old contents, zero-fills growth, and shrinks to a smaller positive
 * size only with permission.
 */
#include "dbengine/storage/util/memory_buffers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace arca {
namespace {

// Covers from up to, but not including, to.
bool AllZero(const uint8_t* p, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Rounds towards larger values: 8193 needs three times 4096, and -5 goes up to -4. The value above
// 32 bits must not be truncated, and a multiple of 0 returns the value unchanged.
TEST(MemoryBuffers, RoundUpToMultiple) {
  EXPECT_EQ(RoundUpToMultiple(8192, 4096), 8192);
  EXPECT_EQ(RoundUpToMultiple(8193, 4096), 12288);
  EXPECT_EQ(RoundUpToMultiple(0, 512), 0);
  EXPECT_EQ(RoundUpToMultiple(1, 512), 512);
  EXPECT_EQ(RoundUpToMultiple(-5, 4), -4);
  EXPECT_EQ(RoundUpToMultiple(5000000000, 4096), 5000003584);
  EXPECT_EQ(RoundUpToMultiple(7, 0), 7);
}

TEST(MemoryBuffers, ResizeGrowsZeroFilledAndShrinksOnlyWhenAllowed) {
  uint8_t* buffer = nullptr;
  int32_t size = 0;
  ResizeBuffer(16, buffer, size, false);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(size, 16);
  EXPECT_TRUE(AllZero(buffer, 0, 16));
  // Marks the old bytes, so kept contents can be told from zero-filled growth.
  std::memset(buffer, 0xAB, 16);

  ResizeBuffer(4096, buffer, size, false);
  EXPECT_EQ(size, 4096);
  EXPECT_EQ(buffer[15], 0xAB);
  EXPECT_TRUE(AllZero(buffer, 16, 4096));

  uint8_t* const before = buffer;
  ResizeBuffer(8, buffer, size, false);  // no permission to shrink: unchanged
  EXPECT_EQ(buffer, before);
  EXPECT_EQ(size, 4096);

  ResizeBuffer(8, buffer, size, true);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(buffer[7], 0xAB);

  // Size 0 frees the buffer even without permission to shrink.
  ResizeBuffer(0, buffer, size, false);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0);
  ResizeBuffer(-1, buffer, size, true);  // nothing to free
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0);
}

TEST(MemoryBuffers, FreeMemAndNil) {
  int32_t size = 0;
  void* block = nullptr;
  ResizeBuffer(10, block, size, false);
  FreeMemAndNil(block);
  EXPECT_EQ(block, nullptr);
  FreeMemAndNil(block);  // nil is allowed
  char* text = nullptr;
  FreeMemAndNil(text);
  EXPECT_EQ(text, nullptr);
}

}  // namespace
}  // namespace arca
