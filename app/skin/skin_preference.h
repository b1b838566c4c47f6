// The skin preference kept in the archive database: USESKIN of the first row of IMPOSTAZIONI.
#pragma once

#include <string>

namespace tessaro {

// Opens IMPOSTAZIONI in the archive folder (default session, no index, shared, no upgrade) and
// reads USESKIN of its first row as a flag (false for an empty table or field). Raises the
// engine's error when the table cannot be opened.
bool LeggiUseSkin(const std::string& systemPath);

}  // namespace tessaro
