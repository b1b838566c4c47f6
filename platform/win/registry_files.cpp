/*
 * Answers registry calls from two files, one for each side of the root test in PathOf. Each
 * operation loads the whole file into a TRegistryFile; the two that change something edit that
 * copy in memory and save it back to the same path. Only the two paths are kept between calls.
 */
#include "platform/win/registry_files.h"

#include <unistd.h>

#include "platform/win/durable_file.h"
#include "platform/win/registry_file.h"

namespace platform {

TRegistryFiles::TRegistryFiles(std::string machineFile, std::string userFile)
    : FMachineFile(std::move(machineFile)), FUserFile(std::move(userFile)) {}

const std::string& TRegistryFiles::PathOf(TRootKey root) const {
  // Any root other than HKEY_LOCAL_MACHINE falls to the user's file.
  return root == TRootKey::HKEY_LOCAL_MACHINE ? FMachineFile : FUserFile;
}

bool TRegistryFiles::KeyExists(TRootKey root, const std::string& key) {
  return TRegistryFile::Load(PathOf(root)).KeyExists(key);
}

bool TRegistryFiles::ValueExists(TRootKey root, const std::string& key, const std::string& name) {
  return TRegistryFile::Load(PathOf(root)).Value(key, name) != nullptr;
}

std::string TRegistryFiles::ReadString(TRootKey root, const std::string& key,
                                       const std::string& name) {
  const TRegistryFile file = TRegistryFile::Load(PathOf(root));
  const std::string* value = file.Value(key, name);
  // A missing value reads as an empty string, just like a stored empty one; ValueExists tells them
  // apart.
  return value != nullptr ? *value : std::string();
}

void TRegistryFiles::CreateKey(TRootKey root, const std::string& key) {
  TRegistryFile file = TRegistryFile::Load(PathOf(root));
  // An existing key returns before Save, so the file is not rewritten.
  if (file.KeyExists(key)) return;
  file.CreateKey(key);
  file.Save(PathOf(root), root == TRootKey::HKEY_LOCAL_MACHINE ? 0644 : 0600);
}

void TRegistryFiles::WriteString(TRootKey root, const std::string& key, const std::string& name,
                                 const std::string& value) {
  TRegistryFile file = TRegistryFile::Load(PathOf(root));
  file.SetValue(key, name, value);
  file.Save(PathOf(root), root == TRootKey::HKEY_LOCAL_MACHINE ? 0644 : 0600);
}

bool TRegistryFiles::CanWrite(TRootKey root) {
  // A save renames a new file into the folder, so the folder must be writable as well.
  const std::string& path = PathOf(root);
  if (::access(FolderOf(path).c_str(), W_OK) != 0) return false;
  // A missing file passes, since the save creates it.
  return ::access(path.c_str(), F_OK) != 0 || ::access(path.c_str(), W_OK) == 0;
}

}  // namespace platform
