// Index definitions: name, ";"-separated key fields, descending fields and options, and the search
// of an index for a field list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/data/collection.h"
#include "platform/data/db_types.h"

namespace platform {

class TIndexDef : public TNamedItem {
 public:
  explicit TIndexDef(TCollection* collection) : TNamedItem(collection) {}

  virtual std::string Fields() const { return fields_; }
  virtual void SetFields(const std::string& value);
  const std::string& DescFields() const { return descFields_; }
  virtual void SetDescFields(const std::string& value);
  const std::string& CaseInsFields() const { return caseInsFields_; }
  void SetCaseInsFields(const std::string& value) { caseInsFields_ = value; }
  const std::string& Expression() const { return expression_; }
  void SetExpression(const std::string& value);
  TIndexOptions Options() const { return options_; }
  virtual void SetOptions(TIndexOptions value);

  void Assign(const TPersistent* source) override;

 protected:
  void AssignTo(TPersistent* dest) const override;
  // The stored fields text, for subclasses that keep their own rules on Fields.
  const std::string& StoredFields() const { return fields_; }
  void StoreFields(const std::string& value) { fields_ = value; }
  void StoreDescFields(const std::string& value) { descFields_ = value; }
  void StoreOptions(TIndexOptions value) { options_ = value; }

 private:
  std::string fields_;
  std::string descFields_;
  std::string caseInsFields_;
  std::string expression_;
  TIndexOptions options_ = 0;
};

class TIndexDefs : public TDefCollection {
 public:
  explicit TIndexDefs(TDataSet* dataSet) : TDefCollection(dataSet) {}

  TIndexDef* Items(int32_t index) const {
    return static_cast<TIndexDef*>(TCollection::Items(index));
  }
  TIndexDef* Add(const std::string& name, const std::string& fields, TIndexOptions options);
  TIndexDef* AddIndexDef() { return static_cast<TIndexDef*>(TCollection::Add()); }
  // The definition of that name; raises "Index '%s' not found".
  TIndexDef* Find(const std::string& name) const;
  // GetIndexForFields, raising "No index for fields '%s'" when none.
  TIndexDef* FindIndexForFields(const std::string& fields) const;
  // The first index whose Fields equal the list (ignoring case), else the first whose Fields begin
  // with the list followed by ";" or the end; expression indexes are skipped, and with
  // caseInsensitive so are indexes without ixCaseInsensitive. Null when none.
  virtual TIndexDef* GetIndexForFields(const std::string& fields, bool caseInsensitive) const;
  // Brings the definitions up to date (the dataset reads them when not Updated).
  virtual void Update();

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override;
};

}  // namespace platform
