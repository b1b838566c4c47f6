/*
 * Finds the first place in a UTF-8 text that Windows-1252 cannot represent, decoding one sequence
 * at a time and testing each code point before moving on by the sequence's length.
 */
#include "windows1252.h"

#include <algorithm>
#include <array>

namespace template_check {
namespace {

// The characters of bytes 0x80 to 0x9F; the five unused bytes hold no character.
constexpr std::array<char32_t, 27> kHighControlRange = {
    0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
    0x0160, 0x2039, 0x0152, 0x017D, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};

// Code points 0x80 to 0x9F themselves are refused, as the table lists only the characters those
// bytes stand for.
bool HasWindows1252Byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return true;
  return std::find(kHighControlRange.begin(), kHighControlRange.end(), c) !=
         kHighControlRange.end();
}

// Decodes one UTF-8 sequence at `pos`; returns its length, 0 when it is malformed.
std::size_t DecodeOne(std::string_view s, std::size_t pos, char32_t& out) {
  // The caller must pass a position inside the text. For E2 82 AC the lead gives 2, then 0x82,
  // then 0x20AC, with length 3.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length;
  char32_t min;
  if (lead < 0x80) {
    out = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, out = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, out = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, out = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (pos + length > s.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    out = (out << 6) | (byte(pos + i) & 0x3F);
  }
  // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80. Surrogates and values past
  // 0x10FFFF are refused too.
  if (out < min || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::optional<EncodingProblem> FindUnencodable(std::string_view utf8) {
  for (std::size_t pos = 0; pos < utf8.size();) {
    char32_t c = 0;
    const std::size_t length = DecodeOne(utf8, pos, c);
    // Tested first, because a malformed sequence can leave a partial value in c.
    if (length == 0) return EncodingProblem{pos, 0};
    if (!HasWindows1252Byte(c)) return EncodingProblem{pos, c};
    pos += length;
  }
  return std::nullopt;
}

}  // namespace template_check
