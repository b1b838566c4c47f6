// The lines of a seed source, checked for what no part of the format accepts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace archive_seed {

struct SourceLine {
  int32_t Number = 0;        // 1-based
  int32_t Indent = 0;        // leading blanks
  std::string_view Content;  // without the leading blanks and trailing blanks

  bool IsBlank() const { return Content.empty(); }
  bool IsComment() const { return !Content.empty() && Content.front() == '#'; }
};

// Splits text at LF (a CR before it is dropped, as is a leading UTF-8 byte-order mark). Throws
// SeedError for invalid UTF-8, a tab or another control character. The views point into text.
std::vector<SourceLine> SplitSourceLines(std::string_view text, const std::string& file);

}  // namespace archive_seed
