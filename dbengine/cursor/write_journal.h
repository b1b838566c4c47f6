// TWriteJournal: what one record write changes in a table's caches, kept so that a write that
// fails after its first change can be undone before its error is raised.
//
// Begin takes the data and index header counters (free chains, record count, record ID,
// auto-increment and BLOB signature counters, root pages) and the session's last auto-increment
// value. Before the write changes a record slot or an index page it hands the journal the slot or
// page (SaveRecord; the page access of JournalPages for every page the tree fetches or allocates),
// and the journal keeps the first image of each.
//
// Undo puts every image and counter back and marks the restored buffers changed, so that the next
// flush writes them over whatever the failed write's flush had written already. A slot or page
// that the write appended at the end of its file cannot leave the file: it becomes a free slot or
// page at the head of its chain, so the table holds exactly what it held before in a file longer
// by those blocks.
//
// The journal holds no buffer between calls; it lives for one write of one cursor.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/cursor/index_page_access.h"
#include "dbengine/storage/index_definition.h"

namespace arca {

class TDataSession;
class TDataTable;
class TPage;
class TRecord;

class TWriteJournal {
 public:
  TWriteJournal(TDataTable& Table, TDataSession& Session);
  ~TWriteJournal();
  TWriteJournal(const TWriteJournal&) = delete;
  TWriteJournal& operator=(const TWriteJournal&) = delete;

  // Takes the counters; the journal is active until Undo or End.
  void Begin();
  bool Active() const { return FActive; }
  // Forgets everything kept: the write succeeded.
  void End();

  // Keeps the image of record slot Number before its first change: a slot past the ones in use
  // at Begin is noted as appended.
  void SaveRecord(int32_t Number);
  // Keeps the image of a page of index position IndexPos held by the caller (first call only).
  void SavePage(const TPage& Page, uint8_t IndexPos);
  // Keeps the image of page Number, fetched for IndexPos, before it is allocated (a page past the
  // ones in use at Begin is noted as appended).
  void SavePageNumber(int32_t Number, uint8_t IndexPos);

  // Restores the images and counters and frees the appended slots and pages; the journal is
  // inactive afterwards. A failure leaves the rest undone and propagates.
  void Undo();

  TDataTable& Table() const { return FTable; }

 private:
  struct TRecordImage {
    int32_t Number = 0;
    std::unique_ptr<TRecord> Image;  // null: appended by the write
  };
  struct TPageImage {
    int32_t Number = 0;
    uint8_t IndexPos = 0;
    std::unique_ptr<TPage> Image;  // null: appended by the write
  };

  bool HasRecord(int32_t Number) const;
  bool HasPage(int32_t Number) const;
  void RestoreRecords();
  void RestorePages();
  void RestoreCounters();
  void FreeAppendedRecords();
  void FreeAppendedPages();

  TDataTable& FTable;
  TDataSession& FSession;
  bool FActive = false;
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
  std::vector<TRecordImage> FRecords;
  std::vector<TPageImage> FPages;
};

// The page access of one index tree change: every page it hands out and every page it allocates
// is first kept by the journal.
class TJournaledIndexPages final : public TIndexPageAccess {
 public:
  TJournaledIndexPages(TIndexPageAccess& Pages, TWriteJournal& Journal, uint8_t IndexPos)
      : FPages(Pages), FJournal(Journal), FIndexPos(IndexPos) {}

  bool GetPage(int32_t PageNum, TPage*& Page) override;
  void PutPage(TPage* Page) override { FPages.PutPage(Page); }
  TPage* AllocatePage() override;
  void DeallocatePage(TPage& Page) override { FPages.DeallocatePage(Page); }
  int32_t GetRootPageNumber() override { return FPages.GetRootPageNumber(); }
  void SetRootPageNumber(int32_t Value) override { FPages.SetRootPageNumber(Value); }
  int32_t PagesInUse() override { return FPages.PagesInUse(); }
  TDataEngine& DataEngine() override { return FPages.DataEngine(); }
  std::string ProperTableName() override { return FPages.ProperTableName(); }
  std::string ProperDataDirectoryName() override { return FPages.ProperDataDirectoryName(); }

 private:
  TIndexPageAccess& FPages;
  TWriteJournal& FJournal;
  uint8_t FIndexPos;
};

}  // namespace arca
