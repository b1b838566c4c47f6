/*
 * Text-only routines that trim, strip, split and classify path and file names, working on views
 * and copying into a string for the result. The stripping, extension and file-name routines first
 * settle which delimiter the text uses, then search or cut by that one alone. StripLeading,
 * StripTrailing and ExtensionOffset hold the shared rules, and the public functions are thin
 * layers over them.
 */
#include "dbengine/storage/io/path_names.h"

#include "dbengine/storage/locale/locale_compare.h"
#include "platform/rtl/text_utils.h"

namespace arca {

namespace {

// The delimiter by which the text is read (see the header).
char DelimiterOf(std::string_view text) {
  // A text with neither delimiter gets "/", so a bare name such as "DATI" simply has no delimiter
  // to find.
  return text.find(PathDelimiter()) == std::string_view::npos &&
                 text.find(AltPathDelimiter()) != std::string_view::npos
             ? AltPathDelimiter()
             : PathDelimiter();
}

// The result is a view into the caller's text and may be empty: "//" with all set loses both
// characters.
std::string_view StripLeading(std::string_view text, bool all) {
  text = platform::Trim(text);
  const char delimiter = DelimiterOf(text);
  while (!text.empty() && text.front() == delimiter) {
    text.remove_prefix(1);
    if (!all) break;
  }
  return text;
}

std::string_view StripTrailing(std::string_view text, bool all) {
  text = platform::Trim(text);
  const char delimiter = DelimiterOf(text);
  // Stopping at one character keeps the root: "///" with all set shrinks to "/", not to nothing.
  while (text.size() > 1 && text.back() == delimiter) {
    text.remove_suffix(1);
    if (!all) break;
  }
  return text;
}

// Offset of the extension delimiter that starts the name's extension, or npos.
size_t ExtensionOffset(std::string_view fileName) {
  const size_t dot = fileName.rfind(ExtensionDelimiter());
  if (dot == std::string_view::npos) return dot;
  const size_t delimiter = fileName.rfind(DelimiterOf(fileName));
  // A dot before the last delimiter belongs to a folder: in "data.v1/DATI" the dot is at 4 and the
  // delimiter at 7, so there is no extension.
  if (delimiter != std::string_view::npos && delimiter > dot) return std::string_view::npos;
  return dot;
}

}  // namespace

std::string NormalizePathDelimiters(std::string_view text) {
  std::string result(text);
  if (DelimiterOf(text) == AltPathDelimiter()) {
    for (char& c : result) {
      if (c == AltPathDelimiter()) c = PathDelimiter();
    }
  }
  return result;
}

std::string AddTrailingPathDelimiter(std::string_view path) {
  std::string result = NormalizePathDelimiters(platform::Trim(path));
  // The empty test comes first because back() needs a character, and because an empty path must
  // not turn into the root "/".
  if (!result.empty() && result.back() != PathDelimiter()) result += PathDelimiter();
  return result;
}

std::string StripLeadingPathDelimiter(std::string_view text) {
  return std::string(StripLeading(text, false));
}

std::string StripTrailingPathDelimiter(std::string_view text) {
  return std::string(StripTrailing(text, false));
}

std::string StripLeadingPathDelimiters(std::string_view text) {
  return std::string(StripLeading(text, true));
}

std::string StripTrailingPathDelimiters(std::string_view text) {
  return std::string(StripTrailing(text, true));
}

std::string StripPathDelimiters(std::string_view text) {
  // The trailing pass leaves a lone "/" in place and the leading pass then removes it, so "/"
  // gives an empty text.
  return std::string(StripLeading(StripTrailing(text, true), true));
}

std::string StripFileExt(std::string_view fileName, std::string_view extension) {
  const size_t dot = ExtensionOffset(fileName);
  if (dot == std::string_view::npos) return std::string(fileName);
  // The compared part begins with the dot, so the extension has to be passed as ".dat", not "dat".
  if (!extension.empty() && CompareTextInsensitive(fileName.substr(dot), extension) != 0)
    return std::string(fileName);
  return std::string(fileName.substr(0, dot));
}

std::string ReplaceFileExt(std::string_view fileName, std::string_view oldExtension,
                           std::string_view newExtension) {
  const std::string_view name = platform::Trim(fileName);
  const size_t dot = ExtensionOffset(name);
  const std::string_view current =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  std::string result(name);
  // Without an extension, current is empty and equals an empty oldExtension; the npos test then
  // keeps resize from being called with npos, which would throw. An extension that differs is
  // kept: "DATI.old" with ".dat" and ".idx" gives "DATI.old.idx".
  if (CompareTextInsensitive(current, oldExtension) == 0 && dot != std::string_view::npos)
    result.resize(dot);
  result += newExtension;
  return result;
}

std::string ExtractFileNameNoExt(std::string_view path, std::string_view extension) {
  const size_t delimiter = path.rfind(DelimiterOf(path));
  const std::string_view name =
      delimiter == std::string_view::npos ? path : path.substr(delimiter + 1);
  return StripFileExt(name, extension);
}

bool ContainsPath(std::string_view databaseName) {
  // find_first_of takes the array as a C string, so the closing '\0' is needed to end the list.
  constexpr char kPathChars[] = {DriveDelimiter(), PathDelimiter(), AltPathDelimiter(), '\0'};
  return databaseName.find_first_of(kPathChars) != std::string_view::npos;
}

bool IsMemoryDatabaseName(std::string_view name) {
  return CompareTextInsensitive(StripPathDelimiters(name), "Memory") == 0;
}

}  // namespace arca
