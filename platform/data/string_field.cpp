/*
 * Stores text in a fixed buffer of Size bytes plus a terminating zero, and offers it as integer,
 * float, boolean, date or variant. The typed accessors work through AsString and SetAsString,
 * which convert between UTF-8 and the 8-bit form around AnsiValue and SetAnsiValue. When GetData
 * returns false the text is empty, so an integer read raises an error while a boolean read gives
 * false.
 */
#include "platform/data/string_field.h"

#include <cstring>
#include <vector>

#include "platform/rtl/ansi_text.h"
#include "platform/rtl/date_time_text.h"
#include "platform/rtl/float_text.h"
#include "platform/rtl/sysutils.h"

namespace platform {

TStringField::TStringField(TComponent* owner) : TField(owner) {
  SetDataType(ftString);
  SetSize(20);
}

std::string TStringField::AnsiValue() const {
  std::vector<char> buffer(size_t(DataSize()) + 1, '\0');
  if (!GetData(buffer.data())) return std::string();
  return std::string(buffer.data(), strnlen(buffer.data(), size_t(DataSize())));
}

void TStringField::SetAnsiValue(const std::string& value) {
  std::vector<char> buffer(size_t(DataSize()), '\0');
  // The buffer is zeroed and one byte longer than Size, so the text stays terminated: with Size
  // 20, a 25-byte text keeps its first 20 bytes.
  std::memcpy(buffer.data(), value.data(), std::min(value.size(), size_t(Size())));
  SetData(buffer.data());
}

std::string TStringField::AsString() const {
  return AnsiToUtf8(AnsiValue());
}

void TStringField::SetAsString(const std::string& value) {
  SetAnsiValue(Utf8ToAnsi(value));
}

int32_t TStringField::AsInteger() const {
  const int64_t value = AsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX)
    RaiseConvertError("'%s' is not a valid integer value", AsString().c_str());
  return int32_t(value);
}

void TStringField::SetAsInteger(int32_t value) {
  SetAsString(std::to_string(value));
}

int64_t TStringField::AsLargeInt() const {
  const std::string text = AsString();
  char* end = nullptr;
  // strtoll sets errno on overflow but does not reset it, so an old error would otherwise reject a
  // good number.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // Empty text needs its own test because end then points at the terminator, as after a full
  // parse; "12x" fails on the x.
  if (text.empty() || *end != '\0' || errno != 0)
    RaiseConvertError("'%s' is not a valid integer value", text.c_str());
  return value;
}

void TStringField::SetAsLargeInt(int64_t value) {
  SetAsString(std::to_string(value));
}

double TStringField::AsFloat() const {
  return StrToFloat(AsString());
}

void TStringField::SetAsFloat(double value) {
  SetAsString(FloatToStr(value));
}

bool TStringField::AsBoolean() const {
  const std::string text = AsString();
  // Only the first letter counts, so "Yes" and "true" are true; empty text is false and "1" raises
  // an error.
  const char first = text.empty() ? '\0' : text[0];
  if (first == 'T' || first == 't' || first == 'Y' || first == 'y') return true;
  if (first == 'F' || first == 'f' || first == 'N' || first == 'n' || first == '\0') return false;
  RaiseConvertError("'%s' is not a valid boolean value", text.c_str());
}

void TStringField::SetAsBoolean(bool value) {
  SetAsString(value ? "T" : "F");
}

TDateTime TStringField::AsDateTime() const {
  TDateTime value;
  const std::string text = AsString();
  if (!TryStrToDateTime(text, value))
    RaiseConvertError("'%s' is not a valid date and time", text.c_str());
  return value;
}

void TStringField::SetAsDateTime(TDateTime value) {
  SetAsString(TVariant::Date(value).AsString());
}

TVariant TStringField::AsVariant() const {
  if (IsNull()) return TVariant::Null();
  return TVariant(AsString());
}

void TStringField::SetAsVariant(const TVariant& value) {
  // A clear variant clears the field instead of storing the variant's text.
  if (value.IsClear()) return Clear();
  SetAsString(value.AsString());
}

TGuidField::TGuidField(TComponent* owner) : TStringField(owner) {
  SetDataType(ftGuid);
  SetSize(38);
}

}  // namespace platform
