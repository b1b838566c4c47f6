// Execution of the table, index and maintenance statements on the target cursor that preparation
// created; the transaction statements are in transaction_execution.cpp. The cursor's progress,
// data-lost, stepped-progress and log notices reach the statement handle's callbacks.
#include <algorithm>
#include <string>
#include <vector>

#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/locale/locale_compare.h"

namespace arca {

namespace {

// The most fields that EXPORT and IMPORT transfer.
constexpr size_t kMaxTransferFields = 1023;

// ClientData must be the TQueryStatement pointer registered together with this function: the cast
// from void* checks nothing, so another type would be misread. The result is true whatever
// DoProgress does.
bool RelayProgress(void* ClientData, uint16_t PercentDone) {
  static_cast<TQueryStatement*>(ClientData)->DoProgress(PercentDone);
  return true;
}

// Continue and StopAsking pass through by reference, so the answers DoDataLost writes land in the
// cursor's own variables. The return value carries no decision.
bool RelayDataLost(void* ClientData, uint8_t Cause, std::string_view Context, bool& Continue,
                   bool& StopAsking) {
  static_cast<TQueryStatement*>(ClientData)->DoDataLost(Cause, Context, Continue, StopAsking);
  return true;
}

bool RelaySteppedProgress(void* ClientData, std::string_view Step, uint16_t PercentDone) {
  static_cast<TQueryStatement*>(ClientData)->DoSteppedProgress(Step, PercentDone);
  return true;
}

bool RelayLog(void* ClientData, std::string_view LogMessage) {
  static_cast<TQueryStatement*>(ClientData)->DoLog(LogMessage);
  return true;
}

// The notices of one operation on a closed cursor, installed for its run.
class TCursorRelays {
 public:
  // Installs one pair of callbacks: stepped progress and log for verify, repair and upgrade, plain
  // progress and data loss for index creation, ALTER and OPTIMIZE. The cursor is given the bare
  // statement pointer, so the statement must outlive this object.
  TCursorRelays(TDataCursor& Cursor, TQueryStatement* Statement, bool Stepped)
      : FCursor(Cursor), FStepped(Stepped) {
    if (Stepped) {
      Cursor.SetSteppedProgressCallback(Statement, RelaySteppedProgress);
      Cursor.SetLogCallback(Statement, RelayLog);
    } else {
      Cursor.SetProgressCallback(Statement, RelayProgress);
      Cursor.SetDataLostCallback(Statement, RelayDataLost);
    }
  }
  // Clears the same pair the constructor set, also when the operation throws, so the cursor does
  // not keep these callbacks after the run.
  ~TCursorRelays() {
    if (FStepped) {
      FCursor.SetSteppedProgressCallback(nullptr, nullptr);
      FCursor.SetLogCallback(nullptr, nullptr);
    } else {
      FCursor.SetProgressCallback(nullptr, nullptr);
      FCursor.SetDataLostCallback(nullptr, nullptr);
    }
  }
  // A copy's destructor would clear the callbacks while the operation was still running.
  TCursorRelays(const TCursorRelays&) = delete;
  TCursorRelays& operator=(const TCursorRelays&) = delete;

 private:
  TDataCursor& FCursor;
  // Remembers which pair was installed; the destructor relies on it to clear the right one.
  bool FStepped;
};

// Opens the cursor, runs Work on it and closes it again in every case; a failure of the work is
// the one raised.
template <typename Work>
void WithCursorOpen(TDataCursor& Cursor, Work&& RunWork) {
  // The open stands outside the try block: if it fails, there is nothing to close and its own
  // error goes up.
  Cursor.OpenCursor(false, false);
  try {
    RunWork();
  } catch (...) {
    try {
      Cursor.CloseCursor(false);
    } catch (...) {
      // The work's failure is the one reported.
    }
    throw;
  }
  // After successful work a failing close is not swallowed but reaches the caller.
  Cursor.CloseCursor(false);
}

}  // namespace

// Picks the Execute method by statement type. A type without a case goes to ExecuteError with its
// name, so a new kind of statement needs an entry here.
bool TDataQuery::ExecuteTableStatement() {
  switch (FQueryType) {
    case skCreateTable:
      ExecuteCreateTable();
      break;
    case skCreateIndex:
      ExecuteCreateIndex();
      break;
    case skAlterTable:
      ExecuteAlterTable();
      break;
    case skEmptyTable:
      ExecuteEmptyTable();
      break;
    case skOptimizeTable:
      ExecuteOptimizeTable();
      break;
    case skExportTable:
      ExecuteExportTable();
      break;
    case skImportTable:
      ExecuteImportTable();
      break;
    case skVerifyTable:
      ExecuteVerifyTable();
      break;
    case skRepairTable:
      ExecuteRepairTable();
      break;
    case skUpgradeTable:
      ExecuteUpgradeTable();
      break;
    case skDropTable:
      ExecuteDropTable();
      break;
    case skRenameTable:
      ExecuteRenameTable();
      break;
    case skDropIndex:
      ExecuteDropIndex();
      break;
    case skStartTransaction:
      ExecuteStartTransaction();
      break;
    case skRollback:
      ExecuteRollback();
      break;
    case skCommit:
      ExecuteCommit();
      break;
    default:
      ExecuteError(std::string(GetStatementName(FQueryType)) + " statements are not supported");
  }
  return true;
}

// Sets the mode for the next open, so it has to run before WithCursorOpen or any operation that
// opens the table itself. The temporary and result-set marks are cleared for every statement that
// calls it.
void TDataQuery::SetTargetFlags(bool Exclusive) {
  TDataCursor& table = *FResultTable;
  table.SetExclusive(Exclusive);
  table.SetTemporary(false);
  table.SetResultSet(false);
}

void TDataQuery::ExecuteCreateTable() {
  SetTargetFlags(true);
  // With IF NOT EXISTS a table already there ends the statement without an error and stays as it
  // is.
  if (FOnlyIfNotExists && TargetTableExists()) return;
  // One of the three text settings is enough to pass the stop word list, even if the statement
  // gave only SPACE or INCLUDE characters. With none of them the list goes in as null.
  const bool textSettings = FStopWordsSet || FSpaceCharsSet || FIncludeCharsSet;
  // The cursor normalises the definitions it is given: the prepared ones stay for the next run.
  std::vector<TFieldDefinition> fields = FFieldDefinitions;
  std::array<TIndexDefinition, kMaxIndexDefinitions> indexes = FIndexDefinitions;
  FResultTable->CreateTable(FLocaleID, FUserMajorVersion, FUserMinorVersion, FEncrypted,
                            FEncryptionPassword, FDescription, FIndexPageSize, FBlobBlockSize,
                            FLastAutoInc, textSettings ? &FStopWords : nullptr, FSpaceChars,
                            FIncludeChars, false, fields, FIndexCount, indexes, false);
}

// Opens the table twice. The first open is shared and only looks for the index, so IF NOT EXISTS
// on an index already there ends without asking for exclusive use. The second is exclusive and
// builds the index; the mode is changed while the cursor is closed between them.
void TDataQuery::ExecuteCreateIndex() {
  TDataCursor& table = *FResultTable;
  SetTargetFlags(false);
  bool present = false;
  WithCursorOpen(table, [&] {
    // Slot 1 is where PrepareCreateIndex put the definition. Without IF NOT EXISTS there is no
    // lookup and present stays false, so a duplicate name is left to AddSecondaryIndex.
    present = FOnlyIfNotExists && table.IndexExists(FIndexDefinitions[1].IndexName);
  });
  if (present) return;
  table.SetExclusive(true);
  WithCursorOpen(table, [&] {
    // Declared inside the work, so the callbacks are cleared before WithCursorOpen closes the
    // cursor.
    TCursorRelays relays(table, FQueryStatement, false);
    TIndexDefinition definition = FIndexDefinitions[1];
    table.AddSecondaryIndex(definition, false, true, true);
  });
}

void TDataQuery::ExecuteAlterTable() {
  SetTargetFlags(true);
  // A statement whose actions all fell away, such as ADD COLUMN IF NOT EXISTS for a column already
  // there, does not set FStructureAltered, and then AlterTable is not called at all.
  if (!FStructureAltered || (FOnlyIfExists && !TargetTableExists())) return;
  const bool textSettings = FStopWordsSet || FSpaceCharsSet || FIncludeCharsSet;
  std::vector<TFieldDefinition> fields = FFieldDefinitions;
  std::array<TIndexDefinition, kMaxIndexDefinitions> indexes = FIndexDefinitions;
  TDataCursor& table = *FResultTable;
  TCursorRelays relays(table, FQueryStatement, false);
  // The text settings travel as a group: with none given, a null list and two empty sets; with one
  // given, all three as the query holds them.
  table.AlterTable(FLocaleID, FUserMajorVersion, FUserMinorVersion, FEncrypted, FEncryptionPassword,
                   FDescription, FIndexPageSize, FBlobBlockSize, FLastAutoInc,
                   textSettings ? &FStopWords : nullptr, textSettings ? FSpaceChars : TCharSet{},
                   textSettings ? FIncludeChars : TCharSet{}, FNoBackups, true, true, fields,
                   FIndexCount, indexes);
}

void TDataQuery::ExecuteEmptyTable() {
  SetTargetFlags(true);
  if (FOnlyIfExists && !TargetTableExists()) return;
  TDataCursor& table = *FResultTable;
  WithCursorOpen(table, [&] {
    // Counted first, because after EmptyTable there is nothing left to count. FRowsAffected takes
    // the number only once the emptying has succeeded: a table of 40 rows reports 40.
    const int32_t count = table.TotalRecordCount();
    table.EmptyTable();
    FRowsAffected = count;
  });
}

void TDataQuery::ExecuteOptimizeTable() {
  SetTargetFlags(true);
  if (FOnlyIfExists && !TargetTableExists()) return;
  TCursorRelays relays(*FResultTable, FQueryStatement, false);
  FRowsAffected = FResultTable->OptimizeTable(FResultIndexName, FNoBackups, true);
}

// Gives the columns for EXPORT and IMPORT: the listed names in their listed order or, without a
// list, the table's fields by position from 1. The pointers come from the cursor and the caller
// does not own them, so both callers fetch and use them while the cursor is open.
std::vector<const TFieldDefinition*> TDataQuery::TransferFieldDefinitions() {
  TDataCursor& table = *FResultTable;
  std::vector<const TFieldDefinition*> fields;
  if (FFields != nullptr && FFields->Count() > 0) {
    for (int32_t i = 0; i < FFields->Count(); ++i)
      fields.push_back(table.GetFieldDefinitionByName(FFields->Strings(i)));
  } else {
    for (uint16_t position = 1; position <= table.FieldCount(); ++position)
      fields.push_back(table.GetFieldDefinitionByPos(position));
  }
  // A longer list is cut without an error: of 1100 columns the first 1023 are transferred.
  if (fields.size() > kMaxTransferFields) fields.resize(kMaxTransferFields);
  return fields;
}

void TDataQuery::ExecuteExportTable() {
  // EXPORT and IMPORT take the exclusive mode from the statement instead of forcing it.
  SetTargetFlags(FResultExclusive);
  if (FOnlyIfExists && !TargetTableExists()) return;
  TDataCursor& table = *FResultTable;
  WithCursorOpen(table, [&] {
    const std::vector<const TFieldDefinition*> fields = TransferFieldDefinitions();
    table.SetProgressCallback(FQueryStatement, RelayProgress);
    FRowsAffected = table.ExportTable(FResultFile, FDelimiter, fields, FDateFormat, FTimeFormat,
                                      FDecSeparator, FHeaders, true);
  });
}

void TDataQuery::ExecuteImportTable() {
  SetTargetFlags(FResultExclusive);
  if (FOnlyIfExists && !TargetTableExists()) return;
  TDataCursor& table = *FResultTable;
  WithCursorOpen(table, [&] {
    // With headers the file's first line names the columns.
    std::vector<const TFieldDefinition*> fields;
    if (!FHeaders) fields = TransferFieldDefinitions();
    table.SetProgressCallback(FQueryStatement, RelayProgress);
    FRowsAffected = table.ImportTable(FResultFile, FDelimiter, std::move(fields), FDateFormat,
                                      FTimeFormat, FDecSeparator, FHeaders, true);
  });
}

void TDataQuery::ExecuteVerifyTable() {
  SetTargetFlags(true);
  if (FOnlyIfExists && !TargetTableExists()) return;
  TCursorRelays relays(*FResultTable, FQueryStatement, true);
  // Verification is the repair call with its first argument true; ExecuteRepairTable passes false
  // there and adds the forced index rebuild.
  FResultTable->RepairTable(true, false, true, true, false, false);
}

void TDataQuery::ExecuteRepairTable() {
  SetTargetFlags(true);
  if (FOnlyIfExists && !TargetTableExists()) return;
  TCursorRelays relays(*FResultTable, FQueryStatement, true);
  FResultTable->RepairTable(false, false, true, true, FForceIndexRebuild, false);
}

void TDataQuery::ExecuteUpgradeTable() {
  SetTargetFlags(true);
  if (FOnlyIfExists && !TargetTableExists()) return;
  TCursorRelays relays(*FResultTable, FQueryStatement, true);
  FResultTable->UpgradeTable(true, true);
}

void TDataQuery::ExecuteDropTable() {
  SetTargetFlags(true);
  // With IF EXISTS a missing table ends the statement quietly, before DeleteTable is reached.
  if (FOnlyIfExists && !TargetTableExists()) return;
  FResultTable->DeleteTable();
}

void TDataQuery::ExecuteRenameTable() {
  SetTargetFlags(true);
  if (FOnlyIfExists && !TargetTableExists()) return;
  FResultTable->RenameTable(FNewResultTableName);
}

void TDataQuery::ExecuteDropIndex() {
  SetTargetFlags(true);
  if (FOnlyIfExists && !TargetTableExists()) return;
  TDataCursor& table = *FResultTable;
  WithCursorOpen(table, [&] {
    // PRIMARY in any letter case means the primary index, so a secondary index with that name
    // cannot be dropped through this statement.
    if (CompareTextInsensitive(FResultIndexName, "PRIMARY") == 0) {
      // Under IF EXISTS an automatic primary index counts as absent and is left alone. The return
      // leaves only the lambda, so WithCursorOpen still closes the cursor.
      if (FOnlyIfExists && table.AutoPrimaryIndex()) return;
      // The primary index by its position: it may carry the name of the column it came from.
      table.DeleteIndex(table.GetIndexDefinition(kPrimaryIndexPos).IndexName);
    } else if (!FOnlyIfExists || table.IndexExists(FResultIndexName)) {
      // Without IF EXISTS the name comes here with no lookup first, and a missing index is for
      // DeleteIndex to answer.
      table.DeleteIndex(FResultIndexName);
    }
  });
}

}  // namespace arca
