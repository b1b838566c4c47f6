/*
 * Converts between the stored text and an ordered list, in which names are compared exactly, so
 * two spellings of one path count as two entries.
 */
#include "app/main/recent_files.h"

#include <algorithm>

namespace tessaro {

void TRecentFiles::SetText(const std::string& text) {
  FItems.clear();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find("\r\n", start);
    // The last piece has no CR LF after it; the next start then lies past the text and ends the
    // loop.
    if (end == std::string::npos) end = text.size();
    if (end > start && FItems.size() < kCapacity) FItems.push_back(text.substr(start, end - start));
    start = end + 2;
  }
}

std::string TRecentFiles::Text() const {
  std::string text;
  for (const std::string& item : FItems) {
    if (!text.empty()) text += "\r\n";
    text += item;
  }
  return text;
}

void TRecentFiles::Add(const std::string& fileName) {
  // Removing first keeps the name from appearing twice.
  Remove(fileName);
  FItems.insert(FItems.begin(), fileName);
  if (FItems.size() > kCapacity) FItems.resize(kCapacity);
}

void TRecentFiles::Remove(const std::string& fileName) {
  std::erase(FItems, fileName);
}

}  // namespace tessaro
