// The importer of a file of subjects, chosen by its extension.
#pragma once

#include <string>

#include "dbengine/components/arca_table.h"

namespace tessaro {

// Appends the file's subjects to the target table: ".VESK" and ".VESKX" (any case) through the
// Vesk import; any other extension imports nothing. cTempPath holds the import's temporary files.
void ImportaFileSoggetti(const std::string& fileName, arca::TArcaTable& target,
                         const std::string& cTempPath);

}  // namespace tessaro
