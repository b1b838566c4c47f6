// Sets of (data type, subtype) pairs that the verifier's type checks accept, and their names in
// its messages.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace arca {

// For each data type code 0..18, the set of its accepted subtype codes 0..63. Built as the
// product of a list of types and a list of subtypes; products combine with |.
struct TDataTypeSet {
  static constexpr uint8_t kTypeCount = 19;
  std::array<uint64_t, kTypeCount> SubTypes{};

  constexpr TDataTypeSet() = default;
  constexpr TDataTypeSet(std::initializer_list<uint8_t> types,
                         std::initializer_list<uint8_t> subTypes) {
    uint64_t mask = 0;
    for (const uint8_t s : subTypes) mask |= uint64_t{1} << s;
    for (const uint8_t t : types) SubTypes[t] |= mask;
  }
  constexpr TDataTypeSet operator|(const TDataTypeSet& other) const {
    TDataTypeSet result = *this;
    for (uint8_t t = 0; t < kTypeCount; ++t) result.SubTypes[t] |= other.SubTypes[t];
    return result;
  }
  constexpr bool Contains(uint8_t type, uint8_t subType) const {
    return type < kTypeCount && subType < 64 && ((SubTypes[type] >> subType) & 1) != 0;
  }
  constexpr bool ContainsType(uint8_t type) const {
    return type < kTypeCount && SubTypes[type] != 0;
  }
};

// "NULL" followed by the names of the accepted types in a fixed order (FixedChar, GUID, String,
// Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD,
// Date, Time, Timestamp, Memo, Graphic, BLOB), joined by ", " with "or " after the last comma
// when two or more are named, and " expression": "NULL, String, or Memo expression".
std::string DataTypesToStr(const TDataTypeSet& types);

}  // namespace arca
