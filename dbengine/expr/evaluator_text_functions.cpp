// The text functions of the evaluator. SUBSTRING, LEFT, RIGHT, REPEAT, REPLACE and the TRIM
// forms give NULL for an empty result; the text functions other than POS, OCCURS and LENGTH work
// on the texts the argument buffers hold, whatever their null flags.
#include <algorithm>
#include <string_view>

#include "dbengine/expr/evaluator_internal.h"
#include "dbengine/expr/evaluator_values.h"
#include "dbengine/expr/text_result_lengths.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/util/engine_strings.h"

namespace arca {

namespace {

// The NUL-terminated text of a node ("" without a buffer).
const char* CText(const TExpToken& token) {
  return token.Value() != nullptr ? token.Value() : "";
}

// Counts the char units before the terminator, as a signed number so that it can be combined with
// counts and positions that may be negative.
int64_t Length(const TExpToken& token) {
  return static_cast<int64_t>(TextOf(token).size());
}

// Copies the argument into the node and converts the copy in place, so the argument keeps its own
// case.
void EvaluateCaseChange(TExpToken& token, const TEvaluation& evaluation) {
  const TExpToken* argument = EvaluatedArgument(token, 0, evaluation);
  if (argument == nullptr) return;
  token.CopyValue(*argument);
  if (token.Value() == nullptr) return;
  if (token.TokenOperator == eoUPPER)
    LocaleUpperCase(evaluation.LocaleID, token.Value());
  else
    LocaleLowerCase(evaluation.LocaleID, token.Value());
}

// Takes the text, a start position counted from 1 and an optional count.
void EvaluateSubstring(TExpToken& token, const TEvaluation& evaluation) {
  const TExpToken* text = EvaluatedArgument(token, 0, evaluation);
  const TExpToken* start = EvaluatedArgument(token, 1, evaluation);
  const TExpToken* count = EvaluatedArgument(token, 2, evaluation);
  if (text == nullptr || start == nullptr) return;
  int64_t from = GetIntegerValue(*start);
  // The last parameter tells whether a count was given at all, because a missing count is passed
  // as 0 and would otherwise look like a requested length of 0.
  const int64_t length = SubstringResultLength(
      Length(*text), from, count != nullptr ? GetIntegerValue(*count) : 0, count != nullptr);
  // The length is tested before substr is called, since substr throws for a start beyond the end
  // of the text. In ABCDE a start of 3 with a length of 2 becomes offset 2 and gives CD.
  SetTextResult(
      token,
      length > 0 ? TextOf(*text).substr(static_cast<size_t>(from - 1), length) : std::string_view(),
      true);
}

void EvaluateLeftRight(TExpToken& token, const TEvaluation& evaluation) {
  const TExpToken* text = EvaluatedArgument(token, 0, evaluation);
  const TExpToken* count = EvaluatedArgument(token, 1, evaluation);
  if (text == nullptr || count == nullptr) return;
  const std::string_view value = TextOf(*text);
  const int64_t n = GetIntegerValue(*count);
  if (token.TokenOperator == eoLEFT) {
    SetTextResult(token, value.substr(0, LeftResultLength(Length(*text), n)), true);
  } else {
    // The length must not exceed the size of the text, or the unsigned subtraction below would
    // wrap and substr would throw. For ABCDE and a length of 2, the part starts at offset 3 and is
    // DE.
    const int64_t length = RightResultLength(Length(*text), n);
    SetTextResult(token, value.substr(value.size() - length), true);
  }
}

// Builds the text directly in the node's buffer instead of going through SetTextResult, which
// saves a temporary string.
void EvaluateRepeat(TExpToken& token, const TEvaluation& evaluation) {
  const TExpToken* text = EvaluatedArgument(token, 0, evaluation);
  const TExpToken* count = EvaluatedArgument(token, 1, evaluation);
  if (text == nullptr || count == nullptr) return;
  const std::string_view value = TextOf(*text);
  const int64_t copies = RepeatResultCopies(Length(*text), GetIntegerValue(*count));
  const int64_t length = copies * static_cast<int64_t>(value.size());
  // The size has to be set before the write pointer is taken, because resizing may move the
  // buffer. Three copies of AB need 6 characters and a terminator, so DataSize becomes 7.
  token.SetDataSize(static_cast<int32_t>(length) + 1);
  char* out = token.Value();
  // Each copy returns the position after its last character, so the next one continues there and
  // the terminator lands right behind the last.
  for (int64_t i = 0; i < copies; ++i) out = std::copy(value.begin(), value.end(), out);
  *out = '\0';
  token.IsNull = length == 0;
}

void EvaluateConcat(TExpToken& token, const TEvaluation& evaluation) {
  const TExpToken* first = EvaluatedArgument(token, 0, evaluation);
  const TExpToken* second = EvaluatedArgument(token, 1, evaluation);
  if (first == nullptr || second == nullptr) return;
  // Both sizes count a terminator and the result needs only one: AB with size 3 and CDE with size
  // 4 give 6. The node is sized before the operator writes the joined text into it.
  token.SetDataSize(first->DataSize() + second->DataSize() - 1);
  token.DataDecimals = 0;
  ApplyBinaryOperator(eoADD, *first, *second, evaluation.LocaleID, token);
}

// The arguments come as search text, replacement, then the text to work on.
void EvaluateReplace(TExpToken& token, const TEvaluation& evaluation) {
  const TExpToken* text = EvaluatedArgument(token, 2, evaluation);
  const TExpToken* replacement = EvaluatedArgument(token, 1, evaluation);
  const TExpToken* search = EvaluatedArgument(token, 0, evaluation);
  if (text == nullptr || replacement == nullptr || search == nullptr) return;
  // The length is measured in a first pass, so the buffer has its full size before StrReplaceAll
  // writes to it.
  const int64_t length = StrReplacedLength(CText(*search), CText(*replacement), CText(*text));
  // Checked while the length is still 64 bits wide, before it is narrowed for SetDataSize and
  // memory is requested.
  if (length > kMaxBuiltTextLength) return SetNullResult(token);
  token.SetDataSize(static_cast<int32_t>(length) + 1);
  StrReplaceAll(CText(*search), CText(*replacement), CText(*text), token.Value());
  token.IsNull = length == 0;
}

// The character to strip is the first argument and the text the second. Trimming is done on the
// node's copy, so the argument is not changed.
void EvaluateTrim(TExpToken& token, const TEvaluation& evaluation) {
  const TExpToken* character = EvaluatedArgument(token, 0, evaluation);
  const TExpToken* text = EvaluatedArgument(token, 1, evaluation);
  if (character == nullptr || text == nullptr) return;
  token.CopyValue(*text);
  // Only the first character of the argument counts; when it is empty, the text is left untrimmed.
  const char c = CText(*character)[0];
  if (token.Value() != nullptr && c != '\0') {
    if (token.TokenOperator == eoTRIMLEADING)
      StrTrimLeft(token.Value(), c);
    else if (token.TokenOperator == eoTRIMTRAILING)
      StrTrimRight(token.Value(), c);
    else
      StrTrimBoth(token.Value(), c);
  }
  // A null flag already on the node after the copy is kept, and a text trimmed down to nothing
  // sets it as well.
  token.IsNull = token.IsNull || TextOf(token).empty();
}

// POS, OCCURS and LENGTH: 0 (not NULL) for a NULL text.
void EvaluateTextCount(TExpToken& token, const TEvaluation& evaluation) {
  const TExpToken* first = EvaluatedArgument(token, 0, evaluation);
  const TExpToken* second = EvaluatedArgument(token, 1, evaluation);
  if (first == nullptr) return;
  int32_t value = 0;
  // LENGTH measures the first argument, while POS and OCCURS search for the first argument inside
  // the second. The NULL test is therefore made on a different argument in each branch.
  if (token.TokenOperator == eoLENGTH) {
    if (!first->IsNull) value = static_cast<int32_t>(Length(*first));
  } else if (second != nullptr && !second->IsNull) {
    value = token.TokenOperator == eoPOS ? StrPosition(CText(*first), CText(*second))
                                         : StrOccurrences(CText(*first), CText(*second));
  }
  SetIntegerResult(token, value);
}

}  // namespace

// Returns true for each text operator, even if its handler left early because an argument was
// missing. In that case the value buffer of the node is not rewritten.
bool EvaluateTextFunction(TExpToken& token, const TEvaluation& evaluation) {
  switch (token.TokenOperator) {
    case eoUPPER:
    case eoLOWER:
      EvaluateCaseChange(token, evaluation);
      return true;
    case eoSUBSTRING:
      EvaluateSubstring(token, evaluation);
      return true;
    case eoLEFT:
    case eoRIGHT:
      EvaluateLeftRight(token, evaluation);
      return true;
    case eoREPEAT:
      EvaluateRepeat(token, evaluation);
      return true;
    case eoCONCAT:
      EvaluateConcat(token, evaluation);
      return true;
    case eoREPLACE:
      EvaluateReplace(token, evaluation);
      return true;
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
      EvaluateTrim(token, evaluation);
      return true;
    case eoPOS:
    case eoOCCURS:
    case eoLENGTH:
      EvaluateTextCount(token, evaluation);
      return true;
    default:
      return false;
  }
}

}  // namespace arca
