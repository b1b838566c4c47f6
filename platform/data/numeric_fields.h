// Number fields and their native forms: 16-bit (TSmallintField, TWordField), 32-bit
// (TIntegerField, TAutoIncField), 64-bit (TLargeintField) integers, 64-bit floats (TFloatField,
// TCurrencyField) and the 34-byte packed decimal (TBCDField, Size decimals).
#pragma once

#include <cstdint>

#include "platform/data/field.h"

namespace platform {

// Integer fields share the range check ("%d is not a valid value for field '%s'. The allowed
// range is %d to %d") and their text and variant forms.
class TIntegerField : public TField {
 public:
  explicit TIntegerField(TComponent* owner);

  int32_t DataSize() const override { return 4; }
  int64_t MinValue() const { return minValue_; }
  int64_t MaxValue() const { return maxValue_; }

  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  TVariant AsVariant() const override;
  void SetAsVariant(const TVariant& value) override;

 protected:
  TIntegerField(TComponent* owner, TFieldType type, int64_t minValue, int64_t maxValue);
  // Native value of DataSize bytes to and from a 64-bit value.
  virtual bool ReadValue(int64_t& value) const;
  virtual void WriteValue(int64_t value);
  void CheckRange(int64_t value) const;

 private:
  int64_t minValue_;
  int64_t maxValue_;
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(TComponent* owner);
  int32_t DataSize() const override { return 2; }
  TVariant AsVariant() const override;

 protected:
  bool ReadValue(int64_t& value) const override;
  void WriteValue(int64_t value) override;
};

class TWordField : public TIntegerField {
 public:
  explicit TWordField(TComponent* owner);
  int32_t DataSize() const override { return 2; }
  TVariant AsVariant() const override;

 protected:
  bool ReadValue(int64_t& value) const override;
  void WriteValue(int64_t value) override;
};

class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* owner);
};

class TLargeintField : public TIntegerField {
 public:
  explicit TLargeintField(TComponent* owner);
  int32_t DataSize() const override { return 8; }
  TVariant AsVariant() const override;

 protected:
  bool ReadValue(int64_t& value) const override;
  void WriteValue(int64_t value) override;
};

class TFloatField : public TField {
 public:
  explicit TFloatField(TComponent* owner);

  int32_t DataSize() const override { return 8; }
  // Significant digits of the text form (15 by default).
  int32_t Precision() const { return precision_; }
  void SetPrecision(int32_t value) { precision_ = value; }
  bool Currency() const { return currency_; }
  void SetCurrency(bool value) { currency_ = value; }

  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeInt() const override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  int64_t AsCurrency() const override;
  void SetAsCurrency(int64_t value) override;
  TVariant AsVariant() const override;
  void SetAsVariant(const TVariant& value) override;

 protected:
  TFloatField(TComponent* owner, TFieldType type);

 private:
  int32_t precision_ = 15;
  bool currency_ = false;
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(TComponent* owner);
};

class TBCDField : public TField {
 public:
  explicit TBCDField(TComponent* owner);

  int32_t DataSize() const override { return 34; }
  // Total digits (0: as many as needed).
  int32_t Precision() const { return precision_; }
  void SetPrecision(int32_t value) { precision_ = value; }
  // Size is the number of decimals, 0 to 32.
  void SetSize(int32_t value) override;

  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeInt() const override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  int64_t AsCurrency() const override;
  void SetAsCurrency(int64_t value) override;
  TVariant AsVariant() const override;
  void SetAsVariant(const TVariant& value) override;

 private:
  int32_t precision_ = 0;
};

}  // namespace platform
