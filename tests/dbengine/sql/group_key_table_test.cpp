#include "dbengine/sql/group_key_table.h"

#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace arca {
namespace {

// Random keys of a few values (many repeats, growth well past the first table size), with a
// clear in between, against a map of the groups in the order they were added; each group's row
// keeps what was written into it through the growth.
TEST(GroupKeyTableTest, FindsTheGroupsAMapFindsThroughGrowthAndClear) {
  constexpr size_t kLength = 5;
  constexpr size_t kRowLength = 12;
  std::mt19937 random(1234);
  for (const int32_t values : {3, 700, 5000}) {
    SCOPED_TRACE(values);
    TGroupKeyTable table(kLength, kRowLength);
    std::map<std::string, size_t> model;
    std::uniform_int_distribution<int32_t> pick(0, values - 1);
    for (int32_t step = 0; step < 20000; ++step) {
      if (step == 9000) {
        table.Clear();
        model.clear();
      }
      // Keys that differ in one byte only, as the keys of one date or integer column do.
      const int32_t value = pick(random);
      std::string key(kLength, '\0');
      key[0] = 1;
      key[3] = static_cast<char>(value >> 8);
      key[4] = static_cast<char>(value);
      const auto* bytes = reinterpret_cast<const uint8_t*>(key.data());
      const auto found = model.find(key);
      const uint64_t hash = table.Hash(bytes);
      table.PrefetchSlot(hash);
      table.PrefetchGroup(hash);
      const size_t group = table.Find(bytes, hash);
      ASSERT_EQ(group, found == model.end() ? TGroupKeyTable::kMissing : found->second);
      if (found == model.end()) {
        const size_t added = table.Add(bytes);
        ASSERT_EQ(added, model.size());
        ASSERT_EQ(table.Row(added)[0], 0);
        table.Row(added)[0] = static_cast<uint8_t>(value);
        table.Row(added)[kRowLength - 1] = static_cast<uint8_t>(value >> 8);
        model.emplace(key, model.size());
      } else {
        ASSERT_EQ(table.Row(group)[0], static_cast<uint8_t>(value));
        ASSERT_EQ(table.Row(group)[kRowLength - 1], static_cast<uint8_t>(value >> 8));
      }
      ASSERT_EQ(table.Count(), model.size());
    }
  }
}

}  // namespace
}  // namespace arca
