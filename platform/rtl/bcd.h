// The 34-byte packed decimal (TBcd) of record buffers, shared by the engine and the dataset
// framework, and its conversion to and from the 64-bit scaled currency (value x 10000), plus the
// numeric form of the engine's oldest tables.
#pragma once

#include <cstdint>

namespace platform {

// Packed decimal: Precision digits (0 means the value zero, at most 64), the last
// (SignSpecialPlaces & 0x3F) of them decimals; bit 7 of SignSpecialPlaces marks a negative value.
// Fraction holds two digits per byte, the first in the high nibble, most significant first.
struct TBcd {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  uint8_t Fraction[32] = {};
};

constexpr uint16_t BcdSize = 34;  // bytes of a TBcd in a record buffer

// A TBcd from / into the 34 bytes of a record buffer, field by field.
TBcd ReadBcd(const void* buffer);
void WriteBcd(const TBcd& bcd, void* buffer);

// Zero-fills the 34 bytes at buffer and writes currency as a TBcd of precision 32 with `decimals`
// places, leading zeros included. Fewer than 4 places round half away from zero; places above 17
// (where 32 digits could no longer hold every currency value) are written as 17.
void CurrencyToBcdField(uint8_t decimals, void* buffer, int64_t currency);

// The TBcd at buffer as currency; precision 0 gives 0. Digits beyond the fourth decimal round half
// away from zero. A value outside the currency range gives INT64_MAX or INT64_MIN (by its sign); a
// precision above 64 counts as 64, and a nibble above 9 counts as 9.
int64_t BcdFieldToCurrency(const void* buffer);

// The numeric field form of the oldest table versions: the decimal digits of `legacy` are the
// value's digits followed by one digit giving the number of decimals; the sign is kept. 123452 is
// 123.45. More than 4 decimals round half away from zero; out-of-range values saturate as above.
int64_t LegacyBCDToCurrency(int64_t legacy);

}  // namespace platform
