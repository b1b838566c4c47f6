// The groups of a grouped SELECT found by their key bytes: an open-addressing table of group
// numbers over the keys kept side by side, for keys whose bytes compare as their values do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace arca {

class TGroupKeyTable {
 public:
  static constexpr size_t kMissing = SIZE_MAX;

  // Every key is KeyLength bytes long.
  explicit TGroupKeyTable(size_t KeyLength) : FKeyLength(KeyLength) {}

  // The number of the group of Key, or kMissing.
  size_t Find(const uint8_t* Key) const;
  // Key becomes the next group (numbered from 0 in the order added); Key is not in the table.
  void Add(const uint8_t* Key);
  size_t Count() const { return FHashes.size(); }
  void Clear();

 private:
  uint64_t Hash(const uint8_t* Key) const;
  bool KeyMatches(size_t Group, const uint8_t* Key) const;
  // Twice the slots when the table is half full.
  void Grow();

  size_t FKeyLength;
  // Group number + 1 per slot; 0 is a free slot.
  std::vector<uint32_t> FSlots;
  std::vector<uint64_t> FHashes;  // by group
  std::vector<uint8_t> FKeys;     // by group
};

}  // namespace arca
