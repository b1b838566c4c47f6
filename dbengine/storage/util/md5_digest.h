// MD5 message digest (RFC 1321): table-file signatures, password digests and record hashes.
//
// The routines work on a caller-owned context and never allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace arca {

// The 16-byte digest as four 32-bit words; its byte form (RFC 1321 order) is A's low byte first,
// then the rest of A, then B, C and D, each little-endian.
struct TMD5Digest {
  uint32_t A;
  uint32_t B;
  uint32_t C;
  uint32_t D;
};

// Running state: the four state words, the 64-bit count of bits processed (low word first) and
// the block being filled. Zero-filled by MD5Final.
struct TMD5Context {
  uint32_t State[4];
  uint32_t Count[2];
  uint8_t Buffer[64];
};
static_assert(sizeof(TMD5Context) == 88);

inline constexpr size_t kMD5DigestSize = 16;

// Zero-fills the context and loads the standard start words.
void MD5Init(TMD5Context& context);
// Adds count bytes to the digest.
void MD5Update(TMD5Context& context, const void* data, size_t count);
// Pads, appends the bit count, writes the digest and zero-fills the context.
void MD5Final(TMD5Digest& digest, TMD5Context& context);

void MD5DigestOfBuffer(const void* data, size_t count, TMD5Digest& digest);
// Digest of the text's bytes, without a terminator.
void MD5DigestOfString(std::string_view text, TMD5Digest& digest);

// 32 upper-case hexadecimal digits, two per byte in byte order.
std::string MD5DigestToHexStr(const TMD5Digest& digest);
bool MD5DigestsEqual(const TMD5Digest& left, const TMD5Digest& right);

// The digest's 16-byte form, as stored in file headers and records.
void MD5DigestToBytes(const TMD5Digest& digest, uint8_t* bytes);
TMD5Digest MD5DigestFromBytes(const uint8_t* bytes);

}  // namespace arca
