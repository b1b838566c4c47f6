/*
 * Keeps the state a table write started from, so that the write can be taken back. Begin snapshots
 * headers and used counts, the Save calls keep items before their first change, and Undo puts them
 * back and frees what was appended; End drops everything. An item numbered above the used count at
 * Begin counts as appended and gets no image. Storage can pass from one journal to the next, so
 * for records and pages a count, not the vector's size, tells which entries are valid. The page
 * access class at the end observes held pages and journals a page before allocating it.
 */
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

// Records and Pages keep their entries, so a later write can reuse their buffers; entries at or
// past the two counts are stale. The held-page list is left alone because a borrower may still be
// using it.
void TWriteJournalStorage::Clear() {
  RecordCount = 0;
  PageCount = 0;
  CountSteps.clear();
  if (!BlockNumbers.empty()) BlockNumbers.clear();
  Blocks.clear();
  BlobStates.clear();
}

TWriteJournal::TWriteJournal(TDataTable& Table, TDataSession& Session, THandleObjects& BlobBuffers,
                             std::unique_ptr<TWriteJournalStorage> Storage)
    : FTable(Table),
      FSession(Session),
      FBlobBuffers(BlobBuffers),
      FStorage(Storage ? std::move(Storage) : std::make_unique<TWriteJournalStorage>()) {
  FStorage->Clear();
}

TWriteJournal::~TWriteJournal() = default;

// Afterwards FStorage is null. End and the held-page methods allow for that, but Begin does not,
// so the journal must not be started again.
std::unique_ptr<TWriteJournalStorage> TWriteJournal::TakeStorage() {
  End();
  return std::move(FStorage);
}

// Lends the shared list to one borrower at a time. Null means it is already lent or the storage is
// gone, and the caller needs a list of its own.
std::vector<TPage*>* TWriteJournal::TakeHeldPages() {
  if (!FStorage || FStorage->HeldPagesTaken) return nullptr;
  FStorage->HeldPagesTaken = true;
  return &FStorage->HeldPages;
}

void TWriteJournal::GiveBackHeldPages(std::vector<TPage*>& List) {
  List.clear();
  // The address tells whether this is the lent list; a list the caller owns is only emptied.
  if (FStorage && &List == &FStorage->HeldPages) FStorage->HeldPagesTaken = false;
}

void TWriteJournal::Begin(bool PagesStay) {
  FStorage->Clear();
  // Index changes may be kept as small steps (an opened slot, a count delta) instead of slot
  // images only when this is set.
  FKeepSteps = PagesStay;
  FRecordsUsed = FTable.PhysicalRecordsUsed();
  FPagesUsed = FTable.PhysicalPagesUsed();
  TDataHeader& data = FStorage->DataHeader;
  FTable.GetDataHeader(data);
  FNextFreeRecord = data.NextFreeRecord;
  FRecordCount = data.RecordCount;
  FLastRecordID = data.LastRecordID;
  FLastAutoIncID = data.LastAutoIncID;
  FLastBlobSignature = data.LastBlobSignature;
  FSessionLastAutoInc = FSession.SessionLastAutoInc();
  TIndexHeader& index = FStorage->IndexHeader;
  FTable.GetIndexHeader(index);
  FNextFreePage = index.NextFreePage;
  FRootPages = index.RootPages;
  FHasBlobs = FTable.BlobFieldCount() > 0;
  // -1 means not measured yet; SaveBlockNumber fills it in at the first appended block.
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
  if (FStorage) FStorage->Clear();
  FActive = false;
}

// Searches only the first RecordCount entries, since reused storage may hold stale numbers after
// them.
bool TWriteJournal::HasRecord(int32_t Number) const {
  const auto end = FStorage->Records.begin() + std::ptrdiff_t(FStorage->RecordCount);
  return std::any_of(FStorage->Records.begin(), end,
                     [Number](const TRecordImage& Entry) { return Entry.Number == Number; });
}

// The pointer goes into the Pages vector and is good only until AddPage lets that vector grow.
TWriteJournal::TPageImage* TWriteJournal::FindPage(int32_t Number) {
  // The page changed last is the likeliest.
  for (size_t i = FStorage->PageCount; i > 0; --i)
    if (FStorage->Pages[i - 1].Number == Number) return &FStorage->Pages[i - 1];
  return nullptr;
}

// Layout is not reset here and may be left from an earlier write, so a caller adding a page that
// is not appended must set it. InsertedSlot 0 means no opened slot, and SlotCount 0 means no slots
// kept.
TWriteJournal::TPageImage& TWriteJournal::AddPage(int32_t Number, uint8_t IndexPos, bool Appended) {
  std::vector<TPageImage>& pages = FStorage->Pages;
  if (FStorage->PageCount == pages.size()) pages.emplace_back();
  TPageImage& entry = pages[FStorage->PageCount++];
  entry.Number = Number;
  entry.IndexPos = IndexPos;
  entry.Appended = Appended;
  entry.InsertedSlot = 0;
  entry.FirstSlot = 1;
  entry.SlotCount = 0;
  entry.Slots.clear();
  return entry;
}

// Must run before the record changes; later calls for the same number do nothing. With 10 records
// used at Begin, record 10 gets an image, while record 11 is only listed, with Kept false, for
// FreeAppendedRecords.
void TWriteJournal::SaveRecord(int32_t Number) {
  if (!FActive || HasRecord(Number)) return;
  std::vector<TRecordImage>& records = FStorage->Records;
  if (FStorage->RecordCount == records.size()) records.emplace_back();
  TRecordImage& entry = records[FStorage->RecordCount];
  entry.Number = Number;
  entry.Kept = false;
  if (Number <= FRecordsUsed) {
    // An image of another table's file (the cursor was opened again) is not reused.
    if (!entry.Image || &entry.Image->BufferedFile() != &FTable.DataFile())
      entry.Image = FTable.CreateRecord();
    TRecord* record = nullptr;
    FTable.GetRecord(nullptr, Number, false, kDirectionNone, record);
    entry.Image->Copy(*record);
    FTable.PutRecord(record);
    entry.Kept = true;
  }
  // Counted last, so an entry whose image could not be read or copied does not become valid.
  ++FStorage->RecordCount;
}

// The first call for a page takes its layout as the original one, so it has to come before the
// page's first change.
TWriteJournal::TPageImage& TWriteJournal::PageEntry(const TPage& Page, uint8_t IndexPos) {
  TPageImage* entry = FindPage(Page.Number());
  if (entry != nullptr) return *entry;
  TPageImage& added = AddPage(Page.Number(), IndexPos, Page.Number() > FPagesUsed);
  if (!added.Appended) added.Layout = Page.Layout();
  return added;
}

void TWriteJournal::SavePageSlots(const TPage& Page, uint8_t IndexPos, int32_t FirstSlot,
                                  int32_t LastSlot) {
  if (!FActive) return;
  TPageImage& entry = PageEntry(Page, IndexPos);
  if (entry.Appended) return;
  // The page's slots FirstSlot .. LastSlot hold the original slots first .. last: past a slot
  // opened by the first change they sit one higher, and the opened slot holds none. Slots past
  // the ones the page held at its first change need no image. Every slot outside the kept range
  // still holds its original bytes, and the page still holds every original slot that is not
  // kept (a change that drops or moves slots reports them).
  const int32_t inserted = entry.InsertedSlot;
  // Example: slot 3 was opened on a page of 5 keys. A request for slots 3 to 4 gives first 3 and
  // last 3, as original slot 3 now sits at 4. A request for slot 3 alone gives first 3 and last 2,
  // so nothing is kept.
  const int32_t first =
      std::max(inserted != 0 && FirstSlot > inserted ? FirstSlot - 1 : FirstSlot, 1);
  const int32_t last =
      std::min<int32_t>(inserted != 0 && LastSlot >= inserted ? LastSlot - 1 : LastSlot,
                        entry.Layout.Header.NumberOfKeys);
  if (first > last) return;
  const int32_t stride = KeySlotStride(entry.Layout.KeySize);
  std::vector<uint8_t>& image = entry.Slots;
  // Puts the page's slots From .. To into the image at byte At; the end of what it put there.
  auto copySlots = [&](int32_t From, int32_t To, size_t At) {
    if (From > To) return At;
    // A page with another slot width, or too small for the range, would yield bytes that are not
    // the original slots, so this throws instead of keeping a wrong image.
    if (Page.SlotStride() != stride || int64_t(To) * stride > Page.Size())
      throw std::logic_error("undo image of an index page that no longer holds its slots");
    const uint8_t* start = Page.GetKey(From);
    const size_t length = size_t(To - From + 1) * size_t(stride);
    image.insert(image.begin() + std::ptrdiff_t(At), start, start + length);
    return At + length;
  };
  // Puts the original slots From .. To into the image at byte At: those below the opened slot
  // where they were, the others from one slot higher.
  auto keep = [&](int32_t From, int32_t To, size_t At) {
    // The first original slot in the range that sits one higher. With slot 3 opened, From 2 and To
    // 5, moved is 3: page slot 2 is copied, then page slots 4 to 6. Without an opened slot it is
    // To + 1, and the second copy is empty.
    const int32_t moved = inserted == 0 ? To + 1 : std::clamp(inserted, From, To + 1);
    copySlots(moved + 1, To + 1, copySlots(From, moved - 1, At));
  };
  if (entry.SlotCount == 0) {
    image.clear();
    keep(first, last, 0);
    entry.FirstSlot = first;
    entry.SlotCount = last - first + 1;
    return;
  }
  const int32_t keptLast = entry.FirstSlot + entry.SlotCount - 1;
  // The image stays one unbroken range, so slots between the old and new ranges are kept too. With
  // 4 to 6 kept, a request for 1 to 2 adds 1 to 3 in front, giving FirstSlot 1 and SlotCount 6.
  if (first < entry.FirstSlot) {
    keep(first, entry.FirstSlot - 1, 0);
    entry.SlotCount += entry.FirstSlot - first;
    entry.FirstSlot = first;
  }
  if (last > keptLast) {
    keep(keptLast + 1, last, image.size());
    entry.SlotCount += last - keptLast;
  }
}

// Call it before the slot is opened. In step mode, a page without an entry needs no slot bytes:
// its layout and the slot's position are enough, because the original slots stay on the page.
// Otherwise the slots from Slot on are kept as images.
void TWriteJournal::SavePageInsert(const TPage& Page, uint8_t IndexPos, int32_t Slot) {
  if (!FActive) return;
  if (!FKeepSteps || FindPage(Page.Number()) != nullptr) {
    SavePageSlots(Page, IndexPos, Slot, Page.NumberOfKeys() + 1);
    return;
  }
  TPageImage& entry = AddPage(Page.Number(), IndexPos, Page.Number() > FPagesUsed);
  if (entry.Appended) return;
  entry.Layout = Page.Layout();
  entry.InsertedSlot = Slot;
}

// Delta is the amount added to the slot's lower key count. Steps are recorded only while the page
// has no entry, so each is older than any image of its page; Undo relies on that order. The same
// slot may have several steps.
void TWriteJournal::SaveCountStep(const TPage& Page, uint8_t IndexPos, int32_t Slot,
                                  int32_t Delta) {
  if (!FActive) return;
  // Every page appended by the write has an entry.
  if (!FKeepSteps || FindPage(Page.Number()) != nullptr) {
    SavePageSlots(Page, IndexPos, Slot, Slot);
    return;
  }
  FStorage->CountSteps.push_back({Page.Number(), IndexPos, Slot, Delta});
}

// For callers that know only the number, as before an allocation. An appended page is listed
// without being read, since it may not exist yet.
void TWriteJournal::SavePageNumber(int32_t Number, uint8_t IndexPos) {
  if (!FActive) return;
  if (Number > FPagesUsed) {
    if (FindPage(Number) == nullptr) AddPage(Number, IndexPos, true);
    return;
  }
  // A free page may still carry the layout of another index: it is taken as it is.
  TBuffer* buffer = nullptr;
  FTable.IndexFile().GetBuffer(nullptr, IndexPos, Number, false, kDirectionNone, buffer);
  try {
    // The open upper bound is cut to the page's original key count, so all its slots are kept.
    SavePageSlots(*static_cast<TPage*>(buffer), IndexPos, 1, std::numeric_limits<int32_t>::max());
  } catch (...) {
    FTable.IndexFile().PutBuffer(buffer);
    throw;
  }
  FTable.IndexFile().PutBuffer(buffer);
}

// Must see the block before its first change. An appended block has only its number noted, as
// there is no earlier content to restore.
void TWriteJournal::SaveBlock(const TBlock& Block) {
  if (!FActive || FStorage->BlockNumbers.count(Block.Number()) != 0) return;
  TBlockImage entry;
  entry.Number = Block.Number();
  if (Block.Number() <= FBlocksUsed) {
    entry.Image = std::make_unique<TBlock>(FTable.BlobFile());
    entry.Image->Copy(Block);
    FStorage->Blocks.push_back(std::move(entry));
  }
  // Noted after the image is stored, so a copy that fails does not leave the block marked as
  // saved.
  FStorage->BlockNumbers.insert(Block.Number());
}

void TWriteJournal::SaveBlockNumber(int32_t Number) {
  if (!FActive || FStorage->BlockNumbers.count(Number) != 0) return;
  if (Number > FBlocksUsed) {
    // Appended: taken back by Undo. What the file held then is what stays.
    if (FBlobFileBytes < 0) {
      // Measured once, under the file's section lock, at the first appended block announced by
      // number; TakeBackBlocks gets this size in Undo.
      TBlobFile& file = FTable.BlobFile();
      TFileSectionLock section(file);
      FBlobFileBytes = file.GetSize();
    }
    FStorage->BlockNumbers.insert(Number);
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

// Only the first state of a buffer is kept. One already noted as opened needs none, as undo
// deletes it.
void TWriteJournal::SaveBlobBuffer(TBlobBuffer& Buffer) {
  if (!FActive) return;
  for (const TBlobBufferState& state : FStorage->BlobStates)
    if (state.Buffer == &Buffer) return;
  FStorage->BlobStates.push_back({&Buffer, Buffer.Handle(), Buffer.IsDirty(), Buffer.Signature(),
                                  Buffer.BlockNumber(), false});
}

// An entry that exists already is switched to opened, so undo removes the buffer rather than
// resetting its fields. The zero values of a new entry are not read.
void TWriteJournal::NoteOpenedBlobBuffer(TBlobBuffer& Buffer) {
  if (!FActive) return;
  for (TBlobBufferState& state : FStorage->BlobStates)
    if (state.Buffer == &Buffer) {
      state.Opened = true;
      return;
    }
  FStorage->BlobStates.push_back({&Buffer, Buffer.Handle(), false, 0, 0, true});
}

// The order matters. Pages go back before count steps, because an image may already contain the
// effect of earlier steps. Counters go back before appended records and pages are freed, because
// freeing links them to the restored chain heads, which a later reset would cut off. End comes
// last, so an exception on the way leaves the images and the journal active.
void TWriteJournal::Undo() {
  if (!FActive) return;
  RestoreBlobBuffers();
  RestoreRecords();
  RestorePages();
  RestoreCountSteps();
  RestoreBlocks();
  RestoreCounters();
  FreeAppendedRecords();
  FreeAppendedPages();
  if (FHasBlobs) FTable.BlobFile().TakeBackBlocks(FBlocksUsed, FBlobFileBytes);
  End();
}

void TWriteJournal::RestoreRecords() {
  for (size_t i = 0; i < FStorage->RecordCount; ++i) {
    const TRecordImage& entry = FStorage->Records[i];
    if (!entry.Kept) continue;
    TRecord* record = nullptr;
    FTable.GetRecord(nullptr, entry.Number, false, kDirectionNone, record);
    // A live record's number bytes hold whatever a reader stamped in memory: the slot keeps the
    // ones it has, so that a restored record that never left the cache is written as the file
    // holds it.
    const bool live = record->Status() != kRecordDeleted && entry.Image->Status() != kRecordDeleted;
    // Read before Copy overwrites the bytes. If either side is a deleted record, the image's own
    // bytes stay.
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
  for (size_t i = 0; i < FStorage->PageCount; ++i) {
    const TPageImage& entry = FStorage->Pages[i];
    // Appended pages have no layout or slots to restore; FreeAppendedPages deals with them.
    if (entry.Appended) continue;
    TBuffer* buffer = nullptr;
    file.GetBuffer(nullptr, entry.IndexPos, entry.Number, false, kDirectionNone, buffer);
    try {
      static_cast<TPage*>(buffer)->Restore(entry.Layout, entry.InsertedSlot, entry.FirstSlot,
                                           entry.Slots);
    } catch (...) {
      file.PutBuffer(buffer);
      throw;
    }
    file.PutBuffer(buffer);
  }
}

// Runs backwards through the steps, on pages already returned to the state of their image, if they
// had one. A slot whose count went from 40 to 41 has Delta 1 and gets 41 - 1 = 40.
void TWriteJournal::RestoreCountSteps() {
  TIndexFile& file = FTable.IndexFile();
  const std::vector<TCountStep>& steps = FStorage->CountSteps;
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    TBuffer* buffer = nullptr;
    file.GetBuffer(nullptr, step->IndexPos, step->Number, false, kDirectionNone, buffer);
    auto* page = static_cast<TPage*>(buffer);
    // The page must still hold the slot. The buffer is put back before the throw so that it does
    // not stay held.
    if (step->Slot < 1 || step->Slot > page->NumberOfKeys()) {
      file.PutBuffer(buffer);
      throw std::logic_error("undo of a count step on an index page that no longer holds the slot");
    }
    page->SetLowerKeyCount(step->Slot, page->GetLowerKeyCount(step->Slot) - step->Delta);
    page->SetIsDirty(true);
    file.PutBuffer(buffer);
  }
}

void TWriteJournal::RestoreBlocks() {
  // Null for a table without blob fields; the loop uses it unchecked, so no block images may exist
  // then.
  TBlobFile* file = FHasBlobs ? &FTable.BlobFile() : nullptr;
  for (const TBlockImage& entry : FStorage->Blocks) {
    TBuffer* buffer = nullptr;
    file->GetBuffer(nullptr, 0, entry.Number, false, kDirectionNone, buffer);
    buffer->Copy(*entry.Image);
    buffer->SetIsDirty(true);
    file->PutBuffer(buffer);
  }
}

// Looks the buffer up by handle and compares addresses, so a freed buffer is not dereferenced and
// another object under the same handle is not mistaken for it.
TBlobBuffer* TWriteJournal::RegisteredBuffer(const TBlobBufferState& State) const {
  // A buffer freed meanwhile (by a trigger) is no longer the one its handle names.
  THandleObject* object = FBlobBuffers.FindObject(State.Handle);
  return object == State.Buffer ? State.Buffer : nullptr;
}

void TWriteJournal::RestoreBlobBuffers() {
  for (const TBlobBufferState& state : FStorage->BlobStates) {
    TBlobBuffer* buffer = RegisteredBuffer(state);
    if (buffer == nullptr) continue;
    if (state.Opened) {
      // Taken out of the handle list first, so that no handle names the buffer once it is deleted.
      FBlobBuffers.RemoveObject(buffer, false);
      delete buffer;
      continue;
    }
    buffer->SetIsDirty(state.IsDirty);
    buffer->SetSignature(state.Signature);
    buffer->SetBlockNumber(state.BlockNumber);
  }
  // Emptied here so that an Undo repeated after a later step threw does not go through these
  // buffers again.
  FStorage->BlobStates.clear();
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
  for (size_t i = 0; i < FStorage->RecordCount; ++i) {
    const TRecordImage& entry = FStorage->Records[i];
    // Records with an image were already restored. A number past the used count was journaled, but
    // its slot did not come into use, so there is nothing to free.
    if (entry.Kept || entry.Number > FTable.PhysicalRecordsUsed()) continue;
    TRecord* record = nullptr;
    FTable.GetRecord(nullptr, entry.Number, false, kDirectionNone, record);
    std::memset(record->Buffer(), 0, static_cast<size_t>(record->Size()));
    record->SetStatus(kRecordDeleted);
    // An empty chain reports the slot after the last one in use as its head.
    const int32_t head = FTable.GetNextFreeRecordNumber();
    // With 12 records used, a reported head of 13 means an empty chain and is stored as 0. Freeing
    // 11 and then 12 onto it links 12 to 11 and 11 to 0, with 12 as the new head.
    record->SetNextFreeNumber(head == FTable.PhysicalRecordsUsed() + 1 ? 0 : head);
    FTable.SetNextFreeRecordNumber(entry.Number);
    FTable.PutRecord(record);
  }
}

void TWriteJournal::FreeAppendedPages() {
  TIndexFile& file = FTable.IndexFile();
  for (size_t i = 0; i < FStorage->PageCount; ++i) {
    const TPageImage& entry = FStorage->Pages[i];
    // A page is journaled before it is allocated, so a failed allocation can leave a number the
    // file does not have; it is skipped.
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
  // Observers are detached before the list goes back, because giving it back empties it. The pages
  // themselves are not put here.
  for (TPage* page : *FHeld) page->SetObserver(nullptr);
  FJournal.GiveBackHeldPages(*FHeld);
}

// A page fetched twice is listed twice, so each hold is matched by its own Release.
void TJournaledIndexPages::Hold(TPage& Page) {
  FHeld->push_back(&Page);
  Page.SetObserver(this);
}

void TJournaledIndexPages::Release(TPage& Page) {
  std::vector<TPage*>& held = *FHeld;
  const auto it = std::find(held.rbegin(), held.rend(), &Page);
  if (it == held.rend()) return;
  // Erases the element the reverse iterator refers to: base() points one past it, hence the step
  // first.
  held.erase(std::next(it).base());
  // The observer stays while another hold on the same page remains.
  if (std::find(held.begin(), held.end(), &Page) == held.end()) Page.SetObserver(nullptr);
}

bool TJournaledIndexPages::GetPage(int32_t PageNum, TPage*& Page) {
  if (!FPages.GetPage(PageNum, Page)) return false;
  Hold(*Page);
  return true;
}

void TJournaledIndexPages::PutPage(TPage* Page) {
  // Released first, because after PutPage the page is no longer this object's to touch.
  if (Page != nullptr) Release(*Page);
  FPages.PutPage(Page);
}

TPage* TJournaledIndexPages::AllocatePage() {
  // Allocation changes the page at the head of the free chain, so that page is journaled
  // beforehand; a number above the used count is noted as appended.
  FJournal.SavePageNumber(FJournal.Table().GetNextFreePageNumber(), FIndexPos);
  TPage* page = FPages.AllocatePage();
  Hold(*page);
  return page;
}

}  // namespace arca
