/*
 * Routes a file to its importer by the text after the last dot, compared in upper case. The tests
 * exclude each other, so at most one importer runs, and an exception it raises passes to the
 * caller.
 */
#include "app/imports/import_file.h"

#include <QString>

#include "app/imports/importa_txt_form.h"
#include "app/imports/importa_xls_form.h"
#include "app/imports/vesk_import.h"

namespace tessaro {

void ImportaFileSoggetti(const std::string& fileName, arca::TArcaTable& target,
                         const std::string& cTempPath, const std::string& cSystemPath) {
  const QString extension = QString::fromStdString(fileName).section('.', -1).toUpper();
  if (extension == "TXT" || extension == "CSV") ImportaFileTXT(fileName, target, cSystemPath);
  if (extension == "XLS" || extension == "XLSX") ImportaFileXLS(fileName, target);
  if (extension == "VESK" || extension == "VESKX") ImportaFileVesk(fileName, target, cTempPath);
}

}  // namespace tessaro
