// TField: one column of a dataset's current record. A field reads and writes its native bytes
// through its dataset (GetFieldData / SetFieldData) and converts them to and from the typed
// accessors; subclasses give one native form each. Public text is UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/data/db_types.h"
#include "platform/rtl/component.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/variant.h"

namespace platform {

class TDataSet;
class TField;

using TFieldNotifyEvent = std::function<void(TField* sender)>;
// Text shown for the field; displayText is true for display, false for editing.
using TFieldGetTextEvent = std::function<void(TField* sender, std::string& text, bool displayText)>;
using TFieldSetTextEvent = std::function<void(TField* sender, const std::string& text)>;

class TField : public TComponent {
 public:
  explicit TField(TComponent* owner);
  ~TField() override;

  // The dataset the field belongs to; setting it moves the field to that dataset's field list
  // (the dataset must be closed).
  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* dataSet);

  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& value);
  // DisplayLabel, or FieldName when no label is set.
  const std::string& DisplayName() const { return DisplayLabel(); }
  const std::string& DisplayLabel() const {
    return displayLabel_.empty() ? fieldName_ : displayLabel_;
  }
  void SetDisplayLabel(const std::string& value);
  int32_t DisplayWidth() const;
  void SetDisplayWidth(int32_t value) { displayWidth_ = value; }
  const std::string& Origin() const { return origin_; }
  void SetOrigin(const std::string& value) { origin_ = value; }

  TFieldType DataType() const { return dataType_; }
  // Set by the definition the field is made from (a subclass of the field's class keeps it).
  void SetDataType(TFieldType value) { dataType_ = value; }
  TFieldKind FieldKind() const { return fieldKind_; }
  void SetFieldKind(TFieldKind value);
  // Positive for a field of the record, 0 or less for calculated fields.
  int32_t FieldNo() const { return fieldNo_; }
  void SetFieldNo(int32_t value) { fieldNo_ = value; }
  // Position in the dataset's field list.
  int32_t Index() const;
  int32_t Size() const { return size_; }
  virtual void SetSize(int32_t value);
  // Bytes of the native value.
  virtual int32_t DataSize() const { return 0; }
  // Position of a calculated field's value in the calculated area (set when the fields are bound).
  int32_t Offset() const { return offset_; }
  bool Calculated() const { return fieldKind_ == fkCalculated; }
  bool IsBlob() const { return IsBlobType(dataType_); }
  bool IsIndexField() const;

  bool Required() const { return required_; }
  void SetRequired(bool value) { required_ = value; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  bool Visible() const { return visible_; }
  void SetVisible(bool value) { visible_ = value; }
  // Not read-only, the dataset can modify, and a data or internal-calc field in an edit state.
  bool CanModify() const;

  // Native access: true when the value is not null. buffer may be null to test for null only.
  bool GetData(void* buffer) const;
  // Writes the native value (null buffer: null) through the dataset.
  void SetData(const void* buffer);
  bool IsNull() const;
  void Clear() { SetData(nullptr); }

  // Typed accessors; a conversion the field does not support raises EDatabaseError
  // "Cannot access field '%s' as type %s"; bad text raises EConvertError.
  virtual std::string AsString() const;
  virtual void SetAsString(const std::string& value);
  virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t value);
  virtual int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(int64_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  // Currency as ten-thousandths.
  virtual int64_t AsCurrency() const;
  virtual void SetAsCurrency(int64_t value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual TDateTime AsDateTime() const;
  virtual void SetAsDateTime(TDateTime value);
  // Null for a null field.
  virtual TVariant AsVariant() const;
  // A null or empty variant clears the field.
  virtual void SetAsVariant(const TVariant& value);
  TVariant Value() const { return AsVariant(); }
  void SetValue(const TVariant& value) { SetAsVariant(value); }
  // Assigns a variant by its kind (the typed setter that matches it).
  void AssignValue(const TVariant& value);
  // Copies another field's value.
  void AssignField(const TField& source);

  // Text for display / editing: OnGetText when assigned, else GetText.
  std::string DisplayText() const;
  std::string Text() const;
  // OnSetText when assigned, else SetText.
  void SetText(const std::string& value);

  // Values of the record before the edit (dsOldValue), the edited value (dsNewValue) and the
  // stored value (dsCurValue), through the dataset's state-field access.
  TVariant OldValue() const;
  void SetOldValue(const TVariant& value);
  TVariant NewValue() const;
  void SetNewValue(const TVariant& value);
  TVariant CurValue() const;

  // Runs OnValidate with the new value readable through the field.
  void Validate(const void* buffer);
  // Fires OnChange.
  void Change();
  // Raises "Field '%s' must have a value" when required and null.
  void CheckRequired() const;
  // Asks the dataset's data sources to focus the control showing this field.
  void FocusControl();

  // Name of the native type for conversion errors ("String", "Integer" ...).
  static const char* TypeName(TFieldType type) { return FieldTypeName(type); }

  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

 protected:
  // Text conversions of a subclass; defaults use AsString.
  virtual std::string GetText(bool displayText) const;
  virtual void SetTextValue(const std::string& value) { SetAsString(value); }
  [[noreturn]] void AccessError(const char* typeName) const;
  // The dataset, raising "Field '%s' is not bound to a dataset" when none.
  TDataSet& CheckDataSet() const;

 private:
  friend class TDataSet;

  TDataSet* dataSet_ = nullptr;
  std::string fieldName_;
  std::string displayLabel_;
  std::string origin_;
  TFieldType dataType_ = ftUnknown;
  TFieldKind fieldKind_ = fkData;
  int32_t fieldNo_ = 0;
  int32_t size_ = 0;
  int32_t offset_ = 0;
  int32_t displayWidth_ = 0;
  bool required_ = false;
  bool readOnly_ = false;
  bool visible_ = true;
  // While OnValidate runs, the value being written.
  const void* validating_ = nullptr;
  bool validatingNull_ = false;
};

}  // namespace platform
