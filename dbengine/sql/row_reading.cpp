// What every statement that reads rows shares at execution: the filters of one execution reset,
// the WHERE conditions placed on their tables, the join order optimised, the joined rows read from
// the driver table, the scan conditions evaluated and the row's BLOBs released.
#include <algorithm>
#include <string>
#include <vector>

#include "dbengine/expr/exp_tree_helpers.h"
#include "dbengine/expr/expression_evaluator.h"
#include "dbengine/expr/filter_preparation.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/sql_filters.h"
#include "dbengine/sql/statement_model.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

namespace {

bool ConditionHolds(TDataQuery& query, TExpToken* condition) {
  EvaluateExpression(condition, nullptr, &query, query.FLocaleID,
                     &TDataQuery::ReadSourceFieldValue);
  return !condition->IsNull && LoadFieldValue<uint16_t>(condition->Value()) != 0;
}

// An equality of a field of the driver table with a constant can become the driver's key range
// when the order in which the driver is read does not decide which rows the result keeps (no TOP
// or row limit without a sort, no order along an existing index).
bool DriverKeyRangeApplies(const TDataQuery& query, const TExpToken& tree,
                           const TSourceTable& table) {
  if (query.FQueryType != skSelect || &table != query.FSourceTables.front().get() ||
      query.FOrderByExistingIndex || query.FMaxNumOfRows >= 0 ||
      (query.FTopRows >= 0 && query.FOrderByFields.empty()))
    return false;
  return (tree.TokenType == etBINARY || tree.TokenType == etCOMPARE) &&
         tree.TokenOperator == eoEQ && !tree.CaseInsensitive && tree.LeftExpToken != nullptr &&
         tree.RightExpToken != nullptr && tree.RightExpToken->TokenType == etCONST;
}

// The equality becomes the driver's key range when its field leads an index.
bool PlaceDriverKeyRange(TDataQuery& query, const TExpToken* condition, const TExpToken& tree,
                         TSourceTable& table) {
  if (table.HasKeyRange() || !DriverKeyRangeApplies(query, tree, table)) return false;
  const uint8_t index = table.KeyRangeIndex(*tree.LeftExpToken, *tree.RightExpToken);
  if (index == kNoIndexPos) return false;
  table.SetKeyRange(index, tree.LeftExpToken->FieldNumber, *tree.RightExpToken);
  table.FRangeCondition = condition;
  return true;
}

// A kept range that does not move goes as ResetJoinFilters drops a range: the earlier index
// back, then the cursor's filters dropped (none is placed yet).
void DropKeptKeyRange(TSourceTable& table) {
  table.DropKeyRange();
  TDataCursor* cursor = table.FDataCursor.get();
  if (cursor != nullptr && cursor->IsOpen()) cursor->DropFilter(0);
}

// The driver's range kept from the last execution moves to the condition's new value when it is
// the condition that gave the range, as written an equality of the same field with a constant of
// the field's type that is not NULL: built, it would be that equality, and graded, it would find
// the same index, since the open cursor's indexes cannot change. Otherwise the range goes, and
// the condition is placed afresh.
bool MoveKeptKeyRange(TDataQuery& query, const TExpToken* condition, TSourceTable& table) {
  if (!table.FRangeKept) return false;
  if (table.FRangeCondition == condition && condition->TokenType == etBINARY &&
      DriverKeyRangeApplies(query, *condition, table)) {
    const TExpToken& field = *condition->LeftExpToken;
    const TExpToken& value = *condition->RightExpToken;
    const TFieldDefinition* definition = table.FieldDefinition(table.FRangeFieldNum);
    if (field.TokenType == etFIELD && field.DataSource == &table &&
        field.FieldNumber == table.FRangeFieldNum && definition != nullptr && !value.IsNull &&
        !value.InvalidValue && value.Value() != nullptr && value.DataType == definition->DataType) {
      table.MoveKeyRange(value);
      return true;
    }
  }
  DropKeptKeyRange(table);
  return false;
}

void ApplyWhereCondition(TDataQuery& query, int32_t pass, TExpToken* condition,
                         TSourceTable& table) {
  const bool placeAll = query.FInPlaceResult || query.FSimpleFunctionResult;
  if (placeAll && pass != (query.FInPlaceResult ? 0 : 1)) return;
  std::vector<const TExpToken*>& indexed = query.FIndexedWhereConditions;
  auto describeKeyRange = [&] {
    query.FWhereCostSet = true;
    query.DescribeWhereFilter(condition, table, olFull, false, table.FDataCursor->RecordCount(), 0);
  };
  // Pass 1 meets the kept range's condition or another one of the table first: the range moves,
  // or goes before anything else is placed.
  if (MoveKeptKeyRange(query, condition, table)) {
    indexed.push_back(condition);
    describeKeyRange();
    return;
  }
  TExpTokenTreePtr tree = BuildFilterTokens(condition, &query, &TDataQuery::ReadSourceFieldValue,
                                            true, false, query.FLocaleID);
  if (tree == nullptr) return;
  TDataCursor& cursor = *table.FDataCursor;
  auto addFilter = [&](TExpTokenTreePtr filterTree) {
    const int32_t handle =
        AddConditionFilter(cursor, std::move(filterTree), query, &table, query.FJoinOptimizeCosts);
    cursor.ActivateFilter(handle);
    return handle;
  };
  auto describeFilter = [&](int32_t handle, int64_t cost) {
    query.DescribeWhereFilter(condition, table, cursor.FindFilter(handle).OptimizeLevel(), false,
                              cursor.RecordCount(), cost);
  };
  if (placeAll) {
    const int32_t handle = addFilter(std::move(tree));
    const int64_t cost = ConditionFilterCost(cursor, handle);
    query.FTotalWhereCost += cost;
    query.FWhereCostSet = true;
    describeFilter(handle, cost);
    return;
  }
  const TOptimizeLevel level = ConditionOptimizeLevel(cursor, tree.get(), &table);
  const bool outerTarget =
      query.FJoinedResult && query.IsReachedThroughJoinType(jtLeftOuter, &table);
  if (level != olNone) {
    if (pass != 1) return;
    indexed.push_back(condition);
    if (outerTarget) {
      query.AddTempScanCondition(tree.release());
      query.DescribeOuterJoinCondition(condition, table);
      return;
    }
    if (PlaceDriverKeyRange(query, condition, *tree, table)) {
      describeKeyRange();
      return;
    }
    const int32_t handle = addFilter(std::move(tree));
    const int64_t cost = ConditionFilterCost(cursor, handle);
    query.FTotalWhereCost += cost;
    query.FWhereCostSet = true;
    describeFilter(handle, cost);
    return;
  }
  if (pass != 0) return;
  if (!query.FJoinedResult || outerTarget) {
    query.AddTempScanCondition(tree.release());
    if (outerTarget)
      query.DescribeOuterJoinCondition(condition, table);
    else
      query.DescribeRowCondition(condition, table, level);
    return;
  }
  const int32_t handle = addFilter(std::move(tree));
  const int64_t cost = ConditionFilterCost(cursor, handle);
  if (query.FWhereCostSet && query.FTotalWhereCost < cost) {
    TExpTokenTreePtr again = BuildFilterTokens(condition, &query, &TDataQuery::ReadSourceFieldValue,
                                               true, false, query.FLocaleID);
    cursor.DropFilter(handle);
    query.AddTempScanCondition(again.release());
    query.DescribeRowCondition(condition, table, level);
    return;
  }
  query.FTotalWhereCost += cost;
  describeFilter(handle, cost);
}

// Pass 0 leaves every condition an index serves to pass 1.
bool PlacedInPassOne(const TDataQuery& query, int32_t pass, const TExpToken* condition) {
  const std::vector<const TExpToken*>& indexed = query.FIndexedWhereConditions;
  return pass == 0 && !query.FInPlaceResult && !query.FSimpleFunctionResult &&
         std::find(indexed.begin(), indexed.end(), condition) != indexed.end();
}

void ApplyWhereNode(TDataQuery& query, int32_t pass, TExpToken* node) {
  // Pass 1 found the node's table and placed it.
  if (node == nullptr || PlacedInPassOne(query, pass, node)) return;
  // The condition of a kept range names the table that the range is on.
  for (auto& table : query.FSourceTables)
    if (table->FRangeKept && table->FRangeCondition == node) {
      ApplyWhereCondition(query, pass, node, *table);
      return;
    }
  std::string names;
  const bool spans = query.GetCorrelationNames(node, names);
  if (node->TokenType == etBINARY && node->TokenOperator == eoAND && spans) {
    ApplyWhereNode(query, pass, node->LeftExpToken);
    ApplyWhereNode(query, pass, node->RightExpToken);
    return;
  }
  if (node->TokenType == etBINARY && node->TokenOperator == eoAND) {
    std::string left;
    std::string right;
    std::string merged;
    query.GetCorrelationNames(node->LeftExpToken, left);
    query.GetCorrelationNames(node->RightExpToken, right);
    if (TDataQuery::MergeCorrelationNames(left, right, merged)) {
      ApplyWhereNode(query, pass, node->LeftExpToken);
      ApplyWhereNode(query, pass, node->RightExpToken);
      return;
    }
  }
  if (spans && node->TokenType == etEXTBINARY)
    query.ExecuteError("Internal error: table filter error");
  TSourceTable* table = query.FindSourceTableByAlias(names);
  if (table == nullptr)
    query.ExecuteError("Internal error: table correlation name " + names +
                       " referenced in WHERE clause is not defined in the FROM clause");
  ApplyWhereCondition(query, pass, node, *table);
}

// Tables that are targets of an INNER join whose source does not hang below an outer join.
TSourceTable* FindSmallerDriver(TDataQuery& query) {
  if (query.FNoJoinOptimizations || query.FQueryType != skSelect) return nullptr;
  for (const auto& table : query.FSourceTables)
    if (table->FJoinScanTokens != nullptr) return nullptr;
  TSourceTable* driver = query.FSourceTables.front().get();
  TSourceTable* best = nullptr;
  int32_t bestCount = 0;
  for (const auto& source : query.FSourceTables) {
    if (query.IsReachedThroughJoinType(jtLeftOuter, source.get())) continue;
    for (const auto& join : source->FJoins) {
      if (join->FJoinType != jtInner) continue;
      TSourceTable* candidate = join->FTargetTable;
      bool tried = false;
      for (TSourceTable* t : query.FLastSmallestTable) tried = tried || t == candidate;
      if (tried) continue;
      const int32_t count = candidate->FDataCursor->RecordCount();
      if (best == nullptr || count < bestCount) {
        best = candidate;
        bestCount = count;
      }
    }
  }
  if (best == nullptr || bestCount >= driver->FDataCursor->RecordCount()) return nullptr;
  return best;
}

// Every join condition names only fields of its target or of earlier tables.
bool JoinConditionsUseEarlierTables(const TDataQuery& query) {
  for (const auto& source : query.FSourceTables)
    for (const auto& join : source->FJoins)
      if (!query.JoinConditionUsesEarlierTables(join->FJoinTokens, join->FTargetTable))
        return false;
  return true;
}

}  // namespace

void TDataQuery::ResetJoinFilters(bool KeepDriverRange) {
  // The first 64 tables that have a key range: dropping it puts their earlier index or order
  // back, which refreshes the cursor's range and filters.
  uint64_t ranged = 0;
  for (size_t i = 0; i < std::min<size_t>(FSourceTables.size(), 64); ++i)
    if (FSourceTables[i]->HasKeyRange()) ranged |= uint64_t{1} << i;
  for (auto& table : FSourceTables) {
    for (auto& join : table->FJoins) join->DropJoinFilter();
  }
  size_t position = 0;
  for (auto& table : FSourceTables) {
    if (KeepDriverRange && table->FRangeCondition != nullptr)
      table->FRangeKept = true;
    else
      table->DropKeyRange();
    // A kept range read along its index without filters has none to drop, and moving the range
    // finds its bounds again; a cursor without filters whose range went was refreshed as it went.
    TDataCursor* cursor = table->FDataCursor.get();
    const bool refreshed = position < 64 && (ranged >> position & 1) != 0 && !table->HasKeyRange();
    ++position;
    if (cursor != nullptr && cursor->IsOpen() &&
        (!cursor->Filters().empty() || (!table->FRangeKept && !refreshed) ||
         (table->FRangeKept && cursor->FiltersInEffect())))
      cursor->DropFilter(0);
    table->FEndOfTable = false;
    table->FBeginOfTable = false;
  }
  FSubSelectFilterHandle = 0;
  FreeExpTokenTree(FTempScanExpressionTokens);
  FHasTempScanExpressions = false;
}

void TDataQuery::ApplyWhereConditions(int32_t Pass) {
  if (Pass == 1) FIndexedWhereConditions.clear();
  ApplyWhereNode(*this, Pass, FWhereExpressionTokens);
  if (Pass != 1) return;
  for (auto& table : FSourceTables)
    if (table->FRangeKept) DropKeptKeyRange(*table);
}

TOptimizeLevel TDataQuery::GetJoinsOptimizeLevel() {
  TOptimizeLevel level = olFull;
  for (auto& source : FSourceTables)
    for (auto& join : source->FJoins) {
      if (join->FJoinTokens == nullptr) continue;
      join->FJoinOptimizeLevel =
          ConditionOptimizeLevel(*join->FTargetTable->FDataCursor,
                                 join->BuildNextJoinFilter(join->FJoinTokens), join->FTargetTable);
      level = EvaluateAndOptimizeLevels(level, join->FJoinOptimizeLevel);
    }
  return level;
}

void TDataQuery::OptimizeJoinOrder() {
  if (!FJoinedResult || FSourceTables.size() < 2) return;
  DescribeJoinOrdering();
  const TSourceTable* declared = FSourceTables.front().get();
  OrderJoins();
  if (FSourceTables.front().get() == declared) {
    DescribeOptimizedJoinOrder(nullptr);
  } else {
    const std::string optimized = DescribeJoins();
    DescribeOptimizedJoinOrder(&optimized);
  }
}

void TDataQuery::OrderJoins() {
  const TOptimizeLevel before = GetJoinsOptimizeLevel();
  FLastSmallestTable.clear();
  for (size_t round = 0; round < FSourceTables.size(); ++round) {
    TSourceTable* candidate = FindSmallerDriver(*this);
    if (candidate == nullptr) break;
    TSourceTable* former = FSourceTables.front().get();
    FlipJoin(jtInner, *candidate);
    RenumberJoinOrders();
    FLastSmallestTable.push_back(candidate);
    const TOptimizeLevel after = GetJoinsOptimizeLevel();
    if ((before != olFull || after == olFull) && (before != olPartial || after != olNone) &&
        JoinConditionsUseEarlierTables(*this))
      break;
    FlipJoin(jtInner, *former);
    RenumberJoinOrders();
  }
}

bool TDataQuery::ScanConditionHolds() {
  return FScanExpressionTokens == nullptr || ConditionHolds(*this, FScanExpressionTokens);
}

bool TDataQuery::TempScanConditionHolds() {
  return FTempScanExpressionTokens == nullptr || ConditionHolds(*this, FTempScanExpressionTokens);
}

bool TDataQuery::ReadFirstRow() {
  // Joined tables are read through their filters, which physical order walks bit by bit; an index
  // order would visit every key for every source record. A table limited to a key range keeps it.
  for (size_t i = 1; i < FSourceTables.size(); ++i) {
    TDataCursor& cursor = *FSourceTables[i]->FDataCursor;
    if (!cursor.IsPhysicalNavigation() && !FSourceTables[i]->HasKeyRange())
      cursor.SetIndexPos(kPhysicalIndexPos);
  }
  if (FScanExpressionTokens != nullptr && !ContainsFieldReference(FScanExpressionTokens) &&
      !ScanConditionHolds())
    return false;
  if (FTempScanExpressionTokens != nullptr && !ContainsFieldReference(FTempScanExpressionTokens) &&
      !TempScanConditionHolds())
    return false;
  return FSourceTables.front()->FirstRecordRead(jtNone);
}

bool TDataQuery::ReadNextRow() {
  return FSourceTables.front()->NextRecordRead();
}

void TDataQuery::ReleaseRowBlobs() {
  if (!FHasBlobFields) return;
  for (auto& table : FSourceTables)
    if (table->FDataCursor != nullptr && table->FDataCursor->IsOpen())
      table->FDataCursor->FreeAllBlobs(false);
}

void TDataQuery::ReportProgress(uint16_t PercentDone, bool& Aborted) {
  FQueryStatement->DoAbortProgress(PercentDone, Aborted);
}

}  // namespace arca
