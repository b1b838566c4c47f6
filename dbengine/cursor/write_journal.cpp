#include "dbengine/cursor/write_journal.h"

#include <algorithm>
#include <cstring>

#include "dbengine/storage/data_file.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/index_page.h"

namespace arca {

TWriteJournal::TWriteJournal(TDataTable& Table, TDataSession& Session)
    : FTable(Table), FSession(Session) {}

TWriteJournal::~TWriteJournal() = default;

void TWriteJournal::Begin() {
  FRecords.clear();
  FPages.clear();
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
  FActive = true;
}

void TWriteJournal::End() {
  FRecords.clear();
  FPages.clear();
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
    entry.Image = FTable.CreatePage(IndexPos);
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

void TWriteJournal::Undo() {
  if (!FActive) return;
  RestoreRecords();
  RestorePages();
  RestoreCounters();
  FreeAppendedRecords();
  FreeAppendedPages();
  End();
}

void TWriteJournal::RestoreRecords() {
  for (const TRecordImage& entry : FRecords) {
    if (!entry.Image) continue;
    TRecord* record = nullptr;
    FTable.GetRecord(nullptr, entry.Number, false, kDirectionNone, record);
    record->Copy(*entry.Image);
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

void TWriteJournal::RestoreCounters() {
  FTable.SetNextFreeRecordNumber(FNextFreeRecord);
  FTable.SetRecordCount(FRecordCount);
  FTable.SetLastRecordID(FLastRecordID);
  FTable.SetLastAutoIncID(FLastAutoIncID);
  FTable.SetLastBlobSignature(FLastBlobSignature);
  FSession.SetSessionLastAutoInc(FSessionLastAutoInc);
  FTable.SetNextFreePageNumber(FNextFreePage);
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
