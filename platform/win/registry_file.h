// One registry root kept as an INI-style text file of our own:
//   [SOFTWARE\Norvel\Tessaro]
//   BinPath=/usr/lib/tessaro
// A value is the rest of its line after the first '=', taken verbatim (no quotes, no lists, no
// trimming); only '\', CR and LF are written as "\\", "\r" and "\n" so that a value stays on one
// line. Lines starting with ';' or '#' and lines without '=' are ignored.
#pragma once

#include <sys/types.h>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class TRegistryFile {
 public:
  // Reads the file; a missing file is an empty registry. Raises Exception when it cannot be read.
  static TRegistryFile Load(const std::string& path);
  // Writes the whole file through a temporary file renamed over it.
  void Save(const std::string& path, mode_t mode) const;

  std::string Text() const;
  static TRegistryFile Parse(const std::string& text);

  bool KeyExists(const std::string& key) const;
  // Null when the key or the value is absent.
  const std::string* Value(const std::string& key, const std::string& name) const;
  void CreateKey(const std::string& key);
  void SetValue(const std::string& key, const std::string& name, const std::string& value);

 private:
  struct TKey {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Values;
  };
  TKey* FindKey(const std::string& key);
  const TKey* FindKey(const std::string& key) const;

  std::vector<TKey> FKeys;
};

}  // namespace platform
