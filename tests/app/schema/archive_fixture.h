// Fixture of the tests on real tables: the engine instance initialised, a temporary folder with
// the archive database built from the shipped sources in "archivio" (cSystemPath), the work root
// "temp" (cTempPath) and a practice folder "pratica". The archive is built once per test program
// and copied into each test's folder.
#pragma once

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "app/settings/settings_globals.h"
#include "dbengine/components/arca_engine.h"
#include "dbengine/components/arca_table.h"
#include "platform/data/field.h"
#include "tools/archive_seed/archive_sources.h"
#include "tools/archive_seed/archive_writer.h"

namespace tessaro {

// Copies the archive built from the shipped sources into the folder (the engine must be active).
inline void CopiaArchivio(const std::string& target) {
  static QTemporaryDir built;
  static const bool written = [] {
    archive_seed::WriteArchiveTables(archive_seed::ReadArchiveSources(TESSARO_ARCHIVE_SOURCES),
                                     built.path().toStdString());
    return true;
  }();
  (void)written;
  const QDir source(built.path());
  for (const QString& name : source.entryList(QDir::Files))
    if (!name.startsWith("arca."))
      QFile::copy(source.filePath(name), QString::fromStdString(target) + "/" + name);
}

class ArchiveTest : public ::testing::Test {
 protected:
  ArchiveTest() {
    arca::InitializeEngineInstance();
    for (const char* folder : {"archivio", "temp", "pratica"}) QDir(FRoot.path()).mkpath(folder);
    cSystemPath = Path("archivio");
    cTempPath = Path("temp");
    CopiaArchivio(cSystemPath);
  }
  ~ArchiveTest() override {
    arca::FinalizeEngineInstance();
    CancellaImpostazioni();
  }

  std::string Path(const std::string& name) const {
    return FRoot.filePath(QString::fromStdString(name)).toStdString();
  }

  // A closed table component on the default session.
  static std::unique_ptr<arca::TArcaTable> Table(const std::string& folder,
                                                 const std::string& name) {
    auto table = std::make_unique<arca::TArcaTable>();
    table->SetDatabaseName(folder);
    table->SetTableName(name);
    return table;
  }

  // The field's text in every row, in the order of the open index.
  static std::vector<std::string> Column(arca::TArcaTable& table, const std::string& field) {
    std::vector<std::string> values;
    for (table.First(); !table.Eof(); table.Next())
      values.push_back(table.FieldByName(field)->AsString());
    table.First();
    return values;
  }

  QTemporaryDir FRoot;
};

}  // namespace tessaro
