// A table limited to the rows whose field holds a value (a record filter: the components answer no
// filter expressions).
#pragma once

#include <string>

#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace tessaro {

inline void FiltraCampo(platform::TDataSet& table, const std::string& field,
                        const std::string& value) {
  table.SetOnFilterRecord([field, value](platform::TDataSet* dataSet, bool& accept) {
    accept = dataSet->FieldByName(field)->AsString() == value;
  });
  table.SetFiltered(true);
}

}  // namespace tessaro
