// The Windows-1252 code page that RTF text carries in "\'hh" escapes.
#pragma once

#include <cstdint>

namespace platform {

char16_t Cp1252ToUnicode(uint8_t byte);
// The byte for the character, or -1 when the code page has none.
int UnicodeToCp1252(char16_t character);

}  // namespace platform
