/*
 * Checks comparison and case mapping of single-byte texts, driven by tables for each locale. A
 * slow, plain model computes the expected result for random texts; other tests check that the
 * comparison is a total order and that case mapping keeps lengths. The model reads the same weight
 * tables as the engine, so their contents are checked by the hand-picked orders of the individual
 * languages. Locale 0 and locales without a table compare bytes.
 */
#include "dbengine/storage/locale/locale_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbengine/storage/locale/locale_tables.h"

namespace arca {
namespace {

constexpr int32_t Italian = 0x0410;
constexpr int32_t German = 0x0407;
// German, 0x0407, with sort order 1 in the bits from 16 up.
constexpr int32_t GermanPhoneBook = 0x10407;
constexpr int32_t SpanishTraditional = 0x040A;
constexpr int32_t SpanishModern = 0x0C0A;
constexpr int32_t Danish = 0x0406;
constexpr int32_t Swedish = 0x041D;
constexpr int32_t Icelandic = 0x040F;

// The case flag comes before the maximum here, the reverse of LocaleCompareStr, so that tests can
// leave the maximum out; 0 means no limit. The texts are passed as C strings and therefore must
// not contain NUL.
int Cmp(int32_t locale, const std::string& a, const std::string& b, bool ignoreCase = false,
        int32_t maxChars = 0) {
  return LocaleCompareStr(locale, a.c_str(), b.c_str(), maxChars, ignoreCase);
}

std::string Upper(int32_t locale, std::string s) {
  // Changes the string in place, which is why the parameter is a copy.
  LocaleUpperCase(locale, s);
  return s;
}

// One entry per distinct pair of collation and case map, plus locale 0.
std::vector<int32_t> DistinctLocales() {
  std::vector<int32_t> ids = {0};
  // Entries that share both the collation and the case map give the same results here, so the
  // first one stands for all of them.
  std::set<std::pair<const void*, const void*>> seen;
  for (int32_t i = 0; i < LocaleTableCount; ++i)
    if (seen.insert({LocaleTable[i].Collation, LocaleTable[i].UpperCase}).second)
      ids.push_back(LocaleTable[i].LocaleID);
  return ids;
}

// Random NUL-free texts rich in letters, accents, case and the contraction letters, with some
// arbitrary bytes; half of them share a prefix with an earlier text.
std::vector<std::string> RandomTexts(std::mt19937& rng, int count) {
  static const std::string pool =
      "aAbBcCeEhHlLnNsSzZ \xC0\xC4\xC5\xC6\xC9\xD1\xD6\xDC\xDF\xE0\xE4\xE5\xE6\xE9\xF1\xF6\xFC"
      "\xFF\x8A\x9C\xB7-'09";
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    std::string s = !texts.empty() && rng() % 2 ? texts[rng() % texts.size()] : std::string();
    // Cuts the copied text to at most five characters. Taking the smaller size keeps resize from
    // padding with NUL bytes.
    s.resize(std::min<size_t>(s.size(), rng() % 6));
    // Adds up to five characters, about one in six of them an arbitrary byte from 1 to 255. Zero
    // is kept out because it would end the text early.
    for (int n = int(rng() % 6); n > 0; --n)
      s += rng() % 6 == 0 ? char(1 + rng() % 255) : pool[rng() % pool.size()];
    texts.push_back(s);
  }
  return texts;
}

// The comparison written plainly: the element lists of both texts, then primaries, then all.
std::vector<uint32_t> ModelElements(const TLocaleCollation& c, const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size(); ++i) {
    const uint8_t b = uint8_t(s[i]);
    const uint32_t entry = c.Weights[b];
    // A small entry is itself the single element of the byte, and zero means that the byte is
    // ignored. Larger entries pack the position and the length of a list in Elements.
    if (entry < CollationSpecial) {
      if (entry) out.push_back(entry);
      continue;
    }
    const uint32_t* list = c.Elements + ElementIndex(entry);
    uint32_t count = ElementCount(entry);
    // A contraction needs a following byte. When the pair is found, its own list replaces that of
    // the first byte, as for "ch" in traditional Spanish.
    for (int32_t k = 0; k < c.ContractionCount && i + 1 < s.size(); ++k) {
      if (c.Contractions[k].First == b && c.Contractions[k].Second == uint8_t(s[i + 1])) {
        list = c.Elements + c.Contractions[k].ElementIndex;
        count = c.Contractions[k].ElementCount;
        // Uses up the second byte of the pair. The break has to follow at once, since the loop
        // would otherwise go on with the next pair of bytes.
        ++i;
        break;
      }
    }
    out.insert(out.end(), list, list + count);
  }
  return out;
}

int ModelCompare(int32_t locale, std::string a, std::string b, bool ignoreCase, int32_t maxChars) {
  // The cut comes first, so a pair such as "ch" that the limit splits counts as a single c.
  if (maxChars > 0) {
    a.resize(std::min<size_t>(a.size(), maxChars));
    b.resize(std::min<size_t>(b.size(), maxChars));
  }
  if (ignoreCase) {
    a = Upper(locale, a);
    b = Upper(locale, b);
  }
  if (locale == 0) {
    const int r = std::strcmp(a.c_str(), b.c_str());
    // The value of strcmp is defined only by its sign, so it is reduced to -1, 0 or 1.
    return (r > 0) - (r < 0);
  }
  // The result is used without a null check, so a nonzero locale must have a table entry. The ids
  // from DistinctLocales are taken from that table.
  const TLocaleCollation& c = *FindLocaleTableEntry(locale)->Collation;
  const std::vector<uint32_t> x = ModelElements(c, a), y = ModelElements(c, b);
  // The first pass compares the bits above the low eight, which hold the letter. The first
  // difference decides, whatever the case of the letters before it.
  for (size_t i = 0; i < std::min(x.size(), y.size()); ++i)
    if ((x[i] >> 8) != (y[i] >> 8)) return (x[i] >> 8) < (y[i] >> 8) ? -1 : 1;
  // With equal letters so far, the text with fewer elements comes first. This counts elements and
  // not bytes, as one byte can give several or none.
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  // Reached only when all letters agree. The low eight bits now separate e from E, while elements
  // that are wholly equal, such as a and \xE0 in Italian, leave the result at 0.
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

TEST(LocaleCompare, AgreesWithThePlainModelOverRandomTexts) {
  std::mt19937 rng(11);
  for (int32_t locale : DistinctLocales()) {
    const std::vector<std::string> texts = RandomTexts(rng, 400);
    for (int i = 0; i < 6000; ++i) {
      const std::string& a = texts[rng() % texts.size()];
      const std::string& b = texts[rng() % texts.size()];
      const bool ignoreCase = rng() % 2;
      // About one comparison in three draws a limit from 0 to 5, where 0 again means none.
      const int32_t maxChars = rng() % 3 == 0 ? int32_t(rng() % 6) : 0;
      ASSERT_EQ(Cmp(locale, a, b, ignoreCase, maxChars),
                ModelCompare(locale, a, b, ignoreCase, maxChars))
          << "locale " << locale << " \"" << a << "\" \"" << b << "\" " << ignoreCase << " "
          << maxChars;
    }
  }
}

TEST(LocaleCompare, IsATotalOrderForEveryLocaleAndCaseFlag) {
  std::mt19937 rng(5);
  for (int32_t locale : DistinctLocales()) {
    for (bool ignoreCase : {false, true}) {
      std::vector<std::string> texts = RandomTexts(rng, 150);
      auto less = [&](const std::string& a, const std::string& b) {
        return Cmp(locale, a, b, ignoreCase) < 0;
      };
      // This runs before any sort, because std::sort has undefined behaviour with an inconsistent
      // comparison and the assertion ends the test first. Each text also meets itself, where only
      // 0 equals its own negative.
      for (const std::string& a : texts)
        for (const std::string& b : texts)
          ASSERT_EQ(Cmp(locale, a, b, ignoreCase), -Cmp(locale, b, a, ignoreCase))
              << locale << " \"" << a << "\" \"" << b << "\"";
      // Transitivity: after sorting, every earlier text is before or equal to every later one,
      // and sorting another shuffle gives the same sequence up to equal texts.
      std::vector<std::string> other = texts;
      std::sort(texts.begin(), texts.end(), less);
      std::shuffle(other.begin(), other.end(), rng);
      std::sort(other.begin(), other.end(), less);
      for (size_t i = 0; i < texts.size(); ++i) {
        // The two sequences may hold different texts at the same place, since texts that compare
        // equal can come out in either order.
        ASSERT_EQ(Cmp(locale, texts[i], other[i], ignoreCase), 0) << locale;
        for (size_t j = i + 1; j < texts.size(); ++j)
          ASSERT_LE(Cmp(locale, texts[i], texts[j], ignoreCase), 0)
              << locale << " \"" << texts[i] << "\" \"" << texts[j] << "\"";
      }
    }
  }
}

TEST(LocaleCompare, IgnoringCaseIsComparingUpperCasedCopies) {
  std::mt19937 rng(3);
  for (int32_t locale : DistinctLocales()) {
    const std::vector<std::string> texts = RandomTexts(rng, 300);
    for (int i = 0; i < 3000; ++i) {
      const std::string& a = texts[rng() % texts.size()];
      const std::string& b = texts[rng() % texts.size()];
      ASSERT_EQ(Cmp(locale, a, b, true), Cmp(locale, Upper(locale, a), Upper(locale, b)))
          << locale << " \"" << a << "\" \"" << b << "\"";
    }
  }
}

TEST(LocaleCompare, CaseMappingKeepsEveryLength) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += char(b);
  for (int32_t locale : DistinctLocales()) {
    for (bool upper : {true, false}) {
      std::string s = all;
      // The overload for char pointers finds the end by the terminator, so the buffer needs one.
      // If any byte were mapped to NUL, strlen would report less than 255.
      std::vector<char> buffer(all.begin(), all.end());
      buffer.push_back('\0');
      if (upper) {
        LocaleUpperCase(locale, s);
        LocaleUpperCase(locale, buffer.data());
      } else {
        LocaleLowerCase(locale, s);
        LocaleLowerCase(locale, buffer.data());
      }
      EXPECT_EQ(s.size(), 255u);
      EXPECT_EQ(std::strlen(buffer.data()), 255u) << locale;
      EXPECT_EQ(std::string(buffer.data()), s);
    }
  }
}

TEST(LocaleCompare, CaseMapsOfWindows1252) {
  for (int32_t locale : {0, Italian, German}) {
    // No single distance links the pairs: 0xE0 to 0xC0 is 32, 0x9A to 0x8A is 16, and 0xFF goes to
    // 0x9F.
    EXPECT_EQ(Upper(locale, "abc \xE0\xE9\xFC\x9A\x9C\xFF xyz"),
              "ABC \xC0\xC9\xDC\x8A\x8C\x9F XYZ");
    std::string lower = "ABC \xC0\xC9\xDC\x8A\x8C\x9F";
    LocaleLowerCase(locale, lower);
    EXPECT_EQ(lower, "abc \xE0\xE9\xFC\x9A\x9C\xFF");
    // The literals are split because a \x escape takes in all hex digits that follow, and the e
    // after \xDF would be read as one of them.
    EXPECT_EQ(Upper(locale,
                    "stra\xDF"
                    "e \xB5"),
              "STRA\xDF"
              "E \xB5");  // no SS, no Greek
  }
  // A null pointer must be accepted and left alone.
  LocaleUpperCase(Italian, static_cast<char*>(nullptr));
}

TEST(LocaleCompare, ByteOrderOfLocaleZero) {
  EXPECT_EQ(Cmp(0, "AB", "ABC"), -1);
  EXPECT_EQ(Cmp(0, "ABC", "ABD"), -1);
  EXPECT_EQ(Cmp(0, "ABD", "ABC"), 1);
  EXPECT_EQ(Cmp(0, "abc", "ABC", true), 0);
  // By byte value a (97) comes after A (65), the opposite of the Italian order, where lower case
  // comes first.
  EXPECT_EQ(Cmp(0, "abc", "ABC"), 1);
  EXPECT_EQ(Cmp(0, "ABCD", "ABCE", false, 3), 0);
  EXPECT_EQ(Cmp(0, "\xE0", "z"), 1);  // unsigned bytes
  EXPECT_EQ(Cmp(0, "\xE0", "\xC0", true), 0);
  EXPECT_EQ(CompareLocaleChars(0, '\xE0', 'z'), 1);
  EXPECT_EQ(CompareLocaleChars(0, 'a', 'a'), 0);
  // A null text counts as an empty one.
  EXPECT_EQ(LocaleCompareStr(0, nullptr, "", 0, false), 0);
  EXPECT_EQ(LocaleCompareStr(0, nullptr, "a", 0, false), -1);
  // A locale the engine has no tables for (Russian) compares bytes.
  EXPECT_EQ(Cmp(0x0419, "\xE0", "z"), 1);
}

TEST(LocaleCompare, MaximumLimitsBothTexts) {
  EXPECT_EQ(Cmp(Italian, "ABCD", "ABCE", false, 3), 0);
  EXPECT_EQ(Cmp(Italian, "ABCD", "ABCE", false, 4), -1);
  EXPECT_EQ(Cmp(Italian, "AB", "ABC", false, 3), -1);
  // Key fields fill their width without a terminator: nothing past the maximum is read.
  for (int32_t locale : {0, Italian}) {
    // Blocks of exactly four bytes put a read of a fifth byte outside the allocation, where a
    // memory checker can catch it.
    auto a = std::make_unique<char[]>(4), b = std::make_unique<char[]>(4);
    std::memcpy(a.get(), "ABCD", 4);
    std::memcpy(b.get(), "ABCE", 4);
    EXPECT_EQ(LocaleCompareStr(locale, a.get(), b.get(), 4, false), -1);
    EXPECT_EQ(LocaleCompareStr(locale, a.get(), b.get(), 4, true), -1);
  }
}

TEST(LocaleCompare, ItalianOrder) {
  EXPECT_EQ(Cmp(Italian, "a", "\xE0"), 0);  // accents are ignored
  EXPECT_EQ(Cmp(Italian, "citta", "citt\xE0"), 0);
  EXPECT_EQ(Cmp(Italian, "\xE9", "e"), 0);
  EXPECT_EQ(Cmp(Italian, "\xE9", "E", true), 0);
  EXPECT_EQ(Cmp(Italian, "e", "E"), -1);  // lower case first
  EXPECT_EQ(Cmp(Italian, "abc", "ABC"), -1);
  // Case alone would give 1, as a capital comes after its small letter. The difference between C
  // and d outranks it.
  EXPECT_EQ(Cmp(Italian, "ABC", "abd"), -1);  // letters before case
  EXPECT_EQ(Cmp(Italian, "\xE0", "b"), -1);
  // By byte value 0xE0 is above Z (0x5A), so locale 0 would give the opposite answer.
  EXPECT_EQ(Cmp(Italian, "\xE0", "Z"), -1);
  EXPECT_EQ(Cmp(Italian, "Zorro", "\xE0ncora"), 1);
  // String sort: punctuation and symbols before digits, digits before letters, nothing ignored.
  EXPECT_EQ(Cmp(Italian, "-", "0"), -1);
  EXPECT_EQ(Cmp(Italian, "9", "a"), -1);
  EXPECT_EQ(Cmp(Italian, "a b", "ab"), -1);
  EXPECT_EQ(Cmp(Italian, "co-op", "coop"), -1);
  EXPECT_EQ(Cmp(Italian, "l'ora", "lora"), -1);
  // Control characters are ignored.
  EXPECT_EQ(Cmp(Italian,
                "a\x01"
                "b",
                "ab"),
            0);
  // Expansions: ß is s s, æ is a e, with a tertiary difference.
  EXPECT_EQ(Cmp(Italian, "Strasse",
                "Stra\xDF"
                "e"),
            -1);
  // The expansion makes the first text s, s, e at the end, so e against f decides and the tertiary
  // difference is not reached.
  EXPECT_EQ(Cmp(Italian,
                "Stra\xDF"
                "e",
                "Strassf"),
            -1);
  EXPECT_EQ(Cmp(Italian, "\xE6", "ae"), 1);
  EXPECT_EQ(Cmp(Italian, "\xE6", "af"), -1);
  EXPECT_EQ(CompareLocaleChars(Italian, 'a', '\xE0'), 0);
  EXPECT_EQ(CompareLocaleChars(Italian, 'a', 'A'), -1);
  EXPECT_EQ(CompareLocaleChars(Italian, '\xE0', 'z'), -1);
  EXPECT_EQ(CompareLocaleChars(Italian, '\0', 'a'), -1);
}

TEST(LocaleCompare, LanguageSpecificOrders) {
  // German phone book: ä sorts as ae; the standard German order treats it as a.
  EXPECT_EQ(Cmp(GermanPhoneBook, "Adler", "\xC4rger"), -1);
  // Read as "aerger", the name falls between "adler" and "affe", since e lies between d and f.
  // Standard German reads "arger", which comes after "affe" and before "arzt".
  EXPECT_EQ(Cmp(GermanPhoneBook, "\xC4rger", "Affe"), -1);
  EXPECT_EQ(Cmp(German, "Affe", "\xC4rger"), -1);
  EXPECT_EQ(Cmp(German, "\xC4rger", "Arzt"), -1);
  // Read as "mueller", the name is the beginning of "muellerin" and so comes first. It follows
  // "muellen" because r comes after n.
  EXPECT_EQ(Cmp(GermanPhoneBook, "M\xFCller", "Muellerin"), -1);
  EXPECT_EQ(Cmp(GermanPhoneBook, "Muellen", "M\xFCller"), -1);
  // Spanish: ñ is a letter after n; the traditional order has ch after c and ll after l.
  EXPECT_EQ(Cmp(SpanishModern, "nube", "\xF1u"), -1);
  EXPECT_EQ(Cmp(SpanishModern, "\xF1u", "oso"), -1);
  EXPECT_EQ(Cmp(SpanishModern, "chico", "cuna"), -1);
  EXPECT_EQ(Cmp(SpanishTraditional, "cuna", "chico"), -1);
  EXPECT_EQ(Cmp(SpanishTraditional, "chico", "dado"), -1);
  // Letter by letter, the second l of "llama" would come before the u of "luz"; as one letter,
  // "ll" follows every word with a single l.
  EXPECT_EQ(Cmp(SpanishTraditional, "luz", "llama"), -1);
  // Both texts are compared as capitals, so the pair LL must be a contraction too.
  EXPECT_EQ(Cmp(SpanishTraditional, "LUZ", "llama", true), -1);
  EXPECT_EQ(Cmp(SpanishTraditional, "Chico", "CHICO", true), 0);
  // Danish: æ, ø, å after z, and aa sorts as å.
  EXPECT_EQ(Cmp(Danish, "zebra",
                "\xE6"
                "ble"),
            -1);
  EXPECT_EQ(Cmp(Danish, "\xF8l", "\xE5"), -1);
  EXPECT_EQ(Cmp(Danish, "Zebra", "Aarhus"), -1);
  EXPECT_EQ(Cmp(Danish, "\xC5rhus", "Aarhus", true), -1);  // same letter, tertiary variant
  // Swedish: ö after z. Icelandic: á is a letter of its own.
  EXPECT_EQ(Cmp(Swedish, "zon", "\xF6l"), -1);
  EXPECT_EQ(Cmp(Icelandic, "az", "\xE1"), -1);
  // Italian reads \xE1 as a plain a, which is the beginning of "az" and so comes before it.
  EXPECT_EQ(Cmp(Italian, "az", "\xE1"), 1);
}

TEST(LocaleCompare, TextInsensitiveOrdersNames) {
  EXPECT_EQ(CompareTextInsensitive("customers", "CUSTOMERS"), 0);
  EXPECT_EQ(CompareTextInsensitive(".dat", ".DAT"), 0);
  EXPECT_EQ(CompareTextInsensitive("a", "B"), -1);
  EXPECT_EQ(CompareTextInsensitive("B", "a"), 1);
  EXPECT_EQ(CompareTextInsensitive("Citta", "Citt\xE0"), -1);  // different names
  EXPECT_EQ(CompareTextInsensitive("Citt\xE0", "citt\xC0"), 0);
  // The accented a stays ahead of b, although its byte value is higher.
  EXPECT_EQ(CompareTextInsensitive("Citt\xE0", "Cittb"), -1);  // near the unaccented name
  EXPECT_EQ(CompareTextInsensitive("", ""), 0);
  EXPECT_EQ(CompareTextInsensitive("", "a"), -1);
  // A total order.
  std::mt19937 rng(9);
  std::vector<std::string> texts = RandomTexts(rng, 200);
  std::sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
    return CompareTextInsensitive(a, b) < 0;
  });
  for (size_t i = 0; i < texts.size(); ++i)
    for (size_t j = i; j < texts.size(); ++j) {
      const int r = CompareTextInsensitive(texts[i], texts[j]);
      ASSERT_LE(r, 0);
      ASSERT_EQ(r, -CompareTextInsensitive(texts[j], texts[i]));
      // Two names are equal exactly when their upper-cased forms are identical, so names that
      // differ by an accent stay distinct, unlike in LocaleCompareStr for Italian.
      ASSERT_EQ(r == 0,
                Upper(UserDefaultLocaleID, texts[i]) == Upper(UserDefaultLocaleID, texts[j]));
    }
}

TEST(LocaleCompare, LocaleIDs) {
  EXPECT_EQ(MakeLocaleID(0x0407, 1), 0x10407);
  EXPECT_EQ(MakeLocaleID(0x0410, 0), 0x0410);
  EXPECT_EQ(MakeLangID(0x07, 0x01), 0x0407u);
  // The sublanguage sits in the bits from 10 up: 3 shifted by 10 is 0x0C00, and adding 0x0A gives
  // 0x0C0A.
  EXPECT_EQ(MakeLangID(0x0A, 0x03), 0x0C0Au);
  EXPECT_EQ(MakeLangID(0x1FF, 0x01), 0x04FFu);  // only the primary language's low 8 bits
  EXPECT_EQ(PrimaryLangID(0x0C0A), 0x0Au);
  EXPECT_EQ(SubLangID(0x0C0A), 0x03u);
  // The sort order in the upper bits must not leak into the language.
  EXPECT_EQ(PrimaryLangID(0x10407), 0x07u);
  EXPECT_TRUE(IsLocaleInstalled(Italian));
  EXPECT_TRUE(IsLocaleInstalled(GermanPhoneBook));
  EXPECT_TRUE(IsLocaleInstalled(SpanishTraditional));
  EXPECT_FALSE(IsLocaleInstalled(0));
  EXPECT_FALSE(IsLocaleInstalled(0x0419));
  // Strictly rising ids also rule out two entries for the same locale.
  for (int32_t i = 1; i < LocaleTableCount; ++i)
    EXPECT_LT(LocaleTable[i - 1].LocaleID, LocaleTable[i].LocaleID);
}

}  // namespace
}  // namespace arca
