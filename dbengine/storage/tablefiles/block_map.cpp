#include "dbengine/storage/tablefiles/block_map.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace arca {

namespace {

constexpr size_t kMinimumCapacity = 16;

}  // namespace

bool TBlockMap::Insert(int32_t Number, TBuffer* Buffer) {
  if ((FCount + 1) * 2 > FSlots.size()) Rehash(std::max(kMinimumCapacity, FSlots.size() * 2));
  for (size_t slot = Home(Number);; slot = (slot + 1) & FMask) {
    TEntry& entry = FSlots[slot];
    if (entry.Buffer == nullptr) {
      entry.Number = Number;
      entry.Buffer = Buffer;
      ++FCount;
      return true;
    }
    if (entry.Number == Number) return false;
  }
}

bool TBlockMap::Erase(int32_t Number) {
  if (FCount == 0) return false;
  size_t hole = Home(Number);
  for (;; hole = (hole + 1) & FMask) {
    if (FSlots[hole].Buffer == nullptr) return false;
    if (FSlots[hole].Number == Number) break;
  }
  // Backward shift: every later entry of the run whose home does not lie after the hole (going
  // round the table) moves into it, so that no lookup meets a gap before its entry.
  for (size_t next = (hole + 1) & FMask; FSlots[next].Buffer != nullptr;
       next = (next + 1) & FMask) {
    const size_t home = Home(FSlots[next].Number);
    if (((next - home) & FMask) >= ((next - hole) & FMask)) {
      FSlots[hole] = FSlots[next];
      hole = next;
    }
  }
  FSlots[hole] = TEntry();
  --FCount;
  return true;
}

void TBlockMap::Clear() {
  FSlots = {};
  FMask = 0;
  FShift = 64;
  FCount = 0;
}

void TBlockMap::Rehash(size_t Capacity) {
  Capacity = std::bit_ceil(std::max(Capacity, kMinimumCapacity));
  std::vector<TEntry> old = std::exchange(FSlots, std::vector<TEntry>(Capacity));
  FMask = Capacity - 1;
  FShift = 64 - std::countr_zero(Capacity);
  FCount = 0;
  for (const TEntry& entry : old)
    if (entry.Buffer != nullptr) Insert(entry.Number, entry.Buffer);
}

}  // namespace arca
