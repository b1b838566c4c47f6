/*
 * Cuts the source text into numbered lines and checks their characters. Blank lines are kept too,
 * so entry i has number i + 1. The content stays UTF-8: the conversion to Windows-1252 only tests
 * that it is possible, and its bytes are dropped.
 */
#include "tools/archive_seed/seed_lines.h"

#include "tools/archive_seed/seed_error.h"
#include "tools/archive_seed/windows1252.h"

namespace archive_seed {

std::vector<SourceLine> SplitSourceLines(std::string_view text, const std::string& file) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

  std::vector<SourceLine> lines;
  int32_t number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    // Only one CR is dropped; another one in the line fails below as a control character.
    if (line.ends_with('\r')) line.remove_suffix(1);

    for (const char c : line) {
      if (c == '\t') throw SeedError(file, number, "tab character (indent with blanks)");
      // The cast keeps bytes of UTF-8 sequences, negative where char is signed, from counting as
      // below 0x20.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
        throw SeedError(file, number, "control character");
    }
    std::string bytes;
    switch (Utf8ToWindows1252(line, bytes)) {
      case EncodeStatus::Encoded:
        break;
      case EncodeStatus::InvalidUtf8:
        throw SeedError(file, number, "invalid UTF-8");
      case EncodeStatus::NotInWindows1252:
        throw SeedError(file, number, "character that Windows-1252 cannot hold");
    }

    SourceLine source;
    source.Number = number;
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string_view::npos) {
      source.Indent = static_cast<int32_t>(first);
      // For two blanks, "ab" and a blank, Indent is 2 and the length is 3 - 2 + 1 = 2.
      source.Content = line.substr(first, line.find_last_not_of(' ') - first + 1);
    }
    lines.push_back(source);
  }
  return lines;
}

}  // namespace archive_seed
