// The work folder of the operations that build a new table beside an old one, and the swap that
// puts the new table in the old one's place.
#include <algorithm>
#include <string>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/file_swap.h"
#include "dbengine/storage/io/file_registry.h"

namespace arca {

namespace {

// The path of the work folder of the in-memory database.
constexpr std::string_view kMemoryWorkPath = "Temp";
// The name under which the session's private folder is opened as a work folder.
constexpr std::string_view kPrivateWorkName = "Work";

}  // namespace

TDataDirectory* TDataCursor::OpenWorkDirectory() {
  TDataSession& session = FDataDirectory->DataSession();
  if (FDataDirectory->InMemory())
    return OpenDataDirectory(session, FDataDirectory->Name(), kMemoryWorkPath, false, false, true);
  if (DataEngine().TempTablesInDataDirectory())
    return OpenDataDirectory(session, FDataDirectory->Name(), FDataDirectory->Directory(), false,
                             false, false);
  return OpenDataDirectory(session, kPrivateWorkName, session.PrivateDirectory(), false, false,
                           false);
}

void TDataCursor::SwapInWorkTable(TDataDirectory& Home, const std::string& TableName,
                                  TDataDirectory& WorkDirectory, const std::string& WorkTableName,
                                  bool KeepBackups) {
  TDataDirectory& home = Home;
  TDataEngine& engine = Home.DataEngine();
  const bool inMemory = home.InMemory();
  home.CheckNotReadOnly(TableName);

  // A free name of the home folder for the files that leave: the old table's (without backups)
  // or the old backups'. Every step up to the removals only renames, so a failure before them
  // puts every file back; the removals come last.
  const std::string& dataExtension = engine.DataExtension();
  const std::string free = home.GetTempDataTableName();
  const std::string stem =
      free.substr(0, free.size() - std::min(free.size(), dataExtension.size()));
  std::string aside = stem;
  for (int32_t k = 1;
       home.DataTableExists(aside, false, false) || home.DataTableExists(aside, false, true); ++k)
    aside = stem + "_" + std::to_string(k);

  const std::string& workFolder = WorkDirectory.Directory();
  const std::string& homeFolder = home.Directory();
  std::vector<TFileSwapStep> steps;
  std::vector<std::string> removals;
  const std::pair<const std::string*, const std::string*> kinds[] = {
      {&engine.DataExtension(), &engine.DataBackupExtension()},
      {&engine.IndexExtension(), &engine.IndexBackupExtension()},
      {&engine.BlobExtension(), &engine.BlobBackupExtension()}};
  auto exists = [&](const std::string& Name) { return FileExists(engine, Name, inMemory, false); };
  for (const auto& [extension, backupExtension] : kinds) {
    const std::string current = homeFolder + TableName + *extension;
    const std::string backup = homeFolder + TableName + *backupExtension;
    const std::string parked = homeFolder + aside + *extension;
    if (KeepBackups) {
      if (exists(backup)) {
        steps.push_back({backup, parked});
        removals.push_back(parked);
      }
      if (exists(current)) steps.push_back({current, backup});
    } else if (exists(current)) {
      steps.push_back({current, parked});
      removals.push_back(parked);
    }
  }
  for (const auto& kind : kinds) {
    const std::string built = workFolder + WorkTableName + *kind.first;
    if (exists(built)) steps.push_back({built, homeFolder + TableName + *kind.first});
  }
  for (const std::string& removal : removals) steps.push_back({"", removal});
  SwapFiles(home, steps);
}

}  // namespace arca
