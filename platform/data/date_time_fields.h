// Date and time fields and their native forms: TDateField a 32-bit day number (1 January of year 1
// is day 1), TTimeField 32-bit milliseconds since midnight, TDateTimeField a 64-bit float of
// milliseconds since the start of that day count.
#pragma once

#include "platform/data/field.h"

namespace platform {

class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* owner);

  int32_t DataSize() const override { return 8; }
  // Format of the display text (empty: DefaultFormat).
  const std::string& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(const std::string& value) { displayFormat_ = value; }

  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double value) override { SetAsDateTime(value); }
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  TVariant AsVariant() const override;
  void SetAsVariant(const TVariant& value) override;

 protected:
  TDateTimeField(TComponent* owner, TFieldType type);
  std::string GetText(bool displayText) const override;
  // The format used when DisplayFormat is empty (empty: the short date, and the long time unless
  // it is midnight).
  virtual std::string DefaultFormat() const { return std::string(); }

 private:
  std::string displayFormat_;
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* owner);
  int32_t DataSize() const override { return 4; }
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;

 protected:
  std::string DefaultFormat() const override;
};

class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* owner);
  int32_t DataSize() const override { return 4; }
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;

 protected:
  std::string DefaultFormat() const override;
};

}  // namespace platform
