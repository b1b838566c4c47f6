#include "dbengine/cursor/index_page_access.h"

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/tablefiles/index_file.h"
#include "dbengine/storage/tablefiles/index_page.h"

namespace arca {

void TIndexPageAccess::RaiseIndexError(TEngineErrorCode ErrorCode, std::string_view IndexName) {
  DataEngine().RaiseError(ErrorCode, {}, {}, ProperDataDirectoryName(), ProperTableName(), {},
                          IndexName);
}

bool THeldPage::Fetch(int32_t PageNum) {
  Release();
  return FPages.GetPage(PageNum, FPage);
}

void THeldPage::Release() {
  if (FPage == nullptr) return;
  TPage* page = FPage;
  FPage = nullptr;
  FPages.PutPage(page);
}

bool TIndexFilePages::GetPage(int32_t PageNum, TPage*& Page) {
  Page = nullptr;
  // The page after the last one would be appended by the cache: only an allocation may ask.
  if (PageNum < 1 || PageNum > FFile.IOBlocksUsed()) RaiseIndexError(ARCA_INDEXCORRUPT);
  TInteriorPage& interior = FInteriorPages[size_t(PageNum) % kInteriorPages];
  TBuffer* buffer =
      interior.Number == PageNum ? FFile.RetakeBuffer(interior.Buffer, interior.Stamp) : nullptr;
  if (buffer == nullptr) {
    const TBufferedFile::TCacheStamp stamp = FFile.CacheStamp();
    if (!FFile.GetBuffer(FCursor, FIndexPos, PageNum, false, kDirectionNone, buffer)) return false;
    // A miss may have moved the stamp: only a page had without a change is kept.
    if (!static_cast<TPage*>(buffer)->IsLeaf() && FFile.CacheStamp() == stamp)
      interior = {PageNum, buffer, stamp};
  }
  auto* page = static_cast<TPage*>(buffer);
  const uint16_t keySize = FFile.GetIndexDefinition(FIndexPos).KeySize;
  if (page->PageType() > ptRootLeaf || page->KeySize() != keySize) {
    FFile.PutBuffer(page);
    RaiseIndexError(ARCA_INDEXCORRUPT);
  }
  Page = page;
  return true;
}

void TIndexFilePages::PutPage(TPage* Page) {
  FFile.PutBuffer(Page);
}

TPage* TIndexFilePages::AllocatePage() {
  const int32_t number = FFile.GetNextFreePageNumber();
  // A page appended comes initialised for the index.
  if (int64_t{number} == int64_t{FFile.IOBlocksUsed()} + 1) {
    auto* page = static_cast<TPage*>(FFile.GetAppendedBuffer(FIndexPos, number));
    FFile.SetNextFreePageNumber(page->RightNumber());
    return page;
  }
  TBuffer* buffer = nullptr;
  FFile.GetBuffer(nullptr, FIndexPos, number, false, kDirectionNone, buffer);
  auto* page = static_cast<TPage*>(buffer);
  // A free page holds no keys, and nobody else holds it.
  if (page->UseCount() > 1 || page->NumberOfKeys() != 0) {
    FFile.PutBuffer(page);
    RaiseIndexError(ARCA_INDEXCORRUPT);
  }
  FFile.SetNextFreePageNumber(page->RightNumber());
  page->Initialize(FIndexPos);
  page->SetIsDirty(true);
  return page;
}

void TIndexFilePages::DeallocatePage(TPage& Page) {
  // An empty chain reports the page after the last one in use as its head.
  const int32_t head = FFile.GetNextFreePageNumber();
  Page.SetRightNumber(head == FFile.IOBlocksUsed() + 1 ? 0 : head);
  Page.SetNumberOfKeys(0);
  FFile.SetNextFreePageNumber(Page.Number());
}

int32_t TIndexFilePages::GetRootPageNumber() {
  return FFile.GetRootPageNumber(FIndexPos);
}

void TIndexFilePages::SetRootPageNumber(int32_t Value) {
  FFile.SetRootPageNumber(FIndexPos, Value);
}

int32_t TIndexFilePages::PagesInUse() {
  return FFile.IOBlocksUsed();
}

TDataEngine& TIndexFilePages::DataEngine() {
  return FFile.DataEngine();
}

std::string TIndexFilePages::ProperTableName() {
  return FFile.GetProperFileName();
}

std::string TIndexFilePages::ProperDataDirectoryName() {
  return FFile.ProperDataDirectoryName();
}

}  // namespace arca
