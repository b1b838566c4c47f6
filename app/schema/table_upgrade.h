// Changes of existing tables: the table user version that records which data upgrades have run,
// and fields added to a table that lacks them.
#pragma once

#include <string>
#include <vector>

#include "dbengine/components/arca_session.h"
#include "dbengine/components/arca_table.h"

namespace tessaro {

// Stamps the table's user version (-1 keeps the current major or minor number) by altering it
// with unchanged fields and indexes and the common settings, then deletes the backups the
// alteration leaves. The component names a closed table. Raises the engine's error.
void RistrutturaTabella(arca::TArcaTable& table, int major, int minor);

// Adds to the table the fields of the lists it lacks, by name; types are "ftString", "ftBoolean",
// "ftSmallint", "ftInteger", "ftFloat", "ftBCD", "ftAutoInc", "ftDate", "ftTime", "ftDateTime",
// "ftBlob", "ftMemo", "ftFmtMemo" or "ftGraphic" (another text: the previous added field's type,
// text for the first), sizes integers as text. The table keeps version 1.0 and its backups only
// with keepBackups. Returns the error's message, empty on success; raises only when the table
// cannot be opened.
std::string AggiungiCampi(const std::string& database, const std::string& tableName,
                          const std::vector<std::string>& names,
                          const std::vector<std::string>& types,
                          const std::vector<std::string>& sizes, bool keepBackups,
                          arca::TArcaSession* session);

}  // namespace tessaro
