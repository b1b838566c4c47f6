/*
 * Checks two pattern matchers through tables of cases. StrLikeMatch compares LIKE patterns under a
 * locale, and WildcardMatch uses "*", or "%" and "_" when its SQL flag is set. They agree that a
 * doubled wildcard at the end needs at least one more character, but differ on a lone escape at
 * the end of the pattern, which fails in the first and is an ordinary character in the second.
 */
#include "dbengine/storage/locale/like_match.h"

#include <gtest/gtest.h>

namespace arca {
namespace {

struct LikeCase {
  const char* value;
  const char* pattern;
  // The value '\0' means that the pattern has no escape character.
  char escape;
  bool expected;
};

TEST(StrLikeMatch, CasesWithLocaleZero) {
  // Some cases need a second try. With "aaab" and "%aab" the match from index 0 fails at the third
  // character, so "%" has to take one letter more, and the match from index 1 reaches the end.
  const LikeCase cases[] = {
      {"abc", "a%c", '\0', true},
      {"abc", "%b%", '\0', true},
      {"abc", "a_c", '\0', true},
      {"abc", "%", '\0', true},
      {"abc", "a%d", '\0', false},
      {"abc", "ab", '\0', false},
      {"", "%", '\0', true},
      {"", "", '\0', true},
      {"abc", "", '\0', false},
      {"", "_", '\0', false},
      // A rest of two "%" needs a value character.
      {"a", "a%%", '\0', false},
      {"ab", "a%%", '\0', true},
      {"", "%%", '\0', false},
      {"a", "%%", '\0', true},
      {"a%c", "a\\%c", '\\', true},
      {"abc", "a\\%c", '\\', false},
      // Several "%", at both ends, and backtracking past a false start.
      {"abcabc", "%b%b%", '\0', true},
      {"abcab", "a%b%c%d", '\0', false},
      {"xabcx", "%abc%", '\0', true},
      {"ab", "%abc%", '\0', false},
      {"aaab", "%aab", '\0', true},
      {"mississippi", "%iss%ppi", '\0', true},
      {"mississippi", "m%iss%iss%", '\0', true},
      {"mississippi", "m%iss%iss%iss%", '\0', false},
      {"abcbd", "a%bd", '\0', true},
      {"abc", "%c_", '\0', false},
      {"abc", "_%_", '\0', true},
      {"a", "a_%", '\0', false},
      {"ab", "a_%", '\0', true},
      {"ABC", "abc", '\0', false},
      // Escapes: literal wildcards, an escaped escape, an escaped "%" after a "%".
      {"a_b", "a!_b", '!', true},
      {"axb", "a!_b", '!', false},
      {"a!b", "a!!b", '!', true},
      {"x%y", "%!%%", '!', true},
      {"xy", "%!%%", '!', false},
      {"a%", "a!%", '!', true},
      {"abc", "a!%", '!', false},
      // A lone escape at the end of the pattern matches nothing.
      {"a\\", "a\\", '\\', false},
      {"a", "a\\", '\\', false},
      {"ab", "%\\", '\\', false},
      // Without an escape character the backslash is an ordinary one.
      {"a\\", "a\\", '\0', true},
  };
  for (const LikeCase& c : cases) {
    // The escape is printed as a number because '\0' would put a NUL byte into the message.
    EXPECT_EQ(StrLikeMatch(0, c.value, c.pattern, c.escape), c.expected)
        << '"' << c.value << "\" LIKE \"" << c.pattern << "\" escape " << int(c.escape);
  }
}

TEST(StrLikeMatch, LocaleIgnoresAccentsButKeepsCase) {
  const int32_t italian = 0x0410;
  EXPECT_TRUE(StrLikeMatch(italian, "caff\xE9", "caffe", '\0'));
  EXPECT_TRUE(StrLikeMatch(italian, "citt\xE0 di mare", "citta%", '\0'));
  EXPECT_TRUE(StrLikeMatch(italian, "\xC9tude", "E_ude", '\0'));
  // Dropping the accent turns the first letter into a capital E, which still differs from e.
  EXPECT_FALSE(StrLikeMatch(italian, "\xC9tude", "e%", '\0'));
  EXPECT_FALSE(StrLikeMatch(italian, "Caffe", "caffe", '\0'));
  // Byte order for locale 0: an accented letter is another character.
  EXPECT_FALSE(StrLikeMatch(0, "caff\xE9", "caffe", '\0'));
}

TEST(NextLikeChar, StopsAtTheTerminator) {
  const char text[] = "a";
  // Advancing from the terminator gives the same pointer, so a scan cannot step past the end of
  // the text.
  EXPECT_EQ(NextLikeChar(text), text + 1);
  EXPECT_EQ(NextLikeChar(text + 1), text + 1);
}

struct WildcardCase {
  const char* value;
  const char* pattern;
  // When set, "%" and "_" are the wildcards and "*" is an ordinary character.
  bool sql;
  const char* escape;
  bool caseSensitive;
  bool expected;
};

TEST(WildcardMatch, Cases) {
  // The end of the pattern must meet the end of the value. For "abcbc" and "a*bc", the "bc" at
  // index 1 leaves two letters over, so the star has to stretch until "bc" matches at index 3.
  const WildcardCase cases[] = {
      {"dati.dat", "*.dat", false, "", false, true},
      {"DATI.DAT", "*.dat", false, "", false, true},
      {"DATI.DAT", "*.dat", false, "", true, false},
      {"dati.idx", "*.dat", false, "", false, false},
      {"", "*", false, "", false, true},
      {"", "", false, "", false, true},
      {"", "**", false, "", false, false},
      {"a", "", false, "", false, false},
      {"a", "a*", false, "", false, true},
      {"a", "a**", false, "", false, false},
      {"abc", "a*b*c", false, "", false, true},
      {"abcbc", "a*bc", false, "", false, true},
      {"abcb", "a*bc", false, "", false, false},
      // Without the SQL flag "%" and "_" are ordinary characters.
      {"a_c", "a_c", false, "", false, true},
      {"abc", "a_c", false, "", false, false},
      {"abc", "a%", false, "", false, false},
      {"abc", "a%", true, "", false, true},
      {"abc", "a_c", true, "", false, true},
      {"abc", "a*", true, "", false, false},
      // The escape text makes the next pattern character literal.
      {"a%", "a\\%", true, "\\", false, true},
      {"ab", "a\\%", true, "\\", false, false},
      {"%x", "\\%%", true, "\\", false, true},
      {"a\\", "a\\", true, "\\", false, true},
      // Locale-insensitive case with accented capitals.
      {"\xC0RCA", "\xE0rca", false, "", false, true},
  };
  for (const WildcardCase& c : cases) {
    EXPECT_EQ(WildcardMatch(c.value, c.pattern, c.sql, c.escape, c.caseSensitive), c.expected)
        << '"' << c.value << "\" ~ \"" << c.pattern << "\" sql " << c.sql << " escape \""
        << c.escape << "\" case " << c.caseSensitive;
  }
}

TEST(WildcardMatch, ManyRunsOnALongValueStayFast) {
  // With no b in the value the first match must fail, and a matcher that tried every way of
  // sharing the letters among the stars would take far too long. Appending b shows that the same
  // pattern can succeed.
  const std::string value(2000, 'a');
  EXPECT_FALSE(WildcardMatch(value, "*a*a*a*a*a*a*a*a*b", false, "", true));
  EXPECT_TRUE(WildcardMatch(value + "b", "*a*a*a*a*a*a*a*a*b", false, "", true));
}

}  // namespace
}  // namespace arca
