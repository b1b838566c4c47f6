/*
 * Checks TDataBitmap, whose bits are numbered from one, first with fixed examples and then against
 * a std::vector<bool> that plays the same operations. In the random test each step changes both
 * sides, and ExpectMatches then compares size, word count, set-bit total and the single bits.
 * ModelNext and ModelPrior work out search answers by plain scanning, and ExpectSearch holds the
 * bitmap to them. Two rules run through the tests: a failed search leaves the position as it was,
 * and bits above BitCount stay clear.
 */
#include "dbengine/storage/util/data_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace arca {
namespace {

using TModel = std::vector<bool>;  // model[n - 1] is bit n

// The clear comes after the resize because a resize keeps the bits that still fit, so a bitmap
// with earlier contents can be passed in. Model index i becomes bit i + 1.
void SetFromModel(TDataBitmap& bitmap, const TModel& model) {
  bitmap.SetBitCount(static_cast<int32_t>(model.size()));
  bitmap.ClearBits();
  for (size_t i = 0; i < model.size(); ++i)
    if (model[i]) bitmap.SetBit(static_cast<int32_t>(i + 1));
}

// The bits match the model, and TotalBitsSet, which counts whole words, shows that no bit above
// BitCount is set in the last word.
void ExpectMatches(const TDataBitmap& bitmap, const TModel& model) {
  ASSERT_EQ(bitmap.BitCount(), static_cast<int32_t>(model.size()));
  // Rounds up to whole 32-bit words: 40 bits give (40 + 31) / 32 = 2, and an empty model gives 0.
  ASSERT_EQ(bitmap.NumOfWords(), static_cast<int32_t>((model.size() + 31) / 32));
  // A size on a word edge has no edge bits: 64 gives 0, not 32.
  ASSERT_EQ(bitmap.EdgeBits(), static_cast<int32_t>(model.size() % 32));
  ASSERT_EQ(bitmap.TotalBitsSet(), std::count(model.begin(), model.end(), true));
  // Stops at the first difference, so n passes the model's size only if every bit agreed, and
  // otherwise names the bit for the message.
  size_t n = 1;
  while (n <= model.size() && bitmap.BitSet(static_cast<int32_t>(n)) == model[n - 1]) ++n;
  ASSERT_GT(n, model.size()) << "bit " << n << " differs";
}

// The scan begins one above position, so the start bit itself is not counted, and a negative
// position acts as 0. With bits 2, 5 and 70 set, position 0 and count 3 give 70.
std::optional<int32_t> ModelNext(const TModel& model, int32_t position, int32_t count, bool set) {
  for (int32_t n = std::max(position, 0) + 1; n <= static_cast<int32_t>(model.size()); ++n)
    if (model[n - 1] == set && --count == 0) return n;
  return std::nullopt;
}

// Looks strictly below position. A start beyond the end falls back to the last bit: with 10 bits
// and position 12, min(11, 10) makes bit 10 the first one tried.
std::optional<int32_t> ModelPrior(const TModel& model, int32_t position, int32_t count) {
  for (int32_t n = std::min<int32_t>(position - 1, model.size()); n >= 1; --n)
    if (model[n - 1] && --count == 0) return n;
  return std::nullopt;
}

// Runs a search from start and compares its result and position with the model's answer.
template <typename Search>
void ExpectSearch(Search search, int32_t start, std::optional<int32_t> expected, const char* what) {
  int32_t position = start;
  const bool found = search(position);
  ASSERT_EQ(found, expected.has_value()) << what << " from " << start;
  // Without a match the position must still be start.
  ASSERT_EQ(position, expected.value_or(start)) << what << " from " << start;
}

TEST(DataBitmap, FortyBitsInvertedFromEmpty) {
  TDataBitmap bitmap;
  EXPECT_EQ(bitmap.BitCount(), 0);
  EXPECT_EQ(bitmap.TotalBitsSet(), 0);
  bitmap.SetBitCount(40);
  EXPECT_EQ(bitmap.NumOfWords(), 2);
  EXPECT_EQ(bitmap.EdgeBits(), 8);
  // Forty bits occupy two words, or 64 bits of storage. The inversion has to leave the upper 24
  // clear, or the total would be 64.
  bitmap.NotBits();
  EXPECT_EQ(bitmap.TotalBitsSet(), 40);
  int32_t position = 0;
  // All 40 bits are set, so the search must stop at BitCount and not report one of the clear bits
  // left in the second word.
  EXPECT_FALSE(bitmap.NextBitClear(position));
  EXPECT_EQ(position, 0);
  bitmap.SetBitCount(64);  // the bits above 40 were never set
  EXPECT_EQ(bitmap.TotalBitsSet(), 40);
}

TEST(DataBitmap, ShrinkClearsTheBitsAboveAndGrowingBackShowsZeros) {
  TDataBitmap bitmap;
  bitmap.SetBitCount(100);
  bitmap.SetBits();
  bitmap.ClearBit(11);
  // Of 100 set bits, 11 was cleared and 51 to 100 are cut off, which leaves 49. Bits 51 to 64
  // share a word with bits that stay, so dropping whole words would not be enough.
  bitmap.SetBitCount(50);
  EXPECT_TRUE(bitmap.BitSet(10));
  EXPECT_FALSE(bitmap.BitSet(11));
  EXPECT_EQ(bitmap.TotalBitsSet(), 49);
  bitmap.SetBitCount(100);
  EXPECT_EQ(bitmap.TotalBitsSet(), 49);
  int32_t position = 50;
  EXPECT_FALSE(bitmap.NextBitSet(position));
  // Going through size 0 forgets every bit, including those in the first word.
  bitmap.SetBitCount(0);
  bitmap.SetBitCount(100);
  EXPECT_EQ(bitmap.TotalBitsSet(), 0);
}

TEST(DataBitmap, CountedSearches) {
  TDataBitmap bitmap;
  bitmap.SetBitCount(100);
  for (int32_t n : {2, 5, 70}) bitmap.SetBit(n);
  struct Case {
    const char* what;
    // A member pointer lets one table hold searches in both directions and for both bit values.
    bool (TDataBitmap::*search)(int32_t&, int32_t) const;
    int32_t start, count;
    bool found;
    int32_t result;
  };
  // The start bit is excluded in both directions. Downwards from 71, bit 70 is the first hit and 5
  // the second; for clear bits from 1, bit 2 is set, so 3 is the first and 4 the second. A count
  // of 0 finds nothing.
  const Case cases[] = {
      {"third set bit upwards from 0", &TDataBitmap::NextBitsSet, 0, 3, true, 70},
      {"second set bit downwards from 71", &TDataBitmap::PriorBitsSet, 71, 2, true, 5},
      {"fourth set bit upwards from 0", &TDataBitmap::NextBitsSet, 0, 4, false, 0},
      {"set bit upwards from BitCount", &TDataBitmap::NextBitsSet, 100, 1, false, 100},
      {"set bit downwards from 1", &TDataBitmap::PriorBitsSet, 1, 1, false, 1},
      {"set bit downwards from 2", &TDataBitmap::PriorBitsSet, 2, 1, false, 2},
      {"set bit downwards from 3", &TDataBitmap::PriorBitsSet, 3, 1, true, 2},
      {"count 0", &TDataBitmap::NextBitsSet, 0, 0, false, 0},
      {"second clear bit from 1", &TDataBitmap::NextBitsClear, 1, 2, true, 4},
      {"clear bit from 99", &TDataBitmap::NextBitsClear, 99, 1, true, 100},
      {"clear bit from BitCount", &TDataBitmap::NextBitsClear, 100, 1, false, 100},
  };
  for (const Case& c : cases) {
    int32_t position = c.start;
    EXPECT_EQ((bitmap.*c.search)(position, c.count), c.found) << c.what;
    EXPECT_EQ(position, c.result) << c.what;
  }
}

TEST(DataBitmap, NegativeBitCountIsRefused) {
  TDataBitmap bitmap;
  bitmap.SetBitCount(10);
  EXPECT_THROW(bitmap.SetBitCount(-1), platform::Exception);
  // The refusal comes before any change, so the old size still stands.
  EXPECT_EQ(bitmap.BitCount(), 10);
}

// Random operations on a bitmap and a std::vector<bool>, compared after every step.
TEST(DataBitmap, MatchesAModelUnderRandomOperations) {
  // The fixed seed repeats the same run, so a failing step can be reproduced.
  std::mt19937 rng(20240611);
  auto random = [&](int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(rng);
  };
  auto randomModel = [&](int32_t size) {
    TModel model(size);
    const int32_t density = random(0, 4);  // empty, sparse ... full
    // The draw from 1 to 4 is compared with density: 0 sets no bit, 1 about a quarter of them, and
    // 4 all.
    for (size_t i = 0; i < model.size(); ++i) model[i] = random(1, 4) <= density;
    return model;
  };
  TDataBitmap bitmap;
  TModel model;
  for (int step = 0; step < 20000; ++step) {
    const int32_t size = static_cast<int32_t>(model.size());
    // Repeated labels give an operation a double share. Draws of 11 and 12 change nothing.
    switch (random(0, 12)) {
      case 0: {  // grow or shrink, often onto word edges
        // The second form lands on a word edge or one bit beside it, such as 31, 32 or 33. Its
        // lowest value is -1, which the next line lifts to 0, as a negative size would throw.
        const int32_t newSize = random(0, 1) ? random(0, 300) : 32 * random(0, 9) + random(-1, 1);
        const int32_t bitCount = std::max(newSize, 0);
        bitmap.SetBitCount(bitCount);
        model.resize(bitCount, false);
        break;
      }
      case 1:
      case 2:
        // An empty bitmap has no valid bit number, and random(1, 0) would be an invalid range.
        for (int i = 0; i < 8 && size > 0; ++i) {
          const int32_t n = random(1, size);
          if (random(0, 1)) {
            bitmap.SetBit(n);
            model[n - 1] = true;
          } else {
            bitmap.ClearBit(n);
            model[n - 1] = false;
          }
        }
        break;
      case 3:
      case 4: {
        // Starts run from 0 to one past the last bit, so searches with nothing left above them
        // also occur.
        const int32_t start = random(0, size + 1), count = random(1, 5);
        ExpectSearch([&](int32_t& p) { return bitmap.NextBitsSet(p, count); }, start,
                     ModelNext(model, start, count, true), "NextBitsSet");
        ExpectSearch([&](int32_t& p) { return bitmap.NextBitsClear(p, count); }, start,
                     ModelNext(model, start, count, false), "NextBitsClear");
        break;
      }
      case 5:
      case 6: {
        const int32_t start = random(0, size + 2), count = random(1, 5);
        ExpectSearch([&](int32_t& p) { return bitmap.PriorBitsSet(p, count); }, start,
                     ModelPrior(model, start, count), "PriorBitsSet");
        break;
      }
      case 7: {  // combine with a source, mostly of the same size
        const int32_t sourceSize = random(0, 3) ? size : random(0, 300);
        const TModel sourceModel = randomModel(sourceSize);
        TDataBitmap source;
        SetFromModel(source, sourceModel);
        const int operation = random(0, 2);
        // A source bit beyond the source's size counts as clear: AND clears the target there, OR
        // and XOR leave it alone. Extra bits of a longer source are ignored, and the target keeps
        // its size.
        for (int32_t i = 0; i < size; ++i) {
          const bool other = i < sourceSize && sourceModel[i];
          model[i] = operation == 0   ? model[i] && other
                     : operation == 1 ? model[i] || other
                                      : model[i] != other;
        }
        if (operation == 0) bitmap.AndBits(source);
        if (operation == 1) bitmap.OrBits(source);
        if (operation == 2) bitmap.XorBits(source);
        // Combining must leave the source as it was.
        ExpectMatches(source, sourceModel);
        break;
      }
      case 8:
        bitmap.NotBits();
        model.flip();
        break;
      case 9:
        if (random(0, 1)) {
          bitmap.SetBits();
          model.assign(size, true);
        } else {
          bitmap.ClearBits();
          model.assign(size, false);
        }
        break;
      case 10: {  // assign from a source of any size, then continue with the copy
        const TModel sourceModel = randomModel(random(0, 300));
        TDataBitmap source;
        SetFromModel(source, sourceModel);
        TDataBitmap copy;
        copy.Assign(bitmap);
        ExpectMatches(copy, model);
        // Assign takes over the size as well as the bits. The source is destroyed at the end of
        // this case while bitmap goes on, so the two must not share storage.
        bitmap.Assign(source);
        model = sourceModel;
        break;
      }
      default:
        break;
    }
    ExpectMatches(bitmap, model);
    // A fatal assertion in a helper returns from that helper only, so the loop has to stop itself
    // at the first mismatch.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace arca
