/*
 * Checks the engine's text helpers: SQL quoting, conversion of times, numbers and booleans, and
 * the splitting of text into index words. The conversions are static and work on values alone,
 * while word lists also pass through a token filter set on the engine instance.
 */
#include <string>

#include <gtest/gtest.h>

#include "dbengine/components/arca_engine.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "tests/dbengine/support/engine_fixture.h"

namespace arca {
namespace {

using platform::EncodeTime;

class EngineTextTest : public test_support::ArcaEngineTest {};

// Control characters leave the quotes and are joined as #code. A leading one still needs an empty
// literal before it, as in "\tx", but a trailing one gets none after it.
TEST_F(EngineTextTest, QuotedSQLStrQuotesAndJoinsControlCharacters) {
  const struct {
    std::string Text, Quoted;
  } cases[] = {
      {"It's", "'It''s'"}, {"a\r\nb", "'a'+#13+#10+'b'"}, {"\tx", "''+#9+'x'"}, {"x\n", "'x'+#10"},
      {"", "''"},          {"perché", "'perché'"},
  };
  for (const auto& c : cases) EXPECT_EQ(TArcaEngine::QuotedSQLStr(c.Text), c.Quoted) << c.Text;
}

TEST_F(EngineTextTest, TimeTextsKeepMillisecondsAndReadTwelveHourTimes) {
  EXPECT_EQ(TArcaEngine::TimeToAnsiStr(EncodeTime(13, 5, 0, 0), false), "01:05 PM");
  EXPECT_EQ(TArcaEngine::TimeToAnsiStr(EncodeTime(0, 30, 7, 250), true), "00:30:07.250");
  // Zero seconds do not drop the milliseconds.
  EXPECT_EQ(TArcaEngine::TimeToAnsiStr(EncodeTime(9, 15, 0, 40), true), "09:15:00.040");
  EXPECT_DOUBLE_EQ(
      TArcaEngine::AnsiStrToTime(TArcaEngine::TimeToAnsiStr(EncodeTime(9, 15, 0, 40), true)),
      EncodeTime(9, 15, 0, 40));
  EXPECT_DOUBLE_EQ(TArcaEngine::AnsiStrToTime("12:15 AM"), EncodeTime(0, 15, 0, 0));
  // Seconds and milliseconds are left out when both are zero.
  EXPECT_EQ(TArcaEngine::DateTimeToAnsiStr(
                platform::EncodeDate(2024, 3, 9) + EncodeTime(23, 0, 0, 0), true),
            "2024-03-09 23:00");
  EXPECT_THROW(TArcaEngine::AnsiStrToTime("quarter past"), platform::EConvertError);
  EXPECT_THROW(TArcaEngine::AnsiStrToBoolean("yes"), platform::EConvertError);
  EXPECT_TRUE(TArcaEngine::AnsiStrToBoolean("tRuE"));
  EXPECT_EQ(TArcaEngine::FloatToAnsiStr(2.5), "2.5");
  // Currency is an integer scaled by 10000, so 12345 stands for 1.2345.
  EXPECT_EQ(TArcaEngine::CurrToAnsiStr(12345), "1.2345");
}

TEST_F(EngineTextTest, WordListsPassTheTokenFilterAndCountOccurrences) {
  std::vector<std::string> offered;
  Instance().SetOnTextIndexTokenFilter([&](TArcaEngineInstance&, const std::string& table,
                                           const std::string& field, const std::string& token,
                                           bool& include) {
    EXPECT_EQ(table, "NOTE");
    EXPECT_EQ(field, "TESTO");
    offered.push_back(token);
    // Refuses one word, which must still be offered but stay out of the list.
    include = token != "rosso";
  });
  TArcaStringList words;
  GlobalEngine()->BuildWordList("NOTE", "TESTO", "verde rosso verde blu", words, " ",
                                "abcdefghijklmnopqrstuvwxyz", true, false);
  ASSERT_EQ(words.Count(), 2);
  EXPECT_EQ(words.Strings(0), "blu");
  EXPECT_EQ(words.Strings(1), "verde");
  // The object slot carries the number of occurrences as an integer, not a pointer: "verde"
  // appears twice.
  EXPECT_EQ(reinterpret_cast<intptr_t>(words.Objects(1)), 2);
  // Each occurrence is offered, repeats included.
  EXPECT_EQ(offered.size(), 4u);

  platform::TStringList stopWords;
  std::string space, include;
  TArcaEngine::GetDefaultTextIndexParams(stopWords, space, include);
  EXPECT_EQ(stopWords.Count(), 22);
  EXPECT_NE(space.find(' '), std::string::npos);
  EXPECT_EQ(include.find(' '), std::string::npos);
}

}  // namespace
}  // namespace arca
