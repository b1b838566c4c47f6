/*
 * Stores a value under a type tag and converts it on request. The tag decides which alternative of
 * value_ is in use: integral kinds, booleans and currencies share int64, while singles, doubles
 * and dates share double, so the tag must be checked before the value is read. AsFloat is the
 * common path that other conversions fall back on for kinds they don't handle themselves, which is
 * also where null values and arrays are refused for them.
 */
#include "platform/rtl/variant.h"

#include <cmath>
#include <limits>

#include "platform/rtl/date_time_text.h"
#include "platform/rtl/float_text.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text_utils.h"

namespace platform {

namespace {

[[noreturn]] void RaiseVariantError(const char* what) {
  throw EVariantError(Format("Could not convert variant to %s", what));
}

// These kinds keep their plain value in the int64 alternative. Currency is left out because its
// int64 is scaled by 10000.
bool IsIntegral(TVarType type) {
  switch (type) {
    case varSmallint:
    case varInteger:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      return true;
    default:
      return false;
  }
}

}  // namespace

TVariant TVariant::Null() {
  // The cast to int64_t selects the private integer constructor; a plain 0 would fit the double
  // one equally well.
  return TVariant(varNull, int64_t(0));
}
TVariant TVariant::Currency(int64_t tenThousandths) {
  return TVariant(varCurrency, tenThousandths);
}
TVariant TVariant::Date(TDateTime value) {
  return TVariant(varDate, value);
}
TVariant TVariant::Byte(uint8_t value) {
  return TVariant(varByte, int64_t(value));
}
TVariant TVariant::ShortInt(int8_t value) {
  return TVariant(varShortInt, int64_t(value));
}
TVariant TVariant::Single(float value) {
  return TVariant(varSingle, double(value));
}
TVariant TVariant::Bytes(const std::string& bytes) {
  TVariantArray array;
  array.reserve(bytes.size());
  // Going through uint8_t keeps bytes above 127 positive: the byte FF is stored as 255, not -1.
  for (char c : bytes) array.push_back(Byte(uint8_t(c)));
  return TVariant(std::move(array));
}

bool TVariant::IsNumeric() const {
  // Booleans count as numeric through IsIntegral; dates do not, although AsFloat converts them.
  return IsIntegral(type_) || type_ == varSingle || type_ == varDouble || type_ == varCurrency;
}

bool TVariant::AsBoolean() const {
  if (type_ == varString) {
    const std::string& text = std::get<std::string>(value_);
    if (SameText(text, "True")) return true;
    if (SameText(text, "False")) return false;
  }
  // Other texts must be numbers: "0" gives false, "2" gives true, and a text that is not a number
  // raises EVariantError.
  return AsFloat() != 0;
}

int64_t TVariant::AsInt64() const {
  if (type_ == varEmpty) return 0;
  if (IsIntegral(type_)) return std::get<int64_t>(value_);
  if (type_ == varCurrency) {
    const int64_t value = std::get<int64_t>(value_);
    // Rounds halves away from zero without going through a double. 15000 (1.5) gives 1 + 1 = 2,
    // -15000 gives -1 - 1 = -2, and 14999 gives 1.
    return value / 10000 + ((value % 10000) * 2 >= 10000) - ((value % 10000) * 2 <= -10000);
  }
  const double value = AsFloat();
  // Checked before llround, whose result is unspecified outside the int64 range. The negated
  // comparison also catches NaN, which compares false with everything.
  if (!(std::fabs(value) < 9.2e18)) RaiseVariantError("an integer");
  return int64_t(std::llround(value));
}

int32_t TVariant::AsInteger() const {
  // Converts through AsInt64, so rounding is the same, and then refuses what does not fit 32 bits.
  const int64_t value = AsInt64();
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    RaiseVariantError("an integer");
  return int32_t(value);
}

double TVariant::AsFloat() const {
  switch (type_) {
    case varEmpty:
      return 0;
    case varNull:
    case varArray:
      RaiseVariantError("a number");
    case varSingle:
    case varDouble:
    case varDate:
      return std::get<double>(value_);
    case varCurrency:
      return double(std::get<int64_t>(value_)) / 10000;
    case varString: {
      double value;
      if (!TryStrToFloat(std::get<std::string>(value_), value)) RaiseVariantError("a number");
      return value;
    }
    default:
      // Reached by the integral kinds. An int64 beyond 2^53 may lose its lowest digits in a
      // double.
      return double(std::get<int64_t>(value_));
  }
}

int64_t TVariant::AsCurrency() const {
  if (type_ == varCurrency) return std::get<int64_t>(value_);
  if (type_ == varString) {
    int64_t value;
    if (!TryStrToCurr(std::get<std::string>(value_), value)) RaiseVariantError("a currency");
    return value;
  }
  if (IsIntegral(type_)) {
    const int64_t value = std::get<int64_t>(value_);
    // The limit is tested before multiplying, since a signed overflow would be undefined.
    if (value > INT64_MAX / 10000 || value < INT64_MIN / 10000) RaiseVariantError("a currency");
    return value * 10000;
  }
  int64_t value;
  // Singles, doubles and dates arrive here, as do empty values, which count as 0. Null and arrays
  // raise inside AsFloat.
  if (!TryFloatToCurr(AsFloat(), value)) RaiseVariantError("a currency");
  return value;
}

TDateTime TVariant::AsDateTime() const {
  if (type_ == varString) {
    TDateTime value;
    if (!TryStrToDateTime(std::get<std::string>(value_), value)) RaiseVariantError("a date");
    return value;
  }
  // A number is taken directly as a TDateTime value.
  return AsFloat();
}

std::string TVariant::AsString() const {
  switch (type_) {
    case varEmpty:
      return std::string();
    case varNull:
    case varArray:
      RaiseVariantError("a string");
    case varString:
      return std::get<std::string>(value_);
    case varBoolean:
      return std::get<int64_t>(value_) ? "True" : "False";
    case varSingle:
    case varDouble:
      return FloatToStr(std::get<double>(value_));
    case varCurrency:
      return CurrToStr(std::get<int64_t>(value_));
    case varDate: {
      const double value = std::get<double>(value_);
      // A value without a whole-day part, such as 0.5, is shown as a time only. Exactly 0 is
      // excluded and takes the general format below.
      if (std::trunc(value) == 0 && value != 0)
        return FormatDateTime(FormatSettings().LongTimeFormat, value);
      return FormatDateTime("", value);
    }
    default:
      return std::to_string(std::get<int64_t>(value_));
  }
}

const TVariantArray& TVariant::AsArray() const {
  if (type_ != varArray) RaiseVariantError("an array");
  return std::get<TVariantArray>(value_);
}

std::string TVariant::AsBytes() const {
  if (type_ == varString) return std::get<std::string>(value_);
  std::string bytes;
  // AsArray raises for a value that is neither string nor array. Elements of other kinds are
  // converted too, and only the low 8 bits are kept.
  for (const TVariant& element : AsArray()) bytes += char(element.AsInteger());
  return bytes;
}

bool TVariant::operator==(const TVariant& other) const {
  // The tags must match because different kinds share an alternative: integer 1 and boolean true
  // both hold int64 1 but are not equal. Two null values are equal.
  return type_ == other.type_ && value_ == other.value_;
}

}  // namespace platform
