#include "tools/template_check/windows1252.h"

#include <gtest/gtest.h>

namespace template_check {
namespace {

TEST(Windows1252Test, AcceptsTheCharactersOfItalianLegalText) {
  EXPECT_FALSE(FindUnencodable("Perché più «così» – l’art. 2-quaterdecies … 10 €"));
  EXPECT_FALSE(FindUnencodable("\xC2\xA0 \xC3\xBF Ÿ ™"));  // NBSP, ÿ and the last of 0x80-0x9F
}

TEST(Windows1252Test, ReportsTheFirstCharacterWithoutAByte) {
  struct Case {
    const char* text;
    std::size_t offset;
    char32_t code_point;
  };
  const Case cases[] = {
      {"[ ] ok \xE2\x96\xA1 no", 7, 0x25A1},  // ballot box
      {"ab\xC5\x81", 2, 0x0141},              // Ł: Latin-2, not Latin-1
      {"\xF0\x9F\x98\x80", 0, 0x1F600},       // emoji
      {"x\xC3", 1, 0},                        // truncated sequence
      {"\xC0\xAF", 0, 0},                     // overlong "/"
      {"\xED\xA0\x80", 0, 0},                 // surrogate
      {"\x80", 0, 0},                         // stray continuation byte
  };
  for (const Case& c : cases) {
    const auto problem = FindUnencodable(c.text);
    ASSERT_TRUE(problem) << c.text;
    EXPECT_EQ(problem->offset, c.offset) << c.text;
    EXPECT_EQ(problem->code_point, c.code_point) << c.text;
  }
}

}  // namespace
}  // namespace template_check
