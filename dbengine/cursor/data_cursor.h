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
// stamps, and the buffer cache checks the table on each miss (ReadLockTableIfShared: the read lock,
// which stays until the operation ends, unless the folder's change counter shows the table
// unchanged). A read of a page, record or block that reports false found the table changed by
// another session: the caches were dropped and the caller starts its walk again from the root.
// Exclusive and marked read-only cursors take no table locks and see no changes from outside.
//
// Record buffers. Field values are read and written through spans of a record buffer in the
// record slot layout of the data file (format/data_file_layout.h). Every access checks the field
// number and that the field lies inside the buffer given.
//
// Bookmarks. In physical order the 4-byte record slot number; in index order the current key of
// the active index (KeySize bytes, with the RecordID of a non-unique index).
//
// A cursor is used by one thread at a time. Errors name the folder by ProperDataDirectoryName and
// the table by ProperTableName (field lookups by TableName).
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbengine/cursor/cursor_filter.h"
#include "dbengine/cursor/filter_key_list.h"
#include "dbengine/cursor/index_page_access.h"
#include "dbengine/cursor/key_compare.h"
#include "dbengine/cursor/record_window.h"
#include "dbengine/storage/data_cursor_base.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/engine/data_locale.h"
#include "dbengine/storage/errors/engine_error_codes.h"
#include "dbengine/storage/format/blob_file_layout.h"
#include "dbengine/storage/format/index_definition.h"
#include "dbengine/storage/format/index_page_format.h"
#include "dbengine/storage/locale/char_classes.h"
#include "dbengine/storage/locale/locale_string_list.h"
#include "dbengine/storage/tablefiles/buffer_cursor.h"
#include "dbengine/storage/util/data_bitmap.h"
#include "dbengine/storage/util/handle_objects.h"
#include "dbengine/storage/values/field_definition.h"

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
  // Operation groups and their source files (the sections below follow this order):
  //   life cycle, names, change detection, header properties   data_cursor.cpp
  //   buffer cache interface, index pages, records and blocks   cursor_access.cpp
  //   field access and definitions, bookmarks                   cursor_fields.cpp
  //   field mapping of a result set                             cursor_field_mapping.cpp
  //   indexes                                                   cursor_indexes.cpp
  //   index building and management                             cursor_index_build.cpp (its
  //                                                             steps: cursor_index_build_work.h)
  //   index dump and space statistics                           cursor_index_dump.cpp
  //   full-text parameters                                      text_index_params.cpp
  //   word keys of the full-text index, text search             cursor_text_index.cpp,
  //                                                             cursor_text_search.cpp
  //   table creation, structural guards, maintenance notices    cursor_create.cpp,
  //                                                             maintenance_callbacks.cpp
  //   table alteration                                          cursor_alter*.cpp (its run:
  //                                                             cursor_alter_work.h)
  //   record writes                                             cursor_write*.cpp,
  //                                                             cursor_record_defaults.cpp,
  //                                                             cursor_record_ids.cpp,
  //                                                             record_writer*.cpp
  //   BLOB access                                               cursor_blobs.cpp
  //   positioning and navigation                                cursor_navigation.cpp,
  //                                                             cursor_positioning.cpp
  //   cursor locks, flush and table sizes                       cursor_locks.cpp
  //   find, locate and ranges                                   cursor_find.cpp,
  //                                                             cursor_ranges.cpp
  //   filters, their bitmaps and key lists, index conditions    cursor_filters.cpp,
  //                                                             cursor_filter_bitmaps.cpp,
  //                                                             cursor_filter_keys.cpp,
  //                                                             cursor_key_bounds.cpp
  //   upgrade and header reads                                  cursor_upgrade*.cpp (its run:
  //                                                             cursor_upgrade_work.h)
  //   verify and repair                                         cursor_repair.cpp (its run:
  //                                                             cursor_repair_work.h)
  //   optimize, copy, empty, delete and rename                  cursor_table_maintenance.cpp,
  //                                                             cursor_work_table.cpp
  //   table streams                                             cursor_streams.cpp
  //   cached updates                                            cursor_cached_updates.cpp
  //   import and export of delimited text                       cursor_text_transfer.cpp
  // The private part after them holds the helpers of the groups in the same order, then the
  // state.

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
  // Change detection and read locks (data_cursor.cpp; the read lock itself in cursor_locks.cpp)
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
  // else, with an active callback filter, the read scope is told to refresh as after a change (a
  // callback's answers can change while the table does not). Nothing for an exclusive or marked
  // read-only cursor.
  void ReadLockTable();
  // Releases the table's read lock when held; nothing for an exclusive or marked read-only cursor.
  void ReadUnlockTable();
  // The table's lock-file entry holds a read slot (a read scope is open).
  bool HoldsReadLock() const;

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
  // Header properties of the open table (data_cursor.cpp). On a closed cursor IndexPageSize,
  // LocaleID, UserMajorVersion, UserMinorVersion and VersionNum come from the table's data header
  // (GetDataHeader); the others raise std::logic_error.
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
  int32_t BlobBlockBufferSize() const { return arca::BlobBlockBufferSize(BlobBlockSize()); }
  int32_t IndexPageSize() const;
  // IndexPageSize less the 13-byte page header.
  int32_t IndexPageBufferSize() const { return arca::IndexPageBufferSize(IndexPageSize()); }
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
  // The current record and page after a pending reposition (ResolvePosition).
  TRecord* CurrentRecord() {
    ResolvePosition();
    return FCurrentRecord.get();
  }
  TRecord* LastRecord() const { return FLastRecord.get(); }
  TRecord* ScratchRecord() const { return FScratchRecord.get(); }
  TRecord* HashRecord() const { return FHashRecord.get(); }
  TPage* CurrentPage() {
    ResolvePosition();
    FCurrentPageClearedFor = -1;
    return FCurrentPage.get();
  }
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
  // The position flags after a pending reposition (ResolvePosition).
  bool IsEOF() {
    ResolvePosition();
    return FEOF;
  }
  void SetIsEOF(bool Value) { FEOF = Value; }
  bool IsBOF() {
    ResolvePosition();
    return FBOF;
  }
  void SetIsBOF(bool Value) { FBOF = Value; }
  int32_t RecordsToRead() const { return FRecordsToRead; }
  void SetRecordsToRead(int32_t Value) { FRecordsToRead = Value; }
  int32_t ReadAheadRecords() const { return FReadAheadRecords; }
  void SetReadAheadRecords(int32_t Value) { FReadAheadRecords = Value; }
  bool NoCursorChangeDetection() const { return FNoCursorChangeDetection; }
  void SetNoCursorChangeDetection(bool Value) { FNoCursorChangeDetection = Value; }
  // While set, the writes keep the keys of each index they load for the next writes, instead of
  // loading them for every write: for a run of writes (one data-changing statement) in which the
  // table's definitions stay as they are. Clearing it, or a change of the active index's
  // definition, forgets the kept keys.
  void SetKeepWriteKeys(bool Value);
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
  // current record slot (each after a pending reposition, ResolvePosition), and the sequence
  // numbers that the range bounds.
  int32_t SequenceNumber() {
    ResolvePosition();
    return FSequenceNumber;
  }
  int32_t CurKeyCounter() {
    ResolvePosition();
    return FCurKeyCounter;
  }
  int32_t CurRecordNumber() {
    ResolvePosition();
    return FCurRecordNumber;
  }
  int32_t BeginSequenceNumber() const { return FBeginSequenceNumber; }
  int32_t EndSequenceNumber() const { return FEndSequenceNumber; }
  int32_t FilterRecordCount() const { return FFilterRecordCount; }
  // The range's start and end keys, KeySize bytes each of the largest key's room.
  TKeyBuffer& BeginBuffer() { return FBeginBuffer; }
  TKeyBuffer& EndBuffer() { return FEndBuffer; }

  // ======================================================================================
  // Buffer cache interface and read-ahead (cursor_access.cpp)
  // ======================================================================================

  // The table's read lock for a cache miss (TTableLocks::ReadLockTableForMiss: none while the
  // folder's change counter shows the table unchanged) without taking the stamps: true when it
  // found the table changed (every cache was dropped). False for an exclusive or marked
  // read-only cursor; so is ReadOvertaken.
  bool ReadLockTableIfShared() override;
  bool ReadOvertaken() override;
  // Records to read in one run moving in Direction, at least ReadAheadRecords: in physical order
  // the slots up to the farthest visible one ahead (CountPhysicalRun), in index order the run of
  // consecutive record numbers on the current leaf. Outside a range, a run that reaches the end of
  // a leaf whose records lie in key order from end to end goes on to about 64 KiB of records, as a
  // table stored in key order goes on in the next leaves.
  int32_t GetReadAheadCount(int32_t MaxCount, uint8_t Direction) override;
  // Starting at 1 for the current record, the slots from it in Direction (2 backward, else
  // forward) to the farthest visible slot of the filter bitmap that the walk reaches, at most
  // MaxCount; a gap of at most MaxCount div 4 + 2 invisible slots followed by a visible one is
  // crossed.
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
  // WriteToExpressions; RecordID and RecordHash never. Writing a stored field calculates the
  // computed fields of the record again (CalculateFields).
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
  std::span<uint8_t> CurrentRecordBuffer();

  // ======================================================================================
  // Field mapping of a result set (cursor_field_mapping.cpp)
  // ======================================================================================

  // Computes the computed fields of a field mapping: the layer that built their expressions
  // evaluates them.
  class TFieldCalculator {
   public:
    virtual ~TFieldCalculator() = default;
    // The value of the computed field Field for the record in RecordBuffer (its stored fields
    // read physically): IsNull, or Field's DataSize bytes in Value (a string zero-terminated).
    virtual void CalculateField(TDataCursor& Cursor, const TFieldDefinition& Field,
                                std::span<const uint8_t> RecordBuffer, std::span<uint8_t> Value,
                                bool& IsNull) = 0;
  };

  // Makes the open cursor present NewFieldDefinitions, in their order, as its fields: copies of
  // stored fields keep their offsets, computed fields (ExpressionField) are placed behind the
  // stored record, which grows by DataSize + 1 for each, and Calculator (not owned; it must
  // outlive the mapping) evaluates them whenever a record is read or a stored field written. The
  // definitions are checked as a table's (TTableDefinitionChecks::CheckFieldDefinitions without
  // offsets, computed fields allowed) before anything changes; a computed field without
  // a Calculator raises ARCA_INVALIDFLDTYPE.
  void SetFieldMapping(std::span<const TFieldDefinition> NewFieldDefinitions,
                       TFieldCalculator* Calculator);
  // Stores the value of every computed field into RecordBuffer; nothing without computed fields
  // or while a calculation runs.
  void CalculateFields(std::span<uint8_t> RecordBuffer);

  // ======================================================================================
  // Bookmarks (cursor_fields.cpp). Buffers hold at least BookmarkSize bytes
  // (std::length_error otherwise).
  // ======================================================================================

  // The bookmark of the position after a pending reposition (ResolvePosition).
  void GetBookmark(std::span<uint8_t> BookmarkBuffer);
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
  // The keys of index IndexPos (0 .. 31) into Keys, checked as SelectIndex checks them; the
  // active index stays.
  void LoadIndexKeys(uint8_t IndexPos, TIndexKeys& Keys);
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
  // Index building and management (cursor_index_build.cpp)
  //
  // Builds and deletes need an exclusive (ARCA_NEEDEXCLACCESS), writable cursor; builds also
  // commit an open transaction first. A build backs the index file up, registers the definition
  // (whose KeySize and KeyFieldCount are computed here; ARCA_INVALIDKEY beyond 4106 bytes or a
  // third of the page buffer, or a secondary index without key fields) and adds the key of every
  // live record. A duplicate key of a unique index is a key violation: with SuppressKeyViolation
  // the record is removed, else a data-lost notice (cause 1, the index name) asks; other
  // failures give a notice of cause 0. A removed record leaves the table with its keys in every
  // other index once the build completes. When the application stops the build (Continue
  // false), or the build fails, the table is left exactly as it was before it. Either way the
  // cursor ends without a range, on its previous index, before the first record.
  // ======================================================================================

  void AddPrimaryIndex(TIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation,
                       bool SendProgress, bool SendDataLost);
  // The new index takes position IndexCount + 1; a 31st secondary index raises ARCA_INDEXLIMIT.
  void AddSecondaryIndex(TIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation,
                         bool SendProgress, bool SendDataLost);
  // The index whose name, trimmed, equals the trimmed name without regard to case
  // (ARCA_INVALIDINDEXNAME); the cursor ends on the primary index.
  void DeleteIndex(std::string_view DeleteIndexName);
  // Frees the index's pages and removes its definition. Deleting a primary index that was not
  // the automatic one with AddPrimaryIfNeeded fills the automatic one from the data file.
  void DeleteIndexByPos(uint8_t CurIndexPos, bool AddPrimaryIfNeeded, bool AdjustIndexDefinitions);
  void DeleteAllIndexes();
  // The primary index and the record count from the live records of the data file, under the
  // table's write lock; the buffers are flushed with the index header also on failure.
  void RebuildPrimaryIndex();
  // The active index by position or name (ARCA_INVALIDINDEXNAME); range cleared, current record
  // found again.
  void SetIndexPos(uint8_t Value);
  void SetIndexName(std::string_view Value);

  // ======================================================================================
  // Index dump and space statistics (cursor_index_dump.cpp)
  //
  // Diagnostic walks over every page of one index tree, at a position SelectIndex takes (physical
  // order has no tree: ARCA_INVALIDINDEXNAME). They run under the table's read lock and select
  // the cursor's active index again afterwards, also on failure; when the lock shows that the
  // table changed, the cursor's range and position are brought up to date first. A page reached
  // twice, or below the deepest level a tree may have, is damage (ARCA_INDEXCORRUPT).
  // ======================================================================================

  // The tree as text, empty when it has no root. Per page, the root first and the children of an
  // interior page in slot order after it: two line breaks, the heading by page type ("Root Page
  // # ", "Internal Page # ", "External Page # ", "Root/External Page # ") and the page number;
  // then on lines of their own a rule of 30 "=", "Key Count: " and the key count, "Total Page
  // Size: " and the page's packed size (kept for the leaves of a compressed index, else 0) and
  // another rule; then per slot the key's bytes up to its first zero byte, an empty line,
  // "Row/Page Pointer: " and the slot's record or child page number, and an empty line. Line
  // breaks are CR LF. A failure inside a page's part (its read included) ends that part and
  // leaves out its subtree, silently; the rest of the dump goes on.
  std::string DumpIndex(uint8_t IndexPosToDump);
  // Pages and used bytes of the tree: interior pages (Internal) count keys x (KeySize + 8), or
  // KeySize + 4 for an index without key statistics, whose entries hold no count; leaves
  // (External) the packed size in a compressed index, else keys x (KeySize + 4); KeyCount the
  // keys of the leaves. Every counter starts at 0.
  void GetIndexSpaceStats(uint8_t IndexPosToCheck, int32_t& InternalCount, int64_t& InternalSpace,
                          int32_t& ExternalCount, int64_t& ExternalSpace, int32_t& KeyCount);
  // Pages and free bytes of the tree: the page buffer size less the used bytes above, except that
  // a compressed leaf is taken at its packed size only when it holds more keys than an
  // uncompressed leaf could (else keys x (KeySize + 4)).
  void GetIndexFreeSpaceStats(uint8_t IndexPosToCheck, int32_t& InternalCount,
                              int64_t& InternalSpace, int32_t& ExternalCount,
                              int64_t& ExternalSpace);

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
  // Word keys of the full-text index (cursor_text_index.cpp)
  //
  // A word key is presence byte 1, the field number (WordToKeyBytes), the word upper-cased in the
  // table's locale in a 61-byte room (at most 60 characters, as the word splitting gives them,
  // zero-padded) and the record's RecordID (IntegerToKeyBytes); its slot carries the record
  // number. A record has one key per word of each text-indexed value (string fields and memos)
  // that is not a stop word. A memo's value is that of the changed buffer the record's field
  // names, otherwise that of the chain the field (or its unchanged buffer) names. The per-record
  // operations work on the full-text index, which the caller has made active, through Pages (the
  // write path's journaled pages).
  // ======================================================================================

  bool HasTextIndex() const;
  bool IsTextIndexField(uint16_t FieldNum) const;
  // The words of Text with the table's full-text parameters, in the list's order and rules.
  void BuildTextWordList(std::string_view FieldName, bool PartialWords, bool Occurrences,
                         TLocaleStringList& WordList, std::string_view Text);
  // The upper-cased words of a stored value that take keys: the text-index filter hook applied,
  // stop words left out, sorted and without repeats.
  std::vector<std::string> TextIndexWords(const TFieldDefinition& Field, std::string_view Text);
  void MakeWordKey(uint8_t* Key, uint16_t FieldNum, std::string_view Word, int32_t RecordID) const;
  void AddTextIndexKeys(std::span<const uint8_t> Record, int32_t RecordNumber,
                        TIndexPageAccess& Pages);
  // Removes the keys that exist of the record's words.
  void DeleteTextIndexKeys(std::span<const uint8_t> Record, TIndexPageAccess& Pages);
  // The keys of the words that changed; the old words' keys with the old record's RecordID, the
  // new ones with the new record's. A key to remove that is missing raises ARCA_INDEXCORRUPT.
  // True when any key changed.
  bool UpdateTextIndexKeys(std::span<const uint8_t> NewRecord, std::span<const uint8_t> OldRecord,
                           int32_t RecordNumber, TIndexPageAccess& Pages);
  // The keys of every live record, into the (empty) full-text index; ends in physical order.
  void BuildTextIndex();
  // Every key of the record's words is in the index with its record number.
  bool VerifyTextIndexKeys(std::span<const uint8_t> Record, int32_t RecordNumber);

  // The text functions on the value of a field of the record under evaluation
  // (cursor_text_search.cpp). The searched text is split with partial words and no filter, the
  // value through the text-index filter hook; words compare without regard to case and stop
  // words count on neither side, as in the full-text index. TextSearch is true when every
  // searched word occurs (a word ending in "*" as the start of a value word). TextOccurs sums the
  // occurrences of the searched words (of every value word a prefix starts). An empty search is
  // true, and counts 0.
  bool TextSearch(std::string_view FieldName, std::string_view SearchText,
                  std::string_view ValueText);
  int32_t TextOccurs(std::string_view FieldName, std::string_view SearchText,
                     std::string_view ValueText);
  // With the full-text index active: the records whose FieldNum holds every word of SearchText
  // that is not a stop word (a word ending in "*" as a prefix). False, Bitmap left empty, when
  // the search holds no such word.
  bool BuildTextSearchBitmap(TDataBitmap& Bitmap, uint16_t FieldNum, std::string_view FieldName,
                             std::string_view SearchText);
  // The value a BLOB field of the record buffer stands for, read without opening a buffer: a
  // changed buffer's value, otherwise the chain's (ARCA_MEMOCORRUPT when the chain does not carry
  // the signature the field or its buffer names).
  std::string BlobFieldValue(TFieldDefinition& Field, std::span<const uint8_t> RecordBuffer);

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
  // Table alteration (cursor_alter.cpp; the full restructure: cursor_alter_restructure.cpp; the
  // rebuild of changed indexes: cursor_alter_indexes.cpp)
  //
  // AlterTable gives the closed table that TableName names a new structure and keeps its data.
  // The new definitions are those of CreateTable, checked and normalised in place first; fields
  // are matched by FieldNum (a new number adds a field, a missing one drops it), indexes by
  // position. The table is then restructured into a new table that takes its place (the old table
  // is moved aside first and kept under the backup extensions, or deleted with SuppressBackups or
  // in the in-memory database, only once the new one stands under its name), or its
  // changed indexes are rebuilt in place (the old index file kept as the index backup unless
  // SuppressBackups), or only its stored definitions and data header are rewritten. Values that
  // cannot be carried over whole (a dropped or hidden field, a value that does not convert, text
  // cut to a shorter string) and records that a new key refuses are reported through the
  // data-lost notice; a record refused by a rebuilt index is removed, with every key it has, once
  // the rebuild has finished. A callback that clears Continue abandons the alteration, which
  // leaves the table as it was and returns normally.
  // Progress ends with 100. NewLastAutoIncID -1 keeps the table's value, and the value never
  // falls below one that a record holds; absent stop words or empty character sets keep the
  // table's full-text parameters. SendProgress and SendDataLost have no effect. Checks raise
  // before anything changes: the cursor must be closed (ARCA_TABLEOPEN), exclusive and not
  // read-only. A changed full-text index (or changed full-text parameters) gets the words of every
  // record.
  // ======================================================================================

  void AlterTable(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
                  bool NewEncrypted, std::string_view NewPassword, std::string_view NewDescription,
                  int32_t NewIndexPageSize, int32_t NewBlobBlockSize, int32_t NewLastAutoIncID,
                  const platform::TStringList* NewTextIndexStopWords,
                  const TCharSet& NewTextIndexSpaceChars, const TCharSet& NewTextIndexIncludeChars,
                  bool SuppressBackups, bool SendProgress, bool SendDataLost,
                  std::span<TFieldDefinition> FieldDefinitions, uint8_t NumberOfIndexes,
                  std::array<TIndexDefinition, kMaxIndexDefinitions>& IndexDefinitions);
  // A change of the field that the records' layout or checks depend on: FieldNum, DataType,
  // DataSize, DataDecimals, Required, CharCase, Compression, the Default, Minimum and Maximum
  // texts without regard to case, or a subtype changed from 0 to auto-increment.
  bool FieldDefinitionChanged(const TFieldDefinition& ExistingDefinition,
                              const TFieldDefinition& NewDefinition) const;
  // A change of the index's keys: size, key field count, descending, case, uniqueness,
  // compression, key statistics, or a key field (its number, descending flag or definition; the
  // existing one by its position in the open table, the new one by FieldNum among
  // NewFieldDefinitions). A new key field that names no new field raises ARCA_OUTOFRANGE.
  bool IndexDefinitionChanged(const TIndexDefinition& ExistingDefinition,
                              const TIndexDefinition& NewDefinition,
                              std::span<const TFieldDefinition> NewFieldDefinitions);
  // Each index's key field numbers become field positions (MapKeyFieldsToPositions), then every
  // field's FieldNum its position; in the open table and in the cursor's copies.
  void RenumberFieldDefinitions();
  // Key field numbers that name a field of the open table become its position; others (the
  // RecordID and RecordHash pseudo fields) stay.
  void MapKeyFieldsToPositions(TIndexDefinition& Definition);
  // Installs (SetIndexDefinition) or rewrites the stored form of (UpdateIndexDefinition) the
  // definition at a position of the open table; the active index's key information is loaded
  // again when it is that position.
  void SetIndexDefinition(uint8_t IndexPos, const TIndexDefinition& Definition);
  void UpdateIndexDefinition(uint8_t IndexPos, const TIndexDefinition& Definition);
  // Writes the table-level values of an alteration into the open table's data header.
  void UpdateDataHeader(int32_t NewLocaleID, uint16_t NewUserMajorVersion,
                        uint16_t NewUserMinorVersion, bool NewEncrypted,
                        std::string_view NewPassword, std::string_view NewDescription,
                        int32_t NewIndexPageSize, int32_t NewBlobBlockSize,
                        int32_t NewLastAutoIncID);

  // ======================================================================================
  // Record writes (cursor_write.cpp, record_writer*.cpp; undo of a failed write: write_journal.h)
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
  // raises the exception. A table's BLOB fields are written with the record: the changed open
  // buffers that the record buffer names, block by block under the undo journal. Tables with a
  // full-text index get the word keys of their string fields with the other keys (memo fields
  // in the full-text index: std::logic_error). Buffers hold at least RecordSize bytes
  // (std::length_error otherwise).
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
  // only, leaving out BLOB and hidden fields. OfAllBytes, when the record's hash gaps are clear,
  // digests the bytes as they are.
  TMD5Digest CalcRecordHash(std::span<const uint8_t> RecordBuffer, bool OfAllBytes = false);
  // The spans [from, to) after the header that the record hash takes as zero bytes, whatever the
  // record holds there (BLOB references, hidden fields, bytes no field covers); none when it
  // digests the bytes as they are. A record that is zero in every gap hashes as its bytes are.
  using THashGaps = std::vector<std::pair<int32_t, int32_t>>;
  THashGaps RecordHashGaps() const;
  static bool HashGapsClear(const THashGaps& Gaps, std::span<const uint8_t> RecordBuffer);

  // Inserts the record; on return the buffer's bytes 1 to 4 hold its slot number. RefreshFilter
  // (all three writes) ends with the range upkeep and finds the current record again in the
  // cursor's order; SetRecordHash stores a new hash (else the buffer's);
  // SkipKeyChecks leaves out the unique-key check (ARCA_KEYVIOL); SkipAutoInc keeps the buffer's
  // auto-increment values; CopyRecordNo stores the buffer's bytes 1 to 4 instead of 0.
  void AppendRecord(std::span<uint8_t> RecordBuffer, bool RefreshFilter, bool SetRecordHash,
                    bool SkipKeyChecks, bool SkipAutoInc, bool CopyRecordNo);
  // Inserts a row of a temporary result table that the cursor holds exclusively (triggers
  // suppressed; no BLOB field, text index, validity check, cached updates or transaction) as
  // AppendRecord without the unique-key check and auto-increment values does, but without undo
  // journal, locks and change detection: a failure empties the table. Other tables take
  // AppendRecord's path.
  void AppendResultRecord(std::span<uint8_t> RecordBuffer, bool SetRecordHash);
  // The rows in their order as AppendResultRecord would insert them one by one (the cursor ends
  // on the last); into an empty table that takes the direct path, the rows go in first and each
  // index is then built bottom-up from their sorted keys (cursor_result_rows.cpp).
  void AppendResultRecords(std::span<const std::span<uint8_t>> Rows, bool SetRecordHash);
  // Writes the buffer over the current record (ARCA_NOCURRREC without one). A stored record that
  // is deleted raises ARCA_KEYORRECDELETED; on a shared cursor so does one whose slot or RecordID
  // differs from LastRecord, the image taken when the edit began (without an image, ID 0, the
  // pessimistic protocol compares nothing), and under the optimistic protocol one whose hash
  // differs from it. With UnlockIt the pessimistic protocol's record lock is given back.
  void ModifyRecord(std::span<uint8_t> RecordBuffer, bool UnlockIt, bool RefreshFilter,
                    bool SkipKeyChecks);
  // Deletes the current record, of which RecordBuffer is the caller's copy: without a current
  // record the buffer is zero-filled and ARCA_NOCURRREC raised. A stored record that is deleted,
  // or on a shared cursor a copy whose slot, RecordID or hash differs from it, raises
  // ARCA_KEYORRECDELETED. The cursor stays on the deleted slot.
  void DeleteRecord(std::span<uint8_t> RecordBuffer, bool RefreshFilter);
  // Ends an edit without writing: the pessimistic protocol's lock on the edited record (the one
  // LastRecord was taken from) is given back and LastRecord zeroed.
  void CancelRecord();
  // The upkeep after a record was written or deleted: the range bounds (RefreshRangeBounds) and,
  // in physical order, the filter bitmap over every slot in use (new slots visible) with the
  // table's record count as the visible count.
  void RefreshRangeAndFilterUpdate(int32_t RecordUpdated, std::span<const uint8_t> RecordBuffer,
                                   std::span<const uint8_t> OldRecordBuffer);
  void RefreshRangeAndFilterDelete(int32_t RecordDeleted, std::span<const uint8_t> RecordBuffer);
  // Raises ErrorCode with the message and the database and table names; nothing for 0.
  void CheckError(TEngineErrorCode ErrorCode, std::string_view ErrorMsg) const;

  // ======================================================================================
  // BLOB access (cursor_blobs.cpp)
  //
  // Opening a BLOB field of a record buffer loads the whole value into a TBlobBuffer of the
  // cursor's BlobBuffers and puts the buffer's negated handle into the field in place of the
  // first block number; the value is then read, written and truncated in memory, and the write
  // path stores the changed buffers of the record it writes in their block chains. The chain's
  // first block carries the value's signature and stored length; a first block with another
  // signature means the record buffer is stale, and the open re-reads the record. Compressed
  // fields store the compressed form; the open buffer always holds the plain value.
  // Modes: 1 read, 2 read and write, 3 a private copy that is never written back. The field
  // must be a BLOB (ARCA_NOTABLOB); an open handle is needed by all but OpenBlob
  // (ARCA_INVALIDBLOBHANDLE). Offsets and byte counts below 0 raise ARCA_INVALIDBLOBOFFSET and
  // ARCA_INVALIDBLOBLEN. The write-path operations handle only the buffers whose handles the
  // record buffer holds ("the record's buffers"), never those of other records.
  // ======================================================================================

  static constexpr uint8_t kBlobOpenRead = 1;
  static constexpr uint8_t kBlobOpenReadWrite = 2;
  static constexpr uint8_t kBlobOpenCopy = 3;

  // Opens the field's value (or adds a use to the buffer the field names) and gives its size.
  // A write open takes over a buffer the engine opened for itself and makes a buffer opened for
  // reading writable. A stale reference is followed to the stored record: ARCA_KEYORRECDELETED
  // when that is deleted or another record, ARCA_MEMOCORRUPT when its chain does not match
  // either. A negative reference without a buffer raises ARCA_INVALIDBLOBOFFSET; a broken chain
  // ARCA_MEMOCORRUPT or ARCA_ENDOFBLOB. A failed open leaves no buffer behind. NoRemoteCall has
  // no effect.
  void OpenBlob(uint16_t FieldNum, std::span<uint8_t> RecordBuffer, uint8_t Mode,
                bool UsePhysicalFields, bool SystemBlob, int32_t& NewSize,
                bool NoRemoteCall = false);
  // Drops one use; the last one puts the block number and its signature back into the field and
  // frees the buffer. The null flag stays.
  void FreeBlob(uint16_t FieldNum, std::span<uint8_t> RecordBuffer, bool UsePhysicalFields,
                bool SystemBlob = false);
  // Copies up to ReadBytes bytes from Offset (fewer at the end, none from or past the end) into
  // Buffer, which holds at least ReadBytes bytes.
  void GetBlob(uint16_t FieldNum, std::span<const uint8_t> RecordBuffer, int32_t Offset,
               void* Buffer, int32_t ReadBytes, int32_t& ActualBytes, bool UsePhysicalFields);
  // Writes WriteBytes bytes at Offset, growing the value (zero-filled) as needed; only in mode 2,
  // other modes change nothing. A value that would pass 2147483647 bytes raises
  // ARCA_INVALIDBLOBLEN. The field's null flag follows the size.
  void PutBlob(uint16_t FieldNum, std::span<uint8_t> RecordBuffer, int32_t Offset,
               const void* Buffer, int32_t WriteBytes, bool UsePhysicalFields);
  // Cuts the value to NewBytes (ARCA_INVALIDBLOBLEN past its size; PutBlob grows it); only in
  // mode 2. The null flag follows the size.
  void TruncateBlob(uint16_t FieldNum, std::span<uint8_t> RecordBuffer, int32_t NewBytes,
                    bool UsePhysicalFields);
  void GetBlobSize(uint16_t FieldNum, std::span<const uint8_t> RecordBuffer, int32_t& Size,
                   bool UsePhysicalFields);
  // The field holds the negated handle of an open buffer.
  bool ValidBlobHandle(uint16_t FieldNum, std::span<const uint8_t> RecordBuffer,
                       bool UsePhysicalFields);
  // ARCA_INVALIDBLOBHANDLE when no buffer has the handle.
  class TBlobBuffer* FindBlobBuffer(int32_t Handle);
  THandleObjects& BlobBuffers() { return FBlobBuffers; }

  // Frees the record's open, unchanged or engine-owned buffers; changed buffers that a caller
  // opened stay open.
  void CancelAllBlobs(std::span<uint8_t> RecordBuffer);
  // Frees every buffer the engine opened for itself, or every buffer with ForceFree; record
  // buffers are not touched.
  void FreeAllBlobs(bool ForceFree, bool NoRemoteCall = false);
  // Opens every physical BLOB field of the record for writing by the engine and empties it.
  void DeleteAllBlobs(std::span<uint8_t> RecordBuffer);
  // Opens every BLOB field of the record in copy mode.
  void CreateBlobCopies(std::span<uint8_t> RecordBuffer, bool UsePhysicalFields);

  // The write path, in this order: CopyBlobBlocks (slot's old references into the new record),
  // UpdateBlobSignatures, WriteChangedBlobs, UpdateBlobBlocks (RecordBuffer, false, ...),
  // FreeAllBlobs (false).
  // For each BLOB field: a Dest field that names one of the record's buffers keeps the handle,
  // and the buffer takes Source's chain when it has none yet (so a reused slot's chain is
  // reused); any other Dest field receives Source's reference and signature (its null flag stays
  // for a block reference).
  void CopyBlobBlocks(std::span<const uint8_t> SourceRecordBuffer,
                      std::span<uint8_t> DestRecordBuffer, bool UsePhysicalFields);
  // For each of the record's buffers that is not a copy: unless ReuseBlockNumbers finds it
  // without a chain, the field receives the buffer's first block number (with the chain's
  // signature) in place of the handle.
  void UpdateBlobBlocks(std::span<uint8_t> RecordBuffer, bool ReuseBlockNumbers,
                        bool UsePhysicalFields);
  // Each changed buffer of the record that is not a copy gets NextBlobSignature, in the buffer
  // and in the field.
  void UpdateBlobSignatures(std::span<uint8_t> RecordBuffer, bool UsePhysicalFields);
  // Writes each changed buffer of the record that is not a copy to its chain, in handle order
  // (an empty one marks its chain empty); buffers of different record numbers raise
  // ARCA_MEMOCORRUPT. True when any buffer was written.
  bool WriteChangedBlobs(std::span<const uint8_t> RecordBuffer, bool UsePhysicalFields);

  // ======================================================================================
  // Positioning and navigation (cursor_navigation.cpp; the key and position seeks, the range
  // bounds and the current record's refresh: cursor_positioning.cpp)
  //
  // The position: in index order the cursor's copy of a leaf page (CurrentPage), the slot on it
  // (CurKeyCounter) and its sequence number; in physical order the record slot (CurRecordNumber),
  // walked over the filter bitmap. IsBOF means before the first visible record, IsEOF after the
  // last; while one is set the position still designates that boundary record, from which the
  // next move starts; both set means the cursor holds no record. A visible record lies inside
  // the range and is not deleted (filters are not applied here yet: without filters physical
  // order shows every live slot). The public operations run between BeginRead and
  // ReadUnlockTable; a change of the table found there refreshes the range bounds and
  // repositions the cursor on its current record, and a read that finds the table changed makes
  // the running move start again on the refreshed state. Reads report the ends as results:
  // ARCA_BOF, ARCA_EOF, ARCA_NOCURRREC, with the caller's buffer zero-filled. Record buffers
  // hold at least RecordSize bytes (std::length_error otherwise); an empty span is no buffer.
  // ======================================================================================

  // The cracks before the first and after the last visible record.
  void SetToBegin();
  void SetToEnd();
  // Positions on the Value-th visible record of the current order (counted inside the range);
  // true when RecordNumber then equals Value (never in physical order, whose RecordNumber is 0).
  bool SetToRecordNumber(int32_t Value);
  // Copies the current, next or prior record into the buffer (which may be absent) and returns 0
  // or the result code. With LockIt on a record: LastRecord becomes the current record (under
  // the pessimistic protocol after the record was locked); unless exclusive, a buffer whose hash
  // differs from the current record's, or a deleted current record, gives the lock back and
  // raises ARCA_KEYORRECDELETED.
  uint16_t GetCurrentRecord(std::span<uint8_t> RecordBuffer, bool LockIt);
  uint16_t GetNextRecord(std::span<uint8_t> RecordBuffer);
  uint16_t GetPriorRecord(std::span<uint8_t> RecordBuffer);
  // The first visible record, read without read-ahead: what SetToBegin and GetNextRecord give, in
  // one descent of the index (for a probe of a key range that holds a record or two).
  uint16_t GetFirstRecord(std::span<uint8_t> RecordBuffer);
  // The current record's field values in a zero-filled buffer for a new record: every logical
  // field that is not blank, except auto-increment fields; the record header stays zero.
  // ARCA_NOCURRREC when the cursor holds no record. A BLOB field with a value gets a new buffer
  // opened for writing with a copy of the value, so that the insert stores it in a chain of its
  // own.
  uint16_t CloneCurrentRecord(std::span<uint8_t> RecordBuffer);
  // Positions on the record on which Source, a cursor of the same table, stands (in physical
  // order on its slot); ARCA_RECNOTFOUND when this cursor cannot see it.
  void SetToDataCursor(TDataCursor& SourceDataCursor);
  // Positions on the record that a bookmark of the current order names (GetBookmark; at least
  // BookmarkSize bytes, std::length_error otherwise): true when that record is visible and now
  // current. Otherwise the cursor stays where it was, or with Near stands on the nearest
  // following visible record (in physical order the next live slot).
  bool SetToBookmark(std::span<const uint8_t> Bookmark, bool Near);
  // Brings the record slots Numbers (ascending) into the table's cache ahead of visits one by one
  // (a run of writes by bookmark): slots close to each other come in one read, of which only
  // these slots are kept. Slots the cache holds and numbers outside the table are left alone;
  // nothing a caller sees changes (cursor_access.cpp).
  void CacheRecords(std::span<const int32_t> Numbers);
  // Brings range, position and current record up to date with changes made through other
  // cursors since this one last looked.
  void Refresh();

  // --- Internal moves: the caller holds the read scope (TReadScope) ---
  // Makes sure the cursor stands on a visible record, moving forward (Direction 0 or 1) or
  // backward (2) and then the other way when it must; the boundary reached sets its flag, and
  // both flags are set when no record is visible.
  void VerifyCurrentRecord(uint8_t Direction);
  // The empty state: sequence numbers, range bounds, visible count and record slot 0, both flags
  // set, the current page emptied.
  void ClearPosition();
  // The first and the last visible record (flags cleared), or the empty state. MoveToFirst is
  // true when it took the range's landing (TakeRangeBeginLanding): a key it found in the range.
  bool MoveToFirst();
  void MoveToLast();
  // Count visible records forward (> 0) or back; running out sets EOF (BOF) on the last (first)
  // visible record, clearing the other flag; success clears both.
  void MoveBy(int32_t Count);
  // The move of GetNextRecord (Forward) or GetPriorRecord: from a crack to the first (last)
  // visible record, else one visible record on, then the record read (read-ahead in that
  // direction) and verified.
  void MoveToNeighbour(bool Forward);
  // The step of MoveToNeighbour when it needs no search: in physical order to the adjacent slot
  // when its bit is set; in index order, without filters, to the adjacent key of an unchanged leaf
  // copy when it is not beyond the range. The record slot reached, or 0 with nothing changed;
  // PastRange tells that the adjacent key of the leaf lies beyond the range's bound that way, and
  // KeyInside that the key reached lies within both bounds of a range.
  int32_t StepToAdjacentSlot(bool Forward, bool& PastRange, bool& KeyInside);
  // Physical order: the first visible slot at or after the current one, else the last before it.
  void RepositionPhysical();
  // Index order: the current record's key sought with a near match.
  void RepositionByKey();
  // Index order: the key KeySize bytes long, exactly (true when found and visible) or, with
  // IsSoftSeek, the nearest following visible key (EOF on the last one when none follows). A key
  // below (above) the range lands on the first (last) visible record. Without a soft seek a key
  // that is not found leaves the position as it was.
  bool SetToKey(const uint8_t* Key, bool IsSoftSeek);
  // The n-th visible record of the current order: BOF on the first below 1, EOF on the last
  // beyond the count.
  void SetToKeyPosition(int32_t n);
  // Physical order only, nothing for n = 0: slot n clamped to 1 .. PhysicalRecordsUsed, then
  // RepositionPhysical.
  void SetToPhysicalPosition(int32_t n);
  // The range bounds as sequence numbers: 1 and TotalRecordCount in physical order, without a
  // range or with filters; else the first key not below the begin key and the last one not above
  // the end key (0 when there is none).
  void RefreshRangeBounds();
  // RefreshRangeBounds and, in physical order, the filter bitmap over every record slot with the
  // table's record count as the visible count.
  void RefreshRangeAndFilters();
  // Finds the current record again: a crack stays a crack (BOF before the first, EOF after the
  // last visible record), a record is sought by its key (in physical order by its slot), and
  // the record is read again and verified.
  void RepositionCurrentRecord();
  // RepositionCurrentRecord when the position is next reported or used: a filter change whose
  // count alone is asked costs no walk. Without visible records the empty state at once.
  void DeferReposition();
  // The deferred reposition, in a read scope of its own unless one is held (a refreshing read
  // runs it in its own): the position accessors, the writes, record and table locks, filter
  // changes and index switches run it first, so callers see what an immediate reposition gives.
  void ResolvePosition();
  // ResolvePosition before a filter change, unless the pending reposition gives the same after
  // the change as before it: a crack stays a crack, and a current record that the filters in
  // effect show is found again from its own key (index keys carry the RecordID).
  void ResolvePositionBeforeFilterChange();
  // Reads the record at the position into CurrentRecord (read-ahead in Direction), or a blank
  // record numbered 0 without one.
  void RefreshCurrentRecord(uint8_t Direction);
  // The same for record slot Number, the slot at the position (0: none).
  void RefreshRecord(int32_t Number, uint8_t Direction);
  // RefreshRecord read slot Number into CurrentRecord: noted with the data file's ChangeCount in
  // index order.
  void NoteRecordRead(int32_t Number);
  // CurrentRecord holds slot Number, the record at the position, as RefreshRecord read it, and
  // the data cache gives out the same since: a new read would give the same bytes and verdict.
  bool SlotAsRead(int32_t Number) const;
  // After a move found the position's key of the leaf copy inside the range (no filters): the
  // read just made gave CurrentRecord from that key's slot, and the index cache still gives out
  // that leaf as copied. The record then carries that key (a change of it or of the record, or
  // one found made elsewhere, moves the index file's ChangeCount), so it is visible without a
  // check of its own key.
  bool ReadAtInsideKey() const;
  // A walk's read of slot Number through FRecordWindow into CurrentRecord; false when the window
  // cannot serve it (the caller reads through the cache).
  bool LoadFromRecordWindow(int32_t Number, uint8_t Direction);
  // The current record's key equals Key over CompareLength bytes; false without a current record.
  bool CompareCurrentRecordToKey(const uint8_t* Key, uint16_t CompareLength);

  // Visible records (the visible count with filters in effect, else the range's span); the
  // 1-based number of the current one (0 without); the record slot at the position (0 without);
  // the table's live record count.
  // (The two numbers after a pending reposition, ResolvePosition.)
  int32_t RecordCount() const;
  int32_t RecordNumber();
  int32_t PhysicalRecordNumber();
  int32_t TotalRecordCount() const;
  // Blocks the next BLOB read takes: the payloads (BlobBlockSize - 18 bytes each) for the bytes
  // not read yet, rounded up; 1 when TotalSize is 0 or nothing remains.
  int32_t GetBlobReadAheadCount(int32_t TotalSize, int32_t SizeRead) const;

  // ======================================================================================
  // Cursor locks, flush and table sizes (cursor_locks.cpp)
  //
  // Exclusive and marked read-only cursors take no record, table, read or write lock: those
  // requests do nothing. When taking a lock shows that another session changed the table, the
  // cursor resynchronises: it takes the table's stamps, refreshes its range bounds and
  // repositions on its current record. Lock errors are the table's (table_locks.h).
  // ======================================================================================

  // RecordToLock 0 is the current record; retries as the session's LockRetries and LockWait say.
  void LockRecord(int32_t RecordToLock);
  // RecordToUnlock 0 is the current record; inside a transaction the lock is kept to its end.
  void UnlockRecord(int32_t RecordToUnlock, bool NoRemoteCall = false);
  // The table holds a lock on the current record.
  bool RecordIsLocked();
  void LockTable();
  void UnlockTable();
  bool TableIsLocked() const;
  void WriteLockTable();
  void WriteUnlockTable();
  // Semaphores 1 .. the engine's range, also for an exclusive cursor; false when not taken.
  bool LockSemaphore(int32_t SemaphoreToLock);
  bool UnlockSemaphore(int32_t SemaphoreToUnlock);

  // With ForceFlush or on a shared cursor the table writes its dirty buffers and the headers
  // asked for; an exclusive cursor without ForceFlush only advances the stamps of those headers
  // and keeps its buffers. Either way the cursor takes the stamps as its own.
  void FlushBuffers(bool ForceFlush, bool AdjustBuffers, bool ForceDataHeader,
                    bool ForceIndexHeader, bool ForceBlobHeader);
  void FlushOSBuffers();
  // Drops the table's cached buffers without writing them.
  void FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes);

  // The three files' sizes added up; 0 for a closed cursor.
  int64_t TableSize() const;
  // The sizes and counts need an open cursor (std::logic_error otherwise); Description,
  // LastUpdated, Encrypted and Password of a closed cursor come from GetDataHeader.
  int64_t DataFileSize() const;
  int64_t IndexFileSize() const;
  int64_t BlobFileSize() const;
  int32_t PhysicalRecordsUsed() const;
  int32_t PhysicalPagesUsed() const;
  int32_t PhysicalBlocksUsed() const;
  const std::string& Description() const;
  // Days since 1899-12-30.
  double LastUpdated() const;
  bool Encrypted() const;
  const std::string& Password() const;

  // ======================================================================================
  // Find, locate and ranges (cursor_find.cpp, cursor_ranges.cpp)
  //
  // Searches in the active index and its restriction to a key range. A search key is given as
  // key bytes (at least KeySize bytes) or built from a record buffer (at least RecordSize
  // bytes); shorter buffers raise std::length_error, and an empty span is no buffer. A prefix
  // search compares only the first bytes of the key: each of FieldCount whole key fields
  // (presence byte and key bytes), then, with a PartialLength, the presence byte and that many
  // leading characters of the next field. A search is a prefix search when the field count lies
  // between 0 and KeyFieldCount (both excluded), when the index is not unique (a count of 0 then
  // stands for every key field, so that the RecordID is never compared) or, for Find and Locate,
  // for a count of 0 with a partial length. The bytes after the compared part get the lowest
  // content (FillLowKeyFrom; a range's end key the highest), so that a seek lands on the first
  // key with the prefix. Field counts lie in 0 .. KeyFieldCount (std::invalid_argument). The
  // searches need an active index (std::logic_error in physical order) and run in the read
  // scope of the navigation.
  // ======================================================================================

  using TKeyFields = std::array<uint16_t, kMaxIndexKeyFields>;

  // Seeks the key (prefix) and verifies the record reached, skipping invisible ones; past the
  // last visible record the cursor stands on that one. True when a record with the key exists:
  // without IsSoftSeek the current record carries it; with IsSoftSeek it was found by the seek,
  // and a miss leaves the cursor on the nearest following record. NewRecordBuffer (when given)
  // receives the current record, also when nothing was found. No Buffer: false, nothing moves.
  bool Find(bool KeyProvided, std::span<const uint8_t> Buffer, int32_t SearchFieldCount,
            bool IsSoftSeek, uint16_t PartialLength, std::span<uint8_t> NewRecordBuffer);
  // The record's full key (without the RecordID of a non-unique index) is in the active index:
  // that record becomes current (flags cleared, sequence number left as it was) and is copied
  // to NewRecordBuffer. Takes no lock; range and filters do not count. No Buffer: false.
  bool ExactFind(std::span<const uint8_t> Buffer, std::span<uint8_t> NewRecordBuffer);
  // Soft-seeks the record's key (a prefix by the rule above, without partial length) and stays
  // on the record reached, the last visible one past the end; true when there are visible
  // records and the one reached does not sort above the searched prefix. No Buffer: false.
  bool CompareFind(std::span<const uint8_t> Buffer, int32_t SearchFieldCount);
  // The first record whose fields Fields[0 .. NumberOfFields - 1] hold the values of
  // RecordBuffer becomes current and is copied to NewRecordBuffer. With a LastPartialLength a
  // last field of type string matches on that many leading characters (other types ignore it).
  // The search runs through the first index whose leading key fields are exactly these
  // (IndexAvailableForFields without descending match), unless a range is in effect on another
  // index. Through an index other than the active one the cursor keeps its order and, when
  // nothing is found, its position; through the active one a miss leaves it on the nearest
  // record. Without such an index a temporary filter finds the first record in the cursor's own
  // order (LocateByFilter); a miss leaves the position as it was. NumberOfFields lies in
  // 1 .. 128 (std::invalid_argument). No RecordBuffer: false.
  bool Locate(uint16_t NumberOfFields, const TKeyFields& Fields,
              std::span<const uint8_t> RecordBuffer, bool IsCaseInsensitive,
              uint16_t LastPartialLength, std::span<uint8_t> NewRecordBuffer);
  // The first index position 0 .. IndexCount whose leading key fields are exactly the given
  // fields in order, with the given case sensitivity when any of them is a string, and, with
  // MatchDescending, ascending throughout.
  bool IndexAvailableForFields(uint16_t NumberOfFields, const TKeyFields& Fields,
                               bool IsCaseInsensitive, bool MatchDescending,
                               uint8_t& AvailableIndexPos);
  // The key fields of First (up to a field number 0, at most 128) are served by Second: they
  // are Second's leading key fields (all of them unless PartialFieldsMatch); with
  // DescendingFieldsMatch KeyDescending and the per-field flags agree; KeyCaseInsensitive
  // agrees when First has a string field.
  bool CompareIndexDefinitions(const TIndexDefinition& FirstIndexDefinition,
                               const TIndexDefinition& SecondIndexDefinition,
                               bool PartialFieldsMatch, bool DescendingFieldsMatch);

  // Restricts the active index to the keys from the begin key (its prefix filled low) to the
  // end key (filled high), both included, and repositions the current record. No begin or end
  // buffer stands for the key of zero bytes, that of a record whose key fields are all null.
  void SetRange(bool KeysProvided, std::span<const uint8_t> BeginBuffer, int32_t BeginFieldCount,
                std::span<const uint8_t> EndBuffer, int32_t EndFieldCount);
  // SetRange on the keys whose first key field holds Value (the field's value in record-buffer
  // form without its null-flag byte; null for NULL), as SetRange with a record that holds Value
  // in that field and one field count gives it, without the record.
  void SetFirstFieldRange(const uint8_t* Value);
  // Removes the range and repositions the current record; in any order.
  void ResetRange();
  // Makes record slot RecNumber the current record with both flags cleared (stream loading); a
  // number outside the slots in use gives a blank current record numbered 0.
  void SetCurrentRecord(int32_t RecNumber);

  // --- Building blocks: the caller holds the read scope ---
  // The key equal to Key over its fields (a non-unique index ignores the RecordID) becomes the
  // position with both flags cleared; the sequence number is left as it was. An empty index
  // gives the empty state.
  bool FindExactKey(const uint8_t* Key);
  // The range keys: KeySize bytes of Key, the rest of the buffer zero.
  void SetRangeBegin(const uint8_t* Key);
  void SetRangeEnd(const uint8_t* Key);
  void SetRangeKey(TKeyBuffer& Bound, const uint8_t* Key);
  void ActivateRange() { FRangeInEffect = true; }
  // The end of SetRange: Begin and End as the range keys, the range in effect and refreshed, the
  // position left to the next move.
  void ApplyRange(const uint8_t* Begin, const uint8_t* End);
  // Both range keys zeroed, the bounds 1 and TotalRecordCount, no range.
  void ClearRange();
  // From byte P to KeySize the lowest (highest) content in the active index's order: per key
  // field that ends after P, a text field the locale's lowest (highest) character, another
  // field 0 (255), each reversed for a descending field, presence bytes included; the bytes
  // after the key fields (the RecordID) 0 (255). The full-text key fills its word from P + 2
  // (from 3 when P is 0) and its RecordID.
  void FillLowKeyFrom(uint8_t* Key, int32_t P) const;
  void FillHighKeyFrom(uint8_t* Key, int32_t P) const;
  void FillKeyFrom(uint8_t* Key, int32_t P, bool High) const;

  // ======================================================================================
  // Filters (cursor_filters.cpp; their bitmaps, counts and upkeep: cursor_filter_bitmaps.cpp)
  //
  // Up to kMaxFilters filters in evaluation order: a filter that reuses earlier bitmaps comes
  // after every filter that does not. The combined bitmap holds the records that pass every
  // active filter and, in index order, lie in the range; with filters in effect (an active
  // filter, or physical order) navigation walks it and RecordCount is its count. A filter's
  // bitmap is built when it is activated or reset and when the cursor refreshes after a change
  // of the table, and kept current record by record by the cursor's own writes. Dropping,
  // deactivating or resetting a filter rebuilds the bitmaps of the later filters that reused it.
  // ======================================================================================

  static constexpr int32_t kMaxFilters = 64;

  // Adds an inactive filter over Condition, or else a callback filter, and returns its handle:
  // ARCA_INTERNALLIMIT beyond kMaxFilters, ARCA_INVALIDFILTER with neither.
  int32_t AddFilter(std::unique_ptr<TFilterCondition> Condition, void* ClientData,
                    pFilterFunction FilterCallBack, bool UseExisting, bool CalculateCosts);
  // ARCA_NOSUCHFILTER for a handle not in use.
  TFilter& FindFilter(int32_t FilterHandle) const;
  // Handle 0 stands for every filter. Each ends with the count and the position brought up to
  // date. A failed activation leaves the filters it activated inactive and the count as before.
  void DropFilter(int32_t FilterHandle);
  void ActivateFilter(int32_t FilterHandle);
  void DeactivateFilter(int32_t FilterHandle);
  // Builds the filter's bitmap again (after its condition's parameters changed).
  void ResetFilter(int32_t FilterHandle);
  // The same after the condition's parameter constants took their expressions' values again,
  // read through FieldCallback with ClientData (the values of an outer table's current record
  // for a join condition).
  void ResetFilter(int32_t FilterHandle, void* ClientData, pFilterFieldCallback FieldCallback,
                   int32_t LocaleID);
  const std::vector<TFilter*>& Filters() const { return FFilters; }
  // Seconds the last activation took.
  double FilterExecutionTime() const { return FFilterExecutionTime; }
  // The grades of every filter, active or not, combined by the AND rule; none without filters.
  TOptimizeLevel FilterOptimizeLevel() const;
  bool HasActiveFilters() const;
  bool HasActiveCallbackFilters() const;
  void UpdateFiltersInEffect();

  // --- Building blocks: the caller holds the read scope ---
  // Every active filter's bitmap (one), seeded from the range and, for a filter that reuses
  // them, the earlier active filters; nothing without record slots.
  void BuildFilterBitmap(TFilter& Filter);
  void BuildFilterBitmaps();
  // The range's records into the range bitmap, with a range in index order.
  void BuildRangeBitmap();
  // The combined bitmap and the visible count (at most the table's record count).
  void CalcFilterRecordCount();
  // Evaluates Filter for every record whose bit is set (every slot unless Restricted), clearing
  // the bits of the records that fail or are deleted; a record that vanished
  // (ARCA_KEYORRECDELETED) only loses its bit. The read lock is given back after every
  // portion of the engine's MaxReadLockCount.
  void ScanFilterBitmap(TDataBitmap& Bitmap, TFilter& Filter, bool Restricted);
  // The same with a test of the caller (record buffer of RecordSize bytes, slot number).
  using TRecordTest = std::function<bool(std::span<const uint8_t> Record, int32_t RecordNumber)>;
  void ScanRecords(TDataBitmap& Bitmap, const TRecordTest& Passes, bool Restricted);
  // The live records, from the keys of the primary index.
  void BuildLiveRecordsBitmap(TDataBitmap& Bitmap);
  void ClearDeletedRecordBits(TDataBitmap& Bitmap);
  // The upkeep after the cursor wrote (deleted) record slot n.
  void UpdateRecordFilters(int32_t RecordNumber, std::span<const uint8_t> RecordBuffer);
  void DeleteRecordFilters(int32_t RecordNumber);
  // The record is visible: live, in the range and passing every active filter, each of which
  // is asked again and keeps its bit up to date. In physical order the combined bitmap answers
  // while FilterBitmapAnswers.
  bool RecordInRangeAndFilters(int32_t RecordNumber, const TRecord& Record);
  // Every active filter is a condition that indexes answer in full, and neither file's cache
  // gives out anything new since CalcFilterRecordCount last combined the bitmaps: asked again,
  // the filters would give each record its bit.
  bool FilterBitmapAnswers() const;
  // Clears Bitmap, then sets the bit of every record whose key in the active index lies in
  // [Low, High]. A walk that finds the table changed starts again on a cleared bitmap.
  void BuildIndexRangeBitmap(const uint8_t* Low, const uint8_t* High, TDataBitmap& Bitmap);
  TDataBitmap& FilterBitmap() const { return VisibleBitmap(); }
  TDataBitmap& RangeBitmap() { return FRangeBitmap; }

  // --- The sorted key list of a selective filter (cursor_filter_keys.cpp) ---
  // With filters in effect, in index order and without a range, when at most the engine's
  // FilterIndexThreshhold percent (at most 100) of the record slots pass: the keys of the
  // passing records in the active index, sorted; otherwise none. Navigation then goes from
  // entry to entry.
  void BuildFilterKeys();
  // The list is built for the active index and holds entries.
  bool FilterKeyListInUse() const;
  // The same after reading the records of a list that waits for them.
  bool UseFilterKeyList();
  // The list's entries (reading them when they wait).
  int32_t FilterKeyCount();
  // Binary search of the list in use: true with Index at the equal entry, false with Index at
  // the first entry above Key (0 for no list).
  bool FindFilterKey(const uint8_t* Key, int32_t& Index) const;
  // The upkeep after the cursor wrote record slot n (from OldRecordBuffer, empty for a new
  // record) or deleted the record in RecordBuffer: the old key leaves the list, the new one
  // comes in at its place when the record passes. An emptied list stays empty.
  void UpdateFilterKey(int32_t RecordNumber, std::span<const uint8_t> RecordBuffer,
                       std::span<const uint8_t> OldRecordBuffer);
  void DeleteFilterKey(std::span<const uint8_t> RecordBuffer);

  // --- Conditions answered by an index (cursor_key_bounds.cpp) ---
  // On the first key field of the active index, a comparison of the field with Value (the value
  // in record-buffer form, null for NULL); with a PartialLength a text compares on that many
  // leading characters. Strict comparisons are the inclusive range less the keys equal to the
  // value, so no key is ever incremented past its end. NULL rules: on a field that is not a
  // string nothing is greater or less than NULL, greater or equal and less or equal to NULL are
  // the NULL keys; on a string NULL (the empty text) is the lowest value, so less than a value
  // includes it and less than NULL is nothing. Not equal holds for every key but the equal ones,
  // NULL keys included.
  void BuildCompareBitmap(TDataBitmap& Bitmap, TConditionOperator Op, const uint8_t* Value,
                          uint16_t PartialLength);
  // BETWEEN (both included, empty for reversed bounds) and NOT BETWEEN (keys below the low or
  // above the high bound). On a field that is not a string a NULL bound gives nothing; on a
  // string it is the lowest value.
  void BuildBetweenBitmap(TDataBitmap& Bitmap, TConditionOperator Op, const uint8_t* LowValue,
                          const uint8_t* HighValue);
  // The number of keys of the active index that BuildCompareBitmap would mark, from the
  // lower-key counts (0 for an index without key statistics); at most the table's record count.
  int32_t GetOptimizationCount(TConditionOperator Op, const uint8_t* Value, uint16_t PartialLength);
  // The keys in [Low, High] from the lower-key counts; 0 for Low above High or an empty index.
  int32_t GetRangeKeyCount(const uint8_t* Low, const uint8_t* High);
  // Makes active, without refresh, the index at 0 .. IndexCount whose first key field is
  // FieldNum and whose case-insensitivity is IsCaseInsensitive (any with AnyIndex, or when the
  // field is no string): the smallest key size, then the lowest position. False, the active
  // index unchanged, when none qualifies.
  bool ChangeToIndexForFields(uint16_t FieldNum, bool IsCaseInsensitive, bool AnyIndex);
  // The lowest and the highest key of the active index's order.
  void SetLowestKey(uint8_t* Key) const;
  void SetHighestKey(uint8_t* Key) const;

  // ======================================================================================
  // Upgrade of older table formats and header reads (cursor_upgrade*.cpp; the older layouts:
  // legacy_table_layout.h), verify and repair of a table (cursor_repair*.cpp)
  //
  // Both run on a closed (ARCA_TABLEOPEN), exclusive (ARCA_NEEDEXCLACCESS) cursor that is not
  // read-only (ARCA_OSEACCES; verification may be read-only), after committing an open
  // transaction. Findings and steps go to the log and stepped-progress callbacks.
  // ======================================================================================

  // Rewrites the files of a table of version 0 to 5 into the current format, keeping the old
  // files under the engine's upgrade extensions, then repairs it (RepairTable with
  // FixBlobSignatures), which rebuilds the indexes. A table of the current or a newer version is
  // left alone with one log line ending ", upgrade aborted". Each file is written under a
  // temporary name and swapped in only when complete: a failure leaves the old files that were
  // not swapped yet in place. The log and progress callbacks are cleared at the end.
  void UpgradeTable(bool SendProgress, bool SendLog);
  // The data header and the session's password for it: of the open table, or read from the
  // closed table's data file (an older one converted to the current header's form). A version
  // above 6 or a foreign signature raises ARCA_BADSIGNATURE; an encrypted table whose password
  // the session does not hold asks for it, ARCA_NOTSUFFTABLERIGHTS when that is declined.
  void GetDataHeader(TDataHeader& Header, std::string& Password);
  // The open table's index and BLOB headers; a closed cursor leaves Header as it was.
  void GetIndexHeader(TIndexHeader& Header) const;
  void GetBlobHeader(TBlobHeader& Header) const;
  // A default, minimum or maximum text of an older table in the engine's text form: "DATE",
  // "TIME" and "NOW" become the CURRENT_ keywords, dates, times and numbers in the current
  // formats the engine's texts. Texts that do not convert stay.
  std::string UpgradeConstraintText(std::string_view Text, uint8_t DataType) const;
  // MD5 of bytes 25 to RecordLength of Record with the BLOB and hidden fields zero (Work, of
  // RecordLength bytes, receives that image).
  static TMD5Digest CalcUpgradeRecordHash(const uint8_t* Record, uint8_t* Work,
                                          std::span<const TFieldDefinition> Fields,
                                          int32_t RecordLength);

  // Examines the closed table and, unless VerifyOnly, mends what it finds: headers, full-text
  // parameters, record IDs and checksums, BLOB references and chains (FixBlobSignatures gives a
  // chain the signature its record holds), deletion state (RecoverDeletedRecords revives deleted
  // slots), indexes (rebuilt when wrong or with ForceIndexRebuild; full-text words are not
  // checked or rebuilt), and the record-ID, auto-increment and record counters. One log line per
  // finding. True when nothing was found wrong. SendProgress and SendLog have no effect.
  bool RepairTable(bool VerifyOnly, bool FixBlobSignatures, bool SendProgress, bool SendLog,
                   bool ForceIndexRebuild, bool RecoverDeletedRecords);

  // ======================================================================================
  // Whole-table maintenance (cursor_table_maintenance.cpp; the work folder and the swap of a
  // rebuilt table: cursor_work_table.cpp)
  //
  // Optimize and copy build a table from this one's definitions and table-level values (locale,
  // user versions, encryption and password, description, page and block sizes, auto-increment
  // and record-ID counters, full-text parameters). Progress ends with 100; SendProgress has no
  // effect. An open transaction is committed first.
  // ======================================================================================

  // Rewrites the closed table (ARCA_TABLEOPEN), exclusive and writable, so that its records lie
  // in the order of the index named (empty: the primary index; an unknown name raises
  // ARCA_INVALIDINDEXNAME) and its files hold no free space; each record keeps its RecordID.
  // The new table is built in the work folder and swapped in as one unit, the old files kept
  // under the backup extensions unless SuppressBackups: a failure leaves the old table. Returns
  // the records copied.
  int32_t OptimizeTable(std::string_view OptimizeIndexName, bool SuppressBackups,
                        bool SendProgress);
  // Creates NewTableName (replacing a table of that name that is not in use) in the folder
  // NewDataDirectoryName (empty: this cursor's database; "Memory": the in-memory database) with
  // the open cursor's visible fields (computed ones as stored fields) and, with CopyIndexes, each
  // index whose key fields are all copied: the primary at slot 0 (else the automatic primary
  // index), the secondary indexes packed from slot 1, each keeping its uniqueness, and the
  // full-text definition. With CopyData the records the cursor shows, in its order, range and
  // filters, follow with their RecordIDs and hashes, their keys checked (ARCA_KEYVIOL). Hidden
  // fields must stand after the visible ones (ARCA_OUTOFRANGE). The table stays read-locked
  // for the copy.
  void CopyTable(std::string_view NewDataDirectoryName, std::string_view NewTableName,
                 bool CopyIndexes, bool SendProgress, bool CopyData);
  // Removes every record of the open, exclusive, writable table; its full-text parameters stay.
  // The cursor ends before the first record.
  void EmptyTable();
  // Empties the open table's index file.
  void EmptyIndex();
  // Delete or rename the closed table (ARCA_TABLEOPEN) that TableName names, after reading its
  // data header (a missing table raises ARCA_OSENOENT, an encrypted one asks for its password).
  void DeleteTable();
  void RenameTable(std::string_view NewTableName);
  // The index file of the open table copied to TempDataDirectory under the index backup
  // extension, and restored from that copy (see TDataTable).
  void InternalBackupIndex(TDataDirectory& TempDataDirectory);
  void InternalRestoreIndex(TDataDirectory& TempDataDirectory, bool RemoveOnly, bool RemoveBackup);
  // The open table has an index of that name.
  bool IndexExists(std::string_view NewName) const;
  // Bytes of the BLOB file's blocks that the records' BLOBs fill (whole blocks each) and the free
  // blocks; 0 for a table without BLOB fields.
  int64_t GetBlobSpaceUsed();
  // ======================================================================================
  // Table streams (cursor_streams.cpp; the format: table_stream_format.h)
  //
  // A stream holds a header, the field list and the records. Mode 0 carries the records the
  // cursor shows, mode 1 the same with their record numbers, IDs and hashes, mode 2 every slot
  // written or deleted under cached updates. Loading matches fields by name (ARCA_OUTOFRANGE
  // for a field the table lacks) and converts values whose type or size differs. A stream that
  // is cut short or does not fit its own sizes raises ARCA_LOADSTREAMERROR. Progress ends with
  // 100; SendProgress and SendErrors have no effect.
  // ======================================================================================

  static constexpr uint8_t kStreamData = 0;
  static constexpr uint8_t kStreamCopy = 1;
  static constexpr uint8_t kStreamChanges = 2;

  // The stream of the open cursor's records in Mode, in Dest (replaced).
  void SaveToStream(std::vector<uint8_t>& Dest, uint8_t Mode, bool SendProgress);
  // Loads Source into the open table. Modes 0 and 1 append (mode 1 keeps each record's number,
  // ID and hash); mode 2 applies inserts, updates and deletes, offering each failing record to
  // CacheError. A failure stops the load and propagates, keeping the records loaded before it.
  void LoadFromStream(std::span<const uint8_t> Source, uint8_t Mode, bool SendProgress,
                      bool SendErrors);
  // The range bounds, the filters and the current record brought up to date.
  void ForceRefresh();

  // ======================================================================================
  // Cached updates (cursor_cached_updates.cpp)
  //
  // The cache is an in-memory table of the cursor's fields and indexes in a session of its own;
  // edits through the cache cursor mark the slots they change, and applying sends those changes
  // to the real table as one transaction.
  // ======================================================================================

  // The answer a cache-error callback gives for a record that failed to apply.
  static constexpr uint8_t kCacheErrorRaise = 0;
  static constexpr uint8_t kCacheErrorAbort = 1;
  static constexpr uint8_t kCacheErrorRetry = 2;
  static constexpr uint8_t kCacheErrorSkip = 3;
  // The operation of a failing record: 0 insert, 1 update, 2 delete.
  using pCacheErrorCallback = void (*)(void* ClientData, int32_t RecordNumber, uint16_t RecordSize,
                                       const uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer,
                                       const std::exception& E, uint8_t OperationType,
                                       bool Retrying, uint8_t& Response);

  // The cache cursor, created on first use, (re)loaded from the open table; the cursor owns it.
  // A failure of the creation leaves no cache.
  TDataCursor& GetCachedUpdatesCursor();
  // Loads the table's records into the cache, replacing what it held.
  void PopulateCachedUpdates();
  // Called on the cache cursor: its changes reach DestCursor's table in one transaction of
  // DestCursor's folder (or of the caller's own open transaction). A record that fails goes to
  // DestCursor's cache-error callback: raise (the default) and abort leave the table as it was,
  // retry runs the record again, skip leaves it out. After a complete apply the cache holds the
  // table's records again with no changes, so applying twice changes nothing more. Nothing
  // happens unless CachedUpdates is set. SendErrors has no effect.
  void ApplyCachedUpdatesToCursor(TDataCursor& DestCursor, bool SendErrors);
  void SetCacheErrorCallback(void* ClientData, pCacheErrorCallback CacheErrorCallback) {
    FCacheErrorClientData = ClientData;
    FCacheErrorCallback = CacheErrorCallback;
  }
  // Response := 0, then the callback's answer when one is set.
  void CacheError(int32_t RecordNumber, std::span<const uint8_t> RecordBuffer,
                  std::span<const uint8_t> OldRecordBuffer, const std::exception& E,
                  uint8_t OperationType, bool Retrying, uint8_t& Response);
  // Closes and frees the cache, its database and its session.
  void FreeCachedUpdates();
  TDataCursor* CacheDataCursor() const { return FCacheDataCursor.get(); }
  // ======================================================================================
  // Import and export of delimited text (cursor_text_transfer.cpp)
  //
  // One record per line ending in CR LF (a lone LF is taken as a line end too), values apart by
  // Delimiter; string values exported in double quotes with each quote doubled, and every other
  // value quoted when it holds the delimiter or a quote; NULL and BLOB values as nothing. Columns
  // map to FieldDefinitions in order (a null element skips its column); with ReadHeaders the
  // first line names the fields. Dates, times and timestamps take DateFormat and TimeFormat,
  // floats and decimals DecSeparator. SendProgress has no effect.
  // ======================================================================================

  // Appends a record per line through the write path; returns their count. Format errors raise
  // ARCA_IMPORTERROR with line and column; the records before the error stay.
  int32_t ImportTable(const std::string& FileToImport, char Delimiter,
                      std::vector<const TFieldDefinition*> FieldDefinitions,
                      std::string_view DateFormat, std::string_view TimeFormat, char DecSeparator,
                      bool ReadHeaders, bool SendProgress);
  // Writes the records the cursor shows, in its order, into a new file ExportToFile (an existing
  // file is replaced only once the export is complete); returns their count. No fields, or a
  // value that does not convert, raise ARCA_EXPORTERROR.
  int32_t ExportTable(const std::string& ExportToFile, char Delimiter,
                      std::span<const TFieldDefinition* const> FieldDefinitions,
                      std::string_view DateFormat, std::string_view TimeFormat, char DecSeparator,
                      bool WriteHeaders, bool SendProgress);

 private:
  // --- Life cycle helpers (data_cursor.cpp) ---
  // Copies the table's field definitions and derives the Has... flags and origins.
  void LoadFieldDefinitions();
  // CloseCursor of a failed open, dropping its own failure for the open's.
  void CloseAfterFailedOpen() noexcept;
  void RequireOpen() const {
    if (!FIsOpen) ThrowNotOpen();
  }
  [[noreturn]] static void ThrowNotOpen();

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

  // --- Index building and management ---
  // The steps of building and tearing down index trees (cursor_index_build_work.h).
  class TIndexBuildWork;
  // A new table's copy: while DeferSecondaryIndexes is set, appends enter the keys of the
  // primary and full-text indexes only; TIndexBuildWork::FillDeferredIndexes then builds every
  // secondary index from the records and clears the setting.
  void SetDeferSecondaryIndexes(bool Value) { FDeferSecondaryIndexes = Value; }
  // A new table's copy that enters the primary keys itself: while DeferPrimaryIndex is set,
  // appends neither check nor enter the primary key.
  void SetDeferPrimaryIndex(bool Value) { FDeferPrimaryIndex = Value; }

  // --- Index dump and space statistics ---
  // Both statistics of a tree, gathered in one walk.
  struct TIndexSpace {
    int32_t InternalCount = 0;
    int64_t InternalUsed = 0;
    int64_t InternalFree = 0;
    int32_t ExternalCount = 0;
    int64_t ExternalUsed = 0;
    int64_t ExternalFree = 0;
    int32_t KeyCount = 0;
  };
  TIndexSpace CollectIndexSpace(uint8_t IndexPos);
  // The walks' frame: the read lock, the refresh after a change, the index selected. EndIndexWalk
  // selects Previous again and gives the lock back; a failing BeginIndexWalk has done so itself.
  void BeginIndexWalk(uint8_t IndexPos);
  void EndIndexWalk(uint8_t Previous);
  // In that frame, Visit with the root page of index IndexPos and a fresh page bitmap, unless the
  // tree has no root.
  void WalkIndex(uint8_t IndexPos,
                 const std::function<void(int32_t Root, TDataBitmap& Visited)>& Visit);
  // Page PageNumber of the active index, held in Page, at depth Level of the walk; Visited marks
  // the pages met. ARCA_INDEXCORRUPT for a page met before, a level past the deepest, or a read
  // that does not deliver the page.
  void FetchWalkPage(THeldPage& Page, int32_t PageNumber, int32_t Level, TDataBitmap& Visited);
  void AddPageSpace(int32_t PageNumber, int32_t Level, TDataBitmap& Visited, TIndexSpace& Space);
  void DumpIndexPage(int32_t PageNumber, int32_t Level, TDataBitmap& Visited, std::string& Text);

  // --- Full-text parameters (text_index_params.cpp) ---
  void ReadTextIndexParams();
  void WriteTextIndexParams();
  void ClearTextIndexParams();
  friend class TCursorTextParamsPages;

  // --- Word keys and text search (cursor_text_index.cpp, cursor_text_search.cpp) ---
  struct TFieldText {
    std::string Text;
    bool Present = false;
  };
  TFieldText TextOfField(TFieldDefinition& Field, std::span<const uint8_t> Record);
  template <typename Visit>
  void ForEachTextField(Visit&& VisitField);
  // VisitKey (key) with each word key of the record until it returns false; false when it did.
  template <typename Visit>
  bool ForEachWordKey(std::span<const uint8_t> Record, Visit&& VisitKey);
  void SplitTextSearch(std::string_view FieldName, std::string_view SearchText,
                       std::string_view ValueText, bool Occurrences, TLocaleStringList& SearchWords,
                       TLocaleStringList& ValueWords);

  // --- Table alteration ---
  // The state and the steps of one alteration (cursor_alter_work.h).
  struct TAlterWork;

  // --- Record writes ---
  // The steps of one write attempt (record_writer.h).
  class TRecordWriter;
  // Rows of a result table (cursor_result_rows.cpp): whether a row takes the direct path; the
  // row stored in a new live slot without its keys (returned held; the buffer takes the slot
  // number; given the hash gaps, a row clear in them has its hash taken from the slot's bytes);
  // the stored row made current; the stamps and last record after the rows.
  bool ResultAppendIsDirect() const;
  TRecord* StoreResultRecord(std::span<uint8_t> RecordBuffer, bool SetRecordHash,
                             const THashGaps* HashGaps);
  void TakeResultRecord(TRecord& Slot);
  void FinishResultAppend(int32_t LastNumber);

  // --- BLOB access ---
  // The open buffer that the field's handle names (ARCA_INVALIDBLOBHANDLE).
  TBlobBuffer& OpenedBlobBuffer(const TFieldDefinition& Field,
                                std::span<const uint8_t> RecordBuffer);
  // The BLOB field (ARCA_NOTABLOB for another type), checked to lie inside the record buffer.
  TFieldDefinition& BlobField(uint16_t FieldNum, size_t RecordBufferSize, bool UsePhysicalFields);
  // The record's buffers that are not copies, in handle order, with their fields' positions.
  std::vector<std::pair<uint16_t, TBlobBuffer*>> RecordBlobBuffers(
      std::span<const uint8_t> RecordBuffer, bool UsePhysicalFields);
  void ReadBlobBlocks(TBlobBuffer& Buffer, bool& Mismatch);
  void WriteBlobBlocks(TBlobBuffer& Buffer);
  void ClearBlobBlocks(TBlobBuffer& Buffer);
  // A block that a chain write changes, and one it allocates: kept by the write's journal first.
  void JournalBlock(const TBlock& Block);
  TBlock* AllocateJournaledBlock();
  // The write path's steps around the record's buffers: the buffers that the engine opened for
  // itself, freed when still open after a write; the buffers opened on a record buffer (by
  // triggers), freed with their block numbers back in the buffer; the stored record's chains kept
  // by the record that replaces it (a field without an open buffer takes the stored reference,
  // signature and null flag, a buffer without a chain takes the stored one).
  void FreeEngineBlobs(const std::vector<TBlobBuffer*>& Buffers);
  void ReleaseRecordBlobs(std::span<uint8_t> RecordBuffer);
  void KeepStoredBlobChains(std::span<const uint8_t> StoredRecordBuffer,
                            std::span<uint8_t> RecordBuffer);
  // The value of logical field FieldNum of Source copied into a new buffer that Dest's field
  // names, opened for writing and changed (Source keeps its references).
  void CloneBlob(uint16_t FieldNum, std::span<const uint8_t> Source, std::span<uint8_t> Dest);

  // --- Positioning and navigation ---
  // Takes the table's stamps, refreshes the range and repositions on the current record.
  void Resynchronize();
  // After a lock: resynchronises when the lock or the stamp comparison shows a change.
  void ResynchronizeIfChanged(bool LockSawChange);
  // SetToBegin and SetToEnd inside the caller's read scope; ReadAhead lets the record reads
  // bring in the slots beyond them.
  void PositionAtBegin(bool ReadAhead);
  void PositionAtEnd(bool ReadAhead);
  // Without visible records and without a filter key list to read, both positionings come to the
  // empty state with a cleared current record: this takes it at once and answers true.
  bool PositionOnNoRecords();
  // Between the two moves of a positioning: the record slot at the position, verified, or 0 at
  // an end; after the step out past the begin (AtBegin) or the end, true when it set only that
  // end's flag and stands on that slot as read (SlotAsRead), without filters: the read and
  // verification that would follow give the state the cursor has.
  int32_t VerifiedPosition();
  bool StayedOnVerified(int32_t Verified, bool AtBegin);
  // MoveToFirst (First) and MoveToLast, with MoveToFirst's result.
  bool MoveToOuterRecord(bool First);
  // The current record is visible (see VerifyCurrentRecord); a deleted one in physical order
  // leaves the filter bitmap.
  bool CurrentRecordAcceptable();
  // The key lies inside the range (always without one).
  bool KeyInRange(const uint8_t* Key) const;
  // The record of the leaf's slot has its bit set in the combined bitmap.
  bool KeyPassesFilters(const TPage& Leaf, int32_t KeyCounter) const;
  // With filters, from a landing slot whose record is filtered out on to the nearest visible key
  // in the direction given (staying put when there is none); false when the table changed under
  // the step and the move must start again.
  bool SkipFilteredKeys(TPage& Leaf, bool Forward, int32_t& SequenceNumber, int32_t& KeyCounter);
  // The step of VerifyCurrentRecord past a record that is not visible; its key leaves the list.
  void StepPastRejectedRecord(int32_t Step);
  // One step along the leaf level with the rule of the range; see TIndexTree.
  bool StepKey(TPage& Page, bool Forward, int32_t& SequenceNumber, bool& Moved, bool& Retry,
               int32_t& KeyCounter);
  // From a landing slot that is not acceptable back (Forward false) or on to the nearest key in
  // range; false when there is none, or with Retry set.
  bool BackOffToRange(TPage& Page, bool Forward, int32_t& SequenceNumber, bool& Retry,
                      int32_t& KeyCounter);
  // The end of a seek that did not land on a visible key of the range: with StepOn one step on
  // from the landing slot, then back into the range when past it; the key reached becomes the
  // position, with EOF when the step or the range ran out, or the empty state when the range
  // holds no key. False when the table changed under a step and the seek must start again.
  bool SettleSeek(TPage& Leaf, bool StepOn, int32_t SequenceNumber, int32_t KeyCounter);
  // The page a seek descends into before it becomes the position; created for the open table.
  TPage& SearchPage();
  // Takes the search page, slot and sequence number as the position.
  void TakeSearchPosition(int32_t KeyCounter, int32_t SequenceNumber);
  // MoveToFirst in a range without filters from the leaf where the range's bounds found its first
  // key (left in the search page), while the index is unchanged since; false when it is gone.
  bool TakeRangeBeginLanding();
  // FCurrentPage is a copy of its leaf as the index file's cache holds it now.
  bool CurrentPageUnchanged() const;
  // The record buffer a caller passed: empty, or at least RecordSize bytes.
  void CheckRecordBuffer(std::span<const uint8_t> RecordBuffer) const {
    RequireOpen();
    if (!RecordBuffer.empty() && RecordBuffer.size() < FRecordSize) ThrowRecordBufferTooSmall();
  }
  [[noreturn]] static void ThrowRecordBufferTooSmall();
  // Copies CurrentRecord into the buffer (when given) or zero-fills it, returning Result.
  uint16_t DeliverRecord(std::span<uint8_t> RecordBuffer, uint16_t Result);
  // The buffer at the end of a move: 0 and the record on a record, else the flag's code.
  uint16_t DeliverPosition(std::span<uint8_t> RecordBuffer);

  // --- Cursor locks ---
  // LockRecord of that record with one attempt only (ARCA_RECLOCKFAILED when it is held), for a
  // write that holds the table's write region; Once false: the session's retries.
  void LockRecordOnce(int32_t RecordNumber) { TakeRecordLock(RecordNumber, /*Once=*/true); }
  void TakeRecordLock(int32_t RecordNumber, bool Once);
  // LockTable and WriteLockTable (Write): the table's lock, given back when the
  // resynchronisation after it fails.
  void TakeTableLock(bool Write);

  // --- Find, locate and ranges ---
  // The read scope of the public navigation and search operations: TReadScope, and, when it
  // found the table changed or an active callback filter to ask again, the range, filters and
  // position brought up to date first. KeepPendingCrack: a pending reposition at a crack stays
  // pending (the range and filter changes defer one again, and a crack stays a crack).
  class TRefreshingRead {
   public:
    explicit TRefreshingRead(TDataCursor& Cursor, bool KeepPendingCrack = false);

   private:
    int32_t FDataStamp;
    int32_t FIndexStamp;
    int32_t FBlobStamp;
    TReadScope FRead;
  };

  // An active index to search in (std::logic_error in physical order).
  void RequireSearchIndex() const;
  // A search buffer that is absent or holds at least KeySize (key) or RecordSize bytes.
  void CheckSearchBuffer(bool KeyProvided, std::span<const uint8_t> Buffer) const;
  // Key bytes, or the key of the record buffer, into Key.
  void BuildSearchKey(bool KeyProvided, std::span<const uint8_t> Buffer, uint8_t* Key) const;
  // The bytes a search on FieldCount fields and PartialLength compares; 0 when it is no prefix
  // search. PartialAlone: a count of 0 with a partial length is a prefix search.
  uint16_t SearchCompareLength(int32_t FieldCount, uint16_t PartialLength, bool PartialAlone) const;
  // The seek of Find and LocateByIndex: a prefix search (low fill, soft seek, the key reached
  // compared over CompareLength) or the seek of the whole key, then the record read and
  // verified, the last visible record past the end. CompareLength is 0 for a whole key.
  bool SeekSearchKey(uint8_t* Key, int32_t FieldCount, uint16_t PartialLength, bool IsSoftSeek,
                     uint16_t& CompareLength);
  bool LocateByIndex(uint8_t IndexPos, std::span<const uint8_t> RecordBuffer,
                     std::span<uint8_t> NewRecordBuffer, uint16_t PartialLength, bool IsSoftSeek,
                     int32_t FieldCount);
  bool LocateByFilter(uint16_t NumberOfFields, const TKeyFields& Fields,
                      std::span<const uint8_t> RecordBuffer, bool IsCaseInsensitive,
                      uint16_t LastPartialLength, std::span<uint8_t> NewRecordBuffer);
  // Reads record slot RecNumber into CurrentRecord (once more when the read found the table
  // changed); false, with a blank record numbered 0, when it is outside the slots in use.
  bool LoadCurrentRecord(int32_t RecNumber);
  // Copies CurrentRecord into the buffer when one is given.
  void CopyCurrentRecord(std::span<uint8_t> RecordBuffer) const;
  // The key at the position; null when the cursor holds no record.
  const uint8_t* CurrentKey() const;

  // --- Filters (cursor_filters.cpp, cursor_filter_bitmaps.cpp, cursor_filter_keys.cpp,
  // cursor_key_bounds.cpp) ---
  void DropAllFilters();
  void RebuildReusingFilters(size_t From);
  // The reset filter's bitmap, those of the later filters that reuse it, count and position.
  void RebuildResetFilter(TFilter& Filter);
  void FinishFilterChange();
  void SeedFilterBitmap(TFilter& Filter);
  int32_t ReadLockStep(int32_t Records) const;
  // Reads every record whose bit is set and hands it to VisitRecord (n, record).
  template <typename Visit>
  void WalkSetBits(TDataBitmap& Bitmap, Visit&& VisitRecord);
  bool UpdateRangeBit(int32_t RecordNumber, const uint8_t* RecordBuffer);
  // The key ranges of one comparison on the first key field (cursor_key_bounds.cpp).
  struct TConditionRanges;
  TConditionRanges ConditionRanges(TConditionOperator Op, const uint8_t* Value,
                                   uint16_t PartialLength) const;
  void MarkConditionRanges(const TConditionRanges& Ranges, TDataBitmap& Bitmap);
  int32_t CountConditionRanges(const TConditionRanges& Ranges);
  TKeyBuffer CurrentKeyOf(const TRecord& Record) const;
  // The index key exactly (no range, no filter), as the position; false when it is not there.
  bool SetToFilterKey(const uint8_t* Key);
  // Entry Index of the list (clamped) as the position, dropping entries whose keys left the
  // index; the empty state when none is left.
  bool PositionOnFilterKey(int32_t Index);
  // Count entries on (back), clamped to the list; clamping sets EOF (BOF).
  void MoveOverFilterKeys(int64_t Count);
  // Drops the current entry (its record is not visible); the next move in the direction given
  // goes to the neighbouring entry.
  void DropCurrentFilterKey(bool Forward);
  // Reads the records of the list that BuildFilterKeys left waiting and sorts their keys; a
  // position found without the list takes its entry.
  void ReadFilterKeys();
  // The reposition's seek while the list waits for its records: the nearest visible key at or
  // after Key, else the last visible key, found by walking the keys with their bits for as many
  // steps as the list's record reads are worth. False, nothing decided, when the walk is not
  // for this cursor or runs out of steps: the list is read then.
  // The list is due for the active order and its records are not read yet.
  bool FilterKeysWaiting() const;
  bool SetToVisibleKeyByWalk(const uint8_t* Key);
  // A pending reposition onto fewer visible records than a walk is worth: the record the
  // reposition would land on (the nearest visible key at or after the current record's, else the
  // last), taken from the records themselves and kept pending, since the filters show it. False,
  // nothing changed, when the list is not waiting for this cursor or the record is refused.
  bool TakeNearestVisibleRecord();
  // SetToKey and SetToKeyPosition over the list.
  bool SetToKeyInFilterKeys(const uint8_t* Key, bool IsSoftSeek);
  void SetToPositionInFilterKeys(int32_t n);

  // --- Upgrade, verify and repair ---
  // One run of RepairTable (cursor_repair_work.h).
  class TTableRepair;
  // The data header of the closed table for the header properties (read once per call).
  const TDataHeader& ClosedDataHeader() const;

  // --- Whole-table maintenance ---
  // The folder the rebuilt tables are made in: the in-memory database's "Temp" path, the
  // table's own folder under the engine's TempTablesInDataDirectory, else the session's private
  // folder. Opened for the caller, who closes it through the session.
  TDataDirectory* OpenWorkDirectory();
  // Puts the closed work table in the place of the closed table TableName of Home as one file
  // swap (file_swap.h): the old files take the backup extensions with KeepBackups (replacing older
  // backups), else they are removed. A failure before the swap completes leaves the old table;
  // a table in use in this process stops it (ARCA_OSEACCES).
  static void SwapInWorkTable(TDataDirectory& Home, const std::string& TableName,
                              TDataDirectory& WorkDirectory, const std::string& WorkTableName,
                              bool KeepBackups);
  // CreateTable on Target (closed, named) with Fields, the index definitions and this open
  // table's table-level values.
  void CreateTableLike(TDataCursor& Target, std::span<TFieldDefinition> Fields,
                       uint8_t NumberOfIndexes,
                       std::array<TIndexDefinition, kMaxIndexDefinitions>& Indexes, bool Encrypted,
                       bool LeaveOpen);
  // The definitions CopyTable and the cache create: the visible fields, and with CopyIndexes
  // the indexes whose key fields are all among them.
  void CopyDefinitions(bool CopyIndexes, std::vector<TFieldDefinition>& Fields,
                       uint8_t& NumberOfIndexes,
                       std::array<TIndexDefinition, kMaxIndexDefinitions>& Indexes);
  // The records the cursor shows, in its order, appended to the open Target with their RecordIDs
  // and hashes and their keys checked; Target is closed afterwards.
  void CopyRecordsInto(TDataCursor& Target);
  // Each logical field of Source (1 .. Target's field count, by position) into a new record of
  // Target; a BLOB is read whole and written into a new buffer of Target's record.
  void CarryFieldsByPosition(TDataCursor& Target, std::span<uint8_t> Source,
                             std::span<uint8_t> Dest);

  // ======================================================================================
  // State
  // ======================================================================================

  // Filters: in evaluation order (FFilterHandles owns them), the range's records, the seconds of
  // the last activation.
  std::vector<TFilter*> FFilters;
  THandleObjects FFilterHandles{kMaxFilters, false};
  TDataBitmap FRangeBitmap;
  double FFilterExecutionTime = 0;

  // The journal of the write in progress, which keeps every BLOB block a chain write changes.
  class TWriteJournal* FWriteJournal = nullptr;
  // What the last write's journal kept, cleared, for the next write to reuse (record_writer.cpp).
  struct TJournalStorageDeleter {
    void operator()(class TWriteJournalStorage* Storage) const;
  };
  std::unique_ptr<class TWriteJournalStorage, TJournalStorageDeleter> FSpareJournalStorage;

  // The open BLOBs, by handle.
  THandleObjects FBlobBuffers{256, false};

  // The page a seek descends into.
  std::unique_ptr<TPage> FSearchPage;
  // The leaf that BuildIndexRangeBitmap walks, kept for the next walk of the same open table.
  std::unique_ptr<TPage> FWalkPage;
  // The range's first key in the search page, as the range's bounds found it in index FIndexPos
  // at the index file's ChangeCount FRangeBeginChangeCount (slot 0: none kept).
  int32_t FRangeBeginKeyCounter = 0;
  int32_t FRangeBeginSequenceNumber = 0;
  uint8_t FRangeBeginIndexPos = 0;
  uint64_t FRangeBeginChangeCount = 0;

  // The last data header read for a closed cursor's properties, and its password.
  mutable TDataHeader FClosedDataHeader;
  mutable std::string FClosedPassword;

  // Owner, table and names.
  TDataDirectory* FDataDirectory;
  TDataTable* FDataTable = nullptr;
  std::string FTableName;
  std::string FErrorTableName;

  // Change detection.
  int32_t FLastDataUpdateStamp = 0;
  int32_t FLastIndexUpdateStamp = 0;
  int32_t FLastBlobUpdateStamp = 0;
  // The read lock held now found an active callback filter: the read scope refreshes as after a
  // change of the table.
  bool FCallbackAnswersDue = false;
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
  bool FDeferSecondaryIndexes = false;
  bool FDeferPrimaryIndex = false;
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
  // The index file's ChangeCount when FCurrentPage was copied from its cache (0: unknown): while
  // it stays, steps go on from the copy without fetching the page again.
  uint64_t FCurrentPageChangeCount = 0;
  // The index position ClearPosition last emptied FCurrentPage for, while nothing else changed
  // it since (-1: none): emptying it again for that index is not needed.
  int16_t FCurrentPageClearedFor = -1;
  // The slot RefreshRecord last read into FCurrentRecord in index order (0: none since, a blank
  // record or a read in physical order) and the data file's ChangeCount then.
  int32_t FReadRecordSlot = 0;
  uint64_t FReadRecordChangeCount = 0;
  // The slots a walk read past the cache (a table larger than its data cache).
  TRecordWindow FRecordWindow;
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
  // The keys the writes loaded while FKeepWriteKeys is set, by index position.
  bool FKeepWriteKeys = false;
  std::array<std::unique_ptr<TIndexKeys>, kMaxIndexDefinitions> FWriteKeys;

  // Range and filters.
  int32_t FFilterRecordCount = 0;
  // The data and index files' ChangeCounts when CalcFilterRecordCount last ran.
  uint64_t FFilterBitmapDataCount = 0;
  uint64_t FFilterBitmapIndexCount = 0;
  TKeyBuffer FBeginBuffer{};
  TKeyBuffer FEndBuffer{};
  // The range keys' bytes from here on are zero: a range key clears only what a longer one set.
  int32_t FRangeKeyBytes = 0;
  bool FRangeInEffect = false;
  bool FFiltersInEffect = false;
  // The records that pass the filters and the range: bit n for record slot n. Read it through
  // VisibleBitmap: a combination without filters or range that passes every slot (physical order
  // alone) leaves its bits to be set when something first reads them.
  mutable TDataBitmap FFilterBitmap;
  mutable bool FFilterBitmapAllPending = false;
  TDataBitmap& VisibleBitmap() const {
    if (FFilterBitmapAllPending) SetPendingFilterBits();
    return FFilterBitmap;
  }
  void SetPendingFilterBits() const;
  // VisibleBitmap's BitSet, NextBitsSet and PriorBitsSet, answered without setting pending bits.
  bool VisibleBit(int32_t Slot) const {
    return FFilterBitmapAllPending || FFilterBitmap.BitSet(Slot);
  }
  void SetVisibleBit(int32_t Slot) {
    if (!FFilterBitmapAllPending) FFilterBitmap.SetBit(Slot);
  }
  void SetVisibleBitCount(int32_t Count);
  bool NextVisibleSlots(int32_t& Slot, int32_t Count) const;
  bool PriorVisibleSlots(int32_t& Slot, int32_t Count) const;
  TFilterKeyList FFilterKeys;
  // The list is due for the active index but its records are not read yet.
  bool FFilterKeysPending = false;
  int32_t FFilterKeyPos = 0;
  // The position waits for RepositionCurrentRecord (DeferReposition).
  bool FPositionPending = false;
  // A TFilterIndexWork lives.
  bool FKeepPendingPosition = false;
  // A filter change's index work selects other indexes for a while and the active one back:
  // while one lives, SelectIndex leaves a pending reposition waiting for the active order.
  class TFilterIndexWork {
   public:
    explicit TFilterIndexWork(TDataCursor& Cursor)
        : FCursor(Cursor), FWasKept(Cursor.FKeepPendingPosition) {
      Cursor.FKeepPendingPosition = true;
    }
    ~TFilterIndexWork() { FCursor.FKeepPendingPosition = FWasKept; }
    TFilterIndexWork(const TFilterIndexWork&) = delete;
    TFilterIndexWork& operator=(const TFilterIndexWork&) = delete;

   private:
    TDataCursor& FCursor;
    bool FWasKept;
  };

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
  // The positions of the auto-increment fields among the physical ones.
  std::vector<uint16_t> FAutoIncPositions;
  // The calculator of the mapping's computed fields, and the guard of a calculation in progress.
  TFieldCalculator* FFieldCalculator = nullptr;
  bool FCalculatingFields = false;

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

  // Cached updates: the cache's own session, its in-memory database and the cache cursor, and
  // the cache-error callback.
  TDataSession* FCacheDataSession = nullptr;
  TDataDirectory* FCacheDataDirectory = nullptr;
  std::unique_ptr<TDataCursor> FCacheDataCursor;
  void* FCacheErrorClientData = nullptr;
  pCacheErrorCallback FCacheErrorCallback = nullptr;
};

}  // namespace arca
