// TIndexPageAccess: the page access of one index tree that the tree code (index_tree.h) reads and
// writes through: fetching and releasing pages of the index, taking pages from and giving them
// back to the index file's free page chain, and the root page number of the index. The cursor
// supplies it for its active index; TIndexFilePages is the implementation over an index file.
//
// Free page chain: the index header's NextFreePage heads a chain through the RightNumber of free
// pages, which hold no keys; an empty chain (head 0) makes the next allocation extend the file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/storage/errors/engine_error_codes.h"
#include "dbengine/storage/tablefiles/buffered_file.h"

namespace arca {

class TBufferCursor;
class TDataEngine;
class TIndexFile;
class TPage;

class TIndexPageAccess {
 public:
  // Page PageNum of the index, held until PutPage. A number outside the pages in use, a data
  // page and a page laid out for another key size raise ARCA_INDEXCORRUPT. False (Page null) when
  // the read found the table changed by another session: the caller releases what it holds and
  // starts its walk again from the root.
  virtual bool GetPage(int32_t PageNum, TPage*& Page) = 0;
  virtual void PutPage(TPage* Page) = 0;
  // The head of the free chain (or a new page at the end of the file), taken off the chain and
  // initialised for the index: no keys, type 0, no links. Held. A chain that leads to a page
  // holding keys raises ARCA_INDEXCORRUPT.
  virtual TPage* AllocatePage() = 0;
  // Puts a held page at the head of the free chain with no keys; the caller still releases it.
  virtual void DeallocatePage(TPage& Page) = 0;
  virtual int32_t GetRootPageNumber() = 0;
  virtual void SetRootPageNumber(int32_t Value) = 0;
  // Pages the index file has in use: no walk along a level passes more.
  virtual int32_t PagesInUse() = 0;
  // Names and engine of the errors the tree raises.
  virtual TDataEngine& DataEngine() = 0;
  virtual std::string ProperTableName() = 0;
  virtual std::string ProperDataDirectoryName() = 0;

  // Raises the engine error with the table's and database's names (and the index name given).
  [[noreturn]] void RaiseIndexError(TEngineErrorCode ErrorCode, std::string_view IndexName = {});

 protected:
  ~TIndexPageAccess() = default;
};

// A page held through a TIndexPageAccess, released when the holder goes.
class THeldPage {
 public:
  explicit THeldPage(TIndexPageAccess& Pages, TPage* Page = nullptr) : FPages(Pages), FPage(Page) {}
  ~THeldPage() { Release(); }
  THeldPage(const THeldPage&) = delete;
  THeldPage& operator=(const THeldPage&) = delete;

  TPage* Get() const { return FPage; }
  TPage& operator*() const { return *FPage; }
  TPage* operator->() const { return FPage; }
  explicit operator bool() const { return FPage != nullptr; }
  // Releases the page held and holds Page instead.
  void Reset(TPage* Page = nullptr) {
    Release();
    FPage = Page;
  }
  // Fetches PageNum into this holder (releasing the page held first); false as GetPage.
  bool Fetch(int32_t PageNum);
  // Gives the page up unreleased: the caller releases it through the page access.
  TPage* Detach() {
    TPage* page = FPage;
    FPage = nullptr;
    return page;
  }
  void Swap(THeldPage& Other) {
    TPage* page = FPage;
    FPage = Other.FPage;
    Other.FPage = page;
  }

 private:
  void Release();

  TIndexPageAccess& FPages;
  TPage* FPage;
};

// The pages of index position IndexPos of an index file. Reads on behalf of Cursor (may be null:
// no change detection on cache misses) take part in its change detection; allocation runs under
// the table's write lock and never asks for a retry. The interior pages fetched last are fetched
// again without a cache lookup while the file's cache stamp stays (the descents of one index
// pass the same few).
class TIndexFilePages final : public TIndexPageAccess {
 public:
  TIndexFilePages(TIndexFile& File, uint8_t IndexPos, TBufferCursor* Cursor = nullptr)
      : FFile(File), FIndexPos(IndexPos), FCursor(Cursor) {}

  bool GetPage(int32_t PageNum, TPage*& Page) override;
  void PutPage(TPage* Page) override;
  TPage* AllocatePage() override;
  void DeallocatePage(TPage& Page) override;
  int32_t GetRootPageNumber() override;
  void SetRootPageNumber(int32_t Value) override;
  int32_t PagesInUse() override;
  TDataEngine& DataEngine() override;
  std::string ProperTableName() override;
  std::string ProperDataDirectoryName() override;

  uint8_t IndexPos() const { return FIndexPos; }

 private:
  struct TInteriorPage {
    int32_t Number = 0;
    TBuffer* Buffer = nullptr;
    TBufferedFile::TCacheStamp Stamp;
  };
  static constexpr size_t kInteriorPages = 8;

  TIndexFile& FFile;
  uint8_t FIndexPos;
  TBufferCursor* FCursor;
  // By page number modulo kInteriorPages.
  std::array<TInteriorPage, kInteriorPages> FInteriorPages{};
};

}  // namespace arca
