/*
 * Converts character sets to text and back, one character at a time.
 */
#include "dbengine/storage/locale/char_classes.h"

namespace arca {

std::string CharSetToStr(const TCharSet& set) {
  std::string result;
  // An int counter can reach 256; an 8-bit one would wrap.
  for (int c = 1; c < 256; ++c) {
    if (set.Contains(static_cast<char>(c))) result += static_cast<char>(c);
  }
  return result;
}

TCharSet StrToCharSet(std::string_view text) {
  TCharSet set;
  for (const char c : text) set.Include(c);
  return set;
}

}  // namespace arca
