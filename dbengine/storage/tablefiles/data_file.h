// TDataFile: a table's data file (".dat"), the buffered file of its header, field definitions and
// record slots; TRecord: one record slot in its cache.
//
// The layout of the file is in data_file_layout.h. While the file is open the header in memory
// is the working copy: the counters and the head of the chain of deleted slots change there and
// mark it dirty, and WriteHeader writes it (UpdateHeaderStamp only raises the stamp while a
// transaction keeps the header in memory). The field definitions are kept in memory, in field
// order, and written by WriteFieldDefinitions when they changed. Besides the table's own fields
// the lookups know two pseudo fields, RecordID (field number -1) and RecordHash (-2).
//
// The file also carries the record, table and semaphore lock bytes far beyond its end (the
// engine's RecordLockByte and SemaphoreLockByte), each a single attempt that returns at once.
//
// Errors carry the table and database names. A corrupt header raises ARCA_HEADERCORRUPT and is
// never used to size a buffer or a read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/tablefiles/buffered_file.h"
#include "dbengine/storage/values/field_definition.h"

namespace arca {

class TDataFile;

// Field numbers of the pseudo fields.
inline constexpr int16_t kRecordIDFieldNum = -1;
inline constexpr int16_t kRecordHashFieldNum = -2;

// One record slot in the cache: the slot's RecordLength bytes as stored (deciphered).
class TRecord : public TBuffer {
 public:
  explicit TRecord(TDataFile& Owner);
  TRecord(TDataFile& Owner, TUnsetContent);

  // TBuffer's rule; when it takes the slot of an encrypted table, deciphers it in place first.
  void Read(uint8_t* Source) override;
  // TBuffer's step, then enciphers the slot in place for an encrypted table.
  void Write(uint8_t* Target) override;

  // The slot header (bytes 0 to 24). Setting marks the record dirty, except OriginalNumber,
  // which the cursor refreshes on every read of a live record.
  uint8_t Status() const { return RecordSlotStatus(Buffer()); }
  void SetStatus(uint8_t Value);
  // The next slot of the free chain while the status is deleted, else 0.
  int32_t NextFreeNumber() const;
  void SetNextFreeNumber(int32_t Value);
  int32_t OriginalNumber() const { return RecordSlotNumber(Buffer()); }
  void SetOriginalNumber(int32_t Value) { SetRecordSlotNumber(Buffer(), Value); }
  int32_t ID() const { return RecordSlotID(Buffer()); }
  void SetID(int32_t Value);
  TMD5Digest Hash() const { return RecordSlotHash(Buffer()); }
  void SetHash(const TMD5Digest& Value);

 private:
  TDataFile& DataFile() const;
};

class TDataFile final : public TBufferedFile {
 public:
  explicit TDataFile(TTableFileOwner& Owner);
  ~TDataFile() override;

  // Opens the file and reads and checks its header: an older format version (0 to 5) raises
  // ARCA_OLDVERSION, a newer one or a signature digest that is neither the engine's nor the
  // built-in default signature's ARCA_BADSIGNATURE, sizes out of range (CheckDataHeaderSizes)
  // ARCA_HEADERCORRUPT. An encrypted table then has the owner find its password
  // (VerifyDigest). Then reads the field definitions (ARCA_HEADERCORRUPT when a field does not lie
  // inside the record) and sizes the cache. Any failure closes the file again.
  void OpenFile() override;
  // Creates the file (replacing one of that name) with a new header in memory: version 6, the
  // digest of the engine's signature, no slots, no definitions; the header is dirty.
  void CreateFile() override;
  // Drops the cache and the definitions and closes the file.
  void CloseFile() override;

  // --- Block geometry and cache parameters ---
  TBuffer* NewBuffer() override;
  // ARCA_FILECORRUPT.
  [[noreturn]] void BufferCorrupt() override;
  // ARCA_TABLEFULL when the slots in use reach MaximumNumRecords or the file is past
  // MaximumFileSize.
  void CheckFileLimit() override;
  void IncEndingBlock() override;
  int32_t GetMaxBuffers() override;
  // A quarter of the cache, at least 1.
  int32_t GetMaxReadAheadBuffers() override;
  int32_t GetIOBlockSize() override { return FHeader.RecordLength; }
  int32_t GetBufferSize() override { return FHeader.RecordLength; }
  int64_t GetHeaderSize() override { return DataFileHeaderSize(FHeader.FieldCount); }
  int32_t GetIOBlocksUsed() override { return FHeader.NextEndingRecord - 1; }
  int32_t GetLastUpdateStamp() override { return FHeader.UpdateStamp; }
  uint8_t GetMRUBuffers() override { return 4; }
  uint8_t GetBufferExpand() override { return 64; }
  // The cursor's run length for the read-ahead reserve (1 without a cursor).
  int32_t GetReadAheadCount(TBufferCursor* DataCursor, uint8_t Direction) override;

  // --- Header ---
  // Reads the 512 header bytes under the file section; the header is clean afterwards. A short
  // read raises ARCA_READERR.
  void ReadHeader() override;
  // When forced or dirty: raises the update stamp, stamps LastUpdated with the local time, writes
  // the header (never enciphered) and marks the table written to; true when written.
  bool WriteHeader(bool ForceHeader) override;
  // Raises the update stamp, marks the header dirty and the table written to.
  void UpdateHeaderStamp() override;
  // Cuts the file after the field definitions and resets the stamp, the free chain, the slots
  // and the record, record-ID and auto-increment counters; the header is dirty. Definitions and
  // the other header fields (LastBlobSignature too) stay.
  void ClearHeader() override;
  // The header check (data_file_check.cpp): ARCA_CANNOTLOADLDDRV for a locale the engine has no
  // tables for, ARCA_HEADERCORRUPT at the first fault of a field definition (name, number, type,
  // length, default, minimum, maximum, decimals, offset), of the record length or of the slot
  // counts against the file's size. Each field's DataSize and DataDecimals are recomputed.
  void CheckHeader() override;
  // Walks the same tests, logs one line per finding to RepairLog (may be null) and, unless
  // VerifyOnly, fixes what it can: a file that ends inside a slot is cut to whole slots, the
  // header (version 6, an empty chain of deleted slots for the table repair to rebuild) and the
  // definitions are changed in memory and marked dirty. A declared length that disagrees with
  // the stored data size and offsets is restored from them. Definitions that no longer fit the
  // records the file holds (another record length, which the stored one divides the file into)
  // are not mended: the repair logs it as not fixable and raises ARCA_HEADERCORRUPT with nothing
  // changed. True when nothing was wrong.
  bool RepairHeader(TRepairLog* RepairLog, bool VerifyOnly) override;

  // A copy of the header.
  void GetHeader(TDataHeader& Header) const { Header = FHeader; }
  // Stores the header fields that altering or upgrading a table sets (the description cut to
  // 100 characters); the header is dirty.
  void UpdateHeader(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
                    bool NewEncrypted, const TMD5Digest& NewDigest, std::string_view NewDescription,
                    int32_t NewIndexPageSize, int32_t NewBlobBlockSize, int32_t NewLastAutoIncID);
  bool HeaderIsDirty() const { return FHeader.IsDirty; }

  // --- Field definitions ---
  // Takes copies of the FieldCount definitions as the table's, in field order, with their
  // offsets as given; counts the BLOB fields and sets RecordLength. Raises ARCA_FLDLIMIT for
  // more than 1024 fields, ARCA_BLOBLIMIT for a 257th BLOB field, ARCA_INVALIDFLDTYPE for a
  // field that does not lie inside the record, ARCA_RECTOOBIG for a record length above 65534
  // (the definitions taken so far stay; the table discards the file). The definitions are
  // dirty afterwards.
  void SetFieldDefinitions(uint16_t FieldCount, const TFieldDefinition* Definitions);
  // Reads the FieldCount definitions under the file section (deciphered for an encrypted table)
  // into the stored members of the definitions in memory. A short read raises ARCA_READERR, a
  // field outside the record ARCA_HEADERCORRUPT.
  void ReadFieldDefinitions();
  // When the definitions are dirty: writes them (enciphered for an encrypted table), flushed to
  // the system under ForceBufferFlush, and marks the table written to; true when written.
  bool WriteFieldDefinitions();
  bool FieldsAreDirty() const { return FFieldsAreDirty; }

  // -1 and -2 give the pseudo definitions, 1 .. FieldCount the definition at that position;
  // any other position null.
  TFieldDefinition* GetFieldDefinitionByPos(int16_t FieldIndex);
  // -1 and -2 give the pseudo definitions; otherwise the first definition by position with
  // that number, whose FieldPos is set to its position; null when none has it.
  TFieldDefinition* GetFieldDefinitionByNumber(int16_t FieldNum);
  // "RecordID" and "RecordHash" give the pseudo definitions; otherwise the first definition
  // whose name equals NameOfField without regard to case (not trimmed), whose FieldPos is set;
  // null when none matches.
  TFieldDefinition* GetFieldDefinitionByName(std::string_view NameOfField);
  // -1 for "RecordID", -2 for "RecordHash", the position of the first field of that name (as
  // above), 0 when none matches.
  int16_t GetFieldNumber(std::string_view NameOfField);
  // Replaces FieldNum, FieldName, SubType, Description, Required, Minimum, Maximum and Default of
  // the definition at position FieldIndex (1 .. FieldCount) and marks the definitions dirty;
  // type, lengths and offset stay. False, changing nothing, for any other position.
  bool UpdateFieldDefinitionByPos(int16_t FieldIndex, const TFieldDefinition& Definition);

  // --- Counters (each setter marks the header dirty when the value changes) ---
  int32_t RecordCount() const { return FHeader.RecordCount; }
  void SetRecordCount(int32_t Value);
  // Always mark the header dirty.
  void IncRecordCount();
  void DecRecordCount();
  int32_t GetLastRecordID() const { return FHeader.LastRecordID; }
  void SetLastRecordID(int32_t Value);
  int32_t GetLastAutoIncID() const { return FHeader.LastAutoIncID; }
  void SetLastAutoIncID(int32_t Value);
  int32_t GetLastBlobSignature() const { return FHeader.LastBlobSignature; }
  void SetLastBlobSignature(int32_t Value);
  // Advance the counter (NextIDValue: + 1, and 1 after 2147483647), mark the header dirty and
  // return the new value.
  int32_t GetNextRecordID();
  int32_t GetNextBlobSignature();
  // The head of the chain of deleted slots, or NextEndingRecord (a new slot at the end) when the
  // chain is empty. Keeping the chain is the cursor's: a deleted slot gets the deleted status and
  // the old head as its next-free number (0 when the head was the slot after the last one) and
  // becomes the head; a new record takes the head, whose next-free number becomes the head.
  int32_t GetNextFreeRecordNumber() const;
  void SetNextFreeRecordNumber(int32_t Value);

  // --- Lock bytes: one attempt each, true when it succeeded ---
  // 1 byte at RecordLockByte - RecordNumber.
  bool LockRecord(int32_t RecordNumber);
  bool UnlockRecord(int32_t RecordNumber);
  // Whether LockRecord would find the byte free; it locks nothing.
  bool RecordByteFree(int32_t RecordNumber);
  // The same for the bytes of records First .. Last at once.
  bool RecordBytesFree(int32_t First, int32_t Last);
  // Unlocks the bytes of records First .. Last, every one locked here, at once.
  bool UnlockRecords(int32_t First, int32_t Last);
  // RecordLockRange bytes from RecordLockByte - RecordLockRange.
  bool LockTable();
  bool UnlockTable();
  // 1 byte at SemaphoreLockByte - SemaphoreNumber.
  bool LockSemaphore(int32_t SemaphoreNumber);
  bool UnlockSemaphore(int32_t SemaphoreNumber);

  // --- Header fields ---
  const std::string& Description() const { return FHeader.Description; }
  // The local date and time of the last header write (days since 1899-12-30).
  double LastUpdated() const;
  bool Encrypted() const { return FHeader.Encrypted; }
  uint16_t FieldCount() const { return FHeader.FieldCount; }
  uint16_t BlobFieldCount() const { return FHeader.BlobFieldCount; }
  int32_t BlobBlockSize() const { return FHeader.BlobBlockSize; }
  int32_t IndexPageSize() const { return FHeader.IndexPageSize; }
  int32_t LocaleID() const { return FHeader.LocaleID; }
  uint16_t UserMajorVersion() const { return FHeader.UserMajorVersion; }
  uint16_t UserMinorVersion() const { return FHeader.UserMinorVersion; }
  uint8_t VersionNum() const { return FHeader.VersionNum; }
  uint16_t RecordLength() const { return FHeader.RecordLength; }

 private:
  // The layout the header repair found (each field's offset and data size, and the record length)
  // keeps the records the file holds readable: it differs from the stored one at most in single
  // fields whose stored neighbours agree with it, or in a record length the stored one cannot
  // have written the file with.
  bool LayoutFitsRecords(const std::vector<std::pair<int32_t, int32_t>>& Layout,
                         int64_t RecordLength);

  void ResetHeader();
  void MarkHeaderDirty() { FHeader.IsDirty = true; }
  void SetCounter(int32_t& Counter, int32_t Value);
  bool LockByte(int64_t Offset, uint64_t Length, bool LockIt);

  TDataHeader FHeader;
  bool FFieldsAreDirty = false;
  std::vector<TFieldDefinition> FFieldDefinitions;
  TFieldDefinition FRecordIDField;
  TFieldDefinition FRecordHashField;
};

}  // namespace arca
