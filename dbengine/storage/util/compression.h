// Memory-to-memory deflate and inflate on top of zlib: BLOB data, compressed file copies and
// backup streams. The results are zlib streams (two-byte header, Adler-32 trailer).
//
// Failures raise platform::Exception with "Compression error: " or "Decompression error: "
// followed by zlib's message for the code; nothing is left allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace arca {

// Largest decompressed result by default: the largest BLOB a record can hold (a signed 32-bit
// size).
inline constexpr size_t kMaxDecompressedSize = 2147483647;

// Deflates inputSize bytes at level 0 to 9 into a complete zlib stream.
std::vector<uint8_t> CompressBuf(const void* input, size_t inputSize, int level);

// Inflates one zlib stream. A result longer than maxOutputSize raises "buffer error", as does a
// truncated stream; corrupt data raises "data error" and a stream that needs a preset dictionary
// "need dictionary".
std::vector<uint8_t> DecompressBuf(const void* input, size_t inputSize,
                                   size_t maxOutputSize = kMaxDecompressedSize);

// Pass a zlib result of 0 or more through; a negative one raises the matching error.
int CheckCompressResult(int result);
int CheckDecompressResult(int result);

}  // namespace arca
