#include "dbengine/storage/tablefiles/block_map.h"

#include <map>
#include <random>

#include <gtest/gtest.h>

namespace arca {
namespace {

// Distinct non-null stand-ins for buffers: the map never looks behind the pointers.
TBuffer* Fake(int32_t Number) {
  return reinterpret_cast<TBuffer*>((uintptr_t(uint32_t(Number)) + 1) * 16);
}

// Random inserts, erases, finds and clears against std::map. The numbers come from a narrow band
// (collisions, runs that wrap round the table, erases inside runs), from runs of consecutive
// numbers as a cache sees them, and from the extremes of the type.
TEST(BlockMapTest, FollowsAMapModel) {
  for (const uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    TBlockMap map;
    std::map<int32_t, TBuffer*> model;
    auto anyNumber = [&]() -> int32_t {
      switch (random() % 4) {
        case 0:
          return int32_t(random() % 64);
        case 1:
          return int32_t(random() % 5000);
        case 2:
          return random() % 2 == 0 ? INT32_MIN + int32_t(random() % 4)
                                   : INT32_MAX - int32_t(random() % 4);
        default:
          return -int32_t(random() % 64);
      }
    };
    for (int step = 0; step < 40000; ++step) {
      const int32_t number = anyNumber();
      switch (random() % 9) {
        case 0:
        case 1:
        case 2: {
          const bool added = model.emplace(number, Fake(number)).second;
          ASSERT_EQ(map.Insert(number, Fake(number)), added) << number;
          break;
        }
        case 3:
        case 4:
          ASSERT_EQ(map.Erase(number), model.erase(number) == 1) << number;
          break;
        case 5:
          // A run of consecutive blocks, as a read-ahead inserts them.
          for (int64_t n = number; n < int64_t(number) + 8 && n <= INT32_MAX; ++n)
            ASSERT_EQ(map.Insert(int32_t(n), Fake(int32_t(n))),
                      model.emplace(int32_t(n), Fake(int32_t(n))).second);
          break;
        case 6:
          if (random() % 500 == 0) {
            map.Clear();
            model.clear();
          }
          break;
        default: {
          const auto found = model.find(number);
          ASSERT_EQ(map.Find(number), found == model.end() ? nullptr : found->second) << number;
          ASSERT_EQ(map.Contains(number), found != model.end());
        }
      }
      ASSERT_EQ(map.Size(), model.size());
      ASSERT_EQ(map.Empty(), model.empty());
    }
    // Every entry is found and visited once.
    std::map<int32_t, TBuffer*> visited;
    map.ForEach([&](int32_t Number, TBuffer* Buffer) {
      EXPECT_TRUE(visited.emplace(Number, Buffer).second) << Number;
    });
    EXPECT_EQ(visited, model);
    for (const auto& [number, buffer] : model) EXPECT_EQ(map.Find(number), buffer);
  }
}

TEST(BlockMapTest, AnEmptyMapFindsAndErasesNothing) {
  TBlockMap map;
  EXPECT_EQ(map.Find(0), nullptr);
  EXPECT_FALSE(map.Erase(0));
  map.ForEach([](int32_t, TBuffer*) { ADD_FAILURE(); });
  ASSERT_TRUE(map.Insert(7, Fake(7)));
  map.Clear();
  EXPECT_TRUE(map.Empty());
  EXPECT_EQ(map.Find(7), nullptr);
  EXPECT_TRUE(map.Insert(7, Fake(7)));
}

}  // namespace
}  // namespace arca
