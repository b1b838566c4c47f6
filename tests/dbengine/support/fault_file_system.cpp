/*
 * Tracks changes to one folder's files so that a chosen one can fail and unsynced ones can be
 * rolled back. Before counts an operation, returns the error it must fail with or 0, and saves the
 * bytes about to be lost. After notes what the finished operation did to names and files, and
 * drops records that a sync made durable. Crash undoes the remaining records on the real folder
 * and leaves the object dead until Reset. One mutex guards the counts and records; the private
 * helpers that use them expect it to be held already.
 */
#include "tests/dbengine/support/fault_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace arca::test_support {

namespace {

// Gives the direct parent: "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".".
std::string FolderOf(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : Path.substr(0, slash);
}

std::string NameOf(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// Loops because pread may return fewer bytes than asked; at the end of the file or on an error the
// result is cut to what was read. It calls the system directly, since the engine's file layer
// would call the hooks and lock FMutex again.
std::vector<uint8_t> ReadRange(int Fd, int64_t Offset, int64_t Count) {
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(Count, 0)));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = pread(Fd, bytes.data() + done, bytes.size() - done,
                              static_cast<off_t>(Offset + static_cast<int64_t>(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

void WriteRange(int Fd, int64_t Offset, const uint8_t* Bytes, size_t Count) {
  size_t done = 0;
  while (done < Count) {
    const ssize_t put = pwrite(Fd, Bytes + done, Count - done,
                               static_cast<off_t>(Offset + static_cast<int64_t>(done)));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
}

int64_t SizeOf(int Fd) {
  struct stat status;
  return fstat(Fd, &status) == 0 ? static_cast<int64_t>(status.st_size) : 0;
}

}  // namespace

// The folder is known by device and inode, so different spellings of its path match. Calls are not
// passed on to the previous hooks, which are kept only to be put back.
TFaultFileSystem::TFaultFileSystem(const std::string& Folder) {
  struct stat status;
  if (stat(Folder.c_str(), &status) == 0) FFolder = {status.st_dev, status.st_ino};
  FPrevious = OSSetFileHooks(this);
}

TFaultFileSystem::~TFaultFileSystem() {
  OSSetFileHooks(FPrevious);
}

int64_t TFaultFileSystem::Count(TOSFileOperation Kind) const {
  std::lock_guard<std::mutex> guard(FMutex);
  return FCounts[static_cast<size_t>(Kind)];
}

int64_t TFaultFileSystem::Changes() const {
  std::lock_guard<std::mutex> guard(FMutex);
  return FChanges;
}

std::string TFaultFileSystem::Describe(int64_t N) const {
  std::lock_guard<std::mutex> guard(FMutex);
  return N >= 0 && N < static_cast<int64_t>(FDescriptions.size())
             ? FDescriptions[static_cast<size_t>(N)]
             : std::string();
}

// Pending pre-images, entry changes and the dead state stay, so counting can restart without
// losing what a crash must undo.
void TFaultFileSystem::ResetCounts() {
  std::lock_guard<std::mutex> guard(FMutex);
  FDescriptions.clear();
  FCounts.fill(0);
  FChanges = 0;
  FFailAt = -1;
  FCrashAt = -1;
}

void TFaultFileSystem::FailChange(int64_t N, int32_t Error) {
  std::lock_guard<std::mutex> guard(FMutex);
  FFailAnyChange = true;
  // Stored as an absolute number: with 3 changes counted, N = 1 gives 4, so the next change passes
  // and the one after it fails. FailNth shares this field, so arming one replaces the other.
  FFailAt = FChanges + N;
  FFailError = Error;
  FFailureInjected = false;
}

void TFaultFileSystem::FailNth(TOSFileOperation Kind, int64_t N, int32_t Error) {
  std::lock_guard<std::mutex> guard(FMutex);
  FFailAnyChange = false;
  FFailKind = Kind;
  FFailAt = FCounts[static_cast<size_t>(Kind)] + N;
  FFailError = Error;
  FFailureInjected = false;
}

bool TFaultFileSystem::FailureInjected() const {
  std::lock_guard<std::mutex> guard(FMutex);
  return FFailureInjected;
}

void TFaultFileSystem::CrashAtChange(int64_t N) {
  std::lock_guard<std::mutex> guard(FMutex);
  FCrashAt = FChanges + N;
}

bool TFaultFileSystem::Dead() const {
  std::lock_guard<std::mutex> guard(FMutex);
  return FDead;
}

// Contents are restored before names, because each state's Path is the file's current name;
// undoing a rename first would leave that path pointing nowhere.
void TFaultFileSystem::Crash(int32_t TornPrefix) {
  std::lock_guard<std::mutex> guard(FMutex);
  // The last unsynced operation, when it is a write, may be torn.
  const TPreImage* torn = nullptr;
  // FFiles is ordered by file identity, not time, so the newest operation is found by its sequence
  // number.
  for (const auto& [id, state] : FFiles)
    for (const TPreImage& image : state.Unsynced)
      if (torn == nullptr || image.Sequence > torn->Sequence) torn = &image;
  // A truncation has no New bytes, so nothing is torn when it came last. The same goes for a
  // one-byte write, as at least the last byte must be lost.
  if (TornPrefix < 0 || (torn != nullptr && torn->New.size() < 2)) torn = nullptr;
  for (const auto& [id, state] : FFiles) {
    if (state.Unsynced.empty()) continue;
    const int fd = open(state.Path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    // Newest first, as each pre-image describes the file just before its own operation. Take
    // "bbbbbbbb", a write of "QQQQ" at 6, then a cut to 3: undoing the cut puts back 7 bytes at 3
    // and size 10, undoing the write puts back "bb" at 6 and size 8.
    for (auto image = state.Unsynced.rbegin(); image != state.Unsynced.rend(); ++image) {
      WriteRange(fd, image->Offset, image->Old.data(), image->Old.size());
      if (ftruncate(fd, image->OldSize) != 0) break;
    }
    for (const TPreImage& image : state.Unsynced) {
      if (&image != torn) continue;
      // Follows this file's undo, so the prefix lands on restored contents. Of "123456", a
      // TornPrefix of 3 keeps "123" and one of 10 keeps 5 bytes.
      const size_t prefix = std::min(static_cast<size_t>(TornPrefix), image.New.size() - 1);
      WriteRange(fd, image.Offset, image.New.data(), prefix);
    }
    close(fd);
  }
  // A file created as A and renamed to B must be moved back to A before undoing the create can
  // unlink A.
  for (auto change = FEntryChanges.rbegin(); change != FEntryChanges.rend(); ++change) {
    switch (change->Kind) {
      case TOSFileOperation::Create:
        unlink(change->Path.c_str());
        break;
      case TOSFileOperation::Move:
        rename(change->NewPath.c_str(), change->Path.c_str());
        break;
      case TOSFileOperation::Delete: {
        const int fd =
            open(change->Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, change->Mode);
        if (fd >= 0) {
          WriteRange(fd, 0, change->Content.data(), change->Content.size());
          close(fd);
        }
        break;
      }
      default:
        break;
    }
  }
  FFiles.clear();
  FEntryChanges.clear();
  FDeleting.clear();
  FDead = true;
}

// Nothing is restored on disk: what was pending counts as durable from here on.
void TFaultFileSystem::Reset() {
  std::lock_guard<std::mutex> guard(FMutex);
  FDescriptions.clear();
  FCounts.fill(0);
  FChanges = 0;
  FFailAt = -1;
  FFailureInjected = false;
  FCrashAt = -1;
  FDead = false;
  FFiles.clear();
  FEntryChanges.clear();
  FDeleting.clear();
}

// Only the parent is looked up, so the file itself need not exist yet. A file in a subfolder does
// not match.
bool TFaultFileSystem::InFolder(const std::string& Path) const {
  struct stat status;
  return stat(FolderOf(Path).c_str(), &status) == 0 &&
         TFileID{status.st_dev, status.st_ino} == FFolder;
}

bool TFaultFileSystem::IsFolder(const std::string& Path) const {
  struct stat status;
  return stat(Path.c_str(), &status) == 0 && TFileID{status.st_dev, status.st_ino} == FFolder;
}

TFaultFileSystem::TFileState* TFaultFileSystem::FileOf(int32_t Handle, TFileID* ID) {
  struct stat status;
  if (fstat(Handle, &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  const TFileID id{status.st_dev, status.st_ino};
  if (ID != nullptr) *ID = id;
  const auto known = FFiles.find(id);
  if (known != FFiles.end()) return &known->second;
  // A file opened before these hooks saw it: its name from the descriptor.
  char link[PATH_MAX + 1];
  // Linux shows each open descriptor as a link to its file. readlink adds no terminating zero, so
  // the path is built from the returned length.
  const std::string fdPath = "/proc/self/fd/" + std::to_string(Handle);
  const ssize_t length = readlink(fdPath.c_str(), link, PATH_MAX);
  if (length <= 0) return nullptr;
  const std::string path(link, static_cast<size_t>(length));
  if (!InFolder(path)) return nullptr;
  TFileState& state = FFiles[id];
  state.Path = path;
  return &state;
}

// A dead object refuses the operation uncounted. Otherwise counting comes first, so a failed
// operation has a number and description too. The crash point wins when it and the armed failure
// fall on the same change.
int32_t TFaultFileSystem::CountChange(TOSFileOperation Kind, std::string Description) {
  if (FDead) return EIO;
  FDescriptions.push_back(std::move(Description));
  const int64_t change = FChanges++;
  const int64_t ofKind = FCounts[static_cast<size_t>(Kind)]++;
  if (FCrashAt >= 0 && change >= FCrashAt) {
    FDead = true;
    return EIO;
  }
  if (FFailAt >= 0 && !FFailureInjected &&
      (FFailAnyChange ? change == FFailAt : (Kind == FFailKind && ofKind == FFailAt))) {
    FFailureInjected = true;
    return FFailError;
  }
  return 0;
}

// Does in memory what Crash does on disk, without a torn write: starts from the present contents
// and undoes the unsynced changes, newest first.
std::vector<uint8_t> TFaultFileSystem::DurableContents(const std::string& Path,
                                                       const TFileID& ID) const {
  std::vector<uint8_t> bytes;
  const int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  bytes = ReadRange(fd, 0, SizeOf(fd));
  close(fd);
  const auto known = FFiles.find(ID);
  if (known == FFiles.end()) return bytes;
  for (auto image = known->second.Unsynced.rbegin(); image != known->second.Unsynced.rend();
       ++image) {
    const size_t end = static_cast<size_t>(image->Offset) + image->Old.size();
    // After a cut the contents may end before the range to put back: with 3 bytes left, an Old of
    // 7 bytes at 3 needs 10.
    if (bytes.size() < end) bytes.resize(end);
    std::copy(image->Old.begin(), image->Old.end(), bytes.begin() + image->Offset);
    bytes.resize(static_cast<size_t>(image->OldSize));
  }
  return bytes;
}

// Must run before the operation, while the old bytes are still there. A write of 4 bytes at 6 in
// an 8-byte file saves 2 bytes and the size 8; going back to that size removes the rest.
void TFaultFileSystem::RecordPreImage(TFileState& State, int32_t Handle, int64_t Offset,
                                      int64_t Count, const void* New) {
  TPreImage image;
  image.Sequence = ++FSequence;
  image.OldSize = SizeOf(Handle);
  image.Offset = std::min(Offset, image.OldSize);
  image.Old =
      ReadRange(Handle, image.Offset, std::min(Offset + Count, image.OldSize) - image.Offset);
  // For a write past the end the clamped offset is wrong for a torn prefix, so the real one is
  // kept. Old is empty then, so this misplaces nothing.
  if (New != nullptr) {
    image.Offset = Offset;
    const auto* bytes = static_cast<const uint8_t*>(New);
    image.New.assign(bytes, bytes + Count);
  }
  State.Unsynced.push_back(std::move(image));
}

int32_t TFaultFileSystem::Before(const TOSFileCall& Call) {
  std::lock_guard<std::mutex> guard(FMutex);
  switch (Call.Operation) {
    // An open gets no change number, and only the dead state makes it fail here.
    case TOSFileOperation::Open:
      if (!InFolder(*Call.Path)) return 0;
      ++FCounts[static_cast<size_t>(TOSFileOperation::Open)];
      return FDead ? EIO : 0;
    case TOSFileOperation::Create: {
      if (!InFolder(*Call.Path)) return 0;
      if (const int32_t error = CountChange(Call.Operation, "create " + NameOf(*Call.Path)))
        return error;
      // An existing file is emptied: its whole contents are the pre-image.
      struct stat status;
      if (lstat(Call.Path->c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        const int fd = open(Call.Path->c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
          // This entry also tells After that the file existed, so a crash restores its contents
          // instead of unlinking it.
          TFileState& state = FFiles[{status.st_dev, status.st_ino}];
          state.Path = *Call.Path;
          RecordPreImage(state, fd, 0, SizeOf(fd), nullptr);
          close(fd);
        }
      }
      return 0;
    }
    case TOSFileOperation::Write:
    case TOSFileOperation::Truncate:
    case TOSFileOperation::Sync: {
      TFileState* state = FileOf(Call.Handle);
      if (state == nullptr) return 0;
      std::string description = NameOf(state->Path);
      if (Call.Operation == TOSFileOperation::Write)
        description = "write " + description + " " + std::to_string(Call.Position) + "+" +
                      std::to_string(Call.Count);
      else if (Call.Operation == TOSFileOperation::Truncate)
        description = "truncate " + description + " " + std::to_string(Call.Size);
      else
        description = "sync " + description;
      if (const int32_t error = CountChange(Call.Operation, std::move(description))) return error;
      if (Call.Operation == TOSFileOperation::Write) {
        RecordPreImage(*state, Call.Handle, Call.Position, Call.Count, Call.Buffer);
      } else if (Call.Operation == TOSFileOperation::Truncate) {
        const int64_t size = SizeOf(Call.Handle);
        // A shrinking cut saves the tail it removes. Growth loses no bytes, so an empty pre-image
        // records just the old size.
        if (Call.Size < size)
          RecordPreImage(*state, Call.Handle, Call.Size, size - Call.Size, nullptr);
        else
          RecordPreImage(*state, Call.Handle, size, 0, nullptr);
      }
      return 0;
    }
    case TOSFileOperation::FolderSync:
      return IsFolder(*Call.Path) ? CountChange(Call.Operation, "folder sync") : 0;
    case TOSFileOperation::Move:
      if (!InFolder(*Call.Path) && !InFolder(*Call.NewPath)) return 0;
      return CountChange(Call.Operation,
                         "rename " + NameOf(*Call.Path) + " to " + NameOf(*Call.NewPath));
    case TOSFileOperation::Delete: {
      if (!InFolder(*Call.Path)) return 0;
      if (const int32_t error = CountChange(Call.Operation, "delete " + NameOf(*Call.Path)))
        return error;
      struct stat status;
      if (lstat(Call.Path->c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        const TFileID id{status.st_dev, status.st_ino};
        TEntryChange change;
        change.Kind = TOSFileOperation::Delete;
        change.Path = *Call.Path;
        // Read now, while the name still exists, and without unsynced writes, which a crash would
        // lose as well.
        change.Content = DurableContents(*Call.Path, id);
        change.Mode = status.st_mode & 07777;
        FDeleting[*Call.Path] = std::move(change);
        FFiles[id].Path = *Call.Path;
      }
      return 0;
    }
  }
  return 0;
}

void TFaultFileSystem::After(const TOSFileCall& Call) {
  std::lock_guard<std::mutex> guard(FMutex);
  switch (Call.Operation) {
    case TOSFileOperation::Open:
    case TOSFileOperation::Create: {
      if (!InFolder(*Call.Path)) return;
      struct stat status;
      if (fstat(Call.Handle, &status) != 0) return;
      const TFileID id{status.st_dev, status.st_ino};
      // Looked up before the next line adds the entry, or each created file would seem known and
      // its create would go unrecorded.
      const bool known = FFiles.count(id) != 0;
      FFiles[id].Path = *Call.Path;
      if (Call.Operation == TOSFileOperation::Create && !known) {
        TEntryChange change;
        change.Kind = TOSFileOperation::Create;
        change.Path = *Call.Path;
        FEntryChanges.push_back(std::move(change));
      }
      return;
    }
    case TOSFileOperation::Sync:
      if (TFileState* state = FileOf(Call.Handle)) state->Unsynced.clear();
      return;
    case TOSFileOperation::FolderSync:
      // This makes names durable, not contents: pre-images stay until the file's own sync.
      if (IsFolder(*Call.Path)) FEntryChanges.clear();
      return;
    case TOSFileOperation::Move: {
      if (!InFolder(*Call.Path) && !InFolder(*Call.NewPath)) return;
      TEntryChange change;
      change.Kind = TOSFileOperation::Move;
      change.Path = *Call.Path;
      change.NewPath = *Call.NewPath;
      FEntryChanges.push_back(std::move(change));
      struct stat status;
      // Crash opens files by their recorded path, so a tracked file must follow its rename.
      if (stat(Call.NewPath->c_str(), &status) == 0) {
        const auto known = FFiles.find({status.st_dev, status.st_ino});
        if (known != FFiles.end()) known->second.Path = *Call.NewPath;
      }
      return;
    }
    case TOSFileOperation::Delete: {
      const auto deleting = FDeleting.find(*Call.Path);
      if (deleting == FDeleting.end()) return;
      // Found by path, as the deleted name no longer leads to an inode. If the state stayed, a new
      // file given the same inode number would be taken for a known one.
      for (auto file = FFiles.begin(); file != FFiles.end(); ++file) {
        if (file->second.Path == *Call.Path) {
          FFiles.erase(file);
          break;
        }
      }
      FEntryChanges.push_back(std::move(deleting->second));
      FDeleting.erase(deleting);
      return;
    }
    default:
      return;
  }
}

}  // namespace arca::test_support
