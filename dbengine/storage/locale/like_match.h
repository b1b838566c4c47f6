// Pattern matching: the SQL and filter LIKE operator on NUL-terminated texts, and the wildcard
// masks of file names.
//
// The engine's code page (Windows-1252) has one byte per character and no double-byte lead bytes,
// so a character is always a single byte here.
#pragma once

#include <cstdint>
#include <string_view>

namespace arca {

// LIKE: "%" matches any run of characters, "_" any one character, and the escape character (none
// when '\0') makes the next pattern character literal. Characters compare by CompareLikeChars.
// On a mismatch the match resumes at the last "%" with the value one character further on. A rest
// of the pattern that equals "%" by LocaleCompareStr (case kept) matches whatever is left, even
// nothing; any other rest, "%%" included, needs the value to go on, so "a" LIKE "a%%" is false
// while "ab" LIKE "a%%" is true. A pattern ending in a lone escape character matches nothing.
bool StrLikeMatch(int32_t localeID, const char* value, const char* pattern, char escape);

// The character after the one text points at; the terminator itself is never stepped over.
inline const char* NextLikeChar(const char* text) {
  return *text == '\0' ? text : text + 1;
}

// The locale's sort comparison of a value and a pattern character, case kept and non-spacing
// marks ignored (so "e" and an accented "e" are equal); unsigned byte order for locale 0.
// Returns -1, 0 or 1.
int CompareLikeChars(int32_t localeID, char valueChar, char patternChar);

// File-name masks: without sqlWildcards "*" matches any run of characters; with it "%" does and
// "_" matches one character. A pattern that is exactly the run wildcard matches anything; an empty
// value matches only an empty pattern (so "" does not match "**"); where the rest of the pattern
// starts with the escape text (none when empty) and a character follows it, that character must
// equal the value's next one. Characters compare by the user's default locale ignoring case, or
// byte for byte when caseSensitive. A run wildcard tries to match nothing first, then one more
// value character.
bool WildcardMatch(std::string_view value, std::string_view pattern, bool sqlWildcards,
                   std::string_view escape, bool caseSensitive);

}  // namespace arca
