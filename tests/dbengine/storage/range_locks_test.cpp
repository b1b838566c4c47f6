/*
 * Exercises the in-memory list of held byte ranges through its own calls, with no file involved.
 * Fixed cases pin down the edges: overlap by a single byte, unlocking by start, invalid lengths
 * and offsets, and ends at the largest int64_t. A seeded random run then compares every lock and
 * unlock result, and the count after each step, with a brute-force model.
 */
#include "dbengine/storage/range_locks.h"

#include <gtest/gtest.h>

#include <cstdint>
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
    // A granted range stays in its list, so each case needs a fresh one or earlier grants would
    // refuse later cases.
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
  EXPECT_FALSE(list.Lock(MaxOffset, 2));
  // The last byte is offset + length - 1, here 2 + MaxOffset - 1, one past what int64_t can hold.
  // Starting at 1, the same length ends exactly at MaxOffset and is accepted.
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
  // The range locked second comes first, because entries are ordered by start and not by time of
  // locking.
  EXPECT_EQ(list[0].Last, MaxOffset - 1);
  EXPECT_EQ(list[1].Last, MaxOffset);
  EXPECT_FALSE(list.Lock(MaxOffset - 5, 1));
  EXPECT_TRUE(list.Unlock(MaxOffset - RecordRange));
  EXPECT_TRUE(list.Lock(MaxOffset - 5, 1));
}

// Random locks and unlocks against a plain model: a set of byte intervals checked by brute force.
TEST(RangeLockList, AgreesWithAModelOfHeldIntervals) {
  std::mt19937_64 random(20240517);
  TRangeLockList list;
  std::vector<TLockRange> model;
  for (int step = 0; step < 20000; ++step) {
    // Few offsets and lengths up to 40 make collisions frequent, so both grants and refusals get
    // exercised.
    const int64_t offset = static_cast<int64_t>(random() % 2000);
    if (random() % 3 != 0) {
      const int64_t length = 1 + static_cast<int64_t>(random() % 40);
      bool free = true;
      for (const TLockRange& held : model)
        if (offset <= held.Last && offset + length - 1 >= held.Start) free = false;
      ASSERT_EQ(list.Lock(offset, length), free) << "step " << step;
      if (free) model.push_back(TLockRange{offset, offset + length - 1, length});
    } else {
      bool held = false;
      // Held ranges never overlap, so at most one can start at this offset and the search may stop
      // there.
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
  // The strict comparison checks order and disjointness together.
  for (int32_t i = 1; i < list.Count(); ++i) EXPECT_LT(list[i - 1].Last, list[i].Start);
}

}  // namespace
}  // namespace arca
