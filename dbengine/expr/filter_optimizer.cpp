// The grades of an expression filter's nodes: which conditions an index of the table answers
// exactly (full), in part (partial) or not at all (none).
#include <cstring>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/expr/exp_token_predicates.h"
#include "dbengine/expr/exp_tree_helpers.h"
#include "dbengine/expr/filter_condition.h"
#include "dbengine/storage/errors/engine_error_codes.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

namespace {

bool IsComparisonOperator(TExpOperator Op) {
  return Op >= eoEQ && Op <= eoLE;
}

}  // namespace

bool TExpressionFilterCondition::IndexedTextSearch(const TExpToken& Node) const {
  if (Node.TokenType != etBINARY || Node.TokenOperator != eoEQ ||
      !IsTextSearchToken(Node.LeftExpToken))
    return false;
  const TExpToken* truth = Node.RightExpToken;
  uint16_t value = 0;
  if (truth == nullptr || truth->TokenType != etCONST || truth->IsNull ||
      truth->DataType != dtBoolean || truth->Value() == nullptr)
    return false;
  std::memcpy(&value, truth->Value(), sizeof value);
  const TExpToken* search = Node.LeftExpToken->GetArgumentExpToken(0);
  const TExpToken* field = Node.LeftExpToken->GetArgumentExpToken(1);
  return value != 0 && search != nullptr && search->TokenType == etCONST && !search->IsNull &&
         field != nullptr && field->TokenType == etFIELD &&
         FCursor.IsTextIndexField(field->FieldNumber);
}

bool TExpressionFilterCondition::IndexedComparison(const TExpToken& Node,
                                                   TIndexedComparison& Comparison) const {
  const TExpToken* subject = nullptr;
  Comparison.Values.clear();
  if ((Node.TokenType == etBINARY && IsComparisonOperator(Node.TokenOperator)) ||
      (Node.TokenType == etCOMPARE && (Node.TokenOperator == eoEQ || Node.TokenOperator == eoNE))) {
    subject = Node.LeftExpToken;
    Comparison.Values.push_back(Node.RightExpToken);
  } else if (Node.TokenType == etEXTBINARY &&
             (Node.TokenOperator == eoIN || Node.TokenOperator == eoNOTIN ||
              Node.TokenOperator == eoBETWEEN || Node.TokenOperator == eoNOTBETWEEN)) {
    if (Node.ArgumentExpTokens.empty()) return false;
    subject = Node.ArgumentExpTokens[0];
    Comparison.Values.assign(Node.ArgumentExpTokens.begin() + 1, Node.ArgumentExpTokens.end());
    const bool between = Node.TokenOperator == eoBETWEEN || Node.TokenOperator == eoNOTBETWEEN;
    if (Comparison.Values.empty() || (between && Comparison.Values.size() != 2)) return false;
  } else {
    return false;
  }
  if (subject == nullptr) return false;
  Comparison.CaseInsensitive = Node.CaseInsensitive;
  if (subject->TokenType == etFIELD) {
    Comparison.Field = subject;
  } else if (Node.CaseInsensitive && IsCaseFunctionOfField(subject)) {
    Comparison.Field = subject->GetArgumentExpToken(0);
  } else {
    return false;
  }
  const TFieldDefinition* field = FCursor.GetPhysicalFieldDefinition(Comparison.Field->FieldNumber);
  if (field == nullptr || field->DataType == dtBlob) return false;
  // A key holds the field's own value: a constant of another type, one that was clamped, or a
  // text longer than the field would compare as something else.
  for (const TExpToken* value : Comparison.Values) {
    if (value == nullptr || value->TokenType != etCONST) return false;
    if (value->IsNull) continue;
    if (value->InvalidValue || value->DataType != field->DataType || value->Value() == nullptr)
      return false;
    if (field->DataType == dtBCD && value->DataDecimals != field->DataDecimals) return false;
    if (field->DataType == dtString &&
        strnlen(value->Value(), size_t(value->DataSize())) > size_t(field->DataSize - 1))
      return false;
  }
  return true;
}

TOptimizeLevel TExpressionFilterCondition::Optimize(TDataCursor& /*Cursor*/,
                                                    bool /*CalculateCosts*/) {
  TActiveIndexScope index(FCursor);
  return Grade(FTree.get(), 1);
}

TOptimizeLevel TExpressionFilterCondition::Grade(TExpToken* Node, int32_t Depth) {
  if (Depth > kMaxConditionDepth)
    FCursor.CheckError(ARCA_INVALIDFILTER, "filter expression nested too deeply");
  TOptimizeLevel level = olNone;
  if (!ContainsFieldReference(Node)) {
    level = olFull;
  } else if (Node->TokenType == etUNARY) {
    const TOptimizeLevel operand = Grade(Node->LeftExpToken, Depth + 1);
    if (Node->TokenOperator == eoNOT)
      level = operand == olNone ? olNone : olPartial;
    else if (Node->TokenOperator == eoMINUS || Node->TokenOperator == eoPLUS)
      level = operand;
  } else if (Node->TokenType == etBINARY &&
             (Node->TokenOperator == eoAND || Node->TokenOperator == eoOR)) {
    const TOptimizeLevel left = Grade(Node->LeftExpToken, Depth + 1);
    const TOptimizeLevel right = Grade(Node->RightExpToken, Depth + 1);
    level = Node->TokenOperator == eoAND ? EvaluateAndOptimizeLevels(left, right)
                                         : EvaluateOrOptimizeLevels(left, right);
  } else {
    level = GradeComparison(*Node);
  }
  Node->OptimizeLevel = level;
  return level;
}

TOptimizeLevel TExpressionFilterCondition::GradeComparison(const TExpToken& Node) {
  if (IndexedTextSearch(Node)) return olFull;
  TIndexedComparison comparison;
  if (!IndexedComparison(Node, comparison) ||
      !FCursor.ChangeToIndexForFields(comparison.Field->FieldNumber, comparison.CaseInsensitive,
                                      false))
    return olNone;
  // A prefix that differs is the complement of its range: the deleted records need reading.
  return Node.TokenType == etCOMPARE && Node.TokenOperator == eoNE && Node.PartialLength > 0
             ? olPartial
             : olFull;
}

}  // namespace arca
