// The recent-files list: full file names, most recent first, stored as one text joined with
// CR LF.
#pragma once

#include <string>
#include <vector>

namespace tessaro {

class TRecentFiles {
 public:
  static constexpr size_t kCapacity = 10;

  // Splits the stored text at each CR LF; empty pieces are skipped.
  void SetText(const std::string& text);
  // The entries joined with CR LF, no separator after the last.
  std::string Text() const;

  // Puts the file at the top (once); the oldest entries beyond the capacity drop out.
  void Add(const std::string& fileName);
  void Remove(const std::string& fileName);

  const std::vector<std::string>& Items() const { return FItems; }

 private:
  std::vector<std::string> FItems;
};

}  // namespace tessaro
