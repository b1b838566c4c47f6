// Reads one seed source (the format is described in resources/archive/README.md) into its table.
#pragma once

#include <string>
#include <string_view>

#include "tools/archive_seed/seed_table.h"

namespace archive_seed {

// text is the source's contents, file its name for messages. The result holds every derived
// value; references to other tables stay unresolved (ResolveReferences). Throws SeedError.
SeedTable ParseSeedTable(std::string_view text, const std::string& file);

}  // namespace archive_seed
