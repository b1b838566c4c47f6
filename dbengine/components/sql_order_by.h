// The ORDER BY of a statement's text, read as the data framework reads it to give a query its
// default order: only the statement's own ORDER BY (the last one outside parentheses) counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace arca {

struct TOrderByColumn {
  // The column's name (of a qualified name the part after the last dot), or its 1-based number
  // in the result (Name empty).
  std::string Name;
  int32_t Number = 0;
  bool Descending = false;
};

struct TOrderByColumns {
  std::vector<TOrderByColumn> Columns;
  bool CaseInsensitive = false;  // NOCASE
};

// False without an ORDER BY, or with an item that is neither a column name nor a number.
bool ParseOrderByColumns(const std::string& Text, TOrderByColumns& Result);

}  // namespace arca
