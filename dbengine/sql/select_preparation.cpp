// Preparation of a SELECT: its tables opened, its columns bound, the shape of its result and the
// ORDER BY index decided, its join tree built and its result table created.
#include "dbengine/expr/expression_verifier.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/statement_model.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

namespace {

// Either test is enough: the column has a calculation type of its own, or it is an expression
// flagged as aggregate. FindOrderByIndex uses it to keep such columns out of the index match,
// since their values do not exist until rows have been folded.
bool IsAggregateColumn(const TResultField& field) {
  return field.FCalculationType != rcNone || field.FIsAggregateExpression;
}

}  // namespace

// Join orders are numbered from 1 in list order. FWantLiveResult reaches TSourceTable::Open, which
// makes the cursor read-only when it is false.
void TDataQuery::OpenSourceTables() {
  uint16_t order = 0;
  for (auto& table : FSourceTables) {
    table->FJoinOrder = ++order;
    table->Open(FWantLiveResult);
    // Must follow Open, which creates the cursor. The first table supplies the query's locale
    // unless one was set explicitly.
    if (order == 1 && !FLocaleIDSet) FLocaleID = table->FDataCursor->LocaleID();
  }
}

// Extra tables are opened read-only, and a table that already has a cursor keeps it, so a repeated
// call opens nothing twice.
void TDataQuery::OpenExtraTables() {
  for (auto& table : FExtraTables)
    if (table->FDataCursor == nullptr) table->Open(false);
}

void TDataQuery::InitRecordBuffers() {
  for (auto& table : FSourceTables) table->InitializeCurRecordBuffer();
}

// Binds the tree's fields through BindQueryField and then insists on a boolean result. A null tree
// counts as no condition. WHERE, scan and join conditions share this path, the last through
// TSourceTable::VerifyJoins.
void TDataQuery::VerifyJoinCondition(TExpToken* Tree, bool AllowUnknownTypes) {
  if (Tree == nullptr) return;
  TExpressionVerifier& verifier = Verifier();
  verifier.SetFieldCallback(this, &TDataQuery::BindQueryField);
  verifier.VerifyExpression(Tree, true, AllowUnknownTypes);
  verifier.CheckTypes(*Tree, TDataTypeSet({dtBoolean}, {0}));
}

void TDataQuery::VerifyWhereExpression(bool AllowUnknownTypes) {
  VerifyJoinCondition(FWhereExpressionTokens, AllowUnknownTypes);
}

void TDataQuery::VerifyScanExpression(bool AllowUnknownTypes) {
  VerifyJoinCondition(FScanExpressionTokens, AllowUnknownTypes);
}

// Calculated columns with no plain column beside them fold all rows into one. The answer holds
// only without GROUP BY, which is when PrepareSelect asks.
bool TDataQuery::IsSingleRowResult() const {
  return FContainsCalcFields && !FContainsNonCalcFields;
}

// Accepts one table, one result column and no sub-queries. A counted-all column qualifies at once;
// MIN or MAX needs a plain field for which the driver has an index, whose position goes to
// FSimpleFunctionIndexPos.
bool TDataQuery::IsSimpleFunctionResult() {
  if (!FSubQueries.empty() || FSourceTables.size() != 1 || FResultFields.size() != 1) return false;
  const TResultField& column = *FResultFields.front();
  if (column.FCountAll) return true;
  if ((column.FCalculationType != rcMin && column.FCalculationType != rcMax) ||
      column.FIsExpression || column.FFieldNum == 0)
    return false;
  TDataCursor::TKeyFields fields{};
  fields[0] = column.FFieldNum;
  return FSourceTables.front()->FDataCursor->IndexAvailableForFields(1, fields, false, false,
                                                                     FSimpleFunctionIndexPos);
}

// Describes the index that ORDER BY would need and looks for a match on the driver table. With
// ORDER BY 2 DESC, 1, where column 2 is field 5 and column 1 is field 3, the key fields become 5
// and 3, and the descending flags true and false.
void TDataQuery::FindOrderByIndex() {
  // Cleared first because PrepareSelect can call this twice and the early returns below must not
  // leave an older choice standing.
  FOrderByExistingIndex = false;
  FOrderByIndexPos = 0;
  FOrderByContainsExpressions = false;
  if (FOrderByFields.empty() || FSourceTables.empty()) return;
  const TSourceTable* driver = FSourceTables.front().get();
  TIndexDefinition definition;
  definition.KeyCaseInsensitive = FOrderByCaseInsensitive;
  for (const auto& entry : FOrderByFields) {
    // FFieldNum is a 1-based position in the select list here, whereas the column's own FFieldNum
    // below is a field of its source table.
    if (entry->FFieldNum < 1 || entry->FFieldNum > FResultFields.size()) return;
    const TResultField& column = *FResultFields[entry->FFieldNum - 1u];
    if (column.FIsExpression || IsAggregateColumn(column)) {
      // No index can hold a computed value. The flag blocks the search after the loop, so the loop
      // may simply go on.
      FOrderByContainsExpressions = true;
      continue;
    }
    if (column.FSourceTable != driver || column.FFieldNum == 0 ||
        definition.KeyFieldCount >= kMaxIndexKeyFields)
      return;
    definition.KeyDescendingFields[definition.KeyFieldCount] = entry->FDescending;
    if (entry->FDescending) definition.KeyDescending = true;
    definition.KeyFields[definition.KeyFieldCount++] = column.FFieldNum;
  }
  if (!FMergeQueries.empty() || FOrderByContainsExpressions) return;
  TDataCursor& cursor = *driver->FDataCursor;
  // The bound is inclusive: with an IndexCount of 2, positions 0, 1 and 2 are tried, and the first
  // match wins.
  for (uint8_t position = 0; position <= cursor.IndexCount(); ++position) {
    const TIndexDefinition& index = cursor.GetIndexDefinition(position);
    if (index.KeyFieldCount == 0) continue;
    if (cursor.CompareIndexDefinitions(definition, index, true, !FAutoOrderedResult)) {
      FOrderByExistingIndex = true;
      FOrderByIndexPos = position;
      return;
    }
  }
}

// Makes the driver table's own cursor the result, so no rows are copied. It expects open tables,
// bound columns and a finished FindOrderByIndex, whose position it applies.
void TDataQuery::PrepareLiveResult() {
  FInPlaceResult = FLiveResult = true;
  InitRecordBuffers();
  if (FWhereExpressionTokens != nullptr) {
    VerifyWhereExpression(true);
    ExtractWhereJoins();
  }
  TSourceTable& driver = *FSourceTables.front();
  TDataCursor& cursor = *driver.FDataCursor;
  // Only a query that is neither a sub-select nor part of a set operation registers its cursor as
  // a result set with a client on the table.
  if (FSubSelectType != stSubSelect && FMergeType == mtNone) {
    cursor.SetResultSet(true);
    cursor.DataTable()->IncClientUseCount();
  }
  OpenExtraTables();
  MapLiveResultFields();
  // Replaces the driver's buffer from InitRecordBuffers with one sized from the cursor as it
  // stands after the mapping.
  driver.InitializeCurRecordBuffer();
  // A sub-select is read in physical order; otherwise the ORDER BY index applies, which is
  // position 0 when none was found.
  cursor.SetIndexPos(FSubSelectType == stSubSelect ? kPhysicalIndexPos : FOrderByIndexPos);
  FResultTable.reset(&cursor);
}

// Opens and binds first, then decides the result's shape, and only then chooses between a live
// result and a result table. The join steps after that choice run for a result table only.
void TDataQuery::PrepareSelect() {
  if (FIdentityOnly) {
    CreateResultCursor();
    CreateResultTable();
    return;
  }
  if (FDistinctResult && !FGroupByFields.empty()) FDistinctResult = false;
  OpenSourceTables();
  BindResultColumns();
  ReplaceAggregateCalls();
  if (FGroupByFields.empty()) {
    if (FHavingExpressionTokens != nullptr)
      Verifier().GeneralError(*FHavingExpressionTokens,
                              "A GROUP BY clause must exist in order to use the HAVING clause");
    FSingleRowResult = IsSingleRowResult();
    // A single row is also treated as a group, which is why the GROUP BY column check further down
    // has to exclude it.
    if (FSingleRowResult) FGroupedResult = true;
    FSimpleFunctionResult = FSingleRowResult && IsSimpleFunctionResult();
  }
  if (!FOrderByFields.empty()) CheckOrderByColumns();
  // Has to precede the live branch, because PrepareLiveResult puts the cursor on the position
  // found here.
  FindOrderByIndex();
  if (CanUseLiveResult()) {
    PrepareLiveResult();
    return;
  }

  FLiveResult = FInPlaceResult = false;
  InitRecordBuffers();
  AddCartesianJoins();
  AddJoinConditions();
  ResolveRightOuterJoins();
  // A result table uses the driver's index order only under a row limit, where 0 is a limit too.
  // The search is repeated so that it judges the table that stands first after the join steps.
  if (FTopRows >= 0)
    FindOrderByIndex();
  else
    FOrderByExistingIndex = false;
  if (FWhereExpressionTokens != nullptr) {
    VerifyWhereExpression(true);
    ExtractWhereJoins();
  }
  if (FHavingExpressionTokens != nullptr) VerifyHavingExpression();
  SortSourceTables();
  RenumberJoinOrders();
  RemoveRedundantJoins();
  if (FGroupedResult && !FSingleRowResult)
    CheckGroupByColumns();
  else if (FDistinctResult)
    CheckDistinctColumns();
  if (FScanExpressionTokens != nullptr) VerifyScanExpression(true);
  if (FJoinedResult) {
    VerifySourceJoins(true);
    ReduceSourceJoins();
    ExtractWhereJoins();
  }
  CreateResultCursor();
  CreateResultTable();
  OpenExtraTables();
}

}  // namespace arca
