// The registry kept in two files of our own: HKEY_LOCAL_MACHINE in the installation's
// configuration file, HKEY_CURRENT_USER in the user's. Every call reads the file afresh, so
// another process's writes are seen; every write rewrites the file through a temporary file.
#pragma once

#include <string>

#include "platform/win/registry.h"

namespace platform {

class TRegistryFiles : public IRegistry {
 public:
  TRegistryFiles(std::string machineFile, std::string userFile);

  bool KeyExists(TRootKey root, const std::string& key) override;
  bool ValueExists(TRootKey root, const std::string& key, const std::string& name) override;
  std::string ReadString(TRootKey root, const std::string& key, const std::string& name) override;
  void CreateKey(TRootKey root, const std::string& key) override;
  void WriteString(TRootKey root, const std::string& key, const std::string& name,
                   const std::string& value) override;
  // The file's folder is writable and so is the file, when it exists.
  bool CanWrite(TRootKey root) override;

 private:
  const std::string& PathOf(TRootKey root) const;

  std::string FMachineFile;
  std::string FUserFile;
};

}  // namespace platform
