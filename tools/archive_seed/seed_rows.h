// The rows section of a seed source, read into rows that hold the values written, the field
// defaults and the group values; the derived values are filled in afterwards (seed_derivation.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/archive_seed/seed_header.h"
#include "tools/archive_seed/seed_lines.h"
#include "tools/archive_seed/seed_table.h"

namespace archive_seed {

struct ParsedRow {
  SeedRow Row;
  int32_t Parent = -1;  // position of the parent row of a tree, -1 for a root
};

// Reads lines[first] to the end. Throws SeedError for a line that fits no row syntax, a field the
// table lacks or one given twice, a value its field cannot take, or a derived field written out.
std::vector<ParsedRow> ParseSeedRows(const std::vector<SourceLine>& lines, size_t first,
                                     const SeedHeader& header, const std::string& file);

}  // namespace archive_seed
