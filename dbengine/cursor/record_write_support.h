// The small helpers the files of the cursor's record write path share: the trigger and error
// types of the three writes, record buffer helpers and the integer and size rules of field values.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/util/md5_digest.h"
#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/data_types.h"
#include "platform/rtl/sysutils.h"

namespace arca {

// Trigger types around the three writes, and the error types the error hook receives.
constexpr uint8_t kTriggerBeforeInsert = 0;
constexpr uint8_t kTriggerAfterInsert = 1;
constexpr uint8_t kTriggerBeforeUpdate = 2;
constexpr uint8_t kTriggerAfterUpdate = 3;
constexpr uint8_t kTriggerBeforeDelete = 4;
constexpr uint8_t kTriggerAfterDelete = 5;
constexpr uint8_t kErrorTypeInsert = 0;
constexpr uint8_t kErrorTypeUpdate = 1;
constexpr uint8_t kErrorTypeDelete = 3;

// A decimal integer between Minimum and Maximum; EConvertError otherwise.
inline int64_t TextToInteger(std::string_view Text, int64_t Minimum, int64_t Maximum) {
  std::string_view digits = Text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      value < Minimum || value > Maximum)
    platform::RaiseConvertError("'%s' is not a valid integer value", std::string(Text).c_str());
  return value;
}

// The bytes each type's limit and value compare in.
inline size_t ValueSize(uint8_t DataType) {
  switch (DataType) {
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
      return 2;
    case dtDate:
    case dtTime:
    case dtInteger:
      return 4;
    case dtFloat:
    case dtTimeStamp:
    case dtLargeInt:
      return 8;
    case dtBCD:
      return BcdSize;
    default:
      return 0;
  }
}

inline std::span<uint8_t> RecordSpan(const TRecord& Record) {
  return {Record.Buffer(), static_cast<size_t>(Record.Size())};
}

inline void ZeroRecord(TRecord& Record) {
  std::memset(Record.Buffer(), 0, static_cast<size_t>(Record.Size()));
}

inline bool SameDigest(const TMD5Digest& Left, const TMD5Digest& Right) {
  return MD5DigestsEqual(Left, Right);
}

inline void CheckWriteBuffer(std::span<const uint8_t> RecordBuffer, uint16_t RecordSize) {
  if (RecordBuffer.size() < RecordSize)
    throw std::length_error("record buffer smaller than RecordSize");
}

}  // namespace arca
