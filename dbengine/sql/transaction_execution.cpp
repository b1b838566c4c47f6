// START TRANSACTION, ROLLBACK and COMMIT on the statement's own database folder.
#include <string>

#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/storage/data_directory.h"

namespace arca {

std::string TDataQuery::TransactionDatabaseName() const {
  return FQueryStatement->DataDirectory().ProperDataDirectoryName();
}

// A transaction already running (the application's own, or an earlier script's) is left as it
// is.
void TDataQuery::ExecuteStartTransaction() {
  TDataDirectory& directory = FQueryStatement->DataDirectory();
  if (directory.InTransaction())
    ExecuteError("Transaction already in progress for " + TransactionDatabaseName() + " database");
  const bool restricted = FTransactionTables != nullptr && FTransactionTables->Count() > 0;
  directory.StartTransaction(restricted ? FTransactionTables.get() : nullptr);
}

void TDataQuery::ExecuteRollback() {
  TDataDirectory& directory = FQueryStatement->DataDirectory();
  if (!directory.InTransaction())
    ExecuteError("No transaction in progress for " + TransactionDatabaseName() + " database");
  directory.RollbackTransaction();
}

// A commit that fails rolls the transaction back before the failure is raised, so that no
// half-written transaction stays open behind the error.
void TDataQuery::ExecuteCommit() {
  TDataDirectory& directory = FQueryStatement->DataDirectory();
  if (!directory.InTransaction())
    ExecuteError("No transaction in progress for " + TransactionDatabaseName() + " database");
  try {
    directory.CommitTransaction(FCommitFlush, true);
  } catch (...) {
    if (directory.InTransaction()) {
      try {
        directory.RollbackTransaction();
      } catch (...) {
        // The commit's failure is the one reported.
      }
    }
    throw;
  }
}

}  // namespace arca
