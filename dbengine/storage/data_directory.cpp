/*
 * Keeps the tables, cursors and SQL statements of one database folder for one session, and carries
 * out each table operation on that shared state. Operations look a name up in the sorted table
 * list, then use the listed object or a new one. The search also yields the insertion point, so
 * the list stays sorted without a separate sort. Use count, transaction membership and the
 * keep-open flag together decide whether a table is shared, refused, closed or freed. Cursors and
 * statements register themselves and are reset, and finally freed, through their lists.
 * OpenDataDirectory is the entry point that reuses or registers a folder object with its session.
 */
#include "dbengine/storage/data_directory.h"

#include <cstdlib>
#include <exception>

#include "dbengine/storage/data_cursor_base.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/io/file_registry.h"
#include "dbengine/storage/io/path_names.h"
#include "dbengine/storage/os/os_files.h"
#include "dbengine/storage/query_statement_base.h"
#include "platform/rtl/string_list.h"

namespace arca {

namespace {

// Sets a flag for one scope.
class TFlagScope {
 public:
  // Holds a reference, so the flag must outlive the scope. The flag ends up false whatever it was
  // before, also when an exception leaves the scope.
  explicit TFlagScope(bool& Flag) : FFlag(Flag) { FFlag = true; }
  ~TFlagScope() { FFlag = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
};

// Removes the first match and keeps the order of the rest; an item that is not in the list is
// ignored. It returns right after the erase because that invalidates the iterator.
template <typename T>
void RemoveItem(std::vector<T*>& List, T* Item) {
  for (auto item = List.begin(); item != List.end(); ++item) {
    if (*item == Item) {
      List.erase(item);
      return;
    }
  }
}

}  // namespace

// The lock manager gets this object as its owner, so the name and folder are set before it is
// made. The read-only state is taken once, after Open, and is what CheckNotReadOnly tests later.
TDataDirectory::TDataDirectory(TDataSession& DataSession, std::string_view Directory,
                               std::string_view Name)
    : FDataSession(&DataSession),
      FName(Name.substr(0, kMaxDataDirectoryNameLength)),
      FDirectory(Directory) {
  FLocks = std::make_unique<TDataDirectoryLocks>(*this);
  FLocks->Open();
  FReadOnly = FLocks->ReadOnly();
}

// Teardown runs from users to used: statements, cursors, tables, then the lock manager, so that
// the locks still exist while tables are being freed.
TDataDirectory::~TDataDirectory() {
  try {
    Reset(/*ResetCursors=*/false);
  } catch (...) {
    // Dropped: a destructor cannot raise (see the header).
  }
  // Set only after Reset, so unregistering still works during the reset. From here on
  // RemoveDataCursor and RemoveQueryStatement leave the lists alone, and the loops below are the
  // only code shrinking them.
  FFreeing = true;
  while (!FQueryStatementList.empty()) {
    TQueryStatementBase* statement = FQueryStatementList.back();
    FQueryStatementList.pop_back();
    delete statement;
  }
  while (!FDataCursorList.empty()) {
    TDataCursorBase* cursor = FDataCursorList.back();
    FDataCursorList.pop_back();
    delete cursor;
  }
  while (!FDataTableList.empty()) FDataTableList.pop_back();
  FLocks.reset();
}

// --- Properties ---

TDataEngine& TDataDirectory::DataEngine() const {
  return *FDataSession->DataEngine();
}

void TDataDirectory::SetName(std::string_view Value) {
  FName = Value.substr(0, kMaxDataDirectoryNameLength);
}

std::string TDataDirectory::ProperDataDirectoryName() const {
  return StripTrailingPathDelimiter(FDirectory);
}

bool TDataDirectory::InMemory() const {
  return IsMemoryDatabaseName(FName);
}

uint16_t TDataDirectory::ProgressPercent() const {
  return FDataSession->ProgressPercent();
}

void TDataDirectory::RaiseError(TEngineErrorCode ErrorCode, std::string_view TableName) const {
  DataEngine().RaiseError(ErrorCode, {}, {}, ProperDataDirectoryName(), TableName);
}

void TDataDirectory::CheckNotReadOnly(std::string_view TableName) const {
  if (FReadOnly) RaiseError(ARCA_OSEACCES, TableName);
}

// --- Life cycle ---

void TDataDirectory::Reset(bool ResetCursors) {
  // Resetting() answers true until this function is left, by return or by exception.
  TFlagScope resetting(FResetting);
  delete FCallbackDatabaseObject;
  // Cleared at once, so a later Reset, such as the one in the destructor, does not delete the same
  // object again.
  FCallbackDatabaseObject = nullptr;
  std::exception_ptr failure;
  try {
    RollbackTransaction();
  } catch (...) {
    // A failed rollback is held back so that the statements and cursors below are still reset.
    failure = std::current_exception();
  }
  // Loops over a copy of the list: a statement that unregisters while it is reset would otherwise
  // invalidate the iteration.
  for (TQueryStatementBase* statement : std::vector(FQueryStatementList)) statement->Reset();
  if (!ResetCursors) {
    if (failure) std::rethrow_exception(failure);
    return;
  }
  for (TDataCursorBase* cursor : std::vector(FDataCursorList)) {
    try {
      cursor->Reset();
    } catch (...) {
      // Keeps the earliest failure, since later ones may only follow from it; a rollback failure
      // therefore wins over a cursor's.
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TDataDirectory::AddDataCursor(TDataCursorBase* DataCursor) {
  FDataCursorList.push_back(DataCursor);
}

void TDataDirectory::RemoveDataCursor(TDataCursorBase* DataCursor) {
  // While the destructor runs, the item has already been popped from the list, so there is nothing
  // to remove.
  if (!FFreeing) RemoveItem(FDataCursorList, DataCursor);
}

void TDataDirectory::AddQueryStatement(TQueryStatementBase* QueryStatement) {
  FQueryStatementList.push_back(QueryStatement);
}

void TDataDirectory::RemoveQueryStatement(TQueryStatementBase* QueryStatement) {
  if (!FFreeing) RemoveItem(FQueryStatementList, QueryStatement);
}

void TDataDirectory::CheckCallbacks(void* NewClientData) {
  // Client data is replaced only where a callback is set. The log callback's client data is not
  // touched here.
  if (FSteppedProgressCallback != nullptr) FSteppedProgressClientData = NewClientData;
  for (TDataCursorBase* cursor : FDataCursorList) cursor->CheckCallbacks(NewClientData);
  for (TQueryStatementBase* statement : FQueryStatementList)
    statement->CheckCallbacks(NewClientData);
}

void TDataDirectory::SetSteppedProgressCallback(void* ClientData,
                                                pSteppedProgressCallback Callback) {
  FSteppedProgressClientData = ClientData;
  FSteppedProgressCallback = Callback;
}

void TDataDirectory::SetLogCallback(void* ClientData, pLogCallback Callback) {
  FLogClientData = ClientData;
  FLogCallback = Callback;
}

void TDataDirectory::DoSteppedProgress(std::string_view FileName, uint16_t PercentDone) {
  if (FSteppedProgressCallback != nullptr)
    FSteppedProgressCallback(FSteppedProgressClientData, FileName, PercentDone);
}

void TDataDirectory::DoLog(std::string_view LogMessage) {
  if (FLogCallback != nullptr) FLogCallback(FLogClientData, LogMessage);
}

// --- Tables ---

void TDataDirectory::ListTableNames(platform::TStringList& List) {
  GetFileNames(DataEngine(), InMemory(), FDirectory + "*" + DataEngine().DataExtension(),
               /*IncludePath=*/false, /*IncludeExtensions=*/false, List);
}

// With tables A, C and E listed, a search for D looks at C (low becomes 2), then at E (high
// becomes 1), and ends with Index 2, the place between C and E. An empty list gives high = -1, so
// the loop is skipped and Index is 0.
bool TDataDirectory::FindOpenDataTable(std::string_view TableName, int32_t& Index) const {
  int32_t low = 0;
  int32_t high = static_cast<int32_t>(FDataTableList.size()) - 1;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    const int compare = CompareDataTableName(*FDataTableList[middle], TableName);
    if (compare == 0) {
      Index = middle;
      return true;
    }
    if (compare < 0)
      low = middle + 1;
    else
      high = middle - 1;
  }
  Index = low;
  return false;
}

// Destroys the table object, so pointers to it dangle afterwards, and moves every later table down
// by one index. Indexes found earlier must be looked up again.
void TDataDirectory::FreeDataTable(int32_t Index) {
  // A table that left a restricted transaction early (its commit went through, another's failed)
  // may be freed before the transaction ends: the list must not keep it.
  std::erase(FTransactionDataTableList, FDataTableList[Index].get());
  FDataTableList.erase(FDataTableList.begin() + Index);
}

void TDataDirectory::CloseKeptOpenTable(TDataTable& DataTable) {
  // A system close closes the files whatever KeepTablesOpen says; the use count is 0 already.
  if (DataTable.IsOpen()) DataTable.CloseTable(/*FreeIfTemporary=*/true, /*SystemClose=*/true);
}

// Either reuses an idle listed object or makes a new one. A new object is owned by the local
// pointer until its files exist, so a failed creation frees it without the list ever having held
// it.
TDataTable* TDataDirectory::CreateDataTable(
    std::string_view TableName, int32_t LocaleID, uint16_t UserMajorVersion,
    uint16_t UserMinorVersion, bool Encrypted, std::string_view Password,
    std::string_view Description, int32_t IndexPageSize, int32_t BlobBlockSize,
    int32_t LastAutoIncID, uint16_t FieldCount, const TFieldDefinition* FieldDefinitions,
    uint8_t IndexCount, const std::array<TIndexDefinition, kMaxIndexDefinitions>& IndexDefinitions,
    bool Temporary, bool UseTemporaryFlag, bool IsResultSet) {
  CheckNotReadOnly(TableName);
  int32_t index = 0;
  TDataTable* table = nullptr;
  std::unique_ptr<TDataTable> created;
  if (FindOpenDataTable(TableName, index)) {
    table = FDataTableList[index].get();
    // A use count of 0 is not enough: a table whose cursors are gone can still hold uncommitted
    // changes of a transaction.
    if (table->UseCount() > 0 || table->InTransaction())
      RaiseError(ARCA_OSEACCES, table->ProperTableName());
    CloseKeptOpenTable(*table);
  } else {
    created = std::make_unique<TDataTable>(*this);
    table = created.get();
    table->SetTableName(TableName);
  }
  table->SetExclusive(true);
  table->SetTemporary(Temporary);
  try {
    table->CreateTable(LocaleID, UserMajorVersion, UserMinorVersion, UseTemporaryFlag, IsResultSet,
                       IndexDefinitions, IndexCount, FieldDefinitions, FieldCount, LastAutoIncID,
                       BlobBlockSize, IndexPageSize, Description, Password, Encrypted);
  } catch (...) {
    // An idle listed table whose files could not be made leaves the list.
    if (!created) FreeDataTable(index);
    throw;
  }
  // The index from the failed search is the sort position, so inserting there keeps the binary
  // search valid.
  if (created) FDataTableList.insert(FDataTableList.begin() + index, std::move(created));
  return table;
}

TDataTable* TDataDirectory::OpenDataTable(std::string_view TableName,
                                          std::string_view ErrorTableName, bool Exclusive,
                                          bool Temporary, bool IsResultSet, bool IsSourceTable,
                                          bool SystemOpen, bool DoHeaderChecks, bool SalvageIndex) {
  // True when both flags are equal: an ordinary open (false, false) or a result set that is also a
  // source (true, true). CloseDataTable applies the same test, which keeps the client count
  // balanced.
  const bool clientOpen = IsResultSet == IsSourceTable;
  int32_t index = 0;
  if (FindOpenDataTable(TableName, index)) {
    TDataTable* table = FDataTableList[index].get();
    // Returns before any count, flag or transaction changes, so a system open of a listed table
    // needs no undoing.
    if (SystemOpen) return table;
    // The table is shared as it stands. With FKeepTablesOpen an idle table also comes here, so its
    // files are not closed and opened again.
    if (table->UseCount() > 0 || table->InTransaction() || FKeepTablesOpen) {
      // With no cursor left and only the transaction holding the table, nobody is there to
      // conflict with, so the exclusivity check is passed over. With use count 1, an exclusive
      // request is refused.
      const bool heldByTransactionOnly = table->UseCount() == 0 && table->InTransaction();
      if ((Exclusive || table->Exclusive()) && !heldByTransactionOnly)
        RaiseError(ARCA_OSEACCES, table->ProperTableName());
      table->OpenTable(/*SystemOpen=*/false, DoHeaderChecks, SalvageIndex);
      JoinTransaction(index, IsResultSet);
    } else {
      // An idle table takes the flags of this open; files it still holds were opened with the
      // old ones.
      CloseKeptOpenTable(*table);
      table->SetExclusive(Exclusive);
      table->SetTemporary(Temporary);
      try {
        table->OpenTable(/*SystemOpen=*/false, DoHeaderChecks, SalvageIndex);
      } catch (...) {
        // The object was closed above and could not be opened again, so it leaves the list instead
        // of staying there unusable.
        FreeDataTable(index);
        throw;
      }
      JoinTransaction(index, IsResultSet);
    }
    if (clientOpen) table->IncClientUseCount();
    return table;
  }
  auto table = std::make_unique<TDataTable>(*this);
  table->SetTableName(TableName);
  table->SetErrorTableName(ErrorTableName);
  table->SetExclusive(Exclusive);
  table->SetTemporary(Temporary);
  table->SetReadOnly(FReadOnly);
  table->OpenTable(SystemOpen, DoHeaderChecks, SalvageIndex);
  // Joins a whole-database transaction; a failure frees the new table, which drops its caches.
  if (FInTransaction && !FRestrictedTransaction && !IsResultSet) table->StartTransaction();
  if (clientOpen && !SystemOpen) table->IncClientUseCount();
  TDataTable* opened = table.get();
  // Listed only after opening and joining succeeded, so a failure before this point leaves the
  // list unchanged.
  FDataTableList.insert(FDataTableList.begin() + index, std::move(table));
  return opened;
}

void TDataDirectory::CloseDataTable(TDataTable* DataTable, bool FreeIfTemporary, bool IsResultSet,
                                    bool IsSourceTable, bool SystemOpen) {
  int32_t index = 0;
  // The name finds the position and the pointer comparison proves it is this very object; another
  // object listed under the same name is refused.
  if (!FindOpenDataTable(DataTable->TableName(), index) || FDataTableList[index].get() != DataTable)
    RaiseError(ARCA_OSENOENT, DataTable->ProperTableName());
  if (SystemOpen) {
    DataTable->CloseTable(FreeIfTemporary, /*SystemClose=*/true);
    if (DataTable->UseCount() == 0 && !DataTable->InTransaction()) FreeDataTable(index);
    return;
  }
  // The count can already be 0 when a table was kept only by a transaction or by FKeepTablesOpen.
  // Such a call skips the close and goes straight on to the freeing test.
  if (DataTable->UseCount() > 0) DataTable->CloseTable(FreeIfTemporary, /*SystemClose=*/false);
  // If the last cursor closes during a transaction, the table stays listed so that its changes
  // survive until commit or rollback. FKeepTablesOpen retains shared tables only; an exclusive one
  // is freed even then.
  if (DataTable->UseCount() == 0 && !DataTable->InTransaction() &&
      (!FKeepTablesOpen || DataTable->Exclusive())) {
    FreeDataTable(index);
    return;
  }
  // Reached only when the table survives, because after FreeDataTable the pointer may no longer be
  // used.
  if (IsResultSet == IsSourceTable) DataTable->DecClientUseCount();
}

// Shared frame of rename and delete. If the work throws on a listed table, the freeing step is not
// reached and the object stays listed.
template <typename Work>
void TDataDirectory::WorkOnIdleTable(std::string_view TableName, Work&& WorkOnTable) {
  CheckNotReadOnly(TableName);
  int32_t index = 0;
  if (FindOpenDataTable(TableName, index)) {
    TDataTable& table = *FDataTableList[index];
    if (table.UseCount() > 0 || table.InTransaction())
      RaiseError(ARCA_OSEACCES, table.ProperTableName());
    CloseKeptOpenTable(table);
    WorkOnTable(table);
    // The idle object would stand under an old name; the next open makes a new one.
    FreeDataTable(index);
    return;
  }
  // A local object that is never listed; it lives just long enough to do the work on the files.
  TDataTable table(*this);
  table.SetTableName(TableName);
  WorkOnTable(table);
}

void TDataDirectory::RenameDataTable(std::string_view TableName, TDataDirectory& NewDirectory,
                                     std::string_view NewName, bool BackupExtensions) {
  WorkOnIdleTable(TableName, [&](TDataTable& Table) {
    Table.RenameTable(NewDirectory, NewName, BackupExtensions);
  });
}

void TDataDirectory::DeleteDataTable(std::string_view TableName) {
  WorkOnIdleTable(TableName, [](TDataTable& Table) { Table.DeleteTable(); });
}

bool TDataDirectory::DataTableExists(std::string_view TableName, bool OpenOnly, bool Temporary) {
  TDataEngine& engine = DataEngine();
  const std::string& extension = Temporary ? engine.DataTempExtension() : engine.DataExtension();
  // The open tables are listed under bare names, so the extension is removed and the name cut
  // before the lookup.
  const std::string key = StripFileExt(TableName, extension).substr(0, kMaxDataTableNameLength);
  int32_t index = 0;
  if (FindOpenDataTable(key, index)) return true;
  if (OpenOnly) return false;
  return FileExists(engine,
                    FDirectory + ReplaceFileExt(TableName, engine.DataExtension(), extension),
                    InMemory(), /*IsHidden=*/false);
}

std::string TDataDirectory::TempDataTableNamePrefix(int32_t ThreadID) {
  // The whole ID: a prefix of it could be another running thread's, in this process or another.
  return std::to_string(std::llabs(static_cast<long long>(ThreadID)));
}

// For thread ID -12 the candidates are "120", "121" and so on, each with the data extension. The
// name is not reserved: until a table is made under it, another call can return the same one.
std::string TDataDirectory::GetTempDataTableName() {
  const std::string prefix = TempDataTableNamePrefix(OSGetThreadID());
  const std::string& extension = DataEngine().DataExtension();
  for (uint64_t counter = 0;; ++counter) {
    std::string name = prefix + std::to_string(counter) + extension;
    if (!DataTableExists(name, /*OpenOnly=*/false, /*Temporary=*/true)) return name;
  }
}

// --- The session's join ---

TDataDirectory* OpenDataDirectory(TDataSession& DataSession, std::string_view DataDirectoryName,
                                  std::string_view DataDirectoryPath, bool KeepSharedTablesOpen,
                                  bool NoRemoteCall, bool CompareNames) {
  (void)NoRemoteCall;
  // The path is worked out first so that the search and a newly made directory use the same form
  // of it.
  const std::string path = TDataSession::DataDirectoryPathFor(DataDirectoryName, DataDirectoryPath);
  TDataDirectoryBase* found = DataSession.FindDataDirectory(path, DataDirectoryName, CompareNames);
  if (found != nullptr) {
    found->IncUseCount();
    // The cast is unchecked, so it relies on the session holding nothing but TDataDirectory
    // objects.
    return static_cast<TDataDirectory*>(found);
  }
  auto* directory = new TDataDirectory(DataSession, path, DataDirectoryName);
  // Registration hands the new object to the session, so the returned pointer must not be deleted
  // by the caller. If the constructor throws, nothing has been registered.
  DataSession.AddDataDirectory(directory, KeepSharedTablesOpen);
  return directory;
}

}  // namespace arca
