#include "dbengine/cursor/write_journal.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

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
  // Enough for the pages a write of a few indexes changes, without growing.
  FPages.reserve(16);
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

TWriteJournal::TPageImage* TWriteJournal::FindPage(int32_t Number) {
  // The page changed last is the likeliest.
  for (auto it = FPages.rbegin(); it != FPages.rend(); ++it)
    if (it->Number == Number) return &*it;
  return nullptr;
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

void TWriteJournal::SavePageSlots(const TPage& Page, uint8_t IndexPos, int32_t FirstSlot,
                                  int32_t LastSlot) {
  if (!FActive) return;
  TPageImage* entry = FindPage(Page.Number());
  if (entry == nullptr) {
    entry = &FPages.emplace_back();
    entry->Number = Page.Number();
    entry->IndexPos = IndexPos;
    entry->Appended = Page.Number() > FPagesUsed;
    if (!entry->Appended) entry->Layout = Page.Layout();
  }
  if (entry->Appended) return;
  // Slots past the ones the page held at its first change need no image. Every slot outside the
  // kept range still holds its original bytes, and the page still holds every original slot that
  // is not kept (a change that drops slots reports them).
  const int32_t first = std::max(FirstSlot, 1);
  const int32_t last = std::min<int32_t>(LastSlot, entry->Layout.Header.NumberOfKeys);
  if (first > last) return;
  const int32_t stride = KeySlotStride(entry->Layout.KeySize);
  // The original bytes of slots From .. To, which the page holds unchanged.
  auto bytes = [&](int32_t From, int32_t To) {
    if (Page.SlotStride() != stride || int64_t(To) * stride > Page.Size())
      throw std::logic_error("undo image of an index page that no longer holds its slots");
    const uint8_t* start = Page.GetKey(From);
    return std::pair{start, start + size_t(To - From + 1) * size_t(stride)};
  };
  if (entry->SlotCount == 0) {
    const auto [begin, end] = bytes(first, last);
    entry->Slots.assign(begin, end);
    entry->FirstSlot = first;
    entry->SlotCount = last - first + 1;
    return;
  }
  const int32_t keptLast = entry->FirstSlot + entry->SlotCount - 1;
  if (first < entry->FirstSlot) {
    const auto [begin, end] = bytes(first, entry->FirstSlot - 1);
    entry->Slots.insert(entry->Slots.begin(), begin, end);
    entry->SlotCount += entry->FirstSlot - first;
    entry->FirstSlot = first;
  }
  if (last > keptLast) {
    const auto [begin, end] = bytes(keptLast + 1, last);
    entry->Slots.insert(entry->Slots.end(), begin, end);
    entry->SlotCount += last - keptLast;
  }
}

void TWriteJournal::SavePageNumber(int32_t Number, uint8_t IndexPos) {
  if (!FActive) return;
  if (Number > FPagesUsed) {
    if (FindPage(Number) == nullptr) {
      TPageImage& entry = FPages.emplace_back();
      entry.Number = Number;
      entry.IndexPos = IndexPos;
      entry.Appended = true;
    }
    return;
  }
  // A free page may still carry the layout of another index: it is taken as it is.
  TBuffer* buffer = nullptr;
  FTable.IndexFile().GetBuffer(nullptr, IndexPos, Number, false, kDirectionNone, buffer);
  try {
    SavePageSlots(*static_cast<TPage*>(buffer), IndexPos, 1, std::numeric_limits<int32_t>::max());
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
    if (entry.Appended) continue;
    TBuffer* buffer = nullptr;
    file.GetBuffer(nullptr, entry.IndexPos, entry.Number, false, kDirectionNone, buffer);
    try {
      static_cast<TPage*>(buffer)->Restore(entry.Layout, entry.FirstSlot, entry.Slots);
    } catch (...) {
      file.PutBuffer(buffer);
      throw;
    }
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
    if (!entry.Appended || entry.Number > FTable.PhysicalPagesUsed()) continue;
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

TJournaledIndexPages::~TJournaledIndexPages() {
  for (TPage* page : FHeld) page->SetObserver(nullptr);
}

void TJournaledIndexPages::Hold(TPage& Page) {
  FHeld.push_back(&Page);
  Page.SetObserver(this);
}

void TJournaledIndexPages::Release(TPage& Page) {
  const auto it = std::find(FHeld.rbegin(), FHeld.rend(), &Page);
  if (it == FHeld.rend()) return;
  FHeld.erase(std::next(it).base());
  if (std::find(FHeld.begin(), FHeld.end(), &Page) == FHeld.end()) Page.SetObserver(nullptr);
}

bool TJournaledIndexPages::GetPage(int32_t PageNum, TPage*& Page) {
  if (!FPages.GetPage(PageNum, Page)) return false;
  Hold(*Page);
  return true;
}

void TJournaledIndexPages::PutPage(TPage* Page) {
  if (Page != nullptr) Release(*Page);
  FPages.PutPage(Page);
}

TPage* TJournaledIndexPages::AllocatePage() {
  FJournal.SavePageNumber(FJournal.Table().GetNextFreePageNumber(), FIndexPos);
  TPage* page = FPages.AllocatePage();
  Hold(*page);
  return page;
}

}  // namespace arca
