// Preparation of INSERT, UPDATE and DELETE: the target table (the first source table) and the
// tables joined to it, the SET or INSERT columns bound to the target and their values checked.
#include "dbengine/expr/exp_tree_helpers.h"
#include "dbengine/expr/expression_verifier.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/statement_model.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

namespace {

// Connects parsed column names to the fields of the open target table, then checks that each value
// suits its column. Binding copies type, size and decimals from the field definition into both the
// column and its token, and the value checks and execution read them from there. INSERT can take
// its values from the result columns of a subquery, while UPDATE and DELETE first settle the join
// tree. The order is fixed: open tables, complete the value list, bind columns, verify values.
void BindColumnToken(TExpToken& token, TSourceTable& table, const TFieldDefinition& field) {
  token.DataSource = &table;
  token.FieldNumber = static_cast<uint16_t>(field.FieldNum);
  token.FieldName = field.FieldName;
  token.SourceAlias = table.FAliasName;
  token.DataType = field.DataType;
  token.SubType = field.SubType;
  token.SetDataSize(field.DataSize);
  token.DataDecimals = field.DataDecimals;
}

// The column keeps its own copy of the field's properties because StoreChangeValue works from the
// column, not from the token.
void BindColumn(TUpdateField& column, TSourceTable& table, const TFieldDefinition& field) {
  column.FSourceTable = &table;
  column.FFieldName = field.FieldName;
  column.FFieldNum = static_cast<uint16_t>(field.FieldNum);
  column.FAliasName = table.FAliasName;
  column.FDataType = field.DataType;
  column.FSubType = field.SubType;
  column.FDataSize = field.DataSize;
  column.FDataDecimals = field.DataDecimals;
  BindColumnToken(*column.FExpressionTokens, table, field);
}

// Null means that the values were written in the statement itself; other subqueries, such as those
// inside expressions, are passed over.
TDataQuery* InsertSelect(const TDataQuery& query) {
  for (const auto& sub : query.FSubQueries)
    if (sub->FSubSelectType == stInsertSelect) return sub.get();
  return nullptr;
}

}  // namespace

// Binds every column to the target and rejects columns of other tables. The index is advanced by
// hand because a star is replaced by several columns in place.
void TDataQuery::CheckUpdateColumns(bool AllowStar) {
  TExpressionVerifier& verifier = Verifier();
  TSourceTable& target = *FSourceTables.front();
  for (size_t i = 0; i < FUpdateFields.size();) {
    TUpdateField& column = *FUpdateFields[i];
    TExpToken& token = *column.FExpressionTokens;
    if (column.FFieldName == "*") {
      if (!AllowStar) verifier.ExpectedTokenTypesError(token, {etFIELD});
      if (!column.FAliasName.empty() && FindSourceTableByAlias(column.FAliasName) != &target)
        verifier.GeneralError(token,
                              "Only columns from the table being updated can be assigned a value");
      // One column per visible field of the target, in the place of the star.
      std::unique_ptr<TUpdateField> star = std::move(FUpdateFields[i]);
      // The star is moved out first, since its line and column are still needed for the tokens
      // that replace it. For a star at index 0 and four fields, one of them hidden, three columns
      // are inserted at 0, 1 and 2 and the loop resumes at 3.
      FUpdateFields.erase(FUpdateFields.begin() + static_cast<std::ptrdiff_t>(i));
      size_t position = i;
      for (uint16_t number = 1; number <= target.FieldCount(); ++number) {
        const TFieldDefinition& field = *target.FieldDefinition(number);
        if (field.Hidden) continue;
        auto expanded = std::make_unique<TUpdateField>(this);
        TExpTokenTreePtr node(new TExpToken());
        node->TokenType = etFIELD;
        node->TokenLiteral = field.FieldName;
        node->SourceObject = ObjectContextOf(this);
        node->Line = star->FExpressionTokens->Line;
        node->Column = star->FExpressionTokens->Column;
        expanded->FExpressionLiteral = field.FieldName;
        expanded->FExpressionTokens = node.release();
        BindColumn(*expanded, target, field);
        FUpdateFields.insert(FUpdateFields.begin() + static_cast<std::ptrdiff_t>(position++),
                             std::move(expanded));
      }
      i = position;
      continue;
    }
    uint16_t number = 0;
    TSourceTable* table = FindSourceTable(column.FAliasName, column.FFieldName, number, false);
    if (table == nullptr || number == 0) verifier.ExpectedTokenTypesError(token, {etFIELD});
    if (table != &target)
      verifier.GeneralError(token,
                            "Only columns from the table being updated can be assigned a value");
    BindColumn(column, target, *target.FieldDefinition(number));
    ++i;
  }
  // Counts are compared only after the star is expanded, as it may stand for many columns.
  if (FUpdateValues.size() != FUpdateFields.size()) {
    const std::string message = "The number of columns must match match the number of values";
    if (FUpdateFields.empty()) verifier.GeneralError(0, 0, message);
    // The error points at the first column without a value, or at the last column when there are
    // too many values: three columns and two values give index 2, the third column.
    const TUpdateField& at = FUpdateValues.size() > FUpdateFields.size()
                                 ? *FUpdateFields.back()
                                 : *FUpdateFields[FUpdateValues.size()];
    verifier.GeneralError(*at.FExpressionTokens, message);
  }
  FHasBlobFields = false;
  for (const auto& column : FUpdateFields)
    if (column->FDataType == dtBlob) FHasBlobFields = true;
}

// Needs columns already bound, because their types decide what is accepted. It runs during
// preparation and again before execution when the statement has parameters.
void TDataQuery::VerifyUpdateValues(bool AllowUnknownTypes) {
  TExpressionVerifier& verifier = Verifier();
  const bool fromSelect = InsertSelect(*this) != nullptr;
  for (size_t i = 0; i < FUpdateValues.size() && i < FUpdateFields.size(); ++i) {
    TExpToken* value = FUpdateValues[i]->FExpressionTokens;
    if (value == nullptr) continue;
    // Values from a subquery refer to its result columns, which neither callback below is set up
    // to resolve, so only their types are checked.
    if (!fromSelect) {
      // A VALUES list has no current row to read, so column references get no callback; SET values
      // may read any source table.
      if (FQueryType == skInsert)
        verifier.SetFieldCallback(nullptr, nullptr);
      else
        verifier.SetFieldCallback(this, &TDataQuery::BindSourceField);
      verifier.VerifyExpression(value, false, AllowUnknownTypes);
    }
    const TUpdateField& column = *FUpdateFields[i];
    verifier.VerifyDateTimeLiteral(*column.FExpressionTokens, *value);
    // A MEMO column takes text as well as a MEMO; any other BLOB column a BLOB.
    verifier.CheckArgumentTypes(column.FDataType, column.FSubType, *value);
  }
}

// Builds one value per visible result column, so the subquery's result fields must be known by
// now. Clearing the list first makes a repeated call replace the values instead of adding to them.
void TDataQuery::ValuesFromSubQuery() {
  TDataQuery* sub = InsertSelect(*this);
  if (sub == nullptr) return;
  FUpdateValues.clear();
  for (const auto& column : sub->FResultFields) {
    if (column->FIsHidden) continue;
    auto value = std::make_unique<TUpdateValue>(this);
    value->FExpressionLiteral = column->FExpressionLiteral;
    if (sub->FLiveResult) {
      // The tree is copied so that the value and the subquery's column each keep their own.
      value->FExpressionTokens = CopyExpTokenTree(column->FExpressionTokens);
    } else {
      TExpTokenTreePtr node(new TExpToken());
      node->TokenType = etFIELD;
      node->TokenLiteral = column->FResultName;
      node->FieldName = column->FResultName;
      node->SourceAlias = column->FAliasName;
      // The token addresses the result column by number, and execution evaluates it against the
      // row fetched from the subquery's result table. Type and size are filled in here because
      // VerifyUpdateValues does not verify such expressions.
      node->FieldNumber = column->FResultNum;
      node->SourceObject = ObjectContextOf(sub);
      node->DataType = column->FResultDataType;
      node->SubType = column->FResultSubType;
      node->SetDataSize(column->FResultDataSize);
      node->DataDecimals = column->FResultDataDecimals;
      if (column->FExpressionTokens != nullptr) {
        node->Line = column->FExpressionTokens->Line;
        node->Column = column->FExpressionTokens->Column;
      }
      value->FExpressionTokens = node.release();
    }
    FUpdateValues.push_back(std::move(value));
  }
}

void TDataQuery::PrepareInsert() {
  OpenSourceTables();
  InitRecordBuffers();
  // Must come before CheckUpdateColumns, which compares the number of values with the number of
  // columns.
  ValuesFromSubQuery();
  CheckUpdateColumns(true);
  VerifyUpdateValues(true);
  OpenExtraTables();
}

namespace {

// UPDATE and DELETE: the join tree of the target and the tables joined to it, with the target
// kept as the driver.
void PrepareTargetJoins(TDataQuery& query, bool SetList) {
  query.OpenSourceTables();
  query.InitRecordBuffers();
  query.AddCartesianJoins();
  query.AddJoinConditions();
  query.ResolveRightOuterJoins();
  if (query.FWhereExpressionTokens != nullptr) {
    // The condition is verified before join conditions are extracted from it.
    query.VerifyWhereExpression(true);
    query.ExtractWhereJoins();
  }
  // The target has to remain the front source table after sorting, since the SET checks below and
  // the write loops take it from there.
  query.SortSourceTables();
  query.RenumberJoinOrders();
  query.RemoveRedundantJoins();
  // DELETE has no SET list, so its column and value lists are left alone.
  if (SetList) {
    query.CheckUpdateColumns(false);
    query.VerifyUpdateValues(true);
  }
  // This pass sees the condition as the join steps above have left it.
  if (query.FWhereExpressionTokens != nullptr) query.VerifyWhereExpression(true);
  if (query.FScanExpressionTokens != nullptr) query.VerifyScanExpression(true);
  // Only a joined statement has its join conditions verified and reduced; WHERE is then searched
  // for joins once more.
  if (query.FJoinedResult) {
    query.VerifySourceJoins(true);
    query.ReduceSourceJoins();
    query.ExtractWhereJoins();
  }
  query.OpenExtraTables();
}

}  // namespace

void TDataQuery::PrepareUpdate() {
  PrepareTargetJoins(*this, true);
}

void TDataQuery::PrepareDelete() {
  PrepareTargetJoins(*this, false);
}

}  // namespace arca
