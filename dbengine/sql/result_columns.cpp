// The result columns of a SELECT: star expansion, typing, binding to source tables, naming and
// the column checks of ORDER BY, GROUP BY, DISTINCT and the merged queries; the name lookups and
// the verifier's field callbacks.
#include <algorithm>

#include "dbengine/expr/exp_tree_helpers.h"
#include "dbengine/expr/expression_verifier.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_definition.h"

namespace arca {

namespace {

constexpr uint16_t kMaxColumnSize = 513;  // a string of 512 characters and its terminator
constexpr uint16_t kMaxBytesSize = 512;

bool SameName(std::string_view a, std::string_view b) {
  return CompareTextInsensitive(a, b) == 0;
}

bool IsAggregateColumn(const TResultField& field) {
  return field.FCalculationType != rcNone || field.FIsAggregateExpression;
}

std::string LimitText(std::string_view clause, size_t limit) {
  return "Maximum number of " + std::string(clause) + " columns (" + std::to_string(limit) +
         ") exceeded";
}

std::string ColumnLimitText() {
  return "Maximum number of columns (" + std::to_string(kMaxResultColumns) + ") exceeded";
}

}  // namespace

// Turns the parsed column list into numbered, typed and named columns, in an order the steps
// depend on: stars are replaced first, then each expression is typed, then BindResultColumn
// numbers and names the final list. The checks after the loops read flags and types those passes
// set. Throughout, the code relies on GeneralError and the other error calls not returning.
void TDataQuery::BindResultColumns() {
  // Hidden columns are appended, so the columns already listed keep the low numbers.
  // CheckItemColumns depends on this when it turns a column number straight into an index.
  for (auto& hidden : FHiddenResultFields) FResultFields.push_back(std::move(hidden));
  FHiddenResultFields.clear();
  ExpandStarColumns();
  // The expansion checks the limit only when it inserts a column, so a long list written without a
  // star is caught here. The zero-based index kMaxResultColumns is the first column over the
  // limit, and the error points at it.
  if (FResultFields.size() > kMaxResultColumns)
    Verifier().GeneralError(*FResultFields[kMaxResultColumns]->FExpressionTokens,
                            ColumnLimitText());
  // Typing runs for star columns too and overwrites the types copied from their field definitions.
  for (auto& field : FResultFields)
    if (field->FExpressionTokens != nullptr) TypeResultColumn(*field);
  // One set is shared by all columns, so the first column with a name keeps it and later ones get
  // a suffix.
  std::unordered_set<std::string> names;
  for (size_t i = 0; i < FResultFields.size(); ++i) BindResultColumn(*FResultFields[i], i, names);

  // Both flags are set by BindResultColumn, so this has to follow the loop. SELECT Name, SUM(Qty)
  // without GROUP BY sets both and fails at the SUM column, while SELECT SUM(Qty) alone sets only
  // the first and passes.
  if (FContainsCalcFields && FContainsNonCalcFields && FGroupByFields.empty()) {
    for (const auto& field : FResultFields)
      if (IsAggregateColumn(*field))
        Verifier().GeneralError(*field->FExpressionTokens,
                                "Invalid use of aggregate function(s), the necessary GROUP BY "
                                "clause is missing");
  }
  // An IN sub-query supplies one value per row. Hidden columns do not count, and the error points
  // at the second visible column.
  if (FSubSelectType == stSubSelect) {
    size_t visible = 0;
    for (const auto& field : FResultFields) {
      if (field->FIsHidden) continue;
      if (++visible > 1)
        Verifier().GeneralError(*field->FExpressionTokens,
                                "The number of columns in an IN sub-query cannot be more than 1");
    }
  }
  // Needs this query's columns typed, and the merged queries' columns already expanded and typed,
  // because it compares counts and token types.
  CheckMergedColumns();
}

// Replaces each star with table columns at the same place in the list. With A, *, B and a table of
// three visible fields, the star at index 1 is erased, three columns are inserted, and the scan
// goes on at index 4, which is B. Inserted columns are not scanned again.
void TDataQuery::ExpandStarColumns() {
  for (size_t i = 0; i < FResultFields.size();) {
    TResultField& field = *FResultFields[i];
    // COUNT(*) also has "*" as its field name but carries a calculation, so it stays one column
    // and is completed in BindResultColumn.
    if (field.FFieldName != "*" || field.FCalculationType != rcNone) {
      ++i;
      continue;
    }
    // A star can become many columns, so a single AS name cannot apply to it.
    if (!field.FAutoResultName)
      Verifier().GeneralError(*field.FResultExpressionTokens,
                              "Invalid use of column correlation name " + field.FResultName);
    // The column is moved out before its slot is erased, because its tokens and alias are still
    // read below; erasing the slot directly would destroy them.
    std::unique_ptr<TResultField> star = std::move(FResultFields[i]);
    FResultFields.erase(FResultFields.begin() + static_cast<std::ptrdiff_t>(i));
    const TExpToken& at = *star->FExpressionTokens;
    // Taken after the erase, so the later difference is exactly the number of inserted columns. If
    // that is zero, i already stands on the column that followed the star.
    const size_t before = FResultFields.size();
    if (!star->FAliasName.empty()) {
      TSourceTable* table = FindSourceTableByAlias(star->FAliasName);
      if (table == nullptr) Verifier().ExpectedTokenTypesError(at, {etFIELD});
      ExpandTableColumns(*table, i, at.Line, at.Column);
    } else {
      // A star without an alias takes every source table. Only this list of pointers is sorted;
      // FSourceTables keeps its order, which the lookups use to choose the first table. The stable
      // sort leaves tables with equal output order as they were.
      std::vector<TSourceTable*> tables;
      for (const auto& table : FSourceTables) tables.push_back(table.get());
      std::stable_sort(tables.begin(), tables.end(), [](const auto* a, const auto* b) {
        return CompareSourceTablesByOutputOrder(a, b) < 0;
      });
      size_t position = i;
      for (TSourceTable* table : tables) {
        const size_t count = FResultFields.size();
        ExpandTableColumns(*table, position, at.Line, at.Column);
        // Advances by the columns really inserted, since hidden fields are skipped. Starting at 1
        // with three visible fields in the first table, the second table's columns begin at 4.
        position += FResultFields.size() - count;
      }
    }
    i += FResultFields.size() - before;
  }
}

// Inserts one column per visible field, starting at the zero-based index Position. Each gets the
// same kind of field token a written column has, so the typing and binding passes need no special
// case for it.
void TDataQuery::ExpandTableColumns(TSourceTable& Table, size_t Position, int32_t Line,
                                    int32_t Column) {
  const uint16_t count = Table.FieldCount();
  for (uint16_t number = 1; number <= count; ++number) {
    const TFieldDefinition& definition = *Table.FieldDefinition(number);
    // A hidden field is left out but still uses up its number, so FFieldNum remains the field's
    // number in the table and not its place in the result.
    if (definition.Hidden) continue;
    // Checked while expanding, so that no statement allocates more columns than are allowed.
    if (FResultFields.size() >= kMaxResultColumns)
      Verifier().GeneralError(Line, Column, ColumnLimitText());
    auto field = std::make_unique<TResultField>(this);
    field->FSourceTable = &Table;
    field->FAliasName = Table.FAliasName;
    field->SetFieldName(definition.FieldName);
    field->FFieldNum = number;
    // Provisional: a later star expansion can shift the column, and BindResultColumn sets the
    // final number.
    field->FResultNum = static_cast<uint16_t>(Position + 1);
    field->FExpressionLiteral = definition.FieldName;
    field->FDataType = field->FResultDataType = definition.DataType;
    field->FSubType = field->FResultSubType = definition.SubType;
    field->FDataSize = field->FResultDataSize = definition.DataSize;
    field->FDataDecimals = field->FResultDataDecimals = definition.DataDecimals;
    auto token = std::make_unique<TExpToken>();
    token->TokenType = etFIELD;
    token->TokenLiteral = definition.FieldName;
    token->FieldName = definition.FieldName;
    token->FieldNumber = number;
    // BindSourceField looks the token up again by alias and name. Without the alias, a field name
    // that two tables share would bind to the first of them.
    token->SourceAlias = Table.FAliasName;
    token->DataSource = &Table;
    token->SourceObject = ObjectContextOf(this);
    token->DataType = definition.DataType;
    token->SubType = definition.SubType;
    token->SetDataSize(definition.DataSize);
    token->DataDecimals = definition.DataDecimals;
    // The position of the star itself, so errors about an expanded column point at text that
    // exists in the statement.
    token->Line = Line;
    token->Column = Column;
    field->FExpressionTokens = token.release();
    FResultFields.insert(FResultFields.begin() + static_cast<std::ptrdiff_t>(Position),
                         std::move(field));
    ++Position;
  }
}

// Verifies the expression and records two sets of type data: FDataType and its companions describe
// the value that goes into an aggregate, FResultDataType and its companions describe what comes
// out. For a column without an aggregate both are read from the same token.
void TDataQuery::TypeResultColumn(TResultField& Field) {
  TExpressionVerifier& verifier = Verifier();
  TExpToken& tree = *Field.FExpressionTokens;
  // Has to be set before the verification, which resolves field tokens through it.
  verifier.SetFieldCallback(this, &TDataQuery::BindSourceField);
  verifier.VerifyExpression(&tree, false, true);
  const TExpToken* value = &tree;
  // For an aggregate with an argument the input is that argument: SUM(Qty) takes its input type
  // from Qty and its result type from the function token. Without an argument the function token
  // serves for both.
  if (Field.FCalculationType != rcNone && tree.TokenType == etFUNC &&
      tree.GetArgumentExpToken(0) != nullptr)
    value = tree.GetArgumentExpToken(0);
  // The clamp comes before the narrowing to 16 bits; a plain cast would turn 65537 into 1. A
  // negative size becomes 0 and anything above 513 becomes 513.
  auto capped = [](int32_t size) {
    return static_cast<uint16_t>(std::clamp<int32_t>(size, 0, kMaxColumnSize));
  };
  Field.FDataType = value->DataType;
  Field.FSubType = value->SubType;
  Field.FDataSize = capped(value->DataSize());
  Field.FDataDecimals = value->DataDecimals;
  Field.FResultDataType = tree.DataType;
  Field.FResultSubType = tree.SubType;
  Field.FResultDataSize = capped(tree.DataSize());
  Field.FResultDataDecimals = tree.DataDecimals;
  // The input type decides here, so an aggregate over a BLOB still marks the query as having BLOB
  // fields, whatever type it returns.
  switch (Field.FDataType) {
    case dtBlob:
      FHasBlobFields = true;
      if (Field.FIsExpression) FHasBlobExpressions = true;
      break;
    case dtString:
      // A size of 1 has room for the terminator only, so both sizes are widened to the maximum.
      if (Field.FDataSize == 1) Field.FDataSize = Field.FResultDataSize = kMaxColumnSize;
      break;
    case dtBytes:
    case dtVarBytes:
      // This still works after the clamp, because the cap of 513 lies one above this limit: a size
      // of 600 arrives as 513 and is refused.
      if (Field.FDataSize > kMaxBytesSize)
        verifier.GeneralError(tree, "Maximum field size (" + std::to_string(kMaxBytesSize) +
                                        ") exceeded for column expression " +
                                        Field.FExpressionLiteral);
      if (Field.FDataSize == 0) Field.FDataSize = Field.FResultDataSize = kMaxBytesSize;
      break;
    default:
      // A bare NULL constant has type 0, from which no result field can be built. A null constant
      // that does carry a type passes.
      if (tree.TokenType == etCONST && tree.IsNull && tree.DataType == 0)
        verifier.GeneralError(tree, "Invalid column expression");
      break;
  }
}

// Ties a column to its source table and gives it its final number and name. Must be called in list
// order, because TakenNames holds the names of the columns before this one.
void TDataQuery::BindResultColumn(TResultField& Field, size_t Position,
                                  std::unordered_set<std::string>& TakenNames) {
  // An expression that holds no field outside an aggregate, such as a constant, sets neither flag.
  // SELECT 1, COUNT(*) is therefore accepted without a GROUP BY.
  if (IsAggregateColumn(Field))
    FContainsCalcFields = true;
  else if (!Field.FIsExpression || ContainsNonAggregateField(Field.FExpressionTokens))
    FContainsNonCalcFields = true;
  uint16_t fieldNum = 0;
  // An empty field name is allowed, so an expression column binds to the table of its alias, or to
  // the first source table when it has none. With no source tables the lookup returns null and the
  // column is refused.
  TSourceTable* table = FindSourceTable(Field.FAliasName, Field.FFieldName, fieldNum, true);
  if (table == nullptr) Verifier().ExpectedTokenTypesError(*Field.FExpressionTokens, {etFIELD});
  Field.FSourceTable = table;
  Field.FAliasName = table->FAliasName;
  Field.FResultNum = static_cast<uint16_t>(Position + 1);
  // An expression passes no field name, which makes UniqueResultName fall back to a general name.
  std::string_view nameField = Field.FIsExpression ? std::string_view() : Field.FFieldName;
  // COUNT(*) is tied to the table's first field, or to number 0 if there is no field name.
  // nameField viewed the string replaced here, so it is set to "*" afterwards, which yields the
  // name "Count Of *".
  if (Field.FCalculationType == rcCount && Field.FFieldName == "*") {
    Field.FCountAll = true;
    Field.FFieldName = table->FindFirstFieldName();
    fieldNum = Field.FFieldName.empty() ? 0 : 1;
    nameField = "*";
  }
  Field.FFieldNum = fieldNum;
  // An automatic name is dropped and built anew; only a name given in the statement is used as the
  // starting point.
  const std::string given = Field.FAutoResultName ? std::string() : Field.FResultName;
  Field.FResultName = UniqueResultName(nameField, given, Field.FCalculationType, TakenNames);
  TakenNames.insert(ResultNameKey(Field.FResultName));
}

// Compares each merged query with this one, column by column and by position. This query's columns
// set the expected types, and hidden columns are ignored on both sides.
void TDataQuery::CheckMergedColumns() {
  auto visibleColumns = [](const TDataQuery& query) {
    std::vector<TResultField*> columns;
    for (const auto& field : query.FResultFields)
      if (!field->FIsHidden) columns.push_back(field.get());
    return columns;
  };
  const std::vector<TResultField*> own = visibleColumns(*this);
  for (const auto& merged : FMergeQueries) {
    const std::vector<TResultField*> other = visibleColumns(*merged);
    if (other.size() != own.size()) {
      // Picks the place for the error: the first surplus column if the merged query has more, its
      // last column if it has fewer, or position 0, 0 if it has none. With two columns here and
      // three there, it is the third.
      const TResultField* at = other.size() > own.size() ? other[own.size()]
                               : other.empty()           ? nullptr
                                                         : other.back();
      const std::string message =
          "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation "
          "must match";
      if (at == nullptr) Verifier().GeneralError(0, 0, message);
      Verifier().GeneralError(*at->FExpressionTokens, message);
    }
    // The three forms without ALL have to recognize equal rows, which is why BLOB columns are
    // refused for them below.
    const bool distinct = merged->FMergeType == mtUnion || merged->FMergeType == mtIntersect ||
                          merged->FMergeType == mtExcept;
    for (size_t i = 0; i < own.size(); ++i) {
      const TResultField& column = *own[i];
      if (column.FResultDataType == dtBlob && distinct)
        Verifier().GeneralError(*column.FExpressionTokens,
                                "You cannot perform a UNION, INTERSECT, or EXCEPT operation "
                                "without the ALL clause on queries containing BLOB columns");
      const TExpToken& second = *other[i]->FExpressionTokens;
      // A BLOB on either side requires both to pass the BLOB check; other types are checked
      // against this query's result type.
      if (column.FResultDataType == dtBlob || second.DataType == dtBlob) {
        Verifier().CheckBlobTypes(*column.FExpressionTokens);
        Verifier().CheckBlobTypes(second);
      } else {
        Verifier().CheckArgumentTypes(column.FResultDataType, column.FResultSubType, second);
      }
    }
  }
}

// Finds the table for a possibly qualified field and sets FieldNum to the field's number, or to 0
// when no particular field was matched. Without an alias the first table in FSourceTables order
// that has the field wins, and a name found in several tables raises no error.
TSourceTable* TDataQuery::FindSourceTable(std::string_view AliasName, std::string_view FieldName,
                                          uint16_t& FieldNum, bool AllowEmptyFieldName) const {
  FieldNum = 0;
  // A star, or an empty name where allowed, stands for the table as a whole, so no field is looked
  // up.
  const bool anyField = FieldName == "*" || (FieldName.empty() && AllowEmptyFieldName);
  if (!AliasName.empty()) {
    TSourceTable* table = FindSourceTableByAlias(AliasName);
    if (table == nullptr || anyField) return table;
    const TFieldDefinition* field = table->FindField(FieldName);
    // A given alias is binding: if its table lacks the field, the other tables are not tried.
    if (field == nullptr) return nullptr;
    FieldNum = static_cast<uint16_t>(field->FieldNum);
    return table;
  }
  if (anyField) return FSourceTables.empty() ? nullptr : FSourceTables.front().get();
  for (const auto& table : FSourceTables) {
    if (const TFieldDefinition* field = table->FindField(FieldName)) {
      FieldNum = static_cast<uint16_t>(field->FieldNum);
      return table.get();
    }
  }
  return nullptr;
}

TSourceTable* TDataQuery::FindSourceTableByAlias(std::string_view AliasName) const {
  if (FSourceTables.empty()) return nullptr;
  // No alias means the first source table, not a failed lookup.
  if (AliasName.empty()) return FSourceTables.front().get();
  for (const auto& table : FSourceTables)
    if (SameName(table->FAliasName, AliasName)) return table.get();
  return nullptr;
}

// Returns the first matching column in list order. MatchAggregates controls only matching by
// source field name; an aggregate column can be found by its result name either way. ResultNum is
// left untouched when nothing matches.
TResultField* TDataQuery::FindResultField(bool MatchAggregates, std::string_view FieldName,
                                          uint16_t& ResultNum, std::string_view AliasName) const {
  for (const auto& field : FResultFields) {
    const bool fieldMatch = (MatchAggregates || field->FCalculationType == rcNone) &&
                            !field->FIsAggregateExpression &&
                            SameName(field->FFieldName, FieldName);
    // With an alias only source names count; without one, the source name or the result name will
    // do. For SELECT Price AS Cost, Tax AS Price, the name Price finds the first column through
    // its source name.
    const bool found = AliasName.empty() ? fieldMatch || SameName(field->FResultName, FieldName)
                                         : fieldMatch && SameName(field->FAliasName, AliasName);
    if (!found) continue;
    ResultNum = field->FResultNum;
    return field.get();
  }
  return nullptr;
}

TResultField* TDataQuery::FindResultFieldByExpression(const TExpToken* Expression) const {
  for (const auto& field : FResultFields)
    if (SameExpTokenTree(field->FExpressionTokens, Expression)) return field.get();
  return nullptr;
}

namespace {

// Points the token at a table field and copies the field's type. If the table returns no
// definition for the number, the token keeps the type it had.
void BindToSourceField(TExpToken& token, TSourceTable& table, uint16_t fieldNum) {
  token.DataSource = &table;
  token.FieldNumber = fieldNum;
  token.SourceAlias = table.FAliasName;
  if (const TFieldDefinition* field = table.FieldDefinition(fieldNum)) {
    token.DataType = field->DataType;
    token.SubType = field->SubType;
    token.SetDataSize(field->DataSize);
    token.DataDecimals = field->DataDecimals;
  }
}

}  // namespace

// The verifier's callback for fields read from source tables. A token that names its own query is
// resolved in that query, not in the registered one, so one tree can mix fields of an outer query
// and a sub-query. Returns false when no table has the field.
bool TDataQuery::BindSourceField(void* Query, TExpToken* FieldToken) {
  auto* query = FieldToken->SourceObject != nullptr ? FromObjectContext(FieldToken->SourceObject)
                                                    : static_cast<TDataQuery*>(Query);
  uint16_t fieldNum = 0;
  TSourceTable* table =
      query->FindSourceTable(FieldToken->SourceAlias, FieldToken->FieldName, fieldNum, false);
  if (table == nullptr) return false;
  BindToSourceField(*FieldToken, *table, fieldNum);
  return true;
}

bool TDataQuery::BindQueryField(void* Query, TExpToken* FieldToken) {
  TDataQuery* owner =
      FieldToken->SourceObject != nullptr ? FromObjectContext(FieldToken->SourceObject) : nullptr;
  // Only a token that belongs to a different query, and that one an IN sub-query, refers to a
  // query's result; the rest are source fields.
  if (owner == nullptr || owner == Query || owner->FSubSelectType != stSubSelect)
    return BindSourceField(Query, FieldToken);
  // The holder of an IN sub-query: its single result column.
  if (owner->FResultFields.empty()) return false;
  // Taking the front column is enough, since BindResultColumns admits one visible column in an IN
  // sub-query and puts hidden ones behind it.
  const TResultField& column = *owner->FResultFields.front();
  // A live result is read from the source table, so the token takes the source field name and is
  // bound like a field of that query.
  if (owner->FLiveResult) {
    FieldToken->FieldName = column.FFieldName;
    return BindSourceField(owner, FieldToken);
  }
  // Otherwise the token describes the result column: number, name and type are those of the
  // result, not of the source field. DataSource is not set on this path.
  FieldToken->SourceAlias = column.FAliasName;
  FieldToken->FieldNumber = column.FResultNum;
  FieldToken->FieldName = column.FResultName;
  FieldToken->DataType = column.FResultDataType;
  FieldToken->SubType = column.FResultSubType;
  FieldToken->SetDataSize(column.FResultDataSize);
  FieldToken->DataDecimals = column.FResultDataDecimals;
  return true;
}

// Resolves each item to a result column and leaves that column's number in FFieldNum, which
// CreateResultTable later uses as a key field. Must run after BindResultColumns, which sets the
// numbers, names and types read here.
void TDataQuery::CheckItemColumns(std::vector<TGroupByField*> Items, std::string_view Clause) {
  TExpressionVerifier& verifier = Verifier();
  if (Items.size() > kMaxResultColumns)
    verifier.GeneralError(*Items[kMaxResultColumns]->FExpressionTokens,
                          LimitText(Clause, kMaxResultColumns));
  // The clause text serves the messages and also switches on the aggregate rule, so callers have
  // to pass exactly this spelling.
  const bool group = Clause == "GROUP BY";
  size_t visible = 0;
  for (const auto& field : FResultFields)
    if (!field->FIsHidden) ++visible;
  for (TGroupByField* item : Items) {
    const TExpToken& at = *item->FExpressionTokens;
    const bool byNumber = item->FFieldName.empty();
    const TResultField* column = nullptr;
    if (byNumber) {
      // Only visible columns can be chosen by number. With three visible and one hidden column, 4
      // is refused although the list has four entries.
      if (item->FFieldNum < 1 || item->FFieldNum > visible)
        verifier.ExpectedExpressionError(at, "column number");
      column = FResultFields[item->FFieldNum - 1u].get();
    } else {
      uint16_t number = 0;
      // Aggregates are not matched by source name: with SUM(Qty) as the only column, Qty is not
      // found, but its result name "Sum Of Qty" is.
      column = FindResultField(false, item->FFieldName, number, item->FAliasName);
      if (column == nullptr) verifier.ExpectedExpressionError(at, "column name");
      item->FFieldNum = number;
    }
    const std::string kind = byNumber ? "number" : "name";
    if (column->FResultDataType == dtBlob)
      verifier.GeneralError(at, "Invalid " + std::string(Clause) + " BLOB column " + kind);
    // Grouping by an aggregate column has no rows to group by.
    if (group && IsAggregateColumn(*column))
      verifier.GeneralError(at, "Invalid GROUP BY aggregate column " + kind);
  }
}

void TDataQuery::CheckOrderByColumns() {
  std::vector<TGroupByField*> items;
  for (const auto& item : FOrderByFields) items.push_back(item.get());
  CheckItemColumns(std::move(items), "ORDER BY");
}

void TDataQuery::CheckGroupByColumns() {
  std::vector<TGroupByField*> items;
  for (const auto& item : FGroupByFields) items.push_back(item.get());
  CheckItemColumns(std::move(items), "GROUP BY");
}

// Hidden columns are skipped, so a hidden BLOB column does not stop a DISTINCT.
void TDataQuery::CheckDistinctColumns() {
  size_t visible = 0;
  for (const auto& field : FResultFields) {
    if (field->FIsHidden) continue;
    if (++visible > kMaxResultColumns)
      Verifier().GeneralError(*field->FExpressionTokens, LimitText("DISTINCT", kMaxResultColumns));
    if (field->FResultDataType == dtBlob)
      Verifier().GeneralError(*field->FExpressionTokens, "Invalid DISTINCT BLOB column");
  }
}

}  // namespace arca
