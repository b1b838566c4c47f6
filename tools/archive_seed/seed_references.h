// References between seed tables: "{TABLE: title}" names the row of TABLE whose title field holds
// that text, and stands for the row's key.
#pragma once

#include <vector>

#include "tools/archive_seed/seed_table.h"

namespace archive_seed {

// Replaces every reference by the key of the row it names: the number in an integer field, its
// decimal text in a text field. Throws SeedError, at the line of the reference, for a table that
// is not among tables or has no title or key field, for a title no row holds or several rows
// hold, and for a key that does not fit the field.
void ResolveReferences(std::vector<SeedTable>& tables);

}  // namespace archive_seed
