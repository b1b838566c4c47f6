/*
 * Turns typed field values into index key bytes that a plain unsigned byte comparison sorts in
 * value order. FieldValueToKey picks an encoder by the field's data type, loads the value as
 * little-endian, flips bits where the sign would disturb the order, and stores it most significant
 * byte first. Strings are copied and zero-padded instead. The two counting functions look at
 * finished key bytes and measure what key compression can leave out.
 */
#include "dbengine/storage/values/key_bytes.h"

#include <bit>

#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

namespace {

// Both counting functions stop here, so their results fit in one byte.
constexpr uint16_t kMaxCompressionCount = 254;

// Writes from the last byte backwards, taking the low byte each time, so the result doesn't depend
// on the machine's byte order.
template <typename Unsigned>
void StoreBigEndian(Unsigned value, void* dest) {
  auto* bytes = static_cast<uint8_t*>(dest);
  for (int i = static_cast<int>(sizeof(Unsigned)) - 1; i >= 0; --i) {
    bytes[i] = static_cast<uint8_t>(value);
    value = static_cast<Unsigned>(value >> 8);
  }
}

// Builds the value byte by byte, so source may be unaligned.
template <typename Unsigned>
Unsigned LoadLittleEndian(const void* source) {
  const auto* bytes = static_cast<const uint8_t*>(source);
  Unsigned value = 0;
  for (int i = static_cast<int>(sizeof(Unsigned)) - 1; i >= 0; --i)
    value = static_cast<Unsigned>((value << 8) | bytes[i]);
  return value;
}

}  // namespace

void IntegerToKeyBytes(int32_t value, void* dest) {
  // Inverting the sign bit puts negatives first: -1 becomes 7F FF FF FF and 0 becomes 80 00 00 00.
  StoreBigEndian(static_cast<uint32_t>(value) ^ 0x80000000u, dest);
}

void SmallIntToKeyBytes(int16_t value, void* dest) {
  StoreBigEndian(static_cast<uint16_t>(static_cast<uint16_t>(value) ^ 0x8000u), dest);
}

void WordToKeyBytes(uint16_t value, void* dest) {
  StoreBigEndian(value, dest);
}

void LargeIntToKeyBytes(int64_t value, void* dest) {
  StoreBigEndian(static_cast<uint64_t>(value) ^ 0x8000000000000000ull, dest);
}

void CurrencyToKeyBytes(int64_t value, void* dest) {
  LargeIntToKeyBytes(value, dest);
}

void FloatToKeyBytes(double value, void* dest) {
  const auto bits = std::bit_cast<uint64_t>(value);
  // Negative floats grow in magnitude as their bits grow, so all bits are inverted: -2.0 starts 3F
  // FF, -1.0 starts 40 0F and 1.0 starts BF F0.
  StoreBigEndian(value < 0.0 ? ~bits : bits | 0x8000000000000000ull, dest);
}

void FieldValueToKey(const TFieldDefinition& field, const void* value, void* keyField,
                     bool caseInsensitive, int32_t localeID) {
  // Skips the presence byte, which is not written here.
  auto* key = static_cast<uint8_t*>(keyField) + 1;
  switch (field.DataType) {
    case dtString: {
      if (field.DataSize == 0) return;
      const auto* text = static_cast<const char*>(value);
      const size_t length = strnlen(text, field.DataSize - 1u);
      std::memcpy(key, text, length);
      // Clears everything after the text, so equal strings give equal keys whatever followed the
      // NUL in the record.
      std::memset(key + length, 0, field.DataSize - length);
      // Works on the copy in the key, leaving the record value as it was; the zero fill above
      // guarantees its terminator.
      if (caseInsensitive) LocaleUpperCase(localeID, reinterpret_cast<char*>(key));
      break;
    }
    case dtDate:
    case dtInteger:
    case dtTime:
      IntegerToKeyBytes(static_cast<int32_t>(LoadLittleEndian<uint32_t>(value)), key);
      break;
    case dtBoolean:
    case dtWord:
      WordToKeyBytes(LoadLittleEndian<uint16_t>(value), key);
      break;
    case dtSmallInt:
      SmallIntToKeyBytes(static_cast<int16_t>(LoadLittleEndian<uint16_t>(value)), key);
      break;
    case dtFloat:
    case dtTimeStamp:
      FloatToKeyBytes(std::bit_cast<double>(LoadLittleEndian<uint64_t>(value)), key);
      break;
    case dtBCD:
      CurrencyToKeyBytes(BcdFieldToCurrency(value), key);
      break;
    case dtLargeInt:
      LargeIntToKeyBytes(static_cast<int64_t>(LoadLittleEndian<uint64_t>(value)), key);
      break;
    default:  // BLOB references, bytes, variable bytes and unknown codes
      std::memcpy(key, value, field.DataSize);
      break;
  }
}

uint16_t CommonPrefixLength(const void* first, const void* second, uint16_t count) {
  const auto* a = static_cast<const uint8_t*>(first);
  const auto* b = static_cast<const uint8_t*>(second);
  const uint16_t limit = count < kMaxCompressionCount ? count : kMaxCompressionCount;
  uint16_t n = 0;
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

uint16_t TrailingZeroCount(const void* last, uint16_t count) {
  const auto* p = static_cast<const uint8_t*>(last);
  const uint16_t limit = count < kMaxCompressionCount ? count : kMaxCompressionCount;
  // Reads backwards from last, so count must not exceed the bytes available up to and including
  // it.
  uint16_t n = 0;
  while (n < limit && *(p - n) == 0) ++n;
  return n;
}

void ZeroFillBytes(void* buffer, uint16_t count) {
  std::memset(buffer, 0, count);
}

}  // namespace arca
