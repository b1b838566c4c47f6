/*
 * Implements the common base of dataset fields: binding to a dataset, typed access to the value,
 * and the text, validation and change events. The value itself lives in the dataset, and GetData
 * and SetData pass raw bytes to and from it. While Validate runs, GetData returns the value under
 * test instead. Most typed accessors here just raise an error, so a derived class overrides those
 * it supports, and variant assignment dispatches to them by the variant's type.
 */
#include "platform/data/field.h"

#include <cstring>
#include "platform/data/database_error.h"
#include "platform/data/dataset.h"

#include "platform/rtl/float_text.h"
#include "platform/rtl/sysutils.h"

namespace platform {

TField::TField(TComponent* owner) : TComponent(owner) {}

TField::~TField() {
  // Unregisters the field so that the dataset does not keep a pointer to a destroyed object.
  if (dataSet_ != nullptr) dataSet_->RemoveField(this);
}

void TField::SetDataSet(TDataSet* dataSet) {
  // Setting the same dataset again returns before the inactive checks, so it also works while the
  // dataset is open.
  if (dataSet == dataSet_) return;
  if (dataSet_ != nullptr) {
    dataSet_->CheckInactive();
    dataSet_->RemoveField(this);
  }
  if (dataSet != nullptr) {
    dataSet->CheckInactive();
    dataSet->AddField(this);
  }
  dataSet_ = dataSet;
}

void TField::SetFieldName(const std::string& value) {
  if (dataSet_ != nullptr && dataSet_->Active()) dataSet_->CheckInactive();
  fieldName_ = value;
}

void TField::SetDisplayLabel(const std::string& value) {
  // A label equal to the field name is stored as empty, so no copy of the old name stays behind
  // after a rename.
  displayLabel_ = value == fieldName_ ? std::string() : value;
}

int32_t TField::DisplayWidth() const {
  // An explicit width wins, then a positive size, then 10.
  return displayWidth_ > 0 ? displayWidth_ : Size() > 0 ? Size() : 10;
}

void TField::SetFieldKind(TFieldKind value) {
  fieldKind_ = value;
  // Just the data and internally calculated kinds keep a field number; a change to another kind
  // resets it to 0.
  if (value != fkData && value != fkInternalCalc) fieldNo_ = 0;
}

int32_t TField::Index() const {
  return dataSet_ == nullptr ? -1 : dataSet_->Fields().IndexOf(this);
}

void TField::SetSize(int32_t value) {
  size_ = value;
}

bool TField::IsIndexField() const {
  return dataSet_ != nullptr && dataSet_->GetIsIndexField(this);
}

bool TField::CanModify() const {
  if (readOnly_ || dataSet_ == nullptr || !dataSet_->CanModify()) return false;
  // Lookup and aggregate fields are refused even in a dataset that can be modified.
  return fieldKind_ == fkData || fieldKind_ == fkInternalCalc || fieldKind_ == fkCalculated;
}

TDataSet& TField::CheckDataSet() const {
  if (dataSet_ == nullptr)
    DatabaseError(Format("Field '%s' is not bound to a dataset", DisplayName().c_str()));
  return *dataSet_;
}

bool TField::GetData(void* buffer) const {
  // Two members are needed because a null value under test also leaves validating_ null, which
  // alone would look like no validation.
  if (validating_ != nullptr || validatingNull_) {
    if (validatingNull_) return false;
    // A null buffer asks only whether there is a value. Otherwise the caller must provide room for
    // DataSize() bytes.
    if (buffer != nullptr) std::memcpy(buffer, validating_, size_t(DataSize()));
    return true;
  }
  return CheckDataSet().GetFieldData(const_cast<TField*>(this), buffer);
}

void TField::SetData(const void* buffer) {
  CheckDataSet().SetFieldData(this, buffer);
}

bool TField::IsNull() const {
  return !GetData(nullptr);
}

// Must not return, because accessors with a result end in this call without a return statement.
void TField::AccessError(const char* typeName) const {
  DatabaseError(Format("Cannot access field '%s' as type %s", DisplayName().c_str(), typeName));
}

std::string TField::AsString() const {
  AccessError("String");
}
void TField::SetAsString(const std::string&) {
  AccessError("String");
}
int32_t TField::AsInteger() const {
  AccessError("Integer");
}
void TField::SetAsInteger(int32_t) {
  AccessError("Integer");
}
int64_t TField::AsLargeInt() const {
  return AsInteger();
}
void TField::SetAsLargeInt(int64_t value) {
  // Checked before narrowing: 2147483648 raises the error instead of wrapping to a negative
  // integer.
  if (value < INT32_MIN || value > INT32_MAX) AccessError("Largeint");
  SetAsInteger(int32_t(value));
}
double TField::AsFloat() const {
  AccessError("Float");
}
void TField::SetAsFloat(double) {
  AccessError("Float");
}
int64_t TField::AsCurrency() const {
  int64_t value;
  if (!TryFloatToCurr(AsFloat(), value)) AccessError("Currency");
  return value;
}
void TField::SetAsCurrency(int64_t value) {
  // Currency is an integer scaled by 10000, so 125000 becomes 12.5.
  SetAsFloat(double(value) / 10000);
}
bool TField::AsBoolean() const {
  AccessError("Boolean");
}
void TField::SetAsBoolean(bool) {
  AccessError("Boolean");
}
TDateTime TField::AsDateTime() const {
  AccessError("DateTime");
}
void TField::SetAsDateTime(TDateTime) {
  AccessError("DateTime");
}
TVariant TField::AsVariant() const {
  AccessError("Variant");
}

void TField::SetAsVariant(const TVariant& value) {
  if (value.IsClear()) return Clear();
  AssignValue(value);
}

void TField::AssignValue(const TVariant& value) {
  switch (value.VarType()) {
    case varEmpty:
    case varNull:
      return Clear();
    case varBoolean:
      return SetAsBoolean(value.AsBoolean());
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
      return SetAsInteger(value.AsInteger());
    // An unsigned 32-bit value can exceed the signed range, so it takes the 64-bit path, where
    // SetAsLargeInt checks it.
    case varLongWord:
    case varInt64:
      return SetAsLargeInt(value.AsInt64());
    case varSingle:
    case varDouble:
      return SetAsFloat(value.AsFloat());
    case varCurrency:
      return SetAsCurrency(value.AsCurrency());
    case varDate:
      return SetAsDateTime(value.AsDateTime());
    case varString:
      return SetAsString(value.AsString());
    case varArray:
      return SetAsVariant(value);
  }
}

void TField::AssignField(const TField& source) {
  // A null source clears this field without calling the source's AsVariant, which may not be
  // supported.
  if (source.IsNull()) return Clear();
  SetAsVariant(source.AsVariant());
}

std::string TField::GetText(bool) const {
  return AsString();
}

std::string TField::DisplayText() const {
  std::string text;
  if (OnGetText) {
    // Calling a copy lets the handler replace or clear OnGetText while it runs. Its text is used
    // as it stands, so a handler that sets nothing yields an empty string.
    const TFieldGetTextEvent handler = OnGetText;
    handler(const_cast<TField*>(this), text, true);
    return text;
  }
  return GetText(true);
}

std::string TField::Text() const {
  std::string text;
  if (OnGetText) {
    const TFieldGetTextEvent handler = OnGetText;
    handler(const_cast<TField*>(this), text, false);
    return text;
  }
  return GetText(false);
}

void TField::SetText(const std::string& value) {
  if (OnSetText) {
    const TFieldSetTextEvent handler = OnSetText;
    return handler(this, value);
  }
  SetTextValue(value);
}

// The old, new and current values are not kept in the field; the dataset looks each up under the
// matching state.
TVariant TField::OldValue() const {
  return CheckDataSet().GetStateFieldValue(dsOldValue, const_cast<TField*>(this));
}
void TField::SetOldValue(const TVariant& value) {
  CheckDataSet().SetStateFieldValue(dsOldValue, this, value);
}
TVariant TField::NewValue() const {
  return CheckDataSet().GetStateFieldValue(dsNewValue, const_cast<TField*>(this));
}
void TField::SetNewValue(const TVariant& value) {
  CheckDataSet().SetStateFieldValue(dsNewValue, this, value);
}
TVariant TField::CurValue() const {
  return CheckDataSet().GetStateFieldValue(dsCurValue, const_cast<TField*>(this));
}

// Runs the handler with the proposed value in place of the stored one, so the field's accessors
// show what is about to be written. A null buffer stands for a proposed null.
void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  const TFieldNotifyEvent handler = OnValidate;
  // Saving the former values lets a nested validation hand back to the outer one. They are
  // restored on an exception too, since otherwise later reads would use a buffer the caller may
  // have released.
  const void* saved = validating_;
  const bool savedNull = validatingNull_;
  validating_ = buffer;
  validatingNull_ = buffer == nullptr;
  try {
    handler(this);
  } catch (...) {
    validating_ = saved;
    validatingNull_ = savedNull;
    throw;
  }
  validating_ = saved;
  validatingNull_ = savedNull;
}

void TField::Change() {
  if (!OnChange) return;
  const TFieldNotifyEvent handler = OnChange;
  handler(this);
}

void TField::CheckRequired() const {
  // IsNull comes last because it reads through the dataset, so optional, read-only and calculated
  // fields pass without being bound.
  if (required_ && !readOnly_ && fieldKind_ == fkData && IsNull())
    DatabaseError(Format("Field '%s' must have a value", DisplayName().c_str()));
}

void TField::FocusControl() {
  // The event carries the field's own address as its info value. Without an open dataset the call
  // does nothing.
  if (dataSet_ != nullptr && dataSet_->Active())
    dataSet_->DataEvent(deFocusControl, intptr_t(this));
}

}  // namespace platform
