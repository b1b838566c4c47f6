// Parameters of statements and calls: a named value with a field type, a parameter kind and a
// bound flag, and their collection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/data/collection.h"
#include "platform/data/db_types.h"
#include "platform/rtl/variant.h"

namespace platform {

class TField;

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam : public TCollectionItem {
 public:
  explicit TParam(TCollection* collection) : TCollectionItem(collection) {}

  const std::string& Name() const { return name_; }
  void SetName(const std::string& value) { name_ = value; }
  std::string DisplayName() const override { return name_; }
  TFieldType DataType() const { return dataType_; }
  virtual void SetDataType(TFieldType value);
  TParamType ParamType() const { return paramType_; }
  void SetParamType(TParamType value) { paramType_ = value; }
  // Set once a value is assigned.
  bool Bound() const { return bound_; }
  void SetBound(bool value) { bound_ = value; }
  bool IsNull() const { return value_.IsClear(); }

  const TVariant& Value() const { return value_; }
  // Stores the value and sets Bound; an unknown DataType is taken from the variant's kind.
  virtual void SetValue(const TVariant& value);
  void Clear() { value_ = TVariant(); }
  std::string AsString() const { return value_.IsClear() ? std::string() : value_.AsString(); }
  void SetAsString(const std::string& value) { SetTyped(ftString, TVariant(value)); }
  int32_t AsInteger() const { return value_.IsClear() ? 0 : value_.AsInteger(); }
  void SetAsInteger(int32_t value) { SetTyped(ftInteger, TVariant(value)); }
  double AsFloat() const { return value_.IsClear() ? 0 : value_.AsFloat(); }
  void SetAsFloat(double value) { SetTyped(ftFloat, TVariant(value)); }
  bool AsBoolean() const { return !value_.IsClear() && value_.AsBoolean(); }
  void SetAsBoolean(bool value) { SetTyped(ftBoolean, TVariant(value)); }
  TDateTime AsDateTime() const { return value_.IsClear() ? 0 : value_.AsDateTime(); }
  void SetAsDateTime(TDateTime value) { SetTyped(ftDateTime, TVariant::Date(value)); }

  // Type and value of the field.
  void AssignField(const TField& field);
  // The field's type with the given value.
  void AssignFieldValue(const TField& field, const TVariant& value);
  // The field type a variant kind maps to (ftUnknown for none).
  static TFieldType FieldTypeOf(const TVariant& value);

  void Assign(const TPersistent* source) override;

 protected:
  void AssignTo(TPersistent* dest) const override;

 private:
  void SetTyped(TFieldType type, const TVariant& value);

  std::string name_;
  TFieldType dataType_ = ftUnknown;
  TParamType paramType_ = ptUnknown;
  bool bound_ = false;
  TVariant value_;
};

class TParams : public TCollection {
 public:
  TParams() = default;

  TParam* Items(int32_t index) const { return static_cast<TParam*>(TCollection::Items(index)); }
  TParam* AddParam() { return static_cast<TParam*>(TCollection::Add()); }
  TParam* CreateParam(TFieldType type, const std::string& name, TParamType paramType = ptInput);
  // First parameter of the name (case-insensitive), or null / raising "Parameter '%s' not found".
  TParam* FindParam(const std::string& name) const;
  TParam* ParamByName(const std::string& name) const;
  // Values of same-named parameters from source.
  void AssignValues(const TParams& source);
  // One name: that value; "A;B": an array of the values.
  TVariant ParamValues(const std::string& names) const;
  void SetParamValues(const std::string& names, const TVariant& value);

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override { return std::make_unique<TParam>(this); }
};

}  // namespace platform
