/*
 * Computes MD5 digests, piecewise or in one call. MD5Init loads the start words, MD5Update sends
 * full 64-byte blocks through Transform and keeps the remainder in the context, and MD5Final pads,
 * reads out the state and clears the context, so MD5Init must run again before reuse.
 * MD5DigestOfBuffer wraps this sequence, but builds the single block itself for short inputs.
 * LoadLE32 and StoreLE32 fix the byte order, whatever the host's own is.
 */
#include "dbengine/storage/util/md5_digest.h"

#include <cstring>

namespace arca {

namespace {

inline uint32_t LoadLE32(const uint8_t* p) {
  // Each byte is widened before its shift: a uint8_t promotes to signed int, which cannot hold
  // 0x80 or more shifted by 24. Bytes 01 02 03 04 load as 0x04030201; p needs no alignment.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void StoreLE32(uint32_t value, uint8_t* p) {
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
  p[2] = uint8_t(value >> 16);
  p[3] = uint8_t(value >> 24);
}

inline uint32_t RotateLeft(uint32_t x, int n) {
  // n must be 1 to 31, since shifting by 32 is undefined; the rounds pass 4 to 23.
  return (x << n) | (x >> (32 - n));
}

inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) {
  // A bitwise choice: where x has a 1 the bit comes from y, elsewhere from z.
  return (x & y) | (~x & z);
}
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) {
  // The same choice with z selecting: x where z has a 1, otherwise y.
  return (x & z) | (y & ~z);
}
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) {
  return x ^ y ^ z;
}
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) {
  return y ^ (x | ~z);
}

template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t)>
inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t) {
  // The sum wraps modulo 2^32. Transform shifts the argument order so that the word written here
  // is b of the next step.
  a = b + RotateLeft(a + Fn(b, c, d) + x + t, s);
}

// The MD5 compression function over one 64-byte block.
void Transform(uint32_t state[4], const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  Step<F>(a, b, c, d, x[0], 7, 0xD76AA478);
  Step<F>(d, a, b, c, x[1], 12, 0xE8C7B756);
  Step<F>(c, d, a, b, x[2], 17, 0x242070DB);
  Step<F>(b, c, d, a, x[3], 22, 0xC1BDCEEE);
  Step<F>(a, b, c, d, x[4], 7, 0xF57C0FAF);
  Step<F>(d, a, b, c, x[5], 12, 0x4787C62A);
  Step<F>(c, d, a, b, x[6], 17, 0xA8304613);
  Step<F>(b, c, d, a, x[7], 22, 0xFD469501);
  Step<F>(a, b, c, d, x[8], 7, 0x698098D8);
  Step<F>(d, a, b, c, x[9], 12, 0x8B44F7AF);
  Step<F>(c, d, a, b, x[10], 17, 0xFFFF5BB1);
  Step<F>(b, c, d, a, x[11], 22, 0x895CD7BE);
  Step<F>(a, b, c, d, x[12], 7, 0x6B901122);
  Step<F>(d, a, b, c, x[13], 12, 0xFD987193);
  Step<F>(c, d, a, b, x[14], 17, 0xA679438E);
  Step<F>(b, c, d, a, x[15], 22, 0x49B40821);

  // The later rounds read the 16 words in other orders: index 5i + 1 here, then 3i + 5 and 7i, all
  // modulo 16, for step i counted from 0.
  Step<G>(a, b, c, d, x[1], 5, 0xF61E2562);
  Step<G>(d, a, b, c, x[6], 9, 0xC040B340);
  Step<G>(c, d, a, b, x[11], 14, 0x265E5A51);
  Step<G>(b, c, d, a, x[0], 20, 0xE9B6C7AA);
  Step<G>(a, b, c, d, x[5], 5, 0xD62F105D);
  Step<G>(d, a, b, c, x[10], 9, 0x02441453);
  Step<G>(c, d, a, b, x[15], 14, 0xD8A1E681);
  Step<G>(b, c, d, a, x[4], 20, 0xE7D3FBC8);
  Step<G>(a, b, c, d, x[9], 5, 0x21E1CDE6);
  Step<G>(d, a, b, c, x[14], 9, 0xC33707D6);
  Step<G>(c, d, a, b, x[3], 14, 0xF4D50D87);
  Step<G>(b, c, d, a, x[8], 20, 0x455A14ED);
  Step<G>(a, b, c, d, x[13], 5, 0xA9E3E905);
  Step<G>(d, a, b, c, x[2], 9, 0xFCEFA3F8);
  Step<G>(c, d, a, b, x[7], 14, 0x676F02D9);
  Step<G>(b, c, d, a, x[12], 20, 0x8D2A4C8A);

  Step<H>(a, b, c, d, x[5], 4, 0xFFFA3942);
  Step<H>(d, a, b, c, x[8], 11, 0x8771F681);
  Step<H>(c, d, a, b, x[11], 16, 0x6D9D6122);
  Step<H>(b, c, d, a, x[14], 23, 0xFDE5380C);
  Step<H>(a, b, c, d, x[1], 4, 0xA4BEEA44);
  Step<H>(d, a, b, c, x[4], 11, 0x4BDECFA9);
  Step<H>(c, d, a, b, x[7], 16, 0xF6BB4B60);
  Step<H>(b, c, d, a, x[10], 23, 0xBEBFBC70);
  Step<H>(a, b, c, d, x[13], 4, 0x289B7EC6);
  Step<H>(d, a, b, c, x[0], 11, 0xEAA127FA);
  Step<H>(c, d, a, b, x[3], 16, 0xD4EF3085);
  Step<H>(b, c, d, a, x[6], 23, 0x04881D05);
  Step<H>(a, b, c, d, x[9], 4, 0xD9D4D039);
  Step<H>(d, a, b, c, x[12], 11, 0xE6DB99E5);
  Step<H>(c, d, a, b, x[15], 16, 0x1FA27CF8);
  Step<H>(b, c, d, a, x[2], 23, 0xC4AC5665);

  Step<I>(a, b, c, d, x[0], 6, 0xF4292244);
  Step<I>(d, a, b, c, x[7], 10, 0x432AFF97);
  Step<I>(c, d, a, b, x[14], 15, 0xAB9423A7);
  Step<I>(b, c, d, a, x[5], 21, 0xFC93A039);
  Step<I>(a, b, c, d, x[12], 6, 0x655B59C3);
  Step<I>(d, a, b, c, x[3], 10, 0x8F0CCC92);
  Step<I>(c, d, a, b, x[10], 15, 0xFFEFF47D);
  Step<I>(b, c, d, a, x[1], 21, 0x85845DD1);
  Step<I>(a, b, c, d, x[8], 6, 0x6FA87E4F);
  Step<I>(d, a, b, c, x[15], 10, 0xFE2CE6E0);
  Step<I>(c, d, a, b, x[6], 15, 0xA3014314);
  Step<I>(b, c, d, a, x[13], 21, 0x4E0811A1);
  Step<I>(a, b, c, d, x[4], 6, 0xF7537E82);
  Step<I>(d, a, b, c, x[11], 10, 0xBD3AF235);
  Step<I>(c, d, a, b, x[2], 15, 0x2AD7D2BB);
  Step<I>(b, c, d, a, x[9], 21, 0xEB86D391);

  // Adding to the incoming state, not replacing it, chains each block to those before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

constexpr uint32_t kInitialState[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

}  // namespace

void MD5Init(TMD5Context& context) {
  // The zero counts make the first MD5Update see an empty Buffer.
  std::memset(&context, 0, sizeof(context));
  std::memcpy(context.State, kInitialState, sizeof(kInitialState));
}

void MD5Update(TMD5Context& context, const void* data, size_t count) {
  if (count == 0) return;
  const auto* input = static_cast<const uint8_t*>(data);
  // Bytes already waiting in Buffer, taken before the count moves on: 560 bits are 70 bytes, so 6
  // are waiting.
  size_t used = (context.Count[0] >> 3) & 63;

  // Joining both words lets a carry pass from the low to the high one; the total wraps modulo
  // 2^64.
  uint64_t bits = (uint64_t(context.Count[1]) << 32 | context.Count[0]) + (uint64_t(count) << 3);
  context.Count[0] = uint32_t(bits);
  context.Count[1] = uint32_t(bits >> 32);

  if (used != 0) {
    size_t room = 64 - used;
    // An input that exactly fills the block goes on to be compressed, so Buffer never stays full:
    // used 60 with count 4 runs Transform now.
    if (count < room) {
      std::memcpy(context.Buffer + used, input, count);
      return;
    }
    std::memcpy(context.Buffer + used, input, room);
    Transform(context.State, context.Buffer);
    input += room;
    count -= room;
  }
  // Whole blocks are compressed straight from the caller's memory; at most 63 bytes are left to
  // copy.
  for (; count >= 64; input += 64, count -= 64) Transform(context.State, input);
  if (count != 0) std::memcpy(context.Buffer, input, count);
}

void MD5Final(TMD5Digest& digest, TMD5Context& context) {
  uint8_t length[8];
  // The length is saved first because MD5Update also counts the padding passed to it below.
  StoreLE32(context.Count[0], length);
  StoreLE32(context.Count[1], length + 4);

  static constexpr uint8_t kPadding[64] = {0x80};
  size_t used = (context.Count[0] >> 3) & 63;
  // Fills up to byte 56 of a block, leaving 8 for the length. With 3 bytes used it adds 53; with
  // 56 used there is no room, so it adds 64 and ends in the next block. The amount stays within 1
  // to 64, the size of kPadding.
  MD5Update(context, kPadding, used < 56 ? 56 - used : 120 - used);
  // These 8 bytes complete the last block, so its compression has run before the state is read.
  MD5Update(context, length, 8);

  digest.A = context.State[0];
  digest.B = context.State[1];
  digest.C = context.State[2];
  digest.D = context.State[3];
  std::memset(&context, 0, sizeof(context));
}

void MD5DigestOfBuffer(const void* data, size_t count, TMD5Digest& digest) {
  // Bytes that leave room in one block for the padding byte and the bit count: one compression
  // of that block, as MD5Update and MD5Final would do it.
  if (count <= 55) {
    uint8_t block[64] = {};
    // An empty input may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (count != 0) std::memcpy(block, data, count);
    block[count] = 0x80;
    // At most 55 x 8 = 440 bits, so the upper four length bytes stay zero.
    StoreLE32(uint32_t(count << 3), block + 56);
    uint32_t state[4];
    std::memcpy(state, kInitialState, sizeof(state));
    Transform(state, block);
    digest = {state[0], state[1], state[2], state[3]};
    std::memset(block, 0, sizeof(block));
    return;
  }
  TMD5Context context;
  MD5Init(context);
  MD5Update(context, data, count);
  MD5Final(digest, context);
}

void MD5DigestOfString(std::string_view text, TMD5Digest& digest) {
  MD5DigestOfBuffer(text.data(), text.size(), digest);
}

std::string MD5DigestToHexStr(const TMD5Digest& digest) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  uint8_t bytes[kMD5DigestSize];
  MD5DigestToBytes(digest, bytes);
  std::string text(2 * kMD5DigestSize, '0');
  for (size_t i = 0; i < kMD5DigestSize; ++i) {
    text[2 * i] = kHexDigits[bytes[i] >> 4];
    text[2 * i + 1] = kHexDigits[bytes[i] & 15];
  }
  return text;
}

bool MD5DigestsEqual(const TMD5Digest& left, const TMD5Digest& right) {
  return left.A == right.A && left.B == right.B && left.C == right.C && left.D == right.D;
}

void MD5DigestToBytes(const TMD5Digest& digest, uint8_t* bytes) {
  StoreLE32(digest.A, bytes);
  StoreLE32(digest.B, bytes + 4);
  StoreLE32(digest.C, bytes + 8);
  StoreLE32(digest.D, bytes + 12);
}

TMD5Digest MD5DigestFromBytes(const uint8_t* bytes) {
  return {LoadLE32(bytes), LoadLE32(bytes + 4), LoadLE32(bytes + 8), LoadLE32(bytes + 12)};
}

}  // namespace arca
