/*
 * Checks that wiping zeroes the bytes it is given and no neighbours, and that WipeString clears a
 * string's whole capacity in place.
 */
#include "dbengine/storage/util/memory_wipe.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace arca {
namespace {

TEST(MemoryWipeTest, WipeMemoryZeroesExactlyTheRange) {
  uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  WipeMemory(bytes + 2, 4);
  const uint8_t expected[8] = {1, 2, 0, 0, 0, 0, 7, 8};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], expected[i]) << i;
  // Neither a null pointer nor a zero length may write anything.
  WipeMemory(nullptr, 4);
  WipeMemory(bytes, 0);
  EXPECT_EQ(bytes[0], 1);
}

TEST(MemoryWipeTest, WipeStringZeroesTheWholeBufferItOwns) {
  for (const size_t length : {size_t(5), size_t(100)}) {  // inline and heap buffers
    std::string text(length, 'p');
    text.resize(length / 2);  // leaves secret bytes beyond the size
    // Taken before the wipe, to show that the same buffer is zeroed and not replaced by a new one.
    const char* buffer = text.data();
    const size_t capacity = text.capacity();
    WipeString(text);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.data(), buffer);
    for (size_t i = 0; i < capacity; ++i) ASSERT_EQ(buffer[i], '\0') << length << " at " << i;
  }
}

}  // namespace
}  // namespace arca
