/*
 * Keeps the held ranges disjoint in a set ordered by start, so a new range need only be compared
 * with its two neighbours. Lock relies on Free for that check, while UnlockWithin checks nothing
 * itself and needs RangesWithin to have returned true.
 */
#include "dbengine/storage/io/range_locks.h"

#include <iterator>
#include <limits>

namespace arca {

namespace {

bool ValidRange(int64_t offset, int64_t length) {
  return length >= 1 && offset >= 0 && length - 1 <= std::numeric_limits<int64_t>::max() - offset;
}

}  // namespace

bool TRangeLockList::Lock(int64_t offset, int64_t length) {
  if (!Free(offset, length)) return false;
  FRanges.emplace_hint(FRanges.lower_bound(offset),
                       TLockRange{offset, offset + (length - 1), length});
  return true;
}

bool TRangeLockList::Free(int64_t offset, int64_t length) const {
  if (!ValidRange(offset, length)) return false;
  const int64_t last = offset + (length - 1);
  // The first range starting at or after offset must start past last, and the one before it
  // must end before offset.
  const auto next = FRanges.lower_bound(offset);
  if (next != FRanges.end() && next->Start <= last) return false;
  // With 20..29 held, offset 30 is free because 29 < 30, but offset 29 is refused.
  return next == FRanges.begin() || std::prev(next)->Last < offset;
}

bool TRangeLockList::RangesWithin(int64_t offset, int64_t length) const {
  if (!ValidRange(offset, length)) return false;
  const int64_t last = offset + (length - 1);
  const auto first = FRanges.lower_bound(offset);
  if (first == FRanges.end() || first->Last > last) return false;
  if (first != FRanges.begin() && std::prev(first)->Last >= offset) return false;
  const auto after = FRanges.upper_bound(last);
  // The range at first starts no later than last, so prev is valid here. As ranges are disjoint,
  // only the final one could run past last.
  return std::prev(after)->Last <= last;
}

void TRangeLockList::UnlockWithin(int64_t offset, int64_t length) {
  // Selects by start alone, so a range crossing the upper bound would be removed whole.
  FRanges.erase(FRanges.lower_bound(offset), FRanges.upper_bound(offset + (length - 1)));
}

bool TRangeLockList::Unlock(int64_t offset) {
  const auto found = FRanges.find(offset);
  if (found == FRanges.end()) return false;
  FRanges.erase(found);
  return true;
}

const TLockRange* TRangeLockList::Find(int64_t offset) const {
  const auto found = FRanges.find(offset);
  return found == FRanges.end() ? nullptr : &*found;
}

}  // namespace arca
