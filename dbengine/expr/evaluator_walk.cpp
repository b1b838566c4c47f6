// The tree walk of EvaluateExpression and the extended predicates LIKE, IN, BETWEEN and IN
// (SELECT ...).
#include "dbengine/expr/evaluation_links.h"
#include "dbengine/expr/evaluator_internal.h"
#include "dbengine/expr/evaluator_values.h"
#include "dbengine/expr/expression_evaluator.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/engine/engine_link.h"
#include "dbengine/storage/errors/engine_error_codes.h"
#include "dbengine/storage/locale/like_match.h"

namespace arca {

namespace {

// Reads the 16-bit Boolean without looking at IsNull. A node without a buffer, or one zero-filled
// by SetNullResult, counts as false.
bool IsTrue(const TExpToken& token) {
  return ReadValue<uint16_t>(token) != 0;
}

// Evaluates the left operand first and the right one only if it is still needed, then leaves the
// operator itself to ApplyBinaryOperator.
void EvaluateBinary(TExpToken& token, const TEvaluation& evaluation) {
  TExpToken* left = token.LeftExpToken;
  TExpToken* right = token.RightExpToken;
  if (left == nullptr || right == nullptr) return;
  evaluation.Evaluate(left);
  // One comparison serves both operators. A false left side under AND compares false with false
  // and ends the evaluation, while a true one compares true with false and goes on to the right
  // side. Side effects or errors of the right operand therefore occur only when it is reached.
  if (token.TokenOperator == eoAND || token.TokenOperator == eoOR) {
    // The left operand decides alone when it is false (AND) or true (OR).
    if (IsTrue(*left) == (token.TokenOperator == eoOR)) {
      SetBooleanResult(token, IsTrue(*left));
      return;
    }
  }
  evaluation.Evaluate(right);
  if (token.TokenOperator == eoADD && IsTextType(left->DataType) && IsTextType(right->DataType)) {
    // Joined texts need room for both operands and one terminator, so one of the two counted
    // terminators is taken off. This is done after both operands are evaluated, since evaluation
    // can change their DataSize.
    token.SetDataSize(left->DataSize() + right->DataSize() - 1);
    token.DataDecimals = 0;
  }
  ApplyBinaryOperator(token.TokenOperator, *left, *right, evaluation.LocaleID, token);
}

void EvaluateCompare(TExpToken& token, const TEvaluation& evaluation) {
  TExpToken* left = token.LeftExpToken;
  TExpToken* right = token.RightExpToken;
  if (left == nullptr || right == nullptr) return;
  evaluation.Evaluate(left);
  evaluation.Evaluate(right);
  // The type of the left operand alone selects the text comparison.
  if (IsTextType(left->DataType)) {
    // This call takes the right operand before the left, the reverse of ApplyBinaryOperator below.
    // Both parameters have the same type, so the compiler would not notice if they were swapped.
    ApplyStringCompare(token.TokenOperator, token.PartialLength, token.CaseInsensitive,
                       evaluation.LocaleID, token, *right, *left);
  } else {
    ApplyBinaryOperator(token.TokenOperator, *left, *right, evaluation.LocaleID, token);
  }
}

bool EvaluateLike(TExpToken& token, const TEvaluation& evaluation) {
  TExpToken* value = token.GetArgumentExpToken(0);
  TExpToken* pattern = token.GetArgumentExpToken(1);
  if (value == nullptr || pattern == nullptr) return false;
  evaluation.Evaluate(value);
  evaluation.Evaluate(pattern);
  // The escape is a constant and is not evaluated.
  const TExpToken* escape = token.GetArgumentExpToken(2);
  // A missing escape, or one without a buffer, is passed on as the NUL character.
  const char escapeChar =
      escape != nullptr && escape->Value() != nullptr ? escape->Value()[0] : '\0';
  // A NULL on either side is no match, decided before the texts are compared.
  if (value->IsNull || pattern->IsNull) return false;
  return StrLikeMatch(evaluation.LocaleID, TextOf(*value).data(), TextOf(*pattern).data(),
                      escapeChar);
}

// Compares the value with the list items in order and stops at the first match, so later items are
// not evaluated. A list without items gives false.
bool EvaluateIn(TExpToken& token, const TEvaluation& evaluation) {
  TExpToken* value = token.GetArgumentExpToken(0);
  if (value == nullptr) return false;
  evaluation.Evaluate(value);
  // Argument 0 is the value being looked for, so the list starts at 1.
  for (size_t i = 1; i < token.ArgumentExpTokens.size(); ++i) {
    TExpToken* item = token.ArgumentExpTokens[i];
    if (item == nullptr) continue;
    evaluation.Evaluate(item);
    // The node itself receives the outcome of each comparison and is overwritten by the next one.
    // EvaluateExtBinary stores the final result over it.
    ApplyBinaryOperator(eoEQ, *value, *item, evaluation.LocaleID, token);
    if (IsTrue(token)) return true;
  }
  return false;
}

// Both bounds are inclusive: 5 lies between 5 and 9. The three operands are all evaluated up
// front, but the upper bound is compared only if the lower one holds. As in EvaluateIn, the node
// holds the intermediate results.
bool EvaluateBetween(TExpToken& token, const TEvaluation& evaluation) {
  TExpToken* value = token.GetArgumentExpToken(0);
  TExpToken* low = token.GetArgumentExpToken(1);
  TExpToken* high = token.GetArgumentExpToken(2);
  if (value == nullptr || low == nullptr || high == nullptr) return false;
  evaluation.Evaluate(value);
  evaluation.Evaluate(low);
  evaluation.Evaluate(high);
  ApplyBinaryOperator(eoGE, *value, *low, evaluation.LocaleID, token);
  if (!IsTrue(token)) return false;
  ApplyBinaryOperator(eoLE, *value, *high, evaluation.LocaleID, token);
  return IsTrue(token);
}

// Only the value is evaluated; the second argument merely carries the link to the subquery in its
// SourceObject.
bool EvaluateSubSelect(TExpToken& token, const TEvaluation& evaluation) {
  TExpToken* value = token.GetArgumentExpToken(0);
  const TExpToken* holder = token.GetArgumentExpToken(1);
  if (value == nullptr || holder == nullptr || holder->SourceObject == nullptr) return false;
  evaluation.Evaluate(value);
  // The cast is unchecked, so whatever sets SourceObject on this argument must store a
  // TSubSelectLink there.
  auto* subQuery = static_cast<TSubSelectLink*>(holder->SourceObject);
  // The filter depends on the current value and has to be built before the records are counted,
  // once for each evaluation of the node.
  subQuery->BuildSubSelectFilter(*value);
  return subQuery->GetRecordCount() > 0;
}

// Each negated operator sets the flag and falls through to its plain form, so a predicate is
// implemented only once.
void EvaluateExtBinary(TExpToken& token, const TEvaluation& evaluation) {
  bool result = false;
  bool inverted = false;
  switch (token.TokenOperator) {
    case eoNOTLIKE:
      inverted = true;
      [[fallthrough]];
    case eoLIKE:
      result = EvaluateLike(token, evaluation);
      break;
    case eoNOTIN:
      inverted = true;
      [[fallthrough]];
    case eoIN:
      result = EvaluateIn(token, evaluation);
      break;
    case eoNOTBETWEEN:
      inverted = true;
      [[fallthrough]];
    case eoBETWEEN:
      result = EvaluateBetween(token, evaluation);
      break;
    case eoNOTSUBIN:
      inverted = true;
      [[fallthrough]];
    case eoSUBIN:
      result = EvaluateSubSelect(token, evaluation);
      break;
    // For an unknown operator the node keeps the value it had.
    default:
      return;
  }
  // Comparing the two flags inverts the result when asked: a match under NOT IN is true != true,
  // hence false. Storing it also clears a null flag that an intermediate comparison may have left
  // on the node.
  SetBooleanResult(token, result != inverted);
}

[[noreturn]] void RaiseUnboundField(const TExpToken& token) {
  GetDataEngine()->RaiseError(
      ARCA_SQLPARSE, {}, {}, {}, {}, {}, {},
      "Internal error: Column \"" + token.FieldName + "\" specified illegally");
}

}  // namespace

// Evaluates a node by its type, with operands evaluated through TEvaluation::Evaluate, which
// handles constants and bound fields itself and comes back here for the rest. The result is left
// in the node, so evaluating the same tree for another record overwrites it. For this reason one
// tree must not be evaluated by two threads at once.
void EvaluateExpression(TExpToken* token, const void* recordBuffer, void* callbackOwner,
                        int32_t localeID, pEvaluateFieldCallback fieldCallback) {
  if (token == nullptr) return;
  const TEvaluation evaluation{recordBuffer, callbackOwner, localeID, fieldCallback};
  token->InvalidValue = false;
  switch (token->TokenType) {
    // The node types computed here clear IsNull before their work, so that a NULL from the
    // previous record does not linger; the code that computes the value sets it again if needed.
    case etUNARY:
      token->IsNull = false;
      if (token->LeftExpToken == nullptr) return;
      evaluation.Evaluate(token->LeftExpToken);
      ApplyUnaryOperator(token->TokenOperator, *token->LeftExpToken, *token);
      // Brings a Boolean result to exactly 0 or 1; results of other types pass through unchanged.
      NormalizeBooleanResult(*token);
      break;
    case etBINARY:
      token->IsNull = false;
      EvaluateBinary(*token, evaluation);
      break;
    case etCOMPARE:
      token->IsNull = false;
      EvaluateCompare(*token, evaluation);
      break;
    case etEXTBINARY:
      token->IsNull = false;
      EvaluateExtBinary(*token, evaluation);
      break;
    case etFIELD:
      token->IsNull = false;
      // Evaluate also sends fields here when there is no callback, so an unbound field deep in the
      // tree ends in this error too.
      if (fieldCallback == nullptr) RaiseUnboundField(*token);
      fieldCallback(callbackOwner, recordBuffer, token);
      break;
    case etFUNC:
      token->IsNull = false;
      EvaluateFunction(*token, evaluation);
      break;
    // Constants arrive here when they are the root of the tree; their value and null flag stay as
    // they are.
    default:
      break;
  }
}

}  // namespace arca
