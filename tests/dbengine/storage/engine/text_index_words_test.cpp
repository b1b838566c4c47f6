#include "dbengine/storage/engine/text_index_words.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/locale/locale_string_list.h"
#include "platform/rtl/string_list.h"
#include "tests/dbengine/support/engine_fixture.h"

namespace arca {
namespace {

using Words = std::vector<std::pair<std::string, intptr_t>>;

Words Contents(const TLocaleStringList& list) {
  Words words;
  for (int32_t i = 0; i < list.Count(); ++i)
    words.emplace_back(list.Strings(i), reinterpret_cast<intptr_t>(list.Objects(i)));
  return words;
}

TEST(TextIndexDefaults, StopWordsAndCharacterSets) {
  platform::TStringList stopWords;
  stopWords.Add("FIRST");
  TCharSet space, include;
  space.Include('#');
  GetDefaultTextIndexParams(stopWords, space, include);
  ASSERT_EQ(stopWords.Count(), 23);
  EXPECT_EQ(stopWords.Strings(0), "FIRST");
  EXPECT_EQ(stopWords.Strings(1), "A");
  EXPECT_EQ(stopWords.Strings(13), "THAT");
  EXPECT_EQ(stopWords.Strings(22), "WILL");

  std::string expectedSpace;
  for (int c = 1; c <= 32; ++c) expectedSpace += char(c);
  expectedSpace += "*+,-./:;<=>\\`";
  EXPECT_EQ(CharSetToStr(space), expectedSpace);
  EXPECT_EQ(space, GetDefaultTextIndexSpaceChars());

  std::string expectedInclude = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
  for (int c = 128; c <= 254; ++c) expectedInclude += char(c);
  EXPECT_EQ(CharSetToStr(include), expectedInclude);
  EXPECT_EQ(include, GetDefaultTextIndexIncludeChars());
}

class BuildWordListTest : public test_support::ArcaEngineTest {
 protected:
  // Splits with the default sets into a list in the order of the words (unsorted, every word).
  Words Split(const std::string& text, bool occurrences, bool partialWords) {
    TLocaleStringList list;
    list.SetSorted(false);
    list.SetDuplicates(platform::dupAccept);
    Engine().BuildWordList("DATI", "NOTE", text.data(), int32_t(text.size()), list,
                           GetDefaultTextIndexSpaceChars(), GetDefaultTextIndexIncludeChars(),
                           occurrences, partialWords);
    return Contents(list);
  }
};

TEST_F(BuildWordListTest, SplitsWithTheDefaultSets) {
  struct Case {
    std::string Text;
    bool PartialWords;
    Words Expected;  // word and 0-based start
  };
  const std::string letters70(70, 'k');
  const Case cases[] = {
      // The apostrophe is dropped inside the word; blank and hyphen end words.
      {"isn't word-of the", false, {{"isnt", 0}, {"word", 6}, {"of", 11}, {"the", 14}}},
      // Separators, control characters and runs of them.
      {"  a,b;;c\td\r\ne/f\\g`h ",
       false,
       {{"a", 2}, {"b", 4}, {"c", 7}, {"d", 9}, {"e", 12}, {"f", 14}, {"g", 16}, {"h", 18}}},
      // Characters in neither set are dropped without ending the word; case is kept.
      {"Hello!World (x) \xFFy\xE9", false, {{"HelloWorld", 0}, {"x", 13}, {"y\xE9", 17}}},
      // The start is that of the first kept character.
      {"!!abc", false, {{"abc", 2}}},
      // A star ends a word unless partial words are asked for.
      {"dat* base*x", false, {{"dat", 0}, {"base", 5}, {"x", 10}}},
      {"dat* base*x *", true, {{"dat*", 0}, {"base*x", 5}, {"*", 12}}},
      // A long word keeps its first 60 characters and does not split.
      {letters70 + " end", false, {{std::string(60, 'k'), 0}, {"end", 71}}},
      // Stop words are the caller's to remove.
      {"THE a", false, {{"THE", 0}, {"a", 4}}},
      {"", false, {}},
      {" -- ", false, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.Text, false, c.PartialWords), c.Expected) << c.Text;
}

TEST_F(BuildWordListTest, SortedListCountsOccurrencesIgnoringCase) {
  TLocaleStringList list;  // sorted, duplicates ignored, case ignored
  const std::string text = "Data data DATA base";
  Engine().BuildWordList("T", "F", text.data(), int32_t(text.size()), list,
                         GetDefaultTextIndexSpaceChars(), GetDefaultTextIndexIncludeChars(), true,
                         false);
  EXPECT_EQ(Contents(list), (Words{{"base", 1}, {"Data", 3}}));

  // Without occurrences the first position of a word stays.
  Engine().BuildWordList("T", "F", text.data(), int32_t(text.size()), list,
                         GetDefaultTextIndexSpaceChars(), GetDefaultTextIndexIncludeChars(), false,
                         false);
  EXPECT_EQ(Contents(list), (Words{{"base", 15}, {"Data", 0}}));
}

TEST_F(BuildWordListTest, OccurrenceCountStopsAt65535) {
  std::string text;
  for (int i = 0; i < 70000; ++i) text += "ab ";
  text += "cd";
  TLocaleStringList list;
  Engine().BuildWordList("T", "F", text.data(), int32_t(text.size()), list,
                         GetDefaultTextIndexSpaceChars(), GetDefaultTextIndexIncludeChars(), true,
                         false);
  EXPECT_EQ(Contents(list), (Words{{"ab", 65535}, {"cd", 1}}));
}

TEST_F(BuildWordListTest, TokenFilterSeesEveryWordWithItsNames) {
  static std::vector<std::string> seen;
  seen.clear();
  Engine().SetTextIndexTokenFilterCallback(
      nullptr,
      [](void*, std::string_view table, std::string_view field, std::string_view token,
         bool& include) -> bool {
        seen.push_back(std::string(table) + "." + std::string(field) + ":" + std::string(token));
        include = token != "skip";
        return true;
      });
  EXPECT_EQ(Split("keep skip more", false, false), (Words{{"keep", 0}, {"more", 10}}));
  EXPECT_EQ(seen, (std::vector<std::string>{"DATI.NOTE:keep", "DATI.NOTE:skip", "DATI.NOTE:more"}));
}

}  // namespace
}  // namespace arca
