// The engine's plain string routines on 8-bit text, in two forms:
// - counted strings (std::string), positions from 1, out-of-range parts cut away;
// - NUL-terminated buffers, the working buffers of the SQL and filter functions (LEFT, RIGHT,
//   REPEAT, POS, OCCURS, REPLACE, TRIM). The caller sizes every output buffer for the result and
//   its terminator; an output may be the input buffer itself where a routine says so, and must
//   not otherwise overlap an input.
// The engine's code page has one byte per character, so every position is a byte position.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace arca {

// --- Counted strings ---

// The text extended with c on the left (PadLeft) or right (PadRight) up to length characters; a
// text already that long comes back unchanged.
std::string PadLeft(std::string_view text, int32_t length, char c);
std::string PadRight(std::string_view text, int32_t length, char c);

// count copies of the text joined; empty for count 0 or less.
std::string ReplicateStr(std::string_view text, int32_t count);

// The first / last count characters (the whole text when it is shorter, empty for count <= 0).
std::string LeftOfStr(std::string_view text, int32_t count);
std::string RightOfStr(std::string_view text, int32_t count);

// The characters at positions position .. position + count - 1 that lie within the text.
std::string SubStr(std::string_view text, int32_t position, int32_t count);

// 1-based position of the first / last occurrence of part in text; 0 when absent or when part is
// empty.
int32_t PosOfStr(std::string_view part, std::string_view text);
int32_t LastPos(std::string_view part, std::string_view text);

// Returns the part of text before the first delimiter and leaves in text what follows that
// delimiter; without a delimiter the whole text is returned and text becomes empty.
std::string SplitFirst(std::string& text, char delimiter);

// The text without any CR or LF.
std::string RemoveLineBreaks(std::string_view text);

// For quote ' or ", every doubled pair of that character becomes one; for any other character
// (an unquoted text) every doubled ' and every doubled " becomes one. Pairs are taken from the end
// of the text, so a run of three quotes keeps two.
std::string RemoveDoubledQuotes(char quote, std::string_view text);

// An SQL string literal for the text: quoted, with each ' doubled. A character below #32 is written
// outside the quotes as +#<code>, the literal closed before it and reopened with +' after it, so
// "a", CR, LF, "b" gives 'a'+#13+#10+'b' and a text ending in such a character ends with its code.
// The empty text gives ''.
std::string SQLQuotedStr(std::string_view text);

// --- NUL-terminated buffers ---

// Remove every leading, trailing or both leading and trailing occurrence of c, in place.
void StrTrimLeft(char* text, char c);
void StrTrimRight(char* text, char c);
void StrTrimBoth(char* text, char c);

// At most the first count characters of text (LEFT). out may be text.
void StrLeftPart(const char* text, int32_t count, char* out);

// The last count characters when the text has at least count, otherwise the empty text; a
// negative count gives the empty text (RIGHT). out may be text.
void StrRightPart(const char* text, int32_t count, char* out);

// count copies of text; a count of 1 or less gives one copy (REPEAT). out may be text.
void StrReplicate(const char* text, int32_t count, char* out);

// 1-based position of the first occurrence of part in text, 0 when absent or part is empty (POS).
int32_t StrPosition(const char* part, const char* text);

// Number of non-overlapping occurrences of part, counted left to right; 0 for an empty part
// (OCCURS).
int32_t StrOccurrences(const char* part, const char* text);

// Length of text once every non-overlapping occurrence of search is replaced, to size the output
// of StrReplaceAll.
int64_t StrReplacedLength(const char* search, const char* replacement, const char* text);

// text with every non-overlapping occurrence of search, left to right, replaced (REPLACE). An
// empty search, or a search equal to the replacement, gives a plain copy.
void StrReplaceAll(const char* search, const char* replacement, const char* text, char* out);

}  // namespace arca
