/*
 * Replaces files in one step and flushes files and folders to disk through POSIX calls. Failures
 * go through RaiseFileError, which reads errno, so the callers put errno back after cleanup calls
 * that may change it. WriteFileReplacing ends with SyncFolder, so that the rename itself reaches
 * the disk.
 */
#include "platform/win/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/rtl/sysutils.h"

namespace platform {

void RaiseFileError(const char* what, const std::string& path) {
  // Saved first, since building the message may change errno.
  const int error = errno;
  throw Exception(Format("%s %s: %s", what, path.c_str(), std::strerror(error)));
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseFileError("Impossibile aprire", path);
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  errno = error;
  if (result != 0) RaiseFileError("Impossibile scrivere su disco", path);
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void WriteFileReplacing(const std::string& path, std::string_view data, mode_t mode) {
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) RaiseFileError("Impossibile creare", temporary);
  bool written = ::fchmod(fd, mode) == 0;
  for (std::size_t done = 0; written && done < data.size();) {
    // write may take only part of the data: of 10 bytes it may store 4, and the next round then
    // offers the remaining 6.
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  written = written && ::fsync(fd) == 0;
  const int error = errno;
  written = ::close(fd) == 0 && written;
  // The rename runs only after a successful fsync; otherwise a crash could leave the target's name
  // on incomplete data.
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const int renameError = written ? errno : error;
    ::unlink(temporary.c_str());
    errno = renameError;
    RaiseFileError("Impossibile scrivere", path);
  }
  SyncFolder(FolderOf(path));
}

}  // namespace platform
