// The imports' target: a new practice's subjects table, open, with one nameless subject that was
// there before any import; import files written into the test's folder; recorded dialogs.
#pragma once

#include <QFile>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/schema/practice_schema.h"
#include "tests/app/schema/archive_fixture.h"
#include "tests/platform/ui/dialogs_recorder.h"

namespace tessaro {

// Writes the bytes into the file; its path.
inline std::string Write(const std::string& path, const QByteArray& bytes) {
  QFile file(QString::fromStdString(path));
  EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path;
  file.write(bytes);
  return path;
}

class SubjectsImportTest : public ArchiveTest {
 protected:
  SubjectsImportTest() {
    CreaDatabasePratica(Folder);
    Soggetti = Table(Folder, "SOGGETTI");
    Soggetti->Open();
    Soggetti->Append();
    Soggetti->Post();
  }

  // The fields of the subject of that name.
  std::vector<std::string> Row(const std::string& name, std::initializer_list<const char*> fields) {
    EXPECT_TRUE(Soggetti->Locate("RAGIONESOCIALE", platform::TVariant(name), {})) << name;
    std::vector<std::string> row;
    for (const char* field : fields) row.push_back(Soggetti->FieldByName(field)->AsString());
    return row;
  }

  const std::string Folder = Path("pratica");
  std::unique_ptr<arca::TArcaTable> Soggetti;
  platform::TDialogsRecorder Dialogs;
};

}  // namespace tessaro
