/*
 * Keeps a dataset's fields in insertion order and finds them by scanning the list, so the first
 * match wins. The Find methods return null for a missing field, while FieldByName and
 * FieldByNumber build on them and raise an error naming the dataset. Add and Remove change only
 * the list of pointers and never delete a field.
 */
#include "platform/data/fields.h"

#include <algorithm>

#include "platform/data/database_error.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text_utils.h"

namespace platform {

TField* TFields::Fields(int32_t index) const {
  if (index < 0 || index >= Count()) DatabaseError(Format("List index out of bounds (%d)", index));
  return fields_[size_t(index)];
}

TField* TFields::FindField(const std::string& name) const {
  for (TField* field : fields_)
    if (SameText(field->FieldName(), name)) return field;
  return nullptr;
}

TField* TFields::FieldByName(const std::string& name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseError(Format("Field '%s' not found", name.c_str()), dataSet_);
  return field;
}

// Numbers need not be unique: fields start at 0, so a search for 0 gives the first one still
// unnumbered.
TField* TFields::FindFieldByNumber(int32_t fieldNo) const {
  for (TField* field : fields_)
    if (field->FieldNo() == fieldNo) return field;
  return nullptr;
}

TField* TFields::FieldByNumber(int32_t fieldNo) const {
  TField* field = FindFieldByNumber(fieldNo);
  if (field == nullptr) DatabaseError("Field index out of range", dataSet_);
  return field;
}

int32_t TFields::IndexOf(const TField* field) const {
  const auto it = std::find(fields_.begin(), fields_.end(), field);
  return it == fields_.end() ? -1 : int32_t(it - fields_.begin());
}

// Adding a field twice keeps its first position.
void TFields::Add(TField* field) {
  if (IndexOf(field) < 0) fields_.push_back(field);
}

// Closes the gap, so later fields move down one index; a field not in the list changes nothing.
void TFields::Remove(TField* field) {
  fields_.erase(std::remove(fields_.begin(), fields_.end(), field), fields_.end());
}

}  // namespace platform
