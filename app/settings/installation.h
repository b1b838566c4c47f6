// The installation on Linux: the registry files point at XDG folders, and the default data
// (templates, archive database) are copied from the program's installed resources at the first
// start and never overwritten afterwards.
//
// Folders, each with "tessaro" below it: configuration in $XDG_CONFIG_HOME (the two registry
// files), data in $XDG_DATA_HOME ("testi", "testiVelmaro", "archivio"), work folders in
// $XDG_CACHE_HOME; practices and documents in the user's documents folder + "/Tessaro". When
// TESSARO_HOME is set, the four roots are its subfolders "config", "data", "cache" and
// "documenti" (tests and trial runs keep to their own folder). The installed resources are
// $TESSARO_RESOURCES, else the program folder + "/../share/tessaro".
#pragma once

#include <string>

#include "platform/win/registry.h"

namespace tessaro {

struct TInstallazione {
  std::string BinFolder;
  std::string ResourcesFolder;
  std::string ConfigFolder;
  std::string DataFolder;
  std::string CacheFolder;
  std::string DocumentsFolder;

  std::string MachineRegistryFile() const { return ConfigFolder + "/machine.reg"; }
  std::string UserRegistryFile() const { return ConfigFolder + "/user.reg"; }
};

// The folders for a program installed in binFolder, from the environment.
TInstallazione CartelleInstallazione(const std::string& binFolder);

// First start: when the machine registry file does not exist yet, writes the machine keys that
// point at the folders; copies each folder of default data that does not exist yet (through a
// temporary folder renamed into place, so an interrupted copy is done again next time). A machine
// file that exists is left alone, also when it lacks the keys. Raises Exception on failure.
void InstallaDatiPredefiniti(const TInstallazione& installazione, platform::IRegistry& registry);

}  // namespace tessaro
