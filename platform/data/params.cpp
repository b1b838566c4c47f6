/*
 * Sets a parameter's field type, value and bound flag whether the value arrives as a variant, from
 * a field or from another parameter. A plain variant decides the type only while it is still
 * ftUnknown; a field or typed setter replaces it. Name lookups are a linear, case-insensitive
 * search, and grouped reads, writes and copies go through it, so the first of several equal names
 * is the one used.
 */
#include "platform/data/params.h"

#include "platform/data/database_error.h"
#include "platform/data/field.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text_utils.h"

namespace platform {

// Drops the old value, so the type has to be set before the value; the bound flag stays as it was.
void TParam::SetDataType(TFieldType value) {
  dataType_ = value;
  value_ = TVariant();
}

TFieldType TParam::FieldTypeOf(const TVariant& value) {
  switch (value.VarType()) {
    case varSmallint:
    case varByte:
      return ftSmallint;
    case varInteger:
    case varLongWord:
      return ftInteger;
    case varSingle:
    case varDouble:
      return ftFloat;
    case varCurrency:
      return ftBCD;
    case varDate:
      return ftDateTime;
    case varString:
      return ftString;
    case varBoolean:
      return ftBoolean;
    case varWord:
      return ftWord;
    case varInt64:
      return ftLargeint;
    default:
      return ftUnknown;
  }
}

// An empty variant unbinds the parameter, whereas AssignFieldValue binds it even for a null field.
void TParam::SetValue(const TVariant& value) {
  bound_ = !value.IsEmpty();
  // The first value of a known kind fixes the type: after an integer, a later string is stored but
  // the type stays ftInteger.
  if (dataType_ == ftUnknown) dataType_ = FieldTypeOf(value);
  value_ = value;
}

void TParam::SetTyped(TFieldType type, const TVariant& value) {
  dataType_ = type;
  bound_ = true;
  value_ = value;
}

void TParam::AssignField(const TField& field) {
  AssignFieldValue(field, field.IsNull() ? TVariant() : field.AsVariant());
  name_ = field.FieldName();
}

void TParam::AssignFieldValue(const TField& field, const TVariant& value) {
  dataType_ = field.DataType();
  if (dataType_ == ftAutoInc) dataType_ = ftInteger;
  bound_ = true;
  value_ = value;
}

void TParam::Assign(const TPersistent* source) {
  if (const auto* param = dynamic_cast<const TParam*>(source)) {
    // Members are copied directly, since SetDataType would clear the value and SetValue would
    // recompute the bound flag.
    name_ = param->name_;
    dataType_ = param->dataType_;
    paramType_ = param->paramType_;
    bound_ = param->bound_;
    value_ = param->value_;
    return;
  }
  if (const auto* field = dynamic_cast<const TField*>(source)) return AssignField(*field);
  TCollectionItem::Assign(source);
}

void TParam::AssignTo(TPersistent* dest) const {
  if (auto* field = dynamic_cast<TField*>(dest)) return field->SetAsVariant(value_);
  // Enters the first branch of Assign, which copies and returns, so the two methods don't recurse.
  if (auto* param = dynamic_cast<TParam*>(dest)) return param->Assign(this);
  TCollectionItem::AssignTo(dest);
}

TParam* TParams::CreateParam(TFieldType type, const std::string& name, TParamType paramType) {
  TParam* param = AddParam();
  param->SetName(name);
  param->SetDataType(type);
  param->SetParamType(paramType);
  return param;
}

TParam* TParams::FindParam(const std::string& name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (SameText(Items(i)->Name(), name)) return Items(i);
  return nullptr;
}

TParam* TParams::ParamByName(const std::string& name) const {
  TParam* param = FindParam(name);
  if (param == nullptr) DatabaseError(Format("Parameter '%s' not found", name.c_str()));
  return param;
}

void TParams::AssignValues(const TParams& source) {
  for (int32_t i = 0; i < source.Count(); ++i) {
    TParam* param = FindParam(source.Items(i)->Name());
    // Copies type, kind and bound flag along with the value; source names with no match here are
    // skipped.
    if (param != nullptr) param->Assign(source.Items(i));
  }
}

TVariant TParams::ParamValues(const std::string& names) const {
  const std::vector<std::string> list = SplitNameList(names);
  if (list.size() == 1) return ParamByName(list[0])->Value();
  TVariantArray values;
  for (const std::string& name : list) values.push_back(ParamByName(name)->Value());
  return TVariant(std::move(values));
}

void TParams::SetParamValues(const std::string& names, const TVariant& value) {
  const std::vector<std::string> list = SplitNameList(names);
  if (list.size() == 1) return ParamByName(list[0])->SetValue(value);
  const TVariantArray& values = value.AsArray();
  // The shorter list ends the loop: "A;B;C" with two values sets A and B and leaves C alone.
  for (size_t i = 0; i < list.size() && i < values.size(); ++i)
    ParamByName(list[i])->SetValue(values[i]);
}

}  // namespace platform
