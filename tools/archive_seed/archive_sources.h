// The seed sources of the archive database: one file per table in one folder.
#pragma once

#include <filesystem>
#include <vector>

#include "tools/archive_seed/seed_table.h"

namespace archive_seed {

// Reads every "*.txt" file of the folder, in file-name order, and resolves the references between
// them. Each file is named after its table in lower case ("rischi.txt" holds RISCHI). Throws
// SeedError for an unreadable or misnamed file and for every error of a source.
std::vector<SeedTable> ReadArchiveSources(const std::filesystem::path& folder);

}  // namespace archive_seed
