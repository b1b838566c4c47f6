#include "dbengine/storage/util/data_bitmap.h"

#include <algorithm>
#include <bit>

#include "platform/rtl/sysutils.h"

namespace arca {

void TDataBitmap::SetBitCount(int32_t value) {
  if (value < 0) throw platform::Exception(platform::Format("Invalid bitmap bit count %d", value));
  if (value == FBitCount) return;
  const int32_t edgeBits = value & 31;
  const int32_t numOfWords = (value >> 5) + (edgeBits != 0 ? 1 : 0);
  if (value > FBitCount) {
    // Bits above the old count are 0 already, in kept words as in new ones.
    if (static_cast<size_t>(numOfWords) > FBitmap.size()) FBitmap.resize(numOfWords, 0u);
  } else {
    std::fill(FBitmap.begin() + numOfWords, FBitmap.begin() + FNumOfWords, 0u);
    if (edgeBits != 0) FBitmap[numOfWords - 1] &= (1u << edgeBits) - 1;
  }
  FBitCount = value;
  FEdgeBits = edgeBits;
  FNumOfWords = numOfWords;
}

int32_t TDataBitmap::TotalBitsSet() const {
  int32_t total = 0;
  for (int32_t i = 0; i < FNumOfWords; ++i) total += std::popcount(FBitmap[i]);
  return total;
}

bool TDataBitmap::NextBitsSet(int32_t& position, int32_t count) const {
  if (count < 1) return false;
  const int32_t first = std::max(position, 0);  // 0-based index of the first bit looked at
  if (first >= FBitCount) return false;
  int32_t word = first >> 5;
  uint32_t bits = FBitmap[word] & (~0u << (first & 31));
  for (;;) {
    const int found = std::popcount(bits);
    if (found >= count) {
      for (; count > 1; --count) bits &= bits - 1;
      position = (word << 5) + std::countr_zero(bits) + 1;
      return true;
    }
    count -= found;
    if (++word >= FNumOfWords) return false;
    bits = FBitmap[word];
  }
}

bool TDataBitmap::PriorBitsSet(int32_t& position, int32_t count) const {
  if (count < 1 || position <= 1) return false;
  const int32_t first = std::min(position - 1, FBitCount) - 1;  // 0-based index
  if (first < 0) return false;
  int32_t word = first >> 5;
  uint32_t bits = FBitmap[word] & (~0u >> (31 - (first & 31)));
  for (;;) {
    const int found = std::popcount(bits);
    if (found >= count) {
      for (; count > 1; --count) bits &= ~(1u << (31 - std::countl_zero(bits)));
      position = (word << 5) + (31 - std::countl_zero(bits)) + 1;
      return true;
    }
    count -= found;
    if (--word < 0) return false;
    bits = FBitmap[word];
  }
}

bool TDataBitmap::NextBitsClear(int32_t& position, int32_t count) const {
  if (count < 1) return false;
  const int32_t first = std::max(position, 0);
  if (first >= FBitCount) return false;
  const int32_t lastWord = FNumOfWords - 1;
  int32_t word = first >> 5;
  uint32_t bits = ~FBitmap[word] & (~0u << (first & 31));
  for (;;) {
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
  const int32_t common = std::min(FNumOfWords, source.FNumOfWords);
  for (int32_t i = 0; i < common; ++i) FBitmap[i] = combine(FBitmap[i], source.FBitmap[i]);
  for (int32_t i = common; i < FNumOfWords; ++i) FBitmap[i] = combine(FBitmap[i], 0u);
  if (FNumOfWords > 0) FBitmap[FNumOfWords - 1] &= EdgeMask();
}

void TDataBitmap::AndBits(const TDataBitmap& source) {
  CombineBits(source, [](uint32_t own, uint32_t other) { return own & other; });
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
}

void TDataBitmap::ClearBits() {
  std::fill(FBitmap.begin(), FBitmap.begin() + FNumOfWords, 0u);
}

void TDataBitmap::SetBits() {
  std::fill(FBitmap.begin(), FBitmap.begin() + FNumOfWords, ~0u);
  if (FNumOfWords > 0) FBitmap[FNumOfWords - 1] &= EdgeMask();
}

void TDataBitmap::Assign(const TDataBitmap& source) {
  if (&source == this) return;
  SetBitCount(source.FBitCount);
  std::copy(source.FBitmap.begin(), source.FBitmap.begin() + FNumOfWords, FBitmap.begin());
}

}  // namespace arca
