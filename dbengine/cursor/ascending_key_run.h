// TAscendingKeyRun: the keys of an index that a table's copy meets in strictly ascending order,
// held with their record numbers until Load enters them into the index's empty tree bottom-up
// (TIndexBulkLoader). Keys in strictly ascending order are unique, so a copy that meets them so
// needs no check against the tree; the first key that does not follow ends the run, and the copy
// loads it and goes on key by key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dbengine/cursor/index_page_access.h"
#include "dbengine/cursor/key_compare.h"

namespace arca {

class TAscendingKeyRun {
 public:
  // At most MaxBytes of keys and record numbers are held.
  TAscendingKeyRun(const TIndexKeys& Keys, size_t MaxBytes);

  // Key sorts above every key held, and the run has room for it.
  bool Follows(const uint8_t* Key) const;
  void Add(const uint8_t* Key, int32_t RecordNumber);
  // Loads the keys held into the empty tree of Pages and lets them go.
  void Load(TIndexPageAccess& Pages);

 private:
  const TIndexKeys& FKeys;
  const size_t FEntrySize;
  const size_t FMaxBytes;
  // Record number and key, entry after entry.
  std::vector<uint8_t> FEntries;
};

}  // namespace arca
