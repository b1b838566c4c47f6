// TArcaDataSetUpdateObject: the component that supplies a dataset's provider with the SQL of each
// kind of record update. A dataset and its update object point at each other.
#pragma once

#include <string>

#include "platform/data/db_types.h"
#include "platform/rtl/component.h"

namespace arca {

class TArcaDataSet;

class TArcaDataSetUpdateObject : public platform::TComponent {
 public:
  using platform::TComponent::TComponent;
  // The dataset lets go of the object.
  ~TArcaDataSetUpdateObject() override;

  TArcaDataSet* DataSet() const { return FDataSet; }
  // Only records the dataset; TArcaDataSet::SetUpdateObject keeps both sides in step.
  virtual void SetDataSet(TArcaDataSet* Value) { FDataSet = Value; }
  // The statement for the kind of update; parameters named after the fields take the delta's
  // values ("OLD_" and the name: the value before the change). Empty: none.
  virtual std::string GetSQL(platform::TUpdateKind UpdateKind) const = 0;

 private:
  TArcaDataSet* FDataSet = nullptr;
};

}  // namespace arca
