// Sorting the keys of an index build. The keys are gathered in one buffer of entries, each a
// 4-byte record number followed by the KeySize bytes of its key; the sort gives the order of the
// entries by CompareKeys, equal keys in entry order.
//
// A key whose fields all compare as unsigned bytes (no string field compared through a locale,
// not the full-text index) is sorted on its bytes: the descending fields are inverted in place
// for the sort and restored afterwards, and the first eight bytes are compared as one integer.
// Other keys are sorted through CompareKeys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dbengine/cursor/key_compare.h"

namespace arca {

// Writes the entry of RecordNumber and the key Keys builds from RecordBuffer at Entry, which has
// room for 4 + Keys.KeySize() bytes.
void WriteIndexEntry(const TIndexKeys& Keys, int32_t RecordNumber, const uint8_t* RecordBuffer,
                     uint8_t* Entry);
// Appends the entry of RecordNumber and the key Keys builds from RecordBuffer to Entries.
void AppendIndexEntry(const TIndexKeys& Keys, int32_t RecordNumber, const uint8_t* RecordBuffer,
                      std::vector<uint8_t>& Entries);

// Count entries of EntrySize bytes (4 + Keys.KeySize()) at Entries; Order receives the entry
// indexes in key order. The entries are unchanged when the call returns.
void SortIndexEntries(const TIndexKeys& Keys, uint8_t* Entries, size_t EntrySize, uint32_t Count,
                      std::vector<uint32_t>& Order);

// Whether the keys of Keys order as their bytes do once the descending fields are inverted.
bool KeysCompareAsBytes(const TIndexKeys& Keys);

}  // namespace arca
