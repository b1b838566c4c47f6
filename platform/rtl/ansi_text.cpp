/*
 * Converts text between UTF-8 and a single-byte code page, using a 32-entry table for one range
 * and equal numbers for the rest. One direction decodes each UTF-8 sequence to a code point and
 * looks up its byte; the other maps each byte to a character and writes it as one to three bytes.
 * Bad input does not stop a conversion but turns into question marks.
 */
#include "platform/rtl/ansi_text.h"

#include <cstdint>

namespace platform {

namespace {

// Characters of the bytes 0x80..0x9F; the other bytes equal their Latin-1 characters.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Three bytes are enough because the caller passes a char16_t. 0xE9 takes the second branch and
// gives 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t codePoint) {
  if (codePoint < 0x80) {
    out += char(codePoint);
  } else if (codePoint < 0x800) {
    out += char(0xC0 | (codePoint >> 6));
    out += char(0x80 | (codePoint & 0x3F));
  } else {
    out += char(0xE0 | (codePoint >> 12));
    out += char(0x80 | ((codePoint >> 6) & 0x3F));
    out += char(0x80 | (codePoint & 0x3F));
  }
}

}  // namespace

char16_t Cp1252ToUnicode(uint8_t byte) {
  return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte;
}

int UnicodeToCp1252(char32_t character) {
  if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) return int(character);
  // Characters 0x80 to 0x9F reach this search too, and match only where the table maps a byte to
  // itself.
  for (int i = 0; i < 32; ++i)
    if (kHighControls[i] == character) return 0x80 + i;
  return -1;
}

std::string Utf8ToAnsi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = uint8_t(text[i]);
    int length = lead < 0x80         ? 1
                 : (lead >> 5) == 6  ? 2
                 : (lead >> 4) == 14 ? 3
                 : (lead >> 3) == 30 ? 4
                                     : 0;
    uint32_t codePoint = length == 1   ? lead
                         : length == 2 ? lead & 0x1F
                         : length == 3 ? lead & 0x0F
                                       : lead & 0x07;
    // The length is tested first so that the loop below can't read past the end.
    bool valid = length > 0 && i + length <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = uint8_t(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (!valid) {
      out += '?';
      // Skips one byte only, so the rest is examined afresh: a text ending in 0xE2 0x82 gives two
      // question marks.
      ++i;
      continue;
    }
    const int byte = UnicodeToCp1252(codePoint);
    out += byte < 0 ? '?' : char(byte);
    i += length;
  }
  return out;
}

std::string AnsiToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char c : text) {
    AppendUtf8(out, Cp1252ToUnicode(uint8_t(c)));
  }
  return out;
}

}  // namespace platform
