// Aggregates at preparation: the calls inside expressions over aggregates read their hidden
// columns, and HAVING reads the result columns.
#include <vector>

#include "dbengine/expr/exp_tree_helpers.h"
#include "dbengine/expr/expression_verifier.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

namespace {

// The node becomes a field naming the result column.
void MakeColumnReference(TDataQuery& query, TExpToken& node, const TResultField& column) {
  // Only the subtrees are freed. The node keeps its address, so the parent's pointer still holds,
  // but pointers to anything below the node are dead after this.
  for (TExpToken*& argument : node.ArgumentExpTokens) FreeExpTokenTree(argument);
  node.ArgumentExpTokens.clear();
  FreeExpTokenTree(node.LeftExpToken);
  FreeExpTokenTree(node.RightExpToken);
  node.TokenType = etFIELD;
  node.TokenOperator = eoFIELD;
  node.FieldName = column.FResultName;
  node.FieldNumber = column.FResultNum;
  node.SourceAlias.clear();
  node.DataSource = nullptr;
  node.SourceObject = TDataQuery::ObjectContextOf(&query);
  // The type is that of the stored result column, which can differ from the argument's: a SUM over
  // dtInteger may be kept as dtLargeInt.
  node.DataType = column.FResultDataType;
  node.SubType = column.FResultSubType;
  node.SetDataSize(column.FResultDataSize);
  node.DataDecimals = column.FResultDataDecimals;
}

// Every aggregate call of the tree, outermost first.
std::vector<TExpToken*> AggregateCalls(TExpToken* tree) {
  std::vector<TExpToken*> calls;
  std::vector<TExpToken*> pending{tree};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (IsAggregateToken(node)) {
      calls.push_back(node);
      // The walk stops at a call, so no returned node lies inside another. Callers can rewrite one
      // call, which frees its subtree, without losing the next.
      continue;
    }
    pending.push_back(node->LeftExpToken);
    pending.push_back(node->RightExpToken);
    for (TExpToken* argument : node->ArgumentExpTokens) pending.push_back(argument);
  }
  return calls;
}

// Verifier callback that looks a field up among the result columns instead of the sources. When it
// returns false, the token is left as it was.
bool BindResultColumnField(void* Query, TExpToken* FieldToken) {
  auto* query = static_cast<TDataQuery*>(Query);
  uint16_t number = 0;
  const TResultField* column =
      query->FindResultField(false, FieldToken->FieldName, number, FieldToken->SourceAlias);
  if (column == nullptr) return false;
  FieldToken->FieldNumber = number;
  FieldToken->DataSource = nullptr;
  FieldToken->DataType = column->FResultDataType;
  FieldToken->SubType = column->FResultSubType;
  FieldToken->SetDataSize(column->FResultDataSize);
  FieldToken->DataDecimals = column->FResultDataDecimals;
  return true;
}

}  // namespace

// Turns SUM(a) + 1 into a field reference plus 1. The hidden columns must already stand in
// FResultFields, while CollectAggregates puts them in FHiddenResultFields, so that move has to
// come first.
void TDataQuery::ReplaceAggregateCalls() {
  for (auto& column : FResultFields) {
    if (!column->FIsAggregateExpression) continue;
    for (TExpToken* call : AggregateCalls(column->FExpressionTokens)) {
      const TResultField* hidden = nullptr;
      // The first match wins. For SUM(a) + SUM(a) two hidden columns were made, and both calls end
      // up reading the first.
      for (const auto& candidate : FResultFields)
        if (candidate->FIsHidden && SameExpTokenTree(candidate->FExpressionTokens, call)) {
          hidden = candidate.get();
          break;
        }
      if (hidden == nullptr) hidden = FindResultFieldByExpression(call);
      // A column must not refer to itself, or its expression would read the very value it is meant
      // to produce.
      if (hidden != nullptr && hidden != column.get()) MakeColumnReference(*this, *call, *hidden);
    }
  }
}

// Needs a HAVING tree that is not null, since it is dereferenced below. The calls are bound to
// source fields first, so that they can be matched with the result columns' expressions. Only then
// is the whole condition bound to result columns.
void TDataQuery::VerifyHavingExpression() {
  TExpressionVerifier& verifier = Verifier();
  for (TExpToken* call : AggregateCalls(FHavingExpressionTokens)) {
    verifier.SetFieldCallback(this, &TDataQuery::BindSourceField);
    verifier.VerifyExpression(call, false, true);
    const TResultField* column = FindResultFieldByExpression(call);
    if (column == nullptr)
      verifier.GeneralError(*call, "Expression in HAVING clause not found in source columns");
    MakeColumnReference(*this, *call, *column);
  }
  // From here on names mean result columns. The calls have become field references by now, so this
  // second pass resolves them by result name like any other field.
  verifier.SetFieldCallback(this, &BindResultColumnField);
  verifier.VerifyExpression(FHavingExpressionTokens, true, true);
  // HavingHolds reads the value as a 16-bit boolean, so any other type has to be refused here.
  verifier.CheckTypes(*FHavingExpressionTokens, TDataTypeSet({dtBoolean}, {0}));
  FHavingResult = true;
}

}  // namespace arca
