// Conversion between UTF-8 (the program's text) and Windows-1252 (the engine's 8-bit text).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The character of a Windows-1252 byte; the five bytes without one (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) give the C1 controls of the same number.
char16_t Cp1252ToUnicode(uint8_t byte);
// The byte of a character, or -1 when the code page has none (the inverse of Cp1252ToUnicode).
int UnicodeToCp1252(char32_t character);

// Each UTF-8 character becomes its Windows-1252 byte; a character that Windows-1252 lacks, and each
// byte of a malformed sequence, becomes '?'.
std::string Utf8ToAnsi(std::string_view text);

// Each Windows-1252 byte becomes the UTF-8 form of its Cp1252ToUnicode character.
std::string AnsiToUtf8(std::string_view text);

}  // namespace platform
