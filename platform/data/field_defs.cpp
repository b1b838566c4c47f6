/*
 * Keeps the definitions of a dataset's fields and turns them into field objects. TFieldDefs
 * appends named definitions, and CreateField picks a class, copies the definition's settings to a
 * new object and then attaches it to the dataset. Edits are reported through Changed, with
 * multi-step edits held between BeginUpdate and EndUpdate. Update has the dataset fill the
 * definitions only while they are not marked Updated.
 */
#include "platform/data/field_defs.h"

#include "platform/data/database_error.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/data/field_classes.h"
#include "platform/data/string_field.h"
#include "platform/rtl/sysutils.h"

namespace platform {

void TFieldDef::SetDataType(TFieldType value) {
  dataType_ = value;
  Changed(false);
}

void TFieldDef::SetSize(int32_t value) {
  size_ = value;
  Changed(false);
}

void TFieldDef::SetPrecision(int32_t value) {
  precision_ = value;
  Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes value) {
  attributes_ = value;
  Changed(false);
}

// Goes through the virtual SetAttributes, so an override there also sees this change; the other
// attribute bits are kept.
void TFieldDef::SetRequired(bool value) {
  SetAttributes(value ? attributes_ | faRequired : attributes_ & ~faRequired);
}

TFieldDefs* TFieldDef::FieldDefs() const {
  return dynamic_cast<TFieldDefs*>(Collection());
}

TFieldClass TFieldDef::FieldClass() const {
  const TFieldDefs* defs = FieldDefs();
  // The dataset's choice comes first, so a dataset can supply its own field classes; the default
  // mapping serves definitions without one.
  if (defs != nullptr && defs->DataSet() != nullptr)
    return defs->DataSet()->GetFieldClass(dataType_);
  return DefaultFieldClass(dataType_);
}

TField* TFieldDef::CreateField(TComponent* owner, const std::string& fieldName) {
  const TFieldClass fieldClass = FieldClass();
  if (fieldClass == nullptr)
    DatabaseError(Format("Field '%s' is of an unknown type", Name().c_str()));
  TField* field = fieldClass(owner);
  try {
    field->SetSize(size_);
    field->SetFieldName(fieldName.empty() ? Name() : fieldName);
    field->SetRequired(Required());
    field->SetReadOnly((attributes_ & faReadonly) != 0);
    field->SetDataType(dataType_);
    field->SetFieldNo(fieldNo_);
    if (internalCalcField_) field->SetFieldKind(fkInternalCalc);
    if (auto* text = dynamic_cast<TStringField*>(field))
      text->SetFixedChar((attributes_ & faFixed) != 0 || dataType_ == ftFixedChar);
    const TFieldDefs* defs = FieldDefs();
    // Attaching comes last, so the field enters the dataset's list with its name, type and number
    // already set.
    if (defs != nullptr) field->SetDataSet(defs->DataSet());
  } catch (...) {
    // A setter or the attachment may raise; the half-made field is deleted here because the caller
    // never receives it.
    delete field;
    throw;
  }
  return field;
}

void TFieldDef::Assign(const TPersistent* source) {
  const auto* def = dynamic_cast<const TFieldDef*>(source);
  if (def == nullptr) return TNamedItem::Assign(source);
  TCollection* collection = Collection();
  if (collection != nullptr) collection->BeginUpdate();
  SetFieldNo(def->fieldNo_);
  SetName(def->Name());
  // Members are written directly, not through the setters, so one Changed call reports them
  // together.
  dataType_ = def->dataType_;
  size_ = def->size_;
  precision_ = def->precision_;
  attributes_ = def->attributes_;
  internalCalcField_ = def->internalCalcField_;
  Changed(false);
  if (collection != nullptr) collection->EndUpdate();
}

void TFieldDef::AssignTo(TPersistent* dest) const {
  auto* def = dynamic_cast<TFieldDef*>(dest);
  if (def == nullptr) return TNamedItem::AssignTo(dest);
  // The cast above proved dest is a TFieldDef, so its Assign takes the copying branch and does not
  // come back here.
  def->Assign(this);
}

TFieldDef* TFieldDefs::Add(const std::string& name, TFieldType dataType, int32_t size,
                           bool required) {
  // Checked before anything is appended, so an empty name leaves the collection as it was.
  if (name.empty()) DatabaseError("Field name missing", DataSet());
  BeginUpdate();
  TFieldDef* def = AddFieldDef();
  try {
    def->SetName(name);
    def->SetDataType(dataType);
    def->SetSize(size);
    def->SetRequired(required);
  } catch (...) {
    // Takes the unfinished definition out again and closes the update before the error goes on.
    Delete(def->Index());
    EndUpdate();
    throw;
  }
  EndUpdate();
  return def;
}

TFieldDef* TFieldDefs::Find(const std::string& name) const {
  auto* def = static_cast<TFieldDef*>(TDefCollection::Find(name));
  if (def == nullptr) DatabaseError(Format("Field '%s' not found", name.c_str()), DataSet());
  return def;
}

void TFieldDefs::Update() {
  if (!Updated() && DataSet() != nullptr) DataSet()->InitFieldDefs();
}

std::unique_ptr<TCollectionItem> TFieldDefs::CreateItem() {
  return std::make_unique<TFieldDef>(this);
}

}  // namespace platform
