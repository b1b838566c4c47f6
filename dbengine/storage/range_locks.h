// The in-process byte-range locks of one file object: a list of locked ranges, sorted by start,
// none overlapping another. The lock list is what decides whether a range may be locked; a range
// that touches a held one is refused whoever asks, and an unlock names a range by its start.
// The list itself takes no lock: its owner guards it (the file object's lock section).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace arca {

// One locked range: Start .. Last (= Start + Length - 1), all signed 64-bit.
struct TLockRange {
  int64_t Start;
  int64_t Last;
  int64_t Length;
};

class TRangeLockList {
 public:
  // Adds the range of length bytes from offset when it shares no byte with a held range. False
  // for a conflict, a second range with the same start, a length below 1, a negative offset or a
  // range that would run past the largest 64-bit offset.
  bool Lock(int64_t offset, int64_t length);
  // Removes the range that starts at offset, whatever its length; false when none does.
  bool Unlock(int64_t offset);
  // The range that starts at offset, or nullptr.
  const TLockRange* Find(int64_t offset) const;
  void Clear() { FRanges.clear(); }

  int32_t Count() const { return static_cast<int32_t>(FRanges.size()); }
  const TLockRange& operator[](int32_t index) const { return FRanges[index]; }

 private:
  // Index of the first range whose start is at or after offset.
  std::size_t LowerBound(int64_t offset) const;

  std::vector<TLockRange> FRanges;
};

}  // namespace arca
