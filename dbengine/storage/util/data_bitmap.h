// A bit set over record and slot numbers, numbered from 1.
//
// Bit n is bit (n - 1) mod 32 of word (n - 1) div 32, the least significant bit first. The bits of
// the last word above BitCount are always 0, so searches and counts work on whole words. The word
// array never shrinks: a bitmap that grows again after shrinking reuses its memory. The bitmap
// keeps the span of words that may hold set bits, so a sparse one is cleared, copied, counted and
// searched in the time of its span.
#pragma once

#include <cassert>
#include <cstdint>
#include <vector>

namespace arca {

class TDataBitmap {
 public:
  TDataBitmap() = default;  // no bits
  TDataBitmap(const TDataBitmap&) = delete;
  TDataBitmap& operator=(const TDataBitmap&) = delete;

  int32_t BitCount() const { return FBitCount; }
  // New bits are 0; shrinking clears the bits above the new count. Raises platform::Exception for
  // a negative count.
  void SetBitCount(int32_t value);
  int32_t NumOfWords() const { return FNumOfWords; }
  // Bits used in the last word; 0 when it is full.
  int32_t EdgeBits() const { return FEdgeBits; }

  // No range check: 1 <= n <= BitCount.
  bool BitSet(int32_t n) const {
    assert(n >= 1 && n <= FBitCount);
    return (FBitmap[(n - 1) >> 5] >> ((n - 1) & 31)) & 1u;
  }
  void SetBit(int32_t n) {
    assert(n >= 1 && n <= FBitCount);
    const int32_t word = (n - 1) >> 5;
    FBitmap[word] |= 1u << ((n - 1) & 31);
    if (word < FLowWord || word >= FHighWord) WidenSpan(word, word + 1);
  }
  void ClearBit(int32_t n) {
    assert(n >= 1 && n <= FBitCount);
    FBitmap[(n - 1) >> 5] &= ~(1u << ((n - 1) & 31));
  }

  int32_t TotalBitsSet() const;

  // Search upwards from position + 1 (downwards from position - 1) for the count-th bit that is
  // set (clear); on success the bit's number is stored in position. A failed search, or a count
  // below 1, returns false and leaves position unchanged.
  bool NextBitsSet(int32_t& position, int32_t count) const;
  bool NextBitSet(int32_t& position) const { return NextBitsSet(position, 1); }
  bool PriorBitsSet(int32_t& position, int32_t count) const;
  bool PriorBitSet(int32_t& position) const { return PriorBitsSet(position, 1); }
  bool NextBitsClear(int32_t& position, int32_t count) const;
  bool NextBitClear(int32_t& position) const { return NextBitsClear(position, 1); }

  // Combine bit by bit with a source of the same BitCount; bits of a shorter source beyond its
  // BitCount count as 0.
  void AndBits(const TDataBitmap& source);
  void OrBits(const TDataBitmap& source);
  void XorBits(const TDataBitmap& source);
  void NotBits();
  void ClearBits();  // all bits 0
  void SetBits();    // all bits 1

  // Takes the source's BitCount and bits.
  void Assign(const TDataBitmap& source);

 private:
  // Mask of the used bits of the last word.
  uint32_t EdgeMask() const { return FEdgeBits == 0 ? ~0u : (1u << FEdgeBits) - 1; }
  // The span grown to take in words Low .. High - 1 (Low < High).
  void WidenSpan(int32_t Low, int32_t High);
  // Zeroes the span's words outside Low .. High - 1 and makes that the span.
  void NarrowSpan(int32_t Low, int32_t High);
  // Sets the source's span of words to combine(own word, source word) (OR and XOR: a word that
  // is 0 in the source keeps its value) and widens the span to it.
  template <typename Combine>
  void CombineBits(const TDataBitmap& source, Combine combine);

  std::vector<uint32_t> FBitmap;  // at least FNumOfWords words; the words beyond are 0
  int32_t FBitCount = 0;
  int32_t FEdgeBits = 0;
  int32_t FNumOfWords = 0;
  // The words outside FLowWord .. FHighWord - 1 are 0 (no word may be set when they meet);
  // FHighWord <= FNumOfWords.
  int32_t FLowWord = 0;
  int32_t FHighWord = 0;
};

}  // namespace arca
