// Aggregate columns of the select list: the calculation of a column that is one aggregate call,
// and the hidden columns of the aggregate calls inside an expression.
#include <vector>

#include "dbengine/expr/exp_tree_helpers.h"
#include "dbengine/expr/expression_text.h"
#include "dbengine/expr/expression_verifier.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

namespace {

// An operator without a case gives rcNone, which AccumulateRow skips. A new aggregate operator
// therefore needs a case here, or its column is not folded.
TResultCalculation CalculationOf(TExpOperator op) {
  switch (op) {
    case eoSUM:
      return rcSum;
    case eoRUNSUM:
      return rcRunSum;
    case eoMIN:
      return rcMin;
    case eoMAX:
      return rcMax;
    case eoAVG:
      return rcAvg;
    case eoSTDDEV:
      return rcStdDev;
    case eoCOUNT:
      return rcCount;
    case eoLIST:
      return rcList;
    default:
      return rcNone;
  }
}

}  // namespace

// Works on the call of a visible column or on the copied call of a hidden one. It sets the
// calculation kind, raises the query-wide flags for the kinds that have one, and records where the
// argument comes from.
void TDataQuery::SetCalculationType(TResultField& Field, TExpToken& Call) {
  TExpToken* argument = Call.GetArgumentExpToken(0);
  // A call such as SUM(MAX(x)) is reported here, before the field is given a calculation.
  if (ContainsAggregate(argument))
    Verifier().GeneralError(Call, "Invalid nesting of aggregate functions");
  Field.FCalculationType = CalculationOf(Call.TokenOperator);
  switch (Field.FCalculationType) {
    case rcRunSum:
      FHasRunSums = true;
      break;
    case rcAvg:
      FHasAvgs = true;
      break;
    case rcStdDev:
      FHasStdDevs = true;
      break;
    case rcList: {
      // The separator is the text of a constant second argument; "," without one.
      const TExpToken* separator = Call.GetArgumentExpToken(1);
      Field.FListSeparator = ",";
      // A NULL constant gives an empty separator, so the texts run together. An argument that is
      // not a string constant keeps the comma.
      if (separator != nullptr && separator->TokenType == etCONST &&
          separator->DataType == dtString && separator->Value() != nullptr)
        Field.FListSeparator = separator->IsNull ? std::string() : separator->Value();
      break;
    }
    default:
      break;
  }
  // A bare field is recorded by alias and name. A computed argument, and also a call without an
  // argument, goes to the else branch and marks the query as having expressions.
  if (argument != nullptr && argument->TokenType == etFIELD) {
    Field.FAliasName = argument->SourceAlias;
    Field.SetFieldName(argument->FieldName);
  } else {
    Field.FIsExpression = true;
    FHasExpressions = true;
  }
}

// Splits an expression such as SUM(a) / COUNT(b) into one hidden column per call. The tree itself
// stays unchanged here; ReplaceAggregateCalls later points its calls at the hidden columns.
void TDataQuery::CollectAggregates(TResultField& Field) {
  Field.FIsExpression = true;
  Field.FIsAggregateExpression = true;
  FHasExpressions = true;
  FHasAggregateCalcs = true;
  std::vector<TExpToken*> pending{Field.FExpressionTokens};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (IsAggregateToken(node)) {
      auto hidden = std::make_unique<TResultField>(this);
      hidden->FIsHidden = true;
      // The hidden column needs its own copy, because ReplaceAggregateCalls overwrites the
      // original call in place and frees its arguments.
      hidden->FExpressionTokens = CopyExpTokenTree(node);
      hidden->FExpressionLiteral = ExpressionToText(node);
      SetCalculationType(*hidden, *hidden->FExpressionTokens);
      FHiddenResultFields.push_back(std::move(hidden));
      // The walk does not go below a call, so fields inside it pass. In SUM(a) + b, a is never
      // visited, while b reaches the check below and is reported.
      continue;
    }
    if (node->TokenType == etFIELD)
      Verifier().GeneralError(*node, "Invalid use of non-aggregated column in expression");
    // The stack returns the last push first, so arguments go in reversed, then right, then left.
    // The calls are thus met left operand first, and the hidden columns are made in that order.
    for (auto it = node->ArgumentExpTokens.rbegin(); it != node->ArgumentExpTokens.rend(); ++it)
      pending.push_back(*it);
    pending.push_back(node->RightExpToken);
    pending.push_back(node->LeftExpToken);
  }
}

}  // namespace arca
