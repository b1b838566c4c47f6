/*
 * Holds a file lock for the object's life, so that starting programs can tell whether others are
 * running. The constructor prepares the folder, tries for the exclusive lock, cleans up if it gets
 * it, and then settles on the shared lock.
 */
#include "app/settings/work_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/shared/file_routines.h"
#include "platform/rtl/sysutils.h"
#include "platform/win/durable_file.h"

namespace tessaro {
namespace {

// The open marks of practice files (app/main/practice_lock.h), free once no program runs.
constexpr const char* kOpenMarks = ".aperta-";

bool IsWorkFolderName(const std::string& name) {
  return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

int DeleteLeftFolders(const std::string& tempPath) {
  // Folders are collected first and deleted after the directory is closed, so the deletions do not
  // disturb the reading.
  std::vector<std::string> folders;
  {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(tempPath.c_str()), ::closedir);
    if (!dir) return 0;
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (IsWorkFolderName(name)) folders.push_back(tempPath + "/" + name);
      if (name.starts_with(kOpenMarks)) ::unlink((tempPath + "/" + name).c_str());
    }
  }
  for (const std::string& folder : folders) EliminaCartella(folder);
  return int(folders.size());
}

}  // namespace

TCartelleLavoro::TCartelleLavoro(const std::string& tempPath) {
  std::error_code error;
  // The call answers true only when it made a folder, so an existing one keeps its permissions.
  if (std::filesystem::create_directories(tempPath, error))
    std::filesystem::permissions(tempPath, std::filesystem::perms::owner_all, error);
  if (error)
    throw platform::Exception("Impossibile creare la cartella " + tempPath + ": " +
                              error.message());
  const std::string lock = tempPath + "/.istanze";
  // O_CLOEXEC keeps a program started from this one from inheriting the descriptor, which would
  // prolong the lock.
  FFd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (FFd < 0) platform::RaiseFileError("Impossibile aprire", lock);
  if (::flock(FFd, LOCK_EX | LOCK_NB) == 0) FEliminate = DeleteLeftFolders(tempPath);
  // This waits while another starting program holds the exclusive lock for its cleaning. On
  // failure the descriptor is closed here, because a constructor that throws gets no destructor
  // call.
  if (::flock(FFd, LOCK_SH) != 0) {
    ::close(FFd);
    platform::RaiseFileError("Impossibile bloccare", lock);
  }
}

TCartelleLavoro::~TCartelleLavoro() {
  ::close(FFd);
}

}  // namespace tessaro
