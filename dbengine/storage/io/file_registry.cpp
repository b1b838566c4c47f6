/*
 * Creates, opens, closes, renames and deletes files through a sorted list of owned objects. Each
 * operation that changes a list holds its write lock throughout, looks the name up by binary
 * search and lets the object's use count decide whether it may go on. A new object is built
 * outside the list and inserted only after its create or open has succeeded, so a failure leaves
 * the list as it was. Find, IndexOf, Insert and Extract take no lock themselves and rely on the
 * caller's, while FreeAll takes its own.
 */
#include "dbengine/storage/io/file_registry.h"

#include <algorithm>
#include <cstdlib>

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/errors/engine_error_codes.h"
#include "dbengine/storage/io/memory_file.h"
#include "dbengine/storage/io/path_names.h"
#include "dbengine/storage/io/physical_file.h"
#include "dbengine/storage/locale/like_match.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/os/os_files.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text_utils.h"

namespace arca {

namespace {

// Milliseconds a waiting registry operation sleeps between rounds once spinning has not helped.
constexpr uint32_t kListWaitMs = 1;

// Ties the read side of the section to a scope, so every return path gives it back.
class TListReadLock {
 public:
  explicit TListReadLock(TReadWriteSection& section) : FSection(section) {
    FSection.BeginRead(kListWaitMs);
  }
  ~TListReadLock() { FSection.EndRead(); }
  TListReadLock(const TListReadLock&) = delete;
  TListReadLock& operator=(const TListReadLock&) = delete;

 private:
  TReadWriteSection& FSection;
};

// Write counterpart of TListReadLock. Locals declared after it are destroyed first, so a file
// object dropped on a failed create or open is freed while the list is still locked.
class TListWriteLock {
 public:
  explicit TListWriteLock(TReadWriteSection& section) : FSection(section) {
    FSection.BeginWrite(kListWaitMs);
  }
  ~TListWriteLock() { FSection.EndWrite(); }
  TListWriteLock(const TListWriteLock&) = delete;
  TListWriteLock& operator=(const TListWriteLock&) = delete;

 private:
  TReadWriteSection& FSection;
};

std::unique_ptr<TBaseFile> NewFileObject(TDataEngine& dataEngine, bool isMemory) {
  if (isMemory) return std::make_unique<TMemoryFile>(&dataEngine);
  return std::make_unique<TPhysicalFile>(&dataEngine);
}

// Where the file part of a name starts: after the last "/" (or, in a name without any "/", after
// the last "\").
size_t FileNameStart(std::string_view name) {
  // One delimiter is used for the whole name: in "a/b\c" the file part is "b\c", because the name
  // holds a "/".
  const char delimiter =
      name.find(PathDelimiter()) != std::string_view::npos ? PathDelimiter() : AltPathDelimiter();
  const size_t last = name.rfind(delimiter);
  // For "dir/sub/x.dat" the last delimiter is at 7, so the file part starts at 8. Without a
  // delimiter the whole name is the file part.
  return last == std::string_view::npos ? 0 : last + 1;
}

}  // namespace

// Lookup and insertion both go through this one order, which the binary search depends on; " T1"
// and "t1 " count as the same file.
int CompareFileNames(std::string_view first, std::string_view second) {
  return CompareTextInsensitive(platform::Trim(first), platform::Trim(second));
}

TFileList::~TFileList() {
  // Members are destroyed in reverse order, FSection before FItems, so the objects are freed here
  // while the section still exists.
  FreeAll();
}

bool TFileList::Find(std::string_view name, int32_t& indexPos) const {
  int32_t low = 0;
  int32_t high = Count() - 1;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    const int result = CompareFileNames(FItems[middle]->FileName(), name);
    if (result == 0) {
      indexPos = middle;
      return true;
    }
    if (result < 0)
      low = middle + 1;
    else
      high = middle - 1;
  }
  // When the loop ends, low is the insertion point. Searching B in {A, C}: A is smaller, low
  // becomes 1; C is greater, high becomes 0; the result is 1. An empty list skips the loop and
  // gives 0.
  indexPos = low;
  return false;
}

int32_t TFileList::IndexOf(const TBaseFile* file) const {
  // Compares pointers only, so a caller may pass an object that has already been freed.
  for (int32_t index = 0; index < Count(); ++index)
    if (FItems[index].get() == file) return index;
  return -1;
}

int32_t TFileList::Insert(std::unique_ptr<TBaseFile> file) {
  int32_t index = 0;
  // The result is ignored because index is set either way. The object needs its name before this
  // call, and callers have already ruled out an equal name.
  Find(file->FileName(), index);
  FItems.insert(FItems.begin() + index, std::move(file));
  return index;
}

std::unique_ptr<TBaseFile> TFileList::Extract(int32_t index) {
  // The move leaves an empty slot that erase then removes. A caller that ignores the returned
  // pointer destroys the object at once.
  std::unique_ptr<TBaseFile> file = std::move(FItems[index]);
  FItems.erase(FItems.begin() + index);
  return file;
}

void TFileList::FreeAll() {
  // Use counts are not consulted, so pointers to these objects held elsewhere are invalid
  // afterwards.
  TListWriteLock lock(FSection);
  while (!FItems.empty()) FItems.pop_back();
}

bool FindFile(TDataEngine& DataEngine, std::string_view Value, bool IsMemory, int32_t& IndexPos) {
  return DataEngine.FileList(IsMemory).Find(Value, IndexPos);
}

bool FileExists(TDataEngine& DataEngine, const std::string& Value, bool IsMemory, bool IsHidden) {
  (void)IsHidden;
  // The system is asked rather than the registry, so a file that nobody has opened here is found
  // too.
  if (!IsMemory) return OSFileExists(Value);
  TFileList& list = DataEngine.FileList(true);
  TListReadLock lock(list.Section());
  int32_t index = 0;
  return list.Find(Value, index);
}

std::string GetTempFileName(TDataEngine& DataEngine, std::string_view TempDirectory,
                            std::string_view Extension, bool IsMemory, bool IsHidden) {
  // The whole thread id: ids are unique among the live threads of every process, so two
  // processes never race for one name.
  const std::string threadDigits =
      std::to_string(std::llabs(static_cast<long long>(OSGetThreadID())));
  const std::string prefix = AddTrailingPathDelimiter(TempDirectory) + threadDigits;
  // With thread id 4711 and extension ".tmp" the names tried end in "47110.tmp", then "47111.tmp",
  // until one is free. The name is only tested, not created or registered.
  for (uint64_t counter = 0;; ++counter) {
    std::string name = prefix + std::to_string(counter);
    name += Extension;
    if (!FileExists(DataEngine, name, IsMemory, IsHidden)) return name;
  }
}

int32_t CreateFile(TDataEngine& DataEngine, const std::string& Value, bool IsMemory,
                   TBaseFile*& NewFile, bool IsTemporary, bool IsHidden) {
  NewFile = nullptr;
  TFileList& list = DataEngine.FileList(IsMemory);
  TListWriteLock lock(list.Section());
  int32_t index = 0;
  // A registered object at use count 0 is an in-memory file between opens, or a system file whose
  // last handle was closed with the object's own Close instead of CloseFile.
  if (list.Find(Value, index)) {
    TBaseFile* file = list.Items(index);
    NewFile = file;
    if (file->UseCount() > 0) return -static_cast<int32_t>(ARCA_OSEACCES);
    file->SetExclusive(true);
    file->SetTemporary(IsTemporary);
    file->SetHidden(IsHidden);
    return file->CreateNew();
  }
  std::unique_ptr<TBaseFile> file = NewFileObject(DataEngine, IsMemory);
  file->SetFileName(Value);
  file->SetExclusive(true);
  file->SetTemporary(IsTemporary);
  file->SetHidden(IsHidden);
  const int32_t handle = file->CreateNew();
  // On failure the unique pointer frees the object and NewFile stays null.
  if (handle < 0) return handle;
  NewFile = list.Items(list.Insert(std::move(file)));
  return handle;
}

int32_t OpenFile(TDataEngine& DataEngine, const std::string& Value, bool IsMemory,
                 TBaseFile*& NewFile, bool& IsMarkedReadOnly, bool& IsReadOnly, bool IsExclusive,
                 bool IsTemporary, bool IsHidden) {
  NewFile = nullptr;
  TFileList& list = DataEngine.FileList(IsMemory);
  TListWriteLock lock(list.Section());
  int32_t index = 0;
  if (list.Find(Value, index)) {
    TBaseFile* file = list.Items(index);
    NewFile = file;
    if (file->UseCount() > 0) {
      // Either side can refuse sharing: the opener that came first or the one asking now.
      if (file->Exclusive() || IsExclusive) return -static_cast<int32_t>(ARCA_OSEACCES);
      // The read-only state was settled by the first open and stays for every opener.
      const int32_t handle = file->Open();
      IsMarkedReadOnly = file->MarkedReadOnly();
      // The caller's wish and the object's state are combined: asking for writing on a read-only
      // object gives true, and so does asking for reading only on a writable one.
      IsReadOnly = IsReadOnly || file->ReadOnly();
      return handle;
    }
    file->SetExclusive(IsExclusive);
    file->SetTemporary(IsTemporary);
    file->SetHidden(IsHidden);
    // IsReadOnly goes in as the request and is overwritten after Open with the state the object
    // settled on.
    file->SetReadOnly(IsReadOnly);
    const int32_t handle = file->Open();
    IsMarkedReadOnly = file->MarkedReadOnly();
    IsReadOnly = file->ReadOnly();
    return handle;
  }
  // The contents of an in-memory file exist only in its registered object, so there is nothing to
  // open.
  if (IsMemory) return -static_cast<int32_t>(ARCA_OSENOENT);
  std::unique_ptr<TBaseFile> file = NewFileObject(DataEngine, false);
  file->SetFileName(Value);
  file->SetExclusive(IsExclusive);
  file->SetTemporary(IsTemporary);
  file->SetHidden(IsHidden);
  file->SetReadOnly(IsReadOnly);
  const int32_t handle = file->Open();
  // Both flags are read before the handle is tested, so they are filled in even when the open
  // failed.
  IsMarkedReadOnly = file->MarkedReadOnly();
  IsReadOnly = file->ReadOnly();
  if (handle < 0) return handle;
  NewFile = list.Items(list.Insert(std::move(file)));
  return handle;
}

int32_t CloseFile(TDataEngine& DataEngine, TBaseFile* ExistingFile, bool IsMemory,
                  int32_t FileHandle) {
  TFileList& list = DataEngine.FileList(IsMemory);
  TListWriteLock lock(list.Section());
  const int32_t index = list.IndexOf(ExistingFile);
  // The index is tested first, so an unregistered pointer is never dereferenced.
  if (index < 0 || ExistingFile->UseCount() == 0) return -static_cast<int32_t>(ARCA_OSENOENT);
  ExistingFile->Close(FileHandle);
  if (ExistingFile->UseCount() > 0) return 0;
  // Tested before IsMemory, so a temporary in-memory file leaves the list as well. Delete has to
  // come before Extract, whose discarded result frees the object.
  if (ExistingFile->Temporary()) {
    ExistingFile->Delete();
    list.Extract(index);
  } else if (!IsMemory) {
    list.Extract(index);
  }
  return 0;
}

int32_t RenameFile(TDataEngine& DataEngine, const std::string& Value, bool IsMemory,
                   const std::string& NewName) {
  TFileList& list = DataEngine.FileList(IsMemory);
  TListWriteLock lock(list.Section());
  int32_t index = 0;
  // Names compare without case, so changing only the case of a registered name is refused here
  // too.
  if (list.Find(NewName, index)) return -static_cast<int32_t>(ARCA_OSEACCES);
  if (list.Find(Value, index)) {
    TBaseFile* file = list.Items(index);
    if (file->UseCount() > 0) return -static_cast<int32_t>(ARCA_OSEACCES);
    const int32_t result = file->Rename(NewName);
    // The name is the sort key, so the object is taken out and put back at its new place. Renaming
    // A to D in {A, C, E} leaves {C, E} and inserts at 1.
    if (result == 0) list.Insert(list.Extract(index));
    return result;
  }
  if (IsMemory) return -static_cast<int32_t>(ARCA_OSENOENT);
  // An unregistered system file needs an object only for this one call, so it lives on the stack
  // and never enters the list.
  TPhysicalFile file(&DataEngine);
  file.SetFileName(Value);
  return file.Rename(NewName);
}

int32_t DeleteFile(TDataEngine& DataEngine, const std::string& Value, bool IsMemory) {
  TFileList& list = DataEngine.FileList(IsMemory);
  TListWriteLock lock(list.Section());
  int32_t index = 0;
  if (list.Find(Value, index)) {
    TBaseFile* file = list.Items(index);
    if (file->UseCount() > 0) return -static_cast<int32_t>(ARCA_OSEACCES);
    // The result is saved first because Extract frees the object.
    const int32_t result = file->Delete();
    list.Extract(index);
    return result;
  }
  if (IsMemory) return -static_cast<int32_t>(ARCA_OSENOENT);
  TPhysicalFile file(&DataEngine);
  file.SetFileName(Value);
  return file.Delete();
}

void GetFileNames(TDataEngine& DataEngine, bool IsMemory, const std::string& DirMask,
                  bool IncludePath, bool IncludeExtensions, platform::TStringList& List) {
  List.Clear();
  if (!IsMemory) {
    std::vector<std::string> names;
    OSListFiles(names, DirMask, IncludeExtensions);
    for (const std::string& name : names) List.Add(name);
    return;
  }
  TFileList& list = DataEngine.FileList(true);
  // Held through the loop, since fullName refers to a string inside a registered object.
  TListReadLock lock(list.Section());
  for (int32_t index = 0; index < list.Count(); ++index) {
    const std::string& fullName = list.Items(index)->FileName();
    // The mask is matched against the full name, path included, even when IncludePath is false.
    if (!WildcardMatch(fullName, DirMask, false, std::string_view(), false)) continue;
    const size_t nameStart = FileNameStart(fullName);
    std::string name = IncludePath ? fullName : fullName.substr(nameStart);
    if (!IncludeExtensions) name = StripFileExt(name, std::string_view());
    List.Add(name);
  }
}

}  // namespace arca
