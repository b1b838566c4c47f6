/*
 * Checks the helpers that split a delimited text into a list, compare two lists and copy one list
 * over another. Splitting and copying replace what the target held, which the "old" items show.
 */
#include "dbengine/storage/locale/string_list_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arca {
namespace {

std::vector<std::string> Items(const platform::TStringList& list) {
  std::vector<std::string> items;
  for (int32_t i = 0; i < list.Count(); ++i) items.push_back(list.Strings(i));
  return items;
}

TEST(DelimitedStrToList, Parts) {
  platform::TStringList list;
  list.Add("old");
  DelimitedStrToList("a;b;;c", ';', list);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b", "", "c"}));
  // A delimiter at the end adds no empty item, unlike a doubled or leading one: "a;b;" gives two
  // items, and so does ";a".
  DelimitedStrToList("a;b;", ';', list);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b"}));
  DelimitedStrToList(";a", ';', list);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"", "a"}));
  DelimitedStrToList("", ';', list);
  EXPECT_EQ(list.Count(), 0);
}

TEST(StringListsEqual, AbsentCountsAndCase) {
  platform::TStringList first;
  platform::TStringList second;
  EXPECT_TRUE(StringListsEqual(0, nullptr, nullptr));
  // An absent list equals only another absent one, not an empty list.
  EXPECT_FALSE(StringListsEqual(0, &first, nullptr));
  EXPECT_FALSE(StringListsEqual(0, nullptr, &second));
  EXPECT_TRUE(StringListsEqual(0, &first, &second));
  first.Add("the");
  first.Add("and");
  second.Add("THE");
  // Case is ignored, but two items against one still differ.
  EXPECT_FALSE(StringListsEqual(0, &first, &second));
  second.Add("And");
  EXPECT_TRUE(StringListsEqual(0, &first, &second));
  // Same items in another order differ.
  platform::TStringList swapped;
  swapped.Add("and");
  swapped.Add("the");
  EXPECT_FALSE(StringListsEqual(0, &first, &swapped));
}

TEST(CopyListItems, CopiesStringsObjectsAndCapacity) {
  platform::TStringList source;
  source.SetCapacity(40);
  int marker = 0;
  source.AddObject("b", &marker);
  source.Add("a");
  platform::TStringList target;
  target.Add("old");
  CopyListItems(source, target);
  EXPECT_EQ(Items(target), (std::vector<std::string>{"b", "a"}));
  // The pointer itself is copied, so both lists refer to the same marker.
  EXPECT_EQ(target.Objects(0), &marker);
  EXPECT_EQ(target.Objects(1), nullptr);
  EXPECT_GE(target.Capacity(), 40);
  // Copying a list onto itself must keep its items; clearing the target first would empty the
  // source too.
  CopyListItems(target, target);
  EXPECT_EQ(target.Count(), 2);
}

}  // namespace
}  // namespace arca
