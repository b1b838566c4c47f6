// Boolean fields: native 16-bit 0 or 1; text "True" / "False" (DisplayValues "yes;no" changes it).
#pragma once

#include "platform/data/field.h"

namespace platform {

class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* owner);

  int32_t DataSize() const override { return 2; }
  // "true text;false text".
  const std::string& DisplayValues() const { return displayValues_; }
  void SetDisplayValues(const std::string& value);

  std::string AsString() const override;
  // Accepts the true or false text (ignoring case, also their first letters) and "True"/"False".
  void SetAsString(const std::string& value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  int32_t AsInteger() const override { return AsBoolean() ? 1 : 0; }
  void SetAsInteger(int32_t value) override { SetAsBoolean(value != 0); }
  TVariant AsVariant() const override;
  void SetAsVariant(const TVariant& value) override;

 private:
  std::string displayValues_;
  std::string trueText_ = "True";
  std::string falseText_ = "False";
};

}  // namespace platform
