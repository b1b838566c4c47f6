/*
 * Keeps parameters in creation order and sends shared state to the first item of a name. Type,
 * value, null flag and bound flag are read through Resolved, which searches the collection at each
 * call, so no link needs updating when items are added or renamed. The typed getters test IsNull
 * first and convert the variant only if there is a value.
 */
#include "dbengine/components/arca_params.h"

#include "dbengine/storage/locale/locale_compare.h"
#include "platform/data/database_error.h"
#include "platform/data/params.h"

namespace arca {

using namespace platform;

TArcaParam::TArcaParam(TArcaParams& Collection, std::string_view Name, TFieldType DataType)
    : FCollection(&Collection), FName(Name), FDataType(DataType) {}

TArcaParam& TArcaParam::Resolved() {
  // Unnamed parameters would otherwise all match the first unnamed one and share its value.
  if (FName.empty()) return *this;
  for (const auto& item : FCollection->FItems)
    if (CompareTextInsensitive(item->FName, FName) == 0) return *item;
  return *this;
}

const TArcaParam& TArcaParam::Resolved() const {
  return const_cast<TArcaParam*>(this)->Resolved();
}

TFieldType TArcaParam::DataType() const {
  return Resolved().FDataType;
}

void TArcaParam::SetDataType(TFieldType Value) {
  TArcaParam& first = Resolved();
  first.FDataType = Value;
  // Only the value goes; FNull and FBound keep their state, which is why IsNull also looks at the
  // variant.
  first.FData = TVariant();
}

const TVariant& TArcaParam::Value() const {
  return Resolved().FData;
}

void TArcaParam::SetValue(const TVariant& Value) {
  TArcaParam& first = Resolved();
  first.FBound = !Value.IsEmpty();
  first.FNull = Value.IsClear();
  // A type that is already set wins over the variant's kind.
  if (first.FDataType == ftUnknown) first.FDataType = TParam::FieldTypeOf(Value);
  first.FData = Value;
}

void TArcaParam::SetTyped(TFieldType Type, const TVariant& Value) {
  // Set before the value, so that SetValue finds a known type and derives none: a memo and a
  // string both carry text.
  FDataType = Type;
  SetValue(Value);
}

bool TArcaParam::IsNull() const {
  const TArcaParam& first = Resolved();
  return first.FNull || first.FData.IsClear();
}

void TArcaParam::Clear() {
  TArcaParam& first = Resolved();
  // The type and the bound flag stay, so a parameter can be bound and null.
  first.FNull = true;
  first.FData = TVariant();
}

bool TArcaParam::AsBoolean() const {
  return !IsNull() && Value().AsBoolean();
}
double TArcaParam::AsFloat() const {
  return IsNull() ? 0 : Value().AsFloat();
}
int64_t TArcaParam::AsCurrency() const {
  return IsNull() ? 0 : Value().AsCurrency();
}
int32_t TArcaParam::AsInteger() const {
  return IsNull() ? 0 : Value().AsInteger();
}
int64_t TArcaParam::AsLargeInt() const {
  return IsNull() ? 0 : Value().AsInt64();
}
double TArcaParam::AsDateTime() const {
  return IsNull() ? 0 : Value().AsDateTime();
}

std::string TArcaParam::AsString() const {
  if (IsNull()) return {};
  // Booleans are caught first to give fixed words; byte arrays are returned as raw bytes and not
  // converted to text.
  if (Value().VarType() == varBoolean) return Value().AsBoolean() ? "True" : "False";
  return Value().IsArray() ? Value().AsBytes() : Value().AsString();
}

TArcaParam& TArcaParams::CreateParam(TFieldType FldType, std::string_view ParamName) {
  FItems.push_back(std::make_unique<TArcaParam>(*this, ParamName, FldType));
  return *FItems.back();
}

TArcaParam* TArcaParams::FindParam(std::string_view Name) const {
  for (const auto& item : FItems)
    if (CompareTextInsensitive(item->FName, Name) == 0) return item.get();
  return nullptr;
}

TArcaParam& TArcaParams::ParamByName(std::string_view Name) const {
  TArcaParam* param = FindParam(Name);
  if (param == nullptr) {
    const std::string message = "Parameter '" + std::string(Name) + "' not found";
    throw EDatabaseError(FOwnerName.empty() ? message : FOwnerName + ": " + message);
  }
  return *param;
}

}  // namespace arca
