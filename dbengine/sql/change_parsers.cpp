// INSERT, UPDATE and DELETE: the target table, its columns and values, further tables and the
// commit options.
#include "dbengine/expr/expression_parser.h"
#include "dbengine/expr/expression_verifier.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/io/path_names.h"
#include "dbengine/storage/locale/locale_compare.h"

namespace arca {

// Turns the token stream of one statement into the query's source tables, column list and value
// list, in a single pass in clause order. Names are only recorded here; binding them to real
// fields and checking types is left to preparation. The target table is created before any other,
// because later steps take the front source table as the target. Columns and values pair up by
// position, so whatever adds to one list must keep the other in step.
void TDataQuery::ParseUpdateColumn(TUpdateField& Field) {
  TExpressionParser& parser = Parser();
  parser.MarkExpression();
  TExpTokenTreePtr column = parser.ParseExpression8({pmAllowTableQualifier});
  Verifier().CheckFieldTokenType(*column);
  Field.FExpressionLiteral = parser.ExpressionAsString();
  Field.FAliasName = column->SourceAlias;
  Field.FFieldName = column->FieldName;
  // Release empties the local pointer, so the names are read from the tree before it is handed to
  // the field.
  Field.FExpressionTokens = column.release();
}

// The caller's options decide what a value may contain: SET passes pmAllowTableQualifier, a VALUES
// list does not. The mark comes before parsing so that the literal covers the whole expression;
// execution quotes that literal when a value cannot be converted.
void TDataQuery::ParseUpdateValue(TUpdateValue& Value, TParseOptions Options) {
  TExpressionParser& parser = Parser();
  parser.MarkExpression();
  TExpTokenTreePtr tree = parser.ParseExpression1(Options);
  Value.FExpressionLiteral = parser.ExpressionAsString();
  Value.FExpressionTokens = tree.release();
}

// COMMIT INTERVAL 500 FLUSH stores 500 and sets both flags. COMMIT FLUSH leaves FCommitIntervalSet
// false, so a transaction started by the statement still derives its interval from the engine's
// buffer limits. COMMIT with neither word is an error.
void TDataQuery::ParseCommitClause() {
  TExpressionParser& parser = Parser();
  if (!SkipSymbol("COMMIT")) return;
  if (SkipSymbol("INTERVAL")) {
    FCommitInterval = ParseIntegerToken("Integer");
    FCommitIntervalSet = true;
    if (SkipSymbol("FLUSH")) FCommitFlush = true;
  } else if (SkipSymbol("FLUSH")) {
    FCommitFlush = true;
  } else {
    parser.ExpectedExpressionError("INTERVAL and/or FLUSH", false);
  }
}

void TDataQuery::ParseInsert() {
  TExpressionParser& parser = Parser();
  FWantLiveResult = true;
  RequireSymbol("INTO");
  TSourceTable& target = NewSourceTable(true);
  target.SetTableName(ParseTableName());
  if (SkipSymbol("AS")) {
    target.SetAliasName(ParseNameToken("table correlation name"));
  } else if (parser.TokenIsSymbol() && !parser.CheckTokenSymbol("EXCLUSIVE") &&
             !parser.CheckTokenSymbol("VALUES") && !parser.CheckTokenSymbol("SELECT")) {
    target.SetAliasName(parser.TokenAsString());
    parser.NextToken();
  }
  ParseExclusive(target);

  bool selectInParentheses = false;
  // The parenthesis can open a column list or enclose the SELECT, and it is consumed before that
  // is known. The flag remembers an enclosing one, so that its partner is required after the
  // SELECT.
  if (parser.SkipToken('(')) {
    if (parser.CheckTokenSymbol("SELECT")) {
      selectInParentheses = true;
    } else {
      do {
        FUpdateFields.push_back(std::make_unique<TUpdateField>(this));
        ParseUpdateColumn(*FUpdateFields.back());
      } while (parser.SkipToken(','));
      parser.ErrorIfNotSkipToken(')');
    }
  }
  // With no column list a single star column stands for the target's fields. It is expanded in
  // CheckUpdateColumns, once the table is open and its fields are known.
  if (FUpdateFields.empty()) {
    parser.MarkSaveToken();
    auto all = std::make_unique<TUpdateField>(this);
    all->FFieldName = "*";
    TExpTokenTreePtr node = parser.GetNewExpToken();
    node->TokenType = etFIELD;
    node->FieldName = "*";
    node->TokenLiteral = "*";
    all->FExpressionLiteral = "*";
    all->FExpressionTokens = node.release();
    FUpdateFields.push_back(std::move(all));
  }

  if (!selectInParentheses && SkipSymbol("VALUES")) {
    parser.ErrorIfNotSkipToken('(');
    do {
      FUpdateValues.push_back(std::make_unique<TUpdateValue>(this));
      ParseUpdateValue(*FUpdateValues.back(), {pmAllowExtPredicates, pmAllowParameters});
    } while (parser.SkipToken(','));
    parser.ErrorIfNotSkipToken(')');
  } else {
    if (!parser.CheckTokenSymbol("SELECT"))
      parser.ExpectedExpressionError("VALUES or SELECT", false);
    std::unique_ptr<TDataQuery> query = FQueryStatement->NewQuery();
    query->FWantLiveResult = true;
    // This mark is how preparation finds the subquery that supplies the rows. FUpdateValues stays
    // empty until ValuesFromSubQuery fills it from the result columns.
    query->FSubSelectType = stInsertSelect;
    ParseNestedSelect(*AddSubQuery(std::move(query)));
    if (selectInParentheses) parser.ErrorIfNotSkipToken(')');
  }
  ParseCommitClause();
  ParseEndOfStatement();
}

void TDataQuery::ParseUpdate() {
  TExpressionParser& parser = Parser();
  FWantLiveResult = true;
  TSourceTable& target = NewSourceTable(true);
  target.SetTableName(ParseTableName());
  ParseCorrelationName(target, {"EXCLUSIVE", "SET"});
  ParseExclusive(target);
  RequireSymbol("SET");
  // Each assignment adds one column and one value, so the two lists grow together.
  do {
    FUpdateFields.push_back(std::make_unique<TUpdateField>(this));
    ParseUpdateColumn(*FUpdateFields.back());
    parser.ErrorIfNotSkipToken('=');
    FUpdateValues.push_back(std::make_unique<TUpdateValue>(this));
    ParseUpdateValue(*FUpdateValues.back(),
                     {pmAllowExtPredicates, pmAllowParameters, pmAllowTableQualifier});
  } while (parser.SkipToken(','));
  if (SkipSymbol("FROM")) ParseUpdateFrom();
  if (SkipSymbol("WHERE")) ParseWhere();
  ParseCommitClause();
  ParseJoinOptions();
  ParseEndOfStatement();
}

// The target already exists from the UPDATE clause, so the first FROM item is only compared with
// it and not added again. Joins and further tables then attach to that same target.
void TDataQuery::ParseUpdateFrom() {
  TExpressionParser& parser = Parser();
  TSourceTable& target = *FSourceTables.front();
  size_t open = ParseOpenParentheses();
  // The first item repeats the target.
  TExpToken at;
  // The position is taken before ParseTableName moves on, so a mismatch is reported at the table
  // name itself.
  at.TokenLiteral = parser.TokenLiteralString();
  at.Line = parser.CurLine();
  at.Column = parser.CurColumn();
  const std::string name = ExtractFileNameNoExt(ParseTableName(), GetDataEngine()->DataExtension());
  if (CompareTextInsensitive(name, target.FTableName) != 0)
    Verifier().ExpectedExpressionError(at, "UPDATE table name");
  const std::initializer_list<std::string_view> stopWords = {
      "EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "COMMIT", "NOJOINOPTIMIZE"};
  bool named = SkipSymbol("AS");
  if (named && !parser.TokenIsSymbol())
    parser.ExpectedExpressionError("table correlation name", false);
  // Without AS, a symbol counts as a correlation name only if it is none of the stop words.
  if (!named && parser.TokenIsSymbol()) {
    named = true;
    for (const std::string_view word : stopWords) named = named && !parser.CheckTokenSymbol(word);
  }
  if (named) {
    if (CompareTextInsensitive(parser.TokenAsString(), target.FAliasName) != 0)
      parser.ExpectedExpressionError("UPDATE table correlation name", false);
    parser.NextToken();
  }
  ParseExclusive(target);
  if (parser.CheckTokenSymbol("JOIN") || parser.CheckTokenSymbol("INNER") ||
      parser.CheckTokenSymbol("LEFT") || parser.CheckTokenSymbol("RIGHT"))
    ParseJoins(open);
  if (!parser.SkipToken(',')) return;
  // A comma brings in another table without a JOIN, so the joined flag is set here before the
  // remaining items are read.
  FJoinedResult = true;
  ParseFromItems(stopWords, true, open);
}

// No target is created separately: the first table of the FROM list becomes the one whose rows are
// deleted.
void TDataQuery::ParseDelete() {
  FWantLiveResult = true;
  RequireSymbol("FROM");
  ParseFromItems(
      {"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "COMMIT", "NOJOINOPTIMIZE"}, false);
  if (SkipSymbol("WHERE")) ParseWhere();
  ParseCommitClause();
  ParseJoinOptions();
  ParseEndOfStatement();
}

}  // namespace arca
