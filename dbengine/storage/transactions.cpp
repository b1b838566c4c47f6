// Transactions of a database folder (TDataDirectory) and of its shared open tables (TDataTable).
//
// Inside a transaction a table's files write nothing: HoldWrites keeps every changed block in the
// caches (a full cache grows) and FlushBuffers only raises header stamps. Commit clears HoldWrites
// and flushes; rollback drops the caches first and only then clears it, so an uncommitted block
// can never reach a file. A commit writes every table it covers inside one flush scope, so the
// changes of all of them reach the files as one unit (commit_journal.h): the write regions are
// all taken first, the changes captured, journaled and applied, and only then are the regions
// given back.

#include <algorithm>
#include <exception>

#include "dbengine/storage/commit_journal.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/io/path_names.h"
#include "platform/rtl/string_list.h"

namespace arca {

namespace {

// Runs Step; keeps its failure in Failure unless an earlier one is kept already.
template <typename TStep>
void RunStep(std::exception_ptr& Failure, TStep&& Step) {
  try {
    Step();
  } catch (...) {
    if (!Failure) Failure = std::current_exception();
  }
}

}  // namespace

// --- TDataTable ---

void TDataTable::SetHoldWrites(bool Value) {
  FDataFile->SetHoldWrites(Value);
  FIndexFile->SetHoldWrites(Value);
  FBlobFile->SetHoldWrites(Value);
}

void TDataTable::StartTransaction() {
  if (FReadOnly || FInTransaction || !FIsOpen) return;
  if (FExclusive) FlushBuffers(false, false, false, false, false);
  if (TDataTableLocks* entry = DataTableLocks(); entry != nullptr) {
    if (FDataDirectory->RestrictedTransaction()) {
      if (entry->TransLock()) {
        try {
          DetectTransactionChanges(*entry);
        } catch (...) {
          entry->TransUnlock();
          throw;
        }
      }
    } else {
      // The database transaction lock holds the byte already.
      entry->AddLockState(lsTransLocked);
      DetectTransactionChanges(*entry);
    }
  }
  SetHoldWrites(true);
  FInTransaction = true;
}

bool TDataTable::BeginCommit() {
  if (FReadOnly || !FInTransaction) return false;
  // The whole-database commit writes under the directory's transaction-write lock.
  if (TDataTableLocks* entry = DataTableLocks();
      entry != nullptr && FDataDirectory->RestrictedTransaction())
    entry->WriteLock(false);
  return true;
}

void TDataTable::CancelCommit() noexcept {
  if (TDataTableLocks* entry = DataTableLocks();
      entry != nullptr && FDataDirectory->RestrictedTransaction()) {
    try {
      entry->WriteUnlock(false);
    } catch (...) {
      // The failure that cancels the commit is the one reported.
    }
  }
}

void TDataTable::WriteCommit(bool ForceFlush, bool ReleaseLocks) {
  FInTransaction = false;
  SetHoldWrites(false);
  FlushBuffers(ReleaseLocks, false, false, false, ForceFlush);
}

void TDataTable::EndCommit(bool ReleaseLocks, std::exception_ptr& Failure) {
  FInTransaction = false;
  if (TDataTableLocks* entry = DataTableLocks();
      entry != nullptr && FDataDirectory->RestrictedTransaction()) {
    RunStep(Failure, [&] { entry->WriteUnlock(false); });
    // Still under the transaction byte: the files are what this table wrote.
    if (!Failure) NoteFilesKnown(*entry);
    if (ReleaseLocks) RunStep(Failure, [&] { entry->TransUnlock(); });
  }
  if (ReleaseLocks) {
    SetHoldWrites(false);
    RunStep(Failure, [&] { UnlockAll(true); });
  } else {
    // Still in the transaction, with every lock and every deferred release.
    SetHoldWrites(true);
    FInTransaction = true;
  }
}

void TDataTable::CommitTransaction(bool ForceFlush, bool ReleaseLocks) {
  if (!BeginCommit()) return;
  std::exception_ptr failure;
  {
    TFlushScope scope(CommitJournal(), JournalSync(), true);
    scope.Add(*this);
    RunStep(failure, [&] { WriteCommit(ForceFlush, ReleaseLocks); });
    if (!failure) RunStep(failure, [&] { scope.Commit(); });
  }
  // Nothing of a failed commit may reach the files later.
  if (failure) EndFlushScope(true, false);
  EndCommit(ReleaseLocks, failure);
  if (failure) std::rethrow_exception(failure);
}

void TDataTable::RollbackTransaction() {
  if (FReadOnly || !FInTransaction) return;
  FInTransaction = false;
  std::exception_ptr failure;
  // Every changed block leaves the caches before writes are allowed again.
  FreeBuffers(true, false, false);
  SetHoldWrites(false);
  RunStep(failure, [&] { ReadHeaders(); });
  RunStep(failure, [&] { UnlockAll(true); });
  if (TDataTableLocks* entry = DataTableLocks();
      entry != nullptr && FDataDirectory->RestrictedTransaction())
    RunStep(failure, [&] { entry->TransUnlock(); });
  if (failure) std::rethrow_exception(failure);
}

// --- TDataDirectory ---

void TDataDirectory::StartTransaction(platform::TStringList* Tables) {
  if (FReadOnly || FInTransaction) return;
  if (Tables != nullptr && Tables->Count() > 0)
    StartRestrictedTransaction(*Tables);
  else
    StartWholeTransaction();
}

void TDataDirectory::StartRestrictedTransaction(platform::TStringList& Tables) {
  FRestrictedTransaction = true;
  const std::string& extension = DataEngine().DataExtension();
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(Tables.Count()));
  for (int32_t index = 0; index < Tables.Count(); ++index)
    names.push_back(
        StripFileExt(Tables.Strings(index), extension).substr(0, kMaxDataTableNameLength));
  try {
    // A table not open yet is opened for the transaction alone, without a use count.
    for (const std::string& name : names)
      if (!DataTableExists(name, true, false))
        OpenDataTable(name, name, false, false, false, false, true, true);
    FTransactionDataTableList.clear();
    for (const std::string& name : names) {
      int32_t index = 0;
      if (FindOpenDataTable(name, index))
        FTransactionDataTableList.push_back(FDataTableList[index].get());
    }
    std::stable_sort(FTransactionDataTableList.begin(), FTransactionDataTableList.end(),
                     [](const TDataTable* Left, const TDataTable* Right) {
                       return CompareDataTableIDs(*Left, *Right) < 0;
                     });
    for (TDataTable* table : FTransactionDataTableList) table->StartTransaction();
    FInTransaction = true;
    if (!FSuppressTriggers) DataEngine().TransactionTrigger(0, FDataSession, this, &Tables);
  } catch (...) {
    for (auto table = FTransactionDataTableList.rbegin(); table != FTransactionDataTableList.rend();
         ++table) {
      try {
        (*table)->RollbackTransaction();
      } catch (...) {
        // The failure of the start is the one reported.
      }
    }
    FTransactionDataTableList.clear();
    FInTransaction = false;
    FRestrictedTransaction = false;
    // Tables opened here for the transaction are given back.
    CloseIdleDataTables();
    throw;
  }
}

void TDataDirectory::StartWholeTransaction() {
  FRestrictedTransaction = false;
  FLocks->TransLockDataDirectory();
  try {
    for (const std::unique_ptr<TDataTable>& table : FDataTableList) table->StartTransaction();
    FInTransaction = true;
    if (!FSuppressTriggers) DataEngine().TransactionTrigger(0, FDataSession, this, nullptr);
  } catch (...) {
    for (auto table = FDataTableList.rbegin(); table != FDataTableList.rend(); ++table) {
      try {
        (*table)->RollbackTransaction();
      } catch (...) {
        // The failure of the start is the one reported.
      }
    }
    FInTransaction = false;
    try {
      FLocks->TransUnlockDataDirectory();
    } catch (...) {
      // As above.
    }
    throw;
  }
}

void TDataDirectory::JoinTransaction(int32_t Index, bool IsResultSet) {
  if (!FInTransaction || FRestrictedTransaction || IsResultSet) return;
  TDataTable* table = FDataTableList[static_cast<size_t>(Index)].get();
  try {
    table->StartTransaction();
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    try {
      table->CloseTable(true, false);
      if (table->UseCount() == 0 && !table->InTransaction() &&
          (!FKeepTablesOpen || table->Exclusive()))
        FreeDataTable(Index);
    } catch (...) {
      // The failure to join is the one reported.
    }
    std::rethrow_exception(failure);
  }
}

namespace {

// Writes the changes of every table of Directory's transaction in one flush scope.
void CommitTables(TDataDirectory& Directory, bool ForceFlush, bool ReleaseLocks) {
  // The tables in the order they are written: a restricted transaction's from its last locked.
  std::vector<TDataTable*> tables;
  if (Directory.RestrictedTransaction()) {
    const std::vector<TDataTable*>& list = Directory.TransactionDataTableList();
    tables.assign(list.rbegin(), list.rend());
  } else {
    const std::vector<std::unique_ptr<TDataTable>>& list = Directory.DataTableList();
    for (auto table = list.rbegin(); table != list.rend(); ++table) tables.push_back(table->get());
  }
  // Every write region first: a table that cannot be locked leaves all of them as they were.
  std::vector<TDataTable*> committing;
  committing.reserve(tables.size());
  try {
    for (TDataTable* table : tables)
      if (std::find(committing.begin(), committing.end(), table) == committing.end() &&
          table->BeginCommit())
        committing.push_back(table);
  } catch (...) {
    for (TDataTable* table : committing) table->CancelCommit();
    throw;
  }
  std::exception_ptr failure;
  {
    TFlushScope scope(Directory.InMemory() ? nullptr : &Directory.Locks().CommitJournal(),
                      Directory.DataSession().JournalSync(), true);
    for (TDataTable* table : committing) scope.Add(*table);
    for (TDataTable* table : committing) {
      RunStep(failure, [&] { table->WriteCommit(ForceFlush, ReleaseLocks); });
      if (failure) break;
    }
    if (!failure) RunStep(failure, [&] { scope.Commit(); });
  }
  // Nothing of a failed commit may reach the files later: every table reads its files again.
  if (failure)
    for (TDataTable* table : committing) table->EndFlushScope(true, false);
  for (TDataTable* table : committing) table->EndCommit(ReleaseLocks, failure);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void TDataDirectory::CommitTransaction(bool ForceFlush, bool ReleaseLocks) {
  if (FReadOnly || !FInTransaction) return;
  if (FRestrictedTransaction) {
    CommitTables(*this, ForceFlush, ReleaseLocks);
  } else {
    FLocks->TransWriteLockDataDirectory();
    std::exception_ptr failure;
    RunStep(failure, [&] { CommitTables(*this, ForceFlush, ReleaseLocks); });
    RunStep(failure, [&] { FLocks->TransWriteUnlockDataDirectory(); });
    if (failure) std::rethrow_exception(failure);
    if (ReleaseLocks) FLocks->TransUnlockDataDirectory();
  }
  if (ReleaseLocks) EndTransaction(1);
}

void TDataDirectory::RollbackTransaction() {
  if (FReadOnly || !FInTransaction) return;
  std::exception_ptr failure;
  if (FRestrictedTransaction) {
    for (auto table = FTransactionDataTableList.rbegin(); table != FTransactionDataTableList.rend();
         ++table)
      RunStep(failure, [&] { (*table)->RollbackTransaction(); });
  } else {
    for (auto table = FDataTableList.rbegin(); table != FDataTableList.rend(); ++table)
      RunStep(failure, [&] { (*table)->RollbackTransaction(); });
    RunStep(failure, [&] { FLocks->TransUnlockDataDirectory(); });
  }
  RunStep(failure, [&] { EndTransaction(2); });
  if (failure) std::rethrow_exception(failure);
}

void TDataDirectory::CheckTransaction() {
  if (FInTransaction) CommitTransaction(true, true);
}

void TDataDirectory::EndTransaction(uint8_t TriggerType) {
  FInTransaction = false;
  FTransactionDataTableList.clear();
  std::exception_ptr failure;
  if (!FSuppressTriggers)
    RunStep(failure,
            [&] { DataEngine().TransactionTrigger(TriggerType, FDataSession, this, nullptr); });
  RunStep(failure, [&] { CloseIdleDataTables(); });
  if (failure) std::rethrow_exception(failure);
}

void TDataDirectory::CloseIdleDataTables() {
  for (size_t index = FDataTableList.size(); index-- > 0;) {
    if (index >= FDataTableList.size()) continue;
    TDataTable* table = FDataTableList[index].get();
    if (table->UseCount() == 0) CloseDataTable(table, true, false, false, false);
  }
}

}  // namespace arca
