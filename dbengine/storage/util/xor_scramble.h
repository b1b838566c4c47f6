// Symmetric byte scrambler of the headers and data of older table versions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace arca {

// For each byte in turn: byte := byte XOR falling XOR rising, then rising goes up by one and
// falling down by one, both wrapping as 8-bit values. Applying it twice with the same start
// values restores the buffer.
void XorScrambleBuffer(void* buffer, size_t length, uint8_t risingStart, uint8_t fallingStart);

}  // namespace arca
