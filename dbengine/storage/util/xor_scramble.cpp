/*
 * Scrambles in place; the mask depends on a byte's offset, so restoring must begin at the same
 * byte.
 */
#include "dbengine/storage/util/xor_scramble.h"

namespace arca {

void XorScrambleBuffer(void* buffer, size_t length, uint8_t risingStart, uint8_t fallingStart) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  uint8_t rising = risingStart;
  uint8_t falling = fallingStart;
  for (size_t i = 0; i < length; ++i) {
    bytes[i] ^= falling ^ rising;
    ++rising;
    --falling;
  }
}

}  // namespace arca
