#include "dbengine/storage/io/range_locks.h"

#include <iterator>
#include <limits>

namespace arca {

bool TRangeLockList::Lock(int64_t offset, int64_t length) {
  if (length < 1 || offset < 0 || length - 1 > std::numeric_limits<int64_t>::max() - offset)
    return false;
  const int64_t last = offset + (length - 1);
  // The first range starting at or after offset must start past last, and the one before it
  // must end before offset.
  const auto next = FRanges.lower_bound(offset);
  if (next != FRanges.end() && next->Start <= last) return false;
  if (next != FRanges.begin() && std::prev(next)->Last >= offset) return false;
  FRanges.emplace_hint(next, TLockRange{offset, last, length});
  return true;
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
