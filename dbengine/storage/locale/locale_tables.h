// The engine's own locale data: for every supported Windows locale, the collation weights and the
// case maps of the 256 Windows-1252 bytes, its display name and abbreviation, and its number and
// date formats. The data (locale_tables.cpp) is generated once with ICU by tools/collation_gen
// (scripts/generate_locale_tables.sh) and committed: index files store the order these tables give,
// so regenerating them with other weights changes the order of existing indexes and must be a
// deliberate step. All texts are Windows-1252.
#pragma once

#include <cstdint>

namespace arca {

// A collation element: the primary rank in bits 8 and up (never 0), the tertiary rank (case and
// variant, lower case first) in bits 0 to 7. Ranks are local to one collation. A stream of
// elements compares primary ranks first and tertiary ranks only when all primaries are equal.
//
// An entry of TLocaleCollation::Weights is one of:
//   0                         the byte is ignorable (no element);
//   below CollationSpecial    the byte's single element;
//   CollationSpecial | ...    ElementCount(entry) elements at Elements[ElementIndex(entry)]
//                             (an expansion such as ß = s s), with CollationContractionStart set
//                             when the byte can start a two-byte contraction, the first of whose
//                             contractions is Contractions[ContractionIndex(entry)].
constexpr uint32_t CollationSpecial = 0x80000000u;
constexpr uint32_t CollationContractionStart = 0x40000000u;
constexpr uint32_t ElementIndex(uint32_t entry) {
  return entry & 0xFFFFu;
}
constexpr uint32_t ElementCount(uint32_t entry) {
  return (entry >> 16) & 0xFFu;
}
constexpr uint32_t ContractionIndex(uint32_t entry) {
  return (entry >> 24) & 0x3Fu;
}

// A two-byte sequence that collates as one unit (Spanish traditional ch and ll, Danish aa).
struct TCollationContraction {
  uint8_t First;
  uint8_t Second;
  uint16_t ElementIndex;  // into TLocaleCollation::Elements
  uint8_t ElementCount;
};

struct TLocaleCollation {
  uint32_t Weights[256];
  const uint32_t* Elements;
  const TCollationContraction* Contractions;  // sorted by First, then Second
  int32_t ContractionCount;
};

// The number and date formats of a locale, in the form of the Windows locale items. Date and time
// pictures use the Windows letters (d dd ddd dddd, M MM MMM MMMM, yyyy) with literal text in
// single quotes.
struct TLocaleFormats {
  const char* CurrencyString;  // the currency symbol; empty when the region has no currency
  int8_t CurrencyFormat;       // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  int8_t NegCurrFormat;        // 0 "($1)", 1 "-$1", 2 "$-1", 3 "$1-", 4 "(1$)", 5 "-1$", 6 "1-$",
                               // 7 "1$-", 8 "-1 $", 9 "-$ 1", 10 "1 $-", 11 "$ 1-", 12 "$ -1",
                               // 13 "1- $", 14 "($ 1)", 15 "(1 $)"
  int8_t CurrencyDecimals;
  const char* ThousandSeparator;
  const char* DecimalSeparator;
  const char* DateSeparator;
  const char* ShortDateFormat;
  const char* LongDateFormat;
  const char* TimeSeparator;
  const char* TimeAMString;
  const char* TimePMString;
  bool TimeLeadingZero;  // hours shown with two digits
  bool TimeTwentyFourHour;
  const char* ShortMonthNames[12];  // January first
  const char* LongMonthNames[12];
  const char* ShortDayNames[7];  // Sunday first
  const char* LongDayNames[7];
};

// One supported locale, sorted by LocaleID (the Windows form: language id in the low 16 bits,
// sort id above).
struct TLocaleTableEntry {
  int32_t LocaleID;
  const TLocaleCollation* Collation;
  const uint8_t* UpperCase;  // 256 bytes: a byte's upper-case byte (itself when it has none)
  const uint8_t* LowerCase;
  const char* Name;       // English display name, "Italian (Italy)"
  const char* ShortName;  // three-letter abbreviation, "ITA"
  const TLocaleFormats* Formats;
};

extern const TLocaleTableEntry LocaleTable[];
extern const int32_t LocaleTableCount;

// A hash of the locale ids for the lookup: LocaleTableSlots[LocaleSlot(id)] holds the index + 1
// of the id's entry, or of another id's (then the next slot, round the table, is tried), or 0
// when the id has no entry.
constexpr uint32_t LocaleSlotCount = 256;
constexpr uint32_t LocaleSlot(int32_t localeID) {
  return (uint32_t(localeID) * 2654435761u) >> 24;
}
extern const uint8_t LocaleTableSlots[LocaleSlotCount];

// The locale-independent case maps of locale id 0.
extern const uint8_t DefaultUpperCase[256];
extern const uint8_t DefaultLowerCase[256];

// The entry of a locale id, or nullptr when the engine has no tables for it.
const TLocaleTableEntry* FindLocaleTableEntry(int32_t localeID);

}  // namespace arca
