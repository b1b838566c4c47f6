// Join edges: their conditions (added, mirrored, reduced to what serves the join), the filter a
// join places on its target's cursor, and the start of a join for a source record.
#include <string>
#include <utility>

#include "dbengine/expr/exp_token_predicates.h"
#include "dbengine/expr/exp_tree_helpers.h"
#include "dbengine/expr/expression_evaluator.h"
#include "dbengine/expr/filter_preparation.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/sql_filters.h"
#include "dbengine/sql/statement_model.h"

namespace arca {

namespace {

// Turns a join's condition tree into a limit on what the target table's cursor reads. Reduction
// walks the tree first and hands parts that do not serve the join to the WHERE clause or to the
// target's scan conditions. What stays in FJoinTokens is applied for a source record, either as a
// key range when the condition is one plain equality, or as a cursor filter that is built once and
// then reset. That choice is made once and held in FRangeDecided and FRangeIndexPos until
// DropJoinFilter clears it. Both initialize methods set the limit before they position the target,
// so the source must already stand on its record.
bool IsComparisonNode(const TExpToken* node) {
  return node != nullptr && node->TokenType == etBINARY && node->TokenOperator >= eoEQ &&
         node->TokenOperator <= eoLE;
}

bool IsLogical(const TExpToken* node, TExpOperator op) {
  return node != nullptr && node->TokenType == etBINARY && node->TokenOperator == op;
}

bool IsNot(const TExpToken* node) {
  return node != nullptr && node->TokenType == etUNARY && node->TokenOperator == eoNOT;
}

// Judges a whole subtree by its first field: a side that mixes fields of two tables counts as the
// first one's. A subtree without fields gives null.
TSourceTable* TableOfFirstField(TExpToken* tree) {
  TExpToken* field = FindFirstFieldToken(tree);
  return field != nullptr ? static_cast<TSourceTable*>(field->DataSource) : nullptr;
}

// Looks beneath NOT, AND, OR and comparisons; other nodes, functions among them, count as no
// reference. The table must not be null, since a constant side would then match it.
bool ConditionReferencesTable(TExpToken* node, const TSourceTable* table) {
  if (node == nullptr) return false;
  if (IsNot(node)) return ConditionReferencesTable(node->LeftExpToken, table);
  if (IsLogical(node, eoAND) || IsLogical(node, eoOR))
    return ConditionReferencesTable(node->LeftExpToken, table) ||
           ConditionReferencesTable(node->RightExpToken, table);
  if (IsComparisonNode(node))
    return TableOfFirstField(node->LeftExpToken) == table ||
           TableOfFirstField(node->RightExpToken) == table;
  return false;
}

// Turns the comparisons beneath NOT and beneath binary nodes, in place, without changing the
// tree's shape. The walk stops at a comparison, so its operands keep their inner order.
void FlipComparisons(TExpToken* node) {
  if (node == nullptr) return;
  if (IsComparisonNode(node)) {
    ReverseComparison(node);
    return;
  }
  if (IsNot(node)) {
    FlipComparisons(node->LeftExpToken);
    return;
  }
  if (node->TokenType == etBINARY) {
    FlipComparisons(node->LeftExpToken);
    FlipComparisons(node->RightExpToken);
  }
}

// A node object alone, its operands and arguments already given to others.
void FreeNodeObject(TExpToken* node) {
  // The links are cleared before the delete, so that freeing the node cannot reach operands that
  // now hang elsewhere.
  node->LeftExpToken = nullptr;
  node->RightExpToken = nullptr;
  node->ArgumentExpTokens.clear();
  delete node;
}

// A shallow copy of the node without operands or arguments.
TExpTokenTreePtr NodeCopy(const TExpToken& node) {
  TExpTokenTreePtr copy(new TExpToken());
  copy->Copy(node);
  copy->Line = node.Line;
  copy->Column = node.Column;
  // The copy would otherwise still point at the original's operands, and two trees would own them.
  copy->LeftExpToken = nullptr;
  copy->RightExpToken = nullptr;
  copy->ArgumentExpTokens.clear();
  copy->UpperExpToken = nullptr;
  return copy;
}

// The reduction of one join condition (ReduceJoinExpression).
class TJoinReduction {
 public:
  explicit TJoinReduction(TJoin& Join) : FJoin(Join), FQuery(*Join.FSourceTable->FDataQuery) {}

  // True when the node left the join condition.
  bool Reduce(TExpToken* Node, TExpToken* Parent, bool InsideOr) {
    // After a true result the node belongs to the WHERE clause or to the target's scan conditions,
    // or is deleted if it was an emptied AND or OR. The caller must drop its pointer without
    // freeing it.
    Node->UpperExpToken = Parent;
    std::string names;
    const bool spans = FQuery.GetCorrelationNames(Node, names);
    if (IsNot(Node)) {
      if (spans) return ToScan(Node);
      return MoveByType(Node, Parent, InsideOr);
    }
    if (IsComparisonNode(Node)) {
      const bool left = ContainsFieldReference(Node->LeftExpToken);
      const bool right = ContainsFieldReference(Node->RightExpToken);
      if (left && right) return spans ? ToScan(Node) : false;
      if (!left && !right) return false;
      // The turn is made in place and lasts even if the node then stays: 5 < b.y becomes b.y > 5,
      // with the field on the left.
      if (right) ReverseComparison(Node);
      return spans ? ToScan(Node) : MoveByType(Node, Parent, InsideOr);
    }
    // An OR goes as a whole, because its branches cannot be applied separately. An AND that spans
    // falls through to ReduceLogical, which may split it.
    if (IsLogical(Node, eoOR) && spans) return ToScan(Node);
    if (IsLogical(Node, eoAND) || IsLogical(Node, eoOR))
      return ReduceLogical(Node, Parent, InsideOr);
    if (Node->TokenType == etEXTBINARY || Node->TokenType == etFUNC)
      return spans ? ToScan(Node) : MoveByType(Node, Parent, InsideOr);
    return false;
  }

 private:
  bool ToScan(TExpToken* Node) {
    FJoin.FTargetTable->AddJoinScanTokens(Node);
    return true;
  }

  // Asks the target's cursor what it could do with the condition, using a trial filter that is
  // freed on return. The condition moves only when the answer is olNone. Only the root can move:
  // in a.x = b.y AND b.z > 5, the second part has a parent and stays.
  bool LeftOuterMoves(TExpToken* Node, TExpToken* Parent, bool InsideOr) {
    if (InsideOr || Parent != nullptr) return false;
    TExpTokenTreePtr tree = FJoin.BuildNextJoinFilter(Node);
    return ConditionOptimizeLevel(*FJoin.FTargetTable->FDataCursor, tree.get(),
                                  FJoin.FTargetTable) == olNone;
  }

  bool MoveByType(TExpToken* Node, TExpToken* Parent, bool InsideOr) {
    // For an inner join, a condition that must hold in the join may as well be tested in the WHERE
    // clause. A branch of an OR may not leave, since it would then become mandatory. A left outer
    // join never uses the WHERE clause here, as that would remove source rows that merely lack a
    // match.
    if (FJoin.FJoinType == jtInner) {
      if (InsideOr) return false;
      FQuery.AddWhereCondition(Node);
      return true;
    }
    if (FJoin.FJoinType == jtLeftOuter && LeftOuterMoves(Node, Parent, InsideOr))
      return ToScan(Node);
    return false;
  }

  bool ReduceLogical(TExpToken* Node, TExpToken* Parent, bool InsideOr) {
    const bool isOr = Node->TokenOperator == eoOR;
    // With no comparison of two tables on either side, the node is moved or kept as one piece for
    // inner and left outer joins. Other join types go on to the operands.
    if (!FQuery.ComparesTwoTables(Node->LeftExpToken) &&
        !FQuery.ComparesTwoTables(Node->RightExpToken)) {
      if (FJoin.FJoinType == jtInner) {
        if (InsideOr) return false;
        FQuery.AddWhereCondition(Node);
        return true;
      }
      if (FJoin.FJoinType == jtLeftOuter)
        return LeftOuterMoves(Node, Parent, InsideOr) ? ToScan(Node) : false;
    }
    TExpToken* left = Node->LeftExpToken;
    TExpToken* right = Node->RightExpToken;
    // Both sides are reduced before either result is tested, as each may have parts to give away.
    // InsideOr stays true for everything below an OR, however deep.
    const bool leftMoved = Reduce(left, Node, isOr || InsideOr);
    const bool rightMoved = Reduce(right, Node, isOr || InsideOr);
    if (leftMoved && rightMoved) {
      FreeNodeObject(Node);
      return true;
    }
    TExpToken* kept = leftMoved ? right : rightMoved ? left : nullptr;
    if (kept != nullptr) {
      // The surviving operand is folded into this node, so the parent's pointer and FJoinTokens
      // stay valid. In an inner join, a.x = b.y AND b.z = 5 can give b.z = 5 to the WHERE clause,
      // and the AND node itself becomes a.x = b.y.
      Node->Copy(*kept);
      Node->UpperExpToken = Parent;
      FreeNodeObject(kept);
    }
    return false;
  }

  TJoin& FJoin;
  TDataQuery& FQuery;
};

}  // namespace

// A null condition leaves the join type untouched too. Repeated calls gather conditions under AND,
// while the join type is that of the last call with a condition.
void TJoin::AddJoinTokens(TJoinType JoinType, TExpToken* NextJoinToken) {
  if (NextJoinToken == nullptr) return;
  FJoinType = JoinType;
  AddAndCondition(FJoinTokens, NextJoinToken);
}

void TJoin::FlipJoinTokens() {
  FlipComparisons(FJoinTokens);
}

// Also searches the joins below the target. With A joined to B and B to C, the join to B depends
// upon A if the condition for C reads A. The joins must form no cycle, or the recursion would not
// end.
bool TJoin::DependsUpon(const TSourceTable* Table) const {
  if (ConditionReferencesTable(FJoinTokens, Table)) return true;
  for (const auto& join : FTargetTable->FJoins)
    if (join->DependsUpon(Table)) return true;
  return false;
}

void TJoin::ReduceJoinExpression() {
  if (FJoinTokens == nullptr) return;
  // The pointer is only cleared, because the tree has been taken over or deleted by then.
  // BuildJoinFilter then places no limit on the target.
  if (TJoinReduction(*this).Reduce(FJoinTokens, nullptr, false)) FJoinTokens = nullptr;
}

// Builds a new tree in which fields of other tables are replaced by their present values, while
// the target's fields stay for the cursor to read. The given tree is kept, except that a
// comparison with its only field on the right is turned in place.
TExpTokenTreePtr TJoin::BuildNextJoinFilter(TExpToken* Node) const {
  TDataQuery& query = *FSourceTable->FDataQuery;
  const int32_t locale = query.FLocaleID;
  auto prepare = [&](TExpToken* node) {
    return BuildFilterTokens(node, &query, &TDataQuery::ReadSourceFieldValue, true, false, locale);
  };
  auto constant = [&](const TExpToken& like, TExpToken* source) {
    return EvaluateToConstant(like, source, nullptr, locale, &TDataQuery::ReadSourceFieldValue,
                              &query);
  };
  // For a comparison that is not to be tested against the target's fields: both sides become
  // values, so its outcome is the same for each target record.
  auto bothConstants = [&](TExpToken* node) {
    TExpTokenTreePtr copy = NodeCopy(*node);
    copy->LeftExpToken = constant(*node->LeftExpToken, node->LeftExpToken).release();
    copy->RightExpToken = constant(*node->LeftExpToken, node->RightExpToken).release();
    return copy;
  };
  if (Node->TokenType == etUNARY) {
    if (!ContainsFieldReference(Node->LeftExpToken)) return prepare(Node);
    TExpTokenTreePtr copy = NodeCopy(*Node);
    copy->LeftExpToken = BuildNextJoinFilter(Node->LeftExpToken).release();
    return copy;
  }
  if (Node->TokenType == etBINARY && !IsComparisonNode(Node)) {
    TExpTokenTreePtr copy = NodeCopy(*Node);
    copy->LeftExpToken = BuildNextJoinFilter(Node->LeftExpToken).release();
    copy->RightExpToken = BuildNextJoinFilter(Node->RightExpToken).release();
    return copy;
  }
  if (IsComparisonNode(Node)) {
    const bool left = ContainsFieldReference(Node->LeftExpToken);
    const bool right = ContainsFieldReference(Node->RightExpToken);
    if (left && right) {
      TSourceTable* leftTable = TableOfFirstField(Node->LeftExpToken);
      TSourceTable* rightTable = TableOfFirstField(Node->RightExpToken);
      if (leftTable == rightTable)
        return leftTable == FTargetTable ? prepare(Node) : bothConstants(Node);
      if (rightTable == FTargetTable) {
        // The target's side is put on the left, so the operator has to be mirrored: with a.x at 7,
        // a.x < b.y becomes b.y > 7. A comparison of two tables gets here only with the target on
        // the right.
        TExpTokenTreePtr copy = NodeCopy(*Node);
        copy->LeftExpToken = BuildNextJoinFilter(Node->RightExpToken).release();
        copy->RightExpToken = constant(*Node->RightExpToken, Node->LeftExpToken).release();
        // Replaces the copied flag: it is set only when both sides apply the same case function to
        // a field.
        copy->CaseInsensitive =
            IsCaseFunctionOfField(Node->LeftExpToken) &&
            IsCaseFunctionOfField(Node->RightExpToken) &&
            Node->LeftExpToken->TokenOperator == Node->RightExpToken->TokenOperator;
        MirrorCompareOperator(copy.get());
        return copy;
      }
      return bothConstants(Node);
    }
    if (right) ReverseComparison(Node);
    // A comparison without fields has a null table here, so it too becomes two constants.
    if (TableOfFirstField(Node->LeftExpToken) != FTargetTable) return bothConstants(Node);
    return prepare(Node);
  }
  if (Node->TokenType == etEXTBINARY) {
    TExpToken* first = Node->GetArgumentExpToken(0);
    if (first != nullptr && ContainsFieldReference(first) &&
        TableOfFirstField(first) != FTargetTable) {
      TExpTokenTreePtr copy = NodeCopy(*Node);
      // The first argument decides for the whole node. Null arguments keep their places, so the
      // positions of the others do not shift.
      for (TExpToken* argument : Node->ArgumentExpTokens)
        copy->ArgumentExpTokens.push_back(argument != nullptr ? constant(*first, argument).release()
                                                              : nullptr);
      return copy;
    }
  }
  return prepare(Node);
}

void TJoin::DecideJoinRange() {
  // Set before the early returns, so that a refusal also counts as a decision and is not worked
  // out again for the next source record.
  FRangeDecided = true;
  FRangeIndexPos = kNoIndexPos;
  TExpToken* node = FJoinTokens;
  if (FSourceTable->FDataQuery->FQueryType != skSelect) return;
  // The entire condition has to be one case-sensitive equality. An AND of two equalities is left
  // to the filter.
  if (node->TokenType != etBINARY || node->TokenOperator != eoEQ || node->CaseInsensitive) return;
  const auto targetField = [&](TExpToken* side) {
    return side != nullptr && side->TokenType == etFIELD && side->DataSource == FTargetTable;
  };
  const auto readsTarget = [&](TExpToken* side) {
    return FSourceTable->FDataQuery->AnyOwnField(
        side, [&](const TSourceTable& table) { return &table == FTargetTable; });
  };
  TExpToken* field = node->LeftExpToken;
  TExpToken* value = node->RightExpToken;
  // The target's field may stand on either side. The other side must not read the target, since
  // its value is needed before the target is positioned.
  if (!targetField(field)) std::swap(field, value);
  // A range of the WHERE clause already limits the target.
  if (!targetField(field) || value == nullptr || readsTarget(value) || FTargetTable->HasKeyRange())
    return;
  FRangeIndexPos = FTargetTable->KeyRangeIndex(*field, *value);
  FRangeField = field;
  FRangeValue = value;
  // Cleared first, so that BuildJoinRange evaluates the value unless the checks below allow its
  // bytes to be taken straight from the source record.
  FRangeTargetDefinition = nullptr;
  FRangeValueDefinition = nullptr;
  if (FRangeIndexPos == kNoIndexPos || value->TokenType != etFIELD || value->DataSource == nullptr)
    return;
  const auto& source = *static_cast<const TSourceTable*>(value->DataSource);
  const TFieldDefinition* target = FTargetTable->FieldDefinition(field->FieldNumber);
  const TFieldDefinition* read = source.FieldDefinition(value->FieldNumber);
  // Raw bytes can serve as the key only if type and size agree and the field lies inside the
  // record. At offset 10 with size 4, the flag and value take bytes 10 to 14, so the record needs
  // at least 15.
  if (target == nullptr || read == nullptr || read->DataType != target->DataType ||
      read->DataSize != target->DataSize || read->Offset + read->DataSize + 1 > source.FRecordSize)
    return;
  FRangeTargetDefinition = target;
  FRangeValueDefinition = read;
}

void TJoin::BuildJoinRange() {
  if (FRangeValueDefinition != nullptr) {
    // The record holds the field as a flag byte (0: NULL) and the value's bytes.
    const auto& source = *static_cast<const TSourceTable*>(FRangeValue->DataSource);
    const uint8_t* record = source.FCurRecordBuffer.get();
    // A missing record, a source outside its records and a flag of 0 all lead to a null value, for
    // which the range is that of the NULL key.
    const uint8_t* flag = record != nullptr && !source.OutsideRecords()
                              ? record + FRangeValueDefinition->Offset
                              : nullptr;
    FTargetTable->SetKeyRangeOfField(FRangeIndexPos, FRangeField->FieldNumber,
                                     *FRangeTargetDefinition,
                                     flag != nullptr && *flag != 0 ? flag + 1 : nullptr);
    return;
  }
  TDataQuery& query = *FSourceTable->FDataQuery;
  // The result is left in FRangeValue itself, which the next call reads.
  EvaluateExpression(FRangeValue, nullptr, &query, query.FLocaleID,
                     &TDataQuery::ReadSourceFieldValue);
  FTargetTable->SetKeyRange(FRangeIndexPos, FRangeField->FieldNumber, *FRangeValue);
}

void TJoin::BuildJoinFilter() {
  if (FJoinTokens == nullptr) return;
  TDataCursor& cursor = *FTargetTable->FDataCursor;
  TDataQuery& query = *FSourceTable->FDataQuery;
  // Runs for the first source record only, so the plan mentions the range once however often it
  // moves.
  if (!FRangeDecided) {
    DecideJoinRange();
    if (FRangeIndexPos != kNoIndexPos) {
      FJoinOptimizeLevel = olFull;
      query.DescribeJoinFilter(FJoinTokens, FJoinOptimizeLevel, false, 0);
    }
  }
  if (FRangeIndexPos != kNoIndexPos) {
    BuildJoinRange();
    return;
  }
  // Later source records reuse the filter, and the tree is not built again.
  if (FJoinFilterHandle != 0) {
    ResetConditionFilter(cursor, FJoinFilterHandle, query);
    return;
  }
  TExpTokenTreePtr tree = BuildNextJoinFilter(FJoinTokens);
  FJoinFilterHandle =
      AddConditionFilter(cursor, std::move(tree), query, FTargetTable, query.FJoinOptimizeCosts);
  FJoinOptimizeLevel = cursor.FindFilter(FJoinFilterHandle).OptimizeLevel();
  query.DescribeJoinFilter(FJoinTokens, FJoinOptimizeLevel, false,
                           ConditionFilterCost(cursor, FJoinFilterHandle));
  cursor.ActivateFilter(FJoinFilterHandle);
}

void TJoin::DescribeScanConditions() {
  if (FScanTokensGenerated || FTargetTable->FJoinScanTokens == nullptr) return;
  // Keeps the conditions from entering the plan again with each source record.
  FScanTokensGenerated = true;
  FSourceTable->FDataQuery->DescribeJoinScanConditions(FTargetTable->FJoinScanTokens);
}

// False means that the source record yields no row. A left outer join keeps the record even when
// the target has no match.
bool TJoin::InitializeJoin() {
  BuildJoinFilter();
  DescribeScanConditions();
  if (FTargetTable->FirstRecordRead(FJoinType)) return true;
  return FJoinType == jtLeftOuter;
}

bool TJoin::InitializeJoinBackward() {
  BuildJoinFilter();
  DescribeScanConditions();
  if (FTargetTable->LastRecordRead(FJoinType)) return true;
  if (FJoinType != jtLeftOuter) return false;
  // The source record is kept without a match, so the target is marked as having no record to
  // offer.
  FTargetTable->FEndOfTable = true;
  return true;
}

void TJoin::DropJoinFilter() {
  FRangeDecided = false;
  if (FRangeIndexPos != kNoIndexPos) {
    FRangeIndexPos = kNoIndexPos;
    FScanTokensGenerated = false;
    FTargetTable->DropKeyRange();
  }
  if (FJoinFilterHandle == 0) return;
  const int32_t handle = FJoinFilterHandle;
  // The handle is forgotten even when the cursor is closed and has nothing to drop, so the next
  // BuildJoinFilter starts afresh.
  FJoinFilterHandle = 0;
  FScanTokensGenerated = false;
  TDataCursor* cursor = FTargetTable->FDataCursor.get();
  if (cursor != nullptr && cursor->IsOpen()) cursor->DropFilter(handle);
}

}  // namespace arca
