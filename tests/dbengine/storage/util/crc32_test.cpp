/*
 * Compares Crc32Update with zlib's crc32 over many lengths, alignments and start values, using
 * fixed-seed random bytes. It also checks that a run computed in two pieces, with the first result
 * as the second start value, equals the run computed at once.
 */
#include "dbengine/storage/util/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

namespace arca {
namespace {

uint32_t ZlibCrc(uint32_t Crc, const uint8_t* Bytes, size_t Size) {
  return static_cast<uint32_t>(crc32(Crc, Bytes, static_cast<uInt>(Size)));
}

TEST(Crc32, KnownValues) {
  const char* text = "123456789";
  // 0xCBF43926 is the standard CRC-32 check value for these nine digits.
  EXPECT_EQ(Crc32Update(0, reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
  EXPECT_EQ(Crc32Update(0, nullptr, 0), 0u);
  // A run long enough for the folding: a megabyte of zeros.
  const std::vector<uint8_t> zeros(1 << 20, 0);
  EXPECT_EQ(Crc32Update(0, zeros.data(), zeros.size()), ZlibCrc(0, zeros.data(), zeros.size()));
}

// Every start value, alignment, length (around the folding's 16-, 64- and 256-byte steps) and cut
// into pieces gives zlib's value.
TEST(Crc32, MatchesZlibForAnyRunAndStartValue) {
  std::mt19937 random(27);
  // Large enough for the furthest read, 16 + 65599 = 65615 bytes.
  std::vector<uint8_t> bytes(70000);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  const size_t lengths[] = {0,   1,   15,  16,  17,  63,  64,   65,    255,  256,
                            257, 271, 272, 319, 320, 321, 4096, 65536, 65599};
  for (const size_t length : lengths) {
    // Offsets 0 to 15 cover each position relative to a 16-byte boundary, and 16 repeats the
    // first.
    for (size_t offset = 0; offset < 17; ++offset) {
      const uint32_t start = static_cast<uint32_t>(random());
      ASSERT_EQ(Crc32Update(start, bytes.data() + offset, length),
                ZlibCrc(start, bytes.data() + offset, length))
          << "length " << length << " offset " << offset;
    }
  }
  for (int round = 0; round < 2000; ++round) {
    const size_t offset = random() % 64;
    const size_t length = random() % 6000;
    const uint32_t start = static_cast<uint32_t>(random());
    const uint32_t expected = ZlibCrc(start, bytes.data() + offset, length);
    ASSERT_EQ(Crc32Update(start, bytes.data() + offset, length), expected)
        << "length " << length << " offset " << offset;
    // The conditional avoids a modulo by zero. Otherwise the cut is below length, so the first
    // piece may be empty but the second is not.
    const size_t cut = length == 0 ? 0 : random() % length;
    const uint32_t first = Crc32Update(start, bytes.data() + offset, cut);
    ASSERT_EQ(Crc32Update(first, bytes.data() + offset + cut, length - cut), expected);
  }
}

}  // namespace
}  // namespace arca
