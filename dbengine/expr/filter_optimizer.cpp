// The grades of an expression filter's nodes: which conditions an index of the table answers
// exactly (full), in part (partial) or not at all (none), with their estimated counts and costs.
#include <algorithm>
#include <cstring>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/expr/exp_token_predicates.h"
#include "dbengine/expr/exp_tree_helpers.h"
#include "dbengine/expr/filter_condition.h"
#include "dbengine/storage/errors/engine_error_codes.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

namespace {

// This is a range test, so any value declared between eoEQ and eoLE counts as a comparison and can
// reach the cast in ComparisonCount.
bool IsComparisonOperator(TExpOperator Op) {
  return Op >= eoEQ && Op <= eoLE;
}

}  // namespace

// Accepts one shape: a constant searched in a text-indexed field, compared by = with a TRUE
// constant. FALSE is refused, because it asks for the records the search does not find.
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

// The field must be the left operand or the first argument, so 5 = QTA is refused. Use Comparison
// only after a true result: a refusal can leave it partly filled. Its pointers still belong to the
// tree.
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
    // NULL has no type or length to check; KeyValue hands it on as a null pointer.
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

const uint8_t* TExpressionFilterCondition::KeyValue(const TExpToken* Value) {
  return Value->IsNull ? nullptr : reinterpret_cast<const uint8_t*>(Value->Value());
}

// Grades, reorders the AND chains by those grades, and grades again if anything moved, because a
// moved condition has a new partner and the costs and demotions stored by CombineAnd no longer
// fit. FCosts must be set before the first pass, which reads it.
TOptimizeLevel TExpressionFilterCondition::Optimize(TDataCursor& /*Cursor*/, bool CalculateCosts) {
  // GradeComparison switches the cursor's active index for the comparisons it tries, so this scope
  // has to span both grading passes.
  TActiveIndexScope index(FCursor);
  FCosts = CalculateCosts;
  const TOptimizeLevel level = Grade(FTree.get(), 1);
  FRewritten = RewriteExpression(FTree.get(), FCosts);
  return FRewritten ? Grade(FTree.get(), 1) : level;
}

void TExpressionFilterCondition::SetScanCost(TExpToken& Node) const {
  const int64_t records = FCursor.PhysicalRecordsUsed();
  Node.OptimizeCount = int32_t(records);
  Node.OptimizeCost = records * FCursor.PhysicalRecordSize();
}

TOptimizeLevel TExpressionFilterCondition::Grade(TExpToken* Node, int32_t Depth) {
  if (Depth > kMaxConditionDepth)
    FCursor.CheckError(ARCA_INVALIDFILTER, "filter expression nested too deeply");
  // Every node starts at the cost of a full scan, so one that ends as olNone keeps it. With 10,000
  // records of 200 bytes that is 2,000,000.
  if (FCosts) SetScanCost(*Node);
  TOptimizeLevel level = olNone;
  if (!ContainsFieldReference(Node)) {
    level = olFull;
  } else if (Node->TokenType == etUNARY) {
    TExpToken& operand = *Node->LeftExpToken;
    const TOptimizeLevel graded = Grade(&operand, Depth + 1);
    if (Node->TokenOperator == eoNOT && graded != olNone) {
      // The complement reads the records the operand refused.
      level = olPartial;
      // With 200-byte records, NOT over an operand of count 50 and cost 1,400 costs 1,400 + 50 *
      // 200 = 11,400; the count stays 50.
      Node->OptimizeCount = operand.OptimizeCount;
      Node->OptimizeCost =
          operand.OptimizeCost + int64_t(operand.OptimizeCount) * FCursor.PhysicalRecordSize();
    } else if (Node->TokenOperator == eoMINUS || Node->TokenOperator == eoPLUS) {
      level = graded;
      Node->OptimizeCount = operand.OptimizeCount;
      Node->OptimizeCost = operand.OptimizeCost;
    }
  } else if (Node->TokenType == etBINARY &&
             (Node->TokenOperator == eoAND || Node->TokenOperator == eoOR)) {
    // The returned levels can be dropped because the combining step reads them from the nodes, so
    // both operands must be graded first.
    Grade(Node->LeftExpToken, Depth + 1);
    Grade(Node->RightExpToken, Depth + 1);
    level = Node->TokenOperator == eoAND ? CombineAnd(*Node) : CombineOr(*Node);
  } else {
    level = GradeComparison(*Node);
  }
  Node->OptimizeLevel = level;
  return level;
}

TOptimizeLevel TExpressionFilterCondition::CombineOr(TExpToken& Node) const {
  const TExpToken& left = *Node.LeftExpToken;
  const TExpToken& right = *Node.RightExpToken;
  const TOptimizeLevel level = EvaluateOrOptimizeLevels(left.OptimizeLevel, right.OptimizeLevel);
  if (FCosts && level != olNone) {
    // A record that matches both sides is counted twice, hence the cap: 600 + 700 in a table of
    // 1,000 records gives 1,000. The sum is formed in 64 bits so that it cannot overflow before
    // the cap.
    Node.OptimizeCount = int32_t(std::min<int64_t>(
        int64_t(left.OptimizeCount) + right.OptimizeCount, FCursor.PhysicalRecordsUsed()));
    Node.OptimizeCost = left.OptimizeCost + right.OptimizeCost;
  }
  return level;
}

TOptimizeLevel TExpressionFilterCondition::CombineAnd(TExpToken& Node) const {
  TExpToken& left = *Node.LeftExpToken;
  TExpToken& right = *Node.RightExpToken;
  if (FCosts) {
    // The side that costs more is read only for the records the cheaper one lets through, when
    // reading them costs less than its own index walk.
    const int64_t size = FCursor.PhysicalRecordSize();
    // Example with 200-byte records: Cheap has count 10 and cost 280, Dear costs 50,000. Reading
    // 10 records costs 2,000, so Dear drops to olNone with count 10 and cost 2,000, and the AND
    // costs 2,280. Had Dear cost 1,500, both index walks would stay and the AND would cost 1,780.
    auto demote = [&](TExpToken& Cheap, TExpToken& Dear) {
      if (int64_t(Cheap.OptimizeCount) * size >= Dear.OptimizeCost) return;
      Dear.OptimizeLevel = olNone;
      Dear.OptimizeCount = Cheap.OptimizeCount;
      Dear.OptimizeCost = int64_t(Cheap.OptimizeCount) * size;
    };
    if (left.OptimizeCost < right.OptimizeCost)
      demote(left, right);
    else if (right.OptimizeCost < left.OptimizeCost)
      demote(right, left);
    Node.OptimizeCount = std::min(left.OptimizeCount, right.OptimizeCount);
    // Equal costs are charged once: two conditions without an index share a single scan of the
    // table.
    Node.OptimizeCost = left.OptimizeCost == right.OptimizeCost
                            ? left.OptimizeCost
                            : left.OptimizeCost + right.OptimizeCost;
  }
  return EvaluateAndOptimizeLevels(left.OptimizeLevel, right.OptimizeLevel);
}

TOptimizeLevel TExpressionFilterCondition::GradeComparison(TExpToken& Node) {
  if (IndexedTextSearch(Node)) {
    // The full-text index keeps no key counts.
    if (FCosts) {
      // In an AND, these zeros demote the other side whenever it costs more than 0, so the text
      // search is the one that keeps its index.
      Node.OptimizeCount = 0;
      Node.OptimizeCost = 0;
    }
    return olFull;
  }
  TIndexedComparison comparison;
  // A successful ChangeToIndexForFields also selects the index whose keys are measured below, so
  // it must run before IndexKeys and ComparisonCount.
  if (!IndexedComparison(Node, comparison) ||
      !FCursor.ChangeToIndexForFields(comparison.Field->FieldNumber, comparison.CaseInsensitive,
                                      false))
    return olNone;
  // A prefix that differs is the complement of its range: the deleted records need reading.
  const bool partial =
      Node.TokenType == etCOMPARE && Node.TokenOperator == eoNE && Node.PartialLength > 0;
  if (FCosts) {
    const int64_t count = ComparisonCount(Node, comparison);
    const TIndexKeys& keys = FCursor.IndexKeys();
    const int64_t bytes = count * keys.KeySize();
    Node.OptimizeCount = int32_t(count);
    // The cost is in bytes, like that of a scan: 50 keys of 20 bytes give 1,000, raised to 1,400
    // without key compression or 1,300 with it.
    Node.OptimizeCost = bytes + int64_t(bytes * (keys.KeyCompressionType() == icNone ? 0.4 : 0.3));
    if (partial) Node.OptimizeCost += count * FCursor.PhysicalRecordSize();
  }
  return partial ? olPartial : olFull;
}

int64_t TExpressionFilterCondition::ComparisonCount(const TExpToken& Node,
                                                    const TIndexedComparison& Comparison) {
  // A count of 0 also makes the index walk cost 0, so such a comparison ranks as cheapest.
  if (FCursor.IndexKeys().NoKeyStatistics()) return 0;
  int64_t count = 0;
  switch (Node.TokenOperator) {
    case eoIN:
    case eoNOTIN:
      // Values are counted one by one, so a duplicate in the list counts twice; the cap at the end
      // keeps the sum within the table's record count.
      for (const TExpToken* each : Comparison.Values)
        count += FCursor.GetOptimizationCount(Node.TokenOperator == eoIN ? coEQ : coNE,
                                              KeyValue(each), 0);
      break;
    case eoBETWEEN:
    case eoNOTBETWEEN:
      // Each bound alone gives an upper limit for the range. If 700 keys are >= 10 and 400 are <=
      // 20, BETWEEN 10 AND 20 is estimated at 400.
      count = std::min(FCursor.GetOptimizationCount(coGE, KeyValue(Comparison.Values[0]), 0),
                       FCursor.GetOptimizationCount(coLE, KeyValue(Comparison.Values[1]), 0));
      break;
    default:
      // The cast relies on both enumerations numbering the comparison operators alike.
      // PartialLength has a meaning for etCOMPARE alone, so other nodes pass 0.
      count = FCursor.GetOptimizationCount(
          static_cast<TConditionOperator>(Node.TokenOperator), KeyValue(Comparison.Values[0]),
          uint16_t(Node.TokenType == etCOMPARE ? Node.PartialLength : 0));
      break;
  }
  return std::min<int64_t>(count, FCursor.PhysicalRecordsUsed());
}

}  // namespace arca
