// Path delimiters and the routines that turn database, folder, table and file names into paths.
//
// Delimiters on Linux: "/" is the path delimiter and "\" the alternative one, which users and
// callers may type in database, folder and table names. "\" is a legal character of Linux file
// names, so a text is read as follows:
// - a text that holds a "/" is a native path: only "/" delimits, a "\" in it is part of a name;
// - a text without any "/" delimits with "\" (a name typed Windows-style, such as "\MEMORY\" or
//   "data\DATI").
// NormalizePathDelimiters rewrites the second kind to "/" and leaves native paths untouched; the
// other routines read every text this way, so either delimiter works before and after
// normalisation. Trailing-delimiter removal never removes the first character of a text, so the
// root folder "/" stays the root.
//
// The drive delimiter ":" has no meaning in Linux paths; it only makes ContainsPath take a
// Windows-style name ("C:DATI") for a path rather than a database name.
#pragma once

#include <string>
#include <string_view>

namespace arca {

constexpr char PathDelimiter() {
  return '/';
}
constexpr char AltPathDelimiter() {
  return '\\';
}
constexpr char DriveDelimiter() {
  return ':';
}
constexpr char ExtensionDelimiter() {
  return '.';
}

// The text with every "\" turned into "/" when it holds no "/"; a native path unchanged.
std::string NormalizePathDelimiters(std::string_view text);

// The path trimmed of blanks and normalised, with one "/" appended unless it is empty or already
// ends in a delimiter.
std::string AddTrailingPathDelimiter(std::string_view path);

// The text trimmed of blanks, then one (Strip...Delimiter) or every (Strip...Delimiters) leading
// or trailing delimiter removed. The leading forms are meant for names: they make an absolute
// path relative.
std::string StripLeadingPathDelimiter(std::string_view text);
std::string StripTrailingPathDelimiter(std::string_view text);
std::string StripLeadingPathDelimiters(std::string_view text);
std::string StripTrailingPathDelimiters(std::string_view text);
// Trimmed, without delimiters at either end.
std::string StripPathDelimiters(std::string_view text);

// The file name without its extension (the last "." and what follows) when that "." comes after
// the last delimiter; with a non-empty extension (".dat") only when the name's extension equals
// it ignoring case. Otherwise the name unchanged.
std::string StripFileExt(std::string_view fileName, std::string_view extension);

// The trimmed file name with its extension replaced by newExtension when that extension equals
// oldExtension ignoring case, otherwise with newExtension appended ("DATI" with ".dat" and ".dat"
// gives "DATI.dat").
std::string ReplaceFileExt(std::string_view fileName, std::string_view oldExtension,
                           std::string_view newExtension);

// The file-name part of the path (what follows the last delimiter), through StripFileExt.
std::string ExtractFileNameNoExt(std::string_view path, std::string_view extension);

// True when the database name is a folder path rather than a name: it holds ":", "/" or "\".
bool ContainsPath(std::string_view databaseName);

// True for the in-memory database: the name without blanks and delimiters around it equals
// "Memory" in any case ("\memory\", "/MEMORY/", "Memory").
bool IsMemoryDatabaseName(std::string_view name);

}  // namespace arca
