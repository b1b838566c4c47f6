// TFilterKeyList: the keys of the records that pass a cursor's filters, sorted in the order of
// the index they were built for, so that navigation over a selective filter goes from key to key
// instead of walking the index past every record that fails.
//
// Each entry is the index's KeySize bytes, held back to back in one buffer; the list holds no
// pointers. Keys of a non-unique index end in the RecordID, so no two entries are equal. Every
// operation that compares takes the key description of the index the list was built for.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/cursor/key_compare.h"
#include "dbengine/storage/format/index_definition.h"

namespace arca {

class TFilterKeyList {
 public:
  // No entries, built for no index.
  void Clear();
  // An empty list for the index at IndexPos whose keys are KeySize bytes, with room for Capacity
  // entries.
  void Start(uint8_t IndexPos, uint16_t KeySize, int32_t Capacity);

  bool Empty() const { return FEntries.empty(); }
  int32_t Count() const { return FKeySize == 0 ? 0 : int32_t(FEntries.size() / FKeySize); }
  uint8_t IndexPos() const { return FIndexPos; }
  const uint8_t* Entry(int32_t Index) const { return FEntries.data() + size_t(Index) * FKeySize; }

  // Adds Key at the end; Sort puts the list in order afterwards.
  void Append(const uint8_t* Key);
  void Sort(const TIndexKeys& Keys);
  // The entry at Index against Key over the key size: -1, 0 or 1.
  int CompareFilterKey(const TIndexKeys& Keys, int32_t Index, const uint8_t* Key) const;
  // Binary search: true with Index at the equal entry; false with Index at the first entry above
  // Key (Count when none), 0 for an empty list.
  bool FindFilterKey(const TIndexKeys& Keys, const uint8_t* Key, int32_t& Index) const;
  // Key at its sorted place; nothing when an equal entry is there already.
  void Insert(const TIndexKeys& Keys, const uint8_t* Key);
  void Remove(int32_t Index);

 private:
  std::vector<uint8_t> FEntries;
  uint16_t FKeySize = 0;
  uint8_t FIndexPos = kNoIndexPos;
};

}  // namespace arca
