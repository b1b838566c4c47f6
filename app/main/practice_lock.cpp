/*
 * Turns a practice file's path into a lock file name and holds an flock on that file through an
 * open descriptor, so the lock lasts as long as the descriptor.
 */
#include "app/main/practice_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "platform/win/durable_file.h"

namespace tessaro {
namespace {

// FNV-1a: the same digest in every program and build.
uint64_t Digest(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
  return hash;
}

}  // namespace

std::string TBloccoPratica::NomeBlocco(const std::string& tempPath, const std::string& fileName) {
  std::error_code error;
  // Resolves links and relative parts, so two spellings of one path give the same lock; the file
  // need not exist.
  std::string path = std::filesystem::weakly_canonical(fileName, error).string();
  if (error) path = std::filesystem::absolute(fileName).lexically_normal().string();
  // Sixteen hexadecimal digits and the final zero.
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016" PRIx64, Digest(path));
  return tempPath + "/.aperta-" + digest;
}

std::unique_ptr<TBloccoPratica> TBloccoPratica::Prendi(const std::string& tempPath,
                                                       const std::string& fileName) {
  const std::string name = NomeBlocco(tempPath, fileName);
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) platform::RaiseFileError("Impossibile aprire", name);
  // The lock belongs to this open, so a second window of the same process is refused too.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<TBloccoPratica>(new TBloccoPratica(fd));
}

TBloccoPratica::~TBloccoPratica() {
  ::close(FFd);
}

}  // namespace tessaro
