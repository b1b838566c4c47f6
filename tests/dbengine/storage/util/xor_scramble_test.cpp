/*
 * Checks a scrambler that xors each byte with a mask made from two byte counters, one rising and
 * one falling. The mask depends on position and start values only, so a second call with the same
 * starts undoes the first.
 */
#include "dbengine/storage/util/xor_scramble.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace arca {
namespace {

TEST(XorScramble, MasksRiseAndFallFromTheirStarts) {
  uint8_t bytes[3] = {0, 0, 0};
  // Zero input makes the output equal the mask itself.
  XorScrambleBuffer(bytes, 3, 0, 0);
  EXPECT_EQ(bytes[0], 0x00);  // 0 xor 0
  EXPECT_EQ(bytes[1], 0xFE);  // 255 xor 1
  EXPECT_EQ(bytes[2], 0xFC);  // 254 xor 2

  // Both counters wrap as bytes: rising 255 -> 0, falling 0 -> 255.
  uint8_t wrap[2] = {0, 0};
  XorScrambleBuffer(wrap, 2, 255, 0);
  EXPECT_EQ(wrap[0], 0xFF);  // 0 xor 255
  EXPECT_EQ(wrap[1], 0xFF);  // 255 xor 0
}

TEST(XorScramble, ApplyingTwiceRestoresTheBuffer) {
  std::mt19937 random(17);
  // The sizes around 256 take both counters through a full cycle.
  for (size_t size : {0u, 1u, 255u, 256u, 257u, 1000u}) {
    std::vector<uint8_t> original(size);
    for (auto& b : original) b = uint8_t(random());
    std::vector<uint8_t> data = original;
    XorScrambleBuffer(data.data(), data.size(), 0x5A, 0xC3);
    if (size > 1) {
      EXPECT_NE(data, original) << "size " << size;
    }
    XorScrambleBuffer(data.data(), data.size(), 0x5A, 0xC3);
    EXPECT_EQ(data, original) << "size " << size;
  }
}

}  // namespace
}  // namespace arca
