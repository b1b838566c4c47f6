// The stored forms of dtDate (int32 day number), dtTime (int32 milliseconds since midnight) and
// dtTimeStamp (double: day number x 86400000 + milliseconds) against in-memory date-time values.
#pragma once

#include <cstdint>

#include "platform/rtl/date_time.h"

namespace arca {

using platform::TDateTime;

// Whether the type is dtDate, dtTime or dtTimeStamp.
bool IsDateTimeType(uint8_t dataType);

// Writes the value in the stored form of a date-time type (4 or 8 bytes at buffer). The value
// must be a date between the years 1 and 9999.
void StoreDateTimeValue(void* buffer, uint8_t dataType, TDateTime value);

// Reads the stored form of a date-time type; false for another type or for a timestamp that
// holds no day and time (not finite, or outside the day-number range).
bool LoadDateTimeValue(const void* buffer, uint8_t dataType, TDateTime& value);

// A stored timestamp split into its day number and milliseconds; false as above.
bool SplitTimeStampValue(double stored, int32_t& dayNumber, int32_t& milliseconds);

}  // namespace arca
