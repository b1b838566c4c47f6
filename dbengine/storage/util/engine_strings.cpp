/*
 * Cuts, pads, searches, quotes and replaces 8-bit text without any shared state. The counted
 * routines that take a part of a text turn their arguments into a start offset and leave the range
 * checks to ClampedPart. The buffer routines write straight to the caller's memory, so lengths are
 * settled before bytes move. StrReplacedLength counts matches with the same left-to-right scan
 * that StrReplaceAll uses, which is why its result fits that routine's output.
 */
#include "dbengine/storage/util/engine_strings.h"

#include <cstring>

namespace arca {

namespace {

// The part of [position, position + count) that lies within [0, size), as an offset and length.
std::string_view ClampedPart(std::string_view text, int64_t start, int64_t count) {
  // The sum is formed in 64 bits, so 32-bit arguments near their limit cannot overflow it. The end
  // is fixed before a negative start is raised to 0: SubStr("abc", 0, 3) arrives as start -1, ends
  // at 2 and gives "ab".
  int64_t end = start + count;
  if (start < 0) start = 0;
  if (end > static_cast<int64_t>(text.size())) end = static_cast<int64_t>(text.size());
  if (end <= start) return {};
  return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

void AppendDecimal(std::string& out, unsigned value) {
  // Four digits are enough for the caller's codes below 32. They are collected last digit first
  // and appended in reverse; the do loop makes 0 come out as "0".
  char digits[4];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out += digits[--n];
}

}  // namespace

std::string PadLeft(std::string_view text, int32_t length, char c) {
  std::string result;
  // The signed comparison keeps a negative length from turning into a huge unsigned one.
  // PadLeft("7", 3, '0') puts two zeros in front.
  if (length > static_cast<int64_t>(text.size()))
    result.assign(static_cast<size_t>(length) - text.size(), c);
  result += text;
  return result;
}

std::string PadRight(std::string_view text, int32_t length, char c) {
  std::string result(text);
  if (length > static_cast<int64_t>(text.size())) result.resize(static_cast<size_t>(length), c);
  return result;
}

std::string ReplicateStr(std::string_view text, int32_t count) {
  std::string result;
  if (count <= 0 || text.empty()) return result;
  result.reserve(text.size() * static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) result += text;
  return result;
}

std::string LeftOfStr(std::string_view text, int32_t count) {
  return std::string(ClampedPart(text, 0, count));
}

std::string RightOfStr(std::string_view text, int32_t count) {
  if (count <= 0) return {};
  // A count above the size makes the start negative, and ClampedPart then returns the whole text.
  return std::string(ClampedPart(text, static_cast<int64_t>(text.size()) - count, count));
}

std::string SubStr(std::string_view text, int32_t position, int32_t count) {
  if (count <= 0) return {};
  return std::string(ClampedPart(text, static_cast<int64_t>(position) - 1, count));
}

int32_t PosOfStr(std::string_view part, std::string_view text) {
  // find would report an empty part at offset 0, which would come out as position 1.
  if (part.empty()) return 0;
  const size_t pos = text.find(part);
  return pos == std::string_view::npos ? 0 : static_cast<int32_t>(pos + 1);
}

int32_t LastPos(std::string_view part, std::string_view text) {
  if (part.empty() || part.size() > text.size()) return 0;
  // The size test above keeps this subtraction from wrapping. For "ab" in "abab" pos starts at 3
  // and is lowered before use, so offset 2 is compared first and gives 3.
  for (size_t pos = text.size() - part.size() + 1; pos-- > 0;) {
    if (text.compare(pos, part.size(), part) == 0) return static_cast<int32_t>(pos + 1);
  }
  return 0;
}

// "a;b;c" split at ';' returns "a" and leaves "b;c". Both "a;" and "a" return "a" and leave an
// empty text, so the caller cannot tell a closing delimiter from none.
std::string SplitFirst(std::string& text, char delimiter) {
  std::string part;
  const size_t pos = text.find(delimiter);
  if (pos == std::string::npos) {
    part.swap(text);
  } else {
    part = text.substr(0, pos);
    text.erase(0, pos + 1);
  }
  return part;
}

std::string RemoveLineBreaks(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    if (c != '\r' && c != '\n') result += c;
  }
  return result;
}

std::string RemoveDoubledQuotes(char quote, std::string_view text) {
  const bool anyQuote = quote != '\'' && quote != '"';
  // Walk from the end; a removed pair's first character is skipped along with it.
  std::string reversed;
  reversed.reserve(text.size());
  size_t i = text.size();
  while (i > 0) {
    const char c = text[i - 1];
    const bool isQuote = anyQuote ? (c == '\'' || c == '"') : c == quote;
    reversed += c;
    // Both characters must be the same, so a ' next to a " is not a pair even when either kind
    // counts.
    i -= (isQuote && i >= 2 && text[i - 2] == c) ? 2 : 1;
  }
  return std::string(reversed.rbegin(), reversed.rend());
}

std::string SQLQuotedStr(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 2);
  result += '\'';
  bool open = true;
  for (const char c : text) {
    // Where char is signed, bytes above 127 would be negative and pass for control characters
    // without this conversion.
    const auto code = static_cast<unsigned char>(c);
    if (code < 32) {
      if (open) {
        // Closes the literal once for a run of control characters. A text that starts with CR
        // therefore begins with '' and then +#13.
        result += '\'';
        open = false;
      }
      result += "+#";
      AppendDecimal(result, code);
      continue;
    }
    if (!open) {
      result += "+'";
      open = true;
    }
    result += c;
    if (c == '\'') result += '\'';
  }
  if (open) result += '\'';
  return result;
}

void StrTrimLeft(char* text, char c) {
  // A search for the terminator itself would run past the end of the text.
  if (c == '\0') return;
  const char* start = text;
  while (*start == c) ++start;
  // The regions overlap, hence memmove; the extra byte carries the terminator along.
  if (start != text) std::memmove(text, start, std::strlen(start) + 1);
}

void StrTrimRight(char* text, char c) {
  if (c == '\0') return;
  size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == c) --length;
  text[length] = '\0';
}

void StrTrimBoth(char* text, char c) {
  // Trimming the right end first leaves fewer bytes for the left trim to move.
  StrTrimRight(text, c);
  StrTrimLeft(text, c);
}

void StrLeftPart(const char* text, int32_t count, char* out) {
  size_t length = 0;
  if (count > 0) length = strnlen(text, static_cast<size_t>(count));
  std::memmove(out, text, length);
  out[length] = '\0';
}

void StrRightPart(const char* text, int32_t count, char* out) {
  const size_t length = std::strlen(text);
  // Unlike RightOfStr, a count above the length gives the empty text, not the whole one.
  if (count < 0 || static_cast<size_t>(count) > length) {
    out[0] = '\0';
    return;
  }
  std::memmove(out, text + (length - static_cast<size_t>(count)), static_cast<size_t>(count));
  out[count] = '\0';
}

void StrReplicate(const char* text, int32_t count, char* out) {
  // The length is taken first because the copies overwrite the terminator when out is text. "ab"
  // three times fills offsets 0 to 5 with the terminator at 6, so out needs 7 bytes.
  const size_t length = std::strlen(text);
  const size_t copies = count > 1 ? static_cast<size_t>(count) : 1;
  std::memmove(out, text, length);
  for (size_t i = 1; i < copies; ++i) std::memcpy(out + i * length, out, length);
  out[copies * length] = '\0';
}

int32_t StrPosition(const char* part, const char* text) {
  if (*part == '\0') return 0;
  const char* found = std::strstr(text, part);
  return found == nullptr ? 0 : static_cast<int32_t>(found - text + 1);
}

int32_t StrOccurrences(const char* part, const char* text) {
  // An empty part would match without advancing and the loop would not end.
  if (*part == '\0') return 0;
  const size_t partLength = std::strlen(part);
  int32_t count = 0;
  for (const char* found = std::strstr(text, part); found != nullptr;
       found = std::strstr(found + partLength, part)) {
    ++count;
  }
  return count;
}

int64_t StrReplacedLength(const char* search, const char* replacement, const char* text) {
  const auto textLength = static_cast<int64_t>(std::strlen(text));
  if (*search == '\0' || std::strcmp(search, replacement) == 0) return textLength;
  const auto searchLength = static_cast<int64_t>(std::strlen(search));
  const auto replacementLength = static_cast<int64_t>(std::strlen(replacement));
  // Two "-" in "a-b-c" replaced by "::" give 5 + 2 * (2 - 1) = 7, without the terminator. Signed
  // lengths let a shorter replacement reduce the total.
  return textLength + StrOccurrences(search, text) * (replacementLength - searchLength);
}

void StrReplaceAll(const char* search, const char* replacement, const char* text, char* out) {
  if (*search == '\0' || std::strcmp(search, replacement) == 0) {
    std::strcpy(out, text);
    return;
  }
  const size_t searchLength = std::strlen(search);
  const size_t replacementLength = std::strlen(replacement);
  const char* rest = text;
  for (const char* found = std::strstr(rest, search); found != nullptr;
       found = std::strstr(rest, search)) {
    const auto before = static_cast<size_t>(found - rest);
    std::memcpy(out, rest, before);
    out += before;
    std::memcpy(out, replacement, replacementLength);
    out += replacementLength;
    // The scan goes on behind the match in the source, so inserted text is not searched again and
    // replacing "a" with "aa" comes to an end.
    rest = found + searchLength;
  }
  std::strcpy(out, rest);
}

}  // namespace arca
