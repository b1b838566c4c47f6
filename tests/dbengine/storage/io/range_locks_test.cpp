/*
 * Checks an in-memory list of held byte ranges: which new ranges it grants, how it releases them,
 * and that it stays sorted by start without overlaps. Fixed cases cover touching borders, invalid
 * input and the largest offsets, where start plus length no longer fits in int64_t. A random run
 * then compares the list with a plain vector step by step, and the last test holds many
 * single-byte ranges at once.
 */
#include "dbengine/storage/io/range_locks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace arca {
namespace {

constexpr int64_t MaxOffset = std::numeric_limits<int64_t>::max();

TEST(RangeLockList, RangesThatTouchAHeldRangeAreRefused) {
  struct Case {
    int64_t Offset;
    int64_t Length;
    bool Granted;
  };
  // Each case runs against a list holding 10 bytes at 100 (bytes 100..109) only.
  const Case cases[] = {
      {109, 1, false},   {110, 1, true},  {99, 1, true},   {100, 1, false},
      {100, 500, false}, {90, 11, false}, {90, 10, true},  {95, 100, false},
      {105, 2, false},   {0, 100, true},  {0, 101, false}, {110, 50, true},
  };
  for (const Case& c : cases) {
    // A fresh list per case keeps one granted range from affecting the next. For example, 90 +10
    // ends at 99 and is granted, while 90 +11 reaches the held byte 100.
    TRangeLockList list;
    ASSERT_TRUE(list.Lock(100, 10));
    EXPECT_EQ(list.Lock(c.Offset, c.Length), c.Granted) << c.Offset << " +" << c.Length;
  }
}

TEST(RangeLockList, UnlockFindsTheRangeByItsStartOnly) {
  TRangeLockList list;
  ASSERT_TRUE(list.Lock(100, 10));
  EXPECT_FALSE(list.Unlock(101));
  EXPECT_FALSE(list.Unlock(99));
  EXPECT_TRUE(list.Unlock(100));  // whatever length the caller has in mind
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.Unlock(100));
  EXPECT_TRUE(list.Lock(100, 10));
}

TEST(RangeLockList, InvalidRangesAreRefused) {
  TRangeLockList list;
  EXPECT_FALSE(list.Lock(10, 0));
  EXPECT_FALSE(list.Lock(10, -5));
  EXPECT_FALSE(list.Lock(-1, 1));
  // The last byte is offset + length - 1. Here, and with 2 and MaxOffset on the next line, it
  // would be MaxOffset + 1, one more than int64_t can hold; starting at 1 it is exactly MaxOffset.
  EXPECT_FALSE(list.Lock(MaxOffset, 2));
  EXPECT_FALSE(list.Lock(2, MaxOffset));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(list.Lock(1, MaxOffset));  // bytes 1 .. the largest offset
}

TEST(RangeLockList, LockBytesAtTheTopOfTheOffsetRangeDoNotOverflow) {
  // The large-file layout: record bytes just below the largest offset, the whole-table range
  // covering all of them.
  constexpr int64_t RecordRange = 1000000000;
  TRangeLockList list;
  ASSERT_TRUE(list.Lock(MaxOffset, 1));
  ASSERT_TRUE(list.Lock(MaxOffset - RecordRange, RecordRange));
  ASSERT_EQ(list.Count(), 2);
  // Iteration follows the start offsets and not the order of locking, so the range added second
  // comes first. Last is inclusive, which keeps it representable even at MaxOffset.
  EXPECT_EQ(list.begin()->Last, MaxOffset - 1);
  EXPECT_EQ(std::next(list.begin())->Last, MaxOffset);
  EXPECT_FALSE(list.Lock(MaxOffset - 5, 1));
  EXPECT_TRUE(list.Unlock(MaxOffset - RecordRange));
  EXPECT_TRUE(list.Lock(MaxOffset - 5, 1));
}

// Random locks, unlocks, look-ups, tests and unlocks of spans against a plain model: a list of
// byte intervals checked by brute force.
TEST(RangeLockList, AgreesWithAModelOfHeldIntervals) {
  // The fixed seed makes a failing step repeatable.
  std::mt19937_64 random(20240517);
  TRangeLockList list;
  std::vector<TLockRange> model;
  for (int step = 0; step < 30000; ++step) {
    const int64_t offset = static_cast<int64_t>(random() % 2000);
    // Action 0 unlocks, 1 and 2 lock, 3 looks a range up, 4 and 5 test a span, and 5 also releases
    // what the span contains.
    const uint64_t action = random() % 6;
    if (action >= 4) {
      const int64_t length = 1 + static_cast<int64_t>(random() % 120);
      const int64_t last = offset + length - 1;
      bool free = true;
      bool inside = false;
      bool across = false;
      for (const TLockRange& held : model) {
        // Held ranges that miss the span are skipped. The others lie wholly inside it or cross an
        // edge: for the span 100..109, 102..105 is inside and 95..102 is across.
        if (offset > held.Last || last < held.Start) continue;
        free = false;
        (held.Start >= offset && held.Last <= last ? inside : across) = true;
      }
      ASSERT_EQ(list.Free(offset, length), free) << "step " << step;
      ASSERT_EQ(list.RangesWithin(offset, length), inside && !across) << "step " << step;
      // The release is tried only when the span contains at least one range and cuts through none.
      if (action == 5 && inside && !across) {
        list.UnlockWithin(offset, length);
        std::erase_if(model, [&](const TLockRange& held) {
          return held.Start >= offset && held.Last <= last;
        });
      }
    } else if (action == 3) {
      const TLockRange* expected = nullptr;
      for (const TLockRange& held : model)
        if (held.Start == offset) expected = &held;
      const TLockRange* found = list.Find(offset);
      ASSERT_EQ(found != nullptr, expected != nullptr) << "step " << step;
      if (found != nullptr) {
        EXPECT_EQ(found->Last, expected->Last);
        EXPECT_EQ(found->Length, expected->Length);
      }
    } else if (action != 0) {
      const int64_t length = 1 + static_cast<int64_t>(random() % 40);
      bool free = true;
      for (const TLockRange& held : model)
        if (offset <= held.Last && offset + length - 1 >= held.Start) free = false;
      ASSERT_EQ(list.Lock(offset, length), free) << "step " << step;
      // The model grows only when the lock had to be granted, which keeps both sides in step.
      if (free) model.push_back(TLockRange{offset, offset + length - 1, length});
    } else {
      bool held = false;
      for (size_t i = 0; i < model.size(); ++i)
        if (model[i].Start == offset) {
          model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
          held = true;
          break;
        }
      ASSERT_EQ(list.Unlock(offset), held) << "step " << step;
    }
    ASSERT_EQ(list.Count(), static_cast<int32_t>(model.size()));
  }
  const TLockRange* previous = nullptr;
  for (const TLockRange& range : list) {
    if (previous != nullptr) {
      // A last byte below the next start proves both the order and the absence of overlap.
      EXPECT_LT(previous->Last, range.Start);
    }
    previous = &range;
  }
}

// Record locks come at descending offsets (the lock byte less the record number); a long run of
// them is held and released in any order.
TEST(RangeLockList, DescendingRecordLocksAreHeldAndReleased) {
  constexpr int64_t LockByte = MaxOffset - 1;
  constexpr int32_t Records = 50000;
  TRangeLockList list;
  for (int32_t record = 1; record <= Records; ++record)
    ASSERT_TRUE(list.Lock(LockByte - record, 1)) << record;
  EXPECT_FALSE(list.Lock(LockByte - Records, 1));
  // The lowest held byte is LockByte - 50000. Two bytes from one lower reach it and are refused,
  // while the one byte below it is free.
  EXPECT_FALSE(list.Lock(LockByte - Records - 1, 2));
  EXPECT_TRUE(list.Lock(LockByte - Records - 1, 1));
  EXPECT_EQ(list.Count(), Records + 1);
  for (int32_t record = 2; record <= Records; record += 2)
    ASSERT_TRUE(list.Unlock(LockByte - record));
  EXPECT_TRUE(list.Lock(LockByte - 2, 1));
  EXPECT_FALSE(list.Lock(LockByte - 3, 1));
  // Of 50001 ranges, 25000 even records were released and one was locked again, which leaves
  // 25002.
  EXPECT_EQ(list.Count(), Records / 2 + 2);
}

}  // namespace
}  // namespace arca
