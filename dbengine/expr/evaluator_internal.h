// The evaluator's parts, shared between its files: the arithmetic operators and the function
// groups that EvaluateExpression dispatches an etFUNC node to.
#pragma once

#include <cstdint>

#include "dbengine/expr/exp_token.h"
#include "dbengine/expr/expression_evaluator.h"

namespace arca {

// The context an evaluation passes down to the nodes it evaluates.
struct TEvaluation {
  const void* RecordBuffer;
  void* CallbackOwner;
  int32_t LocaleID;
  pEvaluateFieldCallback FieldCallback;

  // Constants and bound fields, the most frequent operands, without a call of the tree walk.
  void Evaluate(TExpToken* token) const {
    if (token->TokenType == etCONST) {
      token->InvalidValue = false;
    } else if (token->TokenType == etFIELD && FieldCallback != nullptr) {
      token->InvalidValue = false;
      token->IsNull = false;
      FieldCallback(CallbackOwner, RecordBuffer, token);
    } else {
      EvaluateExpression(token, RecordBuffer, CallbackOwner, LocaleID, FieldCallback);
    }
  }
};

// eoADD, eoSUB, eoMUL, eoDIV and eoMOD into the result's type.
void ApplyArithmetic(TExpOperator op, const TExpToken& left, const TExpToken& right,
                     TExpToken& result);

// An etFUNC node, by its operator; false when the operator is not of the group.
void EvaluateFunction(TExpToken& token, const TEvaluation& evaluation);
bool EvaluateTextFunction(TExpToken& token, const TEvaluation& evaluation);
bool EvaluateNumericFunction(TExpToken& token, const TEvaluation& evaluation);
bool EvaluateDateTimeFunction(TExpToken& token, const TEvaluation& evaluation);

// Argument index of a function node, evaluated; null (and nothing evaluated) when missing.
TExpToken* EvaluatedArgument(TExpToken& token, size_t index, const TEvaluation& evaluation);

}  // namespace arca
