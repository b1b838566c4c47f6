/*
 * Checks two families of string routines: one works on std::string values with positions counted
 * from one, the other on zero-terminated character buffers. Most tests compare literal inputs with
 * literal results, including empty, negative and oversized arguments. The families differ in
 * places, for example in what an oversized right part returns, so a result from one can't be
 * assumed for the other. InBuffer gives the in-place routines a writable copy with room to grow.
 */
#include "dbengine/storage/util/engine_strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace arca {
namespace {

// Padding never cuts: a text already at or above the width comes back whole, and a negative width
// acts the same way. Repeat counts below one give an empty string.
TEST(CountedStrings, PaddingAndRepetition) {
  EXPECT_EQ(PadLeft("7", 3, '0'), "007");
  EXPECT_EQ(PadRight("ab", 4, '.'), "ab..");
  EXPECT_EQ(PadLeft("abcd", 2, '0'), "abcd");
  EXPECT_EQ(PadRight("abcd", -1, '0'), "abcd");
  EXPECT_EQ(ReplicateStr("ab", 3), "ababab");
  EXPECT_EQ(ReplicateStr("ab", 0), "");
  EXPECT_EQ(ReplicateStr("ab", -2), "");
}

// SubStr takes the positions from start to start + count - 1 and keeps those that exist. Start 0
// with count 2 covers 0 and 1, which leaves "a"; start -3 with count 10 ends at 6 and gives the
// whole text. In the last case start + count would overflow 32 bits, so the count has to be cut to
// the text first.
TEST(CountedStrings, PartsCutToTheText) {
  EXPECT_EQ(LeftOfStr("abc", 2), "ab");
  EXPECT_EQ(LeftOfStr("abc", 5), "abc");
  EXPECT_EQ(LeftOfStr("abc", -1), "");
  EXPECT_EQ(RightOfStr("abc", 2), "bc");
  EXPECT_EQ(RightOfStr("abc", 5), "abc");
  EXPECT_EQ(RightOfStr("abc", 0), "");
  EXPECT_EQ(SubStr("abcdef", 2, 3), "bcd");
  EXPECT_EQ(SubStr("abcdef", 5, 10), "ef");
  EXPECT_EQ(SubStr("abcdef", 7, 1), "");
  EXPECT_EQ(SubStr("abcdef", 0, 2), "a");
  EXPECT_EQ(SubStr("abcdef", -3, 10), "abcdef");
  EXPECT_EQ(SubStr("abcdef", 2, 0), "");
  EXPECT_EQ(SubStr("abc", 2, 2147483647), "bc");
}

// Zero means not found, and an empty search text is not found either. LastPos gives the match that
// starts furthest right, so "aa" in "aaa" is at 2 although it overlaps the one at 1.
TEST(CountedStrings, Positions) {
  EXPECT_EQ(PosOfStr("ab", "abcab"), 1);
  EXPECT_EQ(PosOfStr("ca", "abcab"), 3);
  EXPECT_EQ(PosOfStr("x", "abcab"), 0);
  EXPECT_EQ(PosOfStr("", "abc"), 0);
  EXPECT_EQ(LastPos("ab", "abcab"), 4);
  EXPECT_EQ(LastPos("aa", "aaa"), 2);
  EXPECT_EQ(LastPos("abc", "abc"), 1);
  EXPECT_EQ(LastPos("abcd", "abc"), 0);
  EXPECT_EQ(LastPos("", "abc"), 0);
}

// Each call returns the part before the first separator and removes both from text. Without a
// separator the rest is returned and text becomes empty, so "x;" and "x" end alike, with no extra
// empty part for the trailing separator.
TEST(CountedStrings, SplitFirst) {
  std::string text = "a;b;;c";
  EXPECT_EQ(SplitFirst(text, ';'), "a");
  EXPECT_EQ(text, "b;;c");
  EXPECT_EQ(SplitFirst(text, ';'), "b");
  EXPECT_EQ(SplitFirst(text, ';'), "");
  EXPECT_EQ(text, "c");
  EXPECT_EQ(SplitFirst(text, ';'), "c");
  EXPECT_EQ(text, "");
  text = "x;";
  EXPECT_EQ(SplitFirst(text, ';'), "x");
  EXPECT_EQ(text, "");
}

TEST(CountedStrings, RemoveLineBreaks) {
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\r"), "abc");
}

// Pairs are taken from left to right: four quotes make two, and three make one pair plus a single,
// so also two. A space as the quote character reduces both kinds, while a real quote character
// leaves the other kind alone.
TEST(CountedStrings, RemoveDoubledQuotes) {
  EXPECT_EQ(RemoveDoubledQuotes('\'', "it''s"), "it's");
  EXPECT_EQ(RemoveDoubledQuotes('\'', "''''"), "''");
  EXPECT_EQ(RemoveDoubledQuotes('\'', "'''"), "''");
  EXPECT_EQ(RemoveDoubledQuotes('\'', "say \"\"hi\"\""), "say \"\"hi\"\"");
  EXPECT_EQ(RemoveDoubledQuotes('"', "say \"\"hi\"\" it''s"), "say \"hi\" it''s");
  EXPECT_EQ(RemoveDoubledQuotes(' ', "say \"\"hi\"\" it''s"), "say \"hi\" it's");
  // A quote next to the other kind is no pair.
  EXPECT_EQ(RemoveDoubledQuotes(' ', "'\"'"), "'\"'");
}

// Control characters leave the quotes and are joined on as +#n. The literal still begins with a
// quoted part, even an empty one, so a lone carriage return gives ''+#13. Quotes inside are
// doubled: two become four, plus the enclosing pair makes six.
TEST(CountedStrings, SQLQuotedStr) {
  const struct {
    const char* text;
    const char* literal;
  } cases[] = {
      {"it's", "'it''s'"},
      {"a\r\nb", "'a'+#13+#10+'b'"},
      {"\r", "''+#13"},
      {"", "''"},
      {"plain", "'plain'"},
      {"''", "''''''"},
      {"\tx", "''+#9+'x'"},
      {"x\x1F", "'x'+#31"},
      {"'; DROP TABLE DATI; --", "'''; DROP TABLE DATI; --'"},
  };
  for (const auto& c : cases) EXPECT_EQ(SQLQuotedStr(c.text), c.literal) << c.text;
}

// Runs a buffer routine on a copy of text in a buffer with room to spare.
template <typename F>
std::string InBuffer(const char* text, F f) {
  // The filler makes a missing terminator visible: a result that grows over the old one without
  // writing its own would run on into the Z characters.
  std::vector<char> buffer(256, 'Z');
  std::strcpy(buffer.data(), text);
  f(buffer.data());
  return buffer.data();
}

TEST(BufferStrings, Trim) {
  EXPECT_EQ(InBuffer("  ab  ", [](char* t) { StrTrimLeft(t, ' '); }), "ab  ");
  EXPECT_EQ(InBuffer("  ab  ", [](char* t) { StrTrimRight(t, ' '); }), "  ab");
  EXPECT_EQ(InBuffer("xxabxx", [](char* t) { StrTrimBoth(t, 'x'); }), "ab");
  EXPECT_EQ(InBuffer("xxxx", [](char* t) { StrTrimBoth(t, 'x'); }), "");
  // The terminator as trim character removes nothing.
  EXPECT_EQ(InBuffer("ab", [](char* t) { StrTrimBoth(t, '\0'); }), "ab");
}

// Two results differ from the std::string versions: a right part longer than the text is empty
// instead of whole, and a repeat count below one still gives one copy.
TEST(BufferStrings, FunctionCases) {
  char out[64];
  const struct {
    int32_t n;
    const char* left;
    const char* right;
    const char* repeat;
  } cases[] = {
      {2, "ab", "bc", "abcabc"},
      {3, "abc", "abc", "abcabcabc"},
      {5, "abc", "", "abcabcabcabcabc"},
      {0, "", "", "abc"},
      {-1, "", "", "abc"},
  };
  for (const auto& c : cases) {
    StrLeftPart("abc", c.n, out);
    EXPECT_STREQ(out, c.left) << "LEFT " << c.n;
    StrRightPart("abc", c.n, out);
    EXPECT_STREQ(out, c.right) << "RIGHT " << c.n;
    StrReplicate("abc", c.n, out);
    EXPECT_STREQ(out, c.repeat) << "REPEAT " << c.n;
  }
  StrReplicate("ab", 0, out);
  EXPECT_STREQ(out, "ab");
}

// Source and output are the same buffer. Repeating overwrites the source's terminator, so its
// length has to be known before the first copy is written.
TEST(BufferStrings, InPlaceOutput) {
  EXPECT_EQ(InBuffer("abcdef", [](char* t) { StrLeftPart(t, 2, t); }), "ab");
  EXPECT_EQ(InBuffer("abcdef", [](char* t) { StrRightPart(t, 2, t); }), "ef");
  EXPECT_EQ(InBuffer("ab", [](char* t) { StrReplicate(t, 3, t); }), "ababab");
}

// Occurrences don't overlap: "aaaaa" holds "aa" at 1 and 3, and the last letter is left over.
TEST(BufferStrings, PositionAndOccurrences) {
  EXPECT_EQ(StrPosition("b", "abcb"), 2);
  EXPECT_EQ(StrPosition("cb", "abcb"), 3);
  EXPECT_EQ(StrPosition("x", "abcb"), 0);
  EXPECT_EQ(StrPosition("", "abcb"), 0);
  EXPECT_EQ(StrPosition("a", ""), 0);
  EXPECT_EQ(StrOccurrences("aa", "aaaaa"), 2);
  EXPECT_EQ(StrOccurrences("b", "abcb"), 2);
  EXPECT_EQ(StrOccurrences("x", "abcb"), 0);
  EXPECT_EQ(StrOccurrences("", "abcb"), 0);
}

// Replacement is one pass that resumes after each match and doesn't look at inserted text again.
// In "banana", "ana" matches at 2 and only "na" remains; "aaaaa" with "aa" to "a" gives two
// replacements plus the last letter, "aaa".
TEST(BufferStrings, ReplaceCases) {
  const struct {
    const char* search;
    const char* replacement;
    const char* text;
    const char* result;
  } cases[] = {
      {"a", "xyz", "banana", "bxyznxyznxyz"},
      {"ana", "A", "banana", "bAna"},
      {"aa", "a", "aaaaa", "aaa"},
      {"an", "", "banana", "ba"},
      {"x", "y", "banana", "banana"},
      {"na", "na", "banana", "banana"},
      {"", "y", "banana", "banana"},
      {"a", "aa", "", ""},
  };
  for (const auto& c : cases) {
    // The length leaves out the terminator, hence the extra byte below. For "a" to "xyz" in
    // "banana" it is 6 + 3 * 2 = 12.
    const int64_t length = StrReplacedLength(c.search, c.replacement, c.text);
    EXPECT_EQ(length, static_cast<int64_t>(std::strlen(c.result))) << c.search << " in " << c.text;
    // Sized exactly as the function asks, so an overrun shows under the address sanitizer.
    std::vector<char> out(static_cast<size_t>(length) + 1);
    StrReplaceAll(c.search, c.replacement, c.text, out.data());
    EXPECT_STREQ(out.data(), c.result) << c.search << " in " << c.text;
  }
}

}  // namespace
}  // namespace arca
