#include "dbengine/sql/group_key_table.h"

#include <algorithm>
#include <cstring>

namespace arca {

namespace {

constexpr size_t kInitialSlots = 1024;

}  // namespace

uint64_t TGroupKeyTable::Hash(const uint8_t* Key) const {
  // FNV-1a, with the high bits folded down for the slot mask.
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = 0; i < FKeyLength; ++i) hash = (hash ^ Key[i]) * 1099511628211ull;
  return hash ^ (hash >> 29);
}

bool TGroupKeyTable::KeyMatches(size_t Group, const uint8_t* Key) const {
  return std::memcmp(FKeys.data() + Group * FKeyLength, Key, FKeyLength) == 0;
}

size_t TGroupKeyTable::Find(const uint8_t* Key) const {
  if (FSlots.empty()) return kMissing;
  const uint64_t hash = Hash(Key);
  const size_t mask = FSlots.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint32_t entry = FSlots[slot];
    if (entry == 0) return kMissing;
    const size_t group = entry - 1u;
    if (FHashes[group] == hash && KeyMatches(group, Key)) return group;
  }
}

void TGroupKeyTable::Add(const uint8_t* Key) {
  if ((FHashes.size() + 1) * 2 > FSlots.size()) Grow();
  const uint64_t hash = Hash(Key);
  const size_t mask = FSlots.size() - 1;
  size_t slot = hash & mask;
  while (FSlots[slot] != 0) slot = (slot + 1) & mask;
  FHashes.push_back(hash);
  FKeys.insert(FKeys.end(), Key, Key + FKeyLength);
  FSlots[slot] = static_cast<uint32_t>(FHashes.size());
}

void TGroupKeyTable::Grow() {
  FSlots.assign(FSlots.empty() ? kInitialSlots : FSlots.size() * 2, 0);
  const size_t mask = FSlots.size() - 1;
  for (size_t group = 0; group < FHashes.size(); ++group) {
    size_t slot = FHashes[group] & mask;
    while (FSlots[slot] != 0) slot = (slot + 1) & mask;
    FSlots[slot] = static_cast<uint32_t>(group + 1);
  }
}

void TGroupKeyTable::Clear() {
  std::fill(FSlots.begin(), FSlots.end(), 0);
  FHashes.clear();
  FKeys.clear();
}

}  // namespace arca
