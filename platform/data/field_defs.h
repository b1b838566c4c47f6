// Field definitions: what a dataset's fields are (name, type, size, attributes, field number),
// read from the subclass (InternalInitFieldDefs) or declared by the program, and the field
// objects made from them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/data/collection.h"
#include "platform/data/db_types.h"

namespace platform {

class TField;
class TFieldDefs;

// Makes a field object of one class with the given owner.
using TFieldClass = TField* (*)(TComponent* owner);

class TFieldDef : public TNamedItem {
 public:
  explicit TFieldDef(TCollection* collection) : TNamedItem(collection) {}

  TFieldType DataType() const { return dataType_; }
  virtual void SetDataType(TFieldType value);
  int32_t Size() const { return size_; }
  virtual void SetSize(int32_t value);
  int32_t Precision() const { return precision_; }
  void SetPrecision(int32_t value);
  TFieldAttributes Attributes() const { return attributes_; }
  virtual void SetAttributes(TFieldAttributes value);
  bool Required() const { return (attributes_ & faRequired) != 0; }
  virtual void SetRequired(bool value);
  int32_t FieldNo() const { return fieldNo_; }
  void SetFieldNo(int32_t value) { fieldNo_ = value; }
  bool InternalCalcField() const { return internalCalcField_; }
  void SetInternalCalcField(bool value) { internalCalcField_ = value; }

  // The dataset's field class for DataType, or null.
  virtual TFieldClass FieldClass() const;
  // Makes the field object: size, name (fieldName, or this definition's name when empty),
  // required, read-only, data type and dataset from this definition. No field class raises
  // "Field '%s' is of an unknown type".
  virtual TField* CreateField(TComponent* owner, const std::string& fieldName = std::string());

  TFieldDefs* FieldDefs() const;

  void Assign(const TPersistent* source) override;

 protected:
  void AssignTo(TPersistent* dest) const override;

 private:
  TFieldType dataType_ = ftUnknown;
  int32_t size_ = 0;
  int32_t precision_ = 0;
  TFieldAttributes attributes_ = 0;
  int32_t fieldNo_ = 0;
  bool internalCalcField_ = false;
};

class TFieldDefs : public TDefCollection {
 public:
  explicit TFieldDefs(TDataSet* dataSet) : TDefCollection(dataSet) {}

  TFieldDef* Items(int32_t index) const {
    return static_cast<TFieldDef*>(TCollection::Items(index));
  }
  // Appends a definition; an empty name raises "Field name missing".
  TFieldDef* Add(const std::string& name, TFieldType dataType, int32_t size = 0,
                 bool required = false);
  TFieldDef* AddFieldDef() { return static_cast<TFieldDef*>(TCollection::Add()); }
  // The definition of that name (case-insensitive); raises "Field '%s' not found".
  TFieldDef* Find(const std::string& name) const;
  // Brings the definitions up to date: when not Updated, the dataset reads them.
  virtual void Update();

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override;
};

}  // namespace platform
