// Locale comparisons per second of 20 to 50 byte keys: the engine's table-driven comparison against
// memcmp and against ICU's collator on the same strings.
#include <benchmark/benchmark.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dbengine/storage/locale/locale_compare.h"

namespace {

// Times three ways of ordering the same strings under Google Benchmark. Keys builds one shared set
// on first use, and Memcmp, Arca and Icu each wrap their comparison in a lambda over two key
// indexes. RunPairs drives that lambda through one fixed sequence of pairs, so the rates differ by
// the comparison and not by the data. Icu first converts the set to UTF-16, outside the timed
// loop.
constexpr int32_t Italian = 0x0410;
// Windows locale identifiers; in the traditional Spanish order "ch" and "ll" sort as letters of
// their own, which words such as "llave" and "chiave" bring into play.
constexpr int32_t SpanishTraditional = 0x040A;
constexpr size_t KeyCount = 4096;

// Name-like keys in Windows-1252, many with a shared leading word as in an index.
const std::vector<std::string>& Keys() {
  static const std::vector<std::string> keys = [] {
    // The sharp s word is split into two literals because a hex escape takes every hex digit that
    // follows, so the "e" would be read as part of it.
    const char* words[] = {"Rossi",
                           "Bianchi",
                           "Citt\xE0",
                           "Universit\xE0",
                           "Societ\xE0",
                           "Ferrari",
                           "Esposito",
                           "Colombo",
                           "Ricci",
                           "Marino",
                           "Greco",
                           "Bruno",
                           "Gallo",
                           "Conti",
                           "De Luca",
                           "Mancini",
                           "Costa",
                           "Giordano",
                           "Rizzo",
                           "Lombardi",
                           "S.r.l.",
                           "S.p.A.",
                           "Caff\xE8",
                           "perch\xE9",
                           "Nicol\xF2",
                           "M\xFCller",
                           "Stra\xDF"
                           "e",
                           "Lorenzo",
                           "llave",
                           "chiave"};
    // The fixed seed gives the same keys on every run, which keeps results comparable.
    std::mt19937 rng(42);
    std::vector<std::string> out;
    while (out.size() < KeyCount) {
      std::string key;
      // The remainder is 0 to 30, hence 20 to 50 bytes.
      const size_t length = 20 + rng() % 31;
      while (key.size() < length) {
        if (!key.empty()) key += ' ';
        key += words[rng() % std::size(words)];
      }
      // The last word usually overshoots and is cut: for length 20, "De Luca Lombardi Rossi"
      // becomes "De Luca Lombardi Ros".
      key.resize(length);
      out.push_back(key);
    }
    return out;
  }();
  return keys;
}

// Compares key i with a key far from it, round the whole set.
template <typename Compare>
void RunPairs(benchmark::State& state, Compare compare) {
  size_t i = 0;
  for (auto _ : state) {
    // Since 6i + 1 is odd and KeyCount is even, a key is never paired with itself; 0 meets 1, 1
    // meets 8, 4095 meets 4090.
    benchmark::DoNotOptimize(compare(i, (i * 7 + 1) % KeyCount));
    i = (i + 1) % KeyCount;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void Memcmp(benchmark::State& state) {
  const std::vector<std::string>& keys = Keys();
  RunPairs(state, [&](size_t a, size_t b) {
    // Bytes decide over the shorter length; on a tie the shorter key sorts first.
    const int r =
        std::memcmp(keys[a].data(), keys[b].data(), std::min(keys[a].size(), keys[b].size()));
    return r != 0 ? r : int(keys[a].size()) - int(keys[b].size());
  });
}

void Arca(benchmark::State& state, int32_t locale, bool ignoreCase) {
  const std::vector<std::string>& keys = Keys();
  RunPairs(state, [&](size_t a, size_t b) {
    return arca::LocaleCompareStr(locale, keys[a].c_str(), keys[b].c_str(), 0, ignoreCase);
  });
}

std::u16string ToUtf16(const std::string& bytes) {
  std::u16string out;
  // The unsigned loop variable keeps 0xE0 as U+00E0; a signed char would widen to 0xFFE0.
  for (unsigned char b : bytes) out += char16_t(b);  // the keys use no byte from 0x80 to 0x9F
  return out;
}

void Icu(benchmark::State& state, const char* locale, UColAttributeValue strength) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(locale, &status);
  // Spaces and full stops count as characters here. ICU calls do nothing once status holds an
  // error, so one check after the three calls is enough.
  ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  ucol_setAttribute(collator, UCOL_STRENGTH, strength, &status);
  if (U_FAILURE(status)) {
    state.SkipWithError(u_errorName(status));
    return;
  }
  std::vector<std::u16string> keys;
  for (const std::string& key : Keys()) keys.push_back(ToUtf16(key));
  RunPairs(state, [&](size_t a, size_t b) {
    return ucol_strcoll(collator, reinterpret_cast<const UChar*>(keys[a].data()),
                        int32_t(keys[a].size()), reinterpret_cast<const UChar*>(keys[b].data()),
                        int32_t(keys[b].size()));
  });
  ucol_close(collator);
}

BENCHMARK(Memcmp)->Name("LocaleCompare/memcmp");
BENCHMARK_CAPTURE(Arca, bytes, 0, false)->Name("LocaleCompare/arca_locale0");
BENCHMARK_CAPTURE(Arca, italian, Italian, false)->Name("LocaleCompare/arca_italian");
BENCHMARK_CAPTURE(Arca, italian_nocase, Italian, true)->Name("LocaleCompare/arca_italian_nocase");
BENCHMARK_CAPTURE(Arca, spanish_trad, SpanishTraditional, false)
    ->Name("LocaleCompare/arca_spanish_traditional");
BENCHMARK_CAPTURE(Icu, italian, "it_IT", UCOL_TERTIARY)->Name("LocaleCompare/icu_italian");
// Secondary strength ignores case but still tells accents apart, making this the counterpart of
// the ignoreCase run.
BENCHMARK_CAPTURE(Icu, italian_nocase, "it_IT", UCOL_SECONDARY)
    ->Name("LocaleCompare/icu_italian_nocase");
BENCHMARK_CAPTURE(Icu, spanish_trad, "es_ES@collation=traditional", UCOL_TERTIARY)
    ->Name("LocaleCompare/icu_spanish_traditional");

}  // namespace
