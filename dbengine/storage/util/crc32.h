// CRC-32 (the ISO-HDLC polynomial of zlib and gzip) over byte runs. The value equals zlib's
// crc32 for the same bytes and start value; on processors with carry-less multiplication long
// runs are folded 64 bytes at a time, the rest goes through zlib.
#pragma once

#include <cstddef>
#include <cstdint>

namespace arca {

// The CRC-32 of Crc's bytes followed by Size bytes at Bytes (Crc 0 for none).
uint32_t Crc32Update(uint32_t Crc, const uint8_t* Bytes, size_t Size);

}  // namespace arca
