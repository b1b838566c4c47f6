#include "dbengine/cursor/write_journal.h"

#include <algorithm>
#include <cstring>

#include "dbengine/storage/data_session.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/tablefiles/blob_buffer.h"
#include "dbengine/storage/tablefiles/blob_file.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/tablefiles/index_page.h"

namespace arca {

TWriteJournal::TWriteJournal(TDataTable& Table, TDataSession& Session, THandleObjects& BlobBuffers)
    : FTable(Table), FSession(Session), FBlobBuffers(BlobBuffers) {}

TWriteJournal::~TWriteJournal() = default;

void TWriteJournal::Begin() {
  FRecords.clear();
  FPages.clear();
  FBlockNumbers.clear();
  FBlocks.clear();
  FBlobStates.clear();
  FRecordsUsed = FTable.PhysicalRecordsUsed();
  FPagesUsed = FTable.PhysicalPagesUsed();
  TDataHeader data;
  FTable.GetDataHeader(data);
  FNextFreeRecord = data.NextFreeRecord;
  FRecordCount = data.RecordCount;
  FLastRecordID = data.LastRecordID;
  FLastAutoIncID = data.LastAutoIncID;
  FLastBlobSignature = data.LastBlobSignature;
  FSessionLastAutoInc = FSession.SessionLastAutoInc();
  TIndexHeader index;
  FTable.GetIndexHeader(index);
  FNextFreePage = index.NextFreePage;
  FRootPages = index.RootPages;
  FHasBlobs = FTable.BlobFieldCount() > 0;
  FBlobFileBytes = -1;
  if (FHasBlobs) {
    FBlocksUsed = FTable.PhysicalBlocksUsed();
    TBlobHeader blob;
    FTable.GetBlobHeader(blob);
    FNextFreeBlock = blob.NextFreeBlock;
  }
  FActive = true;
}

void TWriteJournal::End() {
  FRecords.clear();
  for (TPageImage& entry : FPages) FTable.KeepSparePage(std::move(entry.Image));
  FPages.clear();
  FBlockNumbers.clear();
  FBlocks.clear();
  FBlobStates.clear();
  FActive = false;
}

bool TWriteJournal::HasRecord(int32_t Number) const {
  return std::any_of(FRecords.begin(), FRecords.end(),
                     [Number](const TRecordImage& Entry) { return Entry.Number == Number; });
}

bool TWriteJournal::HasPage(int32_t Number) const {
  return std::any_of(FPages.begin(), FPages.end(),
                     [Number](const TPageImage& Entry) { return Entry.Number == Number; });
}

void TWriteJournal::SaveRecord(int32_t Number) {
  if (!FActive || HasRecord(Number)) return;
  TRecordImage entry;
  entry.Number = Number;
  if (Number <= FRecordsUsed) {
    TRecord* record = nullptr;
    FTable.GetRecord(nullptr, Number, false, kDirectionNone, record);
    entry.Image = FTable.CreateRecord();
    entry.Image->Copy(*record);
    FTable.PutRecord(record);
  }
  FRecords.push_back(std::move(entry));
}

void TWriteJournal::SavePage(const TPage& Page, uint8_t IndexPos) {
  if (!FActive || HasPage(Page.Number())) return;
  TPageImage entry;
  entry.Number = Page.Number();
  entry.IndexPos = IndexPos;
  if (Page.Number() <= FPagesUsed) {
    entry.Image = FTable.TakeSparePage(IndexPos);
    entry.Image->Copy(Page);
  }
  FPages.push_back(std::move(entry));
}

void TWriteJournal::SavePageNumber(int32_t Number, uint8_t IndexPos) {
  if (!FActive || HasPage(Number)) return;
  if (Number > FPagesUsed) {
    TPageImage entry;
    entry.Number = Number;
    entry.IndexPos = IndexPos;
    FPages.push_back(std::move(entry));
    return;
  }
  // A free page may still carry the layout of another index: it is taken as it is.
  TBuffer* buffer = nullptr;
  FTable.IndexFile().GetBuffer(nullptr, IndexPos, Number, false, kDirectionNone, buffer);
  try {
    SavePage(*static_cast<TPage*>(buffer), IndexPos);
  } catch (...) {
    FTable.IndexFile().PutBuffer(buffer);
    throw;
  }
  FTable.IndexFile().PutBuffer(buffer);
}

void TWriteJournal::SaveBlock(const TBlock& Block) {
  if (!FActive || FBlockNumbers.count(Block.Number()) != 0) return;
  TBlockImage entry;
  entry.Number = Block.Number();
  if (Block.Number() <= FBlocksUsed) {
    entry.Image = std::make_unique<TBlock>(FTable.BlobFile());
    entry.Image->Copy(Block);
    FBlocks.push_back(std::move(entry));
  }
  FBlockNumbers.insert(Block.Number());
}

void TWriteJournal::SaveBlockNumber(int32_t Number) {
  if (!FActive || FBlockNumbers.count(Number) != 0) return;
  if (Number > FBlocksUsed) {
    // Appended: taken back by Undo. What the file held then is what stays.
    if (FBlobFileBytes < 0) {
      TBlobFile& file = FTable.BlobFile();
      TFileSectionLock section(file);
      FBlobFileBytes = file.GetSize();
    }
    FBlockNumbers.insert(Number);
    return;
  }
  TBuffer* buffer = nullptr;
  FTable.BlobFile().GetBuffer(nullptr, 0, Number, false, kDirectionNone, buffer);
  try {
    SaveBlock(*static_cast<TBlock*>(buffer));
  } catch (...) {
    FTable.BlobFile().PutBuffer(buffer);
    throw;
  }
  FTable.BlobFile().PutBuffer(buffer);
}

void TWriteJournal::SaveBlobBuffer(TBlobBuffer& Buffer) {
  if (!FActive) return;
  for (const TBlobBufferState& state : FBlobStates)
    if (state.Buffer == &Buffer) return;
  FBlobStates.push_back({&Buffer, Buffer.Handle(), Buffer.IsDirty(), Buffer.Signature(),
                         Buffer.BlockNumber(), false});
}

void TWriteJournal::NoteOpenedBlobBuffer(TBlobBuffer& Buffer) {
  if (!FActive) return;
  for (TBlobBufferState& state : FBlobStates)
    if (state.Buffer == &Buffer) {
      state.Opened = true;
      return;
    }
  FBlobStates.push_back({&Buffer, Buffer.Handle(), false, 0, 0, true});
}

void TWriteJournal::Undo() {
  if (!FActive) return;
  RestoreBlobBuffers();
  RestoreRecords();
  RestorePages();
  RestoreBlocks();
  RestoreCounters();
  FreeAppendedRecords();
  FreeAppendedPages();
  if (FHasBlobs) FTable.BlobFile().TakeBackBlocks(FBlocksUsed, FBlobFileBytes);
  End();
}

void TWriteJournal::RestoreRecords() {
  for (const TRecordImage& entry : FRecords) {
    if (!entry.Image) continue;
    TRecord* record = nullptr;
    FTable.GetRecord(nullptr, entry.Number, false, kDirectionNone, record);
    // A live record's number bytes hold whatever a reader stamped in memory: the slot keeps the
    // ones it has, so that a restored record that never left the cache is written as the file
    // holds it.
    const bool live = record->Status() != kRecordDeleted && entry.Image->Status() != kRecordDeleted;
    const int32_t number = RecordSlotNumber(record->Buffer());
    record->Copy(*entry.Image);
    if (live) SetRecordSlotNumber(record->Buffer(), number);
    // Written again by the next flush, over what a failed flush may have put on disk.
    record->SetIsDirty(true);
    FTable.PutRecord(record);
  }
}

void TWriteJournal::RestorePages() {
  TIndexFile& file = FTable.IndexFile();
  for (const TPageImage& entry : FPages) {
    if (!entry.Image) continue;
    TBuffer* buffer = nullptr;
    file.GetBuffer(nullptr, entry.IndexPos, entry.Number, false, kDirectionNone, buffer);
    buffer->Copy(*entry.Image);
    buffer->SetIsDirty(true);
    file.PutBuffer(buffer);
  }
}

void TWriteJournal::RestoreBlocks() {
  TBlobFile* file = FHasBlobs ? &FTable.BlobFile() : nullptr;
  for (const TBlockImage& entry : FBlocks) {
    TBuffer* buffer = nullptr;
    file->GetBuffer(nullptr, 0, entry.Number, false, kDirectionNone, buffer);
    buffer->Copy(*entry.Image);
    buffer->SetIsDirty(true);
    file->PutBuffer(buffer);
  }
}

TBlobBuffer* TWriteJournal::RegisteredBuffer(const TBlobBufferState& State) const {
  // A buffer freed meanwhile (by a trigger) is no longer the one its handle names.
  THandleObject* object = FBlobBuffers.FindObject(State.Handle);
  return object == State.Buffer ? State.Buffer : nullptr;
}

void TWriteJournal::RestoreBlobBuffers() {
  for (const TBlobBufferState& state : FBlobStates) {
    TBlobBuffer* buffer = RegisteredBuffer(state);
    if (buffer == nullptr) continue;
    if (state.Opened) {
      FBlobBuffers.RemoveObject(buffer, false);
      delete buffer;
      continue;
    }
    buffer->SetIsDirty(state.IsDirty);
    buffer->SetSignature(state.Signature);
    buffer->SetBlockNumber(state.BlockNumber);
  }
  FBlobStates.clear();
}

void TWriteJournal::RestoreCounters() {
  FTable.SetNextFreeRecordNumber(FNextFreeRecord);
  FTable.SetRecordCount(FRecordCount);
  FTable.SetLastRecordID(FLastRecordID);
  FTable.SetLastAutoIncID(FLastAutoIncID);
  FTable.SetLastBlobSignature(FLastBlobSignature);
  FSession.SetSessionLastAutoInc(FSessionLastAutoInc);
  FTable.SetNextFreePageNumber(FNextFreePage);
  if (FHasBlobs) FTable.SetNextFreeBlockNumber(FNextFreeBlock);
  for (uint8_t position = 0; position < kMaxIndexDefinitions; ++position)
    if (FTable.GetRootPageNumber(position) != FRootPages[position])
      FTable.SetRootPageNumber(position, FRootPages[position]);
}

void TWriteJournal::FreeAppendedRecords() {
  for (const TRecordImage& entry : FRecords) {
    if (entry.Image || entry.Number > FTable.PhysicalRecordsUsed()) continue;
    TRecord* record = nullptr;
    FTable.GetRecord(nullptr, entry.Number, false, kDirectionNone, record);
    std::memset(record->Buffer(), 0, static_cast<size_t>(record->Size()));
    record->SetStatus(kRecordDeleted);
    // An empty chain reports the slot after the last one in use as its head.
    const int32_t head = FTable.GetNextFreeRecordNumber();
    record->SetNextFreeNumber(head == FTable.PhysicalRecordsUsed() + 1 ? 0 : head);
    FTable.SetNextFreeRecordNumber(entry.Number);
    FTable.PutRecord(record);
  }
}

void TWriteJournal::FreeAppendedPages() {
  TIndexFile& file = FTable.IndexFile();
  for (const TPageImage& entry : FPages) {
    if (entry.Image || entry.Number > FTable.PhysicalPagesUsed()) continue;
    TBuffer* buffer = nullptr;
    file.GetBuffer(nullptr, entry.IndexPos, entry.Number, false, kDirectionNone, buffer);
    auto* page = static_cast<TPage*>(buffer);
    page->SetLeftNumber(0);
    TIndexFilePages(file, entry.IndexPos).DeallocatePage(*page);
    page->SetIsDirty(true);
    file.PutBuffer(page);
  }
}

// --- Page access of a journaled tree change ---

bool TJournaledIndexPages::GetPage(int32_t PageNum, TPage*& Page) {
  if (!FPages.GetPage(PageNum, Page)) return false;
  try {
    FJournal.SavePage(*Page, FIndexPos);
  } catch (...) {
    FPages.PutPage(Page);
    Page = nullptr;
    throw;
  }
  return true;
}

TPage* TJournaledIndexPages::AllocatePage() {
  FJournal.SavePageNumber(FJournal.Table().GetNextFreePageNumber(), FIndexPos);
  return FPages.AllocatePage();
}

}  // namespace arca
