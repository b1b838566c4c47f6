/*
 * Translates index pages between their packed disk bytes and a vector of fixed-stride key slots
 * that is easy to search and edit. The Calc functions derive the duplicate and trailing counts,
 * the caller keeps them in the slots, and PackKeys and CalcCompressedKeysSize then trust those
 * stored counts instead of comparing keys again. UnpackKeys reverses the packing and puts the
 * counts back into the slots. It treats its input as unverified and returns -1 at the first entry
 * that breaks a bound. ValidCounts holds the rules that both directions share, so a change to an
 * entry form must reach it, both loops and CompressedEntrySize together.
 */
#include "dbengine/storage/format/index_page_format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dbengine/storage/values/field_value_bytes.h"
#include "dbengine/storage/values/key_bytes.h"

namespace arca {

namespace {

// The fields are packed without padding: 1 + 2 + 4 + 4 + 2 = 13 bytes, which is kPageHeaderSize.
constexpr int32_t kPageTypeOffset = 0;
constexpr int32_t kNumberOfKeysOffset = 1;
constexpr int32_t kLeftNumberOffset = 3;
constexpr int32_t kRightNumberOffset = 7;
constexpr int32_t kCompressedSizeOffset = 11;

// The layout of one compressed leaf entry: which counts it carries and whether the last 4 key
// bytes (the record ID of a non-unique index) are kept apart from the dropped trailing zeros.
struct TEntryForm {
  int32_t CountBytes;
  bool UsesDuplicate;
  bool UsesTrailing;
};

// The default branch answers for icFull but would also accept icNone or an unknown value, so
// callers rule those out beforehand.
TEntryForm EntryForm(TIndexCompression compression) {
  switch (compression) {
    case icDuplicateByte:
      return {1, true, false};
    case icTrailingByte:
      return {1, false, true};
    default:
      return {2, true, true};
  }
}

// Copies N bytes of an entry into a slot (Source and Target never overlap): a length up to 32 bytes
// takes two overlapping moves of one word size instead of a call.
inline void CopyKeyBytes(uint8_t* Target, const uint8_t* Source, size_t N) {
  // Both words are loaded before either is stored. For N = 11 with 8-byte words, the head covers
  // bytes 0 to 7 and the tail bytes 3 to 10; bytes 3 to 7 are written twice with the same values.
  // N must be at least the word size, or the tail would start before Source.
  const auto moveWords = [&](auto word) {
    constexpr size_t size = sizeof(word);
    decltype(word) head;
    decltype(word) tail;
    std::memcpy(&head, Source, size);
    std::memcpy(&tail, Source + N - size, size);
    std::memcpy(Target, &head, size);
    std::memcpy(Target + N - size, &tail, size);
  };
  struct TWords {
    uint64_t Low;
    uint64_t High;
  };
  // Lengths of 1 to 3 and above 32 fall through to memcpy, and a length of 0 touches nothing.
  if (N >= 16 && N <= 32)
    moveWords(TWords{});
  else if (N >= 8 && N < 16)
    moveWords(uint64_t{});
  else if (N >= 4 && N < 8)
    moveWords(uint32_t{});
  else if (N > 0)
    std::memcpy(Target, Source, N);
}

// Checks d and t of one entry against the key size; sets split when the entry keeps the record ID
// apart.
bool ValidCounts(const TPageKeyFormat& format, int32_t d, int32_t t, bool& split) {
  const int32_t k = format.KeySize;
  split = false;
  switch (format.KeyCompressionType) {
    case icDuplicateByte:
      return d <= k;
    case icTrailingByte:
      if (format.KeyUnique) return t <= k;
      split = true;
      // The record ID is stored whole, so trailing zeros may only come from the bytes before it.
      return t <= k - kKeyRecordIDSize;
    case icFull:
      if (d > k || t > k || d + t > k) return false;
      // The split needs at least one key byte between the shared prefix and the 4-byte record ID.
      // With K = 12, d = 7 leaves 5 bytes and splits, while d = 8 leaves only record ID bytes,
      // which are stored in one run.
      split = !format.KeyUnique && k - d >= 5;
      return !split || d + t <= k - kKeyRecordIDSize;
    default:
      return false;
  }
}

int32_t UncompressedEntrySize(const TPageKeyFormat& format, uint8_t pageType) {
  const bool counted = !IsLeafPageType(pageType) && !format.NoKeyStatistics;
  return format.KeySize + 4 + (counted ? 4 : 0);
}

bool IsKnownCompression(TIndexCompression compression) {
  return compression == icDuplicateByte || compression == icTrailingByte || compression == icFull;
}

}  // namespace

void ReadPageHeader(const uint8_t* source, TPageHeader& header) {
  header.PageType = source[kPageTypeOffset];
  header.NumberOfKeys = LoadFieldValue<uint16_t>(source + kNumberOfKeysOffset);
  header.LeftNumber = LoadFieldValue<int32_t>(source + kLeftNumberOffset);
  header.RightNumber = LoadFieldValue<int32_t>(source + kRightNumberOffset);
  header.CompressedSize = LoadFieldValue<uint16_t>(source + kCompressedSizeOffset);
}

void WritePageHeader(const TPageHeader& header, uint8_t* target) {
  target[kPageTypeOffset] = header.PageType;
  StoreFieldValue<uint16_t>(target + kNumberOfKeysOffset, header.NumberOfKeys);
  StoreFieldValue<int32_t>(target + kLeftNumberOffset, header.LeftNumber);
  StoreFieldValue<int32_t>(target + kRightNumberOffset, header.RightNumber);
  StoreFieldValue<uint16_t>(target + kCompressedSizeOffset, header.CompressedSize);
}

// The result depends on the neighbour in slot i - 1, so inserting, removing or changing a key also
// makes the count of the key after it stale.
uint16_t CalcDuplicateBytes(const TPageKeyFormat& format, const uint8_t* slots, int32_t i) {
  if (i <= 1) return 0;
  const uint16_t k = format.KeySize;
  return CommonPrefixLength(KeySlot(slots, k, i - 1), KeySlot(slots, k, i), k);
}

// Takes d because a zero byte already covered by the shared prefix must not be dropped a second
// time. In a non-unique index with K = 12 and d = 3, the count starts at byte 7 and can cover at
// most 12 - 3 - 4 = 5 bytes, 3 to 7.
uint16_t CalcTrailingBytes(const TPageKeyFormat& format, const uint8_t* slots, int32_t i,
                           uint16_t d) {
  const int32_t k = format.KeySize;
  const uint8_t* key = KeySlot(slots, format.KeySize, i);
  if (format.KeyUnique) {
    if (k - d <= 0) return 0;
    return TrailingZeroCount(key + k - 1, uint16_t(k - d));
  }
  if (k - d < 5) return 0;
  return TrailingZeroCount(key + k - 5, uint16_t(k - d - kKeyRecordIDSize));
}

// The constant is the 4-byte number plus the count bytes: one for the single forms, two for
// icFull.
int32_t CompressedEntrySize(const TPageKeyFormat& format, int32_t d, int32_t t) {
  const int32_t k = format.KeySize;
  switch (format.KeyCompressionType) {
    case icDuplicateByte:
      return k - d + 5;
    case icTrailingByte:
      return k - t + 5;
    case icFull:
      return k - d - t + 6;
    default:
      return 0;
  }
}

int32_t CalcCompressedKeysSize(const TPageKeyFormat& format, const uint8_t* slots,
                               int32_t numberOfKeys) {
  if (format.KeyCompressionType == icNone) return 0;
  int32_t size = 0;
  for (int32_t i = 1; i <= numberOfKeys; ++i) {
    const uint8_t* slot = KeySlot(slots, format.KeySize, i);
    size += CompressedEntrySize(format, SlotDuplicateBytes(slot, format.KeySize),
                                SlotTrailingBytes(slot, format.KeySize));
  }
  return size;
}

int32_t PageKeyCapacity(const TPageKeyFormat& format, uint8_t pageType, int32_t bufferSize) {
  if (pageType == ptData || bufferSize <= 0) return 0;
  if (!IsCompressedLeaf(format, pageType)) {
    return bufferSize / UncompressedEntrySize(format, pageType);
  }
  if (!IsKnownCompression(format.KeyCompressionType)) return 0;
  // The smallest entry that the counts, each one byte, allow for this key size.
  const int32_t k = format.KeySize;
  // K = 20 under icFull gives 20 - 20 + 6 = 6 bytes, so 4083 bytes give a limit of 680 keys. Count
  // bytes can hold 255, one more than PackKeys writes, which keeps this an upper bound. Real
  // entries are often larger, so passing this limit does not prove that a page fits.
  const int32_t smallest =
      format.KeyCompressionType == icFull ? k - std::min(k, 510) + 6 : k - std::min(k, 255) + 5;
  return bufferSize / smallest;
}

int32_t PackKeys(const TPageKeyFormat& format, uint8_t pageType, uint16_t numberOfKeys,
                 const uint8_t* slots, uint8_t* target, int32_t bufferSize) {
  if (numberOfKeys == 0) return 0;
  const uint16_t k = format.KeySize;
  const int32_t stride = KeySlotStride(k);

  if (!IsCompressedLeaf(format, pageType)) {
    const int32_t entrySize = UncompressedEntrySize(format, pageType);
    // The product is formed in 64 bits because 65535 keys of a large size exceed 32 bits. Once it
    // is known to fit the buffer, the 32-bit product returned below cannot overflow.
    if (int64_t(numberOfKeys) * entrySize > bufferSize) return -1;
    const bool counted = entrySize > k + 4;
    uint8_t* out = target;
    const uint8_t* slot = slots;
    for (int32_t i = 0; i < numberOfKeys; ++i, slot += stride, out += entrySize) {
      // Number and lower-key count lie side by side in the slot, so one copy of K + 8 or K + 4
      // bytes takes the whole entry.
      std::memcpy(out, slot, size_t(k) + (counted ? 8 : 4));
    }
    return numberOfKeys * entrySize;
  }

  // This has to precede EntryForm, which would treat an unknown compression as icFull.
  if (!IsKnownCompression(format.KeyCompressionType)) return -1;
  const TEntryForm form = EntryForm(format.KeyCompressionType);
  int32_t position = 0;
  const uint8_t* slot = slots;
  for (int32_t i = 1; i <= numberOfKeys; ++i, slot += stride) {
    // A count that the form does not carry is taken as 0, whatever the slot holds.
    const int32_t d = form.UsesDuplicate ? SlotDuplicateBytes(slot, k) : 0;
    const int32_t t = form.UsesTrailing ? SlotTrailingBytes(slot, k) : 0;
    bool split;
    // The first key has no predecessor on the page to restore a prefix from. On a failure here or
    // below, target may already hold the earlier entries.
    if ((i == 1 && d != 0) || d > kMaxCompressionCount || t > kMaxCompressionCount ||
        !ValidCounts(format, d, t, split)) {
      return -1;
    }
    const int32_t keyBytes = k - d - t;
    if (position + form.CountBytes + keyBytes + 4 > bufferSize) return -1;
    uint8_t* out = target + position;
    if (form.UsesDuplicate) *out++ = uint8_t(d);
    if (form.UsesTrailing) *out++ = uint8_t(t);
    if (split) {
      // With K = 12, d = 3 and t = 2, 7 key bytes remain: head = 3 copies bytes 3 to 5, bytes 6
      // and 7 are dropped, and bytes 8 to 11 follow as the record ID. The entry takes 2 + 7 + 4 =
      // 13 bytes.
      const int32_t head = keyBytes - kKeyRecordIDSize;
      std::memcpy(out, slot + d, size_t(head));
      std::memcpy(out + head, slot + k - kKeyRecordIDSize, kKeyRecordIDSize);
    } else {
      std::memcpy(out, slot + d, size_t(keyBytes));
    }
    std::memcpy(out + keyBytes, slot + k, 4);
    position += form.CountBytes + keyBytes + 4;
  }
  return position;
}

int32_t UnpackKeys(const TPageKeyFormat& format, uint8_t pageType, uint16_t numberOfKeys,
                   const uint8_t* source, int32_t bufferSize, uint8_t* slots) {
  if (numberOfKeys == 0) return 0;
  // Data pages and unknown compressions have capacity 0, so they also end here and never reach
  // EntryForm.
  if (numberOfKeys > PageKeyCapacity(format, pageType, bufferSize)) return -1;
  const uint16_t k = format.KeySize;
  const int32_t stride = KeySlotStride(k);

  if (!IsCompressedLeaf(format, pageType)) {
    // The capacity check above keeps every entry inside the buffer.
    const int32_t entrySize = UncompressedEntrySize(format, pageType);
    const bool counted = entrySize > k + 4;
    const uint8_t* in = source;
    uint8_t* slot = slots;
    for (int32_t i = 0; i < numberOfKeys; ++i, slot += stride, in += entrySize) {
      CopyKeyBytes(slot, in, size_t(k) + 4);
      SetSlotLowerKeyCount(slot, k, counted ? LoadFieldValue<int32_t>(in + k + 4) : 0);
      // Uncompressed entries carry no counts, so the slot bytes are set to 0 rather than left
      // undefined.
      SlotDuplicateBytes(slot, k) = 0;
      SlotTrailingBytes(slot, k) = 0;
    }
    return numberOfKeys * entrySize;
  }

  const TEntryForm form = EntryForm(format.KeyCompressionType);
  int32_t position = 0;
  uint8_t* slot = slots;
  for (int32_t i = 1; i <= numberOfKeys; ++i, slot += stride) {
    // The bounds are tested twice: here before the count bytes are read, and again below once they
    // tell how long the entry is.
    if (position + form.CountBytes > bufferSize) return -1;
    const uint8_t* in = source + position;
    int32_t d = 0;
    int32_t t = 0;
    if (form.UsesDuplicate) d = *in++;
    if (form.UsesTrailing) t = *in++;
    // Slot 1 has nothing before it, so a stored count is ignored and slot - stride is never read.
    if (i == 1) d = 0;
    bool split;
    if (!ValidCounts(format, d, t, split)) return -1;
    const int32_t keyBytes = k - d - t;
    if (position + form.CountBytes + keyBytes + 4 > bufferSize) return -1;
    // The prefix comes from the previous slot, which is already fully rebuilt. Entries can
    // therefore only be decoded in order from the first.
    if (d > 0) CopyKeyBytes(slot, slot - stride, size_t(d));
    if (split) {
      const int32_t head = keyBytes - kKeyRecordIDSize;
      CopyKeyBytes(slot + d, in, size_t(head));
      // The zeros go between the head and the record ID, restoring exactly the bytes that packing
      // left out.
      ZeroFillBytes(slot + d + head, uint16_t(t));
      CopyKeyBytes(slot + k - kKeyRecordIDSize, in + head, kKeyRecordIDSize);
    } else {
      CopyKeyBytes(slot + d, in, size_t(keyBytes));
      ZeroFillBytes(slot + d + keyBytes, uint16_t(t));
    }
    CopyKeyBytes(slot + k, in + keyBytes, 4);
    SetSlotLowerKeyCount(slot, k, 0);
    // Keeping the counts lets an unchanged page be measured or packed again without recalculating
    // them.
    SlotDuplicateBytes(slot, k) = uint8_t(d);
    SlotTrailingBytes(slot, k) = uint8_t(t);
    position += form.CountBytes + keyBytes + 4;
  }
  return position;
}

}  // namespace arca
