#include "dbengine/storage/util/crc32.h"

#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ARCA_CRC32_FOLDING 1
#endif

namespace arca {

namespace {

// Runs below this length are not worth the folding's set-up.
constexpr size_t kFoldingMinimum = 256;

uint32_t ZlibCrc32(uint32_t Crc, const uint8_t* Bytes, size_t Size) {
  uLong crc = Crc;
  while (Size > 0) {
    const uInt piece = static_cast<uInt>(std::min<size_t>(Size, 1u << 30));
    crc = crc32(crc, Bytes, piece);
    Bytes += piece;
    Size -= piece;
  }
  return static_cast<uint32_t>(crc);
}

#ifdef ARCA_CRC32_FOLDING

#define ARCA_FOLDING_TARGET __attribute__((target("pclmul,sse4.1")))

ARCA_FOLDING_TARGET inline __m128i Load(const uint8_t* At) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(At));
}

// Lane folded forward by the distance of Constants, onto Next.
ARCA_FOLDING_TARGET inline __m128i Fold(__m128i Lane, __m128i Constants, __m128i Next) {
  const __m128i low = _mm_clmulepi64_si128(Lane, Constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(Lane, Constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), Next);
}

// Folds Size bytes (at least 64, a multiple of 16) into the bit-reflected CRC register State
// (the CRC's complement) by carry-less multiplication: four 128-bit lanes are folded 64 bytes
// at a time, then into one lane, then reduced to 32 bits (Barrett). The constants are powers of
// x modulo the polynomial, bit-reflected: x^(4*128+32), x^(4*128-32) for the four lanes,
// x^(128+32), x^(128-32) for one lane, x^64 for the step to 64 bits, the polynomial P' and
// mu = x^64 / P.
ARCA_FOLDING_TARGET uint32_t FoldCrc32(uint32_t State, const uint8_t* Bytes, size_t Size) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

  __m128i x1 = _mm_xor_si128(Load(Bytes), _mm_cvtsi32_si128(static_cast<int>(State)));
  __m128i x2 = Load(Bytes + 16);
  __m128i x3 = Load(Bytes + 32);
  __m128i x4 = Load(Bytes + 48);
  Bytes += 64;
  Size -= 64;
  for (; Size >= 64; Bytes += 64, Size -= 64) {
    x1 = Fold(x1, k1k2, Load(Bytes));
    x2 = Fold(x2, k1k2, Load(Bytes + 16));
    x3 = Fold(x3, k1k2, Load(Bytes + 32));
    x4 = Fold(x4, k1k2, Load(Bytes + 48));
  }
  x1 = Fold(x1, k3k4, x2);
  x1 = Fold(x1, k3k4, x3);
  x1 = Fold(x1, k3k4, x4);
  for (; Size >= 16; Bytes += 16, Size -= 16) x1 = Fold(x1, k3k4, Load(Bytes));

  // 128 bits to 64.
  __m128i x = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x);
  x = _mm_srli_si128(x1, 4);
  x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00);
  x1 = _mm_xor_si128(x1, x);
  // Barrett reduction to 32 bits.
  x = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
  x = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x00);
  x1 = _mm_xor_si128(x1, x);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool FoldingAvailable() {
  static const bool available =
      __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return available;
}

#endif

}  // namespace

uint32_t Crc32Update(uint32_t Crc, const uint8_t* Bytes, size_t Size) {
#ifdef ARCA_CRC32_FOLDING
  if (Size >= kFoldingMinimum && FoldingAvailable()) {
    const size_t folded = Size & ~size_t{15};
    Crc = ~FoldCrc32(~Crc, Bytes, folded);
    Bytes += folded;
    Size -= folded;
  }
#endif
  return ZlibCrc32(Crc, Bytes, Size);
}

}  // namespace arca
