#include "dbengine/storage/shared_record_locks.h"

#include <atomic>

#include "dbengine/storage/lock_file.h"

namespace arca {

namespace {

// Slots of an owner's open-addressing set; it takes at most half as many records.
constexpr uint32_t kSlotBits = 16;
constexpr uint32_t kSlots = uint32_t{1} << kSlotBits;
constexpr uint64_t kEmpty = 0;
constexpr uint64_t kRemoved = ~uint64_t{0};
constexpr size_t kHeaderBytes = 64;

uint64_t KeyOf(int32_t TableID, int32_t RecordNumber) {
  return (static_cast<uint64_t>(TableID) << 32) | static_cast<uint32_t>(RecordNumber);
}

uint32_t Home(uint64_t Key) {
  return static_cast<uint32_t>((Key * 0x9E3779B97F4A7C15ULL) >> (64 - kSlotBits));
}

template <typename T>
std::atomic_ref<T> Atomic(T& Value) {
  return std::atomic_ref<T>(Value);
}

}  // namespace

struct TSharedRecordLocks::TOwner {
  uint64_t Generation;
  uint64_t Count;
  uint64_t Used;
  uint64_t Spare;
  uint32_t TableCounts[kMaxDataTableLocks];
  uint64_t Slots[kSlots];

  bool Contains(uint64_t Key) const {
    for (uint32_t position = Home(Key), probe = 0; probe < kSlots; ++probe) {
      const uint64_t slot = Atomic(const_cast<uint64_t&>(Slots[position])).load();
      if (slot == kEmpty) return false;
      if (slot == Key) return true;
      position = (position + 1) & (kSlots - 1);
    }
    return false;
  }
  uint32_t TableCount(int32_t TableID) const {
    return Atomic(const_cast<uint32_t&>(TableCounts[TableID - 1])).load();
  }
  void AddToTable(int32_t TableID, int32_t Delta) {
    auto count = Atomic(TableCounts[TableID - 1]);
    count.store(count.load(std::memory_order_relaxed) + static_cast<uint32_t>(Delta));
  }
};

size_t TSharedRecordLocks::Bytes() {
  return kHeaderBytes + kOwners * sizeof(TOwner);
}

TSharedRecordLocks::TSharedRecordLocks(void* Memory) : FMemory(static_cast<uint8_t*>(Memory)) {}

TSharedRecordLocks::TOwner& TSharedRecordLocks::Owner(int32_t Index) const {
  return *reinterpret_cast<TOwner*>(FMemory + kHeaderBytes + Index * sizeof(TOwner));
}

void TSharedRecordLocks::Claim(int32_t Index) {
  TOwner& own = Owner(Index);
  auto generation = Atomic(own.Generation);
  const uint64_t odd = generation.load() | 1;
  // Whatever a killed predecessor left is void from here on, and emptied.
  generation.store(odd);
  if (Atomic(own.Used).load() != 0 || Atomic(own.Count).load() != 0) {
    for (uint64_t& slot : own.Slots) Atomic(slot).store(kEmpty, std::memory_order_relaxed);
    for (uint32_t& count : own.TableCounts) Atomic(count).store(0, std::memory_order_relaxed);
  }
  Atomic(own.Count).store(0);
  Atomic(own.Used).store(0);
  generation.store(odd + 1);
  Atomic(*reinterpret_cast<uint64_t*>(FMemory)).fetch_or(uint64_t{1} << Index);
  FOwner = Index;
  FTouched.clear();
}

void TSharedRecordLocks::Release() {
  if (FOwner < 0) return;
  TOwner& own = Owner(FOwner);
  if (Atomic(own.Count).load() != 0) {
    // Locks still held go at once, as the byte locks of a closed file do.
    auto generation = Atomic(own.Generation);
    const uint64_t odd = generation.load() | 1;
    generation.store(odd);
    for (uint32_t position : FTouched) {
      const uint64_t key = Atomic(own.Slots[position]).load();
      if (key != kEmpty && key != kRemoved) own.AddToTable(static_cast<int32_t>(key >> 32), -1);
    }
    Atomic(own.Count).store(0);
    generation.store(odd + 1);
  }
  ClearOwn();
  Atomic(*reinterpret_cast<uint64_t*>(FMemory)).fetch_and(~(uint64_t{1} << FOwner));
  FOwner = -1;
}

void TSharedRecordLocks::ClearOwn() {
  TOwner& own = Owner(FOwner);
  for (uint32_t position : FTouched) Atomic(own.Slots[position]).store(kEmpty);
  FTouched.clear();
  Atomic(own.Used).store(0);
}

bool TSharedRecordLocks::Hold(int32_t TableID, int32_t RecordNumber) {
  if (FOwner < 0) return false;
  TOwner& own = Owner(FOwner);
  if (FTouched.size() >= kSlots / 2) return false;
  const uint64_t key = KeyOf(TableID, RecordNumber);
  // The record goes to the first removed slot of its run, unless the run holds it already.
  uint32_t position = Home(key);
  uint32_t free = kSlots;
  for (;;) {
    const uint64_t slot = Atomic(own.Slots[position]).load(std::memory_order_relaxed);
    if (slot == key) return true;
    if (slot == kRemoved && free == kSlots) free = position;
    if (slot == kEmpty) break;
    position = (position + 1) & (kSlots - 1);
  }
  if (free != kSlots) {
    position = free;
  } else {
    FTouched.push_back(position);
    Atomic(own.Used).store(FTouched.size());
  }
  own.AddToTable(TableID, 1);
  Atomic(own.Count).store(Atomic(own.Count).load(std::memory_order_relaxed) + 1);
  Atomic(own.Slots[position]).store(key);
  return true;
}

void TSharedRecordLocks::Drop(int32_t TableID, int32_t RecordNumber) {
  if (FOwner < 0) return;
  TOwner& own = Owner(FOwner);
  const uint64_t key = KeyOf(TableID, RecordNumber);
  for (uint32_t position = Home(key), probe = 0; probe < kSlots; ++probe) {
    const uint64_t slot = Atomic(own.Slots[position]).load(std::memory_order_relaxed);
    if (slot == kEmpty) return;
    if (slot == key) {
      Atomic(own.Slots[position]).store(kRemoved);
      own.AddToTable(TableID, -1);
      const uint64_t count = Atomic(own.Count).load(std::memory_order_relaxed) - 1;
      Atomic(own.Count).store(count);
      // An empty set has nothing a reader could miss: its slots start over.
      if (count == 0) ClearOwn();
      return;
    }
    position = (position + 1) & (kSlots - 1);
  }
}

bool TSharedRecordLocks::AnyLiveOwner(int32_t TableID,
                                      const std::function<bool(const TOwner&)>& Found,
                                      const TAlive& Alive) const {
  uint64_t active = Atomic(*reinterpret_cast<uint64_t*>(FMemory)).load();
  if (FOwner >= 0) active &= ~(uint64_t{1} << FOwner);
  for (int32_t index = 0; active != 0; ++index, active >>= 1) {
    if ((active & 1) == 0) continue;
    const TOwner& owner = Owner(index);
    auto generation = Atomic(const_cast<uint64_t&>(owner.Generation));
    const uint64_t seen = generation.load();
    if ((seen & 1) != 0 || owner.TableCount(TableID) == 0 || !Found(owner)) continue;
    // A hit of a killed owner, or of one whose place was claimed again meanwhile, is void.
    if (Alive(index) && generation.load() == seen) return true;
  }
  return false;
}

bool TSharedRecordLocks::HeldElsewhere(int32_t TableID, int32_t RecordNumber,
                                       const TAlive& Alive) const {
  const uint64_t key = KeyOf(TableID, RecordNumber);
  return AnyLiveOwner(
      TableID, [key](const TOwner& Owner) { return Owner.Contains(key); }, Alive);
}

bool TSharedRecordLocks::TableHeldElsewhere(int32_t TableID, const TAlive& Alive) const {
  return AnyLiveOwner(
      TableID, [](const TOwner&) { return true; }, Alive);
}

}  // namespace arca
