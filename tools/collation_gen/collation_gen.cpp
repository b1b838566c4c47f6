// Generates dbengine/storage/locale_tables.cpp: the collation weights and case maps of the 256
// Windows-1252 bytes for every locale the engine supports, derived once from ICU.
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
// Usage: collation_gen OUTPUT.cpp
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uloc.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/uvernum.h>

#include "../../dbengine/storage/locale_tables.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The supported locales: Windows locale id (language id in the low 16 bits, sort id above), the
// ICU locale and the ICU collation variant ("" for the locale's standard order).
struct TLocaleSpec {
  int32_t LocaleID;
  const char* IcuLocale;
  const char* Collation;
};

const TLocaleSpec LocaleSpecs[] = {
    {0x0436, "af_ZA", ""},             // Afrikaans
    {0x042D, "eu_ES", ""},             // Basque
    {0x0403, "ca_ES", ""},             // Catalan
    {0x0406, "da_DK", ""},             // Danish
    {0x0413, "nl_NL", ""},             // Dutch (Netherlands)
    {0x0813, "nl_BE", ""},             // Dutch (Belgium)
    {0x0409, "en_US", ""},             // English (United States)
    {0x0809, "en_GB", ""},             // English (United Kingdom)
    {0x0C09, "en_AU", ""},             // English (Australia)
    {0x1009, "en_CA", ""},             // English (Canada)
    {0x1409, "en_NZ", ""},             // English (New Zealand)
    {0x1809, "en_IE", ""},             // English (Ireland)
    {0x1C09, "en_ZA", ""},             // English (South Africa)
    {0x2009, "en_JM", ""},             // English (Jamaica)
    {0x2409, "en_029", ""},            // English (Caribbean)
    {0x2809, "en_BZ", ""},             // English (Belize)
    {0x2C09, "en_TT", ""},             // English (Trinidad and Tobago)
    {0x3009, "en_ZW", ""},             // English (Zimbabwe)
    {0x3409, "en_PH", ""},             // English (Philippines)
    {0x4009, "en_IN", ""},             // English (India)
    {0x4409, "en_MY", ""},             // English (Malaysia)
    {0x4809, "en_SG", ""},             // English (Singapore)
    {0x0438, "fo_FO", ""},             // Faroese
    {0x040B, "fi_FI", ""},             // Finnish
    {0x040C, "fr_FR", ""},             // French (France)
    {0x080C, "fr_BE", ""},             // French (Belgium)
    {0x0C0C, "fr_CA", ""},             // French (Canada)
    {0x100C, "fr_CH", ""},             // French (Switzerland)
    {0x140C, "fr_LU", ""},             // French (Luxembourg)
    {0x180C, "fr_MC", ""},             // French (Monaco)
    {0x0456, "gl_ES", ""},             // Galician
    {0x0407, "de_DE", ""},             // German (Germany)
    {0x10407, "de_DE", "phonebook"},   // German (Germany), phone-book order
    {0x0807, "de_CH", ""},             // German (Switzerland)
    {0x0C07, "de_AT", ""},             // German (Austria)
    {0x1007, "de_LU", ""},             // German (Luxembourg)
    {0x1407, "de_LI", ""},             // German (Liechtenstein)
    {0x040F, "is_IS", ""},             // Icelandic
    {0x0421, "id_ID", ""},             // Indonesian
    {0x0410, "it_IT", ""},             // Italian (Italy)
    {0x0810, "it_CH", ""},             // Italian (Switzerland)
    {0x043E, "ms_MY", ""},             // Malay (Malaysia)
    {0x083E, "ms_BN", ""},             // Malay (Brunei)
    {0x0414, "nb_NO", ""},             // Norwegian (Bokmal)
    {0x0814, "nn_NO", ""},             // Norwegian (Nynorsk)
    {0x0416, "pt_BR", ""},             // Portuguese (Brazil)
    {0x0816, "pt_PT", ""},             // Portuguese (Portugal)
    {0x040A, "es_ES", "traditional"},  // Spanish (Spain), traditional sort
    {0x0C0A, "es_ES", ""},             // Spanish (Spain), modern sort
    {0x080A, "es_MX", ""},             // Spanish (Mexico)
    {0x100A, "es_GT", ""},             // Spanish (Guatemala)
    {0x140A, "es_CR", ""},             // Spanish (Costa Rica)
    {0x180A, "es_PA", ""},             // Spanish (Panama)
    {0x1C0A, "es_DO", ""},             // Spanish (Dominican Republic)
    {0x200A, "es_VE", ""},             // Spanish (Venezuela)
    {0x240A, "es_CO", ""},             // Spanish (Colombia)
    {0x280A, "es_PE", ""},             // Spanish (Peru)
    {0x2C0A, "es_AR", ""},             // Spanish (Argentina)
    {0x300A, "es_EC", ""},             // Spanish (Ecuador)
    {0x340A, "es_CL", ""},             // Spanish (Chile)
    {0x380A, "es_UY", ""},             // Spanish (Uruguay)
    {0x3C0A, "es_PY", ""},             // Spanish (Paraguay)
    {0x400A, "es_BO", ""},             // Spanish (Bolivia)
    {0x440A, "es_SV", ""},             // Spanish (El Salvador)
    {0x480A, "es_HN", ""},             // Spanish (Honduras)
    {0x4C0A, "es_NI", ""},             // Spanish (Nicaragua)
    {0x500A, "es_PR", ""},             // Spanish (Puerto Rico)
    {0x540A, "es_US", ""},             // Spanish (United States)
    {0x0441, "sw_KE", ""},             // Swahili
    {0x041D, "sv_SE", ""},             // Swedish (Sweden)
    {0x081D, "sv_FI", ""},             // Swedish (Finland)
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
  };
  std::vector<TEntry> entries;
  std::map<std::string, size_t> byName;

  auto caseMapIndex = [&](const std::array<uint8_t, 256>& map) {
    for (size_t i = 0; i < caseMaps.size(); ++i)
      if (caseMaps[i] == map) return i;
    caseMaps.push_back(map);
    return caseMaps.size() - 1;
  };

  std::set<int32_t> ids;
  for (const TLocaleSpec& spec : LocaleSpecs) {
    if (!ids.insert(spec.LocaleID).second) Fail("locale id listed twice");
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
                       caseMapIndex(CaseMap(spec.IcuLocale, false))});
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
      << "#include \"dbengine/storage/locale_tables.h\"\n\nnamespace arca {\n\n";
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
  out << "}  // namespace\n\nconst TLocaleTableEntry LocaleTable[] = {\n";
  for (const TEntry& e : entries)
    out << "    {" << Hex(uint32_t(e.LocaleID), 5) << ", &Collation_"
        << collations[e.Collation].Name << ", " << caseMapName(e.Upper) << ", "
        << caseMapName(e.Lower) << "},  // " << e.Comment << "\n";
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
