/*
 * Turns a parsed query object into one line of text that tests can compare with a literal.
 * DescribeQuery walks the object in a fixed order and hands each piece to a TDescription, which
 * adds separators and leaves out values that are at their defaults. Lists are written through
 * callbacks that append to the same text, and sub-queries and merged queries are described by
 * recursion. Because defaults are left out, an item that appears in a golden is one that differs
 * from its default or was marked as set.
 */
#include "tests/dbengine/sql/sql_test_support.h"

#include "dbengine/expr/expression_text.h"

namespace arca::test_support {

namespace {

// Collects the text in FText. The separator logic looks at the last character written, so callers
// may append to FText directly as long as brackets are left as the last character where an item is
// to follow without a space.
class TDescription {
 public:
  // A space goes before the item unless it is the first one or directly follows an opening
  // bracket. Values are copied without quoting or escaping.
  void Add(std::string_view name, const std::string& value) {
    if (!FText.empty() && FText.back() != '[' && FText.back() != '{') FText += ' ';
    FText += std::string(name) + "=" + value;
  }
  // False leaves no trace, so a golden without the name asserts that the flag is off.
  void Flag(std::string_view name, bool value) {
    if (value) Add(name, "1");
  }
  // The caller passes the value that means "not given", which differs between fields: 0 for a
  // field number, -1 for TOP.
  void Number(std::string_view name, int64_t value, int64_t unset) {
    if (value != unset) Add(name, std::to_string(value));
  }
  void Text(std::string_view name, const std::string& value) {
    if (!value.empty()) Add(name, value);
  }
  // Writes name=[{...} {...}], or nothing for an empty list. The list holds pointers, and each
  // receives the object pointed to. Two group items, for example, become group=[{field=A alias=t}
  // {num=2}].
  template <typename List, typename Each>
  void List_(std::string_view name, const List& list, Each each) {
    if (list.empty()) return;
    Add(name, "[");
    for (const auto& item : list) {
      // Only the first item directly follows the opening bracket, so the others get a space.
      if (FText.back() != '[') FText += ' ';
      FText += '{';
      each(*item);
      FText += '}';
    }
    FText += ']';
  }
  // Public because DescribeQuery appends to it directly for the text index and nested queries.
  std::string FText;
};

}  // namespace

// Goldens compare the whole string, so moving a line here, or printing a further item, changes the
// expected text of each statement that shows it.
std::string DescribeQuery(const TDataQuery& q) {
  TDescription d;
  d.Add("kind", std::string(TDataQuery::GetStatementName(q.FQueryType)));
  d.Flag("parens", q.FUsingParentheses);
  d.Flag("distinct", q.FDistinctResult);
  d.Flag("identity", q.FIdentityOnly);
  d.Flag("all", q.FSelectAllColumns);
  d.Flag("live", q.FWantLiveResult);
  d.Flag("unique", q.FUniqueIndex);
  d.Flag("nocase", q.FNoCaseIndex);
  d.List_("cols", q.FResultFields, [&](const TResultField& f) {
    d.Text("field", f.FFieldName);
    d.Text("alias", f.FAliasName);
    d.Text("result", f.FResultName);
    // Set when the result name was given in the statement, with or without the word AS.
    d.Flag("as", !f.FAutoResultName);
    d.Flag("expr", f.FIsExpression);
    d.Number("calc", f.FCalculationType, rcNone);
    d.Flag("aggexpr", f.FIsAggregateExpression);
    d.Text("sep", f.FListSeparator);
    d.Text("lit", f.FExpressionLiteral);
  });
  d.List_("hidden", q.FHiddenResultFields, [&](const TResultField& f) {
    d.Text("field", f.FFieldName);
    d.Number("calc", f.FCalculationType, rcNone);
    d.Text("lit", f.FExpressionLiteral);
  });
  // FResultTableName serves two purposes: it is shown as "into" for an outermost SELECT and as
  // "target" further down for other statement kinds. A nested SELECT shows neither.
  d.Text("into", q.FParentQuery == nullptr && q.FQueryType == skSelect ? q.FResultTableName : "");
  d.List_("from", q.FSourceTables, [&](const TSourceTable& t) {
    d.Add("n", std::to_string(t.FOutputOrder));
    d.Text("table", t.FTableName);
    // An alias equal to the table name says nothing new and is left out.
    d.Text("alias", t.FAliasName != t.FTableName ? t.FAliasName : "");
    d.Flag("excl", t.FExclusive);
    if (t.FLine != 0) d.Add("at", std::to_string(t.FLine) + ":" + std::to_string(t.FColumn));
  });
  d.Flag("joined", q.FJoinedResult);
  d.List_("joins", q.FJoinExpressions, [&](const TJoinExpression& j) {
    d.Add("type", std::to_string(j.FJoinType));
    // The joined table is named by its alias, which is what tells two uses of one table apart.
    d.Add("table", j.FTargetTable->FAliasName);
    d.Add("on", ExpressionToText(j.FJoinTokens));
  });
  // The flag decides, not the token list, so a clause that was not written leaves no item.
  if (q.FHasWhereExpression) d.Add("where", ExpressionToText(q.FWhereExpressionTokens));
  d.List_("group", q.FGroupByFields, [&](const TGroupByField& g) {
    d.Text("field", g.FFieldName);
    d.Text("alias", g.FAliasName);
    d.Number("num", g.FFieldNum, 0);
  });
  if (q.FHasHavingExpression) d.Add("having", ExpressionToText(q.FHavingExpressionTokens));
  d.List_("order", q.FOrderByFields, [&](const TOrderByField& o) {
    d.Text("field", o.FFieldName);
    d.Text("alias", o.FAliasName);
    d.Number("num", o.FFieldNum, 0);
    d.Flag("desc", o.FDescending);
    d.Text("lit", o.FExpressionLiteral);
  });
  d.Flag("autoorder", q.FAutoOrderedResult);
  d.Flag("ordernocase", q.FOrderByCaseInsensitive);
  // With -1 as the unset value, an explicit TOP 0 would still be printed.
  d.Number("top", q.FTopRows, -1);
  // Values with a companion Set flag are printed whenever the flag is on, even if the value equals
  // a default.
  if (q.FLocaleIDSet) d.Add("locale", std::to_string(q.FLocaleID));
  if (q.FEncryptedSet) d.Add("password", q.FEncryptionPassword);
  d.Flag("nojoinopt", q.FNoJoinOptimizations);
  d.Flag("joincosts", q.FJoinOptimizeCosts);
  d.List_("set", q.FUpdateFields, [&](const TUpdateField& f) {
    d.Text("field", f.FFieldName);
    d.Text("alias", f.FAliasName);
  });
  d.List_("values", q.FUpdateValues,
          [&](const TUpdateValue& v) { d.Add("lit", v.FExpressionLiteral); });
  if (q.FCommitIntervalSet) d.Add("interval", std::to_string(q.FCommitInterval));
  d.Flag("flush", q.FCommitFlush);
  if (q.FQueryType != skSelect) d.Text("target", q.FResultTableName);
  d.Text("newname", q.FNewResultTableName);
  d.Text("index", q.FResultIndexName);
  d.Text("file", q.FResultFile);
  d.Flag("ifexists", q.FOnlyIfExists);
  d.Flag("ifnotexists", q.FOnlyIfNotExists);
  d.List_("fields", q.FCreateFields, [&](const TCreateField& f) {
    d.Add("name", f.FFieldName);
    d.Text("new", f.FNewFieldName);
    d.Number("type", f.FDataType, 0);
    d.Number("sub", f.FSubType, 0);
    d.Number("len", f.FLength, 0);
    d.Number("dec", f.FDecimals, 0);
    // The Set flags separate "not mentioned" from an explicit value: NULLABLE prints required=0,
    // while a column without either word prints no such item.
    if (f.FDescriptionSet) d.Add("desc", f.FDescription);
    if (f.FRequiredSet) d.Add("required", f.FRequired ? "1" : "0");
    if (f.FDefaultValueSet) d.Add("default", f.FDefaultValue);
    if (f.FMinimumValueSet) d.Add("min", f.FMinimumValue);
    if (f.FMaximumValueSet) d.Add("max", f.FMaximumValue);
    if (f.FCharCaseSet) d.Add("case", std::to_string(f.FCharCase));
    if (f.FCompressionSet) d.Add("compress", std::to_string(f.FCompression));
    d.Flag("add", f.FAddField);
    d.Flag("redefine", f.FRedefineField);
    d.Flag("drop", f.FDropField);
    d.Number("at", f.FAtPos, 0);
    d.Flag("ifexists", f.FOnlyIfExists);
    d.Flag("ifnotexists", f.FOnlyIfNotExists);
  });
  // Shared by the index list and the single text index, so both use the same item names.
  auto describeIndex = [&](const TCreateIndex& i) {
    d.Text("name", i.FIndexName);
    d.Flag("unique", i.FUnique);
    d.Flag("nocase", i.FCaseInsensitive);
    d.Number("compress", i.FCompressionLevel, 0);
    d.Flag("nokeystats", i.FNoKeyStats);
    d.Flag("add", i.FAddIndex);
    d.Flag("redefine", i.FRedefineIndex);
    d.Flag("drop", i.FDropIndex);
    // Columns are joined without spaces after the commas, and only descending ones are marked: A
    // DESC, B ASC becomes "A DESC,B".
    std::string columns;
    for (const auto& c : i.FFieldsList)
      columns += (columns.empty() ? "" : ",") + c->FFieldName + (c->FDescending ? " DESC" : "");
    d.Text("cols", columns);
  };
  d.List_("indexes", q.FCreateIndexes, describeIndex);
  if (q.FCreateTextIndex != nullptr) {
    // The braces are written by hand because this is one object, not a list; the opening one also
    // keeps the first inner item free of a leading space.
    d.Add("text", "{");
    describeIndex(*q.FCreateTextIndex);
    d.FText += '}';
  }
  // Only the number of stop words is shown, not the words.
  if (q.FStopWordsSet) d.Add("stopwords", std::to_string(q.FStopWords.Count()));
  if (q.FDescriptionSet) d.Add("description", q.FDescription);
  if (q.FIndexPageSizeSet) d.Add("pagesize", std::to_string(q.FIndexPageSize));
  if (q.FBlobBlockSizeSet) d.Add("blocksize", std::to_string(q.FBlobBlockSize));
  if (q.FUserMajorVersionSet) d.Add("major", std::to_string(q.FUserMajorVersion));
  if (q.FUserMinorVersionSet) d.Add("minor", std::to_string(q.FUserMinorVersion));
  d.Number("lastautoinc", q.FLastAutoInc, -1);
  d.Flag("nobackup", q.FNoBackups);
  d.Flag("exclusive", q.FResultExclusive);
  // Printed as a character code so that a tab is readable as 9. The comma is the default and is
  // left out.
  if (q.FDelimiter != ',') d.Add("delimiter", std::to_string(int(q.FDelimiter)));
  d.Flag("headers", q.FHeaders);
  // Gives the count of listed columns only; their names do not appear.
  if (q.FFields != nullptr) d.Add("columns", std::to_string(q.FFields->Count()));
  if (q.FDateFormat != "yyyy-mm-dd") d.Add("date", q.FDateFormat);
  if (q.FTimeFormat != "hh:mm:ss.zzz ampm") d.Add("time", q.FTimeFormat);
  if (q.FDecSeparator != '.') d.Add("decimal", std::string(1, q.FDecSeparator));
  d.Flag("forcerebuild", q.FForceIndexRebuild);
  // A list that exists but is empty still prints "tables=", as START TRANSACTION without WITH
  // does.
  if (q.FTransactionTables != nullptr) {
    std::string tables;
    for (int32_t i = 0; i < q.FTransactionTables->Count(); ++i)
      tables += (i > 0 ? "," : "") + q.FTransactionTables->Strings(i);
    d.Add("tables", tables);
  }
  d.List_("subs", q.FSubQueries, [&](const TDataQuery& s) {
    // Appended directly, since the text starts right after an opening brace. The nested call
    // builds its own string, so its separators do not depend on the outer text.
    d.FText += "sub=" + std::to_string(s.FSubSelectType) + " " + DescribeQuery(s);
  });
  // Queries joined by set operators hang off the first one, in one flat list, each with the
  // operator that attaches it.
  d.List_("merged", q.FMergeQueries, [&](const TDataQuery& m) {
    d.FText += "merge=" + std::to_string(m.FMergeType) + " " + DescribeQuery(m);
  });
  return d.FText;
}

}  // namespace arca::test_support
