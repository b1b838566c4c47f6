// The in-process byte-range locks of one file object: a set of locked ranges, ordered by start,
// none overlapping another. The lock list is what decides whether a range may be locked; a range
// that touches a held one is refused whoever asks, and an unlock names a range by its start.
// Lock, Unlock and Find take logarithmic time in the number of held ranges.
// The list itself takes no lock: its owner guards it (the file object's lock section).
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>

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
  // Whether the range is valid (as for Lock) and shares no byte with a held range.
  bool Free(int64_t offset, int64_t length) const;
  // Removes the range that starts at offset, whatever its length; false when none does.
  bool Unlock(int64_t offset);
  // Whether at least one range lies inside the length bytes from offset and none reaches across
  // their bounds; UnlockWithin then removes the ranges inside.
  bool RangesWithin(int64_t offset, int64_t length) const;
  void UnlockWithin(int64_t offset, int64_t length);
  // The range that starts at offset, or nullptr.
  const TLockRange* Find(int64_t offset) const;
  void Clear() { FRanges.clear(); }

  int32_t Count() const { return static_cast<int32_t>(FRanges.size()); }

 private:
  // Orders ranges by start; a bare offset compares as a start.
  struct TByStart {
    using is_transparent = void;
    bool operator()(const TLockRange& a, const TLockRange& b) const { return a.Start < b.Start; }
    bool operator()(const TLockRange& a, int64_t b) const { return a.Start < b; }
    bool operator()(int64_t a, const TLockRange& b) const { return a < b.Start; }
  };
  using TRanges = std::set<TLockRange, TByStart>;

 public:
  // The held ranges in order of start.
  TRanges::const_iterator begin() const { return FRanges.begin(); }
  TRanges::const_iterator end() const { return FRanges.end(); }

 private:
  TRanges FRanges;
};

}  // namespace arca
