// A value of one of several kinds, with the conversions between them: the field values, parameter
// values and search values of the dataset framework. Text is UTF-8; a currency is an int64 count of
// ten-thousandths; a date is a TDateTime.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/rtl/date_time.h"

namespace platform {

enum TVarType {
  varEmpty,  // unassigned
  varNull,
  varSmallint,  // int16
  varInteger,   // int32
  varSingle,
  varDouble,
  varCurrency,  // int64 ten-thousandths
  varDate,      // TDateTime
  varBoolean,
  varShortInt,  // int8
  varByte,      // uint8
  varWord,      // uint16
  varLongWord,  // uint32
  varInt64,
  varString,  // UTF-8 text
  varArray,   // a one-dimensional array of variants
};

class TVariant;
using TVariantArray = std::vector<TVariant>;

class TVariant {
 public:
  TVariant() = default;
  TVariant(bool value) : type_(varBoolean), value_(int64_t(value)) {}
  TVariant(int16_t value) : type_(varSmallint), value_(int64_t(value)) {}
  TVariant(int32_t value) : type_(varInteger), value_(int64_t(value)) {}
  TVariant(uint16_t value) : type_(varWord), value_(int64_t(value)) {}
  TVariant(uint32_t value) : type_(varLongWord), value_(int64_t(value)) {}
  TVariant(int64_t value) : type_(varInt64), value_(value) {}
  TVariant(double value) : type_(varDouble), value_(value) {}
  TVariant(const char* value) : type_(varString), value_(std::string(value)) {}
  TVariant(std::string value) : type_(varString), value_(std::move(value)) {}
  TVariant(TVariantArray value) : type_(varArray), value_(std::move(value)) {}

  static TVariant Null();
  static TVariant Currency(int64_t tenThousandths);
  static TVariant Date(TDateTime value);
  static TVariant Byte(uint8_t value);
  static TVariant ShortInt(int8_t value);
  static TVariant Single(float value);
  // An array of varByte elements holding the bytes.
  static TVariant Bytes(const std::string& bytes);

  TVarType VarType() const { return type_; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsNull() const { return type_ == varNull; }
  // Empty or null.
  bool IsClear() const { return type_ == varEmpty || type_ == varNull; }
  bool IsArray() const { return type_ == varArray; }
  bool IsNumeric() const;

  // Conversions; an empty value gives 0, false or ""; a null value and a text that does not
  // convert raise EVariantError; a value outside the target's range raises EVariantError.
  bool AsBoolean() const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsFloat() const;
  int64_t AsCurrency() const;
  TDateTime AsDateTime() const;
  std::string AsString() const;
  const TVariantArray& AsArray() const;  // raises EVariantError for a non-array
  // The bytes of a varByte array, or the text of a string.
  std::string AsBytes() const;

  // Same kind and equal value (arrays element by element).
  bool operator==(const TVariant& other) const;

 private:
  TVariant(TVarType type, int64_t value) : type_(type), value_(value) {}
  TVariant(TVarType type, double value) : type_(type), value_(value) {}

  TVarType type_ = varEmpty;
  std::variant<int64_t, double, std::string, TVariantArray> value_ = int64_t(0);
};

}  // namespace platform
