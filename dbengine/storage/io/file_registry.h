// The engine's registry of open files: one file object per file name for the whole process, so
// that a file opened twice is one object with two logical handles, an exclusive open can refuse a
// second opener inside the process, and an in-memory file keeps its contents between opens.
//
// The engine keeps two registries (TDataEngine::FileList): the operating-system files
// (TPhysicalFile) and the in-memory files (TMemoryFile); IsMemory picks one. Each is a list of
// file objects sorted by CompareFileNames of their names and guarded by its reader/writer section.
// An operating-system file object leaves its registry when CloseFile closes its last handle; an
// in-memory file stays registered at use count 0, contents and all, until it is deleted or the
// engine is reset.
//
// Results below 0 are negated engine codes: -11013 (ARCA_OSEACCES) for a file in use, a name
// taken or an exclusive conflict; -11010 (ARCA_OSENOENT) for an in-memory file that is not
// registered or a close of an object that is not registered or has no open handle; the file
// objects' own negated codes otherwise. The operations raise nothing themselves: the engine file
// layer turns a negative result into an error that names the table.
//
// Never call a registry operation while holding a file object's file section: the operations
// take the list's write lock first and then the section of the object they open or close.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/storage/io/base_file.h"
#include "dbengine/storage/os/read_write_section.h"

namespace platform {
class TStringList;
}

namespace arca {

class TDataEngine;

// The order of registered names: both names trimmed of blanks, then CompareTextInsensitive (the
// user locale's comparison with case ignored, ties ordered by the upper-cased bytes, so names are
// equal exactly when they are equal once upper-cased). -1, 0 or 1.
int CompareFileNames(std::string_view first, std::string_view second);

// One registry: owned file objects in CompareFileNames order of their FileName, and the section
// that guards the list (the objects guard themselves).
class TFileList {
 public:
  TFileList() = default;
  ~TFileList();
  TFileList(const TFileList&) = delete;
  TFileList& operator=(const TFileList&) = delete;

  TReadWriteSection& Section() { return FSection; }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TBaseFile* Items(int32_t index) const { return FItems[index].get(); }

  // Binary search for name: true with indexPos at its object, or false with indexPos where an
  // object of that name would be inserted. The caller holds the section.
  bool Find(std::string_view name, int32_t& indexPos) const;
  // The index of the object itself (found by identity, never touched), or -1.
  int32_t IndexOf(const TBaseFile* file) const;
  // Puts the object at its sorted place (taking ownership) and returns that index.
  int32_t Insert(std::unique_ptr<TBaseFile> file);
  // Takes the object at index out of the list and hands it back.
  std::unique_ptr<TBaseFile> Extract(int32_t index);
  // Under the write lock: frees every object, last first, and empties the list.
  void FreeAll();

 private:
  std::vector<std::unique_ptr<TBaseFile>> FItems;
  TReadWriteSection FSection;
};

// Binary search of one registry (see TFileList::Find). The caller holds the list's lock.
bool FindFile(TDataEngine& DataEngine, std::string_view Value, bool IsMemory, int32_t& IndexPos);

// An operating-system file: whether the system has a file of that name (IsHidden has no effect).
// An in-memory file: whether it is registered.
bool FileExists(TDataEngine& DataEngine, const std::string& Value, bool IsMemory, bool IsHidden);

// A name that does not exist yet: TempDirectory trimmed with a trailing delimiter, the first five
// digits of the calling thread's id, a counter from 0 up, then Extension.
std::string GetTempFileName(TDataEngine& DataEngine, std::string_view TempDirectory,
                            std::string_view Extension, bool IsMemory, bool IsHidden);

// Creates Value empty for exclusive use and returns its first handle. A registered object in use
// gives -11013 (NewFile is that object); a registered object at use count 0 is created anew in
// place; otherwise a new object is made and, when CreateNew succeeds, registered. NewFile is the
// object, or null when none was kept.
int32_t CreateFile(TDataEngine& DataEngine, const std::string& Value, bool IsMemory,
                   TBaseFile*& NewFile, bool IsTemporary, bool IsHidden);

// Opens Value and returns a new handle on its object. An object in use is shared unless it was
// opened exclusively or IsExclusive asks for sole use (-11013 then). The first open of an object
// takes Exclusive, Temporary, Hidden and the incoming IsReadOnly, and settles the read-only state;
// a further open leaves the shared object as it is. Afterwards IsMarkedReadOnly is the object's
// MarkedReadOnly and IsReadOnly true when the caller asked for reading only or the object is
// read-only. An unregistered in-memory name gives -11010. NewFile as for CreateFile.
int32_t OpenFile(TDataEngine& DataEngine, const std::string& Value, bool IsMemory,
                 TBaseFile*& NewFile, bool& IsMarkedReadOnly, bool& IsReadOnly, bool IsExclusive,
                 bool IsTemporary, bool IsHidden);

// Closes one handle of a registered object. When its last handle closes, a temporary file is
// deleted and freed, an operating-system file freed; an in-memory file stays registered. 0, or
// -11010 for an object not registered or without open handles.
int32_t CloseFile(TDataEngine& DataEngine, TBaseFile* ExistingFile, bool IsMemory,
                  int32_t FileHandle);

// Renames Value to NewName (never replacing a file). A registered NewName or a Value in use gives
// -11013; an unregistered in-memory Value -11010.
int32_t RenameFile(TDataEngine& DataEngine, const std::string& Value, bool IsMemory,
                   const std::string& NewName);

// Deletes Value. A registered object in use gives -11013; otherwise it is deleted and leaves the
// registry whatever the result. An unregistered in-memory Value gives -11010.
int32_t DeleteFile(TDataEngine& DataEngine, const std::string& Value, bool IsMemory);

// Clears List and fills it with the files whose names match DirMask, case ignored. In-memory: the
// registered names matching it as a whole ('*' matches any run), with their path (ending in a
// delimiter) when IncludePath and with their extension when IncludeExtensions. Operating-system
// files: the names in the mask's folder matching its last part ('*' and '?'), with or without
// extension; IncludePath has no effect there.
void GetFileNames(TDataEngine& DataEngine, bool IsMemory, const std::string& DirMask,
                  bool IncludePath, bool IncludeExtensions, platform::TStringList& List);

}  // namespace arca
