// Statement dispatch and the pieces every statement parser shares: keywords, table names,
// integer operands and the end of the statement.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "dbengine/expr/expression_parser.h"
#include "dbengine/expr/expression_verifier.h"
#include "dbengine/sql/data_query.h"

namespace arca {

namespace {

// One row of the statement table: the words that open a statement and the kind they select. The
// views refer to string literals, so they stay valid for the whole run.
struct TKindWords {
  std::string_view First;
  std::string_view Second;  // empty: the first word alone
  uint8_t Kind;
};

// The first scan in ParseStatementKind stops at the first row whose First matches and decides
// there whether a second word is needed. Rows that share a first word must therefore all have a
// second word, as those for CREATE and DROP do.
constexpr TKindWords kKindWords[] = {
    {"SELECT", {}, skSelect},
    {"INSERT", {}, skInsert},
    {"UPDATE", {}, skUpdate},
    {"DELETE", {}, skDelete},
    {"CREATE", "TABLE", skCreateTable},
    {"CREATE", "INDEX", skCreateIndex},
    {"CREATE", "UNIQUE", skCreateIndex},
    {"CREATE", "NOCASE", skCreateIndex},
    {"ALTER", "TABLE", skAlterTable},
    {"EMPTY", "TABLE", skEmptyTable},
    {"OPTIMIZE", "TABLE", skOptimizeTable},
    {"EXPORT", "TABLE", skExportTable},
    {"IMPORT", "TABLE", skImportTable},
    {"VERIFY", "TABLE", skVerifyTable},
    {"REPAIR", "TABLE", skRepairTable},
    {"UPGRADE", "TABLE", skUpgradeTable},
    {"DROP", "TABLE", skDropTable},
    {"DROP", "INDEX", skDropIndex},
    {"RENAME", "TABLE", skRenameTable},
    {"START", "TRANSACTION", skStartTransaction},
    {"ROLLBACK", {}, skRollback},
    {"COMMIT", {}, skCommit},
};

// What a first word of two must be followed by, for its error.
std::string_view SecondWordsExpected(std::string_view first) {
  // Keep these texts in step with kKindWords: a new second word for CREATE, DROP or START must be
  // added here too, and a first word not named here is reported as needing TABLE.
  if (first == "CREATE") return "TABLE, INDEX, UNIQUE, or NOCASE";
  if (first == "DROP") return "TABLE or INDEX";
  if (first == "START") return "TRANSACTION";
  return "TABLE";
}

std::string UpperCase(std::string text) {
  // The lambda takes unsigned char because std::toupper is undefined for negative values, which a
  // plain char above 127 can have.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

// For optional keywords: the token is consumed only on a match, so after false the caller can test
// the same token for something else.
bool TDataQuery::SkipSymbol(std::string_view Keyword) {
  if (!Parser().CheckTokenSymbol(Keyword)) return false;
  Parser().NextToken();
  return true;
}

// For mandatory keywords: a mismatch is reported before the parser moves, while the offending
// token is still the current one.
void TDataQuery::RequireSymbol(std::string_view Keyword) {
  Parser().ErrorIfNotSymbol(Keyword);
  Parser().NextToken();
}

// Leaves the parser on the last keyword it recognised, and ParseQuery steps past it. For CREATE
// UNIQUE, the first scan stops at the CREATE TABLE row, the parser advances, and the second scan
// finds the UNIQUE row, giving skCreateIndex with FUniqueIndex set.
uint8_t TDataQuery::ParseStatementKind() {
  TExpressionParser& parser = Parser();
  const TKindWords* match = nullptr;
  for (const TKindWords& words : kKindWords) {
    if (!parser.CheckTokenSymbol(words.First)) continue;
    match = &words;
    break;
  }
  // A sub-select, the SELECT of INSERT and a merged query are SELECTs only.
  if (match == nullptr || (FParentQuery != nullptr && match->Kind != skSelect))
    parser.ExpectedExpressionError(
        FParentQuery != nullptr
            ? "SELECT"
            : "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, "
              "EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT",
        false);
  if (!match->Second.empty()) {
    // Copied before match is cleared, because the second scan and the error text still need the
    // first word.
    const std::string_view first = match->First;
    parser.NextToken();
    match = nullptr;
    for (const TKindWords& words : kKindWords)
      if (words.First == first && parser.CheckTokenSymbol(words.Second)) match = &words;
    if (match == nullptr) parser.ExpectedExpressionError(SecondWordsExpected(first), false);
    FUniqueIndex = match->Second == "UNIQUE";
    FNoCaseIndex = match->Second == "NOCASE";
  }
  return match->Kind;
}

// Parses one statement, or one nested SELECT when CallingQuery is given. The parent must be stored
// before the keywords are read, since ParseStatementKind uses it to refuse anything but SELECT.
void TDataQuery::ParseQuery(TDataQuery* CallingQuery) {
  if (FIsOpen) return;
  FParentQuery = CallingQuery;
  TExpressionParser& parser = Parser();
  // The parser's statement mark is moved by the sub-selects parsed meanwhile; the text is taken
  // from this statement's own first token.
  const char* statementStart = nullptr;
  // A parenthesised statement can only be a SELECT, so the keyword table is bypassed. The marks
  // are set after the parenthesis, which keeps it out of the statement text.
  if (parser.CheckToken('(')) {
    parser.NextToken();
    parser.MarkStatement();
    parser.MarkExpression();
    statementStart = parser.TokenLiteralString().data();
    FUsingParentheses = true;
    parser.ErrorIfNotSymbol("SELECT");
    FQueryType = skSelect;
  } else {
    parser.MarkStatement();
    parser.MarkExpression();
    statementStart = parser.TokenLiteralString().data();
    FQueryType = ParseStatementKind();
  }
  parser.NextToken();
  // Built once the keywords are passed and before the clauses are parsed, so that errors in them
  // name the kind of statement. Lower-case input is raised, so "select" gives "SELECT SQL
  // statement".
  const std::string context = UpperCase(parser.ExpressionAsString()) + " SQL statement";
  parser.ErrorContext = context;
  Verifier().ErrorContext = context;

  switch (FQueryType) {
    case skSelect:
      ParseSelect();
      break;
    case skInsert:
      ParseInsert();
      break;
    case skUpdate:
      ParseUpdate();
      break;
    case skDelete:
      ParseDelete();
      break;
    case skCreateTable:
      ParseCreateTable();
      break;
    case skAlterTable:
      ParseAlterTable();
      break;
    case skCreateIndex:
      ParseCreateIndex();
      break;
    default:
      ParseShortStatement();
      break;
  }
  // Only the end of this view is used. If the statement began at offset 10 and the view ends at
  // offset 40, the stored text is the 30 characters between them, even if a sub-select moved the
  // mark to offset 25.
  const std::string_view tail = parser.StatementAsString();
  const char* end = tail.data() + tail.size();
  FStatementText = tail.data() != nullptr && end > statementStart
                       ? std::string(statementStart, static_cast<size_t>(end - statementStart))
                       : std::string();
}

std::string TDataQuery::ParseTableName() {
  TExpressionParser& parser = Parser();
  if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("table name", false);
  std::string name = parser.TokenAsString();
  parser.NextToken();
  if (parser.CheckToken('\\')) {
    parser.NextToken();
    if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("table name", false);
    name += '\\';
    name += parser.TokenAsString();
    parser.NextToken();
  }
  return name;
}

std::string TDataQuery::ParseNameToken(std::string_view Expected) {
  TExpressionParser& parser = Parser();
  if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError(Expected, false);
  std::string name = parser.TokenAsString();
  parser.NextToken();
  return name;
}

// Valid adds a range test of the caller's choice, and null accepts every 32-bit value. The parser
// advances only after all tests have passed.
int32_t TDataQuery::ParseIntegerToken(std::string_view Expected, bool (*Valid)(int32_t)) {
  TExpressionParser& parser = Parser();
  int32_t value = 0;
  const std::string_view digits = parser.TokenLiteralString();
  // Text that is not a number, trailing characters and overflow all end in the same error:
  // 2147483648 does not fit in int32_t, so from_chars reports out of range. The conversion may run
  // before the token type is tested because value is used only if every test passes.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (!parser.CheckToken(TExpressionParser::tkInteger) || error != std::errc() ||
      end != digits.data() + digits.size() || (Valid != nullptr && !Valid(value)))
    parser.ExpectedExpressionError(Expected, false);
  parser.NextToken();
  return value;
}

void TDataQuery::ParseEndOfStatement() {
  TExpressionParser& parser = Parser();
  // A semicolon ends the statement at once and what follows it is not examined here; without one,
  // the input must be at its end.
  if (parser.SkipToken(';')) return;
  if (!parser.CheckToken(TExpressionParser::tkEnd))
    parser.ExpectedExpressionError("end of statement", false);
}

}  // namespace arca
