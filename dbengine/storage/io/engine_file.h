// TEngineFile: one named file of the storage core, opened through the engine's file registry
// (file_registry.h) on a shared TBaseFile, with every failure raised as an engine error that names
// the file (ProperFileName as the error's table name).
//
// The lock file, backup, upgrade and import/export files use it directly; the three files of a
// table derive from it through TBufferedFile (buffered_file.h).
//
// Inside a flush scope (commit_journal.h) a table file carries a capture: Write, Read, Seek from
// the end and Flush then go to the capture, which keeps the changes until the scope applies them.
//
// All handles of one file object share its file position per handle but one file section: a seek
// and the transfer after it run as one unit under LockFile/UnlockFile (or a TFileSectionLock).
// Never call the registry operations (open, create, close, delete, rename, copy) while holding
// the section.
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/storage/errors/engine_error_codes.h"
#include "dbengine/storage/io/file_copy.h"

namespace arca {

class TBaseFile;
class TDataEngine;
class TFileCapture;

class TEngineFile {
 public:
  explicit TEngineFile(TDataEngine& DataEngine);
  // Closes the file when open. A derived class whose CloseFile does more calls it from its own
  // destructor.
  virtual ~TEngineFile();
  TEngineFile(const TEngineFile&) = delete;
  TEngineFile& operator=(const TEngineFile&) = delete;

  // The name used in error messages: FileName here, the table's proper name in the table files.
  virtual std::string GetProperFileName() const;

  // Opens the existing file through the registry with InMemory, Hidden, Temporary and Exclusive;
  // the registry sets ReadOnly and MarkedReadOnly. A missing file raises ARCA_OSENOENT, a refused
  // open the registry's code.
  virtual void OpenFile();
  // Gives the handle back to the registry (the last handle closes the file). Never raises.
  virtual void CloseFile();
  // Creates the file (replacing one of that name) through the registry and opens it.
  virtual void CreateFile();
  virtual void DeleteFile();
  // Renames the file and then takes NewName as FileName.
  virtual void RenameFile(const std::string& NewName);

  // Copies of the whole open file (file_copy.h): into a new file NewName (compressed when
  // Compression > 0), back from a stored copy in FromName (errors name FileName), into the stream
  // at EngineFile's position, back from the stream of TotalBytes bytes at EngineFile's position,
  // and past one such stream. Progress goes to the callback every ProgressPercent percent.
  virtual void CopyToFile(const std::string& NewName, uint8_t Compression, void* ClientData,
                          pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent);
  virtual void CopyFromFile(const std::string& FromName, void* ClientData,
                            pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent);
  virtual void CopyTo(TEngineFile& EngineFile, uint8_t Compression, void* ClientData,
                      pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent);
  virtual void CopyFrom(TEngineFile& EngineFile, uint64_t TotalBytes, void* ClientData,
                        pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent);
  virtual void SkipFrom(TEngineFile& EngineFile, uint64_t TotalBytes);

  // Reads at the handle's position and returns the bytes read. A closed file, a failed read, or
  // fewer bytes than NumBytes without IgnoreLessBytes raise ARCA_READERR.
  virtual int32_t Read(void* Buffer, int32_t NumBytes, bool IgnoreLessBytes);
  // Seek(Position, 0), then Read, in one call to the base file outside a capture.
  int32_t ReadAt(int64_t Position, void* Buffer, int32_t NumBytes, bool IgnoreLessBytes);
  // One length byte, then that many bytes into Text; short reads as Read.
  virtual int32_t ReadString(std::string& Text, bool IgnoreLessBytes);
  // Writes at the handle's position; NumBytes 0 cuts (or extends) the file at the position. A
  // closed file or fewer bytes written raise ARCA_WRITEERR.
  virtual void Write(const void* Buffer, int32_t NumBytes);
  // One length byte min(255, length), then that many bytes of Text.
  void WriteString(const std::string& Text);
  // The base file's flush of this handle; nothing when not open.
  virtual void Flush();

  // From: 0 start, 1 current, 2 end. The new position; 0 when not open.
  int64_t Seek(int64_t Position, uint16_t From);
  int64_t GetPos() { return Seek(0, 1); }
  // The size, with the position left where it was; 0 when not open.
  int64_t GetSize();

  // Locks or unlocks a byte range of the file object; false when not open or refused.
  bool LockRegion(uint64_t Offset, uint64_t Length, bool LockIt);
  // Whether LockRegion would find the range free (it locks nothing); false when not open.
  bool RegionFree(uint64_t Offset, uint64_t Length);
  // Unlocks every locked range inside the region at once (TBaseFile::UnlockWithin).
  bool UnlockRegionsWithin(uint64_t Offset, uint64_t Length);
  // Whether FileName exists in its file system.
  bool Exists();

  // The base file's file section; nothing when not open.
  void LockFile();
  void UnlockFile();

  TDataEngine& DataEngine() const { return *FDataEngine; }
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool Value) { FInMemory = Value; }
  TBaseFile* BaseFile() const { return FBaseFile; }
  int32_t Handle() const { return FHandle; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Value) { FFileName = Value; }
  std::string ProperFileName() const { return GetProperFileName(); }
  bool IsOpen() const { return FIsOpen; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool Hidden() const { return FHidden; }
  void SetHidden(bool Value) { FHidden = Value; }
  // The flush scope's capture of this file, or null.
  TFileCapture* Capture() const { return FCapture; }
  void SetCapture(TFileCapture* Value) { FCapture = Value; }

 protected:
  // Raises ErrorCode naming this file: ProperFileName as the table name and
  // GetErrorDatabaseName as the database name.
  [[noreturn]] void RaiseFileError(TEngineErrorCode ErrorCode) const;
  // The database name of this file's errors: none here, the owner's in the table files.
  virtual std::string GetErrorDatabaseName() const;
  // Raises the code a negative registry or copy result carries; nothing for a result >= 0.
  void CheckResult(int32_t Result) const;

 private:
  TDataEngine* FDataEngine;
  bool FInMemory = false;
  TBaseFile* FBaseFile = nullptr;
  std::string FFileName;
  int32_t FHandle = 0;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FIsOpen = false;
  bool FTemporary = false;
  bool FHidden = false;
  TFileCapture* FCapture = nullptr;
};

// Holds an engine file's file section for one scope.
class TFileSectionLock {
 public:
  explicit TFileSectionLock(TEngineFile& File) : FFile(File) { FFile.LockFile(); }
  ~TFileSectionLock() { FFile.UnlockFile(); }
  TFileSectionLock(const TFileSectionLock&) = delete;
  TFileSectionLock& operator=(const TFileSectionLock&) = delete;

 private:
  TEngineFile& FFile;
};

}  // namespace arca
