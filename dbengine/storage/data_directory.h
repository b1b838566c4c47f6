// TDataDirectory: one database folder opened by one session: a folder path on disk or the
// in-memory database "Memory" (any case).
//
// It owns the folder's lock manager (lock_file.h), the tables open in it (TDataTable, one per
// table name), and the cursors and SQL statements made in it (data_cursor_base.h,
// query_statement_base.h). Every table-level operation of the engine (create, open, close,
// rename, delete, exists, temporary names) goes through it. Other sessions, in this process or
// another, have directories and lock managers of their own on the same folder; they coordinate
// only through the lock file, the table locks and the file layer's sharing, so a table opened
// exclusively anywhere cannot be opened, deleted or renamed by anyone else.
//
// Table names are bare (no folder, no data extension) and case-insensitive: the open tables are
// kept sorted by CompareDataTableName, and names that differ only in case are the same table.
// DataTableExists reduces a name to its bare form first; the other operations look the name up
// as given.
//
// A directory belongs to one session and is used from that session's thread. Errors name the
// folder by ProperDataDirectoryName.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/storage/data_directory_base.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/lock_file.h"
#include "dbengine/storage/util/callback_object.h"

namespace arca {

class TDataCursorBase;
class TDataSession;
class TQueryStatementBase;

// Progress reports of long folder operations (backup, restore): a step text and the percentage
// done; log lines. The results are ignored.
using pSteppedProgressCallback = bool (*)(void* ClientData, std::string_view Step,
                                          uint16_t PercentDone);
using pLogCallback = bool (*)(void* ClientData, std::string_view LogMessage);

// Database and table names keep at most this many characters.
inline constexpr size_t kMaxDataDirectoryNameLength = 60;
inline constexpr size_t kMaxDataTableNameLength = 60;

class TDataDirectory final : public TDataDirectoryBase, public TDataDirectoryLocksOwner {
 public:
  // Name keeps its first 60 characters; Directory is the folder path ending in the path
  // delimiter (empty for the in-memory database without a path). Creates and opens the lock
  // manager and takes its read-only state: a folder whose lock file is unusable is read-only.
  TDataDirectory(TDataSession& DataSession, std::string_view Directory, std::string_view Name);
  // Resets without cursors, then frees the statements, the cursors and the tables (each list from
  // its last item) and the lock manager. Failures cannot be raised here and are dropped: the
  // session resets a directory before it frees it.
  ~TDataDirectory() override;

  // --- Life cycle ---
  // Frees the callback object, rolls back an open transaction, resets every statement and, with
  // ResetCursors, every cursor. Every step runs; the first failure is raised afterwards.
  void Reset(bool ResetCursors) override;
  bool Resetting() const override { return FResetting; }
  uint16_t UseCount() const override { return FUseCount; }
  void IncUseCount() override { ++FUseCount; }
  void DecUseCount() override {
    if (FUseCount > 0) --FUseCount;
  }

  // --- Cursors and statements (owned; removal does nothing while they are being freed) ---
  void AddDataCursor(TDataCursorBase* DataCursor);
  void RemoveDataCursor(TDataCursorBase* DataCursor);
  void AddQueryStatement(TQueryStatementBase* QueryStatement);
  void RemoveQueryStatement(TQueryStatementBase* QueryStatement);
  // The stepped progress callback (when set), every cursor and every statement get NewClientData
  // as their callbacks' client data.
  void CheckCallbacks(void* NewClientData);

  // --- Progress and log of backup and restore (a null callback switches reporting off) ---
  void SetSteppedProgressCallback(void* ClientData, pSteppedProgressCallback Callback);
  void SetLogCallback(void* ClientData, pLogCallback Callback);
  void DoSteppedProgress(std::string_view FileName, uint16_t PercentDone);
  void DoLog(std::string_view LogMessage);

  // --- Backup and restore (database_backup.cpp; the file's layout: database_backup_format.h) ---
  // Each logs its steps and answers false, with the error logged, instead of raising. None of
  // them runs inside this session's own transaction (it would commit what the caller has not).
  //
  // Writes the listed tables (bare names, a data extension is removed) into BackupName under the
  // database transaction lock, so that no session writes meanwhile; each file is stored raw or
  // compressed at CompressionLevel 1..9. The file is written under a temporary name and replaces
  // an earlier backup only once complete; a failed backup leaves no file of its own.
  bool Backup(const std::string& BackupName, std::string_view BackupDescription,
              uint8_t CompressionLevel, const platform::TStringList& BackupTables);
  // The description, date and time and table names of a backup; false for a missing, foreign,
  // short or damaged file.
  bool BackupInfo(const std::string& BackupName, std::string& BackupDescription,
                  double& BackupDateTime, platform::TStringList& BackupTables);
  // Restores the listed tables that the backup holds (others are skipped) into this folder under
  // the transaction and transaction-write locks: every restored file is written under a
  // temporary name, and they all replace the tables' files in one file swap at the end, so a
  // failure leaves every table as it was. A backup whose entries name anything but a table's own
  // files in this folder restores nothing.
  bool Restore(const std::string& BackupName, const platform::TStringList& BackupTables);

  // --- Tables ---
  // Clears List and fills it with the bare names of the folder's tables (for the in-memory
  // database, of its memory files), in the order of the engine's file listing.
  void ListTableNames(platform::TStringList& List) override;
  // A new table, open, exclusive, with use count 1 (see TDataTable::CreateTable for the
  // definition arguments). ARCA_OSEACCES in a read-only folder, or when a table of that name is
  // in use or in a transaction in this directory. A failure leaves no table object behind.
  TDataTable* CreateDataTable(
      std::string_view TableName, int32_t LocaleID, uint16_t UserMajorVersion,
      uint16_t UserMinorVersion, bool Encrypted, std::string_view Password,
      std::string_view Description, int32_t IndexPageSize, int32_t BlobBlockSize,
      int32_t LastAutoIncID, uint16_t FieldCount, const TFieldDefinition* FieldDefinitions,
      uint8_t IndexCount,
      const std::array<TIndexDefinition, kMaxIndexDefinitions>& IndexDefinitions, bool Temporary,
      bool UseTemporaryFlag, bool IsResultSet);
  // The shared table of that name, opened for one more cursor (a system open changes nothing of
  // a table already open). A client open is one that is neither a source table nor a result set,
  // or is both; it counts in ClientUseCount. ARCA_OSEACCES for an exclusive request on a table
  // already open in this directory, or for any open of a table open exclusively. ErrorTableName
  // is the name for messages; SalvageIndex as TDataTable::OpenTable's. A failure leaves no new
  // table object behind.
  TDataTable* OpenDataTable(std::string_view TableName, std::string_view ErrorTableName,
                            bool Exclusive, bool Temporary, bool IsResultSet, bool IsSourceTable,
                            bool SystemOpen, bool DoHeaderChecks, bool SalvageIndex = false);
  // Gives one open back; the table is freed with its last use unless it is in a transaction or
  // the directory keeps its shared tables open. ARCA_OSENOENT for a table not in this directory.
  void CloseDataTable(TDataTable* DataTable, bool FreeIfTemporary, bool IsResultSet,
                      bool IsSourceTable, bool SystemOpen);
  // Renames (or, with another NewDirectory, moves) the table's files; with BackupExtensions the
  // files take the backup extensions, replacing backup files of that name. ARCA_OSEACCES in a
  // read-only folder or for a table in use in this directory.
  void RenameDataTable(std::string_view TableName, TDataDirectory& NewDirectory,
                       std::string_view NewName, bool BackupExtensions);
  // Deletes the table's files. ARCA_OSEACCES in a read-only folder or for a table in use.
  void DeleteDataTable(std::string_view TableName);
  // Whether the table (its bare name, cut to 60 characters) is open here or, unless OpenOnly,
  // its data file (temporary data file when Temporary) exists.
  bool DataTableExists(std::string_view TableName, bool OpenOnly, bool Temporary);
  // A name, with the data extension, under which no temporary table exists yet: the calling
  // thread's ID and a counter in decimal. Thread IDs are unique among the running threads of the
  // machine, so threads never compete for a name.
  std::string GetTempDataTableName();
  // The decimal text of the absolute value of the thread ID, every digit of it.
  static std::string TempDataTableNamePrefix(int32_t ThreadID);
  // ARCA_OSEACCES naming the table when the folder is read-only.
  void CheckNotReadOnly(std::string_view TableName) const;
  // Binary search of the open tables: true when a table of that name is open, with Index at it;
  // else false with Index where it would be inserted.
  bool FindOpenDataTable(std::string_view TableName, int32_t& Index) const;

  // --- Transactions (transactions.cpp) ---
  // A transaction groups this session's changes to the folder's tables: they stay in the tables'
  // caches and reach the files together at commit, or vanish at rollback. Other sessions read the
  // committed state meanwhile and cannot write the enrolled tables. Every call does nothing in a
  // read-only folder.
  //
  // Starts one unless one is active (then nothing happens). With Tables null or empty: the whole
  // database, under the database transaction lock (ARCA_TRANSLOCK), enrolling every open table
  // and every table opened while it lasts (except result sets). Otherwise restricted to the
  // listed tables (names reduced to their bare form; a table not open yet is opened for the
  // transaction without a use count), which take their transaction bytes in ascending table ID
  // (CompareDataTableIDs), so two restricted transactions never wait on each other in a cycle.
  // A failed start leaves no transaction, no lock and calls no trigger. The engine's transaction
  // trigger gets type 0 and the list (null for the whole database) unless SuppressTriggers.
  void StartTransaction(platform::TStringList* Tables);
  // Writes the changes of every enrolled table (the whole-database kind under the
  // transaction-write lock, ARCA_TRANSLOCK). With ReleaseLocks the transaction ends: trigger
  // type 1, and tables no cursor uses any more are closed. Without it the transaction goes on
  // with all its locks. A failed commit leaves the directory in its transaction.
  void CommitTransaction(bool ForceFlush, bool ReleaseLocks);
  // Drops the changes of every enrolled table and ends the transaction (trigger type 2), closing
  // the tables no cursor uses. Every step runs; the first failure is raised afterwards.
  void RollbackTransaction();
  // Commits an active transaction, flushing to the system and releasing its locks.
  void CheckTransaction();
  bool InTransaction() const { return FInTransaction; }
  bool RestrictedTransaction() const { return FRestrictedTransaction; }
  bool SuppressTriggers() const { return FSuppressTriggers; }
  void SetSuppressTriggers(bool Value) { FSuppressTriggers = Value; }
  // The tables of a restricted transaction in locking order (a table listed twice appears twice).
  const std::vector<TDataTable*>& TransactionDataTableList() const {
    return FTransactionDataTableList;
  }

  // --- Properties ---
  TDataSession& DataSession() const { return *FDataSession; }
  TDataEngine& DataEngine() const override;
  const std::string& Name() const override { return FName; }
  void SetName(std::string_view Value);
  const std::string& Directory() const override { return FDirectory; }
  // The folder path without its trailing delimiter, for messages.
  std::string ProperDataDirectoryName() const override;
  bool InMemory() const override;
  bool ReadOnly() const { return FReadOnly; }
  bool KeepTablesOpen() const override { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool Value) override { FKeepTablesOpen = Value; }
  TDataDirectoryLocks& Locks() const { return *FLocks; }
  // The open tables, in CompareDataTableName order.
  const std::vector<std::unique_ptr<TDataTable>>& DataTableList() const { return FDataTableList; }
  bool HasOpenTables() const { return !FDataTableList.empty(); }
  // The session's progress step.
  uint16_t ProgressPercent() const;
  // Attached by the data-access layer; owned and freed by Reset. Storing another object hands the
  // previous one back to the caller unfreed.
  TCallbackObject* CallbackDatabaseObject() const { return FCallbackDatabaseObject; }
  void SetCallbackDatabaseObject(TCallbackObject* Value) { FCallbackDatabaseObject = Value; }

 private:
  [[noreturn]] void RaiseError(TEngineErrorCode ErrorCode, std::string_view TableName) const;
  // The listed table at Index, which is in use in no way, closed and freed.
  void FreeDataTable(int32_t Index);
  // A listed table that may still hold its files for the folder closes them.
  void CloseKeptOpenTable(TDataTable& DataTable);
  // WorkOnTable (TDataTable&) on a table that is not in use, after the read-only check: on the
  // listed table (ARCA_OSEACCES while in use or in a transaction), closed first and freed after,
  // or on a table object of its own when none is listed.
  template <typename Work>
  void WorkOnIdleTable(std::string_view TableName, Work&& WorkOnTable);
  // Transactions (transactions.cpp).
  void StartRestrictedTransaction(platform::TStringList& Tables);
  void StartWholeTransaction();
  // A table just opened at Index joins a whole-database transaction (not a result set); when it
  // cannot, this open is given back and the failure raised.
  void JoinTransaction(int32_t Index, bool IsResultSet);
  // The transaction is over: the trigger of that type, then the idle tables are closed.
  void EndTransaction(uint8_t TriggerType);
  // Every table with use count 0 goes through CloseDataTable.
  void CloseIdleDataTables();

  TDataSession* FDataSession;
  std::string FName;
  std::string FDirectory;
  bool FReadOnly = false;
  bool FKeepTablesOpen = false;
  std::unique_ptr<TDataDirectoryLocks> FLocks;
  bool FFreeing = false;
  std::vector<std::unique_ptr<TDataTable>> FDataTableList;
  std::vector<TDataTable*> FTransactionDataTableList;
  bool FInTransaction = false;
  bool FRestrictedTransaction = false;
  bool FSuppressTriggers = false;
  std::vector<TDataCursorBase*> FDataCursorList;
  std::vector<TQueryStatementBase*> FQueryStatementList;
  uint16_t FUseCount = 0;
  bool FResetting = false;
  void* FSteppedProgressClientData = nullptr;
  pSteppedProgressCallback FSteppedProgressCallback = nullptr;
  void* FLogClientData = nullptr;
  pLogCallback FLogCallback = nullptr;
  TCallbackObject* FCallbackDatabaseObject = nullptr;
};

// Opens a database through its session: an open database of the session whose folder is the one
// named (and, with CompareNames, whose name is DataDirectoryName) is used once more; otherwise a
// new one is made and registered with use count 1 and KeepSharedTablesOpen. The folder is
// DataDirectoryPath (the current directory when empty, except for the in-memory database).
// NoRemoteCall has no effect. The database stays the session's; CloseDataDirectory gives it back.
TDataDirectory* OpenDataDirectory(TDataSession& DataSession, std::string_view DataDirectoryName,
                                  std::string_view DataDirectoryPath, bool KeepSharedTablesOpen,
                                  bool NoRemoteCall, bool CompareNames);

}  // namespace arca
