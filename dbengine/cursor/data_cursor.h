// TDataCursor: the engine's view of one table through one open handle.
//
// A cursor belongs to one database folder (TDataDirectory), which frees the cursors still
// registered when it goes. Opening it opens the shared table (TDataTable) through the folder, or
// adds a use to the table already open there; closing gives that use back. Several cursors of the
// same or of other sessions share a table's files; each keeps its own position, active index,
// range, record buffers, full-text parameters and callbacks.
//
// Change detection. The cursor remembers the update stamps of the table's three file headers as
// it last saw them. A read-type operation starts with BeginRead: under the session's strict change
// detection it takes the table's read lock, which re-reads the headers; otherwise it compares the
// stamps, and the buffer cache takes the read lock on its first miss (ReadLockTableIfShared). A
// read of a page, record or block that reports false found the table changed by another session:
// the caches were dropped and the caller starts its walk again from the root. Exclusive and
// marked read-only cursors take no table locks and see no changes from outside.
//
// Record buffers. Field values are read and written through spans of a record buffer in the
// table's layout: the 25-byte record header (status, record number, RecordID, RecordHash), then
// per field a null-flag byte (1 has a value) and DataSize value bytes at the field's Offset. Every
// access checks the field number and that the field lies inside the buffer given.
//
// Bookmarks. In physical order the 4-byte record slot number; in index order the current key of
// the active index (KeySize bytes, with the RecordID of a non-unique index).
//
// A cursor is used by one thread at a time. Errors name the folder by ProperDataDirectoryName and
// the table by ProperTableName (field lookups by TableName).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/cursor/index_page_access.h"
#include "dbengine/cursor/key_compare.h"
#include "dbengine/storage/buffer_cursor.h"
#include "dbengine/storage/char_classes.h"
#include "dbengine/storage/data_bitmap.h"
#include "dbengine/storage/data_cursor_base.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/data_locale.h"
#include "dbengine/storage/engine_error_codes.h"
#include "dbengine/storage/field_definition.h"
#include "dbengine/storage/handle_objects.h"
#include "dbengine/storage/index_definition.h"
#include "dbengine/storage/locale_string_list.h"

namespace platform {
class TStringList;
}

namespace arca {

class TBlock;
class TCallbackObject;
class TDataTable;
class TPage;
class TRecord;

// Progress of a maintenance operation in percent, and the notice that an operation would lose
// data: the cause (0 unknown, 1 key violation, 2 validity check, 3 field deletion, 4 field
// conversion) and its context; the callback may clear Continue and set StopAsking.
using pProgressCallback = bool (*)(void* ClientData, uint16_t PercentDone);
using pDataLostCallback = bool (*)(void* ClientData, uint8_t Cause, std::string_view Context,
                                   bool& Continue, bool& StopAsking);

class TDataCursor : public THandleObject, public TDataCursorBase, public TBufferCursor {
 public:
  // BLOB field references and signatures in a record buffer: the 4-byte reference after the
  // null-flag byte (>= 0 the first block, < 0 a negated open BLOB handle), then the signature.
  static constexpr int32_t kBlobReferenceSize = 4;
  static constexpr int32_t kBlobSignatureOffset = 5;
  // The bookmark of physical order: a record slot number.
  static constexpr uint16_t kPhysicalBookmarkSize = 4;

  // ======================================================================================
  // Life cycle (data_cursor.cpp)
  // ======================================================================================

  // A closed cursor of Owner, registered with it. NoRemoteCall has no effect.
  explicit TDataCursor(TDataDirectory& Owner, bool NoRemoteCall = false);
  // Unregisters from the folder and resets; failures of the close are dropped.
  ~TDataCursor() override;

  // Closes the cursor (a temporary table whose last cursor closes is dropped) and frees what the
  // cursor holds. The cursor can be opened again.
  void Reset() override;
  // Opens the cursor on TableName with the mode flags set beforehand; nothing when open. With
  // InitializeOnly the shared table is the one given to SetDataTable by the code that created it.
  // The folder's failures leave the cursor closed; a later failure closes it again (releasing the
  // shared table) and propagates.
  void OpenCursor(bool NoRemoteCall, bool InitializeOnly);
  // Closes the cursor; nothing when closed. Writes full-text parameters that were set, then gives
  // the shared table back (FreeIfTemporary: the last close of a temporary table drops it). Every
  // step runs and every resource is released also when one of them fails; the first failure is
  // raised afterwards, with the cursor closed.
  void CloseCursor(bool FreeIfTemporary);
  // The shared table that the next OpenCursor with InitializeOnly takes over; the cursor must be
  // closed (ARCA_TABLEOPEN).
  void SetDataTable(TDataTable* Value);

  // Each callback that is set gets NewClientData as its client data.
  void CheckCallbacks(void* NewClientData) override;

  // ======================================================================================
  // Names (data_cursor.cpp)
  // ======================================================================================

  const std::string& TableName() const { return FTableName; }
  // The file-name part of Value without the data extension, at most 60 characters; only while
  // closed (ARCA_TABLEOPEN).
  void SetTableName(std::string_view Value);
  const std::string& ErrorTableName() const { return FErrorTableName; }
  // Normalised as SetTableName; also while open.
  void SetErrorTableName(std::string_view Value);
  const std::string& ProperTableName() const {
    return FErrorTableName.empty() ? FTableName : FErrorTableName;
  }
  std::string ProperDataDirectoryName() const;

  // ======================================================================================
  // Change detection and read locks (data_cursor.cpp)
  // ======================================================================================

  // False for an exclusive or marked read-only cursor; else true when a file header's update
  // stamp differs from the one the cursor last saw.
  bool PerformChangeDetection();
  // Takes the table's current stamps as the cursor's own.
  void SynchLastUpdateStamps();
  // Unless NoCursorChangeDetection: when PerformChangeDetection finds a change, takes the stamps.
  void CheckForChanges();
  // Starts a read-type operation: the read lock under strict change detection, else
  // CheckForChanges. The operation ends with ReadUnlockTable, also on failure (TReadScope).
  void BeginRead();
  // The table's read lock, taking the stamps when the lock or the stamp comparison shows a change;
  // nothing for an exclusive or marked read-only cursor.
  void ReadLockTable();
  // Releases the table's read lock when held; nothing for an exclusive or marked read-only cursor.
  void ReadUnlockTable();

  // BeginRead for its lifetime, ReadUnlockTable when it goes.
  class TReadScope {
   public:
    explicit TReadScope(TDataCursor& Cursor);
    ~TReadScope();
    TReadScope(const TReadScope&) = delete;
    TReadScope& operator=(const TReadScope&) = delete;

   private:
    TDataCursor& FCursor;
  };

  // ======================================================================================
  // Header properties of the open table (data_cursor.cpp). A closed cursor raises
  // std::logic_error: reading the header of a closed table is the header-read routine's.
  // ======================================================================================

  int32_t LastRecordID() const;
  void SetLastRecordID(int32_t Value);
  // Advances the header's counter and returns it.
  int32_t NextRecordID();
  int32_t LastAutoIncID() const;
  void SetLastAutoIncID(int32_t Value);
  int32_t LastBlobSignature() const;
  void SetLastBlobSignature(int32_t Value);
  int32_t NextBlobSignature();
  int32_t NextFreeRecordNumber() const;
  void SetNextFreeRecordNumber(int32_t Value);
  int32_t BlobBlockSize() const;
  // BlobBlockSize less the 18-byte block header.
  int32_t BlobBlockBufferSize() const { return BlobBlockSize() - 18; }
  int32_t IndexPageSize() const;
  // IndexPageSize less the 13-byte page header.
  int32_t IndexPageBufferSize() const { return IndexPageSize() - 13; }
  int32_t LocaleID() const;
  uint16_t UserMajorVersion() const;
  uint16_t UserMinorVersion() const;
  // The format version as text ("4.00").
  std::string VersionNum() const;

  // ======================================================================================
  // Properties
  // ======================================================================================

  bool IsOpen() const { return FIsOpen; }
  TDataDirectory& DataDirectory() const { return *FDataDirectory; }
  TDataTable* DataTable() const { return FDataTable; }
  TDataEngine& DataEngine() const { return FDataDirectory->DataEngine(); }
  TRecord* CurrentRecord() const { return FCurrentRecord.get(); }
  TRecord* LastRecord() const { return FLastRecord.get(); }
  TRecord* ScratchRecord() const { return FScratchRecord.get(); }
  TRecord* HashRecord() const { return FHashRecord.get(); }
  TPage* CurrentPage() const { return FCurrentPage.get(); }
  uint16_t FieldCount() const { return FFieldCount; }
  uint16_t RecordSize() const { return FRecordSize; }
  bool HasValidityChecks() const { return FHasValidityChecks; }
  bool HasDefaultValues() const { return FHasDefaultValues; }
  bool HasExpressionFields() const { return FHasExpressionFields; }
  bool HasAutoIncFields() const { return FHasAutoIncFields; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool Repairing() const { return FRepairing; }
  // The session's progress step in percent.
  uint16_t ProgressPercent() const { return FDataDirectory->ProgressPercent(); }
  pLocaleCharMap CharMap() const { return FCharMap; }

  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool SystemOpen() const { return FSystemOpen; }
  void SetSystemOpen(bool Value) { FSystemOpen = Value; }
  bool CachedUpdates() const { return FCachedUpdates; }
  void SetCachedUpdates(bool Value) { FCachedUpdates = Value; }
  bool ResultSet() const { return FResultSet; }
  void SetResultSet(bool Value) { FResultSet = Value; }
  bool SourceTable() const { return FSourceTable; }
  void SetSourceTable(bool Value) { FSourceTable = Value; }
  bool AlteringStructure() const { return FAlteringStructure; }
  void SetAlteringStructure(bool Value) { FAlteringStructure = Value; }
  bool SuppressRecordIDs() const { return FSuppressRecordIDs; }
  void SetSuppressRecordIDs(bool Value) { FSuppressRecordIDs = Value; }
  bool SuppressTriggers() const { return FSuppressTriggers; }
  void SetSuppressTriggers(bool Value) { FSuppressTriggers = Value; }
  bool RangeInEffect() const { return FRangeInEffect; }
  void SetRangeInEffect(bool Value) { FRangeInEffect = Value; }
  bool FiltersInEffect() const { return FFiltersInEffect; }
  void SetFiltersInEffect(bool Value) { FFiltersInEffect = Value; }
  bool IsEOF() const { return FEOF; }
  void SetIsEOF(bool Value) { FEOF = Value; }
  bool IsBOF() const { return FBOF; }
  void SetIsBOF(bool Value) { FBOF = Value; }
  int32_t RecordsToRead() const { return FRecordsToRead; }
  void SetRecordsToRead(int32_t Value) { FRecordsToRead = Value; }
  int32_t ReadAheadRecords() const { return FReadAheadRecords; }
  void SetReadAheadRecords(int32_t Value) { FReadAheadRecords = Value; }
  bool NoCursorChangeDetection() const { return FNoCursorChangeDetection; }
  void SetNoCursorChangeDetection(bool Value) { FNoCursorChangeDetection = Value; }
  // Objects the data-access layer hands to trigger and cache-error callbacks; the cursor owns them
  // and frees them on close. Storing another object hands the previous one back unfreed.
  TCallbackObject* CallbackRecordObject() const { return FCallbackRecordObject; }
  void SetCallbackRecordObject(TCallbackObject* Value) { FCallbackRecordObject = Value; }
  TCallbackObject* CacheCallbackRecordObject() const { return FCacheCallbackRecordObject; }
  void SetCacheCallbackRecordObject(TCallbackObject* Value) { FCacheCallbackRecordObject = Value; }

  // Notification callbacks: a null callback turns the notice off. Cleared on close.
  void SetSteppedProgressCallback(void* ClientData, pSteppedProgressCallback Callback) {
    FSteppedProgressClientData = ClientData;
    FSteppedProgressCallback = Callback;
  }
  void SetLogCallback(void* ClientData, pLogCallback Callback) {
    FLogClientData = ClientData;
    FLogCallback = Callback;
  }
  void SetProgressCallback(void* ClientData, pProgressCallback Callback) {
    FProgressClientData = ClientData;
    FProgressCallback = Callback;
  }
  void SetDataLostCallback(void* ClientData, pDataLostCallback Callback) {
    FDataLostClientData = ClientData;
    FDataLostCallback = Callback;
  }

  // Position: the 1-based position in the active order, the key slot of the current page, the
  // current record slot, and the sequence numbers that the range bounds.
  int32_t SequenceNumber() const { return FSequenceNumber; }
  int32_t CurKeyCounter() const { return FCurKeyCounter; }
  int32_t CurRecordNumber() const { return FCurRecordNumber; }
  int32_t BeginSequenceNumber() const { return FBeginSequenceNumber; }
  int32_t EndSequenceNumber() const { return FEndSequenceNumber; }
  int32_t FilterRecordCount() const { return FFilterRecordCount; }
  // The range's start and end keys, KeySize bytes each of the largest key's room.
  TKeyBuffer& BeginBuffer() { return FBeginBuffer; }
  TKeyBuffer& EndBuffer() { return FEndBuffer; }

  // ======================================================================================
  // Buffer cache interface and read-ahead (cursor_access.cpp)
  // ======================================================================================

  // The table's read lock without taking the stamps: true when it found the table changed
  // (every cache was dropped). False for an exclusive or marked read-only cursor.
  bool ReadLockTableIfShared() override;
  // Records to read in one run moving in Direction, at least ReadAheadRecords: in physical order
  // the visible slots ahead (CountPhysicalRun), in index order the run of consecutive record
  // numbers on the current leaf.
  int32_t GetReadAheadCount(int32_t MaxCount, uint8_t Direction) override;
  // Starting at 1 for the current record, the visible slots of the filter bitmap that follow in
  // Direction (2 backward, else forward), at most MaxCount; a gap of at most MaxCount div 4 + 2
  // invisible slots followed by a visible one is crossed.
  int32_t CountPhysicalRun(int32_t MaxCount, uint8_t Direction) const;
  // min(the block count of the next BLOB read, Count).
  int32_t LimitReadAheadBlocks(int32_t Count) override;

  // ======================================================================================
  // Pages of the active index (cursor_access.cpp). Reads report false when the table changed
  // (the caller restarts from the root). Without an active index they raise std::logic_error.
  // ======================================================================================

  // The active index's page access and keys, for its tree (index_tree.h).
  TIndexPageAccess& IndexPages();
  const TIndexKeys& IndexKeys() const { return FIndexKeys; }

  int32_t GetRootPageNumber();
  void SetRootPageNumber(int32_t Value);
  // The root, held: false with Page null and Restart clear for an empty index, with Restart set
  // when the read found the table changed. A root that is not of type 0 or 3 or holds no key
  // raises ARCA_INDEXCORRUPT.
  bool GetRootPage(TPage*& Page, bool& Restart);
  bool GetPage(int32_t PageNum, TPage*& Page);
  void PutPage(TPage* Page);
  // A free page (or a new one at the end of the file) initialised for the active index, held.
  TPage* AllocatePage();
  // Puts a held page on the free page chain; the caller still releases it.
  void DeallocatePage(TPage& Page);
  int32_t GetNextFreePageNumber();
  void SetNextFreePageNumber(int32_t Value);
  // A page object of the active index outside the cache.
  std::unique_ptr<TPage> CreatePage();

  // Pages of the full-text slot and its parameter chain.
  // Page PageNum of slot 31, held (ARCA_INDEXCORRUPT outside the pages in use, also after the
  // change check).
  bool GetTextIndexPage(int32_t PageNum, TPage*& Page);
  // A free page (or a new one) initialised for slot 31, held.
  TPage* AllocateTextParamsPage();
  int32_t GetTextParamsPageNumber();
  void SetTextParamsPageNumber(int32_t Value);
  // The chain's first page, held, read again while the read reports a change; false with Page
  // null when there is no chain. A page that is not a data page raises ARCA_INDEXCORRUPT.
  bool GetTextParamsPage(TPage*& Page);

  // ======================================================================================
  // Records and blocks (cursor_access.cpp)
  // ======================================================================================

  // Record slot RecordNum through the cache, held until PutRecord; false with Record null when the
  // read found the table changed. With StampOriginal a live record read outside cached updates
  // gets RecordNum as its number; the buffer's size becomes RecordSize. A number outside the slots
  // in use (also after the change check) raises ARCA_FILECORRUPT.
  bool GetRecord(int32_t RecordNum, bool ReadAhead, uint8_t Direction, TRecord*& Record,
                 bool StampOriginal);
  void PutRecord(TRecord* Record);
  // The head of the free record chain (or a new slot at the end), taken off the chain, held. A
  // chain that leads to a live record raises ARCA_FILECORRUPT.
  TRecord* AllocateRecord();
  // Marks a held record deleted and, unless CachedUpdates, puts its slot on the free chain.
  void DeallocateRecord(TRecord& Record);
  // A record buffer of the table's size outside the cache.
  std::unique_ptr<TRecord> CreateRecord();

  // BLOB block BlockNum through the cache, held until PutBlock; ReadAheadCount is the block count
  // that the read may take in one run. False with Block null when the table changed.
  bool GetBlock(int32_t BlockNum, bool ReadAhead, int32_t ReadAheadCount, TBlock*& Block);
  void PutBlock(TBlock* Block);
  // The head of the free block chain (or a new block at the end), taken off the chain,
  // initialised and held.
  TBlock* AllocateBlock();
  int32_t GetNextFreeBlockNumber();
  void SetNextFreeBlockNumber(int32_t Value);

  // The signature of a BLOB field (physical or logical field FieldNum) in a record buffer, and
  // setting its null-flag byte to 1.
  int32_t GetBlobSignature(uint16_t FieldNum, std::span<const uint8_t> RecordBuffer,
                           bool UsePhysicalFields);
  void PutBlobSignature(uint16_t FieldNum, std::span<uint8_t> RecordBuffer, int32_t Signature,
                        bool UsePhysicalFields);
  void ResetBlobNull(uint16_t FieldNum, std::span<uint8_t> RecordBuffer, bool UsePhysicalFields);

  // ======================================================================================
  // Field access and definitions (cursor_fields.cpp)
  // ======================================================================================

  // IsBlank := the inverse of the null flag (false for RecordID and RecordHash); a FieldBuffer
  // that is given (not empty) gets the value: the 4-byte reference of a BLOB, DataSize bytes
  // otherwise, also of a blank field. A field or value that does not fit its buffer raises
  // ARCA_OUTOFRANGE.
  void GetField(uint16_t FieldNum, std::span<const uint8_t> RecordBuffer,
                std::span<uint8_t> FieldBuffer, bool& IsBlank);
  void GetPhysicalField(uint16_t FieldNum, std::span<const uint8_t> RecordBuffer,
                        std::span<uint8_t> FieldBuffer, bool& IsBlank);
  // Stores FieldBuffer as the field's value; a FieldBuffer without data ({}) makes the field
  // blank (a BLOB keeps its reference and signature). Strings: at most DataSize - 1 characters up
  // to the first zero byte, trailing blanks removed unless fixed-length, case converted in the
  // table's locale; empty is blank. BLOBs: the 4-byte reference; a handle (< 0) sets the null flag
  // unless BlobEmpty. Booleans are normalised to 0 or 1. Computed fields are written only with
  // WriteToExpressions; RecordID and RecordHash never.
  void PutField(uint16_t FieldNum, std::span<uint8_t> RecordBuffer,
                std::span<const uint8_t> FieldBuffer, bool WriteToExpressions, bool BlobEmpty);
  void PutPhysicalField(uint16_t FieldNum, std::span<uint8_t> RecordBuffer,
                        std::span<const uint8_t> FieldBuffer, bool BlobEmpty);

  // The cursor's own (logical) definitions: by number while AlteringStructure, else by position.
  // The lookups raise ARCA_OUTOFRANGE for a field the cursor does not have, so never return null.
  // 65535 and 65534 give the RecordID and RecordHash pseudo definitions.
  TFieldDefinition* GetFieldDefinition(uint16_t FieldNum);
  TFieldDefinition* GetFieldDefinitionByNumber(uint16_t FieldNum);
  TFieldDefinition* GetFieldDefinitionByPos(uint16_t FieldIndex);
  // The first definition whose name equals NameOfField without regard to case.
  TFieldDefinition* GetFieldDefinitionByName(std::string_view NameOfField);
  bool FieldExists(std::string_view NameOfField);
  // Replaces the whole definition at a position.
  void UpdateFieldDefinitionByPos(uint16_t FieldIndex, const TFieldDefinition& Buffer);

  // The table's definitions, as the logical ones.
  TFieldDefinition* GetPhysicalFieldDefinition(uint16_t FieldNum);
  TFieldDefinition* GetPhysicalFieldDefinitionByNumber(uint16_t FieldNum);
  TFieldDefinition* GetPhysicalFieldDefinitionByPos(uint16_t FieldIndex);
  TFieldDefinition* GetPhysicalFieldDefinitionByName(std::string_view NameOfField);
  // 65535 for "RecordID", 65534 for "RecordHash", the position of the field of that name, 0 when
  // none.
  uint16_t GetPhysicalFieldNumber(std::string_view NameOfField);
  // Replaces name, number, subtype, description, checks and default of the table's definition.
  void UpdatePhysicalFieldDefinitionByPos(uint16_t FieldIndex, const TFieldDefinition& Buffer);
  // The table's definition behind the logical field of that name (by its OriginFieldNum); null
  // when it has none.
  TFieldDefinition* GetPhysicalFieldDefinitionForFieldName(std::string_view NameOfField);

  int32_t PhysicalRecordSize() const;
  uint16_t PhysicalFieldCount() const;
  uint16_t BlobFieldCount() const;
  // The buffer of CurrentRecord.
  std::span<uint8_t> CurrentRecordBuffer() const;

  // ======================================================================================
  // Bookmarks (cursor_fields.cpp). Buffers hold at least BookmarkSize bytes
  // (std::length_error otherwise).
  // ======================================================================================

  void GetBookmark(std::span<uint8_t> BookmarkBuffer) const;
  void ClearBookmark(std::span<uint8_t> BookmarkBuffer) const;
  // -1, 0 or 1: in index order by the active index's key comparison over KeySize bytes; in
  // physical order the slot numbers as signed integers.
  int CompareBookmarks(std::span<const uint8_t> FirstBuffer,
                       std::span<const uint8_t> SecondBuffer) const;

  // ======================================================================================
  // Indexes (cursor_indexes.cpp)
  // ======================================================================================

  // Makes IndexPos the active index without touching range, filters or position: 0 .. 31, or 255
  // for physical order, which counts as filtered. A secondary position above IndexCount raises
  // ARCA_INVALIDINDEXNAME; a definition that cannot describe its keys ARCA_INDEXCORRUPT. The
  // active index stays as it was on failure.
  void SelectIndex(uint8_t IndexPos);
  // Copies the index's description into the cursor (for 255 an empty one).
  void LoadIndexDefinition(uint8_t IndexPos);
  // The position 0 .. IndexCount whose name equals Name without regard to case (not trimmed; the
  // primary index's empty name names it); false when none.
  bool FindIndexPos(std::string_view Name, uint8_t& IndexPos) const;

  // The table's definition at 0 .. 31 (std::out_of_range otherwise).
  const TIndexDefinition& GetIndexDefinition(uint8_t CurIndexPos) const;
  uint8_t IndexCount() const;
  void SetIndexCount(uint8_t Value);
  bool AutoPrimaryIndex() const;

  uint8_t IndexPos() const { return FIndexPos; }
  bool IsPhysicalNavigation() const { return FIndexPos == kPhysicalIndexPos; }
  const std::string& IndexName() const { return FIndexKeys.IndexName(); }
  uint16_t KeySize() const { return FIndexKeys.KeySize(); }
  uint8_t KeyFieldCount() const { return FIndexKeys.KeyFieldCount(); }
  bool KeyUnique() const { return FIndexKeys.KeyUnique(); }
  bool KeyDescending() const { return FIndexKeys.KeyDescending(); }
  bool KeyCaseInsensitive() const { return FIndexKeys.KeyCaseInsensitive(); }
  TIndexCompression CompressionType() const { return FIndexKeys.KeyCompressionType(); }
  bool NoKeyStatistics() const { return FIndexKeys.NoKeyStatistics(); }
  // 4 in physical order, else the active index's key size.
  uint16_t BookmarkSize() const {
    return IsPhysicalNavigation() ? kPhysicalBookmarkSize : FIndexKeys.KeySize();
  }

  // ======================================================================================
  // Full-text parameters (text_index_params.cpp). Read from the index file on first use and
  // kept while the cursor stays open on the table; written back on close when they were set.
  // ======================================================================================

  // Reads the parameters unless they are in memory. These need an open cursor
  // (std::logic_error otherwise).
  void GetTextIndexParams();
  const TLocaleStringList& TextStopWords();
  TCharSet TextSpaceChars();
  TCharSet TextIncludeChars();
  // Replaces the three parameters in memory (StopWords copied; null clears the list); they are
  // written when the cursor closes.
  void SetTextIndexParams(const platform::TStringList* StopWords, const TCharSet& SpaceChars,
                          const TCharSet& IncludeChars);

  // ======================================================================================
  // Table creation, structural guards and maintenance notices (cursor_create.cpp,
  // maintenance_callbacks.cpp; the checks and the files: table_definition_checks.h,
  // table_create.h)
  // ======================================================================================

  // Creates the table that TableName names in the cursor's folder from the definitions, which
  // are checked and normalised in place first; an existing table raises ARCA_TABLEEXISTS unless
  // OverwriteExisting. The cursor must be closed (ARCA_TABLEOPEN), exclusive and not read-only.
  // The table's full-text parameters (NewTableTextIndexParams) are written when the cursor
  // closes: with LeaveOpen it stays open on the new table, otherwise it closes at once. A failure
  // after the files were made closes the cursor and keeps the table.
  void CreateTable(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
                   bool NewEncrypted, std::string_view NewPassword, std::string_view NewDescription,
                   int32_t NewIndexPageSize, int32_t NewBlobBlockSize, int32_t NewLastAutoIncID,
                   const platform::TStringList* NewTextIndexStopWords,
                   const TCharSet& NewTextIndexSpaceChars, const TCharSet& NewTextIndexIncludeChars,
                   bool OverwriteExisting, std::span<TFieldDefinition> FieldDefinitions,
                   uint8_t NumberOfIndexes,
                   std::array<TIndexDefinition, kMaxIndexDefinitions>& IndexDefinitions,
                   bool LeaveOpen);
  // Guards of the structural operations: ARCA_NEEDEXCLACCESS unless Exclusive, ARCA_OSEACCES
  // when ReadOnly, ARCA_TABLEOPEN while open.
  void CheckExclusive() const;
  void CheckNotReadOnly() const;
  void CheckNotOpen() const;
  // The notices of maintenance operations (maintenance_callbacks.h): each calls its callback with
  // its client data first, nothing when the callback is not set. Cause is a TDataLossCause.
  void DoProgress(uint16_t PercentDone);
  void DoSteppedProgress(std::string_view Step, uint16_t PercentDone);
  void DoLog(const std::string& LogMessage);
  void DoDataLost(uint8_t Cause, std::string_view ContextInfo, bool& Continue, bool& StopAsking);

  // ======================================================================================
  // Record writes (cursor_write.cpp; the undo of a failed write: write_journal.h)
  //
  // A write runs its before-trigger, then under the table's write lock (inside a transaction
  // only the change check) the checks, the unique-key check before anything is touched, the
  // record slot, the index keys, the flush (an exclusive cursor only advances the header stamps)
  // and the after-trigger; the cursor then stands on the written record and its active index is
  // the one it had. A failure after the first change is undone in the caches before it is raised,
  // so a failed write leaves the table as it was. Exceptions of the platform's base class that
  // leave a write after its before-trigger go to the engine's error hook (error type 0 insert,
  // 1 update, 3 delete) unless SuppressTriggers: 0 raises the exception, 1 raises the silent abort
  // (platform::EAbort), 2 runs the write again, at most kMaxWriteRetries times; any other answer
  // raises the exception. Tables with BLOB fields or a full-text index are not written yet
  // (std::logic_error). Buffers hold at least RecordSize bytes (std::length_error otherwise).
  // ======================================================================================

  static constexpr int32_t kMaxWriteRetries = 16;

  // Zero-fills the buffer and stores every field's default value (not for BLOB, bytes and
  // variable bytes fields); "CURRENT_GUID", "CURRENT_DATE", "CURRENT_TIME" and
  // "CURRENT_TIMESTAMP" in any case give the current values. A default that does not convert
  // raises platform::EConvertError.
  void InitRecord(std::span<uint8_t> RecordBuffer);
  // Zero-fills RecordSize bytes.
  void ClearRecord(std::span<uint8_t> RecordBuffer);
  // Raises the first violated rule in field order: ARCA_REQDERR (required and blank), then
  // ARCA_MINVALERR and ARCA_MAXVALERR (a blank value passes both unless it is a string).
  void CheckRecordValidity(std::span<const uint8_t> RecordBuffer);
  // True when the value (DataSize bytes of a field of DataType) satisfies the limit text (in the
  // engine's text form) of LimitKind 1 (minimum) or 2 (maximum). Types without an order pass.
  bool CheckFieldLimit(std::string_view LimitText, uint8_t LimitKind, uint8_t DataType,
                       std::span<const uint8_t> FieldBuffer) const;
  // Auto-increment fields (integer subtype 29). Without Increment each blank one receives the
  // successor of LastAutoIncID (NextIDValue); with Increment LastAutoIncID is raised to the
  // largest value the record holds (taken as it is after 2147483647) and becomes the session's
  // SessionLastAutoInc.
  void SetAutoIncFields(std::span<uint8_t> RecordBuffer, bool Increment);
  // Without Increment (and without SuppressRecordIDs) the record's RecordID becomes the successor
  // of LastRecordID; with Increment LastRecordID is raised to the record's ID in the same way.
  void SetRecordID(std::span<uint8_t> RecordBuffer, bool Increment);
  // MD5 of the record after its 25-byte header; with BLOB fields or in a result set of the fields
  // only, leaving out BLOB and hidden fields.
  TMD5Digest CalcRecordHash(std::span<const uint8_t> RecordBuffer);

  // Inserts the record; on return the buffer's bytes 1 to 4 hold its slot number. RefreshFilter
  // ends with the range upkeep; SetRecordHash stores a new hash (else the buffer's);
  // SkipKeyChecks leaves out the unique-key check (ARCA_KEYVIOL); SkipAutoInc keeps the buffer's
  // auto-increment values; CopyRecordNo stores the buffer's bytes 1 to 4 instead of 0.
  void AppendRecord(std::span<uint8_t> RecordBuffer, bool RefreshFilter, bool SetRecordHash,
                    bool SkipKeyChecks, bool SkipAutoInc, bool CopyRecordNo);
  // Writes the buffer over the current record (ARCA_NOCURRREC without one). A stored record that
  // is deleted raises ARCA_KEYORRECDELETED; under the optimistic protocol on a shared cursor so
  // does one whose slot, RecordID or hash differs from LastRecord, the image taken when the edit
  // began. With UnlockIt the pessimistic protocol's record lock is given back.
  void ModifyRecord(std::span<uint8_t> RecordBuffer, bool UnlockIt, bool RefreshFilter,
                    bool SkipKeyChecks);
  // Deletes the current record, of which RecordBuffer is the caller's copy: without a current
  // record the buffer is zero-filled and ARCA_NOCURRREC raised; on a shared cursor a copy whose
  // slot, RecordID or hash differs from the stored record, or a stored record that is deleted,
  // raises ARCA_KEYORRECDELETED. The cursor stays on the deleted slot.
  void DeleteRecord(std::span<uint8_t> RecordBuffer, bool RefreshFilter);
  // Ends an edit without writing: the pessimistic protocol's record lock is given back and
  // LastRecord zeroed.
  void CancelRecord();
  // The upkeep after a record was written or deleted: the range bounds (1 .. the record count
  // without a range or in physical order).
  void RefreshRangeAndFilterUpdate(int32_t RecordUpdated, std::span<const uint8_t> RecordBuffer,
                                   std::span<const uint8_t> OldRecordBuffer);
  void RefreshRangeAndFilterDelete(int32_t RecordDeleted, std::span<const uint8_t> RecordBuffer);
  // Raises ErrorCode with the message and the database and table names; nothing for 0.
  void CheckError(TEngineErrorCode ErrorCode, std::string_view ErrorMsg) const;

 private:
  // The steps of one write attempt (cursor_write.cpp).
  class TRecordWriter;

 public:
  // ======================================================================================
  // (end of the record writes)
  // ======================================================================================

 private:
  friend class TCursorTextParamsPages;

  // --- Life cycle helpers (data_cursor.cpp) ---
  // Copies the table's field definitions and derives the Has... flags and origins.
  void LoadFieldDefinitions();
  // CloseCursor of a failed open, dropping its own failure for the open's.
  void CloseAfterFailedOpen() noexcept;
  void RequireOpen() const;

  // --- Errors ---
  [[noreturn]] void RaiseError(TEngineErrorCode ErrorCode, std::string_view FieldName = {},
                               std::string_view IndexName = {}) const;
  // ARCA_OUTOFRANGE naming the table by TableName.
  [[noreturn]] void RaiseFieldError(std::string_view FieldName, std::string_view IndexName) const;

  // --- Field values (cursor_fields.cpp) ---
  void ReadFieldValue(const TFieldDefinition& Field, std::span<const uint8_t> RecordBuffer,
                      std::span<uint8_t> FieldBuffer, bool& IsBlank) const;
  void WriteFieldValue(const TFieldDefinition& Field, std::span<uint8_t> RecordBuffer,
                       std::span<const uint8_t> FieldBuffer, bool BlobEmpty) const;
  // ARCA_OUTOFRANGE unless Bytes bytes from Offset lie inside a buffer of Size bytes.
  void CheckFieldBytes(const TFieldDefinition& Field, int64_t Offset, int64_t Bytes,
                       size_t Size) const;
  TFieldDefinition* FieldForBlobAccess(uint16_t FieldNum, bool UsePhysicalFields);

  // --- Full-text parameters (text_index_params.cpp) ---
  void ReadTextIndexParams();
  void WriteTextIndexParams();
  void ClearTextIndexParams();

  // ======================================================================================
  // State
  // ======================================================================================

  // Owner, table and names.
  TDataDirectory* FDataDirectory;
  TDataTable* FDataTable = nullptr;
  std::string FTableName;
  std::string FErrorTableName;

  // Change detection.
  int32_t FLastDataUpdateStamp = 0;
  int32_t FLastIndexUpdateStamp = 0;
  int32_t FLastBlobUpdateStamp = 0;
  bool FNoCursorChangeDetection = false;

  // Mode flags.
  bool FIsOpen = false;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FResultSet = false;
  bool FSourceTable = false;
  bool FTemporary = false;
  bool FSystemOpen = false;
  bool FCachedUpdates = false;
  bool FRepairing = false;
  bool FAlteringStructure = false;
  bool FSuppressRecordIDs = false;
  bool FSuppressTriggers = false;

  // Record buffers, created on open.
  std::unique_ptr<TRecord> FCurrentRecord;
  std::unique_ptr<TRecord> FLastRecord;
  std::unique_ptr<TRecord> FScratchRecord;
  std::unique_ptr<TRecord> FHashRecord;

  // Notification callbacks.
  void* FSteppedProgressClientData = nullptr;
  pSteppedProgressCallback FSteppedProgressCallback = nullptr;
  void* FLogClientData = nullptr;
  pLogCallback FLogCallback = nullptr;
  void* FProgressClientData = nullptr;
  pProgressCallback FProgressCallback = nullptr;
  void* FDataLostClientData = nullptr;
  pDataLostCallback FDataLostCallback = nullptr;

  // Position in the active order.
  int32_t FSequenceNumber = 0;
  std::unique_ptr<TPage> FCurrentPage;
  int32_t FCurKeyCounter = 0;
  int32_t FCurRecordNumber = 0;
  bool FEOF = false;
  bool FBOF = false;
  int32_t FBeginSequenceNumber = 0;
  int32_t FEndSequenceNumber = 0;

  // Active index: its position (kNoIndexPos while none is selected), its key description and the
  // access to its pages.
  uint8_t FIndexPos = kNoIndexPos;
  TIndexKeys FIndexKeys;
  std::optional<TIndexFilePages> FIndexPages;

  // Range and filters.
  int32_t FFilterRecordCount = 0;
  TKeyBuffer FBeginBuffer{};
  TKeyBuffer FEndBuffer{};
  bool FRangeInEffect = false;
  bool FFiltersInEffect = false;
  // The records that pass the filters and the range: bit n for record slot n.
  TDataBitmap FFilterBitmap;
  int32_t FFilterKeyPos = 0;

  // Fields: the cursor's own copies of the definitions, positions 1 .. FFieldCount.
  std::vector<std::unique_ptr<TFieldDefinition>> FFieldDefinitions;
  int32_t FLocaleID = 0;
  pLocaleCharMap FCharMap = nullptr;
  uint16_t FFieldCount = 0;
  uint16_t FRecordSize = 0;
  bool FHasValidityChecks = false;
  bool FHasDefaultValues = false;
  bool FHasExpressionFields = false;
  bool FHasAutoIncFields = false;

  // Full-text parameters of the open table.
  TLocaleStringList FTextStopWords;
  TCharSet FTextSpaceChars;
  TCharSet FTextIncludeChars;
  bool FTextParamsDirty = false;
  bool FTextParamsRead = false;

  // Read-ahead.
  int32_t FRecordsToRead = 1;
  int32_t FReadAheadRecords = 1;
  int32_t FReadAheadBlocks = 1;
  int32_t FTotalReadAheads = 0;
  int32_t FTotalSizeReadAheads = 0;

  // Objects handed to callbacks; owned.
  TCallbackObject* FCallbackRecordObject = nullptr;
  TCallbackObject* FCacheCallbackRecordObject = nullptr;
};

}  // namespace arca
