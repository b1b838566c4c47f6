/*
 * Checks the conversion between UTF-8 and single-byte Windows-1252 text in both directions, and
 * the question mark that replaces characters without a byte.
 */
#include "platform/rtl/ansi_text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(AnsiText, RoundTripsEveryWindows1252Character) {
  std::string all;
  // Byte 0 is left out; the bytes that Windows-1252 leaves undefined, such as 0x81, must survive
  // too.
  for (int byte = 1; byte < 256; ++byte) all += char(byte);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
}

TEST(AnsiText, ConvertsTheCharactersOfItalianText) {
  EXPECT_EQ(Utf8ToAnsi("€àè"), "\x80\xE0\xE8");
  EXPECT_EQ(AnsiToUtf8("\x80\xE0\xE8"), "€àè");
  EXPECT_EQ(Utf8ToAnsi("“ok”"), "\x93ok\x94");
}

TEST(AnsiText, CharactersWithoutAByteBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToAnsi("ąb"), "?b");
  EXPECT_EQ(Utf8ToAnsi("a😀b"), "a?b");
  EXPECT_EQ(Utf8ToAnsi("a\xC3"), "a?");       // cut sequence
  EXPECT_EQ(Utf8ToAnsi("\xE0\x41z"), "?Az");  // bad continuation byte
}

}  // namespace
}  // namespace platform
