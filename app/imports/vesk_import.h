// Subjects from the files of the Vesk product: its "Modello 4" files (".VESK", fixed-width text
// records) and its "Modello Telematico" files (".VESKX", a ZIP archive holding a table SOGGETTI
// of the engine, in an older table version).
#pragma once

#include <string>

#include "dbengine/components/arca_table.h"

namespace tessaro {

// Appends the file's subjects to the target table; the extension, in any case, chooses the
// reader. When none was imported (or the extension is neither) shows "Il file selezionato non
// contiene dati relativi a soggetti". An archive is unpacked into a private folder below
// cTempPath, removed whatever happens; an archive with an entry name that is not a bare file name
// is refused before anything is extracted. A failure raises and leaves the target as it was.
// Returns the number of subjects imported.
int ImportaFileVesk(const std::string& fileName, arca::TArcaTable& target,
                    const std::string& cTempPath);

}  // namespace tessaro
