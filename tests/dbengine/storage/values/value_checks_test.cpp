/*
 * Pins down which texts the value predicates accept for a field type. A shared table runs each
 * integer text through four predicates to show where their ranges part, and a second test covers
 * the remaining types. There the engine's fixed forms come first; the short date format is then
 * changed in the global settings, which the date checks after it depend on.
 */
#include "dbengine/storage/values/value_checks.h"

#include <gtest/gtest.h>

#include "platform/rtl/format_settings.h"
#include "tests/platform/rtl/default_format_settings.h"

namespace arca {
namespace {

using ValueChecks = platform::DefaultFormatSettingsTest;

TEST_F(ValueChecks, IntegerRanges) {
  struct Case {
    const char* text;
    bool smallInt, word, integer, largeInt;
  };
  // Neighbouring values sit on both sides of a limit: 32767 fits a smallint and 32768 doesn't,
  // while -1 and 65536 fall just outside a word.
  const Case cases[] = {
      {"0", true, true, true, true},
      {"-32768", true, false, true, true},
      {"-32769", false, false, true, true},
      {"32767", true, true, true, true},
      {"32768", false, true, true, true},
      {"65535", false, true, true, true},
      {"65536", false, false, true, true},
      {"-1", true, false, true, true},
      {"2147483647", false, false, true, true},
      {"2147483648", false, false, false, true},
      {"-9223372036854775808", false, false, false, true},
      {"9223372036854775808", false, false, false, false},
      {"1.0", false, false, false, false},
      {"", false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSmallIntStr(c.text), c.smallInt) << c.text;
    EXPECT_EQ(IsWordStr(c.text), c.word) << c.text;
    EXPECT_EQ(IsIntegerStr(c.text), c.integer) << c.text;
    EXPECT_EQ(IsLargeIntStr(c.text), c.largeInt) << c.text;
  }
}

TEST_F(ValueChecks, EngineAndLocaleForms) {
  EXPECT_TRUE(IsBooleanStr("false"));
  EXPECT_FALSE(IsBooleanStr("0"));
  EXPECT_TRUE(IsFloatStr("1.5e3"));
  // The form is right, but the value lies beyond the largest double, about 1.8e308.
  EXPECT_FALSE(IsFloatStr("1e400"));
  EXPECT_TRUE(IsBCDStr("-922337203685477.5808"));
  // Currency is a 64-bit count of ten-thousandths, so it ends at 922337203685477.5807.
  EXPECT_FALSE(IsBCDStr("922337203685478"));
  EXPECT_TRUE(IsAnsiDateStr("2020-02-29"));
  EXPECT_FALSE(IsAnsiDateStr("2019-02-29"));
  EXPECT_TRUE(IsAnsiTimeStr("23:59:59.999"));
  EXPECT_FALSE(IsAnsiTimeStr("23:59:60"));
  EXPECT_TRUE(IsAnsiDateTimeStr("2019-01-31 10:00"));
  EXPECT_FALSE(IsAnsiDateTimeStr("2019-01-31T10:00"));

  // The locale forms follow the user's settings, not the engine's.
  platform::FormatSettings().ShortDateFormat = "dd/MM/yyyy";
  EXPECT_TRUE(IsDateStr("31/12/2019"));
  EXPECT_FALSE(IsDateStr("2019-12-31"));
  EXPECT_TRUE(IsTimeStr("7:30 PM"));
  EXPECT_FALSE(IsTimeStr("7.30"));
  EXPECT_TRUE(IsDateTimeStr("31/12/2019 19:30"));
  EXPECT_FALSE(IsDateTimeStr("31/12/2019 19:30 x"));
}

}  // namespace
}  // namespace arca
