/*
 * Walks the whole locale table and checks that each entry is complete, has names of its own and
 * keeps its format fields within their limits.
 */
#include "dbengine/storage/locale/locale_tables.h"

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace arca {
namespace {

TEST(LocaleTables, EveryLocaleHasAUniqueNameAbbreviationAndFormats) {
  std::set<std::string> names, shortNames;
  for (int32_t i = 0; i < LocaleTableCount; ++i) {
    const TLocaleTableEntry& e = LocaleTable[i];
    SCOPED_TRACE(e.LocaleID);
    // Assertions rather than expectations, because a null pointer must not reach the string sets
    // or strlen below.
    ASSERT_NE(e.Name, nullptr);
    ASSERT_NE(e.ShortName, nullptr);
    ASSERT_NE(e.Formats, nullptr);
    // The second member is false when the name is already in the set, so a repeat fails at the
    // later entry.
    EXPECT_TRUE(names.insert(e.Name).second) << e.Name;
    EXPECT_TRUE(shortNames.insert(e.ShortName).second) << e.ShortName;
    // The loop below reads exactly three characters, so another length ends the test here.
    ASSERT_EQ(std::strlen(e.ShortName), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(e.ShortName[k] >= 'A' && e.ShortName[k] <= 'Z');

    const TLocaleFormats& f = *e.Formats;
    EXPECT_EQ(std::strlen(f.DecimalSeparator), 1u);
    EXPECT_EQ(std::strlen(f.DateSeparator), 1u);
    EXPECT_EQ(std::strlen(f.TimeSeparator), 1u);
    EXPECT_NE(std::strstr(f.ShortDateFormat, "yyyy"), nullptr) << f.ShortDateFormat;
    EXPECT_NE(std::strstr(f.LongDateFormat, "MMMM"), nullptr) << f.LongDateFormat;
    EXPECT_GE(f.CurrencyFormat, 0);
    EXPECT_LE(f.CurrencyFormat, 3);
    EXPECT_GE(f.NegCurrFormat, 0);
    EXPECT_LE(f.NegCurrFormat, 15);
    for (const char* name : f.LongMonthNames) EXPECT_GT(std::strlen(name), 0u);
    for (const char* name : f.ShortDayNames) EXPECT_GT(std::strlen(name), 0u);
  }
}

}  // namespace
}  // namespace arca
