/*
 * Checks the classes of single characters, the conversion of character sets to and from text, and
 * the helpers for single bits. The expected identifier classes are worked out from plain code
 * ranges for all 256 byte values.
 */
#include "dbengine/storage/locale/char_classes.h"

#include <gtest/gtest.h>

namespace arca {
namespace {

TEST(CharClasses, IdentifierAndSeparatorCharacters) {
  for (int code = 0; code < 256; ++code) {
    // Codes above 127 turn negative where char is signed, so the functions must look at the byte
    // as unsigned. Code 255 is not a letter.
    const char c = static_cast<char>(code);
    const bool letter = (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') ||
                        code == '_' || (code >= 128 && code <= 254);
    const bool digit = code >= '0' && code <= '9';
    EXPECT_EQ(IsIdentStartChar(c), letter) << code;
    EXPECT_EQ(IsDigitChar(c), digit) << code;
    EXPECT_EQ(IsIdentChar(c), letter || digit) << code;
  }
  EXPECT_EQ(CharSetToStr(StrToCharSet("!$@")), "!$@");
  std::string separators;
  std::string symbols;
  for (int code = 1; code < 256; ++code) {
    if (IsSeparatorSymbolChar(static_cast<char>(code))) separators += static_cast<char>(code);
    if (IsIdentSymbolChar(static_cast<char>(code))) symbols += static_cast<char>(code);
  }
  EXPECT_EQ(separators, "*+,-./:;<=>\\`");
  EXPECT_EQ(symbols, "!$@");
}

TEST(CharSet, TextForms) {
  // The text form lists each member once in code order, so the repeated z appears once. NUL is a
  // member but is left out of the text.
  const TCharSet set = StrToCharSet(std::string("zaz\xFF\x01", 5) + '\0');
  EXPECT_EQ(CharSetToStr(set),
            "\x01"
            "az\xFF");
  EXPECT_TRUE(set.Contains('\0'));
  EXPECT_EQ(CharSetToStr(TCharSet{}), "");
  // The stored form: bit c % 8 of byte c / 8.
  const TCharSet single = StrToCharSet("A");  // 65 = 8 * 8 + 1
  EXPECT_EQ(single.Bits[8], 0x02);
  std::string all;
  for (int code = 1; code < 256; ++code) all += static_cast<char>(code);
  EXPECT_EQ(CharSetToStr(StrToCharSet(all)), all);
}

TEST(Bits, TestAndChange) {
  uint32_t set = 0;
  ChangeBit(set, 0, true);
  ChangeBit(set, 31, true);
  EXPECT_EQ(set, 0x80000001u);
  EXPECT_TRUE(IsBitSet(set, 31));
  EXPECT_FALSE(IsBitSet(set, 30));
  ChangeBit(set, 31, false);
  EXPECT_EQ(set, 1u);
  // Positions outside 0 to 31 change nothing and read as unset; a plain 32-bit shift by them is
  // undefined in C++.
  ChangeBit(set, 32, true);
  ChangeBit(set, -1, true);
  EXPECT_EQ(set, 1u);
  EXPECT_FALSE(IsBitSet(0xFFFFFFFFu, 32));
}

}  // namespace
}  // namespace arca
