/*
 * Stores index definitions and picks an index that serves a list of key fields. Assign and the
 * setters defined here report edits through Changed, and Add groups its steps into one update.
 * Expression indexes carry the ixExpression option, which keeps them out of the field search.
 * Update has the dataset read the definitions only while they are not marked Updated.
 */
#include "platform/data/index_defs.h"

#include "platform/data/database_error.h"
#include "platform/data/dataset.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text_utils.h"

namespace platform {

void TIndexDef::SetFields(const std::string& value) {
  fields_ = value;
  Changed(false);
}

void TIndexDef::SetDescFields(const std::string& value) {
  descFields_ = value;
  Changed(false);
}

void TIndexDef::SetExpression(const std::string& value) {
  expression_ = value;
  // Keeps ixExpression in step with the text: set for an expression, cleared for an empty one,
  // other options untouched.
  options_ = value.empty() ? options_ & ~ixExpression : options_ | ixExpression;
  Changed(false);
}

void TIndexDef::SetOptions(TIndexOptions value) {
  options_ = value;
  Changed(false);
}

void TIndexDef::Assign(const TPersistent* source) {
  const auto* def = dynamic_cast<const TIndexDef*>(source);
  if (def == nullptr) return TNamedItem::Assign(source);
  TCollection* collection = Collection();
  if (collection != nullptr) collection->BeginUpdate();
  SetName(def->Name());
  // Direct copies carry the options over exactly as the source has them, without SetExpression
  // recalculating ixExpression.
  fields_ = def->fields_;
  descFields_ = def->descFields_;
  caseInsFields_ = def->caseInsFields_;
  expression_ = def->expression_;
  options_ = def->options_;
  Changed(false);
  if (collection != nullptr) collection->EndUpdate();
}

void TIndexDef::AssignTo(TPersistent* dest) const {
  auto* def = dynamic_cast<TIndexDef*>(dest);
  if (def == nullptr) return TNamedItem::AssignTo(dest);
  def->Assign(this);
}

TIndexDef* TIndexDefs::Add(const std::string& name, const std::string& fields,
                           TIndexOptions options) {
  BeginUpdate();
  TIndexDef* def = AddIndexDef();
  def->SetName(name);
  def->SetFields(fields);
  def->SetOptions(options);
  EndUpdate();
  return def;
}

TIndexDef* TIndexDefs::Find(const std::string& name) const {
  auto* def = static_cast<TIndexDef*>(TDefCollection::Find(name));
  if (def == nullptr) DatabaseError(Format("Index '%s' not found", name.c_str()), DataSet());
  return def;
}

// Accepts case-sensitive indexes too, since it passes false for caseInsensitive.
TIndexDef* TIndexDefs::FindIndexForFields(const std::string& fields) const {
  TIndexDef* def = GetIndexForFields(fields, false);
  if (def == nullptr) DatabaseError(Format("No index for fields '%s'", fields.c_str()), DataSet());
  return def;
}

TIndexDef* TIndexDefs::GetIndexForFields(const std::string& fields, bool caseInsensitive) const {
  auto usable = [&](const TIndexDef* def) {
    return (def->Options() & ixExpression) == 0 &&
           (!caseInsensitive || (def->Options() & ixCaseInsensitive) != 0);
  };
  // A full pass for equal lists runs first, so for "A;B" an index on "A;B" wins even when one on
  // "A;B;C" stands before it.
  for (int32_t i = 0; i < Count(); ++i)
    if (usable(Items(i)) && SameText(Items(i)->Fields(), fields)) return Items(i);
  for (int32_t i = 0; i < Count(); ++i) {
    // Fields returns by value, so this copy must outlive the string_view taken from it below.
    const std::string indexFields = Items(i)->Fields();
    if (!usable(Items(i)) || indexFields.size() < fields.size()) continue;
    if (!SameText(std::string_view(indexFields).substr(0, fields.size()), fields)) continue;
    // The match must end at a field boundary: "Name" fits "Name;City" but not "NameEx;City", where
    // the next character is "E".
    if (indexFields.size() == fields.size() || indexFields[fields.size()] == ';') return Items(i);
  }
  return nullptr;
}

void TIndexDefs::Update() {
  if (!Updated() && DataSet() != nullptr) DataSet()->UpdateIndexDefs();
}

std::unique_ptr<TCollectionItem> TIndexDefs::CreateItem() {
  return std::make_unique<TIndexDef>(this);
}

}  // namespace platform
