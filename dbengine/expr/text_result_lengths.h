// Lengths of the results of the text functions, computed in 64 bits from the argument's text
// length, so that no count near or above 2^31 can size a buffer wrongly.
#pragma once

#include <cstdint>

namespace arca {

// REPEAT and REPLACE build texts of at most this many characters: REPEAT makes as many whole
// copies as fit, REPLACE gives NULL for a longer result.
inline constexpr int64_t kMaxBuiltTextLength = int64_t{1} << 20;

// LEFT: count characters, at least 0, at most the text's length.
int64_t LeftResultLength(int64_t textLength, int64_t count);
// RIGHT: count characters when the text has at least count (a negative count counts as 0),
// otherwise none.
int64_t RightResultLength(int64_t textLength, int64_t count);
// REPEAT: the number of copies of a text of textLength characters that the result holds: count
// (0 when negative), lowered to what kMaxBuiltTextLength allows.
int64_t RepeatResultCopies(int64_t textLength, int64_t count);
// SUBSTRING from start (1-based; below 1 counts as 1) for count characters (when given): the
// characters that lie within the text, 0 when none.
int64_t SubstringResultLength(int64_t textLength, int64_t& start, int64_t count, bool hasCount);

}  // namespace arca
