// Writes the seed tables as engine tables into one folder through the table component: each table
// with its fields and indexes, the common settings of the practice tables and its user version,
// and its rows in source order with their keys as given.
#pragma once

#include <string>
#include <vector>

#include "tools/archive_seed/seed_table.h"

namespace archive_seed {

// The folder must exist and hold none of the tables. Needs the engine instance initialised; uses
// the default session. Throws SeedError for a value the table cannot take and lets the engine's
// errors through.
void WriteArchiveTables(const std::vector<SeedTable>& tables, const std::string& folder);

}  // namespace archive_seed
