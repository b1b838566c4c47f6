// The on-disk form of an index page and its decoded form in memory: the page header, the key slot
// vector, the packing and unpacking of key entries under every key compression, and the
// compression counts of leaf slots.
//
// Page on disk (IndexPageSize bytes, integers little-endian):
//   offset  size                 field           meaning
//        0     1                 PageType        0 root interior, 1 interior, 2 leaf, 3 root leaf,
//                                                4 data page
//        1     2                 NumberOfKeys    keys on the page (unsigned)
//        3     4                 LeftNumber      left sibling on the same level, 0 for none
//        7     4                 RightNumber     right sibling; next data page; next free page
//       11     2                 CompressedSize  packed bytes of a compressed leaf, else 0
//       13     IndexPageSize-13  keys            packed entries; the rest of the area is unused
//
// Packed entries (K key size, d duplicate-byte count, t trailing-byte count, number 4 bytes):
//   page        compression                      entry                                   size
//   interior    any                              key, number, lower-key count (the count   K+8
//                                                is left out with NoKeyStatistics)         (K+4)
//   data        any                              the whole buffer
//   leaf        icNone                           key, number                               K+4
//   leaf        icDuplicateByte                  d, key[d..K-1], number                    K-d+5
//   leaf        icTrailingByte, unique           t, key[0..K-t-1], number                  K-t+5
//   leaf        icTrailingByte, not unique       t, key[0..K-t-5], key[K-4..K-1], number   K-t+5
//   leaf        icFull, unique or K-d < 5        d, t, key[d..K-t-1], number               K-d-t+6
//   leaf        icFull, otherwise                d, t, key[d..K-t-5], key[K-4..K-1],       K-d-t+6
//                                                number
// d is the count of leading bytes shared with the previous key (0 for the first), t the count of
// zero bytes at the end of the key (in a non-unique index before its last 4 bytes, the appended
// record ID); both are at most 254. Dropped leading bytes come from the previous key, dropped
// trailing bytes are zeros.
//
// Key slot in memory (stride K + 10, slot k from 1 at (k - 1) x stride):
//   offset  size  content
//        0     K  key
//        K     4  number: record number on a leaf, child page number on an interior page
//      K+4     4  lower-key count (interior pages: leaf keys under the child)
//      K+8     1  duplicate-byte count
//      K+9     1  trailing-byte count
#pragma once

#include <cstdint>
#include <cstring>

#include "dbengine/storage/format/index_definition.h"

namespace arca {

inline constexpr int32_t kPageHeaderSize = 13;
inline constexpr int32_t kKeySlotExtraSize = 10;
inline constexpr uint16_t kMaxCompressionCount = 254;

// The bytes of a page that hold its entries.
inline constexpr int32_t IndexPageBufferSize(int32_t IndexPageSize) {
  return IndexPageSize - kPageHeaderSize;
}
// A page size the pages can work with: room for entries, and no more than the 16-bit
// CompressedSize can count. Table creation keeps to a narrower range.
inline constexpr bool ValidIndexPageSize(int32_t IndexPageSize) {
  return IndexPageSize > kPageHeaderSize && IndexPageBufferSize(IndexPageSize) <= UINT16_MAX;
}

// Page types.
inline constexpr uint8_t ptRootInterior = 0;
inline constexpr uint8_t ptInterior = 1;
inline constexpr uint8_t ptLeaf = 2;
inline constexpr uint8_t ptRootLeaf = 3;
inline constexpr uint8_t ptData = 4;

// Every type from 2 up counts as a leaf; the data page is told apart first where it differs.
inline bool IsLeafPageType(uint8_t pageType) {
  return pageType >= ptLeaf;
}

struct TPageHeader {
  uint8_t PageType = 0;
  uint16_t NumberOfKeys = 0;
  int32_t LeftNumber = 0;
  int32_t RightNumber = 0;
  uint16_t CompressedSize = 0;

  bool operator==(const TPageHeader&) const = default;
};

void ReadPageHeader(const uint8_t* source, TPageHeader& header);
void WritePageHeader(const TPageHeader& header, uint8_t* target);

// The key parameters of the index a page belongs to.
struct TPageKeyFormat {
  uint16_t KeySize = 0;
  bool KeyUnique = false;
  TIndexCompression KeyCompressionType = icNone;
  bool NoKeyStatistics = false;
};

// --- Key slots ---
inline int32_t KeySlotStride(uint16_t keySize) {
  return int32_t(keySize) + kKeySlotExtraSize;
}
// Slot keyCounter (1-based) of a slot vector.
inline uint8_t* KeySlot(uint8_t* slots, uint16_t keySize, int32_t keyCounter) {
  return slots + (keyCounter - 1) * KeySlotStride(keySize);
}
inline const uint8_t* KeySlot(const uint8_t* slots, uint16_t keySize, int32_t keyCounter) {
  return slots + (keyCounter - 1) * KeySlotStride(keySize);
}
inline int32_t SlotNumber(const uint8_t* slot, uint16_t keySize) {
  int32_t value;
  std::memcpy(&value, slot + keySize, 4);
  return value;
}
inline void SetSlotNumber(uint8_t* slot, uint16_t keySize, int32_t value) {
  std::memcpy(slot + keySize, &value, 4);
}
inline int32_t SlotLowerKeyCount(const uint8_t* slot, uint16_t keySize) {
  int32_t value;
  std::memcpy(&value, slot + keySize + 4, 4);
  return value;
}
inline void SetSlotLowerKeyCount(uint8_t* slot, uint16_t keySize, int32_t value) {
  std::memcpy(slot + keySize + 4, &value, 4);
}
inline uint8_t& SlotDuplicateBytes(uint8_t* slot, uint16_t keySize) {
  return slot[keySize + 8];
}
inline uint8_t SlotDuplicateBytes(const uint8_t* slot, uint16_t keySize) {
  return slot[keySize + 8];
}
inline uint8_t& SlotTrailingBytes(uint8_t* slot, uint16_t keySize) {
  return slot[keySize + 9];
}
inline uint8_t SlotTrailingBytes(const uint8_t* slot, uint16_t keySize) {
  return slot[keySize + 9];
}

// --- Compression counts of leaf slots ---
// Leading bytes that key i shares with key i - 1: 0 for slot 1, at most min(K, 254).
uint16_t CalcDuplicateBytes(const TPageKeyFormat& format, const uint8_t* slots, int32_t i);
// Zero bytes at the end of key i, at most min(K - d, 254) in a unique index. In an index that is
// not unique they are counted back from key byte K - 5, at most min(K - d - 4, 254), and 0 when
// K - d < 5.
uint16_t CalcTrailingBytes(const TPageKeyFormat& format, const uint8_t* slots, int32_t i,
                           uint16_t d);
// Packed size of a compressed leaf entry with the counts d and t.
int32_t CompressedEntrySize(const TPageKeyFormat& format, int32_t d, int32_t t);
// Packed size of the first numberOfKeys slots from their stored counts; 0 for icNone.
int32_t CalcCompressedKeysSize(const TPageKeyFormat& format, const uint8_t* slots,
                               int32_t numberOfKeys);

// Whether a page of this type holds leaf entries in the index's compressed form.
inline bool IsCompressedLeaf(const TPageKeyFormat& format, uint8_t pageType) {
  return IsLeafPageType(pageType) && format.KeyCompressionType != icNone;
}

// The most keys that a keys area of bufferSize bytes can hold on a page of this type: a key count
// above it cannot be a valid page. 0 for a data page.
int32_t PageKeyCapacity(const TPageKeyFormat& format, uint8_t pageType, int32_t bufferSize);

// Writes the numberOfKeys slots as packed entries into the bufferSize bytes at target, using the
// slots' stored compression counts. Returns the bytes written, or -1 when a stored count is out of
// range (a first slot whose duplicate count is not 0 included) or the entries do not fit. Not for
// data pages.
int32_t PackKeys(const TPageKeyFormat& format, uint8_t pageType, uint16_t numberOfKeys,
                 const uint8_t* slots, uint8_t* target, int32_t bufferSize);

// Reads numberOfKeys packed entries from the bufferSize bytes at source into slots, which must
// hold numberOfKeys x KeySlotStride bytes. Every count is checked before it is used: the key count
// against PageKeyCapacity, d <= K, t <= K, d + t <= K for icFull, t <= K - 4 and d + t <= K - 4
// for the forms that keep the record ID apart, and no entry may reach past the buffer. Returns the
// bytes read, or -1 at the first failed check. Not for data pages.
int32_t UnpackKeys(const TPageKeyFormat& format, uint8_t pageType, uint16_t numberOfKeys,
                   const uint8_t* source, int32_t bufferSize, uint8_t* slots);

}  // namespace arca
