/*
 * Maps fixed-length keys to consecutive group numbers by hashing with linear probing. Slots hold
 * only a hash tag and a number, while keys and rows lie in one array indexed by that number, so
 * growing rebuilds the slots and leaves the entries in place. Lookups rely on there being a free
 * slot to end a probe, which Add ensures by growing first.
 */
#include "dbengine/sql/group_key_table.h"

#include <algorithm>
#include <cstring>

namespace arca {

namespace {

constexpr size_t kInitialSlots = 1024;
constexpr uint64_t kGroupMask = 0xFFFFFFFFull;

// The shifts carry high bits down and the multiplications carry low bits up; both matter, as the
// low bits choose the slot and the high half is the tag.
uint64_t Mix(uint64_t Value) {
  Value ^= Value >> 33;
  Value *= 0xFF51AFD7ED558CCDull;
  Value ^= Value >> 33;
  Value *= 0xC4CEB9FE1A85EC53ull;
  return Value ^ (Value >> 33);
}

}  // namespace

uint64_t TGroupKeyTable::Hash(const uint8_t* Key) const {
  // Eight bytes at a time, each word mixed in; the length seeds it.
  uint64_t hash = FKeyLength;
  size_t at = 0;
  for (; at + 8 <= FKeyLength; at += 8) {
    uint64_t word;
    std::memcpy(&word, Key + at, 8);
    hash = Mix(hash ^ word);
  }
  // The tail is padded with zeros: a 13-byte key gives one full word, then 5 bytes and three
  // zeros.
  if (at < FKeyLength) {
    uint64_t word = 0;
    std::memcpy(&word, Key + at, FKeyLength - at);
    hash = Mix(hash ^ word);
  }
  return hash;
}

void TGroupKeyTable::PrefetchSlot(uint64_t KeyHash) const {
  if (!FSlots.empty()) __builtin_prefetch(FSlots.data() + (KeyHash & (FSlots.size() - 1)));
}

void TGroupKeyTable::PrefetchGroup(uint64_t KeyHash) const {
  if (FSlots.empty()) return;
  const uint64_t entry = FSlots[KeyHash & (FSlots.size() - 1)];
  if (entry == 0) return;
  const size_t group = static_cast<size_t>(entry & kGroupMask) - 1u;
  if (group < FCount) __builtin_prefetch(FEntries.data() + group * FStride);
}

size_t TGroupKeyTable::Find(const uint8_t* Key, uint64_t KeyHash) const {
  if (FSlots.empty()) return kMissing;
  const uint64_t tag = KeyHash & ~kGroupMask;
  const size_t mask = FSlots.size() - 1;
  for (size_t slot = KeyHash & mask;; slot = (slot + 1) & mask) {
    const uint64_t entry = FSlots[slot];
    if (entry == 0) return kMissing;
    // A differing tag rules the group out without touching its key; an equal one still needs the
    // memcmp.
    if ((entry & ~kGroupMask) != tag) continue;
    const size_t group = static_cast<size_t>(entry & kGroupMask) - 1u;
    if (std::memcmp(FEntries.data() + group * FStride, Key, FKeyLength) == 0) return group;
  }
}

size_t TGroupKeyTable::Add(const uint8_t* Key) {
  // With 1024 slots the 513th group triggers growth, as 513 * 2 exceeds 1024. The hash's slot is
  // computed afterwards because the mask changes.
  if ((FCount + 1) * 2 > FSlots.size()) Grow();
  const uint64_t hash = Hash(Key);
  const size_t mask = FSlots.size() - 1;
  size_t slot = hash & mask;
  while (FSlots[slot] != 0) slot = (slot + 1) & mask;
  const size_t group = FCount++;
  // Resizing zeroes the new row and may move the array, so Key must not point into it.
  FEntries.resize(FCount * FStride);
  std::memcpy(FEntries.data() + group * FStride, Key, FKeyLength);
  FSlots[slot] = (hash & ~kGroupMask) | (group + 1);
  return group;
}

void TGroupKeyTable::Grow() {
  FSlots.assign(FSlots.empty() ? kInitialSlots : FSlots.size() * 2, 0);
  const size_t mask = FSlots.size() - 1;
  for (size_t group = 0; group < FCount; ++group) {
    const uint64_t hash = Hash(FEntries.data() + group * FStride);
    size_t slot = hash & mask;
    while (FSlots[slot] != 0) slot = (slot + 1) & mask;
    FSlots[slot] = (hash & ~kGroupMask) | (group + 1);
  }
}

void TGroupKeyTable::Clear() {
  // The slots keep their number, so refilling to the same size needs no growth.
  std::fill(FSlots.begin(), FSlots.end(), 0);
  FEntries.clear();
  FCount = 0;
}

}  // namespace arca
