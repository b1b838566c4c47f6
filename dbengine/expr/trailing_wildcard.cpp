/*
 * Decides whether a pattern is literal text, possibly none, followed by nothing but wildcards,
 * walking from wildcard to wildcard and giving up at the first that is neither escaped nor
 * followed by another.
 */
#include "dbengine/expr/filter_preparation.h"

namespace arca {

bool IsTrailingWildcard(std::string_view text, char wildcard, char escape) {
  if (text.empty()) return false;
  if (text.front() == wildcard && wildcard != escape)
    return text.find_first_not_of(wildcard) == std::string_view::npos;
  size_t position = text.find(wildcard);
  if (position == std::string_view::npos) return false;
  const size_t last = text.size() - 1;
  auto escaped = [&](size_t at) { return at >= 1 && escape != '\0' && text[at - 1] == escape; };
  if (position == last) return !escaped(position);
  // Positions from here are 0-based: "position 3 or later" of the 1-based walk is index 2.
  while (true) {
    const bool followedByWildcard = position < last && text[position + 1] == wildcard;
    // With escape \, a\%b% passes index 2 as escaped and succeeds at index 4; a%b% fails at index
    // 1.
    const bool passable = followedByWildcard || (position >= 2 && escaped(position));
    if (!passable) return false;
    const size_t next = text.find(wildcard, position + 1);
    if (next == std::string_view::npos) return false;
    if (next == last) return next >= 2 && !escaped(next);
    position = next;
  }
}

}  // namespace arca
