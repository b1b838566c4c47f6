#include "dbengine/cursor/text_index_params.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/text_index_words.h"
#include "dbengine/storage/tablefiles/index_page.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "platform/rtl/string_list.h"

namespace arca {

namespace {

constexpr int32_t kLengthItemSize = 4;
constexpr int32_t kCharSetSize = 32;

// Releases every page it holds when it goes.
class THeldPages {
 public:
  explicit THeldPages(TTextParamsPages& Pages) : FPages(Pages) {}
  ~THeldPages() { Release(); }
  THeldPages(const THeldPages&) = delete;
  THeldPages& operator=(const THeldPages&) = delete;

  void Add(TPage* Page) { FHeld.push_back(Page); }
  TPage* operator[](size_t Index) const { return FHeld[Index]; }
  size_t Count() const { return FHeld.size(); }
  TPage* Last() const { return FHeld.back(); }
  // Releases the pages held but the last one.
  void KeepLast() {
    while (FHeld.size() > 1) {
      FPages.PutPage(FHeld.front());
      FHeld.erase(FHeld.begin());
    }
  }
  void Release() {
    while (!FHeld.empty()) {
      TPage* page = FHeld.back();
      FHeld.pop_back();
      FPages.PutPage(page);
    }
  }

 private:
  TTextParamsPages& FPages;
  std::vector<TPage*> FHeld;
};

// Reads the items of one chain, page by page.
class TChainReader {
 public:
  TChainReader(TTextParamsPages& Pages, THeldPages& Held, TPage* First)
      : FPages(Pages), FHeld(Held), FSize(Pages.PageBufferSize()) {
    FHeld.Add(First);
    FVisited.insert(First->Number());
    CheckPage(*First);
  }

  // The next W bytes, on the next page of the chain when they do not fit into this one. Null
  // when that page's read found the table changed.
  const uint8_t* Item(int32_t W) {
    if (W < 0 || W > FSize) FPages.RaiseCorrupt();
    if (FPosition + W > FSize) {
      const int32_t next = FHeld.Last()->RightNumber();
      if (next <= 0 || !FVisited.insert(next).second) FPages.RaiseCorrupt();
      TPage* page = FPages.GetChainPage(next);
      if (page == nullptr) return nullptr;
      FHeld.Add(page);
      FHeld.KeepLast();
      CheckPage(*page);
      FPosition = 0;
    }
    const uint8_t* item = FHeld.Last()->Buffer() + FPosition;
    FPosition += W;
    return item;
  }

 private:
  void CheckPage(const TPage& Page) {
    if (Page.PageType() != ptData || Page.Size() < FSize) FPages.RaiseCorrupt();
  }

  TTextParamsPages& FPages;
  THeldPages& FHeld;
  const int32_t FSize;
  int32_t FPosition = 0;
  std::unordered_set<int32_t> FVisited;
};

// One pass over a stored chain: false when a page read found the table changed.
bool ReadChainOnce(TTextParamsPages& Pages, TPage* First, std::vector<std::string>& Words,
                   TCharSet& SpaceChars, TCharSet& IncludeChars) {
  THeldPages held(Pages);
  TChainReader reader(Pages, held, First);
  const uint8_t* item = reader.Item(kLengthItemSize);
  if (item == nullptr) return false;
  const int32_t count = LoadFieldValue<int32_t>(item);
  if (count < 0) Pages.RaiseCorrupt();
  Words.clear();
  for (int32_t i = 0; i < count; ++i) {
    if ((item = reader.Item(kLengthItemSize)) == nullptr) return false;
    const int32_t length = LoadFieldValue<int32_t>(item);
    if ((item = reader.Item(length)) == nullptr) return false;
    Words.emplace_back(reinterpret_cast<const char*>(item), size_t(length));
  }
  for (TCharSet* set : {&SpaceChars, &IncludeChars}) {
    if ((item = reader.Item(kLengthItemSize)) == nullptr) return false;
    const int32_t length = LoadFieldValue<int32_t>(item);
    if ((item = reader.Item(length)) == nullptr) return false;
    *set = TCharSet();
    std::memcpy(set->Bits.data(), item, size_t(std::min(length, kCharSetSize)));
  }
  return true;
}

}  // namespace

bool ReadTextIndexParamsChain(TTextParamsPages& Pages, platform::TStringList& StopWords,
                              TCharSet& SpaceChars, TCharSet& IncludeChars) {
  std::vector<std::string> words;
  TCharSet space;
  TCharSet include;
  for (;;) {
    TPage* first = Pages.GetFirstPage();
    if (first == nullptr) return false;
    // A read that found the table changed starts again from the chain's first page.
    if (ReadChainOnce(Pages, first, words, space, include)) break;
  }
  for (const std::string& word : words) StopWords.Add(word);
  SpaceChars = space;
  IncludeChars = include;
  return true;
}

void WriteTextIndexParamsChain(TTextParamsPages& Pages, const platform::TStringList& StopWords,
                               const TCharSet& SpaceChars, const TCharSet& IncludeChars) {
  const int32_t size = Pages.PageBufferSize();
  const int32_t setSize = std::min(kCharSetSize, size);
  const int32_t count = StopWords.Count();

  // Visits the items in stored order: Emit(bytes, width) for each.
  auto forEachItem = [&](auto&& Emit) {
    uint8_t number[kLengthItemSize];
    StoreFieldValue<int32_t>(number, count);
    Emit(number, kLengthItemSize);
    for (int32_t i = 0; i < count; ++i) {
      const std::string& word = StopWords.Strings(i);
      const int32_t length = std::min<int32_t>(int32_t(word.size()), size);
      StoreFieldValue<int32_t>(number, length);
      Emit(number, kLengthItemSize);
      Emit(reinterpret_cast<const uint8_t*>(word.data()), length);
    }
    for (const TCharSet* set : {&SpaceChars, &IncludeChars}) {
      StoreFieldValue<int32_t>(number, setSize);
      Emit(number, kLengthItemSize);
      Emit(set->Bits.data(), setSize);
    }
  };

  // The number of pages the items take.
  size_t pagesNeeded = 1;
  int32_t position = 0;
  forEachItem([&](const uint8_t*, int32_t width) {
    if (position + width > size) {
      ++pagesNeeded;
      position = 0;
    }
    position += width;
  });

  // The pages of the existing chain, checked before anything changes, then new ones.
  THeldPages pages(Pages);
  std::unordered_set<int32_t> visited;
  TPage* first = Pages.GetFirstPage();
  const bool newChain = first == nullptr;
  if (!newChain) {
    pages.Add(first);
    visited.insert(first->Number());
    while (pages.Count() < pagesNeeded && pages.Last()->RightNumber() >= 1) {
      const int32_t next = pages.Last()->RightNumber();
      if (!visited.insert(next).second) Pages.RaiseCorrupt();
      // Writes run on an exclusive table or under its write lock, where reads report no change;
      // a read that does is simply repeated.
      TPage* page = Pages.GetChainPage(next);
      while (page == nullptr) page = Pages.GetChainPage(next);
      pages.Add(page);
      if (page->PageType() != ptData) Pages.RaiseCorrupt();
    }
  }
  while (pages.Count() < pagesNeeded) pages.Add(Pages.NewPage());

  for (size_t i = 0; i < pages.Count(); ++i) {
    TPage* page = pages[i];
    page->SetPageType(ptData);
    page->AllocateBuffer();
    page->SetIsDirty(true);
    if (i + 1 < pages.Count()) page->SetRightNumber(pages[i + 1]->Number());
  }
  if (newChain) Pages.SetFirstPageNumber(pages[0]->Number());

  size_t current = 0;
  position = 0;
  forEachItem([&](const uint8_t* bytes, int32_t width) {
    if (position + width > size) {
      ++current;
      position = 0;
    }
    if (width > 0) std::memcpy(pages[current]->Buffer() + position, bytes, size_t(width));
    position += width;
  });
}

// --- The cursor's parameters ---

// The parameter chain of the cursor's table.
class TCursorTextParamsPages final : public TTextParamsPages {
 public:
  explicit TCursorTextParamsPages(TDataCursor& Cursor) : FCursor(Cursor) {}

  int32_t PageBufferSize() override { return FCursor.FDataTable->IndexPageBufferSize(); }
  TPage* GetFirstPage() override {
    TPage* page = nullptr;
    return FCursor.GetTextParamsPage(page) ? page : nullptr;
  }
  TPage* GetChainPage(int32_t PageNum) override {
    TPage* page = nullptr;
    return FCursor.GetTextIndexPage(PageNum, page) ? page : nullptr;
  }
  TPage* NewPage() override { return FCursor.AllocateTextParamsPage(); }
  void SetFirstPageNumber(int32_t PageNum) override { FCursor.SetTextParamsPageNumber(PageNum); }
  void PutPage(TPage* Page) override { FCursor.PutPage(Page); }
  void RaiseCorrupt() override { FCursor.RaiseError(ARCA_INDEXCORRUPT, {}, kTextIndexName); }

 private:
  TDataCursor& FCursor;
};

void TDataCursor::GetTextIndexParams() {
  if (FTextParamsRead) return;
  ReadTextIndexParams();
  FTextParamsRead = true;
}

const TLocaleStringList& TDataCursor::TextStopWords() {
  GetTextIndexParams();
  return FTextStopWords;
}

TCharSet TDataCursor::TextSpaceChars() {
  GetTextIndexParams();
  return FTextSpaceChars;
}

TCharSet TDataCursor::TextIncludeChars() {
  GetTextIndexParams();
  return FTextIncludeChars;
}

void TDataCursor::ReadTextIndexParams() {
  RequireOpen();
  FTextStopWords.SetLocaleID(FLocaleID);
  FTextStopWords.Clear();
  FTextSpaceChars = TCharSet();
  FTextIncludeChars = TCharSet();
  {
    TReadScope scope(*this);
    TCursorTextParamsPages pages(*this);
    if (!ReadTextIndexParamsChain(pages, FTextStopWords, FTextSpaceChars, FTextIncludeChars))
      GetDefaultTextIndexParams(FTextStopWords, FTextSpaceChars, FTextIncludeChars);
  }
  FTextParamsDirty = false;
}

void TDataCursor::SetTextIndexParams(const platform::TStringList* StopWords,
                                     const TCharSet& SpaceChars, const TCharSet& IncludeChars) {
  RequireOpen();
  FTextStopWords.SetLocaleID(FLocaleID);
  FTextStopWords.Clear();
  if (StopWords != nullptr)
    for (int32_t i = 0; i < StopWords->Count(); ++i) FTextStopWords.Add(StopWords->Strings(i));
  FTextSpaceChars = SpaceChars;
  FTextIncludeChars = IncludeChars;
  FTextParamsDirty = true;
  // The values in memory are the ones to answer with until they are written.
  FTextParamsRead = true;
}

void TDataCursor::WriteTextIndexParams() {
  if (!FTextParamsDirty) return;
  // A page read from the file may take the table's read lock; it goes with the operation.
  struct TUnlock {
    TDataCursor& Cursor;
    ~TUnlock() {
      try {
        Cursor.ReadUnlockTable();
      } catch (...) {
        // Reported by the lock entry's next use.
      }
    }
  } unlock{*this};
  TCursorTextParamsPages pages(*this);
  WriteTextIndexParamsChain(pages, FTextStopWords, FTextSpaceChars, FTextIncludeChars);
  FTextParamsDirty = false;
}

void TDataCursor::ClearTextIndexParams() {
  FTextStopWords.Clear();
  FTextSpaceChars = TCharSet();
  FTextIncludeChars = TCharSet();
  FTextParamsDirty = false;
  FTextParamsRead = false;
}

}  // namespace arca
