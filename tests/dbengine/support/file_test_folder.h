// A fresh folder for one test's files, removed with everything in it when the test ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace arca {

class TFileTestFolder {
 public:
  // A new folder "arca-files-XXXXXX" inside base ($TMPDIR or /tmp when base is empty).
  explicit TFileTestFolder(const std::string& base = std::string()) {
    std::string root = base;
    if (root.empty()) {
      const char* variable = getenv("TMPDIR");
      root = (variable != nullptr && variable[0] == '/') ? variable : "/tmp";
    }
    std::string pattern = root + "/arca-files-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) FPath = pattern;
  }
  ~TFileTestFolder() {
    if (FPath.empty()) return;
    std::error_code ignored;
    // Make read-only entries removable before removing them.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(FPath, ignored))
      std::filesystem::permissions(
          entry.path(), std::filesystem::perms::owner_all,
          std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ignored);
    std::filesystem::remove_all(FPath, ignored);
  }
  TFileTestFolder(const TFileTestFolder&) = delete;
  TFileTestFolder& operator=(const TFileTestFolder&) = delete;

  bool Valid() const { return !FPath.empty(); }
  const std::string& Path() const { return FPath; }
  // The full name of an entry of the folder.
  std::string operator/(const std::string& name) const { return FPath + "/" + name; }

 private:
  std::string FPath;
};

}  // namespace arca
