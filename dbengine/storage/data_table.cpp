/*
 * Joins a table's data, index and BLOB files into one unit that is opened, flushed, emptied,
 * replaced and closed together. Opening lets the folder's commit journal recover first, then opens
 * the files, takes a lock entry and reads the headers; closing does its work only once the use
 * count is down to zero. Flushes run inside a TFlushScope, and changes of whole files go through
 * SwapFiles, so that the files change together. What other sessions wrote is found by comparing
 * headers, and FKnownChangeCount lets that comparison be skipped while the table's change counter
 * stands still.
 */
#include "dbengine/storage/data_table.h"

#include <cstring>
#include <exception>
#include <vector>

#include "dbengine/storage/commit_journal.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/data_password.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/file_swap.h"
#include "dbengine/storage/io/file_capture.h"
#include "dbengine/storage/io/file_registry.h"
#include "dbengine/storage/io/path_names.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/util/md5_digest.h"
#include "platform/rtl/text_utils.h"

namespace arca {

namespace {

// The full-text slot of a recreated index file: no key fields yet.
TIndexDefinition EmptyTextIndexDefinition() {
  // ReplaceUnreadableIndex puts this definition in place first and overwrites it only when the
  // salvaged text definition has key fields.
  TIndexDefinition definition;
  definition.IndexName = std::string(kTextIndexName);
  definition.KeySize = 68;
  definition.KeyCompressionType = icFull;
  definition.NoKeyStatistics = true;
  return definition;
}

// The two headers hold the same stored bytes.
bool SameDataHeader(TDataHeader Left, TDataHeader Right) {
  // Both headers are copies, so levelling the flag touches no caller. Comparing the written form
  // rather than the structs keeps padding and unstored members out of the result.
  Left.IsDirty = false;
  Right.IsDirty = false;
  uint8_t left[kDataHeaderSize];
  uint8_t right[kDataHeaderSize];
  WriteDataHeader(Left, left);
  WriteDataHeader(Right, right);
  return std::memcmp(left, right, kDataHeaderSize) == 0;
}

// Each open file of a table: the data and index files, and the BLOB file when it has BLOB
// fields.
template <typename Action>
void ForEachOpenFile(TBufferedFile& Data, TBufferedFile& Index, TBufferedFile& Blob, bool Blobs,
                     Action&& Each) {
  // The order is data, index, BLOB. A BLOB file that happens to be open is still passed over when
  // Blobs is false.
  for (TBufferedFile* file : {&Data, &Index, &Blob})
    if (file->IsOpen() && (file != &Blob || Blobs)) Each(*file);
}

}  // namespace

// The three file objects are made once and live as long as the table; opening and closing only act
// on them. FBlobFile therefore exists for a table without BLOB fields too, and code asks HasBlobs
// or IsOpen instead of testing for null.
TDataTable::TDataTable(TDataDirectory& DataDirectory)
    : TTableLocks(static_cast<TTableLocksOwner&>(*this), DataDirectory.DataEngine()),
      FDataDirectory(&DataDirectory),
      FDataPassword(std::make_unique<TDataPassword>(&DataDirectory.DataSession())),
      FDataFile(std::make_unique<TDataFile>(static_cast<TIndexFileOwner&>(*this))),
      FIndexFile(std::make_unique<TIndexFile>(static_cast<TIndexFileOwner&>(*this))),
      FBlobFile(std::make_unique<TBlobFile>(static_cast<TIndexFileOwner&>(*this))) {}

TDataTable::~TDataTable() {
  // Closed for good: the uses still counted end here, kept-open files close too.
  FUseCount = 0;
  // CloseTable is called as a system close, so it leaves the count alone and does not keep the
  // files open for the directory's sake.
  try {
    CloseTable(true, true);
  } catch (...) {
    // A destructor cannot raise: what could not be flushed is lost.
  }
  // The table is still open here when CloseTable stopped at a running transaction or its flush
  // threw.
  if (FIsOpen) CloseFiles();
}

// --- Properties ---

TDataSession& TDataTable::DataSession() const {
  return FDataDirectory->DataSession();
}

TDataEngine& TDataTable::DataEngine() const {
  return FDataDirectory->DataEngine();
}

std::string TDataTable::ProperDataDirectoryName() const {
  return FDataDirectory->ProperDataDirectoryName();
}

const std::string& TDataTable::Password() const {
  return FDataPassword->Password();
}

bool TDataTable::ForceBufferFlush() const {
  return DataSession().ForceBufferFlush();
}

bool TDataTable::StrictChangeDetection() const {
  return DataSession().StrictChangeDetection();
}

uint8_t TDataTable::LockRetries() const {
  return DataSession().LockRetries();
}

uint16_t TDataTable::LockWait() const {
  return DataSession().LockWait();
}

void TDataTable::RaiseError(TEngineErrorCode ErrorCode) const {
  DataEngine().RaiseError(ErrorCode, {}, {}, ProperDataDirectoryName(), ProperTableName());
}

// Results below zero are negated error codes: -5 raises error 5, while zero and positive results
// pass.
void TDataTable::CheckResult(int32_t Result) const {
  if (Result < 0) RaiseError(static_cast<TEngineErrorCode>(-Result));
}

// --- Use counts ---

void TDataTable::IncUseCount() {
  ++FUseCount;
}

void TDataTable::DecUseCount() {
  // The count stops at zero, so a close without a matching open cannot push it below and upset the
  // test in CloseTable.
  if (FUseCount > 0) --FUseCount;
}

void TDataTable::IncClientUseCount() {
  ++FClientUseCount;
}

void TDataTable::DecClientUseCount() {
  if (FClientUseCount > 0) --FClientUseCount;
}

// --- Life cycle ---

std::string TDataTable::TableFileName(const std::string& Directory,
                                      const std::string& Extension) const {
  // FTableName carries the data extension, which is exchanged for the one asked for. No separator
  // is added, so Directory must already end with one.
  return Directory + ReplaceFileExt(FTableName, DataEngine().DataExtension(), Extension);
}

// Gives the file objects their names and modes from the table's present state. It has to run
// before they are opened, created, deleted or renamed, because those steps work on the names set
// here.
void TDataTable::AssignTableParams(bool UseTemporaryFlag, bool IsResultSet) {
  const TDataEngine& engine = DataEngine();
  const std::string& directory = FDataDirectory->Directory();
  const bool inMemory = FDataDirectory->InMemory();
  FDataFile->SetFileName(
      TableFileName(directory, FTemporary ? engine.DataTempExtension() : engine.DataExtension()));
  FIndexFile->SetFileName(
      TableFileName(directory, FTemporary ? engine.IndexTempExtension() : engine.IndexExtension()));
  FBlobFile->SetFileName(
      TableFileName(directory, FTemporary ? engine.BlobTempExtension() : engine.BlobExtension()));
  for (TBufferedFile* file :
       {static_cast<TBufferedFile*>(FDataFile.get()), static_cast<TBufferedFile*>(FIndexFile.get()),
        static_cast<TBufferedFile*>(FBlobFile.get())}) {
    file->SetExclusive(FExclusive);
    file->SetReadOnly(FReadOnly);
    file->SetInMemory(inMemory);
    // The temporary extensions follow FTemporary alone, but the file's own temporary flag needs
    // both. With UseTemporaryFlag false a temporary table gets the temporary names without being
    // marked as one.
    file->SetTemporary(UseTemporaryFlag && FTemporary);
  }
  FIndexFile->SetBufferAll(IsResultSet && !inMemory);
}

void TDataTable::RecreateIndexFile() {
  // The index file may still be held from an earlier open, so it is closed before it is created
  // under the same name.
  FIndexFile->CloseFile();
  FIndexFile->CreateFile();
  // The definitions are set before anything is written, so the new file holds an automatic primary
  // index and an empty text index from its first write on.
  FIndexFile->SetIndexDefinition(kPrimaryIndexPos, AutoPrimaryIndexDefinition());
  FIndexFile->SetIndexDefinition(kTextIndexPos, EmptyTextIndexDefinition());
  FIndexFile->WriteHeader(true);
  FIndexFile->WriteIndexDefinitions(true);
  // A created file is held for sole use: opened again, it is shared as the table is. A temporary
  // file would go with its close and stays open.
  if (FIndexFile->Temporary()) {
    FIndexFile->InitializeBuffers();
    return;
  }
  FIndexFile->CloseFile();
  FIndexFile->OpenFile();
}

// Ends in one of four ways: the file is open; it was missing and has been made anew; its error
// text is kept in FUnreadableIndex and the table goes on without an open index; or an error is
// raised. The third way needs SalvageIndex and an existing file.
void TDataTable::OpenIndexFile(bool SalvageIndex) {
  TEngineErrorCode code = 0;
  try {
    FIndexFile->OpenFile();
    return;
  } catch (const EEngineError& e) {
    code = e.ErrorCode();
    if (SalvageIndex && code != ARCA_OSENOENT && FIndexFile->Exists()) {
      FUnreadableIndex = e.what();
      return;
    }
    if (code != ARCA_OSENOENT && code != ARCA_READERR) throw;
  }
  // Only a missing index file is made anew; one that exists and cannot be read is kept for repair.
  if (code == ARCA_READERR) RaiseError(ARCA_INDEXCORRUPT);
  // CheckHeaders reads this flag and passes over the check of an index file that was only just
  // made.
  FMissingIndex = true;
  RecreateIndexFile();
}

void TDataTable::OpenTable(bool SystemOpen, bool DoHeaderChecks, bool SalvageIndex) {
  // System opens are not counted, so they must be closed with SystemClose as well; otherwise the
  // close would take away another user's count.
  if (!SystemOpen) IncUseCount();
  // A table that is already open only gains a use. DoHeaderChecks and SalvageIndex have no effect
  // in that case.
  if (FIsOpen) return;
  FMissingIndex = false;
  FIsOpen = true;
  try {
    // A commit cut short is undone (or a file swap finished) before any file is read.
    if (TCommitJournal* journal = CommitJournal(); journal != nullptr) journal->RecoverIfHot();
    AssignTableParams(true, false);
    FDataFile->OpenFile();
    OpenIndexFile(SalvageIndex);
    if (HasBlobs()) FBlobFile->OpenFile();
    // One read-only file makes the whole table read-only, since a flush writes the files as a unit
    // and could not complete with one of them closed to writing.
    FReadOnly = FDataFile->ReadOnly() || FIndexFile->ReadOnly() ||
                (FBlobFile->IsOpen() && FBlobFile->ReadOnly());
    FMarkedReadOnly = FDataFile->MarkedReadOnly() || FIndexFile->MarkedReadOnly() ||
                      (FBlobFile->IsOpen() && FBlobFile->MarkedReadOnly());
    if (FMarkedReadOnly) FReadOnly = true;
    // Writes that managers trusting the folder's change counters would miss are refused.
    if (!FExclusive && FDataDirectory->Locks().WritesRefused()) FReadOnly = true;
    // An exclusive or marked read-only table has no lock entry. The pointer is then null, which
    // change detection and CompareDataTableIDs both test for.
    SetDataTableLocks(
        FExclusive || FMarkedReadOnly ? nullptr : FDataDirectory->Locks().AddDataTable(FTableName));
    TDataTableLocks* entry = DataTableLocks();
    // The read lock keeps writers away while the headers are read one after another, so that they
    // belong to the same state. It is given back only if it was obtained.
    const bool readLocked = entry != nullptr && entry->ReadLock();
    try {
      ReadHeaders();
      if (DoHeaderChecks) CheckHeaders();
    } catch (...) {
      if (readLocked) entry->ReadUnlock();
      throw;
    }
    if (readLocked) entry->ReadUnlock();
  } catch (...) {
    // Nothing of a failed open is written back; the use is given back.
    if (!SystemOpen) DecUseCount();
    // Also puts FIsOpen back to false; it was set before the first file was opened.
    CloseFiles();
    throw;
  }
}

// Closes without going through FlushBuffers, so a caller that wants changes kept must flush first,
// as CloseTable does.
void TDataTable::CloseFiles() noexcept {
  DropSharedRecordLocks();
  FIndexFile->CloseFile();
  FBlobFile->CloseFile();
  FDataFile->CloseFile();
  FMissingIndex = false;
  FUnreadableIndex.clear();
  FWrittenTo = false;
  // Others may write the files while they are closed, so the next open must not rely on an old
  // counter value.
  FKnownChangeCount = TChangeCounters::kNotSeen;
  FIsOpen = false;
}

// With two uses counted, the first close brings the count to 1 and returns with the files open;
// the second brings it to 0 and goes on to flush, unlock and close.
void TDataTable::CloseTable(bool FreeIfTemporary, bool SystemClose) {
  if (!FIsOpen) return;
  if (!SystemClose) DecUseCount();
  // A running transaction keeps the files open even at a count of zero, because its changed
  // buffers have not been written yet.
  if (FInTransaction || FUseCount > 0) return;
  // Changes are written before the locks below are released. A temporary table about to go has its
  // buffers freed instead, as nobody will read its files again.
  if (FExclusive && !FReadOnly) {
    if (FTemporary && FreeIfTemporary)
      FreeBuffers(true, false, false);
    else
      FlushBuffers(true, false, false, false, false);
  }
  UnlockAll(false);
  UnlockAllSemaphores();
  ReadUnlockTable();
  WriteUnlockTable();
  // The locks are already gone, but FIsOpen stays true, so the next OpenTable finds the table
  // ready and returns early.
  if (FDataDirectory->KeepTablesOpen() && !FExclusive && !SystemClose) return;
  CloseFiles();
}

TMD5Digest TDataTable::DigestFor(bool Encrypted, std::string_view Password) {
  TMD5Digest digest{};
  if (Encrypted) {
    // The password is added to the session first, so that GetDigestForPassword can find it there
    // before turning to AskForPassword. An unencrypted table skips both and gets a
    // value-initialized digest.
    DataSession().AddPassword(Password);
    GetDigestForPassword(Password, digest);
  }
  return digest;
}

// Creating counts as a use and leaves the files open on success. The data file comes first, since
// its header takes the page and block sizes and its field definitions are in place before HasBlobs
// is asked.
void TDataTable::CreateTable(
    int32_t LocaleID, uint16_t UserMajorVersion, uint16_t UserMinorVersion, bool UseTemporaryFlag,
    bool IsResultSet, const std::array<TIndexDefinition, kMaxIndexDefinitions>& IndexDefinitions,
    uint8_t IndexCount, const TFieldDefinition* FieldDefinitions, uint16_t FieldCount,
    int32_t LastAutoIncID, int32_t BlobBlockSize, int32_t IndexPageSize,
    std::string_view Description, std::string_view Password, bool Encrypted) {
  IncUseCount();
  FIsOpen = true;
  const std::array<TBufferedFile*, 3> files = {FDataFile.get(), FIndexFile.get(), FBlobFile.get()};
  // Notes which files this call has made, so that the clean-up below never deletes a file that was
  // there before.
  std::array<bool, 3> created = {false, false, false};
  try {
    AssignTableParams(UseTemporaryFlag, IsResultSet);
    // A table of a journaled folder is made under a free name and swapped in whole, so that a
    // crash leaves no part of it (and the table it replaces as it was).
    const TCommitJournal* journal = FTemporary ? nullptr : CommitJournal();
    const bool staged = journal != nullptr && journal->Active();
    std::array<std::string, 3> finalNames;
    if (staged) {
      const std::string& dataExtension = DataEngine().DataExtension();
      const std::string free = FDataDirectory->GetTempDataTableName();
      // The extension is cut off the free name to give all the files one stem: with a
      // four-character extension, a ten-character name leaves a stem of six.
      const std::string stem =
          FDataDirectory->Directory() + free.substr(0, free.size() - dataExtension.size());
      const std::string* extensions[] = {&dataExtension, &DataEngine().IndexExtension(),
                                         &DataEngine().BlobExtension()};
      for (size_t file = 0; file < files.size(); ++file) {
        // The real name is kept for the swap, and the file object works under the free name until
        // then.
        finalNames[file] = files[file]->FileName();
        files[file]->SetFileName(stem + *extensions[file]);
      }
    }
    FDataFile->CreateFile();
    created[0] = true;
    const TMD5Digest digest = DigestFor(Encrypted, Password);
    // A LastAutoIncID of -1 is stored as 0; other values are stored as given.
    FDataFile->UpdateHeader(LocaleID, UserMajorVersion, UserMinorVersion, Encrypted, digest,
                            Description, IndexPageSize, BlobBlockSize,
                            LastAutoIncID == -1 ? 0 : LastAutoIncID);
    FDataFile->SetFieldDefinitions(FieldCount, FieldDefinitions);
    FDataFile->WriteHeader(true);
    FDataFile->WriteFieldDefinitions();
    FDataFile->InitializeBuffers();

    FIndexFile->CreateFile();
    created[1] = true;
    FIndexFile->AddPrimaryIndex(IndexDefinitions[kPrimaryIndexPos]);
    // Secondary indexes take positions 1 to IndexCount, both included: a count of 2 adds positions
    // 1 and 2. The primary and text definitions have fixed positions of their own and are not part
    // of the count.
    for (uint8_t position = 1; position <= IndexCount; ++position)
      FIndexFile->AddSecondaryIndex(IndexDefinitions[position]);
    FIndexFile->SetIndexDefinition(kTextIndexPos, IndexDefinitions[kTextIndexPos]);
    FIndexFile->WriteHeader(true);
    FIndexFile->WriteIndexDefinitions(true);
    FIndexFile->InitializeBuffers();

    if (HasBlobs()) {
      FBlobFile->CreateFile();
      created[2] = true;
      FBlobFile->WriteHeader(true);
      FBlobFile->InitializeBuffers();
    }
    if (staged) SwapInCreatedFiles(files, created, finalNames);
  } catch (...) {
    // Only the files made here go; a file that could not be created may be another table's.
    const std::exception_ptr failure = std::current_exception();
    // The files are closed before they are deleted. While a staged create has not been swapped in,
    // the file objects still carry the free names, so deleting them leaves a table of the final
    // name alone.
    CloseFiles();
    DecUseCount();
    for (size_t file = 0; file < files.size(); ++file) {
      if (!created[file]) continue;
      try {
        files[file]->DeleteFile();
      } catch (...) {
        // The failure of the create is the one reported.
      }
    }
    std::rethrow_exception(failure);
  }
}

void TDataTable::SwapInCreatedFiles(const std::array<TBufferedFile*, 3>& Files,
                                    std::array<bool, 3>& Created,
                                    const std::array<std::string, 3>& FinalNames) {
  // The steps are gathered for all three files and carried out by one call. An empty source name
  // stands for the removal of the target.
  std::vector<TFileSwapStep> steps;
  for (size_t file = 0; file < Files.size(); ++file) {
    if (Created[file])
      steps.push_back({Files[file]->FileName(), FinalNames[file]});
    else if (FileExists(DataEngine(), FinalNames[file], false, false))
      // The BLOB file of a table replaced by one without BLOB fields.
      steps.push_back({std::string(), FinalNames[file]});
    // Each file is closed before the swap moves it, after its present name has gone into the
    // steps.
    if (Files[file]->IsOpen()) Files[file]->CloseFile();
  }
  // If this throws, Created is still set and the names are still the free ones, so CreateTable
  // deletes the staged files.
  SwapFiles(*FDataDirectory, steps);
  // The files are the table's now: a failure to open them leaves the table in place.
  Created = {false, false, false};
  for (size_t file = 0; file < Files.size(); ++file) {
    Files[file]->SetFileName(FinalNames[file]);
    // The data and index files are always opened again under their final names, the BLOB file only
    // when the table has BLOB fields.
    if (file < 2 || HasBlobs()) Files[file]->OpenFile();
  }
}

void TDataTable::DeleteTable() {
  AssignTableParams(true, false);
  // Only the data file must exist. A missing index or BLOB file is simply left out of the steps.
  if (!FDataFile->Exists()) RaiseError(ARCA_OSENOENT);
  // The files go together (file_swap.h).
  std::vector<TFileSwapStep> steps;
  for (TBufferedFile* file :
       {static_cast<TBufferedFile*>(FDataFile.get()), static_cast<TBufferedFile*>(FIndexFile.get()),
        static_cast<TBufferedFile*>(FBlobFile.get())})
    if (file->Exists()) steps.push_back({std::string(), file->FileName()});
  SwapFiles(*FDataDirectory, steps);
}

// The extension of NewName is dropped and each file gets its own, ordinary or backup. All names
// are tested before SwapFiles runs, so a name already taken raises an error with no file moved.
void TDataTable::RenameTable(TDataDirectory& NewDirectory, std::string_view NewName,
                             bool BackupExtensions) {
  AssignTableParams(true, false);
  TDataEngine& engine = DataEngine();
  const std::string base =
      NewDirectory.Directory() + ExtractFileNameNoExt(NewName, engine.DataExtension());
  const std::pair<TBufferedFile*, const std::string*> files[] = {
      {FDataFile.get(), BackupExtensions ? &engine.DataBackupExtension() : &engine.DataExtension()},
      {FIndexFile.get(),
       BackupExtensions ? &engine.IndexBackupExtension() : &engine.IndexExtension()},
      {FBlobFile.get(),
       BackupExtensions ? &engine.BlobBackupExtension() : &engine.BlobExtension()}};
  if (!FDataFile->Exists()) RaiseError(ARCA_OSENOENT);
  // The files move together (file_swap.h); only a backup file of the new name is replaced.
  std::vector<TFileSwapStep> steps;
  for (const auto& [file, extension] : files) {
    if (!file->Exists()) continue;
    const std::string newName = base + *extension;
    // A new name equal to the present one is let through, because the file found there is the
    // table's own.
    if (!BackupExtensions && newName != file->FileName() &&
        arca::FileExists(engine, newName, file->InMemory(), false))
      RaiseError(ARCA_OSEACCES);
    steps.push_back({file->FileName(), newName});
  }
  SwapFiles(*FDataDirectory, steps);
  // The file objects follow the moved files. FTableName is not set here, so unless the caller
  // changes it, the next AssignTableParams builds the old names again.
  for (const auto& [file, extension] : files)
    for (const TFileSwapStep& step : steps)
      if (step.From == file->FileName()) file->SetFileName(step.To);
}

void TDataTable::EmptyTable() {
  // The cut files and their cleared headers reach the disk as one unit (commit_journal.h).
  TFlushScope scope(CommitJournal(), JournalSync(), false);
  // The table joins the scope before its first change; the FlushBuffers call below then works
  // inside this outer scope.
  scope.Add(*this);
  ClearHeaders();
  // The headers are cleared in memory first and must not be read back from disk here, hence the
  // false for ReadHeaders. The flush after it forces all headers out, since no changed buffer
  // would cause them to be written.
  FreeBuffers(true, false, false);
  FlushBuffers(false, true, true, true, false);
  scope.Commit();
}

// Starts no flush of its own: the headers are emptied in memory and the buffers discarded, and the
// writing is left to a later flush.
void TDataTable::EmptyKeepingFiles() {
  ClearHeaders(true);
  ForEachOpenFile(*FDataFile, *FIndexFile, *FBlobFile, HasBlobs(), [](TBufferedFile& File) {
    File.DiscardBuffers();
    File.AdjustBuffers();
  });
}

// The index alone is emptied, in the same order as in EmptyTable: header, buffers, flush. A closed
// index file is left as it is.
void TDataTable::EmptyIndex() {
  if (!FIndexFile->IsOpen()) return;
  TFlushScope scope(CommitJournal(), JournalSync(), false);
  scope.Add(*this);
  FIndexFile->ClearHeader();
  FIndexFile->FreeBuffers();
  FIndexFile->AdjustBuffers();
  // Only the index header is forced. Once it is written, FlushBuffers writes the data header too,
  // so other sessions notice the change.
  FlushBuffers(false, false, true, false, false);
  scope.Commit();
}

void TDataTable::InternalBackupIndex(TDataDirectory& TempDirectory) {
  // The copy is taken from the file and not from the buffers, so changes still in memory are
  // flushed first.
  FlushBuffers(false, false, false, false, false);
  FIndexFile->CopyToFile(
      TableFileName(TempDirectory.Directory(), DataEngine().IndexBackupExtension()), 0, nullptr,
      nullptr, DataSession().ProgressPercent());
}

// RemoveOnly skips the restore, and RemoveBackup deletes the backup afterwards. With neither set,
// the index is restored and the backup is kept, moved to the table's own directory if it lies
// elsewhere.
void TDataTable::InternalRestoreIndex(TDataDirectory& TempDirectory, bool RemoveOnly,
                                      bool RemoveBackup) {
  TDataEngine& engine = DataEngine();
  const std::string backupName =
      TableFileName(TempDirectory.Directory(), engine.IndexBackupExtension());
  TEngineFile backup(engine);
  backup.SetFileName(backupName);
  // Where InternalBackupIndex put it: beside the index file's own kind of files.
  backup.SetInMemory(FIndexFile->InMemory());
  if (!RemoveOnly) RestoreIndexFrom(backup);
  if (RemoveBackup) {
    if (backup.Exists()) backup.DeleteFile();
    return;
  }
  // A backup made in the table's own directory is already where it should stay.
  if (&TempDirectory == FDataDirectory) return;
  backup.SetExclusive(true);
  backup.OpenFile();
  try {
    backup.CopyToFile(TableFileName(FDataDirectory->Directory(), engine.IndexBackupExtension()), 0,
                      nullptr, nullptr, DataSession().ProgressPercent());
  } catch (...) {
    backup.CloseFile();
    throw;
  }
  // The source goes only after the whole copy has succeeded; when the copy fails, the handler
  // closes it and leaves it in place.
  backup.CloseFile();
  backup.DeleteFile();
}

// Writes the backup over the open index file piece by piece instead of replacing the file, so the
// index file stays open throughout.
void TDataTable::RestoreIndexFrom(TEngineFile& Backup) {
  TFlushScope scope(CommitJournal(), JournalSync(), false);
  scope.Add(*this);
  Backup.OpenFile();
  try {
    std::vector<uint8_t> piece(kTransferPiece);
    TFileSectionLock section(*FIndexFile);
    int64_t position = 0;
    for (int32_t count;
         (count = Backup.Read(piece.data(), static_cast<int32_t>(kTransferPiece), true)) > 0;
         position += count) {
      // Each write has its own seek to the running position. A backup of one full piece and 10
      // bytes is written at 0 and at kTransferPiece.
      FIndexFile->Seek(position, 0);
      FIndexFile->Write(piece.data(), count);
    }
    // By now position is the sum of all counts, which is the length of the backup.
    FIndexFile->Seek(position, 0);
    FIndexFile->Write(nullptr, 0);
  } catch (...) {
    Backup.CloseFile();
    throw;
  }
  Backup.CloseFile();
  // Reached only when every piece was copied; on an error the scope is left without a commit.
  SetWrittenTo(true);
  scope.Commit();
}

// --- Buffers and change detection ---

TCommitJournal* TDataTable::CommitJournal() const {
  // Tables in memory have no journal. Callers must allow for null, which then means that there is
  // nothing to recover and no journaled flush.
  if (FDataDirectory->InMemory()) return nullptr;
  return &FDataDirectory->Locks().CommitJournal();
}

bool TDataTable::FlushesJournaled() const {
  const TCommitJournal* journal = CommitJournal();
  // A temporary table counts as not journaled even when the folder's journal is active.
  return journal != nullptr && journal->Active() && !FTemporary;
}

// Settles the table's memory with the disk when a scope ends. After success the record of the
// scope's writes is dropped; after a failure the changes are either queued again or given up in
// favour of what the files hold.
void TDataTable::EndFlushScope(bool Failed, bool KeepChanges) noexcept {
  if (!Failed) {
    FDataFile->ForgetScopeWrites();
    FIndexFile->ForgetScopeWrites();
    FBlobFile->ForgetScopeWrites();
    return;
  }
  // The journal of a failed flush may still be waiting for recovery.
  FKnownChangeCount = TChangeCounters::kNotSeen;
  // With exclusive use nobody else can have changed the files, so the changes can be kept and
  // written by a later flush. Otherwise the buffers are freed and the headers and index
  // definitions are read again.
  if (KeepChanges && FExclusive) {
    FDataFile->RequeueScopeWrites();
    FIndexFile->RequeueScopeWrites();
    FBlobFile->RequeueScopeWrites();
    return;
  }
  try {
    FreeBuffers(true, true, true);
  } catch (...) {
    // The next change detection or open reads the headers again.
  }
}

bool TDataTable::JournalSync() const {
  return DataSession().JournalSync();
}

// Returns true when buffers were dropped because the files had changed. Outside a write region of
// its own the table always compares headers; inside one, the counter value from before the write
// can save that work.
bool TDataTable::PerformChangeDetection() {
  const TDataTableLocks* entry = DataTableLocks();
  const uint64_t writeStart =
      entry != nullptr ? entry->CountBeforeWrite() : TChangeCounters::kNotSeen;
  if (writeStart == TChangeCounters::kNotSeen) return DetectChanges();
  // Under this table's own write region: nobody wrote the files since this table last knew them
  // when the counter then had the value it had before this write began.
  if (writeStart == FKnownChangeCount) return false;
  // Set to unknown before the comparison, so that an exception in it does not leave an outdated
  // value behind.
  FKnownChangeCount = TChangeCounters::kNotSeen;
  const bool changed = DetectChanges();
  // An odd start is a killed writer's: known again from the next even start on.
  if ((writeStart & 1) == 0) FKnownChangeCount = writeStart;
  return changed;
}

void TDataTable::WriteRegionReleased(uint64_t CountBefore, uint64_t CountAfter) {
  // The table's own write moves the counter without making its buffers outdated. Known at 12, with
  // a write from 12 to 14, it is then known at 14; had it last known 10, the value becomes
  // kNotSeen. An odd end value is not accepted.
  const bool stillKnown = CountBefore != TChangeCounters::kNotSeen &&
                          FKnownChangeCount == CountBefore && (CountAfter & 1) == 0;
  FKnownChangeCount = stillKnown ? CountAfter : TChangeCounters::kNotSeen;
}

// Brings memory in line with the files and reports whether anything had to be dropped. The index
// and BLOB files are looked at only when the data header has changed, which is why each flush that
// writes another header also writes that one.
bool TDataTable::DetectChanges() {
  // A writer killed in the middle of a flush left its journal: the files go back first.
  if (TCommitJournal* journal = CommitJournal(); journal != nullptr && !FTemporary)
    journal->RecoverIfHot();
  TDataHeader seen;
  // The header is copied before CheckForChanges, because afterwards the old values are needed for
  // comparison with the new ones.
  FDataFile->GetHeader(seen);
  bool changed = FDataFile->CheckForChanges();
  if (!changed) {
    // A stamp can come round to the one seen (a table emptied elsewhere counts again from 0);
    // the rest of the header, with the time of its last write, tells the change apart.
    TDataHeader current;
    FDataFile->GetHeader(current);
    changed = !SameDataHeader(seen, current);
  }
  if (!changed) return false;
  // No ReadHeader is needed for the data file after the check above, but the index and BLOB
  // headers in memory are still the old ones and are read again.
  FDataFile->FreeBuffers();
  if (FIndexFile->IsOpen()) {
    FIndexFile->ReadHeader();
    FIndexFile->FreeBuffers();
  }
  if (HasBlobs() && FBlobFile->IsOpen()) {
    FBlobFile->ReadHeader();
    FBlobFile->FreeBuffers();
  }
  return true;
}

// An unchanged trusted counter proves that nobody wrote since the table last knew the files, so no
// header is read. Without trusted counters, or with an unknown value, the full detection runs.
void TDataTable::DetectTransactionChanges(TDataTableLocks& Entry) {
  const TChangeCounters* counters = Entry.DataDirectoryLocks().TrustedChangeCounters();
  if (counters != nullptr && FKnownChangeCount != TChangeCounters::kNotSeen &&
      counters->Value(Entry.TableID()) == FKnownChangeCount)
    return;
  PerformChangeDetection();
  // The counter is read after the headers, so writers must be kept out across both calls; a write
  // between them would be counted as already known.
  NoteFilesKnown(Entry);
}

void TDataTable::NoteFilesKnown(TDataTableLocks& Entry) {
  const TChangeCounters* counters = Entry.DataDirectoryLocks().TrustedChangeCounters();
  const uint64_t value =
      counters != nullptr ? counters->Value(Entry.TableID()) : TChangeCounters::kNotSeen;
  // Only an even value is kept, as an odd one belongs to a write that has not ended. Without
  // trusted counters the result is kNotSeen either way.
  FKnownChangeCount = (value & 1) == 0 ? value : TChangeCounters::kNotSeen;
}

bool TDataTable::FlushFile(TBufferedFile& File, bool ForceHeader, bool ForceOSFlush,
                           bool AdjustBuffers, bool& Wrote) {
  // Changed blocks go out first and the header after them, forced when blocks were written or cut,
  // so that the header's stamp tells of them.
  bool buffersWritten = File.FlushBuffers();
  // A call of its own rather than part of an or-expression: pending cuts must be made whether or
  // not buffers were written.
  if (File.CutPendingBlocks()) buffersWritten = true;
  const bool headerWritten = File.WriteHeader(ForceHeader || buffersWritten);
  bool definitionsWritten = false;
  if (&File == FDataFile.get())
    definitionsWritten = FDataFile->WriteFieldDefinitions();
  else if (&File == FIndexFile.get())
    definitionsWritten = FIndexFile->WriteIndexDefinitions(false);
  // Wrote covers everything written to the file, while the return value covers the header alone,
  // which is what FlushBuffers needs to decide about the data header.
  Wrote = buffersWritten || headerWritten || definitionsWritten;
  if (Wrote && (ForceOSFlush || ForceBufferFlush())) File.Flush();
  if (AdjustBuffers) File.AdjustBuffers();
  return headerWritten;
}

void TDataTable::FlushBuffers(bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader,
                              bool ForceBlobHeader, bool ForceOSFlush) {
  // A read-only table returns without an error, so callers need not ask first.
  if (FReadOnly) return;
  if (FInTransaction) {
    // The changed buffers stay in the caches until the transaction ends.
    UpdateHeaderStamps(ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
    return;
  }
  // Readers that trust the change counters keep off the files while they change.
  TCountedWrite counted(DataTableLocks());
  // Every write below reaches the three files as one unit (commit_journal.h); inside a commit of
  // several tables the commit's scope takes them.
  TFlushScope scope(CommitJournal(), JournalSync(), false);
  // The scope is declared after the counted write and so is destroyed before it: the write region
  // ends only when the scope has been settled, on an exception too.
  scope.Add(*this);
  bool wrote = false;
  bool dataHeaderWritten = false;
  bool otherHeaderWritten = false;
  if (FDataFile->IsOpen())
    dataHeaderWritten = FlushFile(*FDataFile, ForceDataHeader, ForceOSFlush, AdjustBuffers, wrote);
  if (FIndexFile->IsOpen())
    otherHeaderWritten =
        FlushFile(*FIndexFile, ForceIndexHeader, ForceOSFlush, AdjustBuffers, wrote);
  // The FlushFile call stands first in the or-expression on purpose. The other way round, a
  // written index header would cut the evaluation short and the BLOB file would not be flushed.
  if (HasBlobs() && FBlobFile->IsOpen())
    otherHeaderWritten =
        FlushFile(*FBlobFile, ForceBlobHeader, ForceOSFlush, AdjustBuffers, wrote) ||
        otherHeaderWritten;
  // The data header is the signal other sessions look at.
  if (FDataFile->IsOpen() && !dataHeaderWritten && otherHeaderWritten) {
    FDataFile->WriteHeader(true);
    if (ForceOSFlush || ForceBufferFlush()) FDataFile->Flush();
  }
  scope.Commit();
}

// Used in a transaction in place of writing: the stamps are set on the headers in memory.
void TDataTable::UpdateHeaderStamps(bool Data, bool Index, bool Blob) {
  if (Data && FDataFile->IsOpen()) FDataFile->UpdateHeaderStamp();
  if (Index && FIndexFile->IsOpen()) FIndexFile->UpdateHeaderStamp();
  if (Blob && HasBlobs() && FBlobFile->IsOpen()) FBlobFile->UpdateHeaderStamp();
}

void TDataTable::FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexDefinitions) {
  ForEachOpenFile(*FDataFile, *FIndexFile, *FBlobFile, HasBlobs(), [&](TBufferedFile& File) {
    // Nothing is flushed first. The header is read only after the buffers are gone, and callers
    // that have just changed a header in memory must pass false for ReadHeaders to keep it.
    File.FreeBuffers();
    if (AdjustBuffers) File.AdjustBuffers();
    if (ReadHeaders) File.ReadHeader();
    if (ReadIndexDefinitions && &File == FIndexFile.get()) FIndexFile->ReadIndexDefinitions();
  });
}

void TDataTable::FlushOSBuffers() {
  // With ForceBufferFlush set, FlushFile already flushes each file it has written to, so this
  // extra pass is left out.
  if (FReadOnly || ForceBufferFlush()) return;
  if (FDataFile->IsOpen()) FDataFile->Flush();
  if (FIndexFile->IsOpen()) FIndexFile->Flush();
  if (HasBlobs() && FBlobFile->IsOpen()) FBlobFile->Flush();
}

// --- Headers ---

void TDataTable::ReadHeaders() {
  FDataFile->ReadHeader();
  // The index file can be closed in an open table: OpenIndexFile leaves it so when the index is
  // unreadable and kept for salvage.
  if (FIndexFile->IsOpen()) FIndexFile->ReadHeader();
  if (HasBlobs()) FBlobFile->ReadHeader();
}

void TDataTable::CheckHeaders() {
  FDataFile->CheckHeader();
  // An index that was just made anew is not checked; an unreadable one is not open and is passed
  // over too.
  if (!FMissingIndex && FIndexFile->IsOpen()) FIndexFile->CheckHeader();
  if (HasBlobs()) FBlobFile->CheckHeader();
}

bool TDataTable::RepairHeaders(TRepairLog* RepairLog, bool VerifyOnly, bool& DataValid,
                               bool& IndexValid, bool& BlobValid) {
  // Each file is handled in a statement of its own, so a damaged data header does not keep the
  // others from being examined. An index in FUnreadableIndex counts as invalid without
  // RepairHeader being called on it.
  DataValid = FDataFile->RepairHeader(RepairLog, VerifyOnly);
  IndexValid = FUnreadableIndex.empty() && FIndexFile->RepairHeader(RepairLog, VerifyOnly);
  BlobValid = !HasBlobs() || FBlobFile->RepairHeader(RepairLog, VerifyOnly);
  return DataValid && IndexValid && BlobValid;
}

// Replaces a damaged index file with a new one that holds the index definitions but none of the
// old pages, and keeps the damaged file under the backup extension. The result tells the caller
// which definitions could be read.
TDataTable::TIndexSalvage TDataTable::ReplaceUnreadableIndex() {
  TIndexSalvage salvage;
  std::array<TIndexDefinition, kMaxIndexDefinitions> slots;
  uint8_t count = 0;
  // Must come before anything is moved or created, because the definitions are read from the
  // damaged file itself.
  salvage.DefinitionsRead = FIndexFile->ReadSalvageableDefinitions(slots, count);
  // A first key field of 0 means that the slot names no field. The automatic primary index then
  // stays in place.
  salvage.PrimaryRead = salvage.DefinitionsRead && slots[kPrimaryIndexPos].KeyFields[0] != 0;
  salvage.KeptAs = TableFileName(FDataDirectory->Directory(), DataEngine().IndexBackupExtension());
  // The defaults go in first and salvaged definitions are laid over them, so slots that could not
  // be read still hold something valid. With a count of 3, slots 1 to 3 are taken over.
  auto writeDefinitions = [&] {
    FIndexFile->SetIndexDefinition(kPrimaryIndexPos, AutoPrimaryIndexDefinition());
    FIndexFile->SetIndexDefinition(kTextIndexPos, EmptyTextIndexDefinition());
    if (salvage.DefinitionsRead) {
      if (salvage.PrimaryRead) FIndexFile->SetIndexDefinition(kPrimaryIndexPos, slots[0]);
      FIndexFile->SetIndexCount(count);
      for (uint8_t slot = 1; slot <= count; ++slot)
        FIndexFile->SetIndexDefinition(slot, slots[slot]);
      if (slots[kTextIndexPos].KeyFieldCount > 0)
        FIndexFile->SetIndexDefinition(kTextIndexPos, slots[kTextIndexPos]);
    }
    FIndexFile->WriteHeader(true);
    FIndexFile->WriteIndexDefinitions(true);
  };
  if (FIndexFile->Temporary()) {
    // A temporary file would go with its close: made again in place.
    SwapFiles(*FDataDirectory, {{FIndexFile->FileName(), salvage.KeptAs}});
    // An empty text marks the index as readable again, so that RepairHeaders goes back to
    // examining it.
    FUnreadableIndex.clear();
    RecreateIndexFile();
    writeDefinitions();
    return salvage;
  }
  // The new file is written under a free name first and put in place with the move of the
  // damaged one as one swap, so that a crash leaves either the damaged file (from which the
  // definitions are read again) or the new one as the table's index file.
  const std::string damaged = FIndexFile->FileName();
  const std::string free = FDataDirectory->GetTempDataTableName();
  const std::string made = FDataDirectory->Directory() +
                           free.substr(0, free.size() - DataEngine().DataExtension().size()) +
                           DataEngine().IndexExtension();
  FIndexFile->CloseFile();
  // From here the index file object works on the new file. Both the handler and the normal path
  // must give it back the table's index name.
  FIndexFile->SetFileName(made);
  bool created = false;
  try {
    FIndexFile->CreateFile();
    created = true;
    writeDefinitions();
    FIndexFile->CloseFile();
    // Both steps go into one swap, in this order: the damaged file leaves its name before the new
    // file takes it. The new file is closed first so that it can be moved.
    SwapFiles(*FDataDirectory, {{damaged, salvage.KeptAs}, {made, damaged}});
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    FIndexFile->CloseFile();
    // A made file that has already been moved by the swap is no longer under this name and must
    // not be deleted.
    if (created && FileExists(DataEngine(), made, false, false)) {
      try {
        FIndexFile->DeleteFile();
      } catch (...) {
        // The failure of the salvage is the one reported.
      }
    }
    FIndexFile->SetFileName(damaged);
    std::rethrow_exception(failure);
  }
  FIndexFile->SetFileName(damaged);
  FUnreadableIndex.clear();
  FIndexFile->OpenFile();
  return salvage;
}

// Works on the open files' headers only. Freeing the buffers and writing the result are up to the
// caller, as EmptyTable and EmptyKeepingFiles show.
void TDataTable::ClearHeaders(bool KeepBlocks) {
  ForEachOpenFile(*FDataFile, *FIndexFile, *FBlobFile, HasBlobs(), [&](TBufferedFile& File) {
    if (KeepBlocks)
      File.ClearHeaderKeepingBlocks();
    else
      File.ClearHeader();
  });
}

void TDataTable::ClearIndexHeader() {
  FIndexFile->ClearHeader();
}

void TDataTable::UpdateDataHeader(int32_t LocaleID, uint16_t UserMajorVersion,
                                  uint16_t UserMinorVersion, bool Encrypted,
                                  std::string_view Password, std::string_view Description,
                                  int32_t IndexPageSize, int32_t BlobBlockSize,
                                  int32_t LastAutoIncID) {
  // The digest comes first, since getting it can raise an error; the header is then still
  // unchanged. LastAutoIncID is passed on as given, without CreateTable's turning of -1 into 0.
  const TMD5Digest digest = DigestFor(Encrypted, Password);
  FDataFile->UpdateHeader(LocaleID, UserMajorVersion, UserMinorVersion, Encrypted, digest,
                          Description, IndexPageSize, BlobBlockSize, LastAutoIncID);
}

// --- Passwords and cipher ---

bool TDataTable::AskForPassword() {
  return DataSession().AskForPassword();
}

TDataPassword* TDataTable::CheckForDigest(const TMD5Digest& Digest) {
  TDataPassword* password = DataSession().FindPassword(Digest);
  // The match is copied into FDataPassword, whose data Encrypt and Decrypt use. Without a match
  // the earlier password stays.
  if (password != nullptr) FDataPassword->Copy(*password);
  return password;
}

TDataPassword* TDataTable::GetDataPassword(std::string_view Password) {
  TDataPassword* password = DataSession().GetDataPassword(Password);
  if (password != nullptr) FDataPassword->Copy(*password);
  return password;
}

void TDataTable::VerifyDigest(const TMD5Digest& Digest) {
  // Each round asks for one more password and looks again. The loop ends when the digest is found,
  // or with an error once AskForPassword returns false.
  while (CheckForDigest(Digest) == nullptr) {
    if (!AskForPassword()) RaiseError(ARCA_NOTSUFFTABLERIGHTS);
  }
}

// Turns a password into the digest stored in the header: the session's digest for it, encrypted
// with that same password's data. GetDataPassword also makes it the table's current password.
void TDataTable::GetDigestForPassword(std::string_view Password, TMD5Digest& Digest) {
  TDataPassword* password = nullptr;
  while ((password = GetDataPassword(Password)) == nullptr) {
    if (!AskForPassword()) RaiseError(ARCA_NOTSUFFTABLERIGHTS);
  }
  // The encryption works in place, so it is done on a local copy and the session's own digest
  // stays as it is.
  uint8_t bytes[16];
  MD5DigestToBytes(password->Digest(), bytes);
  DataEngine().Encrypt(password->Data(), bytes, sizeof(bytes));
  Digest = MD5DigestFromBytes(bytes);
}

void TDataTable::Encrypt(void* Buffer, int32_t Size) {
  // Works in place with the table's current password, so CheckForDigest or GetDataPassword must
  // have found one before.
  DataEngine().Encrypt(FDataPassword->Data(), Buffer, Size);
}

void TDataTable::Decrypt(void* Buffer, int32_t Size) {
  DataEngine().Decrypt(FDataPassword->Data(), Buffer, Size);
}

// --- Buffers handed to the cursor ---

std::unique_ptr<TRecord> TDataTable::CreateRecord() {
  // The caller owns the new record; it is tied to the data file, which must outlive it.
  auto record = std::make_unique<TRecord>(*FDataFile);
  record->Initialize(0);
  return record;
}

bool TDataTable::GetPage(TBufferCursor* DataCursor, uint8_t IndexPos, int32_t PageNumber,
                         TPage*& Page) {
  // GetBuffer fills a reference to a base pointer, which a TPage pointer cannot bind to, hence the
  // local variable. It starts as null, so Page is null if nothing is filled in.
  TBuffer* buffer = nullptr;
  const bool result =
      FIndexFile->GetBuffer(DataCursor, IndexPos, PageNumber, false, kDirectionNone, buffer);
  Page = static_cast<TPage*>(buffer);
  return result;
}

std::unique_ptr<TPage> TDataTable::CreatePage(uint8_t IndexPos) {
  auto page = std::make_unique<TPage>(*FIndexFile);
  page->Initialize(IndexPos);
  return page;
}

// Follows the pattern of GetPage, but the BLOB file has a single position, 0, and the caller
// chooses the read-ahead and its direction.
bool TDataTable::GetBlock(TBufferCursor* DataCursor, int32_t BlockNumber, bool ReadAhead,
                          uint8_t Direction, TBlock*& Block) {
  TBuffer* buffer = nullptr;
  const bool result =
      FBlobFile->GetBuffer(DataCursor, 0, BlockNumber, ReadAhead, Direction, buffer);
  Block = static_cast<TBlock*>(buffer);
  return result;
}

// --- Orderings ---

int CompareDataTableName(const TDataTable& Table, std::string_view Name) {
  // Blanks around either name and differences of case do not count, so names that differ only in
  // those compare as equal.
  return CompareTextInsensitive(platform::Trim(Table.FTableName), platform::Trim(Name));
}

int CompareDataTableIDs(const TDataTable& Left, const TDataTable& Right) {
  const TDataTableLocks* left = Left.DataTableLocks();
  const TDataTableLocks* right = Right.DataTableLocks();
  // Tables without a lock entry, such as exclusive ones, sort before all others and are equal
  // among themselves, which keeps the ordering consistent.
  if (left == nullptr || right == nullptr) {
    if (left == right) return 0;
    return left == nullptr ? -1 : 1;
  }
  if (left->TableID() == right->TableID()) return 0;
  // The IDs are compared rather than subtracted, so no difference can overflow and turn the order
  // round.
  return left->TableID() < right->TableID() ? -1 : 1;
}

}  // namespace arca
