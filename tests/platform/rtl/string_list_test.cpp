/*
 * Pins the behaviour of the string list in its two modes. Unsorted, items stay where they are put
 * and duplicates are accepted; sorted, the list picks each place itself and the duplicate policy
 * decides what Add does with an equal item. Objects travel with their strings, and case
 * sensitivity affects both searching and order. One test runs random additions and deletions
 * against a sorted vector as the model; the last ones cover custom sorting and change events.
 */
#include "platform/rtl/string_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace platform {
namespace {

std::vector<std::string> Items(const TStringList& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

// Makes a recognisable pointer from a number so that objects can be compared; it is not
// dereferenced. Tag(0) is normally indistinguishable from having no object.
void* Tag(intptr_t n) {
  return reinterpret_cast<void*>(n);
}

TEST(StringList, UnsortedKeepsPlacesAndObjects) {
  TStringList list;
  EXPECT_EQ(list.Add("b"), 0);
  EXPECT_EQ(list.AddObject("a", Tag(7)), 1);
  list.Insert(0, "c");
  list.Insert(3, "d");
  EXPECT_EQ(Items(list), (std::vector<std::string>{"c", "b", "a", "d"}));
  EXPECT_EQ(list.Objects(2), Tag(7));
  EXPECT_EQ(list.Objects(0), nullptr);
  EXPECT_EQ(list.Add("b"), 4);      // duplicates only matter when sorted
  EXPECT_EQ(list.IndexOf("B"), 1);  // not case-sensitive by default
  EXPECT_EQ(list.IndexOf("x"), -1);
  list.SetStrings(1, "x");
  list.SetObjects(1, Tag(9));
  EXPECT_EQ(list.IndexOf("x"), 1);
  EXPECT_EQ(list.Objects(1), Tag(9));
  list.Delete(0);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"x", "a", "d", "b"}));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(StringList, IndexesOutOfRangeRaise) {
  TStringList list;
  list.Add("a");
  EXPECT_THROW(list.Strings(1), EStringListError);
  EXPECT_THROW(list.Strings(-1), EStringListError);
  EXPECT_THROW(list.Objects(1), EStringListError);
  EXPECT_THROW(list.Delete(1), EStringListError);
  // Insert accepts an index equal to Count, which appends, so with one item 2 is the first index
  // that raises.
  EXPECT_THROW(list.Insert(2, "b"), EStringListError);
  try {
    list.Strings(5);
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message, "List index out of bounds (5)");
  }
  list.SetCapacity(100);
  EXPECT_GE(list.Capacity(), 100);
  EXPECT_THROW(list.SetCapacity(0), EStringListError);
}

TEST(StringList, SortedListsAndDuplicatePolicies) {
  TStringList list;
  list.Add("pear");
  list.Add("Apple");
  list.Add("fig");
  list.SetSorted(true);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"Apple", "fig", "pear"}));
  // While the list is sorted the order decides the places, so writing to a chosen index raises
  // even where the index is valid.
  EXPECT_THROW(list.Insert(0, "x"), EStringListError);
  EXPECT_THROW(list.SetStrings(0, "x"), EStringListError);

  EXPECT_EQ(list.Add("APPLE"), 0);  // dupIgnore: the equal item's index, nothing added
  EXPECT_EQ(list.Count(), 3);
  list.SetDuplicates(dupError);
  EXPECT_THROW(list.Add("FIG"), EStringListError);
  EXPECT_EQ(list.Count(), 3);
  list.SetDuplicates(dupAccept);
  list.Add("FIG");
  EXPECT_EQ(list.Count(), 4);
  // The list held Apple, the two spellings of fig, then pear. "banana" goes in at 1 and moves the
  // equal pair to 2 and 3, of which IndexOf gives the first.
  EXPECT_EQ(list.Add("banana"), 1);
  EXPECT_EQ(list.IndexOf("fig"), 2);

  int32_t index = -1;
  EXPECT_FALSE(list.Find("grape", index));
  EXPECT_EQ(index, 4);          // where it would go
  list.SetCaseSensitive(true);  // sorted again by bytes: upper case first
  EXPECT_EQ(Items(list), (std::vector<std::string>{"Apple", "FIG", "banana", "fig", "pear"}));
}

TEST(StringList, SortedAddMatchesAModel) {
  std::mt19937 rng(1);
  for (TDuplicates policy : {dupIgnore, dupAccept}) {
    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(policy);
    list.SetCaseSensitive(true);
    std::vector<std::string> model;
    for (int i = 0; i < 2000; ++i) {
      // One of four letters repeated one to three times gives just twelve different strings, so
      // duplicates turn up constantly.
      const std::string s(1 + rng() % 3, char('a' + rng() % 4));
      const auto place = std::lower_bound(model.begin(), model.end(), s);
      const bool present = place != model.end() && *place == s;
      const int32_t index = list.AddObject(s, Tag(i));
      // With dupAccept the new item may stand anywhere among its equals, so the check is that its
      // object is at the returned index. A refused duplicate must return the place of the item
      // already there.
      if (policy == dupAccept || !present) {
        ASSERT_EQ(list.Objects(index), Tag(i));
        model.insert(std::upper_bound(model.begin(), model.end(), s), s);
      } else {
        ASSERT_EQ(index, place - model.begin());
      }
      if (rng() % 5 == 0) {
        // The step above leaves at least one item, so the modulus is not zero. Both sides delete
        // at the same index, which keeps them equal.
        const int32_t at = int32_t(rng() % model.size());
        list.Delete(at);
        model.erase(model.begin() + at);
      }
      if (i % 50 == 0) {
        ASSERT_EQ(Items(list), model);
      }
    }
    EXPECT_EQ(Items(list), model);
  }
}

TEST(StringList, FindGivesTheFirstOfEqualItems) {
  TStringList list;
  list.SetSorted(true);
  list.SetDuplicates(dupAccept);
  for (const char* s : {"a", "b", "b", "b", "c"}) list.Add(s);
  int32_t index = -1;
  EXPECT_TRUE(list.Find("B", index));
  EXPECT_EQ(index, 1);
  // "bb" sorts after the three items at 1 to 3 and before "c", hence 4.
  EXPECT_FALSE(list.Find("bb", index));
  EXPECT_EQ(index, 4);
}

// The sort hands over indexes, not strings, and uses the sign of the result: "ccc" against "a"
// gives 3 - 1 = 2, so "ccc" goes later.
int ByLength(TStringList& list, int32_t i, int32_t j) {
  return int(list.Strings(i).size()) - int(list.Strings(j).size());
}

// For indexes from 0 up this comes to i % 3 - 1, whatever j is: item 0 counts as less than itself,
// and items 0 and 3 each as less than the other.
int Inconsistent(TStringList&, int32_t i, int32_t j) {
  return (i * 7 + j * 3) % 3 - 1;
}

TEST(StringList, CustomSort) {
  TStringList list;
  for (const char* s : {"ccc", "a", "dddd", "bb", ""}) list.Add(s);
  list.CustomSort(ByLength);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"", "a", "bb", "ccc", "dddd"}));

  // A comparison that is no order still leaves every item in the list.
  std::vector<std::string> items;
  for (int i = 0; i < 300; ++i) items.push_back(std::to_string(i));
  TStringList shuffled;
  for (const std::string& s : items) shuffled.Add(s);
  shuffled.CustomSort(Inconsistent);
  std::vector<std::string> after = Items(shuffled);
  // The order after such a sort means nothing, so both sides are sorted first; equality then shows
  // that no string was lost or doubled.
  std::sort(after.begin(), after.end());
  std::sort(items.begin(), items.end());
  EXPECT_EQ(after, items);

  // A sorted list is already in order: a custom sort leaves it alone.
  TStringList sorted;
  sorted.SetSorted(true);
  for (const char* s : {"ccc", "a", "bb"}) sorted.Add(s);
  sorted.CustomSort(ByLength);
  EXPECT_EQ(Items(sorted), (std::vector<std::string>{"a", "bb", "ccc"}));
}

TEST(StringList, ChangeEventsFireAroundEachChangeAndOnceForAnUpdate) {
  TStringList list;
  std::vector<std::string> events;
  list.OnChanging = [&](TObject*) { events.push_back("changing"); };
  // Count is read inside the handler, so the recorded text also proves that the change has been
  // made by the time OnChange fires.
  list.OnChange = [&](TObject*) { events.push_back("change:" + std::to_string(list.Count())); };
  list.Add("a");
  list.Clear();
  list.Clear();  // nothing to clear: no events
  EXPECT_EQ(events, (std::vector<std::string>{"changing", "change:1", "changing", "change:0"}));
  events.clear();
  list.BeginUpdate();
  list.Add("b");
  list.Add("c");
  list.Delete(0);
  list.EndUpdate();
  // Two additions and a deletion give a single pair of events, and the count of 1 is the one at
  // the end of the update.
  EXPECT_EQ(events, (std::vector<std::string>{"changing", "change:1"}));
}

}  // namespace
}  // namespace platform
