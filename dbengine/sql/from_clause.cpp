// FROM items, correlation names, EXCLUSIVE, the duplicate-name check, JOIN clauses and WHERE:
// the clause parsers shared by SELECT, UPDATE and DELETE.
#include "dbengine/expr/expression_parser.h"
#include "dbengine/expr/expression_verifier.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/storage/locale/locale_compare.h"

namespace arca {

// The returned reference outlives later additions, because the list holds pointers and growing it
// does not move the tables. Output order starts at 1.
TSourceTable& TDataQuery::NewSourceTable(bool Position) {
  auto table = std::make_unique<TSourceTable>(this);
  table->FOutputOrder = static_cast<uint16_t>(FSourceTables.size() + 1);
  if (Position) {
    // The position is that of the current token, so this has to run before the table name is
    // parsed; the duplicate-name error reports it.
    table->FLine = Parser().CurLine();
    table->FColumn = Parser().CurColumn();
  }
  FSourceTables.push_back(std::move(table));
  return *FSourceTables.back();
}

// After AS a name is required and stop words are not consulted. Without AS, a symbol becomes the
// correlation name unless it is a stop word, which is left for the caller to parse.
void TDataQuery::ParseCorrelationName(TSourceTable& Table,
                                      const std::initializer_list<std::string_view>& StopWords) {
  TExpressionParser& parser = Parser();
  if (SkipSymbol("AS")) {
    Table.SetAliasName(ParseNameToken("table correlation name"));
    return;
  }
  if (!parser.TokenIsSymbol()) return;
  for (const std::string_view word : StopWords)
    if (parser.CheckTokenSymbol(word)) return;
  Table.SetAliasName(parser.TokenAsString());
  parser.NextToken();
}

void TDataQuery::ParseExclusive(TSourceTable& Table) {
  if (SkipSymbol("EXCLUSIVE")) Table.FExclusive = true;
}

// Table is already in the list, hence the test that skips it. It must have its final name by now,
// so the callers run this after ParseCorrelationName.
void TDataQuery::CheckDuplicateAlias(const TSourceTable& Table) const {
  for (const auto& other : FSourceTables) {
    if (other.get() == &Table || CompareTextInsensitive(other->FAliasName, Table.FAliasName) != 0)
      continue;
    Verifier().GeneralError(other->FLine, other->FColumn,
                            "Duplicate table or table correlation name " + Table.FAliasName);
  }
}

size_t TDataQuery::ParseOpenParentheses() {
  size_t count = 0;
  while (Parser().SkipToken('(')) ++count;
  return count;
}

// OpenParentheses counts those the caller has already consumed. The count runs across all items,
// and ParseJoins lowers it by reference as it meets closing ones.
void TDataQuery::ParseFromItems(const std::initializer_list<std::string_view>& StopWords,
                                bool Positions, size_t OpenParentheses) {
  TExpressionParser& parser = Parser();
  size_t open = OpenParentheses;
  do {
    open += ParseOpenParentheses();
    TSourceTable& table = NewSourceTable(Positions);
    table.SetTableName(ParseTableName());
    ParseCorrelationName(table, StopWords);
    ParseExclusive(table);
    CheckDuplicateAlias(table);
    if (parser.CheckTokenSymbol("JOIN") || parser.CheckTokenSymbol("INNER") ||
        parser.CheckTokenSymbol("LEFT") || parser.CheckTokenSymbol("RIGHT"))
      ParseJoins(open);
    if (!parser.CheckToken(',')) break;
    parser.NextToken();
    // A comma list makes a joined result just as a JOIN clause does.
    FJoinedResult = true;
  } while (true);
  // A "(" left open by an item without joins is never closed: a ")" here is reported by the end
  // of the statement, anything else (the end of the text included) as the missing ")".
  if (open > 0 && !parser.CheckToken(')')) parser.ExpectedExpressionError(")", false);
}

// Joins are read left to right, and closing parentheses are taken only after an ON condition. In
// "((a JOIN b ON p) JOIN c ON q)" the count starts at 2, falls to 1 after p and to 0 after q.
void TDataQuery::ParseJoins(size_t& OpenParentheses) {
  TExpressionParser& parser = Parser();
  while (true) {
    TJoinType type;
    if (SkipSymbol("JOIN")) {
      type = jtInner;
    } else if (SkipSymbol("INNER")) {
      type = jtInner;
      RequireSymbol("JOIN");
    } else if (parser.CheckTokenSymbol("LEFT") || parser.CheckTokenSymbol("RIGHT")) {
      // The side is decided before NextToken, which moves past the word that tells it. OUTER is
      // optional.
      type = parser.CheckTokenSymbol("LEFT") ? jtLeftOuter : jtRightOuter;
      parser.NextToken();
      SkipSymbol("OUTER");
      RequireSymbol("JOIN");
    } else {
      break;
    }
    FJoinedResult = true;
    TSourceTable& table = NewSourceTable(true);
    table.SetTableName(ParseTableName());
    ParseCorrelationName(table, {"EXCLUSIVE", "ON"});
    ParseExclusive(table);
    CheckDuplicateAlias(table);
    RequireSymbol("ON");
    // Unlike WHERE, the condition is parsed without pmAllowSubSelects.
    TExpTokenTreePtr condition =
        parser.ParseExpression1({pmAllowExtPredicates, pmAllowParameters, pmAllowTableQualifier});
    // The join expression receives the raw tree released here, together with the table it joins.
    FJoinExpressions.push_back(
        std::make_unique<TJoinExpression>(this, &table, condition.release(), type));
    while (OpenParentheses > 0 && parser.SkipToken(')')) --OpenParentheses;
  }
  // Full outer joins are not supported.
  if (parser.CheckTokenSymbol("FULL")) parser.InvalidExpressionError(false);
  // Once no further join follows, each parenthesis opened before the joins must have been closed.
  if (OpenParentheses > 0) parser.ExpectedExpressionError(")", false);
}

// The tree is held as a raw pointer, so one from an earlier parse is freed before the new one
// replaces it.
void TDataQuery::ParseWhere() {
  FHasWhereExpression = true;
  FreeExpTokenTree(FWhereExpressionTokens);
  FWhereExpressionTokens = Parser()
                               .ParseExpression1({pmAllowExtPredicates, pmAllowParameters,
                                                  pmAllowSubSelects, pmAllowTableQualifier})
                               .release();
}

// Both options may be absent, but they are recognized only in this order; a NOJOINOPTIMIZE after
// JOINOPTIMIZECOSTS stays unread.
void TDataQuery::ParseJoinOptions() {
  if (SkipSymbol("NOJOINOPTIMIZE")) FNoJoinOptimizations = true;
  if (SkipSymbol("JOINOPTIMIZECOSTS")) FJoinOptimizeCosts = true;
}

void TDataQuery::ParseNestedSelect(TDataQuery& Query) {
  TExpressionParser& parser = Parser();
  // The destructor puts the outer query's context back even when parsing the nested query throws.
  // The old value has to be saved before the assignment below, since Context refers to the
  // parser's own field.
  struct TContextRestore {
    void*& Context;
    void* Saved;
    ~TContextRestore() { Context = Saved; }
  } restore{parser.ObjectContext, parser.ObjectContext};
  parser.ObjectContext = ObjectContextOf(&Query);
  Query.ParseQuery(this);
}

}  // namespace arca
