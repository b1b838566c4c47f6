/*
 * Checks how a string list keeps its items sorted and free of duplicates in the order of a locale,
 * and what its searches answer. The tests fill a list with Add, some after choosing a locale, then
 * read it back through Items or through the index that a search returns. FindPartial also reads
 * that index as its starting position, so the tests set it again before such a call.
 */
#include "dbengine/storage/locale/locale_string_list.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace arca {
namespace {

constexpr int32_t Italian = 0x0410;

std::vector<std::string> Items(const TLocaleStringList& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

TEST(LocaleStringList, SortedCaseInsensitiveWithoutDuplicates) {
  TLocaleStringList list;
  EXPECT_TRUE(list.Sorted());
  EXPECT_EQ(list.Duplicates(), platform::dupIgnore);
  EXPECT_EQ(list.GetLocaleID(), 0);
  list.Add("ABC");
  // Add answers with the position of the equal item already there, here 0, and the first spelling
  // stays.
  EXPECT_EQ(list.Add("abc"), 0);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"ABC"}));
  int32_t index = -1;
  EXPECT_TRUE(list.Find("aBc", index));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(list.IndexOf("abc"), 0);
}

TEST(LocaleStringList, OrderFollowsTheLocale) {
  TLocaleStringList list;
  for (const char* s : {"b", "_x", "\xE0", "A", "z"}) list.Add(s);
  // Locale 0: bytes after upper-casing (A 0x41, B, Z, _ 0x5F, À 0xC0).
  EXPECT_EQ(Items(list), (std::vector<std::string>{"A", "b", "z", "_x", "\xE0"}));
  list.SetLocaleID(Italian);  // sorted again: punctuation first, accents and case ignored
  EXPECT_EQ(list.GetLocaleID(), Italian);
  ASSERT_EQ(list.Count(), 5);
  EXPECT_EQ(list.Strings(0), "_x");
  // These two compare equal in this locale, so either may come first. Both remain because they
  // were added while locale 0 still told them apart.
  EXPECT_EQ(std::set<std::string>({list.Strings(1), list.Strings(2)}),
            (std::set<std::string>{"A", "\xE0"}));
  EXPECT_EQ(list.Strings(3), "b");
  EXPECT_EQ(list.Strings(4), "z");
  // A text equal to an item in the locale's order is not added.
  const int32_t index = list.Add("\xC0");
  EXPECT_TRUE(index == 1 || index == 2);
  EXPECT_EQ(list.Count(), 5);
}

TEST(LocaleStringList, FindUsingPartials) {
  TLocaleStringList list;
  for (const char* s : {"A", "SYS*", "Z"}) list.Add(s);
  int32_t index = -1;
  EXPECT_TRUE(list.FindUsingPartials("sysobjects", index));
  EXPECT_EQ(index, 1);
  // The star also matches nothing at all, so the bare prefix is enough, while the shorter "sy" is
  // not.
  EXPECT_TRUE(list.FindUsingPartials("SYS", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(list.FindUsingPartials("sy", index));
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(list.FindUsingPartials("z", index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(list.Find("sysobjects", index));  // a plain find compares whole texts

  TLocaleStringList any;
  any.SetLocaleID(Italian);
  any.Add("*");
  EXPECT_TRUE(any.FindUsingPartials("whatever", index));
  EXPECT_EQ(index, 0);
}

TEST(LocaleStringList, FindPartial) {
  for (int32_t locale : {0, Italian}) {
    TLocaleStringList list;
    list.SetLocaleID(locale);
    list.Add("ABD");
    list.Add("ABE");
    int32_t index = 0;
    // No item matches on three characters, so the index ends at 2, one past the last item.
    EXPECT_FALSE(list.FindPartial("abz", index, 3));
    EXPECT_EQ(index, 2);
    index = 0;
    // Two characters make both items match "AB", so the start decides: from 0 the answer is 0,
    // from 1 it is 1.
    EXPECT_TRUE(list.FindPartial("abd", index, 2));
    EXPECT_EQ(index, 0);
    index = 1;  // the search starts at the given index
    EXPECT_TRUE(list.FindPartial("abd", index, 2));
    EXPECT_EQ(index, 1);
    index = 0;
    EXPECT_TRUE(list.FindPartial("abe", index, 3));
    EXPECT_EQ(index, 1);
  }
}

TEST(LocaleStringList, PrefixSearchesFindTheFirstMatchingItem) {
  TLocaleStringList list;
  for (const char* item : {"AAA", "ABA", "ABB", "ABC", "ABD", "ABE", "ABF", "ACA"}) list.Add(item);
  for (int32_t length = 1; length <= 2; ++length) {
    int32_t index = 0;
    EXPECT_TRUE(list.FindPartial("ab", index, length));
    // One character matches from AAA on, two only from ABA at 1. A halving search that stopped at
    // its first hit could land further along.
    EXPECT_EQ(index, length == 1 ? 0 : 1);
  }
  list.Clear();
  for (const char* item : {"AB*", "ABC*", "ABCD*", "ABCDE*", "ABCDEF*", "B"}) list.Add(item);
  int32_t index = 0;
  // Five patterns match this text, and the first in list order, AB*, is the answer.
  EXPECT_TRUE(list.FindUsingPartials("abcdefg", index));
  EXPECT_EQ(index, 0);
}

}  // namespace
}  // namespace arca
