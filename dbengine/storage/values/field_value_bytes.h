// Loads and stores fixed-width field values in record and value buffers. Stored values are
// little-endian, which is this platform's own order, so a byte copy gives the value.
#pragma once

#include <bit>
#include <cstring>
#include <type_traits>

namespace arca {

static_assert(std::endian::native == std::endian::little, "stored values are little-endian");

template <typename T>
T LoadFieldValue(const void* buffer) {
  static_assert(std::is_arithmetic_v<T>);
  T value;
  std::memcpy(&value, buffer, sizeof value);
  return value;
}

template <typename T>
void StoreFieldValue(void* buffer, T value) {
  static_assert(std::is_arithmetic_v<T>);
  std::memcpy(buffer, &value, sizeof value);
}

}  // namespace arca
