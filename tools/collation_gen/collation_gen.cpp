// Generates dbengine/storage/locale/locale_tables.cpp: the collation weights and case maps of the
// 256 Windows-1252 bytes for every locale the engine supports, with each locale's display name,
// abbreviation and number and date formats, derived once from ICU.
//
// Collation model (what the engine's comparison routine evaluates, see locale_compare.h): each byte
// (or two-byte contraction) stands for a short list of collation elements; an element is the
// byte's ICU primary weight and its ICU tertiary weight with case bits (lower case first), taken
// from the ICU collation elements of the character that carry a primary weight, with variable
// characters non-ignorable. Secondary weights (accents) are dropped. Primaries and tertiaries are
// replaced by their ranks among the weights that occur in the locale, so the tables are small.
//
// Before writing anything the tool checks the tables against ICU: every pair of single bytes and
// many random strings must compare exactly as ICU's collator does at primary strength, and where
// ICU's secondary strength finds two strings equal the tertiary result must agree as well.
//
// Formats (TLocaleFormats): ICU's number symbols, currency and its standard currency pattern,
// short and full date patterns (years always four digits, as in Windows short dates), medium time
// pattern, AM/PM marks and stand-alone month and day names, turned into the Windows items and
// Windows-1252 text. A text that Windows-1252 cannot hold stops the tool, except a currency symbol,
// which is then replaced by the ISO currency code.
//
// Usage: collation_gen OUTPUT.cpp
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/ucurr.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/uvernum.h>

#include "../../dbengine/storage/locale/locale_tables.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The supported locales: Windows locale id (language id in the low 16 bits, sort id above), the
// ICU locale, the ICU collation variant ("" for the locale's standard order), the Windows
// three-letter abbreviation of the locale, and its display name where the Windows name differs
// from ICU's English display name (nullptr: ICU's name).
struct TLocaleSpec {
  int32_t LocaleID;
  const char* IcuLocale;
  const char* Collation;
  const char* ShortName;
  const char* Name;
};

const TLocaleSpec LocaleSpecs[] = {
    {0x0436, "af_ZA", "", "AFK", nullptr},                          // Afrikaans
    {0x042D, "eu_ES", "", "EUQ", nullptr},                          // Basque
    {0x0403, "ca_ES", "", "CAT", nullptr},                          // Catalan
    {0x0406, "da_DK", "", "DAN", nullptr},                          // Danish
    {0x0413, "nl_NL", "", "NLD", nullptr},                          // Dutch (Netherlands)
    {0x0813, "nl_BE", "", "NLB", nullptr},                          // Dutch (Belgium)
    {0x0409, "en_US", "", "ENU", nullptr},                          // English (United States)
    {0x0809, "en_GB", "", "ENG", nullptr},                          // English (United Kingdom)
    {0x0C09, "en_AU", "", "ENA", nullptr},                          // English (Australia)
    {0x1009, "en_CA", "", "ENC", nullptr},                          // English (Canada)
    {0x1409, "en_NZ", "", "ENZ", nullptr},                          // English (New Zealand)
    {0x1809, "en_IE", "", "ENI", nullptr},                          // English (Ireland)
    {0x1C09, "en_ZA", "", "ENS", nullptr},                          // English (South Africa)
    {0x2009, "en_JM", "", "ENJ", nullptr},                          // English (Jamaica)
    {0x2409, "en_029", "", "ENB", nullptr},                         // English (Caribbean)
    {0x2809, "en_BZ", "", "ENL", nullptr},                          // English (Belize)
    {0x2C09, "en_TT", "", "ENT", "English (Trinidad and Tobago)"},  // English (Trinidad and Tobago)
    {0x3009, "en_ZW", "", "ENW", nullptr},                          // English (Zimbabwe)
    {0x3409, "en_PH", "", "ENP", nullptr},                          // English (Philippines)
    {0x4009, "en_IN", "", "ENN", nullptr},                          // English (India)
    {0x4409, "en_MY", "", "ENM", nullptr},                          // English (Malaysia)
    {0x4809, "en_SG", "", "ENE", nullptr},                          // English (Singapore)
    {0x0438, "fo_FO", "", "FOS", nullptr},                          // Faroese
    {0x040B, "fi_FI", "", "FIN", nullptr},                          // Finnish
    {0x040C, "fr_FR", "", "FRA", nullptr},                          // French (France)
    {0x080C, "fr_BE", "", "FRB", nullptr},                          // French (Belgium)
    {0x0C0C, "fr_CA", "", "FRC", nullptr},                          // French (Canada)
    {0x100C, "fr_CH", "", "FRS", nullptr},                          // French (Switzerland)
    {0x140C, "fr_LU", "", "FRL", nullptr},                          // French (Luxembourg)
    {0x180C, "fr_MC", "", "FRM", nullptr},                          // French (Monaco)
    {0x0456, "gl_ES", "", "GLC", nullptr},                          // Galician
    {0x0407, "de_DE", "", "DEU", nullptr},                          // German (Germany)
    {0x10407, "de_DE", "phonebook", "DEP",
     "German (German Phone Book)"},         // German (Germany), phone-book order
    {0x0807, "de_CH", "", "DES", nullptr},  // German (Switzerland)
    {0x0C07, "de_AT", "", "DEA", nullptr},  // German (Austria)
    {0x1007, "de_LU", "", "DEL", nullptr},  // German (Luxembourg)
    {0x1407, "de_LI", "", "DEC", nullptr},  // German (Liechtenstein)
    {0x040F, "is_IS", "", "ISL", nullptr},  // Icelandic
    {0x0421, "id_ID", "", "IND", nullptr},  // Indonesian
    {0x0410, "it_IT", "", "ITA", nullptr},  // Italian (Italy)
    {0x0810, "it_CH", "", "ITS", nullptr},  // Italian (Switzerland)
    {0x043E, "ms_MY", "", "MSL", nullptr},  // Malay (Malaysia)
    {0x083E, "ms_BN", "", "MSB", nullptr},  // Malay (Brunei)
    {0x0414, "nb_NO", "", "NOR", nullptr},  // Norwegian (Bokmal)
    {0x0814, "nn_NO", "", "NON", nullptr},  // Norwegian (Nynorsk)
    {0x0416, "pt_BR", "", "PTB", nullptr},  // Portuguese (Brazil)
    {0x0816, "pt_PT", "", "PTG", nullptr},  // Portuguese (Portugal)
    {0x040A, "es_ES", "traditional", "ESP",
     "Spanish (Spain, Traditional Sort)"},  // Spanish (Spain), traditional sort
    {0x0C0A, "es_ES", "", "ESN",
     "Spanish (Spain, International Sort)"},  // Spanish (Spain), modern sort
    {0x080A, "es_MX", "", "ESM", nullptr},    // Spanish (Mexico)
    {0x100A, "es_GT", "", "ESG", nullptr},    // Spanish (Guatemala)
    {0x140A, "es_CR", "", "ESC", nullptr},    // Spanish (Costa Rica)
    {0x180A, "es_PA", "", "ESA", nullptr},    // Spanish (Panama)
    {0x1C0A, "es_DO", "", "ESD", nullptr},    // Spanish (Dominican Republic)
    {0x200A, "es_VE", "", "ESV", nullptr},    // Spanish (Venezuela)
    {0x240A, "es_CO", "", "ESO", nullptr},    // Spanish (Colombia)
    {0x280A, "es_PE", "", "ESR", nullptr},    // Spanish (Peru)
    {0x2C0A, "es_AR", "", "ESS", nullptr},    // Spanish (Argentina)
    {0x300A, "es_EC", "", "ESF", nullptr},    // Spanish (Ecuador)
    {0x340A, "es_CL", "", "ESL", nullptr},    // Spanish (Chile)
    {0x380A, "es_UY", "", "ESY", nullptr},    // Spanish (Uruguay)
    {0x3C0A, "es_PY", "", "ESZ", nullptr},    // Spanish (Paraguay)
    {0x400A, "es_BO", "", "ESB", nullptr},    // Spanish (Bolivia)
    {0x440A, "es_SV", "", "ESE", nullptr},    // Spanish (El Salvador)
    {0x480A, "es_HN", "", "ESH", nullptr},    // Spanish (Honduras)
    {0x4C0A, "es_NI", "", "ESI", nullptr},    // Spanish (Nicaragua)
    {0x500A, "es_PR", "", "ESU", nullptr},    // Spanish (Puerto Rico)
    {0x540A, "es_US", "", "EST", nullptr},    // Spanish (United States)
    {0x0441, "sw_KE", "", "SWK", nullptr},    // Swahili
    {0x041D, "sv_SE", "", "SVE", nullptr},    // Swedish (Sweden)
    {0x081D, "sv_FI", "", "SVF", nullptr},    // Swedish (Finland)
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "collation_gen: %s\n", message.c_str());
  std::exit(1);
}

void Check(UErrorCode status, const std::string& what) {
  if (U_FAILURE(status)) Fail(what + ": " + u_errorName(status));
}

// Windows-1252 to Unicode; the five unassigned bytes map to the C1 controls of the same value.
const char16_t Cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t ByteToUnicode(uint8_t b) {
  return b >= 0x80 && b < 0xA0 ? Cp1252High[b - 0x80] : char16_t(b);
}

// The byte of a code point, or -1 when Windows-1252 has none.
int UnicodeToByte(UChar32 c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (int i = 0; i < 32; ++i)
    if (Cp1252High[i] == c) return 0x80 + i;
  return -1;
}

std::u16string BytesToUnicode(const std::string& bytes) {
  std::u16string out;
  for (unsigned char b : bytes) out += ByteToUnicode(b);
  return out;
}

// An ICU collation element put back together from the iterator's 32-bit halves.
struct TRawElement {
  uint32_t Primary = 0;
  uint32_t Tertiary = 0;  // case bits and tertiary weight
  bool operator==(const TRawElement&) const = default;
};

// The elements of a text that carry a primary weight, in order.
std::vector<TRawElement> PrimaryElements(const UCollator* collator, const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  UCollationElements* it = ucol_openElements(collator, reinterpret_cast<const UChar*>(text.data()),
                                             int32_t(text.size()), &status);
  Check(status, "ucol_openElements");
  std::vector<TRawElement> all;
  for (;;) {
    const int32_t ce = ucol_next(it, &status);
    Check(status, "ucol_next");
    if (ce == UCOL_NULLORDER) break;
    const uint32_t u = uint32_t(ce);
    if ((u & 0xC0) == 0xC0) {  // continuation: the low halves of the previous element
      if (all.empty()) Fail("continuation without an element");
      all.back().Primary |= u >> 16;
      all.back().Tertiary |= u & 0x3F;
    } else if (u != 0) {
      all.push_back({u & 0xFFFF0000u, (u & 0xFF) << 8});
    }
  }
  ucol_closeElements(it);
  std::vector<TRawElement> out;
  for (const TRawElement& e : all)
    if (e.Primary != 0) out.push_back(e);
  return out;
}

struct TRawContraction {
  uint8_t First, Second;
  std::vector<TRawElement> Elements;
};

// The generated form of one collation.
struct TCollationTables {
  std::array<uint32_t, 256> Weights{};
  std::vector<uint32_t> Elements;
  std::vector<TRawContraction> RawContractions;  // with ranked elements below
  struct TContraction {
    uint8_t First, Second;
    uint16_t Index;
    uint8_t Count;
    bool operator==(const TContraction&) const = default;
  };
  std::vector<TContraction> Contractions;
  std::array<std::vector<uint32_t>, 256> ByteElements;  // ranked, for the reference comparison
  std::map<std::pair<uint8_t, uint8_t>, std::vector<uint32_t>> ContractionElements;

  bool SameData(const TCollationTables& o) const {
    return Weights == o.Weights && Elements == o.Elements && Contractions == o.Contractions;
  }
};

std::string IcuLocaleName(const TLocaleSpec& spec) {
  std::string name = spec.IcuLocale;
  if (*spec.Collation) name += std::string("@collation=") + spec.Collation;
  return name;
}

UCollator* OpenCollator(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(name.c_str(), &status);
  Check(status, "ucol_open " + name);
  ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  Check(status, "alternate handling " + name);
  return collator;
}

TCollationTables BuildCollation(const std::string& name) {
  UCollator* collator = OpenCollator(name);
  std::array<std::vector<TRawElement>, 256> raw;
  for (int b = 1; b < 256; ++b)
    raw[b] = PrimaryElements(collator, std::u16string(1, ByteToUnicode(b)));

  TCollationTables t;
  UErrorCode status = U_ZERO_ERROR;
  USet* contractions = uset_openEmpty();
  USet* expansions = uset_openEmpty();
  ucol_getContractionsAndExpansions(collator, contractions, expansions, true, &status);
  Check(status, "contractions of " + name);
  for (int32_t i = 0, n = uset_getItemCount(contractions); i < n; ++i) {
    UChar buffer[32];
    UChar32 start, end;
    status = U_ZERO_ERROR;
    const int32_t length = uset_getItem(contractions, i, &start, &end, buffer, 32, &status);
    Check(status, "contraction item of " + name);
    if (length <= 0) continue;  // a range of code points, not a string
    std::string bytes;
    for (int32_t k = 0; k < length; ++k) {
      const int b = UnicodeToByte(buffer[k]);
      if (b <= 0) {
        bytes.clear();
        break;
      }
      bytes += char(b);
    }
    if (bytes.empty()) continue;
    std::vector<TRawElement> elements = PrimaryElements(collator, BytesToUnicode(bytes));
    std::vector<TRawElement> separate;
    for (unsigned char b : bytes) separate.insert(separate.end(), raw[b].begin(), raw[b].end());
    if (elements == separate) continue;  // collates like its characters: nothing to record
    if (bytes.size() != 2)
      Fail(name + ": a contraction of " + std::to_string(bytes.size()) + " bytes is not supported");
    t.RawContractions.push_back({uint8_t(bytes[0]), uint8_t(bytes[1]), elements});
  }
  uset_close(contractions);
  uset_close(expansions);
  ucol_close(collator);

  // Ranks of the weights that occur.
  std::set<uint32_t> primaries, tertiaries;
  auto collect = [&](const std::vector<TRawElement>& list) {
    for (const TRawElement& e : list) {
      primaries.insert(e.Primary);
      tertiaries.insert(e.Tertiary);
    }
  };
  for (const auto& list : raw) collect(list);
  for (const auto& c : t.RawContractions) collect(c.Elements);
  if (tertiaries.size() > 255) Fail(name + ": too many tertiary weights");
  // Ranks stay below bit 30, so that an element never looks like a special entry.
  if (primaries.size() > 0x3FFFFF) Fail(name + ": too many primary weights");
  std::map<uint32_t, uint32_t> primaryRank, tertiaryRank;
  for (uint32_t p : primaries) primaryRank.emplace(p, uint32_t(primaryRank.size() + 1));
  for (uint32_t w : tertiaries) tertiaryRank.emplace(w, uint32_t(tertiaryRank.size() + 1));
  auto ranked = [&](const std::vector<TRawElement>& list) {
    std::vector<uint32_t> out;
    for (const TRawElement& e : list)
      out.push_back(primaryRank.at(e.Primary) << 8 | tertiaryRank.at(e.Tertiary));
    return out;
  };
  auto pool = [&](const std::vector<uint32_t>& list) {
    // Reuse an identical run already in the pool.
    auto found = std::search(t.Elements.begin(), t.Elements.end(), list.begin(), list.end());
    const size_t index = found != t.Elements.end() || list.empty()
                             ? size_t(found - t.Elements.begin())
                             : t.Elements.size();
    if (found == t.Elements.end()) t.Elements.insert(t.Elements.end(), list.begin(), list.end());
    if (index > 0xFFFF || list.size() > 0xFF) Fail("element pool overflow");
    return uint32_t(index);
  };

  std::sort(t.RawContractions.begin(), t.RawContractions.end(), [](const auto& a, const auto& b) {
    return a.First != b.First ? a.First < b.First : a.Second < b.Second;
  });
  std::map<uint8_t, uint32_t> starts;  // byte -> index of its first contraction
  for (const auto& c : t.RawContractions) {
    const std::vector<uint32_t> list = ranked(c.Elements);
    t.ContractionElements[{c.First, c.Second}] = list;
    starts.emplace(c.First, uint32_t(t.Contractions.size()));
    t.Contractions.push_back({c.First, c.Second, uint16_t(pool(list)), uint8_t(list.size())});
  }
  if (t.Contractions.size() > 64) Fail(name + ": too many contractions");
  for (int b = 1; b < 256; ++b) {
    const std::vector<uint32_t> list = ranked(raw[b]);
    t.ByteElements[b] = list;
    if (list.size() == 1 && !starts.count(uint8_t(b))) {
      t.Weights[b] = list[0];
    } else if (list.empty() && !starts.count(uint8_t(b))) {
      t.Weights[b] = 0;
    } else {
      const auto start = starts.find(uint8_t(b));
      t.Weights[b] =
          arca::CollationSpecial | uint32_t(list.size()) << 16 | pool(list) |
          (start == starts.end() ? 0 : arca::CollationContractionStart | start->second << 24);
    }
  }
  return t;
}

// The reference comparison of the model: elements of whole strings, then level by level.
std::vector<uint32_t> ModelElements(const TCollationTables& t, const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size(); ++i) {
    const uint8_t b = uint8_t(s[i]);
    if (i + 1 < s.size()) {
      auto c = t.ContractionElements.find({b, uint8_t(s[i + 1])});
      if (c != t.ContractionElements.end()) {
        out.insert(out.end(), c->second.begin(), c->second.end());
        ++i;
        continue;
      }
    }
    out.insert(out.end(), t.ByteElements[b].begin(), t.ByteElements[b].end());
  }
  return out;
}

int Sign(int v) {
  return (v > 0) - (v < 0);
}

int ModelCompare(const TCollationTables& t, const std::string& a, const std::string& b,
                 bool primaryOnly) {
  const std::vector<uint32_t> x = ModelElements(t, a), y = ModelElements(t, b);
  for (size_t i = 0; i < std::min(x.size(), y.size()); ++i)
    if ((x[i] >> 8) != (y[i] >> 8)) return (x[i] >> 8) < (y[i] >> 8) ? -1 : 1;
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  if (primaryOnly) return 0;
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

int IcuCompare(const UCollator* collator, const std::string& a, const std::string& b) {
  const std::u16string x = BytesToUnicode(a), y = BytesToUnicode(b);
  return Sign(ucol_strcoll(collator, reinterpret_cast<const UChar*>(x.data()), int32_t(x.size()),
                           reinterpret_cast<const UChar*>(y.data()), int32_t(y.size())));
}

std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char b : s) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, b >= 0x20 && b < 0x7F ? "%c" : "\\x%02X", b);
    out += buffer;
  }
  return out;
}

// Random strings that exercise letters, accents, case, contractions and symbols.
std::string RandomText(std::mt19937& rng) {
  static const std::string pool =
      "aAbBcCdDeEhHlLnNoOsSuUvVwWyYzZ "
      "\xC0\xC1\xC2\xC4\xC5\xC6\xC7\xC8\xC9\xD1\xD6\xD8\xDC\xDF\xE0\xE1"
      "\xE4\xE5\xE6\xE7\xE8\xE9\xF0\xF1\xF6\xF8\xFC\xFE\xFF\x8A\x8C\x9A\x9C\xB7-'.0129";
  std::string s;
  for (int n = int(rng() % 7); n > 0; --n)
    s += rng() % 5 == 0 ? char(1 + rng() % 255) : pool[rng() % pool.size()];
  return s;
}

std::string Mutate(std::string s, std::mt19937& rng) {
  const std::string other = RandomText(rng);
  const char c = other.empty() ? 'a' : other[0];
  const size_t at = s.empty() ? 0 : rng() % s.size();
  switch (rng() % 4) {
    case 0:
      if (!s.empty()) s[at] = c;
      break;
    case 1: {  // the other case of a letter (ASCII and Latin-1 letters differ by 0x20)
      if (s.empty()) break;
      const unsigned char b = s[at];
      if (std::isalpha(b) || (b >= 0xC0 && b != 0xD7 && b != 0xF7 && b != 0xDF && b != 0xFF))
        s[at] = char(b ^ 0x20);
      break;
    }
    case 2:
      s.insert(s.begin() + at, c);
      break;
    default:
      if (!s.empty()) s.erase(s.begin() + at);
  }
  return s;
}

// Checks the tables against ICU; fails on any primary difference.
void Verify(const std::string& name, const TCollationTables& t) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* primary = OpenCollator(name);
  ucol_setStrength(primary, UCOL_PRIMARY);
  UCollator* secondary = OpenCollator(name);
  ucol_setStrength(secondary, UCOL_SECONDARY);
  UCollator* tertiary = OpenCollator(name);
  ucol_setStrength(tertiary, UCOL_TERTIARY);
  ucol_setAttribute(tertiary, UCOL_CASE_FIRST, UCOL_LOWER_FIRST, &status);
  Check(status, "case first " + name);

  long pairs = 0, tertiaryPairs = 0;
  auto check = [&](const std::string& a, const std::string& b) {
    ++pairs;
    const int ours = ModelCompare(t, a, b, true);
    if (ours != IcuCompare(primary, a, b))
      Fail(name + ": primary order differs from ICU for \"" + Printable(a) + "\" and \"" +
           Printable(b) + "\"");
    if (ours == 0 && IcuCompare(secondary, a, b) == 0) {
      ++tertiaryPairs;
      if (ModelCompare(t, a, b, false) != IcuCompare(tertiary, a, b))
        Fail(name + ": tertiary order differs from ICU for \"" + Printable(a) + "\" and \"" +
             Printable(b) + "\"");
    }
  };
  for (int x = 1; x < 256; ++x)
    for (int y = 1; y < 256; ++y) check(std::string(1, char(x)), std::string(1, char(y)));
  std::mt19937 rng(20240611);
  for (int i = 0; i < 200000; ++i) {
    const std::string a = RandomText(rng);
    check(a, i % 2 ? RandomText(rng) : Mutate(a, rng));
  }
  ucol_close(primary);
  ucol_close(secondary);
  ucol_close(tertiary);
  std::fprintf(stderr, "%-28s %ld pairs agree with ICU (%ld also at tertiary strength)\n",
               name.c_str(), pairs, tertiaryPairs);
}

// Upper- or lower-case map of a locale: a byte's single-character mapping when it is a byte again,
// otherwise the byte itself, so that mapping never changes a string's length.
std::array<uint8_t, 256> CaseMap(const char* locale, bool upper) {
  std::array<uint8_t, 256> map{};
  for (int b = 0; b < 256; ++b) {
    const UChar source = ByteToUnicode(uint8_t(b));
    UChar dest[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = upper ? u_strToUpper(dest, 8, &source, 1, locale, &status)
                                 : u_strToLower(dest, 8, &source, 1, locale, &status);
    Check(status, "case mapping");
    const int mapped = length == 1 ? UnicodeToByte(dest[0]) : -1;
    map[b] = uint8_t(mapped >= 0 ? mapped : b);
  }
  return map;
}

// --- Names and formats ---

// A UTF-16 text as Windows-1252, or nothing when a character has no byte. The no-break spaces
// (U+00A0 and the narrow U+202F) become the no-break space 0xA0.
std::optional<std::string> TryToCp1252(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    const int b = c == 0x202F ? 0xA0 : UnicodeToByte(c);
    if (b < 0) return std::nullopt;
    out += char(b);
  }
  return out;
}

std::string ToCp1252(const std::u16string& text, const std::string& what) {
  std::optional<std::string> out = TryToCp1252(text);
  if (!out) Fail(what + " has a character outside Windows-1252");
  return *out;
}

std::u16string FromUtf8(const char* text) {
  std::u16string out(std::strlen(text) * 2 + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &length, text, -1,
                &status);
  Check(status, "UTF-8 text");
  out.resize(length);
  return out;
}

// Reads an ICU text through a routine that fills a buffer and returns the length.
template <typename Read>
std::u16string ReadText(const std::string& what, Read read) {
  UChar buffer[512];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = read(buffer, int32_t(std::size(buffer)), &status);
  Check(status, what);
  if (length >= int32_t(std::size(buffer))) Fail(what + ": text too long");
  return std::u16string(reinterpret_cast<const char16_t*>(buffer), length);
}

bool IsSpace(char16_t c) {
  return c == u' ' || c == 0x00A0 || c == 0x202F;
}

bool IsPatternLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// A date or time pattern cut into fields (runs of one pattern letter) and literal text (quotes
// resolved).
struct TPatternPart {
  char16_t Letter = 0;  // 0 for literal text
  int Count = 0;
  std::u16string Text;
};

std::vector<TPatternPart> ParsePattern(const std::u16string& pattern, const std::string& what) {
  std::vector<TPatternPart> parts;
  auto literal = [&](char16_t c) {
    if (parts.empty() || parts.back().Letter != 0) parts.push_back({});
    parts.back().Text += c;
  };
  for (size_t i = 0; i < pattern.size();) {
    const char16_t c = pattern[i];
    if (c == u'\'') {
      if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
        literal(u'\'');
        i += 2;
        continue;
      }
      for (++i;; ++i) {
        if (i >= pattern.size()) Fail(what + ": unterminated quote");
        if (pattern[i] == u'\'') {
          if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
            literal(u'\'');
            ++i;
            continue;
          }
          ++i;
          break;
        }
        literal(pattern[i]);
      }
    } else if (IsPatternLetter(c)) {
      size_t j = i;
      while (j < pattern.size() && pattern[j] == c) ++j;
      parts.push_back({c, int(j - i), {}});
      i = j;
    } else {
      literal(c);
      ++i;
    }
  }
  return parts;
}

// The Windows date picture of an ICU date pattern. Years are always four digits. A "/" stands for
// the date separator in the engine's date formatting, so it may appear only where it is the
// separator.
std::string DatePicture(const std::u16string& pattern, const std::string& dateSeparator,
                        const std::string& what) {
  std::string out;
  for (const TPatternPart& part : ParsePattern(pattern, what)) {
    if (part.Letter == 0) {
      std::u16string text = part.Text;
      for (char16_t& c : text)
        if (IsSpace(c)) c = u' ';
      const std::string bytes = ToCp1252(text, what);
      if ((bytes.find('/') != std::string::npos && dateSeparator != "/") ||
          bytes.find(':') != std::string::npos)
        Fail(what + ": a separator that is not the date separator");
      bool plain = true;  // characters that a date picture copies as they are
      for (unsigned char b : bytes)
        if (std::isalpha(b) || b >= 0x80 || b == '\'' || b == '"') plain = false;
      if (plain) {
        out += bytes;
      } else {
        if (bytes.find('\'') != std::string::npos) Fail(what + ": apostrophe in literal text");
        out += "'" + bytes + "'";
      }
      continue;
    }
    switch (part.Letter) {
      case u'y':
        out += "yyyy";
        break;
      case u'M':
      case u'L':
        if (part.Count > 4) Fail(what + ": narrow month");
        out += std::string(part.Count, 'M');
        break;
      case u'd':
        if (part.Count > 2) Fail(what + ": day field of " + std::to_string(part.Count));
        out += std::string(part.Count, 'd');
        break;
      case u'E':
      case u'c':
      case u'e':
        if ((part.Letter != u'E' && part.Count < 3) || part.Count > 4)
          Fail(what + ": unsupported weekday field");
        out += part.Count == 4 ? "dddd" : "ddd";
        break;
      default:
        Fail(what + ": unsupported pattern letter " + char(part.Letter));
    }
  }
  return out;
}

// The separator between the first two fields of a pattern whose fields are in `fields`, or
// `fallback` when that text (spaces trimmed) is not one character other than a letter.
std::string FieldSeparator(const std::u16string& pattern, const std::u16string& fields,
                           const char* fallback, const std::string& what) {
  const std::vector<TPatternPart> parts = ParsePattern(pattern, what);
  for (size_t i = 0; i + 2 < parts.size(); ++i) {
    if (parts[i].Letter == 0 || fields.find(parts[i].Letter) == std::u16string::npos) continue;
    if (parts[i + 1].Letter != 0 || fields.find(parts[i + 2].Letter) == std::u16string::npos) break;
    std::u16string text = parts[i + 1].Text;
    while (!text.empty() && IsSpace(text.back())) text.pop_back();
    while (!text.empty() && IsSpace(text.front())) text.erase(text.begin());
    if (text.size() != 1 || IsPatternLetter(text[0])) break;
    return ToCp1252(text, what);
  }
  return fallback;
}

// The currency position of a positive currency pattern's prefix and suffix, as a Windows
// currency format, or of a negative one as a Windows negative currency format.
std::string AffixShape(const std::u16string& affix, const std::string& what) {
  std::string out;
  for (char16_t c : affix) {
    if (c == u'\'') continue;
    if (c == 0x00A4)
      out += '$';
    else if (IsSpace(c))
      out += ' ';
    else if (c == u'-' || c == u'(' || c == u')')
      out += char(c);
    else
      Fail(what + ": unexpected character in a currency pattern");
  }
  return out;
}

void SplitNumberPattern(const std::u16string& pattern, std::u16string& prefix,
                        std::u16string& suffix, const std::string& what) {
  const auto isNumber = [](char16_t c) {
    return c == u'#' || c == u',' || c == u'.' || (c >= u'0' && c <= u'9');
  };
  size_t first = 0;
  while (first < pattern.size() && !isNumber(pattern[first])) ++first;
  size_t last = first;
  while (last < pattern.size() && isNumber(pattern[last])) ++last;
  if (first == pattern.size()) Fail(what + ": currency pattern without digits");
  prefix = pattern.substr(0, first);
  suffix = pattern.substr(last);
}

void CurrencyFormats(const std::u16string& pattern, int& format, int& negativeFormat,
                     const std::string& what) {
  const size_t semicolon = pattern.find(u';');
  std::u16string prefix, suffix;
  SplitNumberPattern(pattern.substr(0, semicolon), prefix, suffix, what);
  static const char* const Positive[] = {"$1", "1$", "$ 1", "1 $"};
  static const char* const Negative[] = {"($1)", "-$1",  "$-1",   "$1-",  "(1$)", "-1$",
                                         "1-$",  "1$-",  "-1 $",  "-$ 1", "1 $-", "$ 1-",
                                         "$ -1", "1- $", "($ 1)", "(1 $)"};
  const auto find = [&](const auto& forms, const std::string& shape) {
    for (size_t i = 0; i < std::size(forms); ++i)
      if (shape == forms[i]) return int(i);
    Fail(what + ": currency pattern of no Windows form (" + shape + ")");
  };
  format = find(Positive, AffixShape(prefix, what) + "1" + AffixShape(suffix, what));
  if (semicolon == std::u16string::npos) {  // the minus sign before the positive prefix
    prefix = u"-" + prefix;
  } else {
    SplitNumberPattern(pattern.substr(semicolon + 1), prefix, suffix, what);
  }
  negativeFormat = find(Negative, AffixShape(prefix, what) + "1" + AffixShape(suffix, what));
}

struct TFormatData {
  std::string CurrencyString;
  int CurrencyFormat = 0;
  int NegCurrFormat = 0;
  int CurrencyDecimals = 2;
  std::string ThousandSeparator, DecimalSeparator, DateSeparator, ShortDateFormat, LongDateFormat,
      TimeSeparator, TimeAMString, TimePMString;
  bool TimeLeadingZero = false;
  bool TimeTwentyFourHour = false;
  std::array<std::string, 12> ShortMonthNames, LongMonthNames;
  std::array<std::string, 7> ShortDayNames, LongDayNames;
  bool operator==(const TFormatData&) const = default;
};

TFormatData BuildFormats(const char* locale) {
  const std::string what = locale;
  TFormatData f;
  UErrorCode status = U_ZERO_ERROR;

  // Currency: the region's currency, its symbol in the locale (the ISO code when Windows-1252
  // cannot hold the symbol) and its digits.
  UChar code[4] = {};
  const int32_t codeLength = ucurr_forLocale(locale, code, 4, &status);
  if (U_SUCCESS(status) && codeLength == 3) {
    UBool isChoice = false;
    int32_t length = 0;
    const UChar* symbol =
        ucurr_getName(code, locale, UCURR_SYMBOL_NAME, &isChoice, &length, &status);
    Check(status, what + ": currency symbol");
    std::optional<std::string> text =
        TryToCp1252(std::u16string(reinterpret_cast<const char16_t*>(symbol), length));
    f.CurrencyString =
        text ? *text : ToCp1252(std::u16string(reinterpret_cast<const char16_t*>(code), 3), what);
    status = U_ZERO_ERROR;
    f.CurrencyDecimals = ucurr_getDefaultFractionDigits(code, &status);
    Check(status, what + ": currency digits");
  }

  status = U_ZERO_ERROR;
  UNumberFormat* number = unum_open(UNUM_CURRENCY, nullptr, 0, locale, nullptr, &status);
  Check(status, what + ": currency format");
  const std::u16string currencyPattern = ReadText(
      what + ": currency pattern",
      [&](UChar* b, int32_t n, UErrorCode* s) { return unum_toPattern(number, false, b, n, s); });
  CurrencyFormats(currencyPattern, f.CurrencyFormat, f.NegCurrFormat, what);
  auto symbol = [&](UNumberFormatSymbol which, const char* name) {
    return ToCp1252(ReadText(what + name,
                             [&](UChar* b, int32_t n, UErrorCode* s) {
                               return unum_getSymbol(number, which, b, n, s);
                             }),
                    what + name);
  };
  f.ThousandSeparator = symbol(UNUM_GROUPING_SEPARATOR_SYMBOL, ": thousand separator");
  f.DecimalSeparator = symbol(UNUM_DECIMAL_SEPARATOR_SYMBOL, ": decimal separator");
  unum_close(number);

  auto pattern = [&](UDateFormatStyle time, UDateFormatStyle date) {
    UErrorCode s = U_ZERO_ERROR;
    UDateFormat* format = udat_open(time, date, locale, nullptr, 0, nullptr, 0, &s);
    Check(s, what + ": date format");
    std::u16string text = ReadText(
        what + ": date pattern",
        [&](UChar* b, int32_t n, UErrorCode* e) { return udat_toPattern(format, false, b, n, e); });
    udat_close(format);
    return text;
  };
  const std::u16string shortDate = pattern(UDAT_NONE, UDAT_SHORT);
  f.DateSeparator = FieldSeparator(shortDate, u"yMLd", "/", what + ": date separator");
  f.ShortDateFormat = DatePicture(shortDate, f.DateSeparator, what + ": short date");
  f.LongDateFormat =
      DatePicture(pattern(UDAT_NONE, UDAT_FULL), f.DateSeparator, what + ": long date");

  const std::u16string time = pattern(UDAT_MEDIUM, UDAT_NONE);
  bool hour = false;
  for (const TPatternPart& part : ParsePattern(time, what + ": time")) {
    if (part.Letter == u'H' || part.Letter == u'k' || part.Letter == u'h' || part.Letter == u'K') {
      f.TimeTwentyFourHour = part.Letter == u'H' || part.Letter == u'k';
      f.TimeLeadingZero = part.Count >= 2;
      hour = true;
      break;
    }
  }
  if (!hour) Fail(what + ": time pattern without hours");
  f.TimeSeparator = FieldSeparator(time, u"HkhKms", ":", what + ": time separator");

  UDateFormat* symbols =
      udat_open(UDAT_DEFAULT, UDAT_DEFAULT, locale, nullptr, 0, nullptr, 0, &status);
  Check(status, what + ": date symbols");
  auto name = [&](UDateFormatSymbolType type, int32_t index) {
    return ToCp1252(ReadText(what + ": date symbol",
                             [&](UChar* b, int32_t n, UErrorCode* s) {
                               return udat_getSymbols(symbols, type, index, b, n, s);
                             }),
                    what + ": date symbol");
  };
  f.TimeAMString = name(UDAT_AM_PMS, 0);
  f.TimePMString = name(UDAT_AM_PMS, 1);
  for (int m = 0; m < 12; ++m) {
    f.ShortMonthNames[m] = name(UDAT_STANDALONE_SHORT_MONTHS, m);
    f.LongMonthNames[m] = name(UDAT_STANDALONE_MONTHS, m);
  }
  for (int d = 0; d < 7; ++d) {  // ICU numbers the days from Sunday = 1
    f.ShortDayNames[d] = name(UDAT_STANDALONE_SHORT_WEEKDAYS, d + 1);
    f.LongDayNames[d] = name(UDAT_STANDALONE_WEEKDAYS, d + 1);
  }
  udat_close(symbols);

  for (const std::string* text : {&f.ThousandSeparator, &f.DecimalSeparator, &f.DateSeparator,
                                  &f.ShortDateFormat, &f.LongDateFormat, &f.TimeSeparator})
    if (text->empty()) Fail(what + ": an empty format item");
  return f;
}

// The English display name of a locale in Windows-1252.
std::string DisplayName(const TLocaleSpec& spec) {
  if (spec.Name) return ToCp1252(FromUtf8(spec.Name), spec.IcuLocale);
  return ToCp1252(ReadText(std::string(spec.IcuLocale) + ": display name",
                           [&](UChar* b, int32_t n, UErrorCode* s) {
                             return uloc_getDisplayName(spec.IcuLocale, "en", b, n, s);
                           }),
                  std::string(spec.IcuLocale) + ": display name");
}

// A C++ string literal of Windows-1252 bytes (octal escapes outside printable ASCII).
std::string Literal(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char b : bytes) {
    if (b < 0x20 || b >= 0x7F || b == '"' || b == '\\') {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\%03o", b);
      out += buffer;
    } else {
      out += char(b);
    }
  }
  return out + "\"";
}

template <size_t N>
std::string LiteralList(const std::array<std::string, N>& texts) {
  std::string out = "{";
  for (size_t i = 0; i < N; ++i) out += (i ? ", " : "") + Literal(texts[i]);
  return out + "}";
}

std::string Identifier(const std::string& icuName) {
  std::string out;
  for (char c : icuName) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  out.erase(
      std::unique(out.begin(), out.end(), [](char a, char b) { return a == '_' && b == '_'; }),
      out.end());
  return out;
}

std::string Hex(uint32_t v, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, v);
  return buffer;
}

template <typename T>
void WriteArray(std::ostream& out, const T& values, int digits, int perLine) {
  int column = 0;
  for (auto v : values) {
    out << (column == 0 ? "    " : " ") << Hex(uint32_t(v), digits) << ",";
    if (++column == perLine) {
      out << "\n";
      column = 0;
    }
  }
  if (column) out << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) Fail("usage: collation_gen OUTPUT.cpp");

  struct TUnique {
    std::string Name;  // identifier suffix of the generated arrays
    TCollationTables Tables;
    std::vector<std::string> Languages;
  };
  // The first collation is ICU's root order, which most locales share.
  std::vector<TUnique> collations = {{"root", BuildCollation("root"), {}}};
  std::vector<std::array<uint8_t, 256>> caseMaps = {CaseMap("", true), CaseMap("", false)};
  struct TEntry {
    int32_t LocaleID;
    std::string Comment;
    size_t Collation, Upper, Lower;
    std::string Name, ShortName;
    size_t Formats;
  };
  std::vector<TEntry> entries;
  std::map<std::string, size_t> byName;
  struct TFormats {
    std::string Name;  // identifier suffix: the first ICU locale that has them
    TFormatData Data;
  };
  std::vector<TFormats> formats;
  auto formatsIndex = [&](const TLocaleSpec& spec) {
    TFormatData data = BuildFormats(spec.IcuLocale);
    for (size_t i = 0; i < formats.size(); ++i)
      if (formats[i].Data == data) return i;
    formats.push_back({Identifier(spec.IcuLocale), std::move(data)});
    return formats.size() - 1;
  };

  auto caseMapIndex = [&](const std::array<uint8_t, 256>& map) {
    for (size_t i = 0; i < caseMaps.size(); ++i)
      if (caseMaps[i] == map) return i;
    caseMaps.push_back(map);
    return caseMaps.size() - 1;
  };

  std::set<int32_t> ids;
  std::set<std::string> names, shortNames;
  for (const TLocaleSpec& spec : LocaleSpecs) {
    if (!ids.insert(spec.LocaleID).second) Fail("locale id listed twice");
    const std::string displayName = DisplayName(spec);
    if (!names.insert(displayName).second) Fail(displayName + ": display name listed twice");
    const std::string shortName = spec.ShortName;
    if (shortName.size() != 3 || !std::all_of(shortName.begin(), shortName.end(),
                                              [](char c) { return c >= 'A' && c <= 'Z'; }))
      Fail(shortName + ": an abbreviation is three capital letters");
    if (!shortNames.insert(shortName).second) Fail(shortName + ": abbreviation listed twice");
    const std::string name = IcuLocaleName(spec);
    size_t index;
    auto known = byName.find(name);
    if (known != byName.end()) {
      index = known->second;
    } else {
      TCollationTables tables = BuildCollation(name);
      if (*spec.Collation && tables.SameData(BuildCollation(spec.IcuLocale)))
        Fail(name + ": ICU has no such collation variant");
      Verify(name, tables);
      index = collations.size();
      for (size_t i = 0; i < collations.size(); ++i)
        if (collations[i].Tables.SameData(tables)) index = i;
      if (index == collations.size()) collations.push_back({"", std::move(tables), {}});
      // Named after the languages (and variant) that use it; the root order is "root".
      std::string language = spec.IcuLocale;
      language = language.substr(0, language.find('_'));
      if (*spec.Collation) language += std::string("_") + spec.Collation;
      auto& languages = collations[index].Languages;
      if (std::find(languages.begin(), languages.end(), language) == languages.end())
        languages.push_back(language);
      byName[name] = index;
    }
    const std::string comment =
        std::string(spec.IcuLocale) + (*spec.Collation ? " " : "") + spec.Collation;
    entries.push_back({spec.LocaleID, comment, index, caseMapIndex(CaseMap(spec.IcuLocale, true)),
                       caseMapIndex(CaseMap(spec.IcuLocale, false)), displayName, shortName,
                       formatsIndex(spec)});
  }
  for (size_t i = 1; i < collations.size(); ++i) {
    for (const std::string& language : collations[i].Languages)
      collations[i].Name += (collations[i].Name.empty() ? "" : "_") + language;
    collations[i].Name = Identifier(collations[i].Name);
  }
  std::sort(entries.begin(), entries.end(),
            [](const TEntry& a, const TEntry& b) { return a.LocaleID < b.LocaleID; });

  std::ostringstream out;
  out << "// Generated by tools/collation_gen from ICU " << U_ICU_VERSION
      << "; do not edit.\n// Regenerating (scripts/generate_locale_tables.sh) changes the order "
         "of existing indexes.\n"
      << "// clang-format off\n"
      << "#include \"dbengine/storage/locale/locale_tables.h\"\n\nnamespace arca {\n\n";
  auto caseMapName = [](size_t i) {
    return i == 0   ? std::string("DefaultUpperCase")
           : i == 1 ? std::string("DefaultLowerCase")
                    : "CaseMap" + std::to_string(i);
  };
  for (size_t i = 0; i < 2; ++i) {
    out << "const uint8_t " << caseMapName(i) << "[256] = {\n";
    WriteArray(out, caseMaps[i], 2, 16);
    out << "};\n\n";
  }
  out << "namespace {\n\n";
  for (size_t i = 2; i < caseMaps.size(); ++i) {
    out << "const uint8_t " << caseMapName(i) << "[256] = {\n";
    WriteArray(out, caseMaps[i], 2, 16);
    out << "};\n\n";
  }
  for (const TUnique& c : collations) {
    const std::string& id = c.Name;
    const TCollationTables& t = c.Tables;
    if (!t.Elements.empty()) {
      out << "const uint32_t Elements_" << id << "[] = {\n";
      WriteArray(out, t.Elements, 8, 8);
      out << "};\n\n";
    }
    if (!t.Contractions.empty()) {
      out << "const TCollationContraction Contractions_" << id << "[] = {\n";
      for (const auto& k : t.Contractions)
        out << "    {" << Hex(k.First, 2) << ", " << Hex(k.Second, 2) << ", " << k.Index << ", "
            << int(k.Count) << "},\n";
      out << "};\n\n";
    }
    out << "const TLocaleCollation Collation_" << id << " = {\n    {\n";
    WriteArray(out, t.Weights, 8, 8);
    out << "    },\n    " << (t.Elements.empty() ? "nullptr" : "Elements_" + id) << ",\n    "
        << (t.Contractions.empty() ? "nullptr" : "Contractions_" + id) << ",\n    "
        << t.Contractions.size() << ",\n};\n\n";
  }
  for (const TFormats& f : formats) {
    const TFormatData& d = f.Data;
    out << "const TLocaleFormats Formats_" << f.Name << " = {\n    " << Literal(d.CurrencyString)
        << ", " << d.CurrencyFormat << ", " << d.NegCurrFormat << ", " << d.CurrencyDecimals
        << ",\n    " << Literal(d.ThousandSeparator) << ", " << Literal(d.DecimalSeparator) << ", "
        << Literal(d.DateSeparator) << ", " << Literal(d.ShortDateFormat) << ", "
        << Literal(d.LongDateFormat) << ",\n    " << Literal(d.TimeSeparator) << ", "
        << Literal(d.TimeAMString) << ", " << Literal(d.TimePMString) << ", "
        << (d.TimeLeadingZero ? "true" : "false") << ", "
        << (d.TimeTwentyFourHour ? "true" : "false") << ",\n    " << LiteralList(d.ShortMonthNames)
        << ",\n    " << LiteralList(d.LongMonthNames) << ",\n    " << LiteralList(d.ShortDayNames)
        << ",\n    " << LiteralList(d.LongDayNames) << ",\n};\n\n";
  }
  out << "}  // namespace\n\nconst TLocaleTableEntry LocaleTable[] = {\n";
  for (const TEntry& e : entries)
    out << "    {" << Hex(uint32_t(e.LocaleID), 5) << ", &Collation_"
        << collations[e.Collation].Name << ", " << caseMapName(e.Upper) << ", "
        << caseMapName(e.Lower) << ", " << Literal(e.Name) << ", " << Literal(e.ShortName)
        << ", &Formats_" << formats[e.Formats].Name << "},  // " << e.Comment << "\n";
  out << "};\n\nconst int32_t LocaleTableCount = int32_t(sizeof(LocaleTable) / "
         "sizeof(LocaleTable[0]));\n\n";

  // The hash slots of the lookup, filled by linear probing.
  if (entries.size() >= arca::LocaleSlotCount / 2) Fail("too many locales for the lookup slots");
  std::array<uint8_t, arca::LocaleSlotCount> slots{};
  for (size_t i = 0; i < entries.size(); ++i) {
    uint32_t slot = arca::LocaleSlot(entries[i].LocaleID);
    while (slots[slot]) slot = (slot + 1) % arca::LocaleSlotCount;
    slots[slot] = uint8_t(i + 1);
  }
  out << "const uint8_t LocaleTableSlots[LocaleSlotCount] = {\n";
  WriteArray(out, slots, 2, 16);
  out << "};\n\n}  // namespace arca\n";

  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file.flush()) Fail(std::string("cannot write ") + argv[1]);
  std::fprintf(stderr, "%zu locales, %zu distinct collations, %zu case maps written to %s\n",
               entries.size(), collations.size(), caseMaps.size(), argv[1]);
  return 0;
}
