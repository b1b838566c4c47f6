/*
 * Unpacks a practice archive into a fresh numbered work folder and packs such a folder back into
 * one archive file. Opening checks each entry name before creating the file for it. Saving builds
 * the whole archive beside the target and swaps it in by renaming, after the previous file has
 * been kept as a backup. Both operations set the process's working folder back to the program
 * folder when they end, also when they raise.
 */
#include "app/files/practice_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/ui/hour_glass.h"
#include "platform/win/durable_file.h"
#include "platform/zip/zip_archive.h"

namespace tessaro {
namespace {

using platform::RaiseFileError;

// Sets the working folder back to the program folder when the routine ends.
class TBinPathRestore {
 public:
  explicit TBinPathRestore(const std::string& binPath) : FBinPath(binPath) {}
  // A program folder that vanished leaves the working folder where it is.
  ~TBinPathRestore() {
    if (!FBinPath.empty() && ::chdir(FBinPath.c_str()) != 0) return;
  }

 private:
  // Held by reference, so the string must outlive this object; both users pass a member of their
  // caller's settings.
  const std::string& FBinPath;
};

// Owns one file descriptor. Close is also called directly where its result matters, since the
// destructor discards it. Setting Fd to -1 makes a second Close harmless: it cannot hit a number
// the system has since reused.
struct TDescriptor {
  explicit TDescriptor(int fd) : Fd(fd) {}
  ~TDescriptor() { Close(); }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  bool Close() {
    const bool closed = Fd < 0 || ::close(Fd) == 0;
    Fd = -1;
    return closed;
  }
  int Fd;
};

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// An entry is one file of the folder: no folder part ('/' or '\\', so no absolute path), no "."
// or "..".
bool IsBareFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

// mkdir both tests and claims the name in one step, so two processes cannot get the same folder.
// If 1 and 2 exist, the result ends in "/3"; an error other than an existing name stops the loop.
std::string CreateWorkFolder(const std::string& tempPath) {
  for (int n = 1;; ++n) {
    const std::string folder = tempPath + "/" + std::to_string(n);
    if (::mkdir(folder.c_str(), 0700) == 0) return folder;
    if (errno != EEXIST) RaiseFileError("Impossibile creare la cartella", folder);
  }
}

void Unpack(const std::string& fileName, const std::string& folder) {
  const platform::TZipReader archive(fileName);
  const TDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.Fd < 0) RaiseFileError("Impossibile aprire la cartella", folder);
  for (int64_t i = 0; i < archive.Count(); ++i) {
    const std::string name = archive.Name(i);
    if (!IsBareFileName(name))
      throw platform::EZipError(platform::Format(
          "L'archivio %s contiene un nome di file non valido: %s", fileName.c_str(), name.c_str()));
    // Created relative to the open folder. O_EXCL makes a name that occurs twice in the archive
    // fail instead of overwriting the first file.
    TDescriptor file(::openat(folderFd.Fd, name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.Fd < 0) RaiseFileError("Impossibile creare", folder + "/" + name);
    archive.ExtractTo(i, file.Fd);
    // A write error may be reported only at close, so the result is checked.
    if (!file.Close()) RaiseFileError("Impossibile scrivere", folder + "/" + name);
  }
}

// The names of the ordinary files directly in the folder, sorted.
std::vector<std::string> FolderFiles(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) RaiseFileError("Impossibile leggere la cartella", folder);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    struct stat info {};
    const std::string path = folder + "/" + entry->d_name;
    // lstat does not follow links, so symbolic links are left out, as are subfolders.
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.push_back(entry->d_name);
  }
  // readdir gives no defined order; sorting makes the order of the archive's entries repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// The mode for the new file: the previous file's, else what the user's file-creation mask gives.
mode_t NewFileMode(const std::string& fileName) {
  struct stat info {};
  // Keeps the permission bits and drops the file type.
  if (::stat(fileName.c_str(), &info) == 0) return info.st_mode & 07777;
  // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Keeps the previous file under the backup name while the file name still holds it: a hard link
// where the file system has them, else a rename (the name is then briefly absent).
void KeepBackup(const std::string& fileName) {
  const std::string backup = NomeBackupPratica(fileName);
  // link fails if the backup name is taken, so the older backup goes first; its absence is normal.
  if (::unlink(backup.c_str()) != 0 && errno != ENOENT)
    RaiseFileError("Impossibile eliminare", backup);
  if (::link(fileName.c_str(), backup.c_str()) == 0) return;
  if (::rename(fileName.c_str(), backup.c_str()) != 0)
    RaiseFileError("Impossibile rinominare", fileName);
}

}  // namespace

// Length decides, not the dot: "Alfa.json" becomes "Alfa.j~so", and a name under three characters
// just gains "~".
std::string NomeBackupPratica(const std::string& fileName) {
  if (fileName.size() < 3) return fileName + "~";
  const std::string extension = fileName.substr(fileName.size() - 3);
  return fileName.substr(0, fileName.size() - 3) + "~" + extension.substr(0, 2);
}

std::string ApriFilePratica(const TPracticeFolders& folders, const std::string& fileName,
                            std::string* workFolder) {
  const TBinPathRestore restore(folders.cBinPath);
  const std::string folder = CreateWorkFolder(folders.cTempPath);
  if (workFolder != nullptr) *workFolder = folder;
  if (!FileExists(fileName)) return folder;
  const platform::THourGlass hourGlass;
  Unpack(fileName, folder);
  return folder;
}

void SalvaFilePratica(const TPracticeFolders& folders, const std::string& workFolder,
                      const std::string& fileName) {
  const TBinPathRestore restore(folders.cBinPath);
  const platform::THourGlass hourGlass;
  const mode_t mode = NewFileMode(fileName);
  // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole name is taken.
  const std::string base = fileName.substr(fileName.rfind('/') + 1);
  // It must be in the target's folder, because rename replaces a file atomically only within one
  // file system. "/dati/Alfa.TQ5" gives "/dati/.Alfa.TQ5." plus six characters that mkostemp fills
  // in.
  std::string temporary = platform::FolderOf(fileName) + "/." + base + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) RaiseFileError("Impossibile creare", temporary);
  ::close(fd);
  try {
    platform::TZipWriter archive(temporary);
    for (const std::string& name : FolderFiles(workFolder))
      archive.AddFile(name, workFolder + "/" + name);
    archive.Close();
    // mkostemp creates the file as 0600, so the intended mode is set explicitly.
    if (::chmod(temporary.c_str(), mode) != 0) RaiseFileError("Impossibile impostare", temporary);
    // The contents must reach the disk before the rename, or a crash could leave the name on an
    // incomplete archive.
    platform::SyncFile(temporary);
    if (FileExists(fileName)) KeepBackup(fileName);
    if (::rename(temporary.c_str(), fileName.c_str()) != 0)
      RaiseFileError("Impossibile rinominare", temporary);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  // Makes the renames themselves durable. It follows the try block because the temporary name no
  // longer exists by then.
  platform::SyncFolder(platform::FolderOf(fileName));
}

}  // namespace tessaro
