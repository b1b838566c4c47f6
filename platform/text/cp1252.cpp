/*
 * Maps characters between Windows-1252 bytes and Unicode, with one table for 0x80 to 0x9F serving
 * both directions.
 */
#include "platform/text/cp1252.h"

namespace platform {
namespace {

// 0x80 to 0x9F; the other bytes equal their Latin-1 characters. 0 marks an unassigned byte.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

char16_t Cp1252ToUnicode(uint8_t byte) {
  if (byte < 0x80 || byte > 0x9F) return byte;
  const char16_t character = kHigh[byte - 0x80];
  // An unassigned byte keeps its value: 0x81 gives U+0081.
  return character != 0 ? character : byte;
}

int UnicodeToCp1252(char16_t character) {
  if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) return character;
  // The 0 entries never match, as character 0 has returned above; U+20AC matches at index 0 and
  // gives 0x80.
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == character) return 0x80 + i;
  return -1;
}

}  // namespace platform
