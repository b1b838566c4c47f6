/*
 * Finds a field by exact name with a linear scan; its position also selects the value in a row.
 */
#include "tools/archive_seed/seed_table.h"

#include <stdexcept>

namespace archive_seed {

int32_t TableLayout::FieldIndex(std::string_view name) const {
  for (size_t i = 0; i < Fields.size(); ++i)
    if (Fields[i].Name == name) return static_cast<int32_t>(i);
  return -1;
}

const Value& SeedTable::ValueOf(const SeedRow& row, std::string_view field) const {
  const int32_t index = Layout.FieldIndex(field);
  if (index < 0) throw std::out_of_range(Layout.Name + " has no field " + std::string(field));
  // at() throws std::out_of_range too when the row holds no value at that position.
  return row.Values.at(static_cast<size_t>(index));
}

}  // namespace archive_seed
