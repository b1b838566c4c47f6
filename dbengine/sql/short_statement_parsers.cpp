// The short table statements (EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, DROP and
// RENAME TABLE, DROP INDEX) and the transaction statements.
#include "dbengine/expr/expression_parser.h"
#include "dbengine/sql/data_query.h"

namespace arca {

// The first switch reads what follows the statement's keywords, which is a table name for all but
// the transaction statements; the second reads the options of each kind. Options have a fixed
// order: after OPTIMIZE TABLE t, the text NOBACKUP ON i takes NOBACKUP and leaves ON i to
// ParseEndOfStatement.
void TDataQuery::ParseShortStatement() {
  TExpressionParser& parser = Parser();
  switch (FQueryType) {
    case skStartTransaction:
      ParseStartTransaction();
      break;
    case skRollback:
      SkipSymbol("WORK");
      break;
    case skCommit:
      SkipSymbol("WORK");
      if (SkipSymbol("FLUSH")) FCommitFlush = true;
      break;
    default:
      ParseIfExists();
      FResultTableName = ParseTableName();
      break;
  }
  switch (FQueryType) {
    case skOptimizeTable:
      if (SkipSymbol("ON")) FResultIndexName = ParseNameToken("index name");
      if (SkipSymbol("NOBACKUP")) FNoBackups = true;
      break;
    case skExportTable:
    case skImportTable:
      if (SkipSymbol("EXCLUSIVE")) FResultExclusive = true;
      RequireSymbol(FQueryType == skExportTable ? "TO" : "FROM");
      FResultFile = ParseNameToken("file name");
      ParseTransferOptions();
      break;
    case skRepairTable:
      if (SkipSymbol("FORCEINDEXREBUILD")) FForceIndexRebuild = true;
      break;
    case skRenameTable:
      RequireSymbol("TO");
      FNewResultTableName = ParseTableName();
      break;
    case skDropIndex:
      // The index is named after a dot, as in DROP INDEX orders.byname. Without the dot
      // FResultIndexName is left alone.
      if (parser.SkipToken('.')) FResultIndexName = ParseNameToken("index name");
      break;
    default:
      break;
  }
  ParseEndOfStatement();
}

// Every clause is optional, but they are tried once each in this order, so a clause written too
// early or too late is left unread. WITH commits to HEADERS.
void TDataQuery::ParseTransferOptions() {
  TExpressionParser& parser = Parser();
  if (SkipSymbol("DELIMITER")) FDelimiter = ParseConstantChar();
  if (SkipSymbol("WITH")) {
    RequireSymbol("HEADERS");
    FHeaders = true;
  }
  if (SkipSymbol("COLUMNS")) {
    if (FFields == nullptr) FFields = std::make_unique<platform::TStringList>();
    parser.ErrorIfNotSkipToken('(');
    do FFields->Add(ParseNameToken("column name"));
    while (parser.SkipToken(','));
    parser.ErrorIfNotSkipToken(')');
  }
  if (SkipSymbol("DATE")) {
    // A quoted string is required here, and its text must be taken before NextToken moves on.
    if (!parser.TokenIsString()) parser.ExpectedExpressionError("date format string", false);
    FDateFormat = parser.TokenAsString();
    parser.NextToken();
  }
  if (SkipSymbol("TIME")) {
    if (!parser.TokenIsString()) parser.ExpectedExpressionError("time format string", false);
    FTimeFormat = parser.TokenAsString();
    parser.NextToken();
  }
  if (SkipSymbol("DECIMAL")) FDecSeparator = ParseConstantChar();
}

void TDataQuery::ParseStartTransaction() {
  if (FTransactionTables == nullptr) FTransactionTables = std::make_unique<platform::TStringList>();
  // Drops the names of an earlier parse. Without WITH the list stays empty, though it always
  // exists after this call.
  FTransactionTables->Clear();
  if (!SkipSymbol("WITH")) return;
  do FTransactionTables->Add(ParseTableName());
  while (Parser().SkipToken(','));
}

}  // namespace arca
