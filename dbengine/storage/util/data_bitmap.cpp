/*
 * Resizes, counts, searches and combines a bit set held in 32-bit words, where it can by touching
 * just the span from FLowWord to FHighWord - 1. WidenSpan and NarrowSpan move that span, while
 * NotBits and SetBits stretch it over the whole bitmap. ClearBit leaves it alone, so words inside
 * it may be 0 too. Steps that could leave bits above the bit count mask the last word afterwards.
 */
#include "dbengine/storage/util/data_bitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/rtl/sysutils.h"

// The counting searches get a copy for processors with a popcount instruction, chosen when the
// program loads (GCC: clang refuses clones of functions the file calls before it defines them).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ARCA_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define ARCA_POPCOUNT_CLONES
#endif

namespace arca {

namespace {

// Two words as one, for the passes that read 64 bits at a time.
uint64_t WordPair(const uint32_t* Words) {
  uint64_t pair = 0;
  std::memcpy(&pair, Words, sizeof pair);
  return pair;
}

// The first of Words[Word .. Count - 1] that is not 0; Count when none is.
int32_t FirstNonZeroWord(const uint32_t* Words, int32_t Word, int32_t Count) {
  while (Word + 4 <= Count && (WordPair(Words + Word) | WordPair(Words + Word + 2)) == 0) Word += 4;
  while (Word < Count && Words[Word] == 0) ++Word;
  return Word;
}

}  // namespace

void TDataBitmap::SetBitCount(int32_t value) {
  // 70 bits take 3 words with 6 edge bits. Shrinking to 40 gives 2 words and 8 edge bits:
  // NarrowSpan zeroes word 2 and the mask 0xFF clears the upper bits of word 1. Growing relies on
  // this, since kept words are reused as they are.
  if (value < 0) throw platform::Exception(platform::Format("Invalid bitmap bit count %d", value));
  if (value == FBitCount) return;
  const int32_t edgeBits = value & 31;
  const int32_t numOfWords = (value >> 5) + (edgeBits != 0 ? 1 : 0);
  if (value > FBitCount) {
    // Bits above the old count are 0 already, in kept words as in new ones.
    if (static_cast<size_t>(numOfWords) > FBitmap.size()) FBitmap.resize(numOfWords, 0u);
  } else {
    NarrowSpan(FLowWord, std::min(FHighWord, numOfWords));
    if (edgeBits != 0 && numOfWords <= FHighWord) FBitmap[numOfWords - 1] &= (1u << edgeBits) - 1;
  }
  FBitCount = value;
  FEdgeBits = edgeBits;
  FNumOfWords = numOfWords;
}

ARCA_POPCOUNT_CLONES int32_t TDataBitmap::TotalBitsSet() const {
  int32_t total = 0;
  int32_t i = FLowWord;
  for (; i + 2 <= FHighWord; i += 2) total += std::popcount(WordPair(FBitmap.data() + i));
  if (i < FHighWord) total += std::popcount(FBitmap[i]);
  return total;
}

void TDataBitmap::WidenSpan(int32_t Low, int32_t High) {
  // An empty span is replaced, not merged: merged with 0, a first bit in word 9 would leave ten
  // words to search instead of one.
  if (FLowWord >= FHighWord) {
    FLowWord = Low;
    FHighWord = High;
    return;
  }
  FLowWord = std::min(FLowWord, Low);
  FHighWord = std::max(FHighWord, High);
}

void TDataBitmap::NarrowSpan(int32_t Low, int32_t High) {
  const auto zero = [this](int32_t From, int32_t To) {
    if (From < To) std::fill(FBitmap.begin() + From, FBitmap.begin() + To, 0u);
  };
  if (Low >= High) {
    zero(FLowWord, FHighWord);
    FLowWord = 0;
    FHighWord = 0;
    return;
  }
  // Narrowing words 2 .. 6 to 4 .. 5 zeroes words 2, 3 and 6, so the old bounds must stand until
  // this is done. Words outside the old span are 0 already, which lets the new span reach beyond
  // it.
  zero(FLowWord, std::min(Low, FHighWord));
  zero(std::max(High, FLowWord), FHighWord);
  FLowWord = Low;
  FHighWord = High;
}

ARCA_POPCOUNT_CLONES bool TDataBitmap::NextBitsSet(int32_t& position, int32_t count) const {
  if (count < 1) return false;
  // A 1-based position is also the 0-based index of the bit after it. With bits 3, 40 and 41 set,
  // position 3 and count 2, word 0 masked from index 3 is empty; word 1 holds indexes 7 and 8, the
  // lower is dropped, and 32 + 8 + 1 gives 41.
  const int32_t first = std::max(position, 0);  // 0-based index of the first bit looked at
  if (first >= FBitCount) return false;
  int32_t word = first >> 5;
  if (word >= FHighWord) return false;
  uint32_t bits = 0;
  if (word < FLowWord)
    bits = FBitmap[word = FLowWord];
  else
    bits = FBitmap[word] & (~0u << (first & 31));
  for (;;) {
    // Empty words are passed without counting.
    if (bits == 0) {
      word = FirstNonZeroWord(FBitmap.data(), word + 1, FHighWord);
      if (word >= FHighWord) return false;
      bits = FBitmap[word];
    }
    const int found = std::popcount(bits);
    if (found >= count) {
      for (; count > 1; --count) bits &= bits - 1;
      position = (word << 5) + std::countr_zero(bits) + 1;
      return true;
    }
    count -= found;
    if (++word >= FHighWord) return false;
    bits = FBitmap[word];
  }
}

ARCA_POPCOUNT_CLONES bool TDataBitmap::PriorBitsSet(int32_t& position, int32_t count) const {
  if (count < 1 || position <= 1) return false;
  // A position above the bit count starts at the last bit. Position 41 gives index 39, which is
  // bit 40, and the mask for its word keeps indexes 0 to 7.
  const int32_t first = std::min(position - 1, FBitCount) - 1;  // 0-based index
  if (first < 0) return false;
  int32_t word = first >> 5;
  if (word < FLowWord || FLowWord >= FHighWord) return false;
  uint32_t bits = 0;
  if (word >= FHighWord)
    bits = FBitmap[word = FHighWord - 1];
  else
    bits = FBitmap[word] & (~0u >> (31 - (first & 31)));
  for (;;) {
    while (bits == 0) {
      if (--word < FLowWord) return false;
      bits = FBitmap[word];
    }
    const int found = std::popcount(bits);
    if (found >= count) {
      for (; count > 1; --count) bits &= ~(1u << (31 - std::countl_zero(bits)));
      position = (word << 5) + (31 - std::countl_zero(bits)) + 1;
      return true;
    }
    count -= found;
    if (--word < FLowWord) return false;
    bits = FBitmap[word];
  }
}

ARCA_POPCOUNT_CLONES bool TDataBitmap::NextBitsClear(int32_t& position, int32_t count) const {
  if (count < 1) return false;
  const int32_t first = std::max(position, 0);
  if (first >= FBitCount) return false;
  // The span gives no shortcut here, because the words outside it are full of clear bits.
  const int32_t lastWord = FNumOfWords - 1;
  int32_t word = first >> 5;
  uint32_t bits = ~FBitmap[word] & (~0u << (first & 31));
  for (;;) {
    // Unused bits are 0 and turn to 1 when inverted; in a bitmap of 40 bits, bit 41 would be found
    // without the mask.
    if (word == lastWord) bits &= EdgeMask();
    const int found = std::popcount(bits);
    if (found >= count) {
      for (; count > 1; --count) bits &= bits - 1;
      position = (word << 5) + std::countr_zero(bits) + 1;
      return true;
    }
    count -= found;
    if (++word > lastWord) return false;
    bits = ~FBitmap[word];
  }
}

template <typename Combine>
void TDataBitmap::CombineBits(const TDataBitmap& source, Combine combine) {
  const int32_t low = source.FLowWord;
  const int32_t high = std::min(source.FHighWord, FNumOfWords);
  if (low >= high) return;
  for (int32_t i = low; i < high; ++i) FBitmap[i] = combine(FBitmap[i], source.FBitmap[i]);
  // A longer source may have bits above this bitmap's count in the last shared word.
  if (high == FNumOfWords) FBitmap[FNumOfWords - 1] &= EdgeMask();
  WidenSpan(low, high);
}

void TDataBitmap::AndBits(const TDataBitmap& source) {
  const int32_t low = std::max(FLowWord, source.FLowWord);
  const int32_t high = std::min(FHighWord, source.FHighWord);
  // The bounds are taken before this call changes the span. Without an overlap it clears
  // everything and the loop does nothing.
  NarrowSpan(low, high);
  for (int32_t i = low; i < high; ++i) FBitmap[i] &= source.FBitmap[i];
}

void TDataBitmap::OrBits(const TDataBitmap& source) {
  CombineBits(source, [](uint32_t own, uint32_t other) { return own | other; });
}

void TDataBitmap::XorBits(const TDataBitmap& source) {
  CombineBits(source, [](uint32_t own, uint32_t other) { return own ^ other; });
}

void TDataBitmap::NotBits() {
  for (int32_t i = 0; i < FNumOfWords; ++i) FBitmap[i] = ~FBitmap[i];
  if (FNumOfWords > 0) FBitmap[FNumOfWords - 1] &= EdgeMask();
  FLowWord = 0;
  FHighWord = FNumOfWords;
}

void TDataBitmap::ClearBits() {
  NarrowSpan(0, 0);
}

void TDataBitmap::SetBits() {
  // Spare words beyond FNumOfWords stay 0, because SetBitCount takes them over unchanged when it
  // grows.
  std::fill(FBitmap.begin(), FBitmap.begin() + FNumOfWords, ~0u);
  if (FNumOfWords > 0) FBitmap[FNumOfWords - 1] &= EdgeMask();
  FLowWord = 0;
  FHighWord = FNumOfWords;
}

void TDataBitmap::Assign(const TDataBitmap& source) {
  if (&source == this) return;
  // The order matters: this makes room for the source's words, NarrowSpan zeroes old bits outside
  // the source's span and adopts that span, and the copy overwrites the words inside.
  SetBitCount(source.FBitCount);
  NarrowSpan(source.FLowWord, source.FHighWord);
  std::copy(source.FBitmap.begin() + FLowWord, source.FBitmap.begin() + FHighWord,
            FBitmap.begin() + FLowWord);
}

}  // namespace arca
