/*
 * Builds and tears down a query object, maps its statement kind to a name and a required right,
 * and forwards parsing, execution and error calls to the owning statement handle. The kind code
 * indexes one constant table, which serves both the name lookup and the rights check. Nested
 * queries are handed over by unique_ptr and live until their container is destroyed. Teardown
 * follows a fixed order, because joins, cursors, folders and expression trees refer to one
 * another.
 */
#include "dbengine/sql/data_query.h"

#include <iterator>

#include "dbengine/sql/query_statement.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/data_session.h"

namespace arca {

namespace {

struct TStatementKindInfo {
  std::string_view Name;
  // Kinds can share a right: EMPTY TABLE needs 3, as DELETE does.
  int32_t Right;  // -1: none
};

// Indexed by statement kind code.
constexpr TStatementKindInfo kStatementKinds[] = {{"UNKNOWN", -1},
                                                  {"SELECT", 0},
                                                  {"INSERT", 1},
                                                  {"UPDATE", 2},
                                                  {"DELETE", 3},
                                                  {"CREATE TABLE", 4},
                                                  {"ALTER TABLE", 5},
                                                  {"EMPTY TABLE", 3},
                                                  {"OPTIMIZE TABLE", 8},
                                                  {"EXPORT TABLE", 0},
                                                  {"IMPORT TABLE", 1},
                                                  {"VERIFY TABLE", 8},
                                                  {"REPAIR TABLE", 8},
                                                  {"UPGRADE TABLE", 8},
                                                  {"DROP TABLE", 6},
                                                  {"RENAME TABLE", 7},
                                                  {"CREATE INDEX", 4},
                                                  {"DROP INDEX", 6},
                                                  {"START TRANSACTION", -1},
                                                  {"ROLLBACK", -1},
                                                  {"COMMIT", -1},
                                                  {"BACKUP", 9},
                                                  {"RESTORE", 10}};

// The table has entries for codes 0 to 22; a code such as 23 falls back to entry 0, which gives
// "UNKNOWN" and no right.
const TStatementKindInfo& KindInfo(uint8_t code) {
  return code < std::size(kStatementKinds) ? kStatementKinds[code] : kStatementKinds[0];
}

}  // namespace

TDataQuery::TDataQuery(TQueryStatement* QueryStatement) : FQueryStatement(QueryStatement) {}

TDataQuery::~TDataQuery() {
  FFields.reset();
  FTransactionTables.reset();
  FStopWords.Clear();
  // Every join is freed before any source table closes its cursor.
  for (auto& table : FSourceTables) table->FJoins.clear();
  FSourceTables.clear();
  FExtraTables.clear();
  FLastSmallestTable.clear();
  FJoinExpressions.clear();
  // An in-place result is a source table's cursor, already freed with FSourceTables, so the
  // pointer is given up without being touched; deleting it here would free the cursor twice.
  if (FResultTable != nullptr && FInPlaceResult) (void)FResultTable.release();
  if (FResultTable != nullptr) {
    try {
      FResultTable->CloseCursor(true);
    } catch (...) {
      // Dropped: a destructor cannot raise; the cursor is released below in any case.
    }
    FResultTable.reset();
  }
  // The folder is given back only after the result cursor that was opened in it has been closed
  // and freed.
  if (FResultDataDirectory != nullptr) {
    try {
      FResultDataDirectory->DataSession().CloseDataDirectory(FResultDataDirectory, false);
    } catch (...) {
      // Dropped: a destructor cannot raise; the session frees its folders when it is freed.
    }
  }
  FResultFields.clear();
  FHiddenResultFields.clear();
  FUpdateFields.clear();
  FUpdateValues.clear();
  FCreateFields.clear();
  FCreateIndexes.clear();
  FCreateTextIndex.reset();
  FOrderByFields.clear();
  FGroupByFields.clear();
  // The four trees are raw pointers, so unlike the lists above they would leak without these
  // calls.
  FreeExpTokenTree(FWhereExpressionTokens);
  FreeExpTokenTree(FHavingExpressionTokens);
  FreeExpTokenTree(FScanExpressionTokens);
  FreeExpTokenTree(FTempScanExpressionTokens);
  FSubQueries.clear();
  FMergeQueries.clear();
}

std::string_view TDataQuery::GetStatementName(uint8_t Code) {
  return KindInfo(Code).Name;
}

int32_t TDataQuery::StatementRight(uint8_t Code) {
  return KindInfo(Code).Right;
}

// For DROP INDEX, code 17, the session is asked about right 6. The sign test must come before the
// cast, since -1 would turn into 255.
void TDataQuery::CheckRights(TDataDirectory& Directory) const {
  const int32_t right = StatementRight(FQueryType);
  if (right >= 0) Directory.DataSession().DoCheckRights(&Directory, static_cast<uint8_t>(right));
}

TExpressionParser& TDataQuery::Parser() const {
  return FQueryStatement->ExpressionParser();
}

TExpressionVerifier& TDataQuery::Verifier() const {
  return FQueryStatement->ExpressionVerifier();
}

// The returned pointer stays valid while the list grows, because the vector moves only the
// unique_ptr and not the query. FParentQuery is not set here.
TDataQuery* TDataQuery::AddSubQuery(std::unique_ptr<TDataQuery> Query) {
  FSubQueries.push_back(std::move(Query));
  return FSubQueries.back().get();
}

TDataQuery* TDataQuery::AddMergeQuery(std::unique_ptr<TDataQuery> Query) {
  FMergeQueries.push_back(std::move(Query));
  return FMergeQueries.back().get();
}

void TDataQuery::BuildSubSelectFilter(const TExpToken& Value) {
  FQueryStatement->Execution().BuildSubSelectFilter(*this, Value);
}

int32_t TDataQuery::GetRecordCount() {
  return FQueryStatement->Execution().GetRecordCount(*this);
}

// Declared noreturn, so the handle's call has to leave by an exception; coming back from it would
// be undefined behaviour.
void TDataQuery::ExecuteError(std::string_view ErrorMessage) const {
  FQueryStatement->ExecuteError(ErrorMessage);
}

}  // namespace arca
