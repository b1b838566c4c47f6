// The SELECT statement: select list, INTO, FROM, WHERE, GROUP BY, HAVING, ORDER BY, the options
// and the set operations.
#include <cstring>

#include "dbengine/expr/exp_tree_helpers.h"
#include "dbengine/expr/expression_parser.h"
#include "dbengine/expr/expression_verifier.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

namespace {

// The integer value of a constant node the verifier accepted as an integer, capped to the
// 16-bit range of column numbers (0 stays out of range).
uint16_t ColumnNumber(const TExpToken& constant) {
  int64_t value = 0;
  // A null constant gives 0, the same result as a negative value or a type outside the four
  // integer cases, so callers see one out-of-range number for all of them.
  if (constant.IsNull || constant.Value() == nullptr) return 0;
  switch (constant.DataType) {
    case dtSmallInt: {
      int16_t v;
      std::memcpy(&v, constant.Value(), sizeof(v));
      value = v;
      break;
    }
    case dtWord: {
      uint16_t v;
      std::memcpy(&v, constant.Value(), sizeof(v));
      value = v;
      break;
    }
    case dtInteger: {
      int32_t v;
      std::memcpy(&v, constant.Value(), sizeof(v));
      value = v;
      break;
    }
    case dtLargeInt:
      std::memcpy(&value, constant.Value(), sizeof(value));
      break;
    default:
      return 0;
  }
  // The limits are tested on the 64-bit value before narrowing. A plain cast would turn 70000 into
  // 4464, a plausible column number, whereas here it becomes 65535.
  if (value < 0) return 0;
  return value > 65535 ? uint16_t(65535) : static_cast<uint16_t>(value);
}

}  // namespace

// Clauses are accepted in one fixed order, each recognised by the current token. FSubSelectType,
// FMergeType and FUsingParentheses must be set beforehand, because they decide which trailing
// parts this query reads itself and which it leaves for the enclosing one.
void TDataQuery::ParseSelect() {
  TExpressionParser& parser = Parser();
  // SELECT @@IDENTITY is a complete statement: it returns before the select list, so FResultFields
  // gains no entry and no FROM is required.
  if (parser.CheckToken('@')) {
    parser.NextToken();
    parser.ErrorIfNotSkipToken('@');
    RequireSymbol("IDENTITY");
    FIdentityOnly = true;
    ParseEndOfStatement();
    return;
  }
  SkipSymbol("ALL");
  if (SkipSymbol("DISTINCT")) FDistinctResult = true;
  do {
    FResultFields.push_back(std::make_unique<TResultField>(this));
    ParseSelectItem(*FResultFields.back());
  } while (parser.SkipToken(','));
  // Holds only for a lone star; "SELECT *, a" has two result fields and leaves it false.
  FSelectAllColumns = FResultFields.size() == 1 && FResultFields.front()->FFieldName == "*";

  if (parser.CheckTokenSymbol("INTO")) ParseInto();
  RequireSymbol("FROM");
  // The two word lists differ only in COMMIT, which is passed just for stInsertSelect.
  if (FSubSelectType == stInsertSelect)
    ParseFromItems({"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "ORDER", "GROUP",
                    "HAVING", "TOP", "RANGE", "ENCRYPTED", "LOCALE", "NOJOINOPTIMIZE", "UNION",
                    "INTERSECT", "EXCEPT", "COMMIT"},
                   true);
  else
    ParseFromItems(
        {"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "ORDER", "GROUP", "HAVING", "TOP",
         "RANGE", "ENCRYPTED", "LOCALE", "NOJOINOPTIMIZE", "UNION", "INTERSECT", "EXCEPT"},
        true);
  if (SkipSymbol("WHERE")) ParseWhere();
  if (SkipSymbol("GROUP")) ParseGroupBy();
  if (SkipSymbol("HAVING")) ParseHaving();
  bool ownOrderBy = false;
  // A query with a merge type leaves ORDER unread, so that an ORDER BY after the last SELECT of a
  // chain sorts the combined result. A stSubSelect query without its own ORDER BY gets an
  // automatic one.
  if (FMergeType == mtNone) {
    ownOrderBy = parser.CheckTokenSymbol("ORDER");
    if (ownOrderBy) ParseOrderBy();
    if (!ownOrderBy && FSubSelectType == stSubSelect) AddAutomaticOrderBy();
  }
  ParseSelectOptions();
  if (FUsingParentheses) parser.ErrorIfNotSkipToken(')');
  // Merged queries don't look for further operators, which keeps a chain flat: in A UNION B EXCEPT
  // C, both B and C are added to A, in that order. A query that had its own ORDER BY takes no set
  // operation.
  if (FMergeType == mtNone && FSubSelectType != stSubSelect && !ownOrderBy) ParseSetOperations();
  if (FSubSelectType == stNone && FMergeType == mtNone) ParseEndOfStatement();
}

void TDataQuery::ParseSelectItem(TResultField& Field) {
  TExpressionParser& parser = Parser();
  parser.MarkExpression();
  TExpTokenTreePtr tree = parser.ParseExpression1(
      {pmAllowAggregates, pmAllowAllFields, pmAllowExtPredicates, pmAllowTableQualifier});
  const bool as = SkipSymbol("AS");
  // The alias may come without AS, so "SELECT a b FROM t" names the column b. INTO and FROM are
  // excluded because they would otherwise be taken as the alias of the last item.
  if (as || (parser.TokenIsSymbol() && !parser.CheckTokenSymbol("INTO") &&
             !parser.CheckTokenSymbol("FROM"))) {
    TExpTokenTreePtr name = parser.ParseExpression8({pmAllowTableQualifier});
    Verifier().CheckFieldTokenType(*name);
    Field.FResultName = name->FieldName;
    Field.FAutoResultName = false;
    Field.FResultExpressionTokens = name.release();
  }
  // The field holds a raw pointer from here on; until now the smart pointer frees the tree if
  // parsing the alias fails.
  Field.FExpressionTokens = tree.release();
  TExpToken& item = *Field.FExpressionTokens;
  // The root token decides the kind of column: SUM(a) is an aggregate itself, SUM(a) + 1 only
  // contains one and has it collected, and a + 1 is a plain per-row expression.
  if (item.TokenType == etFIELD) {
    Field.FIsExpression = false;
    Field.FAliasName = item.SourceAlias;
    Field.SetFieldName(item.FieldName);
  } else if (IsAggregateToken(&item)) {
    SetCalculationType(Field, item);
  } else if (ContainsAggregate(&item)) {
    CollectAggregates(Field);
  } else {
    Field.FIsExpression = true;
    FHasExpressions = true;
  }
  Field.FExpressionLiteral = parser.ExpressionAsString();
}

void TDataQuery::ParseInto() {
  TExpressionParser& parser = Parser();
  // INTO is accepted only in a query without a parent.
  if (FParentQuery != nullptr) parser.InvalidExpressionError(false);
  parser.NextToken();
  FWantLiveResult = false;
  FResultTableName = ParseTableName();
}

void TDataQuery::ParseGroupBy() {
  RequireSymbol("BY");
  FGroupedResult = true;
  do {
    FGroupByFields.push_back(std::make_unique<TGroupByField>(this));
    ParseOrderItem(*FGroupByFields.back());
  } while (Parser().SkipToken(','));
}

// Shared by GROUP BY and ORDER BY. An item is either a column name or a position in integer form:
// "ORDER BY 2" sets FFieldNum to 2 and leaves the name fields alone.
void TDataQuery::ParseOrderItem(TGroupByField& Field) {
  TExpressionParser& parser = Parser();
  parser.MarkExpression();
  TExpTokenTreePtr item = parser.ParseExpression8({pmAllowTableQualifier});
  Verifier().CheckFieldConstantTokenType(*item);
  if (item->TokenType == etFIELD) {
    Field.FAliasName = item->SourceAlias;
    Field.FFieldName = item->FieldName;
  } else {
    Verifier().CheckIntegerTypes(*item);
    Field.FFieldNum = ColumnNumber(*item);
  }
  Field.FExpressionLiteral = parser.ExpressionAsString();
  Field.FExpressionTokens = item.release();
}

void TDataQuery::ParseHaving() {
  FHasHavingExpression = true;
  FHavingResult = true;
  // The member is a raw owning pointer, so an earlier tree has to be freed before it is replaced.
  FreeExpTokenTree(FHavingExpressionTokens);
  FHavingExpressionTokens =
      Parser()
          .ParseExpression1({pmAllowAggregates, pmAllowExtPredicates, pmAllowTableQualifier})
          .release();
}

void TDataQuery::ParseOrderBy() {
  TExpressionParser& parser = Parser();
  // Callers only check for ORDER and leave it as the current token, unlike GROUP, which is already
  // skipped when ParseGroupBy starts.
  parser.NextToken();
  RequireSymbol("BY");
  FOrderedResult = true;
  FAutoOrderedResult = false;
  FOrderByFields.clear();
  do {
    FOrderByFields.push_back(std::make_unique<TOrderByField>(this));
    TOrderByField& field = *FOrderByFields.back();
    ParseOrderItem(field);
    // ASC and ASCENDING are consumed without setting anything; only a descending item changes its
    // field.
    if (SkipSymbol("DESC") || SkipSymbol("DESCENDING"))
      field.FDescending = true;
    else if (!SkipSymbol("ASC"))
      SkipSymbol("ASCENDING");
  } while (parser.SkipToken(','));
  // NOCASE is read once after the last item and applies to the whole list.
  if (SkipSymbol("NOCASE")) FOrderByCaseInsensitive = true;
}

// Builds the entry that a written "ORDER BY 1" would give, but flags it as automatic. It needs at
// least one result field, which the select list loop guarantees.
void TDataQuery::AddAutomaticOrderBy() {
  auto field = std::make_unique<TOrderByField>(this);
  field->FExpressionLiteral = "1";
  field->FFieldNum = 1;
  const TExpToken& at = *FResultFields.front()->FExpressionTokens;
  TExpTokenTreePtr one = NewConstantToken(at, "1");
  one->DataType = dtInteger;
  // The size is set before the copy so that Value() has room for the four bytes.
  one->SetDataSize(sizeof(int32_t));
  const int32_t value = 1;
  std::memcpy(one->Value(), &value, sizeof(value));
  field->FExpressionTokens = one.release();
  FOrderByFields.push_back(std::move(field));
  FOrderedResult = true;
  FAutoOrderedResult = true;
  FOrderByCaseInsensitive = false;
}

void TDataQuery::ParseSelectOptions() {
  TExpressionParser& parser = Parser();
  // The options are optional but ordered: a TOP written after LOCALE is not picked up here.
  if (SkipSymbol("TOP")) FTopRows = ParseIntegerToken("Integer");
  if (SkipSymbol("LOCALE")) ParseLocale();
  if (parser.CheckTokenSymbol("ENCRYPTED")) ParseEncrypted();
  ParseJoinOptions();
}

void TDataQuery::ParseLocale() {
  TExpressionParser& parser = Parser();
  if (SkipSymbol("CODE")) {
    FLocaleID = ParseIntegerToken("locale code", &TDataEngine::IsValidLocale);
  } else {
    if (!parser.TokenIsSymbol() || !GetDataEngine()->IsValidLocaleConstant(parser.TokenAsString()))
      parser.ExpectedExpressionError("locale constant", false);
    FLocaleID = GetDataEngine()->ConvertLocaleConstantToID(parser.TokenAsString());
    parser.NextToken();
  }
  FLocaleIDSet = true;
}

void TDataQuery::ParseEncrypted() {
  TExpressionParser& parser = Parser();
  parser.NextToken();
  RequireSymbol("WITH");
  if (!parser.TokenIsString()) parser.ExpectedExpressionError("String", false);
  FEncryptionPassword = parser.TokenAsString();
  // An empty password leaves the result unencrypted, while FEncryptedSet still records that the
  // clause was given.
  FEncrypted = !FEncryptionPassword.empty();
  FEncryptedSet = true;
  parser.NextToken();
}

void TDataQuery::ParseSetOperations() {
  TExpressionParser& parser = Parser();
  bool merged = false;
  while (true) {
    TMergeType type;
    if (parser.CheckTokenSymbol("UNION"))
      type = mtUnion;
    else if (parser.CheckTokenSymbol("INTERSECT"))
      type = mtIntersect;
    else if (parser.CheckTokenSymbol("EXCEPT"))
      type = mtExcept;
    else
      break;
    parser.NextToken();
    // The ALL form follows each distinct form in TMergeType.
    if (SkipSymbol("ALL"))
      type = static_cast<TMergeType>(type + 1);
    else
      SkipSymbol("DISTINCT");
    ParseMergedSelect(type);
    merged = true;
  }
  // Without a set operation the options were already read by ParseSelect. After one, ORDER BY and
  // the options are read again for this first query, and a second TOP replaces the earlier
  // FTopRows.
  if (!merged) return;
  if (parser.CheckTokenSymbol("ORDER")) ParseOrderBy();
  ParseSelectOptions();
}

void TDataQuery::ParseMergedSelect(TMergeType MergeType) {
  std::unique_ptr<TDataQuery> query = FQueryStatement->NewQuery();
  query->FWantLiveResult = true;
  // Set before parsing, since ParseSelect tests the merge type to decide what to leave unread.
  query->FMergeType = MergeType;
  ParseNestedSelect(*AddMergeQuery(std::move(query)));
}

}  // namespace arca
