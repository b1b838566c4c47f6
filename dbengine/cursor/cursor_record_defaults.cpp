// Record buffers of the cursor: zero-filled, and filled with the fields' default values.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/record_write_support.h"
#include "dbengine/storage/os/system_info.h"
#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/date_time_values.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "dbengine/storage/values/value_text.h"
#include "platform/rtl/date_time.h"

namespace arca {

namespace {

// The special words of default values, compared without regard to case.
bool SameWord(std::string_view Text, std::string_view Word) {
  // The sizes are compared first, so std::equal never reads past the end of Word.
  return Text.size() == Word.size() &&
         std::equal(Text.begin(), Text.end(), Word.begin(), [](char Left, char Right) {
           // Just the ASCII letters a to z are folded, without a locale: "current_date" matches
           // "CURRENT_DATE", while other bytes must be equal as they stand.
           const auto upper = [](char C) { return C >= 'a' && C <= 'z' ? char(C - 'a' + 'A') : C; };
           return upper(Left) == upper(Right);
         });
}

// The range of the integer types of field values.
void IntegerRange(uint8_t DataType, int64_t& Minimum, int64_t& Maximum) {
  // These limits go to TextToInteger when a default is read. The default branch serves dtInteger,
  // and the cases must stay in step with StoreInteger, which picks the stored width from the same
  // DataType.
  switch (DataType) {
    case dtSmallInt:
      Minimum = std::numeric_limits<int16_t>::min();
      Maximum = std::numeric_limits<int16_t>::max();
      return;
    case dtWord:
      Minimum = 0;
      Maximum = std::numeric_limits<uint16_t>::max();
      return;
    case dtLargeInt:
      Minimum = std::numeric_limits<int64_t>::min();
      Maximum = std::numeric_limits<int64_t>::max();
      return;
    default:
      Minimum = std::numeric_limits<int32_t>::min();
      Maximum = std::numeric_limits<int32_t>::max();
      return;
  }
}

// The narrowing casts check nothing themselves, so Number must already lie in the range
// IntegerRange gives for this DataType. Cast to dtWord, 70000 would be stored as 4464.
void StoreInteger(uint8_t DataType, uint8_t* Value, int64_t Number) {
  switch (DataType) {
    case dtSmallInt:
      StoreFieldValue<int16_t>(Value, static_cast<int16_t>(Number));
      return;
    case dtWord:
      StoreFieldValue<uint16_t>(Value, static_cast<uint16_t>(Number));
      return;
    case dtLargeInt:
      StoreFieldValue<int64_t>(Value, Number);
      return;
    default:
      StoreFieldValue<int32_t>(Value, static_cast<int32_t>(Number));
      return;
  }
}

}  // namespace

// Exactly FRecordSize bytes are zeroed, and bytes of a longer buffer beyond them stay as they
// were. The size is checked before memset writes.
void TDataCursor::ClearRecord(std::span<uint8_t> RecordBuffer) {
  CheckWriteBuffer(RecordBuffer, FRecordSize);
  std::memset(RecordBuffer.data(), 0, FRecordSize);
}

// Starting from a zeroed record means that a field skipped below keeps a flag byte of 0, which
// SetAutoIncFields reads as blank.
void TDataCursor::InitRecord(std::span<uint8_t> RecordBuffer) {
  ClearRecord(RecordBuffer);
  if (!FHasDefaultValues) return;
  const uint16_t count = PhysicalFieldCount();
  // Field positions count from 1, so the loop includes count itself.
  for (uint16_t position = 1; position <= count; ++position) {
    const TFieldDefinition& field = *GetPhysicalFieldDefinitionByPos(position);
    const std::string& text = field.Default;
    if (text.empty() || field.ExpressionField) continue;
    // The buffer starts at zero again for each field. The span set below points into it or into
    // textValue, so both have to live until PutPhysicalField has run.
    uint8_t value[BcdSize] = {};
    std::string textValue;
    std::span<const uint8_t> bytes;
    switch (field.DataType) {
      case dtString:
        textValue = SameWord(text, "CURRENT_GUID") ? NewGUIDString() : text;
        // The terminating zero is passed along with the text: "abc" gives 4 bytes.
        bytes = {reinterpret_cast<const uint8_t*>(textValue.c_str()), textValue.size() + 1};
        break;
      case dtDate:
        StoreDateTimeValue(value, dtDate,
                           SameWord(text, "CURRENT_DATE") ? platform::Date() : AnsiStrToDate(text));
        bytes = {value, 4};
        break;
      case dtTime: {
        platform::TDateTime time = 0;
        if (SameWord(text, "CURRENT_TIME")) {
          // The clock is read once, so the day taken off by floor and the fraction left over
          // belong to the same moment. A value of 45000.75 leaves 0.75, the time of day.
          const platform::TDateTime now = platform::Now();
          time = now - std::floor(now);
        } else {
          time = AnsiStrToTime(text);
        }
        StoreDateTimeValue(value, dtTime, time);
        bytes = {value, 4};
        break;
      }
      case dtTimeStamp: {
        platform::TDateTime stamp = 0;
        // A timestamp accepts three words: the full moment, the date from platform::Date(), or the
        // time of day with a day part of 0. Other text is parsed as a date and time.
        if (SameWord(text, "CURRENT_TIMESTAMP")) {
          stamp = platform::Now();
        } else if (SameWord(text, "CURRENT_DATE")) {
          stamp = platform::Date();
        } else if (SameWord(text, "CURRENT_TIME")) {
          const platform::TDateTime now = platform::Now();
          stamp = now - std::floor(now);
        } else {
          stamp = AnsiStrToDateTime(text);
        }
        StoreDateTimeValue(value, dtTimeStamp, stamp);
        bytes = {value, 8};
        break;
      }
      case dtBoolean:
        // A boolean takes two bytes in the record, holding 1 or 0.
        StoreFieldValue<uint16_t>(value, AnsiStrToBoolean(text) ? 1 : 0);
        bytes = {value, 2};
        break;
      case dtSmallInt:
      case dtInteger:
      case dtWord:
      case dtLargeInt: {
        int64_t minimum = 0;
        int64_t maximum = 0;
        IntegerRange(field.DataType, minimum, maximum);
        // The same DataType chooses the limits, the stored width and the length of the span, so
        // the three agree.
        StoreInteger(field.DataType, value, TextToInteger(text, minimum, maximum));
        bytes = {value, ValueSize(field.DataType)};
        break;
      }
      case dtFloat:
        StoreFieldValue<double>(value, AnsiStrToFloat(text));
        bytes = {value, 8};
        break;
      case dtBCD:
        CurrencyToBcdField(field.DataDecimals, value, AnsiStrToCurr(text));
        bytes = {value, BcdSize};
        break;
      default:
        // BLOB, bytes and variable bytes fields take no default.
        continue;
    }
    // While the structure is being altered, the field is addressed by its FieldNum instead of the
    // position counted by this loop.
    PutPhysicalField(FAlteringStructure ? static_cast<uint16_t>(field.FieldNum) : position,
                     RecordBuffer, bytes, false);
  }
}

}  // namespace arca
