// Conversion between UTF-8 (the program's text) and Windows-1252 (the engine's 8-bit text).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Each UTF-8 character becomes its Windows-1252 byte; a character that Windows-1252 lacks, and each
// byte of a malformed sequence, becomes '?'.
std::string Utf8ToAnsi(std::string_view text);

// Each Windows-1252 byte becomes its UTF-8 character; the five bytes without a character
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same number.
std::string AnsiToUtf8(std::string_view text);

}  // namespace platform
