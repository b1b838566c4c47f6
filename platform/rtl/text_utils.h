// Small 8-bit text helpers of the run-time library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The text without leading and trailing blanks and control characters (bytes up to ' ').
std::string_view Trim(std::string_view text);

// The ASCII letter in upper case; any other character unchanged.
inline char UpCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Equal ignoring ASCII letter case.
bool SameText(std::string_view first, std::string_view second);

// The names of a ";"-separated list, each trimmed; empty names are skipped.
std::vector<std::string> SplitNameList(std::string_view names);

}  // namespace platform
