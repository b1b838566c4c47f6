// The registry as the program sees it: keys of string values under two roots. Key paths are
// written with '\' ("\SOFTWARE\Norvel\Tessaro"); a leading or trailing '\' is ignored and names
// compare without regard to ASCII case, as on Windows.
#pragma once

#include <string>

namespace platform {

enum class TRootKey { HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER };

class IRegistry {
 public:
  virtual ~IRegistry() = default;

  virtual bool KeyExists(TRootKey root, const std::string& key) = 0;
  virtual bool ValueExists(TRootKey root, const std::string& key, const std::string& name) = 0;
  // An absent key or value reads as an empty text.
  virtual std::string ReadString(TRootKey root, const std::string& key,
                                 const std::string& name) = 0;
  // Creates the key (and nothing else) when it is missing.
  virtual void CreateKey(TRootKey root, const std::string& key) = 0;
  // Creates the key when it is missing and sets the value.
  virtual void WriteString(TRootKey root, const std::string& key, const std::string& name,
                           const std::string& value) = 0;
  // True when the root's store can be written by this user (for the machine root: the user is an
  // administrator).
  virtual bool CanWrite(TRootKey root) = 0;
};

}  // namespace platform
