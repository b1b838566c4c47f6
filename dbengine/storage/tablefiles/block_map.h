// TBlockMap: the block cache's index from block number to cached buffer, an open-addressing hash
// table (linear probing, deletion by backward shift) kept at most half full, so that a lookup, an
// insert and an erase touch one short run of adjacent slots and allocate nothing per entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace arca {

class TBuffer;

class TBlockMap {
 public:
  // The buffer of Number, or null.
  TBuffer* Find(int32_t Number) const {
    if (FCount == 0) return nullptr;
    for (size_t slot = Home(Number);; slot = (slot + 1) & FMask) {
      const TEntry& entry = FSlots[slot];
      if (entry.Buffer == nullptr) return nullptr;
      if (entry.Number == Number) return entry.Buffer;
    }
  }
  bool Contains(int32_t Number) const { return Find(Number) != nullptr; }
  // False when Number is in the map already (nothing changes then). Buffer is not null.
  bool Insert(int32_t Number, TBuffer* Buffer);
  // Removes Number; false when it is not in the map.
  bool Erase(int32_t Number);
  // Empties the map and gives its memory back.
  void Clear();
  size_t Size() const { return FCount; }
  bool Empty() const { return FCount == 0; }

  // Calls Visit(Number, Buffer) for every entry, in no particular order; Visit must not change
  // the map.
  template <typename Visitor>
  void ForEach(Visitor&& Visit) const {
    if (FCount == 0) return;
    for (const TEntry& entry : FSlots)
      if (entry.Buffer != nullptr) Visit(entry.Number, entry.Buffer);
  }

 private:
  struct TEntry {
    int32_t Number = 0;
    TBuffer* Buffer = nullptr;  // null: a free slot
  };

  size_t Home(int32_t Number) const {
    // Fibonacci hashing spreads runs of consecutive numbers over the table.
    return static_cast<size_t>((static_cast<uint32_t>(Number) * 0x9E3779B97F4A7C15ull) >> FShift) &
           FMask;
  }
  // Rebuilds the table with Capacity slots (a power of two above twice the entries).
  void Rehash(size_t Capacity);

  std::vector<TEntry> FSlots;
  size_t FMask = 0;
  int FShift = 64;
  size_t FCount = 0;
};

}  // namespace arca
