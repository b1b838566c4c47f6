// The practice database: the 17 tables of a practice, each with its fields, indexes and starting
// rows, created in one folder of table files. RISCHI takes the layout of the archive's RISCHI in
// cSystemPath with the integer ID inserted as its fifth field.
#pragma once

#include <array>
#include <string>

#include "dbengine/components/arca_session.h"

namespace tessaro {

// The practice tables in the order of their creation.
inline constexpr std::array<const char*, 17> kTabellePratica = {
    "DATI",         "SOGGETTI",     "LUOGHI",       "SOFTWARE",    "HARDWARE", "BANCHEDATI",
    "RISCHI",       "FORMAZIONE",   "IDSOFTWARE",   "IDSOGGETTI",  "IDLUOGHI", "IDHARDWARE",
    "IDFORMAZIONE", "IDHARDWARESW", "IDBANCHEDATI", "SCADENZARIO", "MULTIPLI"};

// Creates every table of an empty practice in the folder, in a session "Session_RoutFile" whose
// private folder is cTempPath (closed and freed in every case). Raises the engine's error; the
// tables created before the failing one stay.
void CreaDatabasePratica(const std::string& folder);

// Creates one practice table (a name of kTabellePratica) in the folder through the session and
// appends its starting rows.
void CreaTabellaPratica(const std::string& folder, arca::TArcaSession& session,
                        const std::string& tableName);

// Creates a table with the layout of SOGGETTI under the given name (SOGGETTI, MULTIPLI).
void CreaTabellaSOGGETTI(const std::string& folder, arca::TArcaSession& session,
                         const std::string& tableName);

}  // namespace tessaro
