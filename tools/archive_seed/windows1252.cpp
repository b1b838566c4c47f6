/*
 * Re-encodes a text one character at a time: the UTF-8 sequence is decoded to a code point, for
 * which the single byte is then found. The loop ends at the first character that either step
 * refuses, and bytes then holds what came before it.
 */
#include "tools/archive_seed/windows1252.h"

#include <array>
#include <cstdint>
#include <optional>

namespace archive_seed {
namespace {

// The characters of the bytes 0x80 to 0x9F; 0 where Windows-1252 leaves the byte undefined.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Decodes one character at text[pos], advancing pos; nullopt for a malformed or overlong sequence.
std::optional<char32_t> NextCodePoint(std::string_view text, size_t& pos) {
  // The caller must make sure that pos lies inside the text.
  const auto lead = static_cast<uint8_t>(text[pos++]);
  if (lead < 0x80) return lead;
  size_t extra;
  char32_t code;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, code = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (text.size() - pos < extra) return std::nullopt;
  for (size_t i = 0; i < extra; ++i) {
    const auto next = static_cast<uint8_t>(text[pos++]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // For "é", the bytes C3 A9, 0x03 is shifted by six bits and joined with 0x29, giving 0xE9.
    code = (code << 6) | (next & 0x3F);
  }
  constexpr std::array<char32_t, 4> kSmallest = {0, 0x80, 0x800, 0x10000};
  // C0 AF would decode to 0x2F, less than the 0x80 where two-byte sequences begin, and is refused.
  // So are surrogates.
  if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return std::nullopt;
  return code;
}

std::optional<char> Windows1252Byte(char32_t code) {
  // Codes 0x80 to 0x9F do not stand for themselves and go to the table: U+20AC at index 0 gives
  // 0x80, while U+0081 is not found.
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<char>(code);
  for (size_t i = 0; i < kHighControls.size(); ++i)
    if (kHighControls[i] != 0 && kHighControls[i] == code) return static_cast<char>(0x80 + i);
  return std::nullopt;
}

}  // namespace

EncodeStatus Utf8ToWindows1252(std::string_view text, std::string& bytes) {
  bytes.clear();
  // A character never takes fewer bytes in UTF-8 than the one it gets here, so this capacity is
  // enough.
  bytes.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const std::optional<char32_t> code = NextCodePoint(text, pos);
    if (!code) return EncodeStatus::InvalidUtf8;
    const std::optional<char> byte = Windows1252Byte(*code);
    if (!byte) return EncodeStatus::NotInWindows1252;
    bytes.push_back(*byte);
  }
  return EncodeStatus::Encoded;
}

}  // namespace archive_seed
