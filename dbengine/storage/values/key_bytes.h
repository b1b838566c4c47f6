// Index key bytes: per-type encoders whose outputs sort like the values when compared as unsigned
// bytes, the byte comparison shared by keys, buffers and expressions, and the key compression
// counts of index pages.
#pragma once

#include <cstdint>
#include <cstring>

#include "dbengine/storage/values/field_definition.h"

namespace arca {

// Encoders, each writing its fixed width to dest.
void IntegerToKeyBytes(int32_t value, void* dest);   // 4 bytes big-endian, top bit inverted
void SmallIntToKeyBytes(int16_t value, void* dest);  // 2 bytes big-endian, top bit inverted
void WordToKeyBytes(uint16_t value, void* dest);     // 2 bytes big-endian
void LargeIntToKeyBytes(int64_t value, void* dest);  // 8 bytes big-endian, top bit inverted
void CurrencyToKeyBytes(int64_t value, void* dest);  // as LargeIntToKeyBytes
// Values below 0.0: all 8 IEEE bytes inverted, big-endian; others (0.0 and -0.0 alike): the 8
// bytes big-endian with the top bit set.
void FloatToKeyBytes(double value, void* dest);

// Writes the key form of a field value. `value` points to the value in record-buffer form,
// `keyField` to the field's presence byte in a key (left to the caller); the key form fills the
// GetKeyFieldSize(field) bytes after it. A string is copied up to its NUL (at most DataSize - 1
// characters), the rest zero-filled, and upper-cased through the locale when caseInsensitive.
void FieldValueToKey(const TFieldDefinition& field, const void* value, void* keyField,
                     bool caseInsensitive, int32_t localeID);

// Compares count bytes as unsigned values: -1, 0 or 1, the sign inverted when descending. A null
// left buffer gives 1 without reading the right one.
inline int CompareBytes(const void* left, const void* right, uint16_t count, bool descending) {
  if (left == nullptr) return 1;
  if (count == 0) return 0;
  const int diff = std::memcmp(left, right, count);
  const int result = (diff > 0) - (diff < 0);
  return descending ? -result : result;
}

// Number of equal leading bytes, at most min(count, 254).
uint16_t CommonPrefixLength(const void* first, const void* second, uint16_t count);

// Number of zero bytes going backwards from `last` (the last byte of a range), at most
// min(count, 254).
uint16_t TrailingZeroCount(const void* last, uint16_t count);

// Zero-fills count bytes (count at most 255).
void ZeroFillBytes(void* buffer, uint16_t count);

}  // namespace arca
