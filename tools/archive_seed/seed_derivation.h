// The values that a seed source leaves to be derived: the keys of rows that give none, a tree's
// parent keys and sibling positions, and a computed product.
#pragma once

#include <string>
#include <vector>

#include "tools/archive_seed/seed_header.h"
#include "tools/archive_seed/seed_rows.h"

namespace archive_seed {

// Keys are numbered in source order, a tree's level by level (its roots 1, 2, ... when no row
// gives a key): a row without a key takes one more than the highest key so far. A tree row's
// parent field takes its parent's key (0 for a root), its order field its 1-based position among
// its siblings. The product is set where both factors hold integers (a text factor in decimal)
// and is NULL otherwise. Throws SeedError for a key used twice or a product out of range.
void DeriveSeedValues(const SeedHeader& header, std::vector<ParsedRow>& rows,
                      const std::string& file);

}  // namespace archive_seed
