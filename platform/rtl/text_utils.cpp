/*
 * Trims, compares and splits 8-bit text byte by byte, without regard to locale.
 */
#include "platform/rtl/text_utils.h"

namespace platform {

namespace {

bool IsBlank(char c) {
  // The unsigned cast keeps UTF-8 bytes above 127 from counting as negative and being trimmed.
  return static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

std::string_view Trim(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  // The result points into the caller's text, which must outlive it.
  return text.substr(first, last - first);
}

bool SameText(std::string_view first, std::string_view second) {
  if (first.size() != second.size()) return false;
  for (size_t i = 0; i < first.size(); ++i)
    if (UpCase(first[i]) != UpCase(second[i])) return false;
  return true;
}

std::vector<std::string> SplitNameList(std::string_view names) {
  std::vector<std::string> list;
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string_view::npos) end = names.size();
    const std::string_view name = Trim(names.substr(start, end - start));
    if (!name.empty()) list.emplace_back(name);
    // Past the last name this exceeds the size and ends the loop. "a; ;b" gives "a" and "b".
    start = end + 1;
  }
  return list;
}

}  // namespace platform
