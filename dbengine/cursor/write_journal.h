// TWriteJournal: what one record write changes in a table's caches, kept so that a write that
// fails after its first change can be undone before its error is raised.
//
// Begin takes the data, index and BLOB header counters (free chains, record count, record ID,
// auto-increment and BLOB signature counters, root pages, blocks in use) and the session's last
// auto-increment value. Before the write changes a record slot or a BLOB block it hands the
// journal the slot or block (SaveRecord; SaveBlock and SaveBlockNumber for every block a chain
// write changes or allocates), and the journal keeps the first image of each. Index pages are
// kept as they change: the page access of a tree change (TJournaledIndexPages) observes every
// page it hands out, and at a page's first change the journal keeps its header and the slots the
// change touches, then widens that image by the original bytes of every further slot a later
// change reaches; a page that the write only reads is not copied. A first change that inserts a
// key keeps no slot: the slots it moves up are read from their new places when a later change
// reaches them, and Undo takes the new slot out before it puts the image back. A lower-key count
// step on a page without an image is kept as the step alone, which Undo takes back after the
// images. Both are kept so only while no flush can write or drop the changed pages before Undo
// (Begin's PagesStay); otherwise they are kept as images like every other change. A page about to
// be allocated is kept whole. The cursor's open BLOB buffers that the write changes are kept too
// (their state), and those it opens are noted.
//
// Undo puts every image and counter back and marks the restored buffers changed, so that the next
// flush writes them over whatever the failed write's flush had written already. A slot or page
// that the write appended at the end of its file cannot leave the file: it becomes a free slot or
// page at the head of its chain, so the table holds exactly what it held before in a file longer
// by those blocks. Appended BLOB blocks are taken back (TBlobFile::TakeBackBlocks): the BLOB file
// ends where it ended. The BLOB buffers get their state back and the ones the write opened are
// freed.
//
// The journal holds no buffer between calls; it lives for one write of one cursor. What it keeps
// sits in a TWriteJournalStorage that the writing cursor hands from one write to the next, so that
// the lists and images of a write are cleared, not freed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "dbengine/cursor/index_page_access.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/format/index_definition.h"
#include "dbengine/storage/format/index_header.h"
#include "dbengine/storage/tablefiles/index_page.h"

namespace arca {

class TBlobBuffer;
class TBlock;
class TDataSession;
class TDataTable;
class THandleObjects;
class TRecord;

// What a journal keeps of one write: the entries in use are the first RecordCount records and
// PageCount pages; the ones past them keep their allocations for the next write.
class TWriteJournalStorage {
 public:
  struct TRecordImage {
    int32_t Number = 0;
    bool Kept = false;  // false: appended by the write
    // Kept for the next write's image of the same table when Kept is false.
    std::unique_ptr<TRecord> Image;
  };
  struct TPageImage {
    int32_t Number = 0;
    uint8_t IndexPos = 0;
    bool Appended = false;  // appended by the write: nothing kept
    TPageLayout Layout;     // at the first change
    // The slot a first change opened for a new key (0: none). The original slots from it on
    // then sit one slot higher, as long as they are not kept.
    int32_t InsertedSlot = 0;
    // The original bytes of slots FirstSlot .. FirstSlot + SlotCount - 1.
    int32_t FirstSlot = 1;
    int32_t SlotCount = 0;
    std::vector<uint8_t> Slots;
  };
  // A count step of an interior slot on a page that had no image when it was made.
  struct TCountStep {
    int32_t Number = 0;
    uint8_t IndexPos = 0;
    int32_t Slot = 0;
    int32_t Delta = 0;
  };
  struct TBlockImage {
    int32_t Number = 0;
    std::unique_ptr<TBlock> Image;
  };
  struct TBlobBufferState {
    TBlobBuffer* Buffer = nullptr;
    int32_t Handle = 0;
    bool IsDirty = false;
    int32_t Signature = 0;
    int32_t BlockNumber = 0;
    bool Opened = false;  // opened by the write: freed by Undo
  };

  // Forgets the entries of a write, keeping their allocations.
  void Clear();

  std::vector<TRecordImage> Records;
  size_t RecordCount = 0;
  std::vector<TPageImage> Pages;
  size_t PageCount = 0;
  // In the order they were made: Undo takes them back last to first, after the page images.
  std::vector<TCountStep> CountSteps;
  // A chain may be long: its blocks are found by number.
  std::unordered_set<int32_t> BlockNumbers;
  std::vector<TBlockImage> Blocks;
  std::vector<TBlobBufferState> BlobStates;
  // The held-page list of a tree change's page access, while one has it (HeldPagesTaken).
  std::vector<TPage*> HeldPages;
  bool HeldPagesTaken = false;
  // Begin's copies of the index and data headers (their descriptions would be allocated again
  // every time).
  TIndexHeader IndexHeader;
  TDataHeader DataHeader;
  // The record writer's copy of the cursor's current record, which a failed write puts back.
  std::unique_ptr<TRecord> SavedCurrent;
};

class TWriteJournal {
 public:
  // BlobBuffers: the writing cursor's open BLOB buffers. Storage: the one of an earlier write
  // (null: a new one).
  TWriteJournal(TDataTable& Table, TDataSession& Session, THandleObjects& BlobBuffers,
                std::unique_ptr<TWriteJournalStorage> Storage = nullptr);
  ~TWriteJournal();
  TWriteJournal(const TWriteJournal&) = delete;
  TWriteJournal& operator=(const TWriteJournal&) = delete;

  // Takes the counters; the journal is active until Undo or End. PagesStay: no flush comes
  // before End or Undo (a write inside a transaction), so the pages the write changes stay in the
  // cache as it left them, and an insert or a count step may be kept as the step alone.
  void Begin(bool PagesStay = false);
  bool Active() const { return FActive; }
  // Forgets everything kept: the write succeeded.
  void End();

  // Keeps the image of record slot Number before its first change: a slot past the ones in use
  // at Begin is noted as appended.
  void SaveRecord(int32_t Number);
  // Keeps the original bytes of slots FirstSlot .. LastSlot (those the page held at its first
  // change) of a page of index position IndexPos held by the caller, about to change; the first
  // call for a page keeps its header and key layout too.
  void SavePageSlots(const TPage& Page, uint8_t IndexPos, int32_t FirstSlot, int32_t LastSlot);
  // Page is about to open slot Slot for a new key. As a page's first change only the position is
  // kept: the slots it moves up still hold their bytes, and Undo takes the new slot out again.
  void SavePageInsert(const TPage& Page, uint8_t IndexPos, int32_t Slot);
  // Page is about to add Delta to the lower-key count of slot Slot. On a page without an image
  // only the step is kept (a later change keeps the page as it is then, with the step).
  void SaveCountStep(const TPage& Page, uint8_t IndexPos, int32_t Slot, int32_t Delta);
  // Keeps the whole image of page Number, fetched for IndexPos, before it is allocated (a page
  // past the ones in use at Begin is noted as appended).
  void SavePageNumber(int32_t Number, uint8_t IndexPos);
  // Keeps the image of a BLOB block held by the caller (first call only).
  void SaveBlock(const TBlock& Block);
  // Keeps the image of block Number before it is allocated (a block past the ones in use at Begin
  // is noted as appended).
  void SaveBlockNumber(int32_t Number);
  // Keeps the state (changed flag, signature, first block) of an open buffer before the write
  // changes it (first call only).
  void SaveBlobBuffer(TBlobBuffer& Buffer);
  // Notes a buffer that the write opened: Undo frees it.
  void NoteOpenedBlobBuffer(TBlobBuffer& Buffer);

  // Restores the BLOB buffers, the images and the counters, frees the appended slots and pages
  // and takes back the appended blocks; the journal is inactive afterwards. A failure leaves the
  // rest undone and propagates.
  void Undo();

  TDataTable& Table() const { return FTable; }
  // The record writer's copy of the cursor's current record, kept with the storage.
  std::unique_ptr<TRecord>& SavedCurrent() { return FStorage->SavedCurrent; }
  // The storage, cleared, for the next write; the journal is inactive afterwards.
  std::unique_ptr<TWriteJournalStorage> TakeStorage();
  // The held-page list of the storage when no page access has it (null otherwise), and its
  // return, empty.
  std::vector<TPage*>* TakeHeldPages();
  void GiveBackHeldPages(std::vector<TPage*>& List);

 private:
  using TRecordImage = TWriteJournalStorage::TRecordImage;
  using TPageImage = TWriteJournalStorage::TPageImage;
  using TCountStep = TWriteJournalStorage::TCountStep;
  using TBlockImage = TWriteJournalStorage::TBlockImage;
  using TBlobBufferState = TWriteJournalStorage::TBlobBufferState;

  bool HasRecord(int32_t Number) const;
  TPageImage* FindPage(int32_t Number);
  // A new page entry, with no slots kept.
  TPageImage& AddPage(int32_t Number, uint8_t IndexPos, bool Appended);
  // The entry of a page held by the caller, added with its layout at its first change.
  TPageImage& PageEntry(const TPage& Page, uint8_t IndexPos);
  void RestoreRecords();
  void RestorePages();
  void RestoreCountSteps();
  void RestoreBlocks();
  void RestoreBlobBuffers();
  // The buffer of a kept state, when it is still registered under its handle.
  TBlobBuffer* RegisteredBuffer(const TBlobBufferState& State) const;
  void RestoreCounters();
  void FreeAppendedRecords();
  void FreeAppendedPages();

  TDataTable& FTable;
  TDataSession& FSession;
  THandleObjects& FBlobBuffers;
  bool FActive = false;
  bool FKeepSteps = false;
  int32_t FRecordsUsed = 0;
  int32_t FPagesUsed = 0;
  // Data header counters as stored (the free chain's head 0 when empty).
  int32_t FNextFreeRecord = 0;
  int32_t FRecordCount = 0;
  int32_t FLastRecordID = 0;
  int32_t FLastAutoIncID = 0;
  int32_t FLastBlobSignature = 0;
  int32_t FSessionLastAutoInc = 0;
  // Index header counters.
  int32_t FNextFreePage = 0;
  std::array<int32_t, kMaxIndexDefinitions> FRootPages{};
  // BLOB header counters, and the BLOB file's size when the write appended its first block (-1
  // before).
  bool FHasBlobs = false;
  int32_t FBlocksUsed = 0;
  int32_t FNextFreeBlock = 0;
  int64_t FBlobFileBytes = -1;
  std::unique_ptr<TWriteJournalStorage> FStorage;
};

// The page access of one index tree change: the journal keeps what changes of every page it
// hands out (observed while held) and every page it allocates.
class TJournaledIndexPages final : public TIndexPageAccess, private TPageObserver {
 public:
  TJournaledIndexPages(TIndexPageAccess& Pages, TWriteJournal& Journal, uint8_t IndexPos)
      : FPages(Pages), FJournal(Journal), FIndexPos(IndexPos), FHeld(Journal.TakeHeldPages()) {
    if (FHeld == nullptr) FHeld = &FOwnHeld;
  }
  ~TJournaledIndexPages();
  TJournaledIndexPages(const TJournaledIndexPages&) = delete;
  TJournaledIndexPages& operator=(const TJournaledIndexPages&) = delete;

  bool GetPage(int32_t PageNum, TPage*& Page) override;
  void PutPage(TPage* Page) override;
  TPage* AllocatePage() override;
  void DeallocatePage(TPage& Page) override { FPages.DeallocatePage(Page); }
  int32_t GetRootPageNumber() override { return FPages.GetRootPageNumber(); }
  void SetRootPageNumber(int32_t Value) override { FPages.SetRootPageNumber(Value); }
  int32_t PagesInUse() override { return FPages.PagesInUse(); }
  TDataEngine& DataEngine() override { return FPages.DataEngine(); }
  std::string ProperTableName() override { return FPages.ProperTableName(); }
  std::string ProperDataDirectoryName() override { return FPages.ProperDataDirectoryName(); }

 private:
  void PageChanging(const TPage& Page, int32_t FirstSlot, int32_t LastSlot) override {
    FJournal.SavePageSlots(Page, FIndexPos, FirstSlot, LastSlot);
  }
  void SlotInserting(const TPage& Page, int32_t Slot) override {
    FJournal.SavePageInsert(Page, FIndexPos, Slot);
  }
  void CountChanging(const TPage& Page, int32_t Slot, int32_t Delta) override {
    FJournal.SaveCountStep(Page, FIndexPos, Slot, Delta);
  }
  void Hold(TPage& Page);
  // The page leaves the observation with its last hold.
  void Release(TPage& Page);

  TIndexPageAccess& FPages;
  TWriteJournal& FJournal;
  uint8_t FIndexPos;
  // The pages handed out and not yet given back, once per hold: the journal storage's list, or
  // FOwnHeld while another page access of the journal has that.
  std::vector<TPage*>* FHeld;
  std::vector<TPage*> FOwnHeld;
};

}  // namespace arca
