// The cursor's side of the table locks, of flushing and of the table's sizes and header values:
// which locks it takes or skips, and how it follows a change that a lock reveals.
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/table_locks.h"
#include "platform/rtl/date_time.h"

namespace arca {

bool TDataCursor::HoldsReadLock() const {
  const TDataTableLocks* entry = FDataTable->DataTableLocks();
  return entry != nullptr && entry->HasLockState(lsReadLocked);
}

// --- Change response ---

void TDataCursor::Resynchronize() {
  SynchLastUpdateStamps();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TDataCursor::ResynchronizeIfChanged(bool LockSawChange) {
  if (LockSawChange || PerformChangeDetection()) Resynchronize();
}

// --- Record locks ---

void TDataCursor::LockRecord(int32_t RecordToLock) {
  RequireOpen();
  ResolvePosition();
  if (FExclusive || FMarkedReadOnly) return;
  TakeRecordLock(RecordToLock == 0 ? PhysicalRecordNumber() : RecordToLock, /*Once=*/false);
}

void TDataCursor::TakeRecordLock(int32_t RecordNumber, bool Once) {
  // The read slot that the lock takes for its change detection is given back once the record
  // has been read again; one the caller held stays held.
  const bool readLocked = HoldsReadLock();
  const bool changed = FDataTable->LockRecord(RecordNumber, Once);
  try {
    ResynchronizeIfChanged(changed);
  } catch (...) {
    try {
      FDataTable->UnlockRecord(RecordNumber);
      if (!readLocked) ReadUnlockTable();
    } catch (...) {
      // The failure of the refresh is the one reported.
    }
    throw;
  }
  if (!readLocked) ReadUnlockTable();
}

void TDataCursor::UnlockRecord(int32_t RecordToUnlock, bool /*NoRemoteCall*/) {
  RequireOpen();
  if (FExclusive || FMarkedReadOnly) return;
  FDataTable->UnlockRecord(RecordToUnlock == 0 ? PhysicalRecordNumber() : RecordToUnlock);
}

bool TDataCursor::RecordIsLocked() {
  RequireOpen();
  return FDataTable->RecordIsLocked(PhysicalRecordNumber());
}

// --- Table locks ---

void TDataCursor::TakeTableLock(bool Write) {
  RequireOpen();
  ResolvePosition();
  if (FExclusive || FMarkedReadOnly) return;
  const bool changed = Write ? FDataTable->WriteLockTable() : FDataTable->LockTable();
  try {
    ResynchronizeIfChanged(changed);
  } catch (...) {
    try {
      if (Write)
        FDataTable->WriteUnlockTable();
      else
        FDataTable->UnlockTable();
    } catch (...) {
      // The failure of the refresh is the one reported.
    }
    throw;
  }
}

void TDataCursor::LockTable() {
  TakeTableLock(/*Write=*/false);
}

void TDataCursor::UnlockTable() {
  RequireOpen();
  if (FExclusive || FMarkedReadOnly) return;
  FDataTable->UnlockTable();
}

bool TDataCursor::TableIsLocked() const {
  RequireOpen();
  return FDataTable->TableIsLocked();
}

void TDataCursor::WriteLockTable() {
  TakeTableLock(/*Write=*/true);
}

void TDataCursor::WriteUnlockTable() {
  RequireOpen();
  if (FExclusive || FMarkedReadOnly) return;
  FDataTable->WriteUnlockTable();
}

void TDataCursor::ReadLockTable() {
  if (FExclusive || FMarkedReadOnly) return;
  const bool changed = FDataTable->ReadLockTable();
  if (changed || PerformChangeDetection())
    SynchLastUpdateStamps();
  else if (HasActiveCallbackFilters())
    FCallbackAnswersDue = true;
}

bool TDataCursor::LockSemaphore(int32_t SemaphoreToLock) {
  RequireOpen();
  return FDataTable->LockSemaphore(SemaphoreToLock);
}

bool TDataCursor::UnlockSemaphore(int32_t SemaphoreToUnlock) {
  RequireOpen();
  return FDataTable->UnlockSemaphore(SemaphoreToUnlock);
}

// --- Flush ---

void TDataCursor::FlushBuffers(bool ForceFlush, bool AdjustBuffers, bool ForceDataHeader,
                               bool ForceIndexHeader, bool ForceBlobHeader) {
  RequireOpen();
  if (ForceFlush || !FExclusive)
    FDataTable->FlushBuffers(AdjustBuffers, ForceDataHeader, ForceIndexHeader, ForceBlobHeader,
                             /*ForceOSFlush=*/false);
  else
    FDataTable->UpdateHeaderStamps(ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
  // The cursor's own write is no change from outside.
  SynchLastUpdateStamps();
}

void TDataCursor::FlushOSBuffers() {
  RequireOpen();
  FDataTable->FlushOSBuffers();
}

void TDataCursor::FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes) {
  RequireOpen();
  FDataTable->FreeBuffers(AdjustBuffers, ReadHeaders, ReadIndexes);
}

// --- Sizes and header values ---

int64_t TDataCursor::TableSize() const {
  if (!FIsOpen) return 0;
  return FDataTable->DataFileSize() + FDataTable->IndexFileSize() + FDataTable->BlobFileSize();
}

int64_t TDataCursor::DataFileSize() const {
  RequireOpen();
  return FDataTable->DataFileSize();
}

int64_t TDataCursor::IndexFileSize() const {
  RequireOpen();
  return FDataTable->IndexFileSize();
}

int64_t TDataCursor::BlobFileSize() const {
  RequireOpen();
  return FDataTable->BlobFileSize();
}

int32_t TDataCursor::PhysicalRecordsUsed() const {
  RequireOpen();
  return FDataTable->PhysicalRecordsUsed();
}

int32_t TDataCursor::PhysicalPagesUsed() const {
  RequireOpen();
  return FDataTable->PhysicalPagesUsed();
}

int32_t TDataCursor::PhysicalBlocksUsed() const {
  RequireOpen();
  return FDataTable->PhysicalBlocksUsed();
}

const std::string& TDataCursor::Description() const {
  if (!FIsOpen) return ClosedDataHeader().Description;
  return FDataTable->Description();
}

double TDataCursor::LastUpdated() const {
  if (!FIsOpen) return ClosedDataHeader().LastUpdated + platform::DateDelta;
  return FDataTable->LastUpdated();
}

bool TDataCursor::Encrypted() const {
  if (!FIsOpen) return ClosedDataHeader().Encrypted;
  return FDataTable->Encrypted();
}

const std::string& TDataCursor::Password() const {
  if (!FIsOpen) {
    ClosedDataHeader();
    return FClosedPassword;
  }
  return FDataTable->Password();
}

}  // namespace arca
