/*
 * Converts between date-time values and their stored bytes by way of a day number and a
 * millisecond count. Storing and loading must be given the same type code, since the bytes do not
 * carry it.
 */
#include "dbengine/storage/values/date_time_values.h"

#include <cmath>

#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

bool IsDateTimeType(uint8_t dataType) {
  return dataType == dtDate || dataType == dtTime || dataType == dtTimeStamp;
}

void StoreDateTimeValue(void* buffer, uint8_t dataType, TDateTime value) {
  const platform::TTimeStamp stamp = platform::DateTimeToTimeStamp(value);
  switch (dataType) {
    case dtDate:
      StoreFieldValue<int32_t>(buffer, stamp.Date);
      break;
    case dtTime:
      StoreFieldValue<int32_t>(buffer, stamp.Time);
      break;
    case dtTimeStamp:
      StoreFieldValue<double>(buffer,
                              static_cast<double>(stamp.Date) * platform::MSecsPerDay + stamp.Time);
      break;
    default:
      break;
  }
}

bool SplitTimeStampValue(double stored, int32_t& dayNumber, int32_t& milliseconds) {
  if (!std::isfinite(stored)) return false;
  // Rounding down keeps the milliseconds non-negative for negative values too: -1 becomes day -1
  // and 86399999 ms.
  double days = std::floor(stored / platform::MSecsPerDay);
  double rest = std::round(stored - days * platform::MSecsPerDay);
  // Rounding can reach a full day: 86399999.6 gives 86400000 ms, which is carried over to day 1
  // with 0 ms.
  if (rest >= platform::MSecsPerDay) {
    days += 1;
    rest -= platform::MSecsPerDay;
  }
  // Checked before the casts, as converting a double outside the int32 range is undefined.
  if (!(days >= INT32_MIN && days <= INT32_MAX) || rest < 0) return false;
  dayNumber = static_cast<int32_t>(days);
  milliseconds = static_cast<int32_t>(rest);
  return true;
}

bool LoadDateTimeValue(const void* buffer, uint8_t dataType, TDateTime& value) {
  platform::TTimeStamp stamp;
  switch (dataType) {
    case dtDate:
      stamp.Date = LoadFieldValue<int32_t>(buffer);
      break;
    case dtTime:
      // A time has no day of its own; DateDelta as the day makes the day part of the result zero.
      stamp.Date = platform::DateDelta;
      stamp.Time = LoadFieldValue<int32_t>(buffer);
      break;
    case dtTimeStamp:
      if (!SplitTimeStampValue(LoadFieldValue<double>(buffer), stamp.Date, stamp.Time))
        return false;
      break;
    default:
      return false;
  }
  value = platform::TimeStampToDateTime(stamp);
  return true;
}

}  // namespace arca
