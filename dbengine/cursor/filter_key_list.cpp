// The sorted key list of a selective filter.
#include "dbengine/cursor/filter_key_list.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace arca {

void TFilterKeyList::Clear() {
  FEntries.clear();
  FKeySize = 0;
  FIndexPos = kNoIndexPos;
}

void TFilterKeyList::Start(uint8_t IndexPos, uint16_t KeySize, int32_t Capacity) {
  FEntries.clear();
  // A negative Capacity counts as zero, and the product is taken in size_t rather than in 32 bits.
  FEntries.reserve(size_t(std::max(Capacity, 0)) * KeySize);
  FKeySize = KeySize;
  FIndexPos = IndexPos;
}

void TFilterKeyList::Append(const uint8_t* Key) {
  FEntries.insert(FEntries.end(), Key, Key + FKeySize);
}

void TFilterKeyList::Sort(const TIndexKeys& Keys) {
  const int32_t count = Count();
  // The sort moves entry numbers because an entry's width is known only at run time. FEntries
  // stays untouched until the swap, since each comparison reads from it.
  std::vector<int32_t> order(size_t(count), 0);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return Keys.CompareKeys(Entry(a), Entry(b), FKeySize) < 0;
  });
  std::vector<uint8_t> sorted(FEntries.size());
  for (int32_t i = 0; i < count; ++i)
    std::memcpy(sorted.data() + size_t(i) * FKeySize, Entry(order[size_t(i)]), FKeySize);
  FEntries.swap(sorted);
}

int TFilterKeyList::CompareFilterKey(const TIndexKeys& Keys, int32_t Index,
                                     const uint8_t* Key) const {
  return Keys.CompareKeys(Entry(Index), Key, FKeySize);
}

bool TFilterKeyList::FindFilterKey(const TIndexKeys& Keys, const uint8_t* Key,
                                   int32_t& Index) const {
  int32_t low = 0;
  int32_t high = Count();
  // Entries before low are below Key, those from high on are above it. With 10, 20, 30 and Key 25,
  // middle 1 moves low to 2, middle 2 moves high to 2, and Index is 2.
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    const int order = CompareFilterKey(Keys, middle, Key);
    if (order == 0) {
      Index = middle;
      return true;
    }
    if (order < 0)
      low = middle + 1;
    else
      high = middle;
  }
  Index = low;
  return false;
}

void TFilterKeyList::Insert(const TIndexKeys& Keys, const uint8_t* Key) {
  int32_t index = 0;
  if (FindFilterKey(Keys, Key, index)) return;
  // Key must not point into this list, as the insertion shifts or reallocates the buffer it would
  // be read from.
  FEntries.insert(FEntries.begin() + std::ptrdiff_t(size_t(index) * FKeySize), Key, Key + FKeySize);
}

// Index must lie between 0 and Count() - 1; later entries move down one place.
void TFilterKeyList::Remove(int32_t Index) {
  const auto at = FEntries.begin() + std::ptrdiff_t(size_t(Index) * FKeySize);
  FEntries.erase(at, at + FKeySize);
}

}  // namespace arca
