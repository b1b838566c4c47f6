// The header of a seed source: the table's layout and the rules that derive row values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/archive_seed/seed_lines.h"
#include "tools/archive_seed/seed_table.h"

namespace archive_seed {

struct SeedHeader {
  TableLayout Layout;
  int32_t Key = -1;         // the auto-increment field, numbered when a row gives no value
  int32_t TreeParent = -1;  // tree tables: the field that holds the parent's key (0 for a root)
  int32_t TreeOrder = -1;   // tree tables: the field that holds the position among siblings
  int32_t Title = -1;       // the field that short rows give and references name
  int32_t Product = -1;     // a field computed as the product of two others
  int32_t ProductLeft = -1;
  int32_t ProductRight = -1;
};

// Reads the header from lines[0] up to the line "rows"; returns the position after that line.
// Throws SeedError for an unknown directive, a malformed or inconsistent declaration, or a
// missing "table" or "rows" line.
size_t ParseSeedHeader(const std::vector<SourceLine>& lines, const std::string& file,
                       SeedHeader& header);

}  // namespace archive_seed
