// The kinds of SQL statement as the components name them (the SQL trigger event, the query's
// SQLStatementType), and their mapping from the engine's statement kinds.
#pragma once

#include <cstdint>

namespace arca {

enum TSQLStatementType : uint8_t {
  stUnknown,
  stSelect,
  stInsert,
  stUpdate,
  stDelete,
  stCreateTable,
  stCreateIndex,
  stAlterTable,
  stEmptyTable,
  stOptimizeTable,
  stExportTable,
  stImportTable,
  stVerifyTable,
  stRepairTable,
  stUpgradeTable,
  stDropIndex,
  stDropTable,
  stRenameTable,
  stStartTransaction,
  stRollbackTransaction,
  stCommitTransaction,
  stBackup,
  stRestore
};

// The engine numbers its kinds 1 (SELECT) to 22 (RESTORE); any other number is stUnknown.
TSQLStatementType SQLStatementTypeOf(uint8_t EngineKind);

}  // namespace arca
