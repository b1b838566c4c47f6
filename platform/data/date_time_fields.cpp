/*
 * Converts date and time fields between TDateTime and their stored forms, going through a
 * TTimeStamp of day number and milliseconds. TDateTimeField handles text and variants by calling
 * the virtual AsDateTime and SetAsDateTime, so the date and time classes replace just the storage
 * conversion and the default format. The variable passed to GetData or SetData must have the size
 * that DataSize reports for the class. The type set in the constructor later selects the text
 * parser.
 */
#include "platform/data/date_time_fields.h"

#include <cmath>

#include "platform/rtl/date_time_text.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/sysutils.h"

namespace platform {

TDateTimeField::TDateTimeField(TComponent* owner) : TDateTimeField(owner, ftDateTime) {}

TDateTimeField::TDateTimeField(TComponent* owner, TFieldType type) : TField(owner) {
  SetDataType(type);
}

TDateTime TDateTimeField::AsDateTime() const {
  double milliseconds = 0;
  if (!GetData(&milliseconds)) return 0;
  // Rounds down instead of towards zero, so the time part is not negative: -1 ms gives day -1 and
  // 86399999 ms.
  const double days = std::floor(milliseconds / MSecsPerDay);
  TTimeStamp stamp;
  stamp.Date = int32_t(days);
  stamp.Time = int32_t(milliseconds - days * MSecsPerDay);
  return TimeStampToDateTime(stamp);
}

void TDateTimeField::SetAsDateTime(TDateTime value) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  // Day 2 with 1000 ms is stored as 172801000.
  const double milliseconds = double(stamp.Date) * MSecsPerDay + stamp.Time;
  SetData(&milliseconds);
}

std::string TDateTimeField::AsString() const {
  return GetText(false);
}

void TDateTimeField::SetAsString(const std::string& value) {
  if (value.empty()) return Clear();
  TDateTime parsed;
  const bool ok = DataType() == ftDate   ? TryStrToDate(value, parsed)
                  : DataType() == ftTime ? TryStrToTime(value, parsed)
                                         : TryStrToDateTime(value, parsed);
  if (!ok) RaiseConvertError("'%s' is not a valid date and time", value.c_str());
  SetAsDateTime(parsed);
}

std::string TDateTimeField::GetText(bool displayText) const {
  if (IsNull()) return std::string();
  // An own display format applies to display text only; text for editing and AsString use
  // DefaultFormat.
  return FormatDateTime(displayText && !displayFormat_.empty() ? displayFormat_ : DefaultFormat(),
                        AsDateTime());
}

TVariant TDateTimeField::AsVariant() const {
  if (IsNull()) return TVariant::Null();
  return TVariant::Date(AsDateTime());
}

void TDateTimeField::SetAsVariant(const TVariant& value) {
  if (value.IsClear()) return Clear();
  SetAsDateTime(value.AsDateTime());
}

TDateField::TDateField(TComponent* owner) : TDateTimeField(owner, ftDate) {}

TDateTime TDateField::AsDateTime() const {
  int32_t day = 0;
  if (!GetData(&day)) return 0;
  return TimeStampToDateTime(TTimeStamp{0, day});
}

void TDateField::SetAsDateTime(TDateTime value) {
  // The time of day is dropped here, and reading returns midnight.
  const int32_t day = DateTimeToTimeStamp(value).Date;
  SetData(&day);
}

std::string TDateField::DefaultFormat() const {
  return FormatSettings().ShortDateFormat;
}

TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner, ftTime) {}

TDateTime TTimeField::AsDateTime() const {
  int32_t milliseconds = 0;
  if (!GetData(&milliseconds)) return 0;
  // DateDelta is day zero of TDateTime, so the result is the bare fraction: 21600000 ms gives
  // 0.25.
  return TimeStampToDateTime(TTimeStamp{milliseconds, DateDelta});
}

void TTimeField::SetAsDateTime(TDateTime value) {
  const int32_t milliseconds = DateTimeToTimeStamp(value).Time;
  SetData(&milliseconds);
}

std::string TTimeField::DefaultFormat() const {
  return FormatSettings().LongTimeFormat;
}

}  // namespace platform
