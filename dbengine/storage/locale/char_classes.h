// Character classes of identifiers and separators, the 256-character set TCharSet with its text
// form, and single-bit tests of 32-bit sets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace arca {

// A-Z, a-z, "_" and the bytes 128 to 254.
inline bool IsIdentStartChar(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || (b >= 128 && b <= 254);
}

inline bool IsDigitChar(char c) {
  return c >= '0' && c <= '9';
}

inline bool IsIdentChar(char c) {
  return IsIdentStartChar(c) || IsDigitChar(c);
}

// "!", "$" and "@": the extra characters of parameter names.
inline bool IsIdentSymbolChar(char c) {
  return c == '!' || c == '$' || c == '@';
}

// * + , - . / : ; < = > \ and the backquote: separators of words in text indexes.
inline bool IsSeparatorSymbolChar(char c) {
  return (c >= '*' && c <= '/') || (c >= ':' && c <= '>') || c == '\\' || c == '`';
}

// A set of the 256 8-bit characters: bit c % 8 of byte c / 8 stands for character c. Bits is
// also the 32-byte stored form.
struct TCharSet {
  std::array<uint8_t, 32> Bits{};

  bool Contains(char c) const {
    const auto b = static_cast<unsigned char>(c);
    return (Bits[b >> 3] >> (b & 7)) & 1;
  }
  void Include(char c) {
    const auto b = static_cast<unsigned char>(c);
    Bits[b >> 3] |= static_cast<uint8_t>(1u << (b & 7));
  }
  void Exclude(char c) {
    const auto b = static_cast<unsigned char>(c);
    Bits[b >> 3] &= static_cast<uint8_t>(~(1u << (b & 7)));
  }
  bool operator==(const TCharSet&) const = default;
};

// The members #1 to #255 in code order; #0 is never listed.
std::string CharSetToStr(const TCharSet& set);

// The set of the text's characters.
TCharSet StrToCharSet(std::string_view text);

// Bit 0..31 of a 32-bit set; a bit number outside that range is never set.
inline bool IsBitSet(uint32_t set, int32_t bit) {
  return bit >= 0 && bit < 32 && ((set >> bit) & 1u) != 0;
}

// Sets (flag true) or clears one bit; a bit number outside 0..31 changes nothing.
inline void ChangeBit(uint32_t& set, int32_t bit, bool flag) {
  if (bit < 0 || bit >= 32) return;
  if (flag)
    set |= 1u << bit;
  else
    set &= ~(1u << bit);
}

}  // namespace arca
