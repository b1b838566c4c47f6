#include "dbengine/storage/locale/like_match.h"

#include <vector>

#include "dbengine/storage/locale/locale_compare.h"

namespace arca {

namespace {

// True when the rest of the pattern is the lone "%" that matches any rest of the value.
bool IsFinalPercent(int32_t localeID, const char* pattern) {
  if (localeID == 0) return pattern[0] == '%' && pattern[1] == '\0';
  return LocaleCompareStr(localeID, pattern, "%", 0, false) == 0;
}

}  // namespace

int CompareLikeChars(int32_t localeID, char valueChar, char patternChar) {
  return CompareLocaleChars(localeID, valueChar, patternChar);
}

bool StrLikeMatch(int32_t localeID, const char* value, const char* pattern, char escape) {
  const char* v = value;
  const char* p = pattern;
  // The last "%" passed and the value position at that moment.
  const char* backPattern = nullptr;
  const char* backValue = nullptr;
  while (!IsFinalPercent(localeID, p)) {
    if (*v == '\0') {
      if (*p == '\0') return true;
    } else {
      bool literal = false;
      if (escape != '\0' && *p == escape) {
        p = NextLikeChar(p);
        literal = true;
      }
      if (!literal && *p == '%') {
        backPattern = p;
        backValue = v;
        p = NextLikeChar(p);
        continue;
      }
      if ((!literal && *p == '_') || (*p != '\0' && CompareLikeChars(localeID, *v, *p) == 0)) {
        v = NextLikeChar(v);
        p = NextLikeChar(p);
        continue;
      }
    }
    // Mismatch: let the last "%" take one more value character.
    if (backPattern == nullptr) return false;
    p = backPattern;
    v = NextLikeChar(backValue);
    backPattern = nullptr;
  }
  return true;
}

bool WildcardMatch(std::string_view value, std::string_view pattern, bool sqlWildcards,
                   std::string_view escape, bool caseSensitive) {
  const char run = sqlWildcards ? '%' : '*';
  const size_t n = value.size();
  const size_t m = pattern.size();
  auto same = [caseSensitive](char a, char b) {
    return a == b || (!caseSensitive && CompareTextInsensitive(std::string_view(&a, 1),
                                                               std::string_view(&b, 1)) == 0);
  };
  auto runIsRest = [&](size_t j) { return j + 1 == m && pattern[j] == run; };
  auto escapedAt = [&](size_t j) {
    return !escape.empty() && m - j > escape.size() && pattern.substr(j, escape.size()) == escape;
  };

  // matches[j] of row i: value from i matches pattern from j. Row i needs only row i + 1 and the
  // entries of row i to its right, so two rows are kept, filled from the end of the value.
  std::vector<char> next(m + 1), current(m + 1);
  for (size_t j = 0; j <= m; ++j) next[j] = j == m || runIsRest(j);
  for (size_t i = n; i-- > 0;) {
    const char c = value[i];
    current[m] = false;
    for (size_t j = m; j-- > 0;) {
      if (runIsRest(j)) {
        current[j] = true;
      } else if (escapedAt(j)) {
        const size_t literal = j + escape.size();
        current[j] = same(c, pattern[literal]) && next[literal + 1];
      } else if (pattern[j] == run) {
        current[j] = current[j + 1] || next[j];
      } else if (sqlWildcards && pattern[j] == '_') {
        current[j] = next[j + 1];
      } else {
        current[j] = same(c, pattern[j]) && next[j + 1];
      }
    }
    next.swap(current);
  }
  return next[0];
}

}  // namespace arca
