// Usage: archive_build SOURCES_FOLDER OUTPUT_FOLDER
// Reads the archive database's seed sources and writes their tables into OUTPUT/archivio, built in
// a sibling folder and renamed into place, so an interrupted build leaves no half archive.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "dbengine/components/arca_engine.h"
#include "tools/archive_seed/archive_sources.h"
#include "tools/archive_seed/archive_writer.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 3) {
    std::fprintf(stderr, "usage: archive_build SOURCES_FOLDER OUTPUT_FOLDER\n");
    return 2;
  }
  const fs::path target = fs::path(argv[2]) / "archivio";
  const fs::path building = fs::path(argv[2]) / "archivio.building";
  try {
    const auto tables = archive_seed::ReadArchiveSources(argv[1]);
    fs::remove_all(building);
    fs::create_directories(building);
    arca::InitializeEngineInstance();
    archive_seed::WriteArchiveTables(tables, building.string());
    arca::FinalizeEngineInstance();
    // The lock file and the empty commit journal are the engine's own: none ships.
    fs::remove(building / "arca.lck");
    fs::remove(building / "arca.jnl");
    fs::remove_all(target);
    fs::rename(building, target);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "archive_build: %s\n", error.what());
    return 1;
  }
  return 0;
}
