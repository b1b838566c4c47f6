// The stored form of a table's full-text parameters: the stop words, the space characters and the
// include characters, kept in a chain of data pages (page type 4) of the table's index file. The
// chain starts at the index header's data-root page of the full-text slot (0: no chain, the
// engine's defaults apply) and is linked forward through the pages' RightNumber.
//
// The data is a sequence of little-endian items, none split across pages: an item that does not
// fit into the rest of a page starts at offset 0 of the next page, and the rest of the page stays
// as it was.
//
//   stop-word count          4 bytes  n
//   per stop word: length    4 bytes  L, at most the page's data size
//                  text      L bytes  the word, no terminator
//   space-set length         4 bytes  32
//   space set               32 bytes  TCharSet bits
//   include-set length       4 bytes  32
//   include set             32 bytes  TCharSet bits
//
// Every inconsistency of a stored chain (a page that is not a data page or has no data, a negative
// count, an item longer than a page, a chain that ends or loops before the data does) raises
// ARCA_INDEXCORRUPT. A stored set longer than 32 bytes is read as its first 32 bytes.
#pragma once

#include <cstdint>

#include "dbengine/storage/locale/char_classes.h"

namespace platform {
class TStringList;
}

namespace arca {

class TPage;

// The pages of one table's parameter chain, as its reader and writer use them. Pages handed out
// are held until PutPage.
class TTextParamsPages {
 public:
  // Data bytes of a page (the page size less its header).
  virtual int32_t PageBufferSize() = 0;
  // The chain's first page, or null when the table has none.
  virtual TPage* GetFirstPage() = 0;
  // Page PageNum of the index file (ARCA_INDEXCORRUPT when the file has no such page).
  virtual TPage* GetChainPage(int32_t PageNum) = 0;
  // A page taken from the free page chain, or a new one at the end of the file.
  virtual TPage* NewPage() = 0;
  virtual void SetFirstPageNumber(int32_t PageNum) = 0;
  virtual void PutPage(TPage* Page) = 0;
  [[noreturn]] virtual void RaiseCorrupt() = 0;

 protected:
  ~TTextParamsPages() = default;
};

// Reads a stored chain: true with the three parameters (the words added to StopWords), or false,
// touching nothing, when there is no chain.
bool ReadTextIndexParamsChain(TTextParamsPages& Pages, platform::TStringList& StopWords,
                              TCharSet& SpaceChars, TCharSet& IncludeChars);

// Stores the parameters, the words in list order and each cut to a page's data size. The pages of
// an existing chain are used first, further ones taken as needed; the first page of a new chain
// becomes the chain's start; pages of a longer chain beyond the data stay linked and unchanged.
// The existing chain is checked before anything is changed, so a corrupt one raises with the
// stored parameters as they were.
void WriteTextIndexParamsChain(TTextParamsPages& Pages, const platform::TStringList& StopWords,
                               const TCharSet& SpaceChars, const TCharSet& IncludeChars);

}  // namespace arca
