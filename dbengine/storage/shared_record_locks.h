// TSharedRecordLocks: the record locks that transactions keep to their end, held in the folder's
// shared segment (change_counters.h) in place of a byte lock each on the data file, whose kernel
// handling grows with the number of locks a file carries.
//
// The area holds kOwners owners. A lock manager that trusts the segment claims one (holding the
// owner's byte on the lock file exclusively for as long as it lives, lock_file.h) and writes only
// its own owner: a hash set of blocks of 64 consecutive records of a table, each with a bit per
// record held, a count per table, and one reservation. The area's size differs from that of the
// earlier layout (one slot per record), so a process that reads the other layout does not trust
// the segment and works blind (lock_file.h).
//
// A record is locked by whoever holds its byte on the data file (or the whole table's bytes), or
// by the live owner whose set holds it. A record enters a set in one of two ways: while the owner
// holds its byte, which it gives up afterwards; or first, as a claim, with the byte tested
// afterwards (it must be free) and the other owners' sets read (none may hold the record). Every
// manager that maps the segment reads the other owners' sets after it took a record's byte (or
// the table's bytes) and, on a hit, gives the bytes back as if they had been held. Each side thus
// publishes its claim before it looks for the other's, with a full fence between (the lock
// system call orders the byte against the segment), so of two takers that meet at least one sees
// the other and gives up: never two hold one record. Both may give up; each then counts a failed
// attempt, as it does when it meets a held lock. A record leaves the set when the transaction
// releases it, or when the claim is given up.
//
// A reservation spares the byte test of records an owner claims one after another (appends): it
// names a run of a table's records whose bytes the owner found free, and that no other owner held,
// after it had published the run. It locks nothing: everyone else takes those records as before.
// But whoever takes a record (its byte, the table's bytes, or a claim in a set) first withdraws
// every other owner's reservation of it, then looks for their claims, with a full fence between.
// An owner whose claim of a record (published, then a full fence) finds its reservation still
// covering the record holds it without testing the byte: of the two, again, at least one sees the
// other. A reservation ends where it was withdrawn, when the owner replaces or cancels it, and
// with the owner.
//
// A hit counts only while its owner lives: Alive tests the owner's byte, and each claim advances
// the owner's generation (odd while its set is cleared), so a killed owner's set is void from the
// moment it died and a new owner of its place starts empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace arca {

class TSharedRecordLocks {
 public:
  static constexpr int32_t kOwners = 64;
  // The area's size in bytes.
  static size_t Bytes();

  // A view of the area at Memory (zero-filled in a new segment).
  explicit TSharedRecordLocks(void* Memory);
  TSharedRecordLocks(const TSharedRecordLocks&) = delete;
  TSharedRecordLocks& operator=(const TSharedRecordLocks&) = delete;

  // Makes owner Owner this view's own, emptied, once its byte is held; Release gives it up,
  // dropping what it still holds.
  void Claim(int32_t Owner);
  void Release();
  // Whether this view has an owner to hold locks in.
  bool Claimed() const { return FOwner >= 0; }

  // Adds the record to the own set: false when the set is full (the byte lock stays then).
  bool Hold(int32_t TableID, int32_t RecordNumber);
  void Drop(int32_t TableID, int32_t RecordNumber);
  // Whether another live owner holds a record of First .. Last, or any record of the table; both
  // first withdraw the other owners' reservations of those records, with a full fence after.
  using TAlive = std::function<bool(int32_t Owner)>;
  bool HeldElsewhere(int32_t TableID, int32_t First, int32_t Last, const TAlive& Alive);
  bool HeldElsewhere(int32_t TableID, int32_t RecordNumber, const TAlive& Alive) {
    return HeldElsewhere(TableID, RecordNumber, RecordNumber, Alive);
  }
  bool TableHeldElsewhere(int32_t TableID, const TAlive& Alive);

  // Publishes the own reservation of records First .. Last (replacing any), fences, and
  // withdraws the other owners' reservations of them. The caller then tests their bytes and
  // HeldElsewhere, and cancels the reservation unless both find them free.
  void Reserve(int32_t TableID, int32_t First, int32_t Last);
  // Cancels the own reservation (of the table only, when TableID is not 0).
  void CancelReservation(int32_t TableID = 0);
  // For a record just held (Hold, then a full fence): whether the own reservation still covers
  // it, so that nobody else holds it.
  bool Reserved(int32_t TableID, int32_t RecordNumber) const;

 private:
  struct TOwner;
  TOwner& Owner(int32_t Index) const;
  // Whether, among the other owners that hold something of the table, Found holds for one that
  // is alive and was not claimed again meanwhile.
  bool AnyLiveOwner(int32_t TableID, const std::function<bool(const TOwner&)>& Found,
                    const TAlive& Alive) const;
  // Withdraws from every other owner its reservation of the table's records First .. Last.
  void WithdrawReservations(int32_t TableID, int32_t First, int32_t Last);
  void ClearOwn();

  uint8_t* FMemory;
  int32_t FOwner = -1;
  // The own set's slots written since it was last empty, to empty them again.
  std::vector<uint32_t> FTouched;
  // The own reservation as published: its generation (0: none), table and first record.
  uint32_t FReservation = 0;
  int32_t FReservedTable = 0;
  int32_t FReservedFirst = 0;
};

}  // namespace arca
