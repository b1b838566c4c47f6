/*
 * Turns requested counts into usable lengths by clamping them against the text's length, with
 * plain arithmetic that never touches the text itself.
 */
#include "dbengine/expr/text_result_lengths.h"

#include <algorithm>

namespace arca {

int64_t LeftResultLength(int64_t textLength, int64_t count) {
  return std::clamp<int64_t>(count, 0, textLength);
}

int64_t RightResultLength(int64_t textLength, int64_t count) {
  count = std::max<int64_t>(count, 0);
  return count <= textLength ? count : 0;
}

int64_t RepeatResultCopies(int64_t textLength, int64_t count) {
  if (count <= 0 || textLength <= 0) return 0;
  return std::min(count, kMaxBuiltTextLength / textLength);
}

// start is raised in place, so the caller sees the corrected position; length 5, start 4 and count
// 9 give 2.
int64_t SubstringResultLength(int64_t textLength, int64_t& start, int64_t count, bool hasCount) {
  start = std::max<int64_t>(start, 1);
  int64_t length = textLength - start + 1;
  if (hasCount) length = std::min(length, count);
  return std::max<int64_t>(length, 0);
}

}  // namespace arca
