/*
 * Finds the place of an offset by binary search in a vector sorted by start, and Lock, Unlock and
 * Find all work from that index.
 */
#include "dbengine/storage/range_locks.h"

#include <algorithm>
#include <limits>

namespace arca {

size_t TRangeLockList::LowerBound(int64_t offset) const {
  auto it =
      std::lower_bound(FRanges.begin(), FRanges.end(), offset,
                       [](const TLockRange& range, int64_t value) { return range.Start < value; });
  return static_cast<size_t>(it - FRanges.begin());
}

bool TRangeLockList::Lock(int64_t offset, int64_t length) {
  // Compared by subtraction, because offset + length itself could overflow.
  if (length < 1 || offset < 0 || length - 1 > std::numeric_limits<int64_t>::max() - offset)
    return false;
  const int64_t last = offset + (length - 1);
  const size_t index = LowerBound(offset);
  // Held ranges are sorted and disjoint, so only the two neighbours can collide: with 10..19 held,
  // offset 15 gives index 1, and the left neighbour's Last of 19 refuses it.
  if (index < FRanges.size() && FRanges[index].Start <= last) return false;
  if (index > 0 && FRanges[index - 1].Last >= offset) return false;
  FRanges.insert(FRanges.begin() + static_cast<std::ptrdiff_t>(index),
                 TLockRange{offset, last, length});
  return true;
}

bool TRangeLockList::Unlock(int64_t offset) {
  const size_t index = LowerBound(offset);
  if (index >= FRanges.size() || FRanges[index].Start != offset) return false;
  FRanges.erase(FRanges.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

// The pointer leads into the vector, so a later Lock, Unlock or Clear may invalidate it.
const TLockRange* TRangeLockList::Find(int64_t offset) const {
  const size_t index = LowerBound(offset);
  if (index >= FRanges.size() || FRanges[index].Start != offset) return nullptr;
  return &FRanges[index];
}

}  // namespace arca
