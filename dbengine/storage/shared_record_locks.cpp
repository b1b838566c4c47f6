/*
 * Tracks the record locks of several owners in one shared block of memory, where each owner writes
 * its own locks and the others read them without a mutex. An owner's area is a hash set of
 * 64-record blocks with one bit per locked record, plus counts that let a reader skip it quickly.
 * Claim takes an area, Hold and Drop set and clear bits, and Release gives the area back. A
 * reservation tells its owner, through Reserved, whether another owner has checked or reserved
 * those records since, because such calls withdraw overlapping reservations.
 */
#include "dbengine/storage/shared_record_locks.h"

#include <atomic>
#include <bit>
#include <climits>

#include "dbengine/storage/lock_file.h"

namespace arca {

namespace {

// Slots of an owner's open-addressing set; it takes at most half as many blocks.
constexpr uint32_t kSlotBits = 15;
constexpr uint32_t kSlots = uint32_t{1} << kSlotBits;
// No real key is 0, since table numbers start at 1 and fill the upper half.
constexpr uint64_t kEmpty = 0;
// Records per block: one bit each in the block's slot.
constexpr int32_t kBlockShift = 6;
constexpr size_t kHeaderBytes = 64;

// Record 130 of table 3 lies in block 2 (130 >> 6), so its key is 0x300000002 and its bit number
// is 130 & 63 = 2.
uint64_t BlockKey(int32_t TableID, int32_t Block) {
  return (static_cast<uint64_t>(TableID) << 32) | static_cast<uint32_t>(Block);
}

uint64_t RecordBit(int32_t RecordNumber) {
  return uint64_t{1} << (RecordNumber & ((1 << kBlockShift) - 1));
}

// The bits of records First .. Last within block Block.
uint64_t BlockBits(int32_t Block, int32_t First, int32_t Last) {
  // Records 60 .. 70 span two blocks: block 0 gives from 60 and to 63, the top four bits; block 1
  // has base 64 and gives from 0 and to 6, the low seven bits.
  const int32_t base = Block << kBlockShift;
  const int32_t from = First > base ? First - base : 0;
  const int32_t to = Last - base < 63 ? Last - base : 63;
  return (~uint64_t{0} >> (63 - (to - from))) << from;
}

uint32_t Home(uint64_t Key) {
  // The top 15 bits of the product give an index from 0 to 32767, which is inside Slots.
  return static_cast<uint32_t>((Key * 0x9E3779B97F4A7C15ULL) >> (64 - kSlotBits));
}

template <typename T>
std::atomic_ref<T> Atomic(T& Value) {
  return std::atomic_ref<T>(Value);
}

template <typename T>
std::atomic_ref<T> Atomic(const T& Value) {
  // The cast serves loads only; nothing is stored through a const reference.
  return std::atomic_ref<T>(const_cast<T&>(Value));
}

// A reservation word: the generation in the upper half, the last record reserved (0: none) in
// the lower.
uint64_t ReservationWord(uint32_t Generation, uint32_t Last) {
  return (static_cast<uint64_t>(Generation) << 32) | Last;
}

uint32_t NextGeneration(uint64_t Word) {
  const uint32_t next = static_cast<uint32_t>(Word >> 32) + 1;
  // A wrapped generation skips 0, because FReservation uses 0 for no reservation.
  return next != 0 ? next : 1;
}

}  // namespace

// One owner's area in the shared memory. The owner alone changes the generation, counts and slots;
// other owners change nothing but the reservation word, through Withdraw.
struct TSharedRecordLocks::TOwner {
  struct TSlot {
    uint64_t Key;
    uint64_t Bits;
  };

  // Odd while the area is being emptied, even otherwise. A reader that finds it changed discards
  // what it saw.
  uint64_t Generation;
  uint64_t Count;
  // Slots that have a key, even if their bits are all 0 again. Claim wipes the slots when a
  // predecessor left this non-zero.
  uint64_t Used;
  uint64_t Reservation;
  uint32_t ReservedTable;
  uint32_t ReservedFirst;
  uint32_t TableCounts[kMaxDataTableLocks];
  TSlot Slots[kSlots];

  // The bits of Mask that the block's slot holds; a slot given to another block meanwhile held
  // none of them.
  bool HoldsAny(uint64_t Key, uint64_t Mask) const {
    for (uint32_t position = Home(Key), probe = 0; probe < kSlots; ++probe) {
      const TSlot& slot = Slots[position];
      const uint64_t key = Atomic(slot.Key).load();
      // Keys are removed only all together, so a block's key cannot lie beyond an empty slot.
      if (key == kEmpty) return false;
      if (key == Key) {
        const uint64_t bits = Atomic(slot.Bits).load();
        return (bits & Mask) != 0 && Atomic(slot.Key).load() == Key;
      }
      position = (position + 1) & (kSlots - 1);
    }
    return false;
  }
  bool HoldsAny(int32_t TableID, int32_t First, int32_t Last) const {
    for (int32_t block = First >> kBlockShift; block <= Last >> kBlockShift; ++block)
      if (HoldsAny(BlockKey(TableID, block), BlockBits(block, First, Last))) return true;
    return false;
  }
  uint32_t TableCount(int32_t TableID) const { return Atomic(TableCounts[TableID - 1]).load(); }
  void AddToTable(int32_t TableID, int32_t Delta) {
    auto count = Atomic(TableCounts[TableID - 1]);
    // A separate load and store suffices because the owner is the only writer; its calls must not
    // overlap. A Delta of -1 subtracts by unsigned wrap-around.
    count.store(count.load(std::memory_order_relaxed) + static_cast<uint32_t>(Delta));
  }
  void AddToCount(int32_t Delta) {
    Atomic(Count).store(Atomic(Count).load(std::memory_order_relaxed) +
                        static_cast<uint64_t>(static_cast<int64_t>(Delta)));
  }
  // Takes records First .. Last of the table out of the reservation, when it covers any.
  void Withdraw(int32_t TableID, int32_t First, int32_t Last) {
    auto reservation = Atomic(Reservation);
    for (uint64_t word = reservation.load();;) {
      const auto last = static_cast<int32_t>(static_cast<uint32_t>(word));
      if (last == 0) return;
      const auto table = static_cast<int32_t>(Atomic(ReservedTable).load());
      const auto first = static_cast<int32_t>(Atomic(ReservedFirst).load());
      // Table and first record belong to the word only while it stays the same.
      const uint64_t again = reservation.load();
      if (again != word) {
        word = again;
        continue;
      }
      if (table != TableID || last < First || first > Last) return;
      // A reservation can only be cut off at its end: taking 30 .. 40 out of 10 .. 50 leaves 10 ..
      // 29 and gives up 41 .. 50 too. When the first record is hit, 0 empties it.
      const uint32_t kept = First > first ? static_cast<uint32_t>(First - 1) : 0;
      // The generation half stays, so the owner still recognises its word and sees the smaller
      // last record. If the word changed meanwhile, the exchange loads the new one and the loop
      // judges it afresh.
      if (reservation.compare_exchange_strong(word, (word & ~uint64_t{UINT32_MAX}) | kept)) return;
    }
  }
};

size_t TSharedRecordLocks::Bytes() {
  return kHeaderBytes + kOwners * sizeof(TOwner);
}

// Memory must hold at least Bytes() bytes; its contents are left alone until Claim.
TSharedRecordLocks::TSharedRecordLocks(void* Memory) : FMemory(static_cast<uint8_t*>(Memory)) {}

TSharedRecordLocks::TOwner& TSharedRecordLocks::Owner(int32_t Index) const {
  return *reinterpret_cast<TOwner*>(FMemory + kHeaderBytes + Index * sizeof(TOwner));
}

void TSharedRecordLocks::Claim(int32_t Index) {
  TOwner& own = Owner(Index);
  auto generation = Atomic(own.Generation);
  // A predecessor killed while emptying leaves the generation odd: both 6 and 7 become 7 here and
  // 8 at the end.
  const uint64_t odd = generation.load() | 1;
  // Whatever a killed predecessor left is void from here on, and emptied.
  generation.store(odd);
  auto reservation = Atomic(own.Reservation);
  reservation.store(ReservationWord(NextGeneration(reservation.load()), 0));
  // When both are 0 no slot has a key, and the costly pass over all slots is skipped.
  if (Atomic(own.Used).load() != 0 || Atomic(own.Count).load() != 0) {
    for (TOwner::TSlot& slot : own.Slots) {
      Atomic(slot.Bits).store(0, std::memory_order_relaxed);
      Atomic(slot.Key).store(kEmpty, std::memory_order_relaxed);
    }
    for (uint32_t& count : own.TableCounts) Atomic(count).store(0, std::memory_order_relaxed);
  }
  Atomic(own.Count).store(0);
  Atomic(own.Used).store(0);
  generation.store(odd + 1);
  // The first eight header bytes are a mask of active owners, so Index must be below 64. The bit
  // is set last, when the area is ready to be read.
  Atomic(*reinterpret_cast<uint64_t*>(FMemory)).fetch_or(uint64_t{1} << Index);
  FOwner = Index;
  FTouched.clear();
  FReservation = 0;
}

// Does nothing without a claimed area, so a second call is harmless.
void TSharedRecordLocks::Release() {
  if (FOwner < 0) return;
  CancelReservation();
  TOwner& own = Owner(FOwner);
  if (Atomic(own.Count).load() != 0) {
    // Locks still held go at once, as the byte locks of a closed file do.
    auto generation = Atomic(own.Generation);
    const uint64_t odd = generation.load() | 1;
    generation.store(odd);
    for (uint32_t position : FTouched) {
      const TOwner::TSlot& slot = own.Slots[position];
      const auto held = std::popcount(Atomic(slot.Bits).load());
      // The table number is the upper half of the slot's key.
      if (held != 0) own.AddToTable(static_cast<int32_t>(Atomic(slot.Key).load() >> 32), -held);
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
  // Visits just the slots this owner has used. Used goes to 0 last, so an owner killed halfway
  // still makes the next Claim wipe the area.
  for (uint32_t position : FTouched) {
    Atomic(own.Slots[position].Bits).store(0);
    Atomic(own.Slots[position].Key).store(kEmpty);
  }
  FTouched.clear();
  Atomic(own.Used).store(0);
}

// Records the lock without looking at other owners; that check is the caller's. False means no
// area is claimed or the set is full. Holding a record twice counts once, so one Drop frees it.
bool TSharedRecordLocks::Hold(int32_t TableID, int32_t RecordNumber) {
  if (FOwner < 0) return false;
  TOwner& own = Owner(FOwner);
  const uint64_t key = BlockKey(TableID, RecordNumber >> kBlockShift);
  const uint64_t bit = RecordBit(RecordNumber);
  // The block goes to the first slot of its run that holds no record, unless the run has it.
  uint32_t position = Home(key);
  uint32_t free = kSlots;
  for (;;) {
    const TOwner::TSlot& slot = own.Slots[position];
    const uint64_t found = Atomic(slot.Key).load(std::memory_order_relaxed);
    if (found == key) break;
    if (found == kEmpty) {
      if (free != kSlots) {
        position = free;
      } else {
        // Half of the slots stay empty, which is what guarantees that the unbounded probe loop
        // ends.
        if (FTouched.size() >= kSlots / 2) return false;
        FTouched.push_back(position);
        Atomic(own.Used).store(FTouched.size());
      }
      Atomic(own.Slots[position].Key).store(key, std::memory_order_release);
      break;
    }
    if (free == kSlots && Atomic(slot.Bits).load(std::memory_order_relaxed) == 0) free = position;
    position = (position + 1) & (kSlots - 1);
  }
  auto bits = Atomic(own.Slots[position].Bits);
  const uint64_t held = bits.load(std::memory_order_relaxed);
  if ((held & bit) != 0) return true;
  // The counts go up before the bit appears, and Drop clears the bit before it lowers them, so a
  // reader that skips a table with count 0 misses no lock.
  own.AddToTable(TableID, 1);
  own.AddToCount(1);
  bits.store(held | bit);
  return true;
}

void TSharedRecordLocks::Drop(int32_t TableID, int32_t RecordNumber) {
  if (FOwner < 0) return;
  TOwner& own = Owner(FOwner);
  const uint64_t key = BlockKey(TableID, RecordNumber >> kBlockShift);
  const uint64_t bit = RecordBit(RecordNumber);
  for (uint32_t position = Home(key), probe = 0; probe < kSlots; ++probe) {
    TOwner::TSlot& slot = own.Slots[position];
    const uint64_t found = Atomic(slot.Key).load(std::memory_order_relaxed);
    if (found == kEmpty) return;
    if (found == key) {
      const uint64_t held = Atomic(slot.Bits).load(std::memory_order_relaxed);
      if ((held & bit) == 0) return;
      // The slot keeps its key even with no bits left, since emptying it would cut off blocks
      // further along the run. Hold may reuse it.
      Atomic(slot.Bits).store(held & ~bit);
      own.AddToTable(TableID, -1);
      own.AddToCount(-1);
      // An empty set has nothing a reader could miss: its slots start over.
      if (Atomic(own.Count).load(std::memory_order_relaxed) == 0) ClearOwn();
      return;
    }
    position = (position + 1) & (kSlots - 1);
  }
}

// Goes through the other active owners and asks Alive only after a hit, when the cheaper tests
// have passed. With mask 1010 and this owner at index 1, only index 3 is examined.
bool TSharedRecordLocks::AnyLiveOwner(int32_t TableID,
                                      const std::function<bool(const TOwner&)>& Found,
                                      const TAlive& Alive) const {
  uint64_t active = Atomic(*reinterpret_cast<uint64_t*>(FMemory)).load();
  if (FOwner >= 0) active &= ~(uint64_t{1} << FOwner);
  for (int32_t index = 0; active != 0; ++index, active >>= 1) {
    if ((active & 1) == 0) continue;
    const TOwner& owner = Owner(index);
    auto generation = Atomic(owner.Generation);
    const uint64_t seen = generation.load();
    if ((seen & 1) != 0 || owner.TableCount(TableID) == 0 || !Found(owner)) continue;
    // A hit of a killed owner, or of one whose place was claimed again meanwhile, is void.
    if (Alive(index) && generation.load() == seen) return true;
  }
  return false;
}

void TSharedRecordLocks::WithdrawReservations(int32_t TableID, int32_t First, int32_t Last) {
  uint64_t active = Atomic(*reinterpret_cast<uint64_t*>(FMemory)).load();
  if (FOwner >= 0) active &= ~(uint64_t{1} << FOwner);
  for (int32_t index = 0; active != 0; ++index, active >>= 1)
    if ((active & 1) != 0) Owner(index).Withdraw(TableID, First, Last);
  // Keeps the caller's reads of lock bits after the withdrawals.
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

bool TSharedRecordLocks::HeldElsewhere(int32_t TableID, int32_t First, int32_t Last,
                                       const TAlive& Alive) {
  // Withdrawing comes before reading: an owner that sets its bit with Hold and then still finds
  // the record Reserved did so before the withdrawal, so its bit is seen below.
  WithdrawReservations(TableID, First, Last);
  return AnyLiveOwner(
      TableID,
      [TableID, First, Last](const TOwner& Owner) { return Owner.HoldsAny(TableID, First, Last); },
      Alive);
}

bool TSharedRecordLocks::TableHeldElsewhere(int32_t TableID, const TAlive& Alive) {
  WithdrawReservations(TableID, 1, INT32_MAX);
  // AnyLiveOwner already requires a non-zero table count, so no slot needs searching.
  return AnyLiveOwner(
      TableID, [](const TOwner&) { return true; }, Alive);
}

// An owner has one reservation, and a new one replaces the old. Invalid ranges are ignored, and
// locks already held by others are not checked here.
void TSharedRecordLocks::Reserve(int32_t TableID, int32_t First, int32_t Last) {
  if (FOwner < 0 || First < 1 || Last < First) return;
  TOwner& own = Owner(FOwner);
  auto reservation = Atomic(own.Reservation);
  // Emptied under a new generation before the table and first record change, so that a reader
  // never pairs them with a word they do not belong to.
  const uint32_t emptied = NextGeneration(reservation.load());
  reservation.store(ReservationWord(emptied, 0));
  Atomic(own.ReservedTable).store(static_cast<uint32_t>(TableID));
  Atomic(own.ReservedFirst).store(static_cast<uint32_t>(First));
  // Each call uses two generations: from 5, the emptied word gets 6 and the new one 7.
  const uint64_t word =
      ReservationWord(NextGeneration(ReservationWord(emptied, 0)), static_cast<uint32_t>(Last));
  reservation.store(word);
  FReservation = static_cast<uint32_t>(word >> 32);
  FReservedTable = TableID;
  FReservedFirst = First;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // Others are withdrawn only after the own word is published. Of two owners reserving the same
  // records at once, at least one then loses them.
  WithdrawReservations(TableID, First, Last);
}

// TableID 0 cancels the reservation whatever its table; another table's number leaves it alone.
void TSharedRecordLocks::CancelReservation(int32_t TableID) {
  if (FOwner < 0 || FReservation == 0 || (TableID != 0 && TableID != FReservedTable)) return;
  auto reservation = Atomic(Owner(FOwner).Reservation);
  reservation.store(ReservationWord(NextGeneration(reservation.load()), 0));
  FReservation = 0;
}

bool TSharedRecordLocks::Reserved(int32_t TableID, int32_t RecordNumber) const {
  if (FOwner < 0 || FReservation == 0 || TableID != FReservedTable || RecordNumber < FReservedFirst)
    return false;
  const uint64_t word = Atomic(Owner(FOwner).Reservation).load();
  // A reservation of 10 .. 50 cut to 29 still covers record 29 but not 30; an emptied one has last
  // record 0 and covers nothing.
  return static_cast<uint32_t>(word >> 32) == FReservation &&
         static_cast<uint32_t>(RecordNumber) <= static_cast<uint32_t>(word);
}

}  // namespace arca
