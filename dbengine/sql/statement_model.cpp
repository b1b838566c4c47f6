/*
 * Frees the expression trees that a statement's clause objects hold by raw pointer, and answers
 * field lookups on source tables. Those lookups all rest on FieldCount, so a table whose cursor is
 * missing or closed behaves like one without fields. Text search and auto-increment requests
 * travel through the owning query to the statement's execution layer. A source table is torn down
 * in order: scan conditions, joins, record buffer, cursor, folder.
 */
#include "dbengine/sql/statement_model.h"

#include <algorithm>

#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"

#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/io/path_names.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_definition.h"

namespace arca {

TResultField::~TResultField() {
  FreeExpTokenTree(FExpressionTokens);
  FreeExpTokenTree(FResultExpressionTokens);
}

TFieldDefinition TResultField::ResultTypeField() const {
  TFieldDefinition field;
  field.DataType = FResultDataType;
  field.SubType = FResultSubType;
  // The size counts the terminating zero, so 21 gives length 20. The subtraction is signed: size 0
  // gives -1, which the lower bound turns into 1 instead of wrapping to 65535.
  if (field.DataType == dtString)
    field.Length = static_cast<uint16_t>(std::max<int32_t>(FResultDataSize - 1, 1));
  if (field.DataType == dtBCD) field.Decimals = FResultDataDecimals;
  // Binary values have no terminator to take off: size 16 stays length 16.
  if (field.DataType == dtBytes || field.DataType == dtVarBytes) field.Length = FResultDataSize;
  return field;
}

void TResultField::SetFieldName(std::string_view Name) {
  // A later call replaces the field name but leaves a result name that is already set.
  FFieldName = Name;
  if (FResultName.empty() && Name != "*") FResultName = Name;
}

TGroupByField::~TGroupByField() {
  FreeExpTokenTree(FExpressionTokens);
}

TUpdateField::~TUpdateField() {
  FreeExpTokenTree(FExpressionTokens);
}

TUpdateValue::~TUpdateValue() {
  FreeExpTokenTree(FExpressionTokens);
}

TCreateField::~TCreateField() {
  FreeExpTokenTree(FExpressionTokens);
  FreeExpTokenTree(FNewExpressionTokens);
}

TCreateIndexField::~TCreateIndexField() {
  FreeExpTokenTree(FExpressionTokens);
}

TSourceTable::~TSourceTable() {
  FreeExpTokenTree(FJoinScanTokens);
  // Each join's destructor calls DropJoinFilter, which works on the target table's cursor, so this
  // runs before this table lets go of its own cursor.
  FJoins.clear();
  FCurRecordBuffer.reset();
  if (FDataCursor != nullptr) {
    try {
      FDataCursor->CloseCursor(false);
    } catch (...) {
      // Dropped: a destructor cannot raise; the cursor is released below in any case.
    }
    FDataCursor.reset();
  }
  // The folder is closed only after the cursor on its table is gone.
  if (FDataDirectory != nullptr) {
    try {
      FDataDirectory->DataSession().CloseDataDirectory(FDataDirectory, false);
    } catch (...) {
      // Dropped: a destructor cannot raise; the session frees its folders when it is freed.
    }
  }
}

bool TSourceTable::TextSearch(const TExpToken& Field, const char* SearchText) {
  return FDataQuery->QueryStatement()->Execution().TextSearch(*this, Field, SearchText);
}

int32_t TSourceTable::TextOccurs(const TExpToken& Field, const char* SearchText) {
  return FDataQuery->QueryStatement()->Execution().TextOccurs(*this, Field, SearchText);
}

int32_t TSourceTable::GetLastAutoIncID() {
  return FDataQuery->QueryStatement()->Execution().GetLastAutoIncID(*this);
}

uint16_t TSourceTable::FieldCount() const {
  return FDataCursor != nullptr && FDataCursor->IsOpen() ? FDataCursor->PhysicalFieldCount() : 0;
}

const TFieldDefinition* TSourceTable::FieldDefinition(uint16_t FieldNum) const {
  // Number 0 is refused here because numbering starts at 1; without an open cursor the count is 0
  // and every number gives null.
  if (FieldNum < 1 || FieldNum > FieldCount()) return nullptr;
  return FDataCursor->GetPhysicalFieldDefinition(FieldNum);
}

const TFieldDefinition* TSourceTable::FindField(std::string_view Name) const {
  const uint16_t count = FieldCount();
  for (uint16_t number = 1; number <= count; ++number) {
    const TFieldDefinition* field = FDataCursor->GetPhysicalFieldDefinition(number);
    if (CompareTextInsensitive(field->FieldName, Name) == 0) return field;
  }
  return nullptr;
}

std::string TSourceTable::FindFirstFieldName() const {
  const TFieldDefinition* first = FieldDefinition(1);
  return first != nullptr ? first->FieldName : std::string();
}

TJoin::~TJoin() {
  try {
    // Must precede freeing the condition: FRangeField and FRangeValue point to nodes inside
    // FJoinTokens.
    DropJoinFilter();
  } catch (...) {
    // Dropped: a destructor cannot raise; the filter goes with the target's cursor.
  }
  FreeExpTokenTree(FJoinTokens);
}

TJoinExpression::~TJoinExpression() {
  FreeExpTokenTree(FJoinTokens);
}

int TSourceAliasStringList::CompareStrings(const std::string& s1, const std::string& s2) const {
  return CompareTextInsensitive(s1, s2);
}

namespace {

// Equal positions give 0, so a sort decides how ties fall; 2 against 5 gives -1.
int CompareUnsigned(uint16_t a, uint16_t b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

int CompareSourceTablesByOutputOrder(const TSourceTable* a, const TSourceTable* b) {
  return CompareUnsigned(a->FOutputOrder, b->FOutputOrder);
}

int CompareSourceTablesByJoinOrder(const TSourceTable* a, const TSourceTable* b) {
  return CompareUnsigned(a->FJoinOrder, b->FJoinOrder);
}

}  // namespace arca
