// The importer of a file of subjects, chosen by its extension.
#pragma once

#include <string>

#include "dbengine/components/arca_table.h"

namespace tessaro {

// Appends the file's subjects to the target table, the extension (any case) choosing the
// importer: ".TXT" and ".CSV" the text-file wizard (its settings file in cSystemPath), ".XLS" and
// ".XLSX" the Excel import, ".VESK" and ".VESKX" the Vesk import (its temporary files in
// cTempPath); any other extension imports nothing. A file that cannot be read raises; an import
// that fails or is cancelled leaves the target as it was.
void ImportaFileSoggetti(const std::string& fileName, arca::TArcaTable& target,
                         const std::string& cTempPath, const std::string& cSystemPath);

}  // namespace tessaro
