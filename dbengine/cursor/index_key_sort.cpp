#include "dbengine/cursor/index_key_sort.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

namespace {

constexpr size_t kRecordNumberSize = sizeof(int32_t);
constexpr size_t kPrefixSize = sizeof(uint64_t);

// An entry and its first key bytes as a big-endian integer, which orders as the bytes do.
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

// Orders the items by prefix, equal prefixes in the order they come: a least-significant-digit
// radix sort by bytes, which passes over a byte that all prefixes share.
void RadixSortByPrefix(std::vector<TSortItem>& Items) {
  constexpr int kDigits = int(kPrefixSize);
  std::vector<std::array<uint32_t, 256>> counts(kDigits);
  for (auto& digit : counts) digit.fill(0);
  for (const TSortItem& item : Items)
    for (int d = 0; d < kDigits; ++d) ++counts[size_t(d)][(item.Prefix >> (8 * d)) & 0xFF];
  std::vector<TSortItem> other(Items.size());
  for (int d = 0; d < kDigits; ++d) {
    std::array<uint32_t, 256>& digit = counts[size_t(d)];
    const uint32_t first = digit[(Items.front().Prefix >> (8 * d)) & 0xFF];
    if (first == Items.size()) continue;
    uint32_t start = 0;
    for (uint32_t& count : digit) {
      const uint32_t n = count;
      count = start;
      start += n;
    }
    for (const TSortItem& item : Items) other[digit[(item.Prefix >> (8 * d)) & 0xFF]++] = item;
    Items.swap(other);
  }
}

// Whether every key orders after or equal to the one before it by its bytes.
bool InByteOrder(const uint8_t* Entries, size_t EntrySize, uint32_t Count, uint16_t KeySize) {
  const uint8_t* key = Entries + kRecordNumberSize;
  for (uint32_t k = 1; k < Count; ++k, key += EntrySize)
    if (std::memcmp(key, key + EntrySize, KeySize) > 0) return false;
  return true;
}

void InEntryOrder(std::vector<uint32_t>& Order) {
  for (uint32_t k = 0; k < Order.size(); ++k) Order[k] = k;
}

void SortAsBytes(const TIndexKeys& Keys, const uint8_t* Entries, size_t EntrySize, uint32_t Count,
                 std::vector<uint32_t>& Order) {
  if (Count == 0) return;
  const uint16_t keySize = Keys.KeySize();
  // Entries gathered in key order, as a table read in that order gives them, keep it.
  if (InByteOrder(Entries, EntrySize, Count, keySize)) {
    InEntryOrder(Order);
    return;
  }
  std::vector<TSortItem> items(Count);
  for (uint32_t k = 0; k < Count; ++k)
    items[k] = TSortItem{KeyPrefix(Entries + k * EntrySize + kRecordNumberSize, keySize), k};
  RadixSortByPrefix(items);
  // Keys longer than the prefix: each run of equal prefixes by the rest of the key bytes.
  const size_t tail = keySize > kPrefixSize ? keySize - kPrefixSize : 0;
  const uint8_t* tails = Entries + kRecordNumberSize + kPrefixSize;
  for (auto run = items.begin(); tail > 0 && run != items.end();) {
    auto end = run + 1;
    while (end != items.end() && end->Prefix == run->Prefix) ++end;
    if (end - run > 1) {
      std::sort(run, end, [&](const TSortItem& a, const TSortItem& b) {
        const int c = std::memcmp(tails + a.Entry * EntrySize, tails + b.Entry * EntrySize, tail);
        return c != 0 ? c < 0 : a.Entry < b.Entry;
      });
    }
    run = end;
  }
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
    InEntryOrder(Order);
    auto key = [&](uint32_t k) { return Entries + k * EntrySize + kRecordNumberSize; };
    // Entries gathered in key order keep it.
    uint32_t k = 1;
    while (k < Count && Keys.CompareKeys(key(k - 1), key(k)) <= 0) ++k;
    if (k >= Count) return;
    std::sort(Order.begin(), Order.end(), [&](uint32_t a, uint32_t b) {
      const int c = Keys.CompareKeys(key(a), key(b));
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

void WriteIndexEntry(const TIndexKeys& Keys, int32_t RecordNumber, const uint8_t* RecordBuffer,
                     uint8_t* Entry) {
  StoreFieldValue<int32_t>(Entry, RecordNumber);
  Keys.GetKeyValues(RecordBuffer, Entry + kRecordNumberSize);
}

void AppendIndexEntry(const TIndexKeys& Keys, int32_t RecordNumber, const uint8_t* RecordBuffer,
                      std::vector<uint8_t>& Entries) {
  const size_t at = Entries.size();
  Entries.resize(at + kRecordNumberSize + Keys.KeySize());
  WriteIndexEntry(Keys, RecordNumber, RecordBuffer, &Entries[at]);
}

}  // namespace arca
