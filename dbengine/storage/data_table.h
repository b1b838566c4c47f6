// TDataTable: one table of one open database folder, shared by every cursor of that folder's
// TDataDirectory on that table.
//
// It owns the table's three files (data, index and BLOB file), opens, creates, closes, deletes,
// renames and empties them together, keeps the table's use counts, holds its lock state
// (TTableLocks) and transaction flag, detects changes made by other sessions and processes,
// flushes, and hands the cursor every header value, definition and buffer it needs. The directory
// creates and frees it; cursors reach it through the directory. All calls come from the thread of
// the owning session.
//
// File names. Table N of folder D (ending in the path delimiter) has the files D + N with its data
// extension replaced by the file's extension (N without the data extension gets it appended): the
// engine's data, index and BLOB extensions, or its temporary ones for a temporary table.
//
// Change detection. The caches are per table object, so every lock that starts a new view of the
// table runs PerformChangeDetection (a transaction start or a write lock only while the folder's
// change counter does not show the files unchanged: DetectTransactionChanges, CountBeforeWrite
// of table_locks.h). The data file's header is the
// table's change signal: it is rewritten whenever any file of the table was written, and a change
// shows as another update stamp or another time of the last header write.
//
// The index file. A missing index file is recreated empty (MissingIndex); an index file that
// exists but cannot be read raises ARCA_INDEXCORRUPT and is left as it is; a table opened for
// repair keeps it closed instead (UnreadableIndex) until ReplaceUnreadableIndex.
//
// Errors name the table by ProperTableName and the folder by ProperDataDirectoryName.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/storage/change_counters.h"
#include "dbengine/storage/table_locks.h"
#include "dbengine/storage/tablefiles/blob_file.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/tablefiles/index_file.h"
#include "dbengine/storage/tablefiles/index_page.h"

namespace arca {

class TBufferCursor;
class TCommitJournal;
class TDataCursor;
class TDataDirectory;
class TDataPassword;
class TDataSession;

class TDataTable final : public TIndexFileOwner, public TTableLocksOwner, public TTableLocks {
 public:
  // The password object for the directory's session, the lock state and the three (closed) file
  // objects. Nothing is opened.
  explicit TDataTable(TDataDirectory& DataDirectory);
  // Closes the table for good, whatever its use count (an exclusive table is flushed, a
  // temporary one drops its buffers), and frees its files. A failure of that close cannot be
  // raised here: the files are then closed without being flushed.
  ~TDataTable();
  TDataTable(const TDataTable&) = delete;
  TDataTable& operator=(const TDataTable&) = delete;

  // --- Life cycle ---
  // Names and flags of the three files: names as above; exclusive and read-only as the table's;
  // in memory for the in-memory database; temporary as the table's when UseTemporaryFlag is set.
  // The index file of a result set on disk keeps all its pages in its cache.
  void AssignTableParams(bool UseTemporaryFlag, bool IsResultSet);
  // Counts one use (unless SystemOpen) and, when not open yet, opens the files: the data file, the
  // index file (recreated empty when missing) and the BLOB file when the table has BLOB fields;
  // takes the read-only state from them, the lock-file entry (none for an exclusive or marked
  // read-only table), and reads the headers again under the table's read lock, checking them when
  // DoHeaderChecks is set. A failure closes what was opened, gives the use back and propagates.
  // With SalvageIndex an index file that exists but cannot be opened stays closed, its error in
  // UnreadableIndex.
  void OpenTable(bool SystemOpen, bool DoHeaderChecks, bool SalvageIndex = false);
  // Gives one use back (unless SystemClose). With the last use, outside a transaction: flushes an
  // exclusive writable table (a temporary one closed with FreeIfTemporary drops its buffers
  // instead), releases every lock and closes the files, unless the folder keeps its shared tables
  // open. Nothing when not open.
  void CloseTable(bool FreeIfTemporary, bool SystemClose);
  // Creates the three files of a new table (the BLOB file only with BLOB fields) and writes their
  // headers and definitions: the primary index from slot 0, IndexCount secondary indexes from
  // slots 1 .. IndexCount and the full-text slot 31 of IndexDefinitions. An encrypted table's
  // password joins the session's passwords. LastAutoIncID -1 is stored as 0. Counts one use and
  // leaves the table open. In a journaled folder (not for a temporary table) the files are made
  // under a free name of the folder and put in place with one file swap (file_swap.h), which also
  // removes a BLOB file the new table does not have, so that a crash leaves either the whole new
  // table or what was there before. A failure deletes the files this call created and propagates.
  void CreateTable(int32_t LocaleID, uint16_t UserMajorVersion, uint16_t UserMinorVersion,
                   bool UseTemporaryFlag, bool IsResultSet,
                   const std::array<TIndexDefinition, kMaxIndexDefinitions>& IndexDefinitions,
                   uint8_t IndexCount, const TFieldDefinition* FieldDefinitions,
                   uint16_t FieldCount, int32_t LastAutoIncID, int32_t BlobBlockSize,
                   int32_t IndexPageSize, std::string_view Description, std::string_view Password,
                   bool Encrypted);
  // Deletes the data file (ARCA_OSENOENT when missing) and the index and BLOB files that exist, as
  // one file swap (file_swap.h). The table must be closed.
  void DeleteTable();
  // Renames each existing file of the closed table to NewDirectory's path + NewName's file name
  // with its extension (its backup extension with BackupExtensions, replacing a backup file of
  // that name; without them a file in the way raises ARCA_OSEACCES before anything moves), as one
  // file swap (file_swap.h). Files move between folders this way.
  void RenameTable(TDataDirectory& NewDirectory, std::string_view NewName, bool BackupExtensions);
  // Cuts every open file back to its header, resets the header counters and drops the caches.
  void EmptyTable();
  // Empties the table in memory: the header counters reset and the caches dropped, the files
  // keep their length until the next flush cuts them to the blocks then in use. For a table no
  // other session opens; the rows written before that flush overwrite the old rows' space.
  void EmptyKeepingFiles();
  // The same for the index file only; the cut file and its cleared header are written as one
  // flush (commit_journal.h).
  void EmptyIndex();
  // Flushes, then copies the index file to TempDirectory's path + the table name with the index
  // backup extension.
  void InternalBackupIndex(TDataDirectory& TempDirectory);
  // Unless RemoveOnly, copies that backup over the index file as one flush (commit_journal.h).
  // Then deletes the backup
  // (RemoveBackup) or, when TempDirectory is not the table's own folder, moves it into the table's
  // folder.
  void InternalRestoreIndex(TDataDirectory& TempDirectory, bool RemoveOnly, bool RemoveBackup);

  // Opens by cursors not yet closed (system opens do not count), and the client opens among them.
  // Neither goes below 0.
  void IncUseCount();
  void DecUseCount();
  void IncClientUseCount();
  void DecClientUseCount();

  // --- Buffers and change detection ---
  // True when another session or process changed the table since this one last read its
  // headers; the caches of the three files are then dropped and their headers read again. Under
  // the write region this table took, skipped (false) when the change counter had, before this
  // write began, the settled value at which this table last knew its files.
  bool PerformChangeDetection() override;
  // After its own write under the region: the files are known at the counter's end value when
  // they were known at its start.
  void WriteRegionReleased(uint64_t CountBefore, uint64_t CountAfter) override;
  // Change detection under the table's transaction byte (held by every writer of the table while
  // it writes): skipped when the folder's trusted change counter (change_counters.h) still has
  // the settled value at which this table last knew its files, since then nobody wrote them and
  // no writer was killed while writing (that leaves the counter odd).
  void DetectTransactionChanges(TDataTableLocks& Entry);
  // Under the transaction byte, after detection or this table's own successful commit: the
  // caches and headers match the files at the counter's present value (none when it is odd).
  void NoteFilesKnown(TDataTableLocks& Entry);
  // Writes every dirty buffer, header and definition of the open files (nothing for a read-only
  // table), forcing the headers asked for, as one unit through the folder's commit journal
  // (commit_journal.h; a failure leaves the files as they were). A file that wrote anything is
  // synced when the session's JournalSync, ForceOSFlush or ForceBufferFlush is set. The data
  // header is rewritten whenever the index or BLOB header was, since it is the table's change
  // signal. Inside a transaction only the stamps of the forced headers are raised.
  void FlushBuffers(bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader,
                    bool ForceBlobHeader, bool ForceOSFlush);
  // Raises the update stamp of each open file whose flag is set (the BLOB file only with BLOB
  // fields).
  void UpdateHeaderStamps(bool Data, bool Index, bool Blob);
  // Drops every cached buffer of the open files without writing it; shrinks the caches, reads the
  // headers and the index definitions again as asked.
  void FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexDefinitions);
  // Flushes the open files to the system; nothing for a read-only table or when the session
  // flushes every write already.
  void FlushOSBuffers();

  // --- Transactions (transactions.cpp) ---
  // The table joins its directory's transaction: nothing for a read-only or closed table or one
  // in a transaction already. An exclusive table first writes its caches, so a rollback drops
  // only the transaction's changes. In a restricted transaction the table takes its transaction
  // byte (ARCA_TRANSLOCK when out of retries) and, when it took it, runs change detection
  // (DetectTransactionChanges); in a whole-database transaction the database lock covers the byte
  // and only change detection runs.
  // A table without a lock-file entry takes nothing. From then on its files write nothing: a full
  // cache grows, and FlushBuffers only raises the header stamps asked for.
  void StartTransaction();
  // Writes the transaction's changes: in a restricted transaction under the table's write region
  // (ARCA_WRITELOCK leaves the table in the transaction, its changes still cached), in a
  // whole-database one under the directory's transaction-write lock, which the directory holds.
  // The system flush follows ForceFlush. With ReleaseLocks the table leaves the transaction, gives
  // back its transaction byte (restricted) and releases the record and table locks whose release
  // was deferred; a failure while writing is raised after that, with the table out of the
  // transaction. Without ReleaseLocks it stays in the transaction with all its locks. The changes
  // reach the files as one unit (commit_journal.h); when writing fails nothing of them does, and
  // the caches are dropped so that the table reads its files again. Nothing for a read-only table
  // or one not in a transaction.
  void CommitTransaction(bool ForceFlush, bool ReleaseLocks);
  // The steps of CommitTransaction, for a directory that commits all its tables in one flush
  // scope (commit_journal.h). BeginCommit takes the write region in a restricted transaction
  // (ARCA_WRITELOCK leaves everything as it was) and tells whether the table commits at all;
  // CancelCommit gives the region back when another table could not be locked. WriteCommit
  // writes the changes into the open scope. EndCommit releases as CommitTransaction does; every
  // step runs and the first failure is kept in Failure.
  bool BeginCommit();
  void CancelCommit() noexcept;
  void WriteCommit(bool ForceFlush, bool ReleaseLocks);
  void EndCommit(bool ReleaseLocks, std::exception_ptr& Failure);
  // Drops every cached change and reads the headers back from the files, releases the deferred
  // locks and (restricted) the transaction byte; every step runs and the first failure is raised
  // afterwards. Nothing for a read-only table or one not in a transaction.
  void RollbackTransaction();

  // --- Headers ---
  void ReadHeaders();
  // The header checks of the data file, of the index file unless it was recreated, and of the
  // BLOB file with BLOB fields.
  void CheckHeaders();
  // RepairHeader of each file, logging to RepairLog (the cursor; may be null); a table without
  // BLOB fields has a valid BLOB file. True when all three were valid.
  // An index file left closed (UnreadableIndex) is invalid and not looked at.
  bool RepairHeaders(TRepairLog* RepairLog, bool VerifyOnly, bool& DataValid, bool& IndexValid,
                     bool& BlobValid);
  // The message of the error that kept the index file closed; empty when it is open.
  const std::string& UnreadableIndex() const { return FUnreadableIndex; }
  // What ReplaceUnreadableIndex could keep of the old index file.
  struct TIndexSalvage {
    // Where the old file now is (the table's name with the index backup extension).
    std::string KeptAs;
    // The definitions area could be read; the primary slot's definition was usable.
    bool DefinitionsRead = false;
    bool PrimaryRead = false;
  };
  // Reads what definitions it can from the index file that UnreadableIndex kept closed, writes a
  // new index file with those definitions (slot 0 the automatic primary index when its own cannot
  // be read) and no pages under a free name, and moves the damaged file aside and the new one in
  // its place with one journaled swap: a crash leaves one of the two as the index file. The
  // indexes are then to be rebuilt from the records.
  TIndexSalvage ReplaceUnreadableIndex();
  // ClearHeader (or ClearHeaderKeepingBlocks) of each open file (the BLOB file only with BLOB
  // fields).
  void ClearHeaders(bool KeepBlocks = false);
  void ClearIndexHeader();
  // The data header fields that altering a table sets; an encrypted table's password joins the
  // session's passwords and gives the digest (16 zero bytes when not encrypted).
  void UpdateDataHeader(int32_t LocaleID, uint16_t UserMajorVersion, uint16_t UserMinorVersion,
                        bool Encrypted, std::string_view Password, std::string_view Description,
                        int32_t IndexPageSize, int32_t BlobBlockSize, int32_t LastAutoIncID);
  void GetDataHeader(TDataHeader& Header) const { FDataFile->GetHeader(Header); }
  void GetIndexHeader(TIndexHeader& Header) const { FIndexFile->GetHeader(Header); }
  void GetBlobHeader(TBlobHeader& Header) const { FBlobFile->GetHeader(Header); }

  // --- Passwords and cipher ---
  // Finds the session password whose digest the encrypted data file carries, asking the
  // session's password callback while none fits; ARCA_NOTSUFFTABLERIGHTS when it gives up.
  void VerifyDigest(const TMD5Digest& Digest) override;
  // The session password that Digest identifies, copied into the table's password; null when
  // none.
  TDataPassword* CheckForDigest(const TMD5Digest& Digest);
  // The digest to store for Password: its MD5 digest enciphered with its own cipher. The password
  // must be one of the session's (or be given by the password callback); ARCA_NOTSUFFTABLERIGHTS
  // otherwise.
  void GetDigestForPassword(std::string_view Password, TMD5Digest& Digest);
  bool AskForPassword();
  // The session password of that text, copied into the table's password; null when none.
  TDataPassword* GetDataPassword(std::string_view Password);
  // The engine's cipher with the table's password, in place.
  void Encrypt(void* Buffer, int32_t Size) override;
  void Decrypt(void* Buffer, int32_t Size) override;

  // --- Properties ---
  TDataDirectory& DataDirectory() const { return *FDataDirectory; }
  TDataSession& DataSession() const;
  TDataEngine& DataEngine() const override;
  std::string ProperDataDirectoryName() const override;
  TDataFile& DataFile() override { return *FDataFile; }
  TIndexFile& IndexFile() { return *FIndexFile; }
  TBlobFile& BlobFile() { return *FBlobFile; }
  uint16_t UseCount() const { return FUseCount; }
  uint16_t ClientUseCount() const { return FClientUseCount; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  std::string TableName() const override { return FTableName; }
  void SetTableName(std::string_view Value) { FTableName = Value; }
  const std::string& ErrorTableName() const { return FErrorTableName; }
  void SetErrorTableName(std::string_view Value) { FErrorTableName = Value; }
  std::string ProperTableName() const override {
    return FErrorTableName.empty() ? FTableName : FErrorTableName;
  }
  bool IsOpen() const { return FIsOpen; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool MissingIndex() const { return FMissingIndex; }
  // Whether a failed flush leaves the files as they were: its writes go through the folder's
  // commit journal (not for the in-memory database, a read-only folder or a temporary table).
  bool FlushesJournaled() const;
  // After the primary index was rebuilt from the records.
  void ClearMissingIndex() { FMissingIndex = false; }
  bool InTransaction() const override { return FInTransaction; }
  bool WrittenTo() const override { return FWrittenTo; }
  void SetWrittenTo(bool Value) override { FWrittenTo = Value; }
  TDataPassword& DataPassword() const { return *FDataPassword; }
  // The text of the table's password, empty when none.
  const std::string& Password() const;

  // The folder's commit journal (commit_journal.h); null for the in-memory database.
  TCommitJournal* CommitJournal() const;
  // The end of a flush scope that took this table's writes. After a failure nothing of them
  // reached the files: with KeepChanges the blocks written into the scope are queued again (an
  // exclusive table's flush), otherwise the caches are dropped and the headers read again.
  void EndFlushScope(bool Failed, bool KeepChanges) noexcept;
  // The owning session's settings.
  bool JournalSync() const;
  bool ForceBufferFlush() const override;
  bool StrictChangeDetection() const override;
  uint8_t LockRetries() const override;
  uint16_t LockWait() const override;

  // --- Data file header and definitions ---
  int32_t RecordCount() const { return FDataFile->RecordCount(); }
  void SetRecordCount(int32_t Value) { FDataFile->SetRecordCount(Value); }
  void IncRecordCount() { FDataFile->IncRecordCount(); }
  void DecRecordCount() { FDataFile->DecRecordCount(); }
  uint16_t FieldCount() const { return FDataFile->FieldCount(); }
  uint16_t BlobFieldCount() const { return FDataFile->BlobFieldCount(); }
  int32_t BlobBlockSize() const override { return FDataFile->BlobBlockSize(); }
  int32_t IndexPageSize() const override { return FDataFile->IndexPageSize(); }
  int32_t LocaleID() const { return FDataFile->LocaleID(); }
  uint16_t UserMajorVersion() const { return FDataFile->UserMajorVersion(); }
  uint16_t UserMinorVersion() const { return FDataFile->UserMinorVersion(); }
  uint8_t VersionNum() const { return FDataFile->VersionNum(); }
  const std::string& Description() const { return FDataFile->Description(); }
  double LastUpdated() const { return FDataFile->LastUpdated(); }
  bool Encrypted() const override { return FDataFile->Encrypted(); }
  TFieldDefinition* GetFieldDefinitionByPos(int16_t FieldIndex) {
    return FDataFile->GetFieldDefinitionByPos(FieldIndex);
  }
  bool UpdateFieldDefinitionByPos(int16_t FieldIndex, const TFieldDefinition& Definition) {
    return FDataFile->UpdateFieldDefinitionByPos(FieldIndex, Definition);
  }
  TFieldDefinition* GetFieldDefinitionByNumber(int16_t FieldNum) override {
    return FDataFile->GetFieldDefinitionByNumber(FieldNum);
  }
  TFieldDefinition* GetFieldDefinitionByName(std::string_view NameOfField) {
    return FDataFile->GetFieldDefinitionByName(NameOfField);
  }
  int16_t GetFieldNumber(std::string_view NameOfField) {
    return FDataFile->GetFieldNumber(NameOfField);
  }
  int32_t GetLastRecordID() const { return FDataFile->GetLastRecordID(); }
  void SetLastRecordID(int32_t Value) { FDataFile->SetLastRecordID(Value); }
  int32_t GetNextRecordID() { return FDataFile->GetNextRecordID(); }
  int32_t GetLastAutoIncID() const { return FDataFile->GetLastAutoIncID(); }
  void SetLastAutoIncID(int32_t Value) { FDataFile->SetLastAutoIncID(Value); }
  int32_t GetLastBlobSignature() const { return FDataFile->GetLastBlobSignature(); }
  void SetLastBlobSignature(int32_t Value) { FDataFile->SetLastBlobSignature(Value); }
  int32_t GetNextBlobSignature() { return FDataFile->GetNextBlobSignature(); }
  int32_t GetNextFreeRecordNumber() const { return FDataFile->GetNextFreeRecordNumber(); }
  void SetNextFreeRecordNumber(int32_t Value) { FDataFile->SetNextFreeRecordNumber(Value); }

  // --- Data file buffers ---
  // The cached record slot, held until PutRecord. False with Record null when lazy change
  // detection found the table changed: the caller starts its step again.
  bool GetRecord(TBufferCursor* DataCursor, int32_t RecordNumber, bool ReadAhead, uint8_t Direction,
                 TRecord*& Record) {
    TBuffer* buffer = nullptr;
    const bool result =
        FDataFile->GetBuffer(DataCursor, 0, RecordNumber, ReadAhead, Direction, buffer);
    Record = static_cast<TRecord*>(buffer);
    return result;
  }
  void PutRecord(TRecord* Record) { FDataFile->PutBuffer(Record); }
  // A record buffer of the data file's size, zero-filled, outside the cache.
  std::unique_ptr<TRecord> CreateRecord();

  // --- Index file ---
  uint8_t IndexCount() const { return FIndexFile->IndexCount(); }
  void SetIndexCount(uint8_t Value) { FIndexFile->SetIndexCount(Value); }
  bool AutoPrimaryIndex() const { return FIndexFile->AutoPrimaryIndex(); }
  const TIndexDefinition& GetIndexDefinition(uint8_t IndexPos) const {
    return FIndexFile->GetIndexDefinition(IndexPos);
  }
  void SetIndexDefinition(uint8_t IndexPos, const TIndexDefinition& Definition) {
    FIndexFile->SetIndexDefinition(IndexPos, Definition);
  }
  void UpdateIndexDefinition(uint8_t IndexPos, const TIndexDefinition& Definition) {
    FIndexFile->UpdateIndexDefinition(IndexPos, Definition);
  }
  bool IndexExists(const std::string& NewName) const { return FIndexFile->IndexExists(NewName); }
  void AddPrimaryIndex(const TIndexDefinition& Definition) {
    FIndexFile->AddPrimaryIndex(Definition);
  }
  void AddSecondaryIndex(const TIndexDefinition& Definition) {
    FIndexFile->AddSecondaryIndex(Definition);
  }
  void DeleteIndex(uint8_t IndexPos, bool AdjustIndexDefinitions) {
    FIndexFile->DeleteIndex(IndexPos, AdjustIndexDefinitions);
  }
  int32_t GetRootPageNumber(uint8_t IndexPos) const {
    return FIndexFile->GetRootPageNumber(IndexPos);
  }
  void SetRootPageNumber(uint8_t IndexPos, int32_t Value) {
    FIndexFile->SetRootPageNumber(IndexPos, Value);
  }
  int32_t GetDataRootPageNumber(uint8_t IndexPos) const {
    return FIndexFile->GetDataRootPageNumber(IndexPos);
  }
  void SetDataRootPageNumber(uint8_t IndexPos, int32_t Value) {
    FIndexFile->SetDataRootPageNumber(IndexPos, Value);
  }
  int32_t GetNextFreePageNumber() const { return FIndexFile->GetNextFreePageNumber(); }
  void SetNextFreePageNumber(int32_t Value) { FIndexFile->SetNextFreePageNumber(Value); }

  // --- Index file buffers (pages are read without read-ahead) ---
  bool GetPage(TBufferCursor* DataCursor, uint8_t IndexPos, int32_t PageNumber, TPage*& Page);
  void PutPage(TPage* Page) { FIndexFile->PutBuffer(Page); }
  // A page buffer initialised for the index of that slot, outside the cache.
  std::unique_ptr<TPage> CreatePage(uint8_t IndexPos);

  // --- BLOB file (only for a table with BLOB fields) ---
  int32_t GetNextFreeBlockNumber() const { return FBlobFile->GetNextFreeBlockNumber(); }
  void SetNextFreeBlockNumber(int32_t Value) { FBlobFile->SetNextFreeBlockNumber(Value); }
  bool GetBlock(TBufferCursor* DataCursor, int32_t BlockNumber, bool ReadAhead, uint8_t Direction,
                TBlock*& Block);
  void PutBlock(TBlock* Block) { FBlobFile->PutBuffer(Block); }

  // --- The buffered files' own figures (the BLOB ones 0 without BLOB fields) ---
  // The file classes are final: these calls go straight to their header fields.
  int32_t RecordSize() { return FDataFile->GetIOBlockSize(); }
  int32_t RecordBufferSize() { return FDataFile->GetBufferSize(); }
  int32_t IndexPageBufferSize() { return FIndexFile->GetBufferSize(); }
  int32_t BlobBlockBufferSize() { return HasBlobs() ? FBlobFile->GetBufferSize() : 0; }
  int32_t PhysicalRecordsUsed() { return FDataFile->GetIOBlocksUsed(); }
  int32_t PhysicalPagesUsed() { return FIndexFile->GetIOBlocksUsed(); }
  int32_t PhysicalBlocksUsed() { return HasBlobs() ? FBlobFile->GetIOBlocksUsed() : 0; }
  int32_t LastDataUpdateStamp() { return FDataFile->GetLastUpdateStamp(); }
  int32_t LastIndexUpdateStamp() { return FIndexFile->GetLastUpdateStamp(); }
  int32_t LastBlobUpdateStamp() { return HasBlobs() ? FBlobFile->GetLastUpdateStamp() : 0; }
  int32_t DataCacheHits() const { return FDataFile->CacheHits(); }
  int32_t DataCacheMisses() const { return FDataFile->CacheMisses(); }
  int32_t DataReads() const { return FDataFile->Reads(); }
  int32_t DataWrites() const { return FDataFile->Writes(); }
  int32_t IndexCacheHits() const { return FIndexFile->CacheHits(); }
  int32_t IndexCacheMisses() const { return FIndexFile->CacheMisses(); }
  int32_t IndexReads() const { return FIndexFile->Reads(); }
  int32_t IndexWrites() const { return FIndexFile->Writes(); }
  int32_t BlobCacheHits() const { return FBlobFile->CacheHits(); }
  int32_t BlobCacheMisses() const { return FBlobFile->CacheMisses(); }
  int32_t BlobReads() const { return FBlobFile->Reads(); }
  int32_t BlobWrites() const { return FBlobFile->Writes(); }
  int64_t DataFileSize() { return FDataFile->FileSize(); }
  int64_t IndexFileSize() { return FIndexFile->FileSize(); }
  int64_t BlobFileSize() { return HasBlobs() ? FBlobFile->FileSize() : 0; }

 private:
  friend int CompareDataTableName(const TDataTable& Table, std::string_view Name);

  bool HasBlobs() const { return FDataFile->BlobFieldCount() > 0; }
  // The change detection itself: recovers a hot journal, compares the data header with the file's
  // and drops the caches on a change.
  bool DetectChanges();
  // The file name of this table in Directory with the given extension.
  std::string TableFileName(const std::string& Directory, const std::string& Extension) const;
  // Opens the index file; a missing one is recreated with the default definitions.
  void OpenIndexFile(bool SalvageIndex);
  // Creates the index file anew holding only the automatic primary index and the empty
  // full-text slot, and opens it.
  void RecreateIndexFile();
  // The swap of CreateTable: closes Files, renames the Created ones to FinalNames (removing a
  // BLOB file left of a replaced table), clears Created and opens the files under the final names.
  void SwapInCreatedFiles(const std::array<TBufferedFile*, 3>& Files, std::array<bool, 3>& Created,
                          const std::array<std::string, 3>& FinalNames);
  // The bytes of the raw copy in Backup (closed) replace the index file's, inside a flush scope.
  void RestoreIndexFrom(TEngineFile& Backup);
  // Closes the open files without flushing them and resets the per-open state.
  void CloseFiles() noexcept;
  // HoldWrites of the three files.
  void SetHoldWrites(bool Value);
  // The digest stored for an encrypted table, 16 zero bytes otherwise.
  TMD5Digest DigestFor(bool Encrypted, std::string_view Password);
  // Flushes one file's dirty buffers, its header (forced when asked or when buffers were written)
  // and, for the data and index files, its definitions; true when its header was written.
  bool FlushFile(TBufferedFile& File, bool ForceHeader, bool ForceOSFlush, bool AdjustBuffers,
                 bool& Wrote);
  [[noreturn]] void RaiseError(TEngineErrorCode ErrorCode) const;
  // Raises the code a negative registry result carries; nothing for a result >= 0.
  void CheckResult(int32_t Result) const;

  TDataDirectory* FDataDirectory;
  uint16_t FUseCount = 0;
  uint16_t FClientUseCount = 0;
  std::string FTableName;
  std::string FErrorTableName;
  bool FIsOpen = false;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FTemporary = false;
  bool FMissingIndex = false;
  std::string FUnreadableIndex;
  bool FInTransaction = false;
  bool FWrittenTo = false;
  // The change counter's value at which the caches and headers last matched the files
  // (NoteFilesKnown); kNotSeen when not known.
  uint64_t FKnownChangeCount = TChangeCounters::kNotSeen;
  std::unique_ptr<TDataPassword> FDataPassword;
  std::unique_ptr<TDataFile> FDataFile;
  std::unique_ptr<TIndexFile> FIndexFile;
  std::unique_ptr<TBlobFile> FBlobFile;
};

// The order of a directory's table list: the table's name and Name, both trimmed of blanks,
// through CompareTextInsensitive. -1, 0 or 1.
int CompareDataTableName(const TDataTable& Table, std::string_view Name);
// The order in which the tables of a restricted transaction are locked: by the table ID of their
// lock-file entries, a table without one first (two without are equal). -1, 0 or 1.
int CompareDataTableIDs(const TDataTable& Left, const TDataTable& Right);

}  // namespace arca
