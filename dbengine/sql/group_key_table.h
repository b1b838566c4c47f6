// The groups of a grouped SELECT found by their key bytes: an open-addressing table of group
// numbers over the keys kept side by side, for keys whose bytes compare as their values do. Each
// group keeps a row of a fixed length beside its key, so that a find touches one slot and one
// stretch of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace arca {

class TGroupKeyTable {
 public:
  static constexpr size_t kMissing = SIZE_MAX;

  // Every key is KeyLength bytes long, every group's row RowLength bytes.
  explicit TGroupKeyTable(size_t KeyLength, size_t RowLength = 0)
      : FKeyLength(KeyLength), FStride(KeyLength + RowLength) {}

  // The number of the group of Key, or kMissing.
  size_t Find(const uint8_t* Key) const { return Find(Key, Hash(Key)); }
  // The same with the key's hash, KeyHash.
  size_t Find(const uint8_t* Key, uint64_t KeyHash) const;
  uint64_t Hash(const uint8_t* Key) const;
  // Hints for a find of a key with KeyHash soon: the key's first slot is fetched into the cache,
  // then (once that has arrived) the key and row of the group the slot names.
  void PrefetchSlot(uint64_t KeyHash) const;
  void PrefetchGroup(uint64_t KeyHash) const;
  // Key becomes the next group (numbered from 0 in the order added), its row zero bytes; Key is
  // not in the table. Returns the group's number.
  size_t Add(const uint8_t* Key);
  // The row of a group; valid until the next Add or Clear.
  uint8_t* Row(size_t Group) { return FEntries.data() + Group * FStride + FKeyLength; }
  size_t Count() const { return FCount; }
  void Clear();

 private:
  // Twice the slots when the table is half full.
  void Grow();

  size_t FKeyLength;
  size_t FStride;
  size_t FCount = 0;
  // Per slot: the hash's high half, then group number + 1 in the low half; 0 is a free slot.
  std::vector<uint64_t> FSlots;
  std::vector<uint8_t> FEntries;  // by group: the key, then the row
};

}  // namespace arca
