// The validity checks of records before a write: required fields and minimum and maximum values.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/record_write_support.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/date_time_values.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "dbengine/storage/values/value_text.h"
#include "platform/rtl/date_time.h"

namespace arca {

namespace {

// Checks a record's fields against their definitions before it is written. CheckRecordValidity
// walks the physical fields, raises on a missing required value, and hands each limit text with
// the field's bytes to CheckFieldLimit. That method brings text and bytes to a comparable form for
// the data type and reduces them to an order of -1, 0 or 1. Limit kind 1 is the minimum; any other
// kind is treated as the maximum.
constexpr uint8_t kLimitMinimum = 1;

// Widens to 64 bits so that all integer types share one comparison. dtWord is read unsigned, so
// 65535 does not turn into -1; types not listed are read as 4 bytes.
int64_t LoadInteger(uint8_t DataType, const uint8_t* Value) {
  switch (DataType) {
    case dtSmallInt:
      return LoadFieldValue<int16_t>(Value);
    case dtWord:
      return LoadFieldValue<uint16_t>(Value);
    case dtLargeInt:
      return LoadFieldValue<int64_t>(Value);
    default:
      return LoadFieldValue<int32_t>(Value);
  }
}

// -1, 0 or 1.
template <typename T>
int Compare(T Left, T Right) {
  // Needs only the less-than operator, so it serves bool as well, with false ordered before true.
  return Left < Right ? -1 : (Right < Left ? 1 : 0);
}

// The stored date, time or timestamp of a date-time value, as a number that orders like it.
double StoredDateTime(uint8_t DataType, const uint8_t* Value) {
  // Timestamps are stored as a double, dates and times as a 32-bit integer, which a double holds
  // exactly.
  if (DataType == dtTimeStamp) return LoadFieldValue<double>(Value);
  return LoadFieldValue<int32_t>(Value);
}

// The limit is put through the same storage conversion as a field value, so both sides have the
// same precision and unit when compared.
double LimitDateTime(uint8_t DataType, std::string_view LimitText) {
  const platform::TDateTime limit = DataType == dtDate   ? AnsiStrToDate(LimitText)
                                    : DataType == dtTime ? AnsiStrToTime(LimitText)
                                                         : AnsiStrToDateTime(LimitText);
  uint8_t stored[8] = {};
  // A time limit keeps only its fraction of a day: 1.75 becomes 0.75.
  StoreDateTimeValue(stored, DataType, DataType == dtTime ? limit - std::floor(limit) : limit);
  return StoredDateTime(DataType, stored);
}

}  // namespace

bool TDataCursor::CheckFieldLimit(std::string_view LimitText, uint8_t LimitKind, uint8_t DataType,
                                  std::span<const uint8_t> FieldBuffer) const {
  int order = 0;
  if (DataType == dtString) {
    const auto* chars = reinterpret_cast<const char*>(FieldBuffer.data());
    // The text ends at the first zero byte or at the end of the field, so a value that fills the
    // field needs no terminator.
    const std::string value(chars, strnlen(chars, FieldBuffer.size()));
    const std::string limit(LimitText);
    order = LocaleCompareStr(FLocaleID, value.c_str(), limit.c_str(), 0, false);
  } else {
    const size_t size = ValueSize(DataType);
    // A type without a fixed value size cannot be compared here and passes any limit.
    if (size == 0) return true;
    if (FieldBuffer.size() < size) throw std::length_error("field buffer smaller than the value");
    const uint8_t* value = FieldBuffer.data();
    switch (DataType) {
      case dtDate:
      case dtTime:
      case dtTimeStamp:
        order = Compare(StoredDateTime(DataType, value), LimitDateTime(DataType, LimitText));
        break;
      case dtFloat:
        order = Compare(LoadFieldValue<double>(value), AnsiStrToFloat(LimitText));
        break;
      case dtBCD:
        order = Compare(BcdFieldToCurrency(value), AnsiStrToCurr(LimitText));
        break;
      case dtBoolean:
        // The stored boolean is a 16-bit number, and any non-zero value counts as true.
        order = Compare(LoadFieldValue<uint16_t>(value) != 0, AnsiStrToBoolean(LimitText));
        break;
      default: {
        // Smaller integer types parse their limit in the 32-bit range, so a dtSmallInt field may
        // have a maximum of 70000, which no stored value exceeds.
        const bool large = DataType == dtLargeInt;
        const int64_t limit = TextToInteger(
            LimitText,
            large ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int32_t>::min(),
            large ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int32_t>::max());
        order = Compare(LoadInteger(DataType, value), limit);
        break;
      }
    }
  }
  // Both limits are inclusive: a value of 5 passes a minimum of 5 and a maximum of 5, since the
  // order is 0.
  return LimitKind == kLimitMinimum ? order >= 0 : order <= 0;
}

void TDataCursor::CheckRecordValidity(std::span<const uint8_t> RecordBuffer) {
  const uint16_t count = PhysicalFieldCount();
  // Field positions count from 1.
  for (uint16_t position = 1; position <= count; ++position) {
    const TFieldDefinition& field = *GetPhysicalFieldDefinitionByPos(position);
    if (!field.Required && field.Minimum.empty() && field.Maximum.empty()) continue;
    if (field.ExpressionField) continue;
    // Flag byte and data must lie inside the buffer before the flag is read below.
    CheckFieldBytes(field, field.Offset, int64_t(field.DataSize) + 1, RecordBuffer.size());
    const bool blank = RecordBuffer[field.Offset] == 0;
    if (field.Required && blank) RaiseError(ARCA_REQDERR, field.FieldName);
    // Blank strings are still tested against the limits, while a blank value of another type has
    // nothing to compare.
    if (blank && field.DataType != dtString) continue;
    // Skips the flag byte, so CheckFieldLimit sees the value alone.
    const std::span<const uint8_t> value = RecordBuffer.subspan(field.Offset + 1u, field.DataSize);
    if (!field.Minimum.empty() && !CheckFieldLimit(field.Minimum, 1, field.DataType, value))
      RaiseError(ARCA_MINVALERR, field.FieldName);
    if (!field.Maximum.empty() && !CheckFieldLimit(field.Maximum, 2, field.DataType, value))
      RaiseError(ARCA_MAXVALERR, field.FieldName);
  }
}

}  // namespace arca
