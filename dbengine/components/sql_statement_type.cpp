/*
 * Translates the engine's statement numbers into the components' enumeration through a constant
 * table indexed by the number less one. It keeps no state, and a number outside the table gives
 * stUnknown instead of an error.
 */
#include "dbengine/components/sql_statement_type.h"

#include <array>

namespace arca {

// The table is needed because the enumeration orders its members differently, so a plain cast
// would be wrong. Kind 6 reads kTypes[5], stAlterTable, whose own value is 7, while a cast of 6
// would give stCreateIndex. A new kind must be added here at the engine's place, whatever its
// place in the enumeration.
TSQLStatementType SQLStatementTypeOf(uint8_t EngineKind) {
  // By engine kind, from 1.
  static constexpr std::array<TSQLStatementType, 22> kTypes = {stSelect,
                                                               stInsert,
                                                               stUpdate,
                                                               stDelete,
                                                               stCreateTable,
                                                               stAlterTable,
                                                               stEmptyTable,
                                                               stOptimizeTable,
                                                               stExportTable,
                                                               stImportTable,
                                                               stVerifyTable,
                                                               stRepairTable,
                                                               stUpgradeTable,
                                                               stDropTable,
                                                               stRenameTable,
                                                               stCreateIndex,
                                                               stDropIndex,
                                                               stStartTransaction,
                                                               stRollbackTransaction,
                                                               stCommitTransaction,
                                                               stBackup,
                                                               stRestore};
  // The test for 1 comes first, since 0 would index before the table; 22 reads the last entry and
  // 23 gives stUnknown.
  return EngineKind >= 1 && EngineKind <= kTypes.size() ? kTypes[EngineKind - 1] : stUnknown;
}

}  // namespace arca
