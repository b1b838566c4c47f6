// The tree walk of TExpressionVerifier: operators, predicates, fields, constants and the Boolean
// rewrite.
#include "dbengine/expr/expression_verifier.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "dbengine/expr/verifier_results.h"
#include "dbengine/expr/verifier_type_rules.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

TExpressionVerifier::TExpressionVerifier(void* owner, TVerifierQueryHooks* query)
    : FOwner(owner), FQuery(query) {}

void TExpressionVerifier::SetFieldCallback(void* clientData, pVerifyFieldCallback callback) {
  FFieldClientData = clientData;
  FFieldCallback = callback;
}

// Both flags stay in the object for the whole walk, because the recursive methods do not receive
// them as parameters. Each call sets them anew, and a null expression is accepted and does
// nothing.
void TExpressionVerifier::VerifyExpression(TExpToken* expression, bool transformBooleans,
                                           bool allowUnknownTypes) {
  FTransformBooleans = transformBooleans;
  FAllowUnknownTypes = allowUnknownTypes;
  VerifyExpToken(expression, nullptr);
}

// A missing argument raises an error here and never returns, so callers can use the reference
// without a null test.
const TExpToken& TExpressionVerifier::Argument(const TExpToken& token, size_t index) const {
  const TExpToken* argument = token.GetArgumentExpToken(static_cast<int32_t>(index));
  if (argument == nullptr) ExpectedExpressionError(token, "expression");
  return *argument;
}

TExpToken& TExpressionVerifier::Argument(TExpToken& token, size_t index) {
  // Casting const away is valid because the token arrived as non-const; the const overload is used
  // just to share the lookup and its error.
  return const_cast<TExpToken&>(std::as_const(*this).Argument(std::as_const(token), index));
}

void TExpressionVerifier::VerifyExpToken(TExpToken* token, TExpToken* parent) {
  if (token == nullptr) return;
  // The link is set before the node is examined, since TransformBooleanToken reads the parent's
  // operator to decide whether the node is a condition.
  token->UpperExpToken = parent;
  switch (token->TokenType) {
    case etUNARY:
      VerifyUnary(*token);
      break;
    case etBINARY:
      VerifyOperatorChain(token, parent);
      break;
    case etEXTBINARY:
      VerifyExtBinary(*token);
      break;
    case etFIELD:
      VerifyField(*token);
      break;
    case etCONST:
      TransformBooleanToken(*token);
      break;
    case etFUNC:
      VerifyFunction(*token);
      break;
    default:
      break;
  }
}

void TExpressionVerifier::VerifyOperatorChain(TExpToken* token, TExpToken* parent) {
  // A left-deep chain (A AND B AND C ...) is walked down its left operands without recursion and
  // finished from the innermost operator up.
  std::vector<TExpToken*> chain;
  // For A AND B AND C the vector holds the outer AND, then the inner one. A is verified first,
  // then B, the inner AND is finished, then C, and last the outer AND, so each operator finds the
  // types of its operands already settled. The vector is never empty, as the one caller passes an
  // etBINARY node.
  for (TExpToken* t = token; t != nullptr && t->TokenType == etBINARY; t = t->LeftExpToken) {
    t->UpperExpToken = chain.empty() ? parent : chain.back();
    chain.push_back(t);
  }
  TExpToken* innermost = chain.back();
  if (innermost->LeftExpToken == nullptr) ExpectedExpressionError(*innermost, "expression");
  // TransformBooleanToken may turn this operand into an etBINARY node of its own. That does not
  // disturb the chain, which was collected before.
  VerifyExpToken(innermost->LeftExpToken, innermost);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    TExpToken& node = **it;
    if (node.RightExpToken == nullptr) ExpectedExpressionError(node, "expression");
    VerifyExpToken(node.RightExpToken, &node);
    FinishBinary(node);
  }
}

// Needs both operands present and verified, because the result type, size and decimals are derived
// from theirs.
void TExpressionVerifier::FinishBinary(TExpToken& token) {
  TExpToken& left = *token.LeftExpToken;
  TExpToken& right = *token.RightExpToken;
  // Tried in both directions, as the text may stand on either side of the date or time. It must
  // come before CheckBinaryTypes, which would otherwise see the text's old type.
  VerifyDateTimeLiteral(left, right);
  VerifyDateTimeLiteral(right, left);
  CheckBinaryTypes(token.TokenOperator, left, right);
  token.DataType = GetBinaryResultType(token.TokenOperator, left, right);
  token.SubType = GetBinaryResultSubType(token.TokenOperator, left, right, token.DataType);
  const bool texts = token.TokenOperator == eoADD && IsTextValue(left) && IsTextValue(right);
  if (texts) {
    // The size of a text includes its terminator, and the joined text needs one rather than two:
    // sizes 4 and 3 give 6.
    token.SetDataSize(left.DataSize() + right.DataSize() - 1);
    token.DataDecimals = 0;
  } else {
    token.SetDataSize(ResultDataSize(token.DataType, left.DataSize(), right.DataSize()));
    token.DataDecimals =
        token.DataType == dtBCD ? std::max(left.DataDecimals, right.DataDecimals) : 0;
  }
}

// NOT always yields a Boolean, whereas the other unary operators keep the type and subtype of
// their operand.
void TExpressionVerifier::VerifyUnary(TExpToken& token) {
  if (token.LeftExpToken == nullptr) ExpectedExpressionError(token, "expression");
  VerifyExpToken(token.LeftExpToken, &token);
  CheckUnaryTypes(token);
  const TExpToken& operand = *token.LeftExpToken;
  if (token.TokenOperator == eoNOT) {
    token.DataType = dtBoolean;
    token.SubType = 0;
  } else {
    token.DataType = operand.DataType;
    token.SubType = operand.SubType;
  }
  token.SetDataSize(operand.DataSize());
  token.DataDecimals = operand.DataDecimals;
}

void TExpressionVerifier::VerifyExtBinary(TExpToken& token) {
  const size_t count = token.ArgumentExpTokens.size();
  switch (token.TokenOperator) {
    case eoLIKE:
    case eoNOTLIKE:
      // Counting to at least 2 makes Argument raise the error for a missing operand. With one
      // argument the loop still reaches index 1 and fails there, instead of accepting an
      // incomplete predicate. Arguments beyond the second must be texts too.
      for (size_t i = 0; i < std::max<size_t>(count, 2); ++i) {
        TExpToken& argument = Argument(token, i);
        VerifyExpToken(&argument, &token);
        CheckStringTypes(argument);
      }
      break;
    default: {
      // IN lists and sub-selects follow the equality rules; BETWEEN is evaluated as >= and <=,
      // so its bounds follow the ordering rules.
      const bool between = token.TokenOperator == eoBETWEEN || token.TokenOperator == eoNOTBETWEEN;
      TExpToken& value = Argument(token, 0);
      VerifyExpToken(&value, &token);
      // The same lower bound of 2 applies here, so a predicate with nothing to compare its value
      // with is refused.
      for (size_t i = 1; i < std::max<size_t>(count, 2); ++i) {
        TExpToken& item = Argument(token, i);
        VerifyExpToken(&item, &token);
        VerifyDateTimeLiteral(value, item);
        VerifyDateTimeLiteral(item, value);
        CheckBinaryTypes(between ? eoGE : eoEQ, value, item);
      }
      break;
    }
  }
  token.DataType = dtBoolean;
  token.SubType = 0;
  token.SetDataSize(2);
  token.DataDecimals = 0;
}

void TExpressionVerifier::VerifyField(TExpToken& token) {
  // A "*" names no single field, so it is left unbound, as is every field when no callback is set.
  if (token.FieldName == "*" || FFieldCallback == nullptr) return;
  if (!FFieldCallback(FFieldClientData, &token)) ExpectedTokenTypesError(token, {etFIELD});
  // This has to follow the callback, which supplies the DataType that the rewrite tests.
  TransformBooleanToken(token);
}

// Only a node in condition position is rewritten: the root, or an operand of NOT, AND or OR. In
// ACTIVE AND QTY > 5, with ACTIVE a Boolean field, ACTIVE becomes ACTIVE = TRUE, but QTY stays as
// it is because its parent is the > operator.
void TExpressionVerifier::TransformBooleanToken(TExpToken& token) {
  if (!FTransformBooleans) return;
  if (!verifier_rules::kBooleansOrIntegers.ContainsType(token.DataType)) return;
  const TExpToken* parent = token.UpperExpToken;
  if (parent != nullptr && parent->TokenOperator != eoNOT && parent->TokenOperator != eoAND &&
      parent->TokenOperator != eoOR)
    return;
  // The node keeps its place in the tree and becomes "copy = TRUE".
  TExpTokenTreePtr copy(new TExpToken);
  copy->Copy(token);
  copy->Line = token.Line;
  copy->Column = token.Column;
  copy->ParamExpToken = token.ParamExpToken;
  copy->FunctionDefinition = token.FunctionDefinition;
  copy->UpperExpToken = &token;
  // The children's parent links must name the copy, since the original node is about to become the
  // operator above it.
  for (TExpToken* argument : copy->ArgumentExpTokens) {
    if (argument != nullptr) argument->UpperExpToken = copy.get();
  }
  for (TExpToken* operand : {copy->LeftExpToken, copy->RightExpToken}) {
    if (operand != nullptr) operand->UpperExpToken = copy.get();
  }
  TExpTokenTreePtr truth = NewConstantToken(token, "TRUE");
  truth->UpperExpToken = &token;
  SetBooleanValue(*truth, true);

  // The node is changed in place, so the pointer its parent holds and its own UpperExpToken stay
  // valid. Both new operands pass into its links by release. They are not verified again, which is
  // why the constant received its value above and the type, size and decimals of the new operator
  // are set by hand below.
  token.ArgumentExpTokens.clear();
  token.LeftExpToken = copy.release();
  token.RightExpToken = truth.release();
  token.TokenType = etBINARY;
  token.TokenOperator = eoEQ;
  token.TokenLiteral = "=";
  token.FieldName.clear();
  token.SourceAlias.clear();
  token.IsNull = false;
  token.DataType = dtBoolean;
  token.SubType = 0;
  token.SetDataSize(2);
  token.DataDecimals = 0;
}

}  // namespace arca
