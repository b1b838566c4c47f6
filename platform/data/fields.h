// A dataset's field list: the field objects in order, found by name or field number. The list
// does not own the fields (their owner component does).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class TDataSet;
class TField;

class TFields {
 public:
  explicit TFields(TDataSet* dataSet) : dataSet_(dataSet) {}

  int32_t Count() const { return int32_t(fields_.size()); }
  TField* Fields(int32_t index) const;  // raises "List index out of bounds (%d)"
  TField* operator[](int32_t index) const { return Fields(index); }
  // The field of that name (case-insensitive), or null.
  TField* FindField(const std::string& name) const;
  // Raises "Field '%s' not found" (naming the dataset) when absent.
  TField* FieldByName(const std::string& name) const;
  // The field with that field number, or null; raises when absent for FieldByNumber.
  TField* FindFieldByNumber(int32_t fieldNo) const;
  TField* FieldByNumber(int32_t fieldNo) const;
  int32_t IndexOf(const TField* field) const;

  void Add(TField* field);
  void Remove(TField* field);
  // Forgets every field (the owners still hold them).
  void Clear() { fields_.clear(); }

  std::vector<TField*>::const_iterator begin() const { return fields_.begin(); }
  std::vector<TField*>::const_iterator end() const { return fields_.end(); }

 private:
  TDataSet* dataSet_;
  std::vector<TField*> fields_;
};

}  // namespace platform
