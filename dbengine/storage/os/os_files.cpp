/*
 * Carries out the engine's file operations with Linux system calls and reports failure through the
 * result plus a last error kept per thread, which OSErrorToEngineCode turns into an engine code.
 * Names to open, create, move or delete are first resolved to an existing file, ignoring ASCII
 * case in the last component. An opened or created file holds a share lock on a fixed byte range,
 * which later opens, moves and deletes test. Reads, writes and region locks then work on the
 * descriptor with explicit offsets. Installed hooks may refuse an operation beforehand and are
 * told of its success.
 */
#include "dbengine/storage/os/os_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "dbengine/storage/os/os_file_hooks.h"

namespace arca {

namespace {

// The system's last error per thread, as the engine's error mapping expects it.
thread_local int32_t LastOSError = 0;

// Records errorNumber as the last error; returns -1 for the wrappers' failure results.
int32_t Fail(int32_t errorNumber) {
  LastOSError = errorNumber;
  return -1;
}

// Must run before another call can change errno; callers that close a descriptor first save the
// error and pass it to Fail instead.
int32_t FailErrno() {
  return Fail(errno);
}

// The same for the wrappers that answer with a bool.
bool Refuse(int32_t errorNumber) {
  LastOSError = errorNumber;
  return false;
}

bool RefuseErrno() {
  return Refuse(errno);
}

// Folds A..Z only and does not depend on the locale, so names that differ in the case of accented
// letters stay different.
char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringAsciiCase(const char* first, const std::string& second) {
  size_t i = 0;
  for (; first[i] != '\0'; ++i) {
    if (i >= second.size() || AsciiLower(first[i]) != AsciiLower(second[i])) return false;
  }
  // The loop ends with first, so second must end there too: "ab" against "abc" stops at i = 2 and
  // gives false.
  return i == second.size();
}

// A strict order for sorting: folded bytes compare unsigned, a name goes before a longer one that
// it begins, and names equal but for case fall back to plain bytes, so "ABC" precedes "abc"
// whatever order the folder gives.
bool LessIgnoringAsciiCase(const std::string& first, const std::string& second) {
  const size_t n = std::min(first.size(), second.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char a = static_cast<unsigned char>(AsciiLower(first[i]));
    const unsigned char b = static_cast<unsigned char>(AsciiLower(second[i]));
    if (a != b) return a < b;
  }
  if (first.size() != second.size()) return first.size() < second.size();
  return first < second;
}

// '*' matches any run of characters, '?' exactly one; letters compare ignoring ASCII case.
bool MaskMatch(const std::string& pattern, const char* name) {
  size_t p = 0;
  size_t n = 0;
  const size_t nameLength = std::strlen(name);
  // The last '*' seen and the name position where its run ends for now; a mismatch goes back to
  // this star only, never to an earlier one.
  size_t starPattern = std::string::npos;
  size_t starName = 0;
  while (n < nameLength) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starName = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
      ++p;
      ++n;
    } else if (starPattern != std::string::npos) {
      // For "*.d" against "a.b.d" the first '.' matches, then 'd' meets 'b': the star takes one
      // character more and matching resumes at 'b', until the second '.' fits.
      p = starPattern + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars may match nothing, so "a*" accepts "a"; anything else left over means that the
  // name was too short.
  return p == pattern.size();
}

// The folder part of a path ("." when it has none) and the position of its last component.
std::string FolderOf(const std::string& path, size_t* nameStart = nullptr) {
  // "/data/t.dat" gives "/data" with the name at 6, "/t.dat" gives "/" with 1, and "t.dat" gives
  // "." with 0.
  const size_t slash = path.rfind('/');
  if (nameStart != nullptr) *nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes the creation, removal or renaming of the entry path of its folder durable. A failure here
// does not undo the operation, which has happened; it is left unreported and the last error kept.
void SyncFolder(const std::string& path) {
  const int saved = errno;
  const int32_t savedLast = LastOSError;
  OSSyncFolder(FolderOf(path));
  LastOSError = savedLast;
  errno = saved;
}

// The test hooks around a call (os_file_hooks.h). HookBefore gives 0 to go on or the error the call
// fails with.
int32_t HookBefore(TOSFileHooks* hooks, TOSFileOperation operation, const std::string* path,
                   const std::string* newPath = nullptr) {
  TOSFileCall call;
  call.Operation = operation;
  call.Path = path;
  call.NewPath = newPath;
  return hooks->Before(call);
}

void HookAfter(TOSFileHooks* hooks, TOSFileOperation operation, const std::string* path,
               int32_t handle = -1, const std::string* newPath = nullptr) {
  TOSFileCall call;
  call.Operation = operation;
  call.Path = path;
  call.NewPath = newPath;
  call.Handle = handle;
  hooks->After(call);
}

int32_t HookBefore(TOSFileHooks* hooks, TOSFileOperation operation, int32_t handle) {
  TOSFileCall call;
  call.Operation = operation;
  call.Handle = handle;
  return hooks->Before(call);
}

void HookAfter(TOSFileHooks* hooks, TOSFileOperation operation, int32_t handle) {
  TOSFileCall call;
  call.Operation = operation;
  call.Handle = handle;
  hooks->After(call);
}

// The hooks' view of a write of count bytes from buffer at position.
TOSFileCall WriteCall(int32_t handle, const void* buffer, int32_t count, int64_t position) {
  TOSFileCall call;
  call.Operation = TOSFileOperation::Write;
  call.Handle = handle;
  call.Buffer = buffer;
  call.Count = count;
  call.Position = position;
  return call;
}

// These locks belong to the open file description, not to the process: two opens of one file in a
// single process conflict, and closing one leaves the other's locks alone. The call does not wait;
// a conflict fails at once with EAGAIN or EACCES. The kernel wants l_pid to be 0, which the empty
// initialiser ensures.
bool SetLock(int fd, short type, int64_t offset, int64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// A write lock, or a read lock where the descriptor is open for reading only (EBADF).
bool SetWriteOrReadLock(int fd, int64_t offset, int64_t length) {
  if (SetLock(fd, F_WRLCK, offset, length)) return true;
  // A conflict must not fall through to the read lock, which could succeed beside other readers
  // and hide it.
  if (errno != EBADF) return false;
  return SetLock(fd, F_RDLCK, offset, length);
}

// Ordinary opens hold read locks on the same bytes and so coexist; an exclusive open through a
// writable descriptor takes a write lock, which conflicts with every other holder.
bool TakeShareLock(int fd, bool exclusive) {
  if (exclusive) return SetWriteOrReadLock(fd, OSShareLockOffset, OSShareLockLength);
  return SetLock(fd, F_RDLCK, OSShareLockOffset, OSShareLockLength);
}

void CloseKeepingErrno(int fd) {
  const int saved = errno;
  close(fd);
  errno = saved;
}

// Looks at the mode bits, not at what this process may do, so a file of mode 0444 counts as
// read-only even for root, while 0464 does not.
bool HasNoWriteBit(const struct stat& status) {
  return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// The status fields Mask asks for, of path (relative to Folder; a descriptor itself with
// AT_EMPTY_PATH in Flags). Asking for no time stamp keeps the next write of the file from taking
// a fine-grained one (multigrain time stamps): after a query of its times, every later write
// changes the inode's time stamps, and the file's syncs take markedly longer.
bool StatusWithoutTimes(int Folder, const char* Path, int Flags, unsigned Mask,
                        struct statx& Status) {
  if (statx(Folder, Path, Flags, Mask, &Status) != 0) return false;
  // statx can succeed without supplying every field asked for; the returned mask tells which ones
  // are valid, so a missing one is reported and not used.
  if ((Status.stx_mask & Mask) == Mask) return true;
  errno = EOPNOTSUPP;
  return false;
}

// Opens path with Flags, and without access-time updates where the caller may ask for that (it
// owns the file): with relative access times every read after a write would change the file's
// inode.
int OpenWithoutAccessTimes(const std::string& path, int Flags) {
  const int fd = open(path.c_str(), Flags | O_NOATIME);
  // The kernel refuses O_NOATIME with EPERM to a caller that neither owns the file nor is
  // privileged, so that error alone leads to a second try without it.
  return fd >= 0 || errno != EPERM ? fd : open(path.c_str(), Flags);
}

// A descriptor of path held for sole use while it is renamed or deleted: it carries the share
// byte's write lock. A file that cannot be opened for writing is opened for reading and only
// tested for other holders. -1 (errno set) when it cannot be opened or somebody has it open.
int OpenForSoleUse(const std::string& path) {
  // O_NOFOLLOW makes the open fail on a symbolic link, so the lock is taken on the file that the
  // name itself denotes, the one to be renamed or unlinked.
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd >= 0) {
    // Conflicts with the share lock held by opens through OSOpenFile and OSCreateFile, those of
    // this process included, and makes new ones fail while this descriptor stays open.
    if (SetLock(fd, F_WRLCK, OSShareLockOffset, OSShareLockLength)) return fd;
    CloseKeepingErrno(fd);
    return -1;
  }
  // With these errors the file may still be readable: no write permission, a read-only file system
  // or a running program. With others, such as ENOENT, opening for reading would fail as well.
  if (errno != EACCES && errno != EPERM && errno != EROFS && errno != ETXTBSY) return -1;
  fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return -1;
  // A descriptor open for reading cannot take a write lock, but it can ask whether one would be
  // granted; F_UNLCK in the answer means that nothing stands against it.
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = OSShareLockOffset;
  probe.l_len = OSShareLockLength;
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0) {
    CloseKeepingErrno(fd);
    return -1;
  }
  if (probe.l_type != F_UNLCK) {
    close(fd);
    errno = EWOULDBLOCK;
    return -1;
  }
  return fd;
}

// Copies the file open at source to a new file target (never replacing one), with its permission
// bits and times, and syncs it. On failure nothing is left at target.
bool CopyToNewFile(int source, const std::string& target) {
  struct stat status;
  if (fstat(source, &status) != 0) return false;
  // The mask keeps the permission bits of st_mode and drops the file type. O_EXCL makes an
  // existing target an error, so the unlink after a failure removes only the file created here.
  const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      status.st_mode & 07777);
  if (fd < 0) return false;
  bool ok = true;
  std::vector<char> buffer(65536);
  off_t position = 0;
  while (ok) {
    // Reads by explicit position, so the source descriptor's own offset is neither used nor moved.
    const ssize_t got = pread(source, buffer.data(), buffer.size(), position);
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (got == 0) break;
    ssize_t done = 0;
    while (done < got) {
      // A write may take less than it was given: if 4096 of 65536 bytes went out, done is 4096 and
      // the next write starts there.
      const ssize_t put = write(fd, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      done += put;
    }
    position += got;
  }
  if (ok) {
    // The times are set after the last write, which would renew the modification time, and before
    // fsync, so that they are synced with the data. Failing to set them does not fail the copy.
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    futimens(fd, times);
    ok = fsync(fd) == 0;
  }
  // Some file systems report a delayed write error only on close, so its result counts too.
  if (close(fd) != 0 && ok) ok = false;
  if (!ok) {
    const int saved = errno;
    unlink(target.c_str());
    errno = saved;
  }
  return ok;
}

// Renames without ever replacing an existing target.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  // The flag makes the test for a target and the rename one step, so a target that another process
  // creates in the meantime is not overwritten. EINVAL or ENOSYS leads to the fallback; other
  // errors are final.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system does not know the flag: a hard link fails on an existing target as well.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  // For a moment the file has both names. When the old one cannot be removed, the new one is taken
  // back, so the file keeps its old name alone.
  if (unlink(from.c_str()) != 0) {
    const int saved = errno;
    unlink(to.c_str());
    errno = saved;
    return false;
  }
  return true;
}

// Packs local time into the DOS layout: years since 1980 from bit 25, month from 21, day from 16,
// hour from 11, minute from 5 and halved seconds in the low five bits. 2024-03-05 14:30:21 packs
// 44, 3, 5, 14, 30 and 10, so odd seconds round down.
int32_t DosDateTime(time_t when) {
  struct tm local {};
  if (localtime_r(&when, &local) == nullptr) return 0;
  int year = local.tm_year + 1900;
  if (year < 1980) return (1 << 21) | (1 << 16);  // 1980-01-01 00:00:00
  // Seven bits hold 127 years after 1980, so later times are clamped to the end of 2107.
  if (year > 2107) {
    year = 2107;
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 59;
  }
  // Years from 2044 on set bit 31 and make the result negative, yet never -1, which OSFileAge
  // returns on failure: the low five bits reach 29 at most, even in a leap second.
  const uint32_t value =
      (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(local.tm_mon + 1) << 21) |
      (static_cast<uint32_t>(local.tm_mday) << 16) | (static_cast<uint32_t>(local.tm_hour) << 11) |
      (static_cast<uint32_t>(local.tm_min) << 5) |
      static_cast<uint32_t>(std::min(local.tm_sec, 59) / 2);
  return static_cast<int32_t>(value);
}

// The folder path of the private temporary folder, or empty when base cannot hold one.
std::string PrivateFolderIn(const std::string& base) {
  // base must not be empty because back() is called on it. For user ID 1000 and "/tmp" the names
  // tried are /tmp/arca-1000, then /tmp/arca-1000-1 up to /tmp/arca-1000-99.
  const std::string stem = base + (base.back() == '/' ? "" : "/") + "arca-" +
                           std::to_string(static_cast<unsigned long>(geteuid()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
    if (mkdir(path.c_str(), 0700) == 0) return path + "/";
    if (errno != EEXIST) return std::string();
    // An existing entry is reused only when it is a real folder (lstat does not follow links),
    // belongs to the effective user and is closed to group and others; otherwise the next suffix
    // is tried.
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
        status.st_uid == geteuid() && (status.st_mode & 077) == 0)
      return path + "/";
  }
  return std::string();
}

}  // namespace

// Successful calls do not clear this value, so it means something only right after a call on the
// same thread has reported failure.
int32_t OSGetLastError() {
  return LastOSError;
}

TEngineErrorCode OSErrorToEngineCode() {
  return OSErrorToEngineCode(LastOSError);
}

TEngineErrorCode OSErrorToEngineCode(int32_t errorNumber) {
  switch (errorNumber) {
    case ENOENT:
    case ENOTDIR:
      return ARCA_OSENOENT;
    case EMFILE:
    case ENFILE:
      return ARCA_OSEMFILE;
    // EWOULDBLOCK is the same number as EAGAIN on Linux, so a file in use and a refused region
    // lock both end up as access denied.
    case EACCES:
    case EPERM:
    case EWOULDBLOCK:
    case EEXIST:
    case EBUSY:
    case ETXTBSY:
    case EROFS:
    case EISDIR:
      return ARCA_OSEACCES;
    case EBADF:
      return ARCA_OSEBADF;
    case ENOMEM:
      return ARCA_OSENOMEM;
    case ENODEV:
    case ENXIO:
      return ARCA_OSENODEV;
    case EXDEV:
      return ARCA_OSENOTSAM;
    // ENOSPC, EIO and EINVAL end here among others; only OSGetLastError tells them apart.
    default:
      return ARCA_OSUNKNOWN;
  }
}

std::string OSGetCurrentDirectory() {
  std::vector<char> buffer(PATH_MAX + 1);
  if (getcwd(buffer.data(), buffer.size()) == nullptr) {
    FailErrno();
    return std::string();
  }
  return std::string(buffer.data());
}

std::string OSGetTempPath() {
  const char* variable = std::getenv("TMPDIR");
  // A relative TMPDIR is ignored, since its meaning would change with the current directory. If
  // the chosen base cannot hold a private folder, /tmp is tried before the result is left empty.
  std::string base = (variable != nullptr && variable[0] == '/') ? variable : "/tmp";
  std::string folder = PrivateFolderIn(base);
  if (folder.empty() && base != "/tmp") folder = PrivateFolderIn("/tmp");
  if (folder.empty()) FailErrno();
  return folder;
}

std::string OSGetComputerName() {
  // gethostname need not terminate a name that it cuts short; the zeroed last byte, kept out of
  // the length passed, does.
  char buffer[HOST_NAME_MAX + 1] = {};
  if (gethostname(buffer, sizeof(buffer) - 1) != 0) {
    FailErrno();
    return std::string();
  }
  return std::string(buffer).substr(0, 15);
}

int32_t OSGetProcessID() {
  return static_cast<int32_t>(getpid());
}

int32_t OSGetThreadID() {
  return static_cast<int32_t>(gettid());
}

// An exact match wins without a folder scan, and the folder part must always be exact. Among
// several matches the smallest in byte order is taken, whatever order readdir gives: with "T.DAT"
// and "t.dat" present, "T.Dat" finds "T.DAT". Without a match the name comes back unchanged, so
// that it can be created. errno is preserved.
std::string OSFindFileName(const std::string& name) {
  const int saved = errno;
  struct stat status;
  if (name.empty() || lstat(name.c_str(), &status) == 0 || errno != ENOENT) {
    errno = saved;
    return name;
  }
  size_t nameStart = 0;
  const std::string folder = FolderOf(name, &nameStart);
  const std::string last = name.substr(nameStart);
  std::string found;
  if (!last.empty()) {
    if (DIR* dir = opendir(folder.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        if (EqualIgnoringAsciiCase(entry->d_name, last) &&
            (found.empty() || std::strcmp(entry->d_name, found.c_str()) < 0))
          found = entry->d_name;
      }
      closedir(dir);
    }
  }
  errno = saved;
  return found.empty() ? name : name.substr(0, nameStart) + found;
}

// Has three results: 1, 0, or -1 when the file cannot be examined, so the value must not be tested
// as a plain bool.
int32_t OSFileIsReadOnly(const std::string& name) {
  struct stat status;
  if (stat(OSFindFileName(name).c_str(), &status) != 0) return Fail(ENOENT);
  return HasNoWriteBit(status) ? 1 : 0;
}

int32_t OSFileAge(const std::string& name) {
  struct stat status;
  if (stat(OSFindFileName(name).c_str(), &status) != 0) return FailErrno();
  if (S_ISDIR(status.st_mode)) return Fail(ENOENT);
  return DosDateTime(status.st_mtime);
}

// False for a folder as well as for a missing name, but only a failed query sets the last error.
bool OSFileExists(const std::string& name) {
  struct statx status;
  if (!StatusWithoutTimes(AT_FDCWD, OSFindFileName(name).c_str(), 0, STATX_TYPE, status))
    return RefuseErrno();
  return !S_ISDIR(status.stx_mode);
}

// Returns the descriptor as the handle, or -1. Reading and writing is tried first even for
// readOnly, because only a writable descriptor can carry write locks; readOnly merely permits the
// fallback to a reading one. temporary and hidden have no effect here.
int32_t OSOpenFile(const std::string& name, bool readOnly, bool exclusive, bool temporary,
                   bool hidden) {
  (void)temporary;
  (void)hidden;
  const std::string path = OSFindFileName(name);
  TOSFileHooks* const hooks = OSFileHooks();
  if (hooks != nullptr) [[unlikely]] {
    if (const int32_t error = HookBefore(hooks, TOSFileOperation::Open, &path)) return Fail(error);
  }
  // O_NONBLOCK keeps the open from waiting on anything that is not a regular file.
  int fd = OpenWithoutAccessTimes(path, O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (!readOnly || errno == ENOENT || errno == ENOTDIR) return FailErrno();
    fd = OpenWithoutAccessTimes(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return FailErrno();
  }
  struct stat status;
  if (fstat(fd, &status) != 0) {
    const int error = errno;
    close(fd);
    return Fail(error);
  }
  // The type is checked on the descriptor, so it is that of the file opened, not of whatever the
  // name leads to by now.
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    return Fail(S_ISDIR(status.st_mode) ? EISDIR : EACCES);
  }
  if (!TakeShareLock(fd, exclusive)) {
    // Both forms of a lock conflict become EWOULDBLOCK, so the last error tells a file in use from
    // a lack of permission.
    const int error = (errno == EACCES || errno == EAGAIN) ? EWOULDBLOCK : errno;
    close(fd);
    return Fail(error);
  }
  // Deleted between the open and the lock: the name no longer leads to this file.
  if (fstat(fd, &status) != 0 || status.st_nlink == 0) {
    close(fd);
    return Fail(ENOENT);
  }
  if (hooks != nullptr) [[unlikely]]
    HookAfter(hooks, TOSFileOperation::Open, &path, fd);
  return fd;
}

// Takes one of three ways, each returning a handle that holds the exclusive share lock: a
// temporary file must be new and is private to the user; a missing file is created and its folder
// synced; an existing one is emptied in place and keeps its permissions.
int32_t OSCreateFile(const std::string& name, bool temporary, bool hidden) {
  (void)hidden;
  const std::string path = OSFindFileName(name);
  TOSFileHooks* const hooks = OSFileHooks();
  if (hooks != nullptr) [[unlikely]] {
    if (const int32_t error = HookBefore(hooks, TOSFileOperation::Create, &path))
      return Fail(error);
  }
  if (temporary) {
    // A differing path means that a file exists under another spelling in case, which O_EXCL,
    // comparing exact names, would miss.
    if (path != name) return Fail(EEXIST);
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return FailErrno();
    if (!TakeShareLock(fd, /*exclusive=*/true)) {
      const int error = errno;
      close(fd);
      unlink(name.c_str());
      return Fail(error);
    }
    if (hooks != nullptr) [[unlikely]]
      HookAfter(hooks, TOSFileOperation::Create, &path, fd);
    return fd;
  }
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    if (!TakeShareLock(fd, /*exclusive=*/true)) {
      const int error = errno;
      close(fd);
      return Fail(error == EACCES || error == EAGAIN ? EWOULDBLOCK : error);
    }
    if (hooks != nullptr) [[unlikely]]
      HookAfter(hooks, TOSFileOperation::Create, &path, fd);
    SyncFolder(path);
    return fd;
  }
  if (errno != EEXIST) return FailErrno();
  // Replace the existing file: only when nobody has it open, and never one marked read-only.
  fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return FailErrno();
  struct stat status;
  // The file is emptied only after its type, its write bits and the share lock have passed, so a
  // refusal leaves the content untouched. For the same reason it is opened without O_TRUNC.
  int error = 0;
  if (fstat(fd, &status) != 0)
    error = errno;
  else if (S_ISDIR(status.st_mode))
    error = EISDIR;
  else if (!S_ISREG(status.st_mode) || HasNoWriteBit(status))
    error = EACCES;
  else if (!TakeShareLock(fd, /*exclusive=*/true))
    error = (errno == EACCES || errno == EAGAIN) ? EWOULDBLOCK : errno;
  else if (ftruncate(fd, 0) != 0)
    error = errno;
  if (error != 0) {
    close(fd);
    return Fail(error);
  }
  if (hooks != nullptr) [[unlikely]]
    HookAfter(hooks, TOSFileOperation::Create, &path, fd);
  // The folder entry existed before, so there is no folder change to sync.
  return fd;
}

bool OSSyncFolder(const std::string& folder) {
  TOSFileHooks* const hooks = OSFileHooks();
  if (hooks != nullptr) [[unlikely]] {
    if (const int32_t error = HookBefore(hooks, TOSFileOperation::FolderSync, &folder))
      return Refuse(error);
  }
  // Syncing a file need not make its name durable; that takes an fsync of the folder holding the
  // entry.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return RefuseErrno();
  if (fsync(fd) != 0) {
    const int error = errno;
    close(fd);
    return Refuse(error);
  }
  close(fd);
  if (hooks != nullptr) [[unlikely]]
    HookAfter(hooks, TOSFileOperation::FolderSync, &folder);
  return true;
}

// Closing also releases the share lock and the region locks held through the handle, unless the
// descriptor was duplicated.
bool OSCloseFile(int32_t handle) {
  return close(handle) == 0 || RefuseErrno();
}

bool OSDeleteFile(const std::string& name, bool syncFolder) {
  const std::string path = OSFindFileName(name);
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return RefuseErrno();
  if (S_ISDIR(status.st_mode)) return Refuse(EISDIR);
  TOSFileHooks* const hooks = OSFileHooks();
  if (hooks != nullptr) [[unlikely]] {
    if (const int32_t error = HookBefore(hooks, TOSFileOperation::Delete, &path))
      return Refuse(error);
  }
  if (S_ISREG(status.st_mode)) {
    // unlink asks for write permission on the folder only, so without this test a file marked
    // read-only would be removed.
    if (HasNoWriteBit(status)) return Refuse(EACCES);
    const int fd = OpenForSoleUse(path);
    if (fd < 0) return RefuseErrno();
    // The descriptor stays open across the unlink to keep the lock. An OSOpenFile that opened the
    // file before and locks it afterwards finds a link count of 0 and reports ENOENT.
    const bool removed = unlink(path.c_str()) == 0;
    const int error = errno;
    close(fd);
    if (!removed) return Refuse(error);
  } else if (unlink(path.c_str()) != 0) {
    return RefuseErrno();
  }
  if (hooks != nullptr) [[unlikely]]
    HookAfter(hooks, TOSFileOperation::Delete, &path);
  if (syncFolder) SyncFolder(path);
  return true;
}

bool OSMoveFile(const std::string& oldName, const std::string& newName) {
  const std::string from = OSFindFileName(oldName);
  struct stat status;
  if (lstat(from.c_str(), &status) != 0) return RefuseErrno();
  const std::string existing = OSFindFileName(newName);
  struct stat target;
  if (lstat(existing.c_str(), &target) == 0) {
    // Moving "t.dat" to "T.DAT" finds the file itself as the existing target; the same device and
    // inode show that it is no conflict, and the rename goes ahead.
    if (target.st_dev != status.st_dev || target.st_ino != status.st_ino) return Refuse(EEXIST);
    if (existing == newName) return true;  // the file already has that name
  }
  TOSFileHooks* const hooks = OSFileHooks();
  if (hooks != nullptr) [[unlikely]] {
    if (const int32_t error = HookBefore(hooks, TOSFileOperation::Move, &from, &newName))
      return Refuse(error);
  }
  int fd = -1;
  if (S_ISREG(status.st_mode)) {
    fd = OpenForSoleUse(from);
    if (fd < 0) return RefuseErrno();
  }
  bool moved = RenameNoReplace(from, newName);
  int error = errno;
  // A rename cannot cross file systems, so a regular file is copied through the descriptor already
  // held, and the original goes only once the copy is synced. Links and special files have no
  // descriptor here and are not copied.
  if (!moved && error == EXDEV && fd >= 0) {
    moved = CopyToNewFile(fd, newName);
    error = errno;
    if (moved && unlink(from.c_str()) != 0) {
      // Keep the original whole rather than leave two copies.
      error = errno;
      unlink(newName.c_str());
      moved = false;
    }
  }
  if (fd >= 0) close(fd);
  if (!moved) return Refuse(error);
  if (hooks != nullptr) [[unlikely]]
    HookAfter(hooks, TOSFileOperation::Move, &from, -1, &newName);
  SyncFolder(newName);
  if (FolderOf(from) != FolderOf(newName)) SyncFolder(from);
  return true;
}

// Makes a single attempt without waiting; retries are left to the caller.
bool OSLockFile(int32_t handle, int64_t offset, int64_t length) {
  return SetWriteOrReadLock(handle, offset, length) || RefuseErrno();
}

// Unlocking bytes that are not locked succeeds, and unlocking the middle of a locked range leaves
// both ends locked.
bool OSUnlockFile(int32_t handle, int64_t offset, int64_t length) {
  return SetLock(handle, F_UNLCK, offset, length) || RefuseErrno();
}

// Asks as a writer, so that read locks count as well; locks held through this same handle do not.
// False means held or a failed query, and only the latter sets the last error.
bool OSRegionFree(int32_t handle, int64_t offset, int64_t length) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = offset;
  probe.l_len = length;
  if (fcntl(handle, F_OFD_GETLK, &probe) != 0) return RefuseErrno();
  return probe.l_type == F_UNLCK;
}

// Returns less than count only at the end of the file: 10 bytes asked for at position 96 of a
// 100-byte file give 4. An error gives -1 even when some bytes have already arrived.
int32_t OSReadFile(int32_t handle, void* buffer, int32_t count, int64_t position) {
  if (count < 0) return Fail(EINVAL);
  char* target = static_cast<char*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const ssize_t got =
        pread(handle, target + done, static_cast<size_t>(count - done), position + done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return FailErrno();
    }
    if (got == 0) break;
    done += static_cast<int32_t>(got);
  }
  return done;
}

// A short write continues where it stopped, so success returns the full count. After -1 the first
// part of the data may already be in the file.
int32_t OSWriteFile(int32_t handle, const void* buffer, int32_t count, int64_t position) {
  if (count < 0) return Fail(EINVAL);
  TOSFileHooks* const hooks = OSFileHooks();
  if (hooks != nullptr) [[unlikely]] {
    if (const int32_t error = hooks->Before(WriteCall(handle, buffer, count, position)))
      return Fail(error);
  }
  const char* source = static_cast<const char*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const ssize_t put =
        pwrite(handle, source + done, static_cast<size_t>(count - done), position + done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return FailErrno();
    }
    done += static_cast<int32_t>(put);
  }
  if (hooks != nullptr) [[unlikely]]
    hooks->After(WriteCall(handle, buffer, count, position));
  return done;
}

// A size beyond the current end extends the file with zero bytes.
bool OSTruncateFile(int32_t handle, int64_t size) {
  TOSFileHooks* const hooks = OSFileHooks();
  if (hooks == nullptr) [[likely]]
    return ftruncate(handle, size) == 0 || RefuseErrno();
  TOSFileCall call;
  call.Operation = TOSFileOperation::Truncate;
  call.Handle = handle;
  call.Size = size;
  if (const int32_t error = hooks->Before(call)) return Refuse(error);
  if (ftruncate(handle, size) != 0) return RefuseErrno();
  hooks->After(call);
  return true;
}

// fdatasync covers the data and what is needed to read it back, such as a new size, but may leave
// out time stamps.
bool OSFlushFile(int32_t handle) {
  TOSFileHooks* const hooks = OSFileHooks();
  if (hooks == nullptr) [[likely]]
    return fdatasync(handle) == 0 || RefuseErrno();
  if (const int32_t error = HookBefore(hooks, TOSFileOperation::Sync, handle)) return Refuse(error);
  if (fdatasync(handle) != 0) return RefuseErrno();
  HookAfter(hooks, TOSFileOperation::Sync, handle);
  return true;
}

// Only starts writing out the dirty pages of the whole file (length 0 means up to its end). It
// makes nothing durable, so OSFlushFile is still needed; its result is ignored.
void OSStartFlushFile(int32_t handle) {
  sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE);
}

int64_t OSGetFileSize(int32_t handle) {
  struct statx status;
  if (!StatusWithoutTimes(handle, "", AT_EMPTY_PATH, STATX_SIZE, status)) return FailErrno();
  return static_cast<int64_t>(status.stx_size);
}

// Size and link count come from one query; a file deleted while open fails with ENOENT although
// its handle still works.
int64_t OSGetLinkedFileSize(int32_t handle) {
  struct statx status;
  if (!StatusWithoutTimes(handle, "", AT_EMPTY_PATH, STATX_SIZE | STATX_NLINK, status))
    return FailErrno();
  return status.stx_nlink > 0 ? static_cast<int64_t>(status.stx_size) : Fail(ENOENT);
}

// Uses the name exactly as given, without the search that ignores case.
int64_t OSGetFileSize(const std::string& name) {
  struct statx status;
  if (!StatusWithoutTimes(AT_FDCWD, name.c_str(), 0, STATX_SIZE, status)) return FailErrno();
  return static_cast<int64_t>(status.stx_size);
}

void OSListFiles(std::vector<std::string>& list, const std::string& mask, bool withExtension) {
  list.clear();
  size_t nameStart = 0;
  const std::string folder = FolderOf(mask, &nameStart);
  const std::string pattern = mask.substr(nameStart);
  if (pattern.empty()) return;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    FailErrno();
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (!MaskMatch(pattern, entry->d_name)) continue;
    struct stat status;
    // This query follows links: a link to a file is listed, one to a folder or to nothing is not.
    if (fstatat(dirfd(dir), entry->d_name, &status, 0) != 0 || S_ISDIR(status.st_mode)) continue;
    list.emplace_back(entry->d_name);
  }
  closedir(dir);
  // Sorting comes before the extensions are cut, so full names decide: "a-b.dat" precedes "a.dat"
  // because '-' sorts before '.', although "a" alone would come first.
  std::sort(list.begin(), list.end(), LessIgnoringAsciiCase);
  if (!withExtension) {
    for (std::string& name : list) {
      // Only the last extension goes: "a.b.dat" becomes "a.b". Names that differ in nothing but
      // the extension turn into duplicates, which stay in the list.
      const size_t dot = name.rfind('.');
      if (dot != std::string::npos) name.erase(dot);
    }
  }
}

}  // namespace arca
