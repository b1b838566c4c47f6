// Locale-dependent comparison and case mapping of 8-bit (Windows-1252) engine text, and the
// packing of Windows locale ids.
//
// Every comparison or case change of table data goes through these routines. Locale id 0 means
// plain byte order and the default case mapping. Other locale ids use the engine-owned tables of
// locale_tables.h (generated once from ICU and committed), so the order stored in index files never
// depends on the machine's locales or ICU version. No ICU is linked at run time.
//
// The comparison stands in for the Windows string comparison with string sort and non-spacing
// marks ignored (case ignored on request):
//   - Each byte stands for zero or more collation elements: control characters, the soft hyphen
//     and the unassigned bytes for none (they are ignored), most characters for one, expansions
//     for more (ß = s s, æ = a e, œ = o e, … = . . ., ¼ = 1 ⁄ 4; in the German phone-book order
//     ä = a e, ö = o e, ü = u e). Two-byte contractions collate as one unit: ch and ll in the
//     Spanish traditional order, aa (= å) in Danish and Norwegian, l· (the Catalan middle dot,
//     ignored after l) everywhere.
//   - Level 1 compares the primary weights of the two element streams: letters regardless of
//     accents and case, with spaces, punctuation and symbols as sortable characters before digits
//     and digits before letters (string sort: the hyphen and the apostrophe are not ignored). A
//     stream that is a prefix of the other sorts first.
//   - Level 2, reached only when all primaries are equal, compares the tertiary weights: case
//     (lower case first) and variant forms (² after 2, ª after a). Accents are never compared, so
//     "é" equals "e" and "É" equals "E".
//   - Ignoring case means comparing both strings after upper-casing them by the locale's case map,
//     byte by byte, so ignore-case equality is exactly equality of the upper-cased strings.
// Weights come from ICU's collation of each locale (CLDR data) at the generation: primary weights
// and case/tertiary weights of the elements that carry a primary weight, variable characters
// non-ignorable. The generator checks the tables against ICU's collator over every pair of
// single bytes and many random strings.
//
// Known limits: accents are never a tie-breaker (as with non-spacing marks ignored), so strings
// that differ only in accents are equal; the orders are ICU's, which differ from Windows in details
// (the relative order of some symbols, v and w being separate letters in Swedish and Finnish);
// contractions longer than two bytes are not modelled (none occurs in these locales); case
// mapping is one byte to one byte, so a character whose other case is missing from Windows-1252
// or is longer (ß, µ) stays unchanged; a locale id the engine has no tables for compares and maps
// case as locale 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace arca {

// Compares two NUL-terminated strings: -1, 0 or 1. maxChars 0 compares the whole strings, a value
// above 0 the first min(length, maxChars) characters of each. With locale id 0 (or a locale the
// engine has no tables for) the bytes are compared unsigned, the terminator included, after
// upper-casing with the default case map when case is ignored. A null pointer is an empty string.
int LocaleCompareStr(int32_t localeID, const char* first, const char* second, int32_t maxChars,
                     bool ignoreCase);

// Compares two single characters by the locale's sort order, case kept, non-spacing marks ignored
// (unsigned byte order for locale 0).
int CompareLocaleChars(int32_t localeID, char first, char second);

// The locale that stands for the user's default locale: Italian (Italy).
constexpr int32_t UserDefaultLocaleID = 0x0410;

// Case-insensitive comparison by the user's default locale: names of tables, databases, sessions,
// aliases and file extensions. Strings that the locale comparison with case ignored finds equal are
// ordered by their upper-cased bytes, so only strings that are equal once upper-cased compare equal
// ("Città" and "Citta" are different names). A total order.
int CompareTextInsensitive(std::string_view first, std::string_view second);

// In-place case mapping of a NUL-terminated string or of a whole std::string, one byte to one
// byte by the locale's case map (the default map for locale 0 or an unknown locale).
void LocaleUpperCase(int32_t localeID, char* text);
void LocaleLowerCase(int32_t localeID, char* text);
void LocaleUpperCase(int32_t localeID, std::string& text);
void LocaleLowerCase(int32_t localeID, std::string& text);

// Locale ids: sort id in the high 16 bits, language id in the low 16 bits.
int32_t MakeLocaleID(uint16_t langID, uint16_t sortID);
// Language ids: sub-language shifted left by 10, OR the primary language's low 8 bits, within
// 18 bits.
uint32_t MakeLangID(uint32_t primaryLanguage, uint32_t subLanguage);
uint32_t PrimaryLangID(uint32_t langID);  // bits 0 to 9
uint32_t SubLangID(uint32_t langID);      // bits 10 to 15

// The engine has comparison and case tables for the locale id (0 is not such a locale).
bool IsLocaleInstalled(int32_t localeID);

}  // namespace arca
