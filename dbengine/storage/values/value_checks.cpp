/*
 * Answers whether a text would convert by running the matching Try parser and discarding the value
 * it produces. The smaller integer checks share one 32-bit parse followed by a range test. Engine
 * date and time checks use the Ansi parsers, while the locale ones go to the platform, so the same
 * text can pass one group and fail the other.
 */
#include "dbengine/storage/values/value_checks.h"

#include <cstdint>

#include "dbengine/storage/values/value_arith.h"
#include "dbengine/storage/values/value_text.h"
#include "platform/rtl/date_time_text.h"

namespace arca {

namespace {

bool IsIntegerInRange(std::string_view text, int32_t low, int32_t high) {
  // Left uninitialised because the range tests run only after a successful parse. For a word,
  // "65536" parses but fails the range.
  int32_t value;
  return TryLStrToInt(text, value) && value >= low && value <= high;
}

}  // namespace

bool IsIntegerStr(std::string_view text) {
  return IsIntegerInRange(text, INT32_MIN, INT32_MAX);
}

bool IsSmallIntStr(std::string_view text) {
  return IsIntegerInRange(text, INT16_MIN, INT16_MAX);
}

bool IsWordStr(std::string_view text) {
  return IsIntegerInRange(text, 0, UINT16_MAX);
}

bool IsLargeIntStr(std::string_view text) {
  // Needs its own 64-bit parse, as the shared helper stops at 32 bits.
  int64_t value;
  return TryLStrToInt64(text, value);
}

bool IsBooleanStr(std::string_view text) {
  bool value;
  return TryAnsiStrToBoolean(text, value);
}

bool IsFloatStr(std::string_view text) {
  double value;
  return TryAnsiStrToFloat(text, value);
}

bool IsBCDStr(std::string_view text) {
  int64_t value;
  return TryAnsiStrToCurr(text, value);
}

bool IsAnsiDateStr(std::string_view text) {
  TDateTime value;
  return TryAnsiStrToDate(text, value);
}

bool IsAnsiTimeStr(std::string_view text) {
  TDateTime value;
  return TryAnsiStrToTime(text, value);
}

bool IsAnsiDateTimeStr(std::string_view text) {
  TDateTime value;
  return TryAnsiStrToDateTime(text, value);
}

bool IsDateStr(std::string_view text) {
  TDateTime value;
  return platform::TryStrToDate(text, value);
}

bool IsTimeStr(std::string_view text) {
  TDateTime value;
  return platform::TryStrToTime(text, value);
}

bool IsDateTimeStr(std::string_view text) {
  TDateTime value;
  return platform::TryStrToDateTime(text, value);
}

}  // namespace arca
