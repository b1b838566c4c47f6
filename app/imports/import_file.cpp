#include "app/imports/import_file.h"

#include <QString>

#include "app/imports/vesk_import.h"

namespace tessaro {

void ImportaFileSoggetti(const std::string& fileName, arca::TArcaTable& target,
                         const std::string& cTempPath) {
  const QString extension = QString::fromStdString(fileName).section('.', -1).toUpper();
  if (extension == "VESK" || extension == "VESKX") ImportaFileVesk(fileName, target, cTempPath);
}

}  // namespace tessaro
