// The answer to an IN sub-query: a filter on the sub-query's result that keeps the rows whose
// single column equals the outer value, placed at the first question of an execution and
// afterwards only given the new outer value.
#include "dbengine/expr/constant_folding.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/sql_filters.h"
#include "dbengine/sql/statement_model.h"

namespace arca {

namespace {

// The outer value as a constant typed like the column.
void SetOuterValue(TExpToken& Constant, const TExpToken& Column, const TExpToken& Value) {
  Constant.CopyValue(Value);
  ConvertToTemplateType(Constant, Column);
}

}  // namespace

void TDataQuery::ApplySubSelectFilter(const TExpToken& Value) {
  TDataCursor& result = *FResultTable;
  if (FSubSelectFilterHandle != 0) {
    TExpToken& equality = *ConditionFilterTree(result, FSubSelectFilterHandle);
    SetOuterValue(*equality.RightExpToken, *equality.LeftExpToken, Value);
    result.ResetFilter(FSubSelectFilterHandle);
    return;
  }
  const TResultField& column = *FResultFields.front();
  TExpTokenTreePtr equality(new TExpToken());
  equality->TokenType = etBINARY;
  equality->TokenOperator = eoEQ;
  SetBooleanValue(*equality, false);
  auto* field = new TExpToken();
  equality->LeftExpToken = field;
  field->UpperExpToken = equality.get();
  field->TokenType = etFIELD;
  field->TokenOperator = eoFIELD;
  // A live result's cursor holds the source table's records: its column is the stored field.
  field->FieldName = column.FResultName;
  field->FieldNumber = FInPlaceResult ? column.FFieldNum : column.FResultNum;
  field->SourceObject = ObjectContextOf(this);
  field->DataType = column.FResultDataType;
  field->SubType = column.FResultSubType;
  field->SetDataSize(column.FResultDataSize);
  field->DataDecimals = column.FResultDataDecimals;
  auto* constant = new TExpToken();
  equality->RightExpToken = constant;
  constant->UpperExpToken = equality.get();
  constant->TokenType = etCONST;
  constant->TokenOperator = eoCONST;
  SetOuterValue(*constant, *field, Value);
  FSubSelectFilterHandle = AddConditionFilter(result, std::move(equality), *this, nullptr, false);
  DescribeSubQueryFilter(ConditionFilterTree(result, FSubSelectFilterHandle),
                         result.FindFilter(FSubSelectFilterHandle).OptimizeLevel(), false,
                         ConditionFilterCost(result, FSubSelectFilterHandle));
  result.ActivateFilter(FSubSelectFilterHandle);
}

int32_t TDataQuery::ResultRecordCount() {
  return FResultTable != nullptr && FResultTable->IsOpen() ? FResultTable->RecordCount() : 0;
}

}  // namespace arca
