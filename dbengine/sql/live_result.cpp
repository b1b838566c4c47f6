// A live result: the rule that lets a SELECT answer with its driver table's own cursor, and the
// field mapping through which that cursor shows the result columns, computing the computed ones
// from each record it reads.
#include <algorithm>
#include <cstring>
#include <vector>

#include "dbengine/expr/expression_evaluator.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/field_values.h"
#include "dbengine/sql/statement_model.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

namespace {

// Decides whether a SELECT can be answered by the cursor of its single table, and dresses that
// cursor up as the result. CanUseLiveResult is the test; MapLiveResultFields relies on its
// conditions, since it maps the first source table alone. Stored columns become renamed copies of
// the table's field definitions, while computed ones carry their expression tree for
// TLiveColumnCalculator to evaluate. The cursor gets a bare pointer to that calculator, so the
// query owns it in FLiveColumnCalculator.
constexpr size_t kMaxResultNameLength = 60;
constexpr size_t kMaxOriginLength = 100;

bool SameName(std::string_view First, std::string_view Second) {
  return CompareTextInsensitive(First, Second) == 0;
}

// The computed columns of a live result, evaluated on the record the driver's cursor reads.
class TLiveColumnCalculator final : public TDataCursor::TFieldCalculator {
 public:
  explicit TLiveColumnCalculator(const TDataQuery& Query) : FQuery(Query) {}

  void CalculateField(TDataCursor& Cursor, const TFieldDefinition& Field,
                      std::span<const uint8_t> RecordBuffer, std::span<uint8_t> Value,
                      bool& IsNull) override {
    TExpToken* tree = Field.ExpressionTokens;
    // FieldValue is static and receives only this object, so cursor and record must be stored
    // before the evaluation. Fields are thus read from the given buffer.
    FCursor = &Cursor;
    FRecord = RecordBuffer;
    EvaluateExpression(tree, RecordBuffer.data(), this, FQuery.FLocaleID, &FieldValue);
    IsNull = tree->IsNull;
    // Copies no more than the smaller of the two sizes, and a negative size counts as 0. A 4-byte
    // result in a 10-byte Value leaves the last 6 bytes as they were; a NULL leaves them all.
    if (!IsNull && tree->Value() != nullptr)
      std::memcpy(Value.data(), tree->Value(),
                  std::min(Value.size(), static_cast<size_t>(std::max(tree->DataSize(), 0))));
  }

 private:
  static void FieldValue(void* ClientData, const void*, TExpToken* FieldToken) {
    auto& self = *static_cast<TLiveColumnCalculator*>(ClientData);
    LoadFieldToken(*self.FCursor, FieldToken->FieldNumber, self.FRecord, *FieldToken);
  }

  const TDataQuery& FQuery;
  TDataCursor* FCursor = nullptr;
  std::span<const uint8_t> FRecord;
};

// The table that the INSERT of an INSERT ... SELECT writes to is one of the query's FROM tables.
bool ReadsInsertTarget(const TDataQuery& Query) {
  const TDataQuery* parent = Query.FParentQuery;
  // Without a known target the answer is true, which makes CanUseLiveResult refuse. Reading live
  // from the table being filled could meet the rows just inserted.
  if (parent == nullptr || parent->FSourceTables.empty()) return true;
  const TSourceTable& target = *parent->FSourceTables.front();
  return std::any_of(Query.FSourceTables.begin(), Query.FSourceTables.end(), [&](auto& table) {
    return SameName(table->FDirectoryName, target.FDirectoryName) &&
           SameName(table->FTableName, target.FTableName);
  });
}

TFieldDefinition LiveColumnField(const TResultField& Column) {
  TFieldDefinition field;
  if (Column.FIsExpression) {
    field = Column.ResultTypeField();
    field.ExpressionField = true;
    // The definition points at the column's own tree, so the column has to outlive the mapping.
    field.ExpressionTokens = Column.FExpressionTokens;
    field.FieldNum = static_cast<int16_t>(Column.FResultNum);
  } else {
    const TSourceTable& table = *Column.FSourceTable;
    field = *table.FDataCursor->GetPhysicalFieldDefinition(Column.FFieldNum);
    // Built before FieldName is replaced below: a field id of table orders shown as number keeps
    // the origin orders.id.
    field.FieldOrigin = (table.FTableName + "." + field.FieldName).substr(0, kMaxOriginLength);
    field.OriginFieldNum = Column.FFieldNum;
    field.FieldDatabaseOrigin = table.FDataDirectory->Directory().substr(0, kMaxOriginLength);
    // The record ID field keeps its special number; other fields are numbered by their place in
    // the result.
    if (field.FieldNum != kRecordIDFieldNum)
      field.FieldNum = static_cast<int16_t>(Column.FResultNum);
  }
  field.FieldName = Column.FResultName.substr(0, kMaxResultNameLength);
  field.Hidden = Column.FIsHidden;
  return field;
}

}  // namespace

bool TDataQuery::CanUseLiveResult() const {
  // Rules out results whose rows are not simply the rows of one table. A negative FTopRows means
  // no limit, so even a limit of 0 refuses.
  if (!FWantLiveResult || FIdentityOnly || !FResultTableName.empty() || FDistinctResult ||
      FSourceTables.size() != 1 || !FGroupByFields.empty() || FGroupedResult ||
      FHavingExpressionTokens != nullptr || FTopRows >= 0 || !FMergeQueries.empty() ||
      !FSubQueries.empty() || FMergeType != mtNone)
    return false;
  // The cursor can only follow an index that exists, as there is no result table to sort.
  if (!FOrderByFields.empty() && (!FOrderByExistingIndex || FOrderByContainsExpressions))
    return false;
  const bool computed = std::any_of(FResultFields.begin(), FResultFields.end(),
                                    [](auto& column) { return column->FIsExpression; });
  const bool computedBlob = std::any_of(FResultFields.begin(), FResultFields.end(), [](auto& c) {
    return c->FIsExpression && c->FResultDataType == dtBlob;
  });
  if (computedBlob) return false;
  // Computed columns are accepted for a top-level SELECT and for INSERT ... SELECT, but not for a
  // sub-select.
  switch (FSubSelectType) {
    case stNone:
      return FParentQuery == nullptr;
    case stSubSelect:
      return !computed;
    case stInsertSelect:
      return !ReadsInsertTarget(*this);
  }
  return false;
}

void TDataQuery::MapLiveResultFields() {
  std::vector<TFieldDefinition> fields;
  fields.reserve(FResultFields.size());
  for (const auto& column : FResultFields) fields.push_back(LiveColumnField(*column));
  FLiveColumnCalculator = std::make_unique<TLiveColumnCalculator>(*this);
  FSourceTables.front()->FDataCursor->SetFieldMapping(fields, FLiveColumnCalculator.get());
}

}  // namespace arca
