#include "dbengine/cursor/index_key_sort.h"

#include <algorithm>
#include <cstring>

#include "dbengine/storage/values/data_types.h"

namespace arca {

namespace {

constexpr size_t kRecordNumberSize = sizeof(int32_t);
constexpr size_t kPrefixSize = sizeof(uint64_t);

// An entry's first key bytes as a big-endian integer, so that integers order as the bytes do.
struct TSortItem {
  uint64_t Prefix;
  uint32_t Entry;
};

uint64_t KeyPrefix(const uint8_t* Key, uint16_t KeySize) {
  uint8_t bytes[kPrefixSize] = {};
  std::memcpy(bytes, Key, std::min<size_t>(KeySize, kPrefixSize));
  uint64_t value = 0;
  for (uint8_t byte : bytes) value = (value << 8) | byte;
  return value;
}

// Inverts the bytes (presence byte and key bytes) of every descending key field of every entry.
void InvertDescendingFields(const TIndexKeys& Keys, uint8_t* Entries, size_t EntrySize,
                            uint32_t Count) {
  size_t offset = 0;
  for (int32_t i = 1; i <= Keys.KeyFieldCount(); ++i) {
    const size_t width = size_t(GetKeyFieldSize(Keys.KeyFieldDefinition(i))) + 1;
    if (Keys.KeyDescendingField(i)) {
      uint8_t* field = Entries + kRecordNumberSize + offset;
      for (uint32_t k = 0; k < Count; ++k, field += EntrySize)
        for (size_t b = 0; b < width; ++b) field[b] = uint8_t(~field[b]);
    }
    offset += width;
  }
}

bool HasDescendingField(const TIndexKeys& Keys) {
  for (int32_t i = 1; i <= Keys.KeyFieldCount(); ++i)
    if (Keys.KeyDescendingField(i)) return true;
  return false;
}

void SortAsBytes(const TIndexKeys& Keys, const uint8_t* Entries, size_t EntrySize, uint32_t Count,
                 std::vector<uint32_t>& Order) {
  const uint16_t keySize = Keys.KeySize();
  std::vector<TSortItem> items(Count);
  for (uint32_t k = 0; k < Count; ++k)
    items[k] = TSortItem{KeyPrefix(Entries + k * EntrySize + kRecordNumberSize, keySize), k};
  const size_t tail = keySize > kPrefixSize ? keySize - kPrefixSize : 0;
  const uint8_t* tails = Entries + kRecordNumberSize + kPrefixSize;
  std::sort(items.begin(), items.end(), [&](const TSortItem& a, const TSortItem& b) {
    if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix;
    if (tail > 0) {
      const int c = std::memcmp(tails + a.Entry * EntrySize, tails + b.Entry * EntrySize, tail);
      if (c != 0) return c < 0;
    }
    return a.Entry < b.Entry;
  });
  for (uint32_t k = 0; k < Count; ++k) Order[k] = items[k].Entry;
}

}  // namespace

bool KeysCompareAsBytes(const TIndexKeys& Keys) {
  if (Keys.IsTextIndex()) return false;
  if (Keys.LocaleID() == 0) return true;
  for (int32_t i = 1; i <= Keys.KeyFieldCount(); ++i)
    if (Keys.KeyFieldDefinition(i).DataType == dtString) return false;
  return true;
}

void SortIndexEntries(const TIndexKeys& Keys, uint8_t* Entries, size_t EntrySize, uint32_t Count,
                      std::vector<uint32_t>& Order) {
  Order.resize(Count);
  if (!KeysCompareAsBytes(Keys)) {
    for (uint32_t k = 0; k < Count; ++k) Order[k] = k;
    std::sort(Order.begin(), Order.end(), [&](uint32_t a, uint32_t b) {
      const int c = Keys.CompareKeys(Entries + a * EntrySize + kRecordNumberSize,
                                     Entries + b * EntrySize + kRecordNumberSize);
      return c != 0 ? c < 0 : a < b;
    });
    return;
  }
  const bool invert = HasDescendingField(Keys);
  if (invert) InvertDescendingFields(Keys, Entries, EntrySize, Count);
  try {
    SortAsBytes(Keys, Entries, EntrySize, Count, Order);
  } catch (...) {
    if (invert) InvertDescendingFields(Keys, Entries, EntrySize, Count);
    throw;
  }
  if (invert) InvertDescendingFields(Keys, Entries, EntrySize, Count);
}

}  // namespace arca
