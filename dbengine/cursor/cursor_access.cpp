// The cursor's access to the pages, records and blocks of its table: the layer through which the
// tree, write and BLOB code reach the buffer caches.
#include <algorithm>
#include <stdexcept>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/tablefiles/blob_file.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/tablefiles/index_page.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

namespace {

// The read-ahead of a walk in key order past the end of the current leaf.
constexpr int32_t kKeyOrderRunBytes = 65536;

}  // namespace

// --- Buffer cache interface and read-ahead ---

bool TDataCursor::ReadLockTableIfShared() {
  if (FExclusive || FMarkedReadOnly) return false;
  return FDataTable->ReadLockTableForMiss();
}

bool TDataCursor::ReadOvertaken() {
  if (FExclusive || FMarkedReadOnly) return false;
  return FDataTable->UnlockedReadOvertaken();
}

int32_t TDataCursor::GetReadAheadCount(int32_t MaxCount, uint8_t Direction) {
  int32_t count = 1;
  if (IsPhysicalNavigation()) {
    count = CountPhysicalRun(MaxCount, Direction);
  } else if (FIndexPages && FCurrentPage && FCurrentPage->KeySize() == FIndexKeys.KeySize() &&
             FCurrentPage->IsLeaf() && FCurrentPage->NumberOfKeys() > 0) {
    const int32_t slot = std::clamp<int32_t>(FCurKeyCounter, 1, FCurrentPage->NumberOfKeys());
    const bool forward = Direction != kDirectionBackward;
    // No read past the range's end: a range of one key reads one record.
    const uint8_t* limit = !FRangeInEffect ? nullptr
                           : forward       ? FEndBuffer.data()
                                           : FBeginBuffer.data();
    count = TIndexTree(*FIndexPages, FIndexKeys)
                .CountRecordRun(*FCurrentPage, MaxCount, slot, forward, limit);
    // A run to the end of a leaf whose first and last records lie as far apart as its keys: the
    // table is likely stored in key order, and the next leaves go on with the slots that follow.
    const TPage& leaf = *FCurrentPage;
    const int32_t keys = leaf.NumberOfKeys();
    if (limit == nullptr && count == (forward ? keys - slot + 1 : slot) &&
        leaf.GetRecordNumber(keys) - leaf.GetRecordNumber(1) == keys - 1)
      count = std::max(
          count, std::min(MaxCount, kKeyOrderRunBytes / std::max(FDataTable->RecordSize(), 1)));
  }
  count = std::max(count, FReadAheadRecords);
  ++FTotalReadAheads;
  FTotalSizeReadAheads += count;
  return count;
}

int32_t TDataCursor::CountPhysicalRun(int32_t MaxCount, uint8_t Direction) const {
  // The run is read as blocks from the current slot on, so it reaches the farthest visible slot
  // that the walk meets without a gap wider than maxGap, and spans at most MaxCount slots.
  const bool forward = Direction != kDirectionBackward;
  const int32_t last = FFilterBitmap.BitCount();
  const int32_t maxGap = MaxCount / 4 + 2;
  const int32_t start = FCurRecordNumber;
  int32_t position = start;
  for (;;) {
    // The adjacent slot visible, as a scan of a table without gaps finds it: no search.
    int32_t next = forward ? position + 1 : position - 1;
    if (next < 1 || next > last || !VisibleBit(next)) {
      next = position;
      const bool found = forward ? NextVisibleSlots(next, 1) : PriorVisibleSlots(next, 1);
      if (!found || next < 1 || next > last) break;
      if ((forward ? next - position : position - next) - 1 > maxGap) break;
    }
    if ((forward ? next - start : start - next) + 1 > MaxCount) break;
    position = next;
  }
  return (forward ? position - start : start - position) + 1;
}

int32_t TDataCursor::LimitReadAheadBlocks(int32_t Count) {
  return std::min(FReadAheadBlocks, Count);
}

// --- Pages of the active index ---

TIndexPageAccess& TDataCursor::IndexPages() {
  if (!FIndexPages) throw std::logic_error("the cursor has no active index");
  return *FIndexPages;
}

int32_t TDataCursor::GetRootPageNumber() {
  return IndexPages().GetRootPageNumber();
}

void TDataCursor::SetRootPageNumber(int32_t Value) {
  IndexPages().SetRootPageNumber(Value);
}

bool TDataCursor::GetRootPage(TPage*& Page, bool& Restart) {
  Page = nullptr;
  Restart = false;
  TIndexPageAccess& pages = IndexPages();
  const int32_t root = pages.GetRootPageNumber();
  if (root == 0) return false;
  TPage* page = nullptr;
  if (!pages.GetPage(root, page)) {
    Restart = true;
    return false;
  }
  if ((page->PageType() != ptRootInterior && page->PageType() != ptRootLeaf) ||
      page->NumberOfKeys() == 0) {
    pages.PutPage(page);
    RaiseError(ARCA_INDEXCORRUPT, {}, FIndexKeys.IndexName());
  }
  Page = page;
  return true;
}

bool TDataCursor::GetPage(int32_t PageNum, TPage*& Page) {
  return IndexPages().GetPage(PageNum, Page);
}

void TDataCursor::PutPage(TPage* Page) {
  FDataTable->PutPage(Page);
}

TPage* TDataCursor::AllocatePage() {
  return IndexPages().AllocatePage();
}

void TDataCursor::DeallocatePage(TPage& Page) {
  IndexPages().DeallocatePage(Page);
}

int32_t TDataCursor::GetNextFreePageNumber() {
  return FDataTable->GetNextFreePageNumber();
}

void TDataCursor::SetNextFreePageNumber(int32_t Value) {
  FDataTable->SetNextFreePageNumber(Value);
}

std::unique_ptr<TPage> TDataCursor::CreatePage() {
  return FDataTable->CreatePage(FIndexPos);
}

// --- Pages of the full-text slot ---

bool TDataCursor::GetTextIndexPage(int32_t PageNum, TPage*& Page) {
  Page = nullptr;
  // As for records: only allocation takes the page after the last one, and a number beyond the
  // pages this session knows is checked against a newer table first.
  if (PageNum < 1 || PageNum > FDataTable->PhysicalPagesUsed()) {
    if (PageNum >= 1 && ReadLockTableIfShared()) return false;
    if (PageNum < 1 || PageNum > FDataTable->PhysicalPagesUsed())
      RaiseError(ARCA_INDEXCORRUPT, {}, kTextIndexName);
  }
  return FDataTable->GetPage(this, kTextIndexPos, PageNum, Page);
}

TPage* TDataCursor::AllocateTextParamsPage() {
  return TIndexFilePages(FDataTable->IndexFile(), kTextIndexPos).AllocatePage();
}

int32_t TDataCursor::GetTextParamsPageNumber() {
  return FDataTable->GetDataRootPageNumber(kTextIndexPos);
}

void TDataCursor::SetTextParamsPageNumber(int32_t Value) {
  FDataTable->SetDataRootPageNumber(kTextIndexPos, Value);
}

bool TDataCursor::GetTextParamsPage(TPage*& Page) {
  Page = nullptr;
  for (;;) {
    const int32_t first = GetTextParamsPageNumber();
    if (first == 0) return false;
    TPage* page = nullptr;
    // A read that found the table changed dropped the caches and read the headers again: the
    // chain may start elsewhere now.
    if (!GetTextIndexPage(first, page)) continue;
    if (page->PageType() != ptData) {
      PutPage(page);
      RaiseError(ARCA_INDEXCORRUPT, {}, kTextIndexName);
    }
    Page = page;
    return true;
  }
}

// --- Records ---

bool TDataCursor::GetRecord(int32_t RecordNum, bool ReadAhead, uint8_t Direction, TRecord*& Record,
                            bool StampOriginal) {
  Record = nullptr;
  // The slot after the last one would be appended by the cache: only allocation takes it. A
  // number beyond the slots this session knows may come from a newer table: the change check
  // decides between a restart and a corrupt reference.
  if (RecordNum < 1 || RecordNum > FDataTable->PhysicalRecordsUsed()) {
    if (RecordNum >= 1 && ReadLockTableIfShared()) return false;
    if (RecordNum < 1 || RecordNum > FDataTable->PhysicalRecordsUsed())
      RaiseError(ARCA_FILECORRUPT);
  }
  if (!FDataTable->GetRecord(this, RecordNum, ReadAhead, Direction, Record)) return false;
  if (StampOriginal && !FCachedUpdates && Record->Status() != kRecordDeleted)
    Record->SetOriginalNumber(RecordNum);
  if (Record->Size() != FRecordSize) Record->SetSize(FRecordSize);
  return true;
}

void TDataCursor::CacheRecords(std::span<const int32_t> Numbers) {
  RequireOpen();
  TReadScope read(*this);
  // One read spans at most this many bytes of slots.
  constexpr int32_t kCacheRunBytes = 32768;
  TDataFile& file = FDataTable->DataFile();
  const auto first = std::lower_bound(Numbers.begin(), Numbers.end(), 1);
  const auto last = std::upper_bound(first, Numbers.end(), FDataTable->PhysicalRecordsUsed());
  // A table found changed dropped its caches: the visits read their slots as always.
  file.CacheBlocks(this, 0, std::span<const int32_t>(first, last),
                   kCacheRunBytes / std::max(file.IOBlockSize(), 1));
}

void TDataCursor::PutRecord(TRecord* Record) {
  FDataTable->PutRecord(Record);
}

TRecord* TDataCursor::AllocateRecord() {
  const int32_t number = FDataTable->GetNextFreeRecordNumber();
  const int32_t used = FDataTable->PhysicalRecordsUsed();
  const bool reused = number <= used;
  // Allocation runs under the write lock or on an exclusive table: no change detection.
  TRecord* record = nullptr;
  if (int64_t{number} == int64_t{used} + 1)
    record = static_cast<TRecord*>(FDataTable->DataFile().GetAppendedBuffer(0, number));
  else
    FDataTable->GetRecord(nullptr, number, false, kDirectionNone, record);
  // A slot taken from the free chain must be a deleted one: a live record is never overwritten.
  if (reused && record->Status() != kRecordDeleted) {
    PutRecord(record);
    RaiseError(ARCA_FILECORRUPT);
  }
  FDataTable->SetNextFreeRecordNumber(record->NextFreeNumber());
  record->SetOriginalNumber(number);
  return record;
}

void TDataCursor::DeallocateRecord(TRecord& Record) {
  Record.SetStatus(kRecordDeleted);
  if (FCachedUpdates) return;
  const int32_t head = FDataTable->GetNextFreeRecordNumber();
  Record.SetNextFreeNumber(head == FDataTable->PhysicalRecordsUsed() + 1 ? 0 : head);
  FDataTable->SetNextFreeRecordNumber(Record.Number());
}

std::unique_ptr<TRecord> TDataCursor::CreateRecord() {
  return FDataTable->CreateRecord();
}

// --- BLOB blocks ---

bool TDataCursor::GetBlock(int32_t BlockNum, bool ReadAhead, int32_t ReadAheadCount,
                           TBlock*& Block) {
  FReadAheadBlocks = ReadAheadCount;
  return FDataTable->GetBlock(this, BlockNum, ReadAhead, kDirectionForward, Block);
}

void TDataCursor::PutBlock(TBlock* Block) {
  FDataTable->PutBlock(Block);
}

TBlock* TDataCursor::AllocateBlock() {
  TBlock* block = nullptr;
  FReadAheadBlocks = 1;
  FDataTable->GetBlock(nullptr, FDataTable->GetNextFreeBlockNumber(), false, kDirectionForward,
                       block);
  FDataTable->SetNextFreeBlockNumber(block->NextNumber());
  block->Initialize(0);
  // The initialised block replaces what the file holds, links of the free chain included.
  block->SetIsDirty(true);
  return block;
}

int32_t TDataCursor::GetNextFreeBlockNumber() {
  return FDataTable->GetNextFreeBlockNumber();
}

void TDataCursor::SetNextFreeBlockNumber(int32_t Value) {
  FDataTable->SetNextFreeBlockNumber(Value);
}

// --- BLOB fields in record buffers ---

TFieldDefinition* TDataCursor::FieldForBlobAccess(uint16_t FieldNum, bool UsePhysicalFields) {
  return UsePhysicalFields ? GetPhysicalFieldDefinition(FieldNum) : GetFieldDefinition(FieldNum);
}

int32_t TDataCursor::GetBlobSignature(uint16_t FieldNum, std::span<const uint8_t> RecordBuffer,
                                      bool UsePhysicalFields) {
  const TFieldDefinition& field = *FieldForBlobAccess(FieldNum, UsePhysicalFields);
  CheckFieldBytes(field, field.Offset, kBlobSignatureOffset + 4, RecordBuffer.size());
  return LoadFieldValue<int32_t>(RecordBuffer.data() + field.Offset + kBlobSignatureOffset);
}

void TDataCursor::PutBlobSignature(uint16_t FieldNum, std::span<uint8_t> RecordBuffer,
                                   int32_t Signature, bool UsePhysicalFields) {
  const TFieldDefinition& field = *FieldForBlobAccess(FieldNum, UsePhysicalFields);
  CheckFieldBytes(field, field.Offset, kBlobSignatureOffset + 4, RecordBuffer.size());
  StoreFieldValue<int32_t>(RecordBuffer.data() + field.Offset + kBlobSignatureOffset, Signature);
}

void TDataCursor::ResetBlobNull(uint16_t FieldNum, std::span<uint8_t> RecordBuffer,
                                bool UsePhysicalFields) {
  const TFieldDefinition& field = *FieldForBlobAccess(FieldNum, UsePhysicalFields);
  CheckFieldBytes(field, field.Offset, 1, RecordBuffer.size());
  RecordBuffer[field.Offset] = 1;
}

}  // namespace arca
