// TIndexFile: a table's index file (".idx"), the buffered file of its header, its 32 index
// definition slots and the pages of their B+trees (TPage).
//
// The layout of the file is in index_header.h (header, definition slots) and index_definition.h
// (one slot); that of a page in index_page_format.h. While the file is open the header and the
// definitions in memory are the working copies: root and data-root page numbers, the head of the
// free page chain and the definitions change there and mark them dirty; WriteHeader and
// WriteIndexDefinitions write them. Slot 0 is the primary index, 1 to IndexCount the secondary
// indexes (kept contiguous), 31 the full-text index.
//
// Errors carry the table and database names. A page that cannot be read or written as it stands
// raises ARCA_INDEXCORRUPT; the header's IndexCount above 30 ARCA_HEADERCORRUPT.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "dbengine/storage/format/index_definition.h"
#include "dbengine/storage/format/index_header.h"
#include "dbengine/storage/tablefiles/buffered_file.h"
#include "dbengine/storage/tablefiles/table_file_owner.h"
#include "dbengine/storage/values/field_definition.h"

namespace arca {

// What the index file asks of its table beyond what every table file does: the field
// definitions of the data file, for the checks of new index definitions. The shared open table
// derives from it.
class TIndexFileOwner : public TTableFileOwner {
 public:
  // -1 and -2 give the RecordID and RecordHash pseudo definitions, a field number the table's
  // definition with that number; null when there is none.
  virtual const TFieldDefinition* GetFieldDefinitionByNumber(int16_t FieldNum) = 0;

 protected:
  ~TIndexFileOwner() = default;
};

class TIndexFile final : public TBufferedFile {
 public:
  explicit TIndexFile(TIndexFileOwner& Owner);
  ~TIndexFile() override;

  // Opens the file and reads its header and definitions: an older format version (0 to 5)
  // raises ARCA_OLDVERSION, a newer one or a signature digest that is neither the engine's nor
  // the built-in default signature's ARCA_BADSIGNATURE, an IndexCount above 30 or a page size
  // the pages cannot have ARCA_HEADERCORRUPT. Then sizes the cache. Any failure closes the file.
  void OpenFile() override;
  // Creates the file (replacing one of that name) with a new header in memory: version 6, the
  // digest of the engine's signature, no pages, every slot empty; the header is dirty.
  void CreateFile() override;
  // Clears the 32 slots in memory, drops the cache and closes the file.
  void CloseFile() override;

  TBuffer* NewBuffer() override;
  // ARCA_INDEXCORRUPT.
  [[noreturn]] void BufferCorrupt() override;
  // ARCA_TABLEFULL when the file is past the engine's MaximumFileSize.
  void CheckFileLimit() override;
  void IncEndingBlock() override;
  int32_t GetMaxBuffers() override;
  int32_t GetMaxReadAheadBuffers() override { return 1; }
  int32_t GetIOBlockSize() override;
  int32_t GetBufferSize() override;
  int64_t GetHeaderSize() override { return kIndexFileHeaderSize; }
  int32_t GetIOBlocksUsed() override { return FHeader.NextEndingPage - 1; }
  int32_t GetLastUpdateStamp() override { return FHeader.UpdateStamp; }
  uint8_t GetMRUBuffers() override { return 2; }
  uint8_t GetBufferExpand() override { return 4; }

  // --- Header ---
  // Reads the 512 header bytes under the file section (deciphered for an encrypted table); the
  // header is clean afterwards. A short read raises ARCA_READERR.
  void ReadHeader() override;
  // When forced or dirty: raises the update stamp, writes the header (a copy enciphered for an
  // encrypted table) and marks the table written to; true when written.
  bool WriteHeader(bool ForceHeader) override;
  // Raises the update stamp, marks the header dirty and the table written to.
  void UpdateHeaderStamp() override;
  // Cuts the file after the definitions and resets the header: version 6, stamp 0, no pages, no
  // free pages, every root and data-root page 0; the header is dirty. The definitions stay.
  void ClearHeader() override;
  // The header check (index_file_check.cpp): ARCA_HEADERCORRUPT unless the free page pointer and
  // every slot's root and data-root pages are valid page numbers, the primary slot is unnamed,
  // unique and has a first key field, each secondary slot has a distinct name that starts with an
  // identifier character and is at most 60 long, each slot's key fields (1 to 128, existing
  // non-BLOB fields or the RecordID and RecordHash) make a key of 1 to 4106 bytes of which three
  // fit on a page, and the full-text slot is "Sys Text" with KeySize 68, full compression, no key
  // statistics and only string and memo key fields.
  void CheckHeader() override;
  // Walks the same ground, logs one line per finding to RepairLog (may be null) and, unless
  // VerifyOnly, fixes what it can in memory: names, key fields that name no field or leave a gap
  // are taken out, key sizes and counts set, indexes whose key cannot be built are deleted,
  // version 6; header and definitions are dirty. Page numbers are left for the index rebuild
  // that follows. True when nothing was wrong.
  bool RepairHeader(TRepairLog* RepairLog, bool VerifyOnly) override;
  // 0, or a page in use (1 .. IOBlocksUsed).
  bool ValidPageNumber(int32_t PageNumber) const;

  // A copy of the header.
  void GetHeader(TIndexHeader& Header) const { Header = FHeader; }
  bool HeaderIsDirty() const { return FHeader.IsDirty; }

  // --- Definitions ---
  // Reads the 32 slots under the file section (deciphered as one unit for an encrypted table)
  // and takes slots 0 to IndexCount and 31; the others stay as they are. A short read raises
  // ARCA_READERR, an IndexCount above 30 ARCA_HEADERCORRUPT.
  void ReadIndexDefinitions();
  // Unless forced or dirty, false. Otherwise writes slots 0 to IndexCount and 31 with every other
  // slot zero (enciphered as one unit for an encrypted table), flushed to the system under
  // ForceBufferFlush, marks the table written to; true.
  bool WriteIndexDefinitions(bool Force);
  // For a file that OpenFile refuses: opens it without its checks, reads the 32 slots and closes
  // it again. Count receives the header's IndexCount when it is 0 .. 30, else the secondary slots
  // before the first one without key fields. False when the definitions cannot be read at all.
  bool ReadSalvageableDefinitions(std::array<TIndexDefinition, kMaxIndexDefinitions>& Slots,
                                  uint8_t& Count);
  bool IndexesAreDirty() const { return FIndexesAreDirty; }

  // IndexPos 0 .. 31 (std::out_of_range otherwise).
  const TIndexDefinition& GetIndexDefinition(uint8_t IndexPos) const {
    return FIndexDefinitions.at(IndexPos);
  }
  // Copies the name (cut to 60), KeySize, KeyDescending, KeyCaseInsensitive, KeyUnique,
  // KeyCompressionType, NoKeyStatistics, KeyFieldCount, KeyFields and KeyDescendingFields;
  // IndexChanged and the unused fields are cleared and the slot's root page becomes 0. Header and
  // definitions dirty.
  void SetIndexDefinition(uint8_t IndexPos, const TIndexDefinition& Definition);
  // Replaces only the name, KeyFields and KeyDescendingFields; definitions dirty.
  void UpdateIndexDefinition(uint8_t IndexPos, const TIndexDefinition& Definition);
  // Slot 0 := Definition with an empty name and KeyUnique set, its pages 0. Raises, before
  // changing anything (index name "Primary"): ARCA_PRIMARYKEYREDEFINE when slot 0 holds a primary
  // index that is not the automatic one, ARCA_INDEXLIMIT for more than 128 key fields,
  // ARCA_SEARCHCOLREQD (with the field name) for a BLOB key field.
  void AddPrimaryIndex(const TIndexDefinition& NewIndexDefinition);
  // Appends Definition as slot IndexCount + 1, its pages 0. Raises, before changing anything
  // (with the new index's name): ARCA_INDEXLIMIT when 30 secondary indexes exist or for more
  // than 128 key fields, ARCA_INDEXNAMEREQUIRED for an empty name, ARCA_INVALIDINDEXNAME for a
  // name that does not start with an identifier character, ARCA_INDEXEXISTS for a name that,
  // trimmed, equals a secondary index's trimmed name without regard to case,
  // ARCA_SEARCHCOLREQD (with the field name) for a BLOB key field.
  void AddSecondaryIndex(const TIndexDefinition& NewIndexDefinition);
  // With AdjustIndexDefinitions and a secondary slot: the slots above it and their root and
  // data-root pages move down one place, slot 30 is cleared, IndexCount - 1. Otherwise the slot's
  // root page becomes 0 (its data-root page stays) and slot 0 becomes the automatic primary
  // index. Header and definitions dirty.
  void DeleteIndex(uint8_t IndexPos, bool AdjustIndexDefinitions);
  // A name of slot 0 .. IndexCount equals NewName without regard to case (not trimmed).
  bool IndexExists(const std::string& NewName) const;

  uint8_t IndexCount() const { return FHeader.IndexCount; }
  // Value 0 .. 30 (std::out_of_range otherwise).
  void SetIndexCount(uint8_t Value);
  // Slot 0's first key field is the RecordID.
  bool AutoPrimaryIndex() const { return FIndexDefinitions[0].KeyFields[0] == kRecordIDKeyField; }

  // --- Pages (IndexPos 0 .. 31, std::out_of_range otherwise) ---
  // Setters mark the header dirty when the value changes.
  int32_t GetRootPageNumber(uint8_t IndexPos) const { return FHeader.RootPages.at(IndexPos); }
  void SetRootPageNumber(uint8_t IndexPos, int32_t Value);
  int32_t GetDataRootPageNumber(uint8_t IndexPos) const {
    return FHeader.DataRootPages.at(IndexPos);
  }
  void SetDataRootPageNumber(uint8_t IndexPos, int32_t Value);
  // The head of the free page chain, or NextEndingPage (a new page at the end) when the chain is
  // empty. Keeping the chain (through the RightNumber of free pages) is the cursor's.
  int32_t GetNextFreePageNumber() const;
  void SetNextFreePageNumber(int32_t Value);

 private:
  void MarkHeaderDirty() { FHeader.IsDirty = true; }
  void MarkDirty() {
    FHeader.IsDirty = true;
    FIndexesAreDirty = true;
  }
  // ARCA_SEARCHCOLREQD naming the last BLOB key field of Definition, whose index is IndexName.
  void CheckKeyFieldTypes(const TIndexDefinition& Definition, const std::string& IndexName);
  [[noreturn]] void RaiseIndexError(TEngineErrorCode ErrorCode, const std::string& IndexName,
                                    const std::string& FieldName = {}) const;
  // The slot's stored fields from Definition (as SetIndexDefinition), without marking anything.
  static void AssignDefinition(TIndexDefinition& Slot, const TIndexDefinition& Definition);

  TIndexFileOwner& FOwner;
  TIndexHeader FHeader;
  bool FIndexesAreDirty = false;
  std::array<TIndexDefinition, kMaxIndexDefinitions> FIndexDefinitions;
};

}  // namespace arca
