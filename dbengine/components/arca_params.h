// TArcaParam and TArcaParams: the parameters of a query (collected from its SQL) and of a
// custom-function call. Parameters of the same non-empty name share one value and one type: reads
// of DataType and Value, and Value assignment, go to the first parameter of that name. A
// parameter without a name shares with none. Values are the framework's variants (text in UTF-8).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/db_types.h"
#include "platform/rtl/variant.h"

namespace arca {

using platform::TFieldType;
using platform::TVariant;

class TArcaParams;

class TArcaParam {
 public:
  TArcaParam(TArcaParams& Collection, std::string_view Name, TFieldType DataType);

  const std::string& Name() const { return FName; }
  void SetName(std::string_view Value) { FName = Value; }
  // Of the first parameter of the name.
  TFieldType DataType() const;
  // Stored on the first parameter of the name; the value is cleared.
  void SetDataType(TFieldType Value);
  const TVariant& Value() const;
  // Bound := the value is assigned; the null flag := unassigned or null; an ftUnknown type is
  // taken from the variant's kind. On the first parameter of the name.
  void SetValue(const TVariant& Value);
  bool Bound() const { return Resolved().FBound; }
  void SetBound(bool Value) { Resolved().FBound = Value; }
  // The null flag, or a null or unassigned value.
  bool IsNull() const;
  // Null flag set, value unassigned.
  void Clear();

  // Typed setters: this item's DataType becomes the accessor's type, then the value is assigned.
  void SetAsBoolean(bool Value) { SetTyped(platform::ftBoolean, TVariant(Value)); }
  void SetAsFloat(double Value) { SetTyped(platform::ftFloat, TVariant(Value)); }
  void SetAsCurrency(int64_t Value) { SetTyped(platform::ftCurrency, TVariant::Currency(Value)); }
  void SetAsBCD(int64_t Value) { SetTyped(platform::ftBCD, TVariant::Currency(Value)); }
  void SetAsInteger(int32_t Value) { SetTyped(platform::ftInteger, TVariant(Value)); }
  void SetAsSmallInt(int16_t Value) { SetTyped(platform::ftSmallint, TVariant(Value)); }
  void SetAsWord(uint16_t Value) { SetTyped(platform::ftWord, TVariant(Value)); }
  void SetAsLargeInt(int64_t Value) { SetTyped(platform::ftLargeint, TVariant(Value)); }
  void SetAsString(std::string Value) { SetTyped(platform::ftString, TVariant(std::move(Value))); }
  void SetAsMemo(std::string Value) { SetTyped(platform::ftMemo, TVariant(std::move(Value))); }
  // A byte string.
  void SetAsBlob(std::string Value) { SetTyped(platform::ftBlob, TVariant(std::move(Value))); }
  void SetAsDate(double Value) { SetTyped(platform::ftDate, TVariant::Date(Value)); }
  void SetAsTime(double Value) { SetTyped(platform::ftTime, TVariant::Date(Value)); }
  void SetAsDateTime(double Value) { SetTyped(platform::ftDateTime, TVariant::Date(Value)); }
  // Typed getters (null gives 0, false or empty; a boolean reads "True" or "False").
  bool AsBoolean() const;
  double AsFloat() const;
  int64_t AsCurrency() const;
  int32_t AsInteger() const;
  int64_t AsLargeInt() const;
  double AsDateTime() const;
  std::string AsString() const;

 private:
  friend class TArcaParams;
  void SetTyped(TFieldType Type, const TVariant& Value);
  TArcaParam& Resolved();
  const TArcaParam& Resolved() const;

  TArcaParams* FCollection;
  std::string FName;
  TFieldType FDataType;
  TVariant FData;
  bool FNull = true;
  bool FBound = false;
};

class TArcaParams {
 public:
  // OwnerName: the component named in errors.
  explicit TArcaParams(std::string_view OwnerName = {}) : FOwnerName(OwnerName) {}
  TArcaParams(const TArcaParams&) = delete;
  TArcaParams& operator=(const TArcaParams&) = delete;

  const std::string& OwnerName() const { return FOwnerName; }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // The item at the position (its own name and type; values through the first of its name).
  TArcaParam& Items(int32_t Index) const { return *FItems.at(static_cast<size_t>(Index)); }
  TArcaParam& CreateParam(TFieldType FldType, std::string_view ParamName);
  void Clear() { FItems.clear(); }
  // Case-insensitive, first match; FindParam gives null when absent, ParamByName raises
  // platform::EDatabaseError "Parameter '%s' not found" after the owner's name.
  TArcaParam* FindParam(std::string_view Name) const;
  TArcaParam& ParamByName(std::string_view Name) const;

 private:
  friend class TArcaParam;
  std::string FOwnerName;
  std::vector<std::unique_ptr<TArcaParam>> FItems;
};

}  // namespace arca
