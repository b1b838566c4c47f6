/*
 * Turns the variant a custom function returned into a heap block in the stored form of the
 * declared result type. BLOB texts and over-long String texts are copied byte for byte; other
 * values are first written in a form matching the variant's own kind, then converted within the
 * same block. Both outputs start out as zero and null, so each early return yields NULL, and the
 * caller owns any block it receives.
 */
#include "dbengine/components/custom_function_result.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "dbengine/storage/util/memory_buffers.h"
#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/value_convert.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/date_time.h"

namespace arca {

using namespace platform;

namespace {

// Counted in Windows-1252 bytes, not UTF-8: a String result of 512 bytes still goes through the
// conversion, one of 513 is handed over at its full length.
constexpr size_t kMaxStringResultLength = 512;
constexpr int32_t kScalarBufferSize = 513;

// Goes through memcpy because the block is untyped storage, so no alignment or aliasing rule
// applies to target.
template <typename T>
void Store(void* target, T value) {
  std::memcpy(target, &value, sizeof(value));
}

// A block of Size bytes holding Size bytes of Bytes (a terminating zero beyond them).
void* CopyBlock(const std::string& Bytes, int32_t Size) {
  void* block = nullptr;
  int32_t allocated = 0;
  ResizeBuffer(Size, block, allocated, false);
  std::memcpy(block, Bytes.data(), std::min(Bytes.size(), size_t(Size)));
  return block;
}

}  // namespace

void EncodeFunctionResult(const TVariant& Result, uint8_t ResultType, uint8_t ResultSubType,
                          int32_t& ResultSize, void*& ResultBuffer) {
  ResultSize = 0;
  ResultBuffer = nullptr;
  if (Result.IsClear()) return;
  const bool text = Result.VarType() == varString;
  const bool binaryBlob = ResultType == dtBlob && ResultSubType != stMemo;
  // Binary BLOBs take the bytes as they are; texts go to the engine in Windows-1252.
  const std::string bytes = !text        ? std::string()
                            : binaryBlob ? Result.AsString()
                                         : Utf8ToAnsi(Result.AsString());
  if (ResultType == dtBlob || (ResultType == dtString && bytes.size() > kMaxStringResultLength)) {
    if (!text) return;
    const auto length = static_cast<int32_t>(bytes.size());
    // The text "abc" gets size 4 as a memo or String, counting the terminator, and 3 as a binary
    // BLOB. An empty memo is thus a one-byte block, while an empty binary BLOB ends up as NULL.
    ResultSize = binaryBlob ? length : length + 1;
    if (ResultSize == 0) return;
    ResultBuffer = CopyBlock(bytes, ResultSize);
    return;
  }

  uint8_t sourceType = 0;
  uint8_t sourceDecimals = 0;
  uint16_t sourceSize = 0;
  void* block = nullptr;
  int32_t allocated = 0;
  ResizeBuffer(kScalarBufferSize, block, allocated, false);
  switch (Result.VarType()) {
    case varSmallint:
    case varByte:
      sourceType = dtSmallInt;
      sourceSize = 2;
      Store<int16_t>(block, static_cast<int16_t>(Result.AsInteger()));
      break;
    case varInteger:
      sourceType = dtInteger;
      sourceSize = 4;
      Store<int32_t>(block, Result.AsInteger());
      break;
    case varSingle:
    case varDouble:
      sourceType = dtFloat;
      sourceSize = 8;
      Store<double>(block, Result.AsFloat());
      break;
    case varCurrency:
      sourceType = dtBCD;
      sourceSize = BcdSize;
      sourceDecimals = 4;
      CurrencyToBcdField(4, block, Result.AsCurrency());
      break;
    case varDate: {
      sourceType = dtTimeStamp;
      sourceSize = 8;
      const TTimeStamp stamp = DateTimeToTimeStamp(Result.AsDateTime());
      // Day 2 at 500 ms gives 2 * 86,400,000 + 500 = 172,800,500. The cast comes first so that the
      // product is formed in double and cannot overflow an integer.
      Store<double>(block, static_cast<double>(stamp.Date) * MSecsPerDay + stamp.Time);
      break;
    }
    case varBoolean:
      sourceType = dtBoolean;
      sourceSize = 2;
      Store<uint16_t>(block, Result.AsBoolean() ? 1 : 0);
      break;
    case varInt64:
      sourceType = dtLargeInt;
      sourceSize = 8;
      Store<int64_t>(block, Result.AsInt64());
      break;
    case varString:
      sourceType = dtString;
      sourceSize = static_cast<uint16_t>(bytes.size() + 1);
      std::memcpy(block, bytes.data(), bytes.size());
      break;
    default:
      FreeMemAndNil(block);
      return;
  }
  const uint16_t targetSize = GetDefaultDataSize(ResultType, ResultSubType);
  // The size is tested before converting, since the result replaces the source value in the same
  // block and has to fit its 513 bytes.
  if (targetSize == 0 || targetSize > kScalarBufferSize ||
      !ConvertFieldValue(sourceType, sourceSize, sourceDecimals, ResultType, targetSize,
                         ResultType == dtBCD ? 4 : 0, block)) {
    FreeMemAndNil(block);
    return;
  }
  ResultBuffer = block;
  ResultSize = targetSize;
}

}  // namespace arca
