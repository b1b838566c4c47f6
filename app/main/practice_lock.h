// The mark that a practice file is open in a window of a running program: an exclusive lock on
// the file cTempPath + "/.aperta-" + a digest of the practice file's full path, held while the
// object lives. Another window, of this program or of another one, cannot take it meanwhile.
#pragma once

#include <memory>
#include <string>

namespace tessaro {

class TBloccoPratica {
 public:
  // The lock, or null when a window holds it already. Raises Exception when the lock file cannot
  // be opened.
  static std::unique_ptr<TBloccoPratica> Prendi(const std::string& tempPath,
                                                const std::string& fileName);
  ~TBloccoPratica();
  TBloccoPratica(const TBloccoPratica&) = delete;
  TBloccoPratica& operator=(const TBloccoPratica&) = delete;

  // The lock file's name for a practice file.
  static std::string NomeBlocco(const std::string& tempPath, const std::string& fileName);

 private:
  explicit TBloccoPratica(int fd) : FFd(fd) {}
  int FFd;
};

}  // namespace tessaro
