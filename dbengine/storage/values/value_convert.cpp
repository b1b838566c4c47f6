/*
 * Converts a field value from one data type to another inside a single buffer, and checks whether
 * texts suit a type. ConvertFieldValue first settles equal types, BLOBs and raw bytes, then has
 * ReadSource copy the value into a TSourceValue before WriteTarget overwrites the same bytes.
 * WriteTarget hands each target type to a To... helper that switches on the kind of source, and
 * writes only after that helper succeeds. A failed conversion goes through Fail, which zeroes the
 * target. The text checks and TextToDateTimeValue work separately from this path.
 */
#include "dbengine/storage/values/value_convert.h"

#include <cmath>
#include <cstring>
#include <string>

#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/date_time_values.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "dbengine/storage/values/value_arith.h"
#include "dbengine/storage/values/value_checks.h"
#include "dbengine/storage/values/value_text.h"
#include "platform/rtl/float_text.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/text_utils.h"

namespace arca {

namespace {

// Values of these types are moved as raw bytes and never pass through TSourceValue.
bool IsBytesType(uint8_t dataType) {
  return dataType == dtBytes || dataType == dtVarBytes;
}

// Bytes of a value of a fixed-width type; 0 for strings, bytes, BLOBs and unknown codes.
uint16_t FixedWidth(uint8_t dataType) {
  switch (dataType) {
    case dtDate:
    case dtBoolean:
    case dtSmallInt:
    case dtInteger:
    case dtFloat:
    case dtBCD:
    case dtTime:
    case dtTimeStamp:
    case dtWord:
    case dtLargeInt:
      // These types have a width set by the type itself, so no declared length is passed.
      return GetDefaultDataSize(dataType, 0);
    default:
      return 0;
  }
}

// A source value read out of the buffer before the target overwrites it.
struct TSourceValue {
  // Several data types share a kind: the four integer types all become Integer, so each target
  // helper handles them once.
  enum TKind { Text, Boolean, Integer, Float, Currency, Date, Time, TimeStamp } Kind = Text;
  std::string TextValue;
  int64_t IntegerValue = 0;  // booleans (raw 16 bits), integers, currency, day numbers, ms
  double FloatValue = 0;     // floats, stored timestamps
};

bool ReadSource(const uint8_t* buffer, uint8_t dataType, uint16_t size, TSourceValue& value) {
  switch (dataType) {
    case dtString:
      value.Kind = TSourceValue::Text;
      // The size bounds the search for the NUL, so a string that fills its field without a
      // terminator is still read within it.
      value.TextValue.assign(reinterpret_cast<const char*>(buffer),
                             strnlen(reinterpret_cast<const char*>(buffer), size));
      return true;
    case dtBoolean:
      value.Kind = TSourceValue::Boolean;
      // Loaded unsigned and kept raw; the helpers treat any nonzero value as true, so 1 and 0xFFFF
      // mean the same.
      value.IntegerValue = LoadFieldValue<uint16_t>(buffer);
      return true;
    case dtSmallInt:
      value.Kind = TSourceValue::Integer;
      value.IntegerValue = LoadFieldValue<int16_t>(buffer);
      return true;
    case dtInteger:
      value.Kind = TSourceValue::Integer;
      value.IntegerValue = LoadFieldValue<int32_t>(buffer);
      return true;
    case dtWord:
      value.Kind = TSourceValue::Integer;
      value.IntegerValue = LoadFieldValue<uint16_t>(buffer);
      return true;
    case dtLargeInt:
      value.Kind = TSourceValue::Integer;
      value.IntegerValue = LoadFieldValue<int64_t>(buffer);
      return true;
    case dtFloat:
      value.Kind = TSourceValue::Float;
      value.FloatValue = LoadFieldValue<double>(buffer);
      return true;
    case dtBCD:
      value.Kind = TSourceValue::Currency;
      // Held in ten-thousandths, so 1.5 is 15000 in IntegerValue.
      value.IntegerValue = BcdFieldToCurrency(buffer);
      return true;
    case dtDate:
      value.Kind = TSourceValue::Date;
      value.IntegerValue = LoadFieldValue<int32_t>(buffer);
      return true;
    case dtTime:
      value.Kind = TSourceValue::Time;
      value.IntegerValue = LoadFieldValue<int32_t>(buffer);
      return true;
    case dtTimeStamp:
      value.Kind = TSourceValue::TimeStamp;
      value.FloatValue = LoadFieldValue<double>(buffer);
      return true;
    default:
      // BLOBs, bytes and unknown codes have no kind; value is left as it was.
      return false;
  }
}

TDateTime DayToDateTime(int64_t dayNumber) {
  // DateDelta is the day number of date-time 0, so subtracting it moves a stored day onto the
  // TDateTime scale.
  return static_cast<double>(dayNumber) - platform::DateDelta;
}

TDateTime MSecsToDateTime(int64_t msecs) {
  // A time of day is a fraction of a day: 43200000 ms, noon, gives 0.5.
  return static_cast<double>(msecs) / platform::MSecsPerDay;
}

// Fails only for a timestamp that can't be split into day and milliseconds; every other kind has a
// text.
bool ToText(const TSourceValue& value, uint8_t sourceDecimals, std::string& text) {
  switch (value.Kind) {
    case TSourceValue::Text:
      text = value.TextValue;
      return true;
    case TSourceValue::Boolean:
      text = BooleanToAnsiStr(value.IntegerValue != 0);
      return true;
    case TSourceValue::Integer:
      text = Int64ToLStr(value.IntegerValue);
      return true;
    case TSourceValue::Float:
      text = FloatToAnsiStr(value.FloatValue);
      return true;
    case TSourceValue::Currency:
      // The source field's own decimals set the number of places, and the separator comes from the
      // current format settings, so the text can differ between locales.
      text = platform::CurrToStrFixed(value.IntegerValue, sourceDecimals,
                                      platform::FormatSettings().DecimalSeparator);
      return true;
    case TSourceValue::Date:
      text = DateToAnsiStr(DayToDateTime(value.IntegerValue));
      return true;
    case TSourceValue::Time:
      text = TimeToAnsiStr(MSecsToDateTime(value.IntegerValue), true);
      return true;
    case TSourceValue::TimeStamp: {
      int32_t day, msecs;
      if (!SplitTimeStampValue(value.FloatValue, day, msecs)) return false;
      // Goes through the platform's timestamp pair, time first and then date, which is why msecs
      // stands before day.
      text = DateTimeToAnsiStr(platform::TimeStampToDateTime({msecs, day}), true);
      return true;
    }
  }
  return false;
}

// Floats truncated toward zero; NaN, infinities and values beyond the int64 range fail.
bool TruncateToInt64(double value, int64_t& result) {
  const double whole = std::trunc(value);
  // The upper bound is exclusive because 2^63 itself doesn't fit int64_t, while -2^63 does. The
  // negated test makes NaN fail as well. The check must come before the cast, which is undefined
  // for values out of range.
  if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) return false;
  result = static_cast<int64_t>(whole);
  return true;
}

// Gives a 64-bit result; WriteTarget then checks the range of the narrower types. Dates, times and
// timestamps have no integer form and fail.
bool ToInteger(const TSourceValue& value, int64_t& result) {
  switch (value.Kind) {
    case TSourceValue::Text:
      // Text must be a whole number: "12.5" fails here, although the float 12.5 converts to 12.
      return TryLStrToInt64(value.TextValue, result);
    case TSourceValue::Boolean:
      result = value.IntegerValue != 0 ? 1 : 0;
      return true;
    case TSourceValue::Integer:
      result = value.IntegerValue;
      return true;
    case TSourceValue::Float:
      return TruncateToInt64(value.FloatValue, result);
    case TSourceValue::Currency:
      // Drops the fraction toward zero: 19999 (1.9999) gives 1 and -19999 gives -1.
      result = value.IntegerValue / platform::CurrencyScale;
      return true;
    default:
      return false;
  }
}

// Text stores true as 1 and numbers store it as 0xFFFF, so readers must test for nonzero instead
// of comparing with one value.
bool ToBoolean(const TSourceValue& value, uint16_t& result) {
  switch (value.Kind) {
    case TSourceValue::Text: {
      bool flag;
      if (!TryAnsiStrToBoolean(value.TextValue, flag)) return false;
      result = flag ? 1 : 0;
      return true;
    }
    case TSourceValue::Integer:
    case TSourceValue::Currency:
      result = value.IntegerValue != 0 ? 0xFFFF : 0;
      return true;
    case TSourceValue::Float:
      result = value.FloatValue != 0 ? 0xFFFF : 0;
      return true;
    default:
      return false;
  }
}

// A float source has no case because ConvertFieldValue returns early when both types are equal;
// the same holds for booleans in ToBoolean and currency in ToCurrency.
bool ToFloat(const TSourceValue& value, double& result) {
  switch (value.Kind) {
    case TSourceValue::Text:
      return TryAnsiStrToFloat(value.TextValue, result);
    case TSourceValue::Boolean:
      result = value.IntegerValue != 0 ? 1.0 : 0.0;
      return true;
    case TSourceValue::Integer:
      result = static_cast<double>(value.IntegerValue);
      return true;
    case TSourceValue::Currency:
      // 12345 ten-thousandths become 1.2345, as near as a double can hold it.
      result = static_cast<double>(value.IntegerValue) / platform::CurrencyScale;
      return true;
    default:
      return false;
  }
}

bool ToCurrency(const TSourceValue& value, int64_t& result) {
  switch (value.Kind) {
    case TSourceValue::Text:
      return platform::TryStrToCurr(value.TextValue, result);
    case TSourceValue::Boolean:
      result = value.IntegerValue != 0 ? platform::CurrencyScale : 0;
      return true;
    case TSourceValue::Integer: {
      // The product is formed in 128 bits so that the range test sees the true value:
      // 922337203685477 still fits after scaling, 922337203685478 does not.
      const __int128 scaled = static_cast<__int128>(value.IntegerValue) * platform::CurrencyScale;
      if (scaled < INT64_MIN || scaled > INT64_MAX) return false;
      result = static_cast<int64_t>(scaled);
      return true;
    }
    case TSourceValue::Float:
      return platform::TryFloatToCurr(value.FloatValue, result);
    default:
      return false;
  }
}

// The day number (dtDate), milliseconds (dtTime) or stored timestamp of a source value.
bool ToDateTimeValue(const TSourceValue& value, uint8_t targetType, uint8_t* buffer) {
  // The target type picks the parser, so a date target needs a date text and a time target a time
  // text. The buffer is written only after the parse succeeds.
  if (value.Kind == TSourceValue::Text) {
    TDateTime parsed;
    const bool parsedOk = targetType == dtDate   ? TryAnsiStrToDate(value.TextValue, parsed)
                          : targetType == dtTime ? TryAnsiStrToTime(value.TextValue, parsed)
                                                 : TryAnsiStrToDateTime(value.TextValue, parsed);
    if (!parsedOk) return false;
    StoreDateTimeValue(buffer, targetType, parsed);
    return true;
  }
  if (targetType == dtTimeStamp &&
      (value.Kind == TSourceValue::Date || value.Kind == TSourceValue::Time)) {
    // For a date, IntegerValue is already the day number and the time part stays at midnight.
    int64_t day = value.IntegerValue, msecs = 0;
    if (value.Kind == TSourceValue::Time) {
      // A time alone has no day, so it gets today's date; the result depends on when the
      // conversion runs.
      day = platform::DateTimeToTimeStamp(platform::Date()).Date;
      msecs = value.IntegerValue;
    }
    // A stored timestamp counts milliseconds as one double: day 5 at 1000 ms is 5 * 86400000 +
    // 1000 = 432001000.
    StoreFieldValue<double>(
        buffer, static_cast<double>(day) * platform::MSecsPerDay + static_cast<double>(msecs));
    return true;
  }
  // The reverse split keeps one half: that timestamp gives day 5 for a date or 1000 for a time.
  if (value.Kind == TSourceValue::TimeStamp && targetType != dtTimeStamp) {
    int32_t day, msecs;
    if (!SplitTimeStampValue(value.FloatValue, day, msecs)) return false;
    StoreFieldValue<int32_t>(buffer, targetType == dtDate ? day : msecs);
    return true;
  }
  // What remains has no meaning as a date or time, such as numbers, booleans, or a date turned
  // into a time.
  return false;
}

// Leaves the buffer untouched when it returns false, and the caller then clears it. The caller has
// also checked that a fixed-width target fits in targetSize.
bool WriteTarget(const TSourceValue& value, uint8_t sourceDecimals, uint8_t targetType,
                 uint16_t targetSize, uint8_t targetDecimals, uint8_t* buffer) {
  switch (targetType) {
    case dtString: {
      std::string text;
      if (targetSize == 0 || !ToText(value, sourceDecimals, text)) return false;
      // Keeps one byte for the NUL: with targetSize 5, "12345" is stored as "1234". A shortened
      // text still counts as converted.
      const size_t length = text.size() < targetSize ? text.size() : targetSize - 1u;
      std::memcpy(buffer, text.data(), length);
      buffer[length] = 0;
      return true;
    }
    case dtBoolean: {
      uint16_t flag;
      if (!ToBoolean(value, flag)) return false;
      StoreFieldValue<uint16_t>(buffer, flag);
      return true;
    }
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt: {
      int64_t number;
      if (!ToInteger(value, number)) return false;
      if (targetType == dtSmallInt) {
        // Out-of-range numbers fail instead of wrapping: 40000 is refused here but fits a dtWord.
        if (number < INT16_MIN || number > INT16_MAX) return false;
        StoreFieldValue<int16_t>(buffer, static_cast<int16_t>(number));
      } else if (targetType == dtInteger) {
        if (number < INT32_MIN || number > INT32_MAX) return false;
        StoreFieldValue<int32_t>(buffer, static_cast<int32_t>(number));
      } else if (targetType == dtWord) {
        if (number < 0 || number > UINT16_MAX) return false;
        StoreFieldValue<uint16_t>(buffer, static_cast<uint16_t>(number));
      } else {
        StoreFieldValue<int64_t>(buffer, number);
      }
      return true;
    }
    case dtFloat: {
      double number;
      if (!ToFloat(value, number)) return false;
      StoreFieldValue<double>(buffer, number);
      return true;
    }
    case dtBCD: {
      int64_t currency;
      if (!ToCurrency(value, currency)) return false;
      // The target field's decimals, not the source's, shape the stored BCD.
      CurrencyToBcdField(targetDecimals, buffer, currency);
      return true;
    }
    case dtDate:
    case dtTime:
    case dtTimeStamp:
      return ToDateTimeValue(value, targetType, buffer);
    default:
      return false;
  }
}

// Zeroes the whole target so that no source bytes are left to be read as a value of the new type.
// The buffer must hold targetSize bytes even when the source is smaller.
bool Fail(uint8_t* buffer, uint16_t targetSize) {
  std::memset(buffer, 0, targetSize);
  return false;
}

}  // namespace

bool IsValidDataTypeValue(std::string_view text, uint8_t dataType) {
  // Empty text passes for every type, BLOBs included, because this test comes first.
  if (text.empty()) return true;
  switch (dataType) {
    case dtBlob:
      return false;
    case dtDate:
      // The keyword is accepted in any letter case and is only recognised here, not replaced by a
      // date.
      return platform::SameText(text, "CURRENT_DATE") || IsAnsiDateStr(text);
    case dtTime:
      return platform::SameText(text, "CURRENT_TIME") || IsAnsiTimeStr(text);
    case dtTimeStamp:
      // A timestamp also accepts a date or a time alone, and the keywords for either.
      return platform::SameText(text, "CURRENT_TIMESTAMP") ||
             platform::SameText(text, "CURRENT_DATE") || platform::SameText(text, "CURRENT_TIME") ||
             IsAnsiDateStr(text) || IsAnsiDateTimeStr(text) || IsAnsiTimeStr(text);
    case dtBoolean:
      return IsBooleanStr(text);
    case dtSmallInt:
      return IsSmallIntStr(text);
    case dtInteger:
      return IsIntegerStr(text);
    case dtWord:
      return IsWordStr(text);
    case dtLargeInt:
      return IsLargeIntStr(text);
    case dtFloat:
      return IsFloatStr(text);
    case dtBCD:
      return IsBCDStr(text);
    default:
      // Strings, bytes and unknown codes accept any text.
      return true;
  }
}

// Replaces the text in buffer by its stored value, so the buffer must have room for that value
// however short the text is. Other types are left alone and count as success.
bool TextToDateTimeValue(char* buffer, uint8_t dataType) {
  if (!IsDateTimeType(dataType)) return true;
  TDateTime value;
  const std::string_view text(buffer);
  // Parsing has to finish before the store below, since text is a view of the same buffer.
  const bool parsed = dataType == dtDate   ? TryAnsiStrToDate(text, value)
                      : dataType == dtTime ? TryAnsiStrToTime(text, value)
                                           : TryAnsiStrToDateTime(text, value);
  // A text that doesn't parse stores date-time 0, so the buffer never keeps text where a value is
  // expected.
  StoreDateTimeValue(buffer, dataType, parsed ? value : 0.0);
  return parsed;
}

// Converts in place: buffer holds the source on entry and the target on success, so it must be
// large enough for both sizes.
bool ConvertFieldValue(uint8_t sourceType, uint16_t sourceSize, uint8_t sourceDecimals,
                       uint8_t targetType, uint16_t targetSize, uint8_t targetDecimals,
                       void* buffer) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  if (sourceType == targetType) {
    // Equal types keep their bytes. Only a string moving to a shorter field changes, getting a
    // terminator in its new last byte; from 10 to 5 bytes, four characters remain.
    if (sourceType == dtString && targetSize > 0 && targetSize < sourceSize)
      bytes[targetSize - 1] = 0;
    return true;
  }
  // Comes after the equal-type test, so BLOB to BLOB succeeds while any other pairing with a BLOB
  // fails.
  if (sourceType == dtBlob || targetType == dtBlob) return Fail(bytes, targetSize);
  const uint16_t targetWidth = FixedWidth(targetType);
  // Refuses a target too small for its type before anything is written, so the typed stores stay
  // within targetSize. Types without a fixed width give 0 and always pass.
  if (targetSize < targetWidth) return Fail(bytes, targetSize);
  if (IsBytesType(sourceType) || IsBytesType(targetType)) {
    // Raw bytes: what the source holds stays, the rest of the target is zero.
    if (targetSize > sourceSize) std::memset(bytes + sourceSize, 0, targetSize - sourceSize);
    // Raw bytes needn't contain a NUL, so the last byte is given up for one.
    if (targetType == dtString) {
      if (targetSize == 0) return false;
      bytes[targetSize - 1] = 0;
    }
    return true;
  }
  TSourceValue value;
  // The width test runs first, so a source shorter than its type is never loaded.
  if (sourceSize < FixedWidth(sourceType) || !ReadSource(bytes, sourceType, sourceSize, value))
    return Fail(bytes, targetSize);
  // By now value owns a copy of the source, so overwriting the shared buffer can't damage the
  // input.
  if (!WriteTarget(value, sourceDecimals, targetType, targetSize, targetDecimals, bytes))
    return Fail(bytes, targetSize);
  return true;
}

}  // namespace arca
