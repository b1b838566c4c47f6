/*
 * Converts numeric fields between their native bytes and the typed accessors. Integer fields share
 * one set of conversions over int64_t; subclasses supply the native width through ReadValue and
 * WriteValue and their limits through the constructor. Float fields work on a double, and
 * TBCDField goes through currency in ten-thousandths. In all three families empty text or a clear
 * variant writes null, and a null field reads as zero through the numeric accessors but as empty
 * text or a null variant elsewhere.
 */
#include "platform/data/numeric_fields.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/data/database_error.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/float_text.h"
#include "platform/rtl/sysutils.h"

namespace platform {

namespace {

int64_t ParseInteger(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // strtoll stops at the first character it cannot use, so "12a" leaves end at "a" and raises.
  // Overflow shows only in errno, which is why it is zeroed first. Empty text needs its own test,
  // as it would otherwise pass as 0.
  if (text.empty() || *end != '\0' || errno != 0)
    RaiseConvertError("'%s' is not a valid integer value", text.c_str());
  return value;
}

int64_t RoundToInteger(double value) {
  // The limit lies just below 2^63, about 9.223e18, so llround cannot overflow. The negated
  // comparison also rejects NaN. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
  if (!(std::fabs(value) < 9.2e18)) RaiseConvertError("'%g' is not a valid integer value", value);
  return std::llround(value);
}

}  // namespace

TIntegerField::TIntegerField(TComponent* owner)
    : TIntegerField(owner, ftInteger, INT32_MIN, INT32_MAX) {}

TIntegerField::TIntegerField(TComponent* owner, TFieldType type, int64_t minValue, int64_t maxValue)
    : TField(owner), minValue_(minValue), maxValue_(maxValue) {
  SetDataType(type);
}

// Leaves value untouched for a null field; AsLargeInt relies on this to return its initial 0.
bool TIntegerField::ReadValue(int64_t& value) const {
  int32_t native = 0;
  if (!GetData(&native)) return false;
  value = native;
  return true;
}

// The cast would silently cut off high bits, so callers must run CheckRange first, as
// SetAsLargeInt does.
void TIntegerField::WriteValue(int64_t value) {
  const auto native = int32_t(value);
  SetData(&native);
}

void TIntegerField::CheckRange(int64_t value) const {
  if (value < minValue_ || value > maxValue_)
    DatabaseError(Format(
        "%lld is not a valid value for field '%s'. The allowed range is %lld to %lld",
        (long long)value, DisplayName().c_str(), (long long)minValue_, (long long)maxValue_));
}

std::string TIntegerField::AsString() const {
  int64_t value;
  return ReadValue(value) ? std::to_string(value) : std::string();
}

void TIntegerField::SetAsString(const std::string& value) {
  if (value.empty()) return Clear();
  SetAsLargeInt(ParseInteger(value));
}

int32_t TIntegerField::AsInteger() const {
  const int64_t value = AsLargeInt();
  // Matters for TLargeintField, whose values may not fit: 3000000000 raises here instead of
  // wrapping.
  if (value < INT32_MIN || value > INT32_MAX) AccessError("Integer");
  return int32_t(value);
}

void TIntegerField::SetAsInteger(int32_t value) {
  SetAsLargeInt(value);
}

int64_t TIntegerField::AsLargeInt() const {
  int64_t value = 0;
  ReadValue(value);
  return value;
}

// The other integer setters end here unless they clear the field. The check precedes the write, so
// 40000 for a TSmallintField raises and leaves the stored value alone.
void TIntegerField::SetAsLargeInt(int64_t value) {
  CheckRange(value);
  WriteValue(value);
}

double TIntegerField::AsFloat() const {
  return double(AsLargeInt());
}

void TIntegerField::SetAsFloat(double value) {
  SetAsLargeInt(RoundToInteger(value));
}

TVariant TIntegerField::AsVariant() const {
  int64_t value;
  if (!ReadValue(value)) return TVariant::Null();
  return TVariant(int32_t(value));
}

void TIntegerField::SetAsVariant(const TVariant& value) {
  if (value.IsClear()) return Clear();
  SetAsLargeInt(value.AsInt64());
}

TSmallintField::TSmallintField(TComponent* owner)
    : TIntegerField(owner, ftSmallint, INT16_MIN, INT16_MAX) {}

bool TSmallintField::ReadValue(int64_t& value) const {
  int16_t native = 0;
  if (!GetData(&native)) return false;
  value = native;
  return true;
}

void TSmallintField::WriteValue(int64_t value) {
  const auto native = int16_t(value);
  SetData(&native);
}

TVariant TSmallintField::AsVariant() const {
  int64_t value;
  if (!ReadValue(value)) return TVariant::Null();
  return TVariant(int16_t(value));
}

// The lower limit of 0 makes CheckRange reject negatives before WriteValue could wrap -1 to 65535.
TWordField::TWordField(TComponent* owner) : TIntegerField(owner, ftWord, 0, UINT16_MAX) {}

bool TWordField::ReadValue(int64_t& value) const {
  uint16_t native = 0;
  if (!GetData(&native)) return false;
  value = native;
  return true;
}

void TWordField::WriteValue(int64_t value) {
  const auto native = uint16_t(value);
  SetData(&native);
}

TVariant TWordField::AsVariant() const {
  int64_t value;
  if (!ReadValue(value)) return TVariant::Null();
  return TVariant(uint16_t(value));
}

TAutoIncField::TAutoIncField(TComponent* owner)
    : TIntegerField(owner, ftAutoInc, INT32_MIN, INT32_MAX) {}

// The limits span all of int64_t, so CheckRange never rejects a value here.
TLargeintField::TLargeintField(TComponent* owner)
    : TIntegerField(owner, ftLargeint, INT64_MIN, INT64_MAX) {}

bool TLargeintField::ReadValue(int64_t& value) const {
  return GetData(&value);
}

void TLargeintField::WriteValue(int64_t value) {
  SetData(&value);
}

TVariant TLargeintField::AsVariant() const {
  int64_t value;
  if (!ReadValue(value)) return TVariant::Null();
  return TVariant(value);
}

TFloatField::TFloatField(TComponent* owner) : TFloatField(owner, ftFloat) {}

TFloatField::TFloatField(TComponent* owner, TFieldType type) : TField(owner) {
  SetDataType(type);
}

std::string TFloatField::AsString() const {
  double value;
  return GetData(&value) ? FloatToStr(value) : std::string();
}

void TFloatField::SetAsString(const std::string& value) {
  if (value.empty()) return Clear();
  SetAsFloat(StrToFloat(value));
}

int32_t TFloatField::AsInteger() const {
  const int64_t value = AsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX) AccessError("Integer");
  return int32_t(value);
}

void TFloatField::SetAsInteger(int32_t value) {
  SetAsFloat(value);
}

// Rounds rather than truncates, so 2.6 reads as 3; a value beyond the int64_t limit raises a
// conversion error.
int64_t TFloatField::AsLargeInt() const {
  return RoundToInteger(AsFloat());
}

double TFloatField::AsFloat() const {
  double value = 0;
  GetData(&value);
  return value;
}

void TFloatField::SetAsFloat(double value) {
  SetData(&value);
}

int64_t TFloatField::AsCurrency() const {
  int64_t value;
  if (!TryFloatToCurr(AsFloat(), value)) AccessError("Currency");
  return value;
}

// Currency counts ten-thousandths, so 12345 is stored as 1.2345.
void TFloatField::SetAsCurrency(int64_t value) {
  SetAsFloat(double(value) / 10000);
}

TVariant TFloatField::AsVariant() const {
  double value;
  if (!GetData(&value)) return TVariant::Null();
  return TVariant(value);
}

void TFloatField::SetAsVariant(const TVariant& value) {
  if (value.IsClear()) return Clear();
  SetAsFloat(value.AsFloat());
}

TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner, ftCurrency) {
  SetCurrency(true);
}

TBCDField::TBCDField(TComponent* owner) : TField(owner) {
  SetDataType(ftBCD);
  // Calls the base setter directly, so the starting size does not pass through the range check in
  // SetSize.
  TField::SetSize(4);
}

void TBCDField::SetSize(int32_t value) {
  // The upper limit also keeps the size within the uint8_t that SetAsCurrency passes on.
  if (value < 0 || value > 32) DatabaseError("Invalid field size");
  TField::SetSize(value);
}

std::string TBCDField::AsString() const {
  // Null is tested first because AsCurrency returns 0 for it, which would show as a number.
  return IsNull() ? std::string() : CurrToStr(AsCurrency());
}

void TBCDField::SetAsString(const std::string& value) {
  if (value.empty()) return Clear();
  SetAsCurrency(StrToCurr(value));
}

int32_t TBCDField::AsInteger() const {
  const int64_t value = AsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX) AccessError("Integer");
  return int32_t(value);
}

void TBCDField::SetAsInteger(int32_t value) {
  // Widened before multiplying: 300000 becomes 3000000000, which an int32_t cannot hold.
  SetAsCurrency(int64_t(value) * 10000);
}

int64_t TBCDField::AsLargeInt() const {
  // Leaves the step to a whole number to TVariant's currency conversion, not to RoundToInteger as
  // TFloatField does.
  return TVariant::Currency(AsCurrency()).AsInt64();
}

double TBCDField::AsFloat() const {
  return double(AsCurrency()) / 10000;
}

void TBCDField::SetAsFloat(double value) {
  int64_t currency;
  if (!TryFloatToCurr(value, currency))
    RaiseConvertError("'%g' is not a valid currency value", value);
  SetAsCurrency(currency);
}

int64_t TBCDField::AsCurrency() const {
  uint8_t native[34];
  if (!GetData(native)) return 0;
  return BcdFieldToCurrency(native);
}

// The string, integer, float and variant setters end here, so values are encoded with the field's
// current Size in one place.
void TBCDField::SetAsCurrency(int64_t value) {
  uint8_t native[34];
  CurrencyToBcdField(uint8_t(Size()), native, value);
  SetData(native);
}

TVariant TBCDField::AsVariant() const {
  if (IsNull()) return TVariant::Null();
  return TVariant::Currency(AsCurrency());
}

void TBCDField::SetAsVariant(const TVariant& value) {
  if (value.IsClear()) return Clear();
  SetAsCurrency(value.AsCurrency());
}

}  // namespace platform
