// EXTRACT, the millisecond splits and the clock values of the evaluator.
#include <cmath>

#include "dbengine/expr/evaluator_internal.h"
#include "dbengine/expr/evaluator_values.h"
#include "dbengine/storage/os/system_info.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/date_parts.h"
#include "dbengine/storage/values/date_time_values.h"
#include "platform/rtl/date_time.h"

namespace arca {

namespace {

using platform::DateDelta;
using platform::MSecsPerDay;

// Day numbers of 1 January of year 1 and 31 December 9999: the calendar's range.
constexpr int32_t kFirstDay = 1;
constexpr int32_t kLastDay = 3652059;

// A value in milliseconds, truncated to 64 bits (saturated outside their range).
int64_t TruncatedMSecs(long double value) {
  // NaN and values out of range are sorted out first because casting them to an integer is
  // undefined. 2^63 is the first value above the range, while -2^63 itself still fits, hence >= on
  // one side and < on the other.
  if (std::isnan(value)) return 0;
  if (value >= 0x1p63L) return INT64_MAX;
  if (value < -0x1p63L) return INT64_MIN;
  return static_cast<int64_t>(value);
}

// The caller admits only the operators from eoMSECSYEARS to eoMSECSMSECS, so the default case is
// eoMSECSMSECS.
int32_t MSecsPart(TExpOperator op, int64_t msecs) {
  switch (op) {
    case eoMSECSYEARS:
      return YearsFromMSecs(msecs);
    case eoMSECSDAYS:
      return DaysFromMSecs(msecs);
    case eoMSECSHOURS:
      return HoursFromMSecs(msecs);
    case eoMSECSMINS:
      return MinsFromMSecs(msecs);
    case eoMSECSSECS:
      return SecsFromMSecs(msecs);
    default:
      return MSecsFromMSecs(msecs);
  }
}

void EvaluateNow(TExpToken& token) {
  // The clock is read once, so the day and the time of a timestamp belong to the same moment even
  // around midnight.
  const platform::TTimeStamp now = platform::DateTimeToTimeStamp(platform::Now());
  switch (token.TokenOperator) {
    case eoCURDATE:
      SetIntegerResult(token, now.Date);
      break;
    case eoCURTIME:
      SetIntegerResult(token, now.Time);
      break;
    case eoCURTIMESTAMP:
      // Multiplied as a double because the milliseconds of a present-day date far exceed 32 bits.
      // Day 2 at 1000 ms gives 172801000.
      SetFloatResult(token, static_cast<double>(now.Date) * MSecsPerDay + now.Time);
      break;
    // The caller's range of operators leaves eoCURGUID for this case; it does not use the clock
    // reading.
    default:
      SetTextResult(token, NewGUIDString(), false);
      break;
  }
}

}  // namespace

// Splits the source into a day and the milliseconds within it, then derives the part that target's
// own operator names. NULL, a source of another type and a timestamp that cannot be split give
// NULL.
void EvaluateExtract(const TExpToken& source, TExpToken& target) {
  if (source.IsNull) return SetNullResult(target);
  int32_t day = 0;
  int32_t msecs = 0;
  switch (source.DataType) {
    case dtDate:
      day = ReadValue<int32_t>(source);
      break;
    case dtTime:
      msecs = ReadValue<int32_t>(source);
      break;
    case dtTimeStamp:
      // Rounded to a whole millisecond before the split, so that a fraction in the stored double
      // cannot shift the parts.
      if (!SplitTimeStampValue(std::round(ReadValue<double>(source)), day, msecs))
        return SetNullResult(target);
      break;
    default:
      return SetNullResult(target);
  }
  const TExpOperator part = target.TokenOperator;
  // Relies on the order of the enumeration: the date parts come before the time parts and end with
  // eoEXTRACTDAYOFYEAR.
  const bool datePart = part <= eoEXTRACTDAYOFYEAR;
  int32_t value = 0;
  if (datePart && source.DataType != dtTime) {
    // A day outside the calendar has no parts.
    if (day < kFirstDay || day > kLastDay) return SetNullResult(target);
    // DateDelta shifts the stored day number to the day count of TDateTime, which the decoding
    // functions expect.
    const platform::TDateTime date = static_cast<double>(day) - DateDelta;
    int year = 0, month = 0, dayOfMonth = 0;
    platform::DecodeDate(date, year, month, dayOfMonth);
    switch (part) {
      case eoEXTRACTYEAR:
        value = year;
        break;
      case eoEXTRACTMONTH:
        value = month;
        break;
      case eoEXTRACTWEEK:
        value = IsoWeekNumber(date);
        break;
      case eoEXTRACTDAY:
        value = dayOfMonth;
        break;
      case eoEXTRACTDAYOFWEEK:
        value = IsoDayOfWeek(date);
        break;
      default:
        value = DayOfYearNumber(date);
        break;
    }
  } else if (!datePart && source.DataType != dtDate) {
    // For 3723004 ms: 3723004 / 3600000 is hour 1, 62 % 60 is minute 2, 3723 % 60 is second 3, and
    // the remainder is 4 ms.
    switch (part) {
      case eoEXTRACTHOUR:
        value = msecs / 3600000;
        break;
      case eoEXTRACTMINUTE:
        value = msecs / 60000 % 60;
        break;
      case eoEXTRACTSECOND:
        value = msecs / 1000 % 60;
        break;
      default:
        value = msecs % 1000;
        break;
    }
  }
  // A part that the source type does not have, such as the hour of a Date or the year of a Time,
  // arrives here as the initial 0 and not as NULL.
  SetIntegerResult(target, value);
}

// Returns whether the operator belongs to this group, not whether a value was stored: a missing
// argument still returns true, so that EvaluateFunction looks no further. The range tests need
// each group's operators to stay contiguous in the enumeration.
bool EvaluateDateTimeFunction(TExpToken& token, const TEvaluation& evaluation) {
  const TExpOperator op = token.TokenOperator;
  if (op >= eoEXTRACTYEAR && op <= eoEXTRACTMSECOND) {
    if (const TExpToken* source = EvaluatedArgument(token, 0, evaluation))
      EvaluateExtract(*source, token);
    return true;
  }
  if (op >= eoMSECSYEARS && op <= eoMSECSMSECS) {
    const TExpToken* argument = EvaluatedArgument(token, 0, evaluation);
    if (argument == nullptr) return true;
    if (argument->IsNull) return SetNullResult(token), true;
    SetIntegerResult(token, MSecsPart(op, TruncatedMSecs(GetFloatValue(*argument))));
    return true;
  }
  // These functions take no arguments, so the node alone is enough.
  if (op >= eoCURDATE && op <= eoCURGUID) {
    EvaluateNow(token);
    return true;
  }
  return false;
}

}  // namespace arca
