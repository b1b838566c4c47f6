// Text fields. The native value is Windows-1252 text with a terminating zero (Size + 1 bytes); the
// accessors convert to and from UTF-8, and a text longer than Size bytes once converted is cut.
#pragma once

#include "platform/data/field.h"

namespace platform {

class TStringField : public TField {
 public:
  explicit TStringField(TComponent* owner);

  int32_t DataSize() const override { return Size() + 1; }
  bool FixedChar() const { return fixedChar_; }
  void SetFixedChar(bool value) { fixedChar_ = value; }

  // The 8-bit stored text.
  std::string AnsiValue() const;
  // Stores 8-bit text, cut to Size bytes.
  void SetAnsiValue(const std::string& value);

  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  TVariant AsVariant() const override;
  void SetAsVariant(const TVariant& value) override;

 private:
  bool fixedChar_ = false;
};

// A GUID as text ("{...}", 38 characters).
class TGuidField : public TStringField {
 public:
  explicit TGuidField(TComponent* owner);
};

}  // namespace platform
