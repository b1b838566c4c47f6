/*
 * Maps between the 16-bit native value and a pair of texts that SetDisplayValues can replace. Null
 * is kept apart from false in the text and variant forms, and the setters turn empty text or a
 * clear variant into Clear.
 */
#include "platform/data/boolean_field.h"

#include "platform/data/database_error.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text_utils.h"

namespace platform {

TBooleanField::TBooleanField(TComponent* owner) : TField(owner) {
  SetDataType(ftBoolean);
}

void TBooleanField::SetDisplayValues(const std::string& value) {
  const size_t separator = value.find(';');
  // Both halves must be present: "yes;no" splits at 3, while "yes;" fails because 3 + 1 is its
  // size.
  if (separator == std::string::npos || separator == 0 || separator + 1 == value.size())
    DatabaseError(Format("'%s' is not a valid boolean display value", value.c_str()));
  displayValues_ = value;
  trueText_ = value.substr(0, separator);
  falseText_ = value.substr(separator + 1);
}

// A null field reads as false.
bool TBooleanField::AsBoolean() const {
  uint16_t native = 0;
  return GetData(&native) && native != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
  const uint16_t native = value ? 1 : 0;
  SetData(&native);
}

std::string TBooleanField::AsString() const {
  if (IsNull()) return std::string();
  return AsBoolean() ? trueText_ : falseText_;
}

void TBooleanField::SetAsString(const std::string& value) {
  if (value.empty()) return Clear();
  auto matches = [&](const std::string& text) {
    // Compares with a prefix as long as the value, so "y" matches "yes". Empty input would match
    // everything, hence the earlier Clear. With "on;off", "o" gives true, as the true text is
    // tested first.
    return SameText(value, text) || SameText(value, text.substr(0, value.size()));
  };
  if (matches(trueText_) || SameText(value, "True")) return SetAsBoolean(true);
  if (matches(falseText_) || SameText(value, "False")) return SetAsBoolean(false);
  DatabaseError(Format("'%s' is not a valid boolean value for field '%s'", value.c_str(),
                       DisplayName().c_str()));
}

TVariant TBooleanField::AsVariant() const {
  if (IsNull()) return TVariant::Null();
  return TVariant(AsBoolean());
}

void TBooleanField::SetAsVariant(const TVariant& value) {
  if (value.IsClear()) return Clear();
  SetAsBoolean(value.AsBoolean());
}

}  // namespace platform
