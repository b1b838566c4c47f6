/*
 * Works out where the program keeps its files and prepares those places at start-up.
 * CartelleInstallazione only computes paths from the environment, and InstallaDatiPredefiniti then
 * creates folders, writes the registry keys and copies the default data to those paths. The keys
 * and each data folder are tested separately, so whatever is still missing is supplied at a later
 * start.
 */
#include "app/settings/installation.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/rtl/sysutils.h"
#include "platform/win/durable_file.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTessaroKey = "\\SOFTWARE\\Norvel\\Tessaro";
constexpr const char* kNorvelKey = "\\SOFTWARE\\Norvel";
constexpr const char* kPenndraKey = "\\SOFTWARE\\Norvel\\Penndra";
// Documents open as RTF with the desktop's word processor, no conversion needed.
constexpr const char* kTipoWPPredefinito = "2";
constexpr const char* kHostGarante = "www.garanteprivacy.it";

// An unset variable and an empty one both come back as empty text, so callers treat them alike.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string XdgRoot(const char* variable, const char* homeRelative) {
  const std::string value = Environment(variable);
  // The XDG rules accept only absolute paths. With XDG_CACHE_HOME set to "tmp" the result is
  // $HOME/.cache.
  if (!value.empty() && value.front() == '/') return value;
  return Environment("HOME") + "/" + homeRelative;
}

std::string UserDocuments() {
  const std::string home = Environment("HOME");
  // xdg-user-dirs keeps the documents folder in user-dirs.dirs as XDG_DOCUMENTS_DIR.
  const std::string value = Environment("XDG_DOCUMENTS_DIR");
  if (!value.empty()) return value;
  // The Italian name wins when both folders exist. With neither, the path returned below may not
  // exist yet; MakeFolder creates it later.
  for (const char* name : {"Documenti", "Documents"})
    if (fs::is_directory(home + "/" + name)) return home + "/" + name;
  return home + "/Documenti";
}

void MakeFolder(const std::string& folder, fs::perms perms) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error)
    throw platform::Exception("Impossibile creare la cartella " + folder + ": " + error.message());
  // The permissions go to the last folder of the path only, not to parents created on the way, and
  // are applied also when the folder already existed.
  fs::permissions(folder, perms, error);
}

// Copies source to target when target does not exist, through a temporary sibling folder.
void CopyDefaultFolder(const std::string& source, const std::string& target) {
  // An existing target counts as installed whatever it contains, so the user's changes to
  // templates and archive survive. A source that is not supplied is skipped without an error.
  if (!fs::is_directory(source) || fs::exists(target)) return;
  // Being next to the target keeps it on the same file system, where a rename puts the complete
  // folder in place in one step.
  const std::string temporary = target + ".installazione";
  std::error_code error;
  // Clears what an interrupted copy may have left, so old and new files do not mix.
  fs::remove_all(temporary, error);
  fs::copy(source, temporary, fs::copy_options::recursive, error);
  if (!error) fs::rename(temporary, target, error);
  if (error) {
    fs::remove_all(temporary);
    throw platform::Exception("Impossibile installare " + target + ": " + error.message());
  }
  // The rename changes the parent folder's entries, so it is the parent that is synced.
  platform::SyncFolder(platform::FolderOf(target));
}

}  // namespace

TInstallazione CartelleInstallazione(const std::string& binFolder) {
  TInstallazione result;
  result.BinFolder = binFolder;
  result.ResourcesFolder = Environment("TESSARO_RESOURCES");
  // For a program in /usr/bin this gives /usr/share/tessaro.
  if (result.ResourcesFolder.empty())
    result.ResourcesFolder = fs::path(binFolder + "/../share/tessaro").lexically_normal();
  const std::string home = Environment("TESSARO_HOME");
  // Returns before the XDG variables are read, so they have no effect on these four folders when
  // TESSARO_HOME is set.
  if (!home.empty()) {
    result.ConfigFolder = home + "/config";
    result.DataFolder = home + "/data";
    result.CacheFolder = home + "/cache";
    result.DocumentsFolder = home + "/documenti";
    return result;
  }
  result.ConfigFolder = XdgRoot("XDG_CONFIG_HOME", ".config") + "/tessaro";
  result.DataFolder = XdgRoot("XDG_DATA_HOME", ".local/share") + "/tessaro";
  result.CacheFolder = XdgRoot("XDG_CACHE_HOME", ".cache") + "/tessaro";
  result.DocumentsFolder = UserDocuments() + "/Tessaro";
  return result;
}

void InstallaDatiPredefiniti(const TInstallazione& installazione, platform::IRegistry& registry) {
  const fs::perms owner = fs::perms::owner_all;
  MakeFolder(installazione.ConfigFolder, owner);
  MakeFolder(installazione.DataFolder, owner);
  const std::string testi = installazione.DataFolder + "/testi";
  if (!fs::exists(installazione.MachineRegistryFile())) {
    using platform::TRootKey;
    const auto write = [&](const char* key, const char* name, const std::string& value) {
      registry.WriteString(TRootKey::HKEY_LOCAL_MACHINE, key, name, value);
    };
    write(kTessaroKey, "BinPath", installazione.BinFolder);
    write(kTessaroKey, "TempPath", installazione.CacheFolder);
    // The folder named here is filled only by the copying loop below.
    write(kTessaroKey, "TestiPath", testi);
    write(kTessaroKey, "SystemPath", installazione.DataFolder + "/archivio");
    write(kTessaroKey, "DataPath", installazione.DocumentsFolder);
    write(kTessaroKey, "StampePath", installazione.DocumentsFolder + "/Stampe");
    write(kTessaroKey, "TipoWP", kTipoWPPredefinito);
    write(kTessaroKey, "Edizione", "");
    write(kTessaroKey, "HostSito", "");
    write(kTessaroKey, "HostGarante", kHostGarante);
    write(kNorvelKey, "CommonPath", installazione.DataFolder);
    write(kPenndraKey, "BinPath", "");
  }
  for (const char* folder : {"testi", "testiVelmaro", "archivio"})
    CopyDefaultFolder(installazione.ResourcesFolder + "/" + folder,
                      installazione.DataFolder + "/" + folder);
  const fs::perms documents = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
  // Creating Stampe also creates the documents folder above it, but owner access plus group
  // reading is set on Stampe alone.
  MakeFolder(installazione.DocumentsFolder + "/Stampe", documents);
}

}  // namespace tessaro
