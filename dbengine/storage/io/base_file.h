// TBaseFile: one file of the engine, shared by every engine file that opens it. Each opener gets
// its own logical handle (numbered from 1, never reused); the object counts them in UseCount.
// Byte-range locks are taken on the object itself and are not tied to a handle: whoever unlocks a
// range releases it.
//
// The base class keeps its contents nowhere: it keeps the size and a position per handle, and its
// range locks live in an in-process list. TMemoryFile (memory_file.h) adds the contents;
// TPhysicalFile (physical_file.h) replaces everything with an operating-system file.
//
// Operations that return a handle or a status return a negated engine error code on failure.
// Every operation runs under the file section, range locks under the lock section, so one object
// may be used from several threads. A caller that seeks and then reads or writes holds the file
// section across both (LockFileSection / UnlockFileSection).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/storage/io/range_locks.h"
#include "dbengine/storage/os/critical_section.h"

namespace arca {

class TDataEngine;

// One logical handle and its position.
struct THandleEntry {
  int32_t Handle;
  int64_t Position;
};

class TBaseFile {
 public:
  explicit TBaseFile(TDataEngine* dataEngine);
  virtual ~TBaseFile();
  TBaseFile(const TBaseFile&) = delete;
  TBaseFile& operator=(const TBaseFile&) = delete;

  // Current size of the file; -1 when it cannot be had.
  virtual int64_t GetFileSize();
  // Creates the file empty and gives a new handle, or a negated code.
  virtual int32_t CreateNew();
  // Opens the existing file and gives a new handle, or a negated code.
  virtual int32_t Open();
  // Gives up a handle; an unknown handle is ignored.
  virtual void Close(int32_t handle);
  // Renames the file; 0 or a negated code. The base only stores the new name.
  virtual int32_t Rename(const std::string& newName);
  // Deletes the file; 0 or a negated code. The base does nothing.
  virtual int32_t Delete();
  // Read and write at the handle's position, which advances by the bytes transferred. A read that
  // would pass the end gives the bytes up to the end; a read from a negative position or from the
  // end or beyond gives 0. A write of count 0 sets the end of the file at the position (truncation
  // or extension). An unknown handle gives 0; a negative count or a write at a negative position
  // gives -1.
  virtual int32_t Read(int32_t handle, void* buffer, int32_t count);
  virtual int32_t Write(int32_t handle, const void* buffer, int32_t count);
  virtual bool Flush(int32_t handle);
  // Starts writing the file's changed pages to the disk without waiting, so that the Flush of
  // several files overlaps; advisory, the base does nothing.
  virtual void StartFlush(int32_t handle);
  // Moves the handle's position: origin 0 from the start, 1 from the position, 2 from the end.
  // Returns the new position; an unknown handle gives 0, an unknown origin or an overflow -1.
  virtual int64_t Seek(int32_t handle, int64_t distance, uint16_t origin);
  // Seek to position from the start, then Read; a refused seek gives -1 and reads nothing. The
  // base makes the two calls.
  virtual int32_t ReadAt(int32_t handle, int64_t position, void* buffer, int32_t count);
  // Locks length bytes from offset unless any of them is locked already (even by the caller), or
  // the range is empty, negative or runs past the largest offset.
  virtual bool Lock(int64_t offset, int64_t length);
  // Releases the locked range that starts at offset (the length is not compared); false when no
  // range starts there.
  virtual bool Unlock(int64_t offset, int64_t length);
  // Whether Lock of the range would find none of its bytes held (it locks nothing): by a handle
  // of this object or, for an operating-system file, by any other descriptor. False for a range
  // Lock refuses.
  virtual bool RegionFree(int64_t offset, int64_t length);
  // Releases every locked range inside the length bytes from offset at once; false, releasing
  // nothing, when none lies there or one reaches across their bounds.
  virtual bool UnlockWithin(int64_t offset, int64_t length);

  void LockFileSection() { LockCriticalSection(FFileSection); }
  void UnlockFileSection() { UnlockCriticalSection(FFileSection); }

  TDataEngine* DataEngine() const { return FDataEngine; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value) { FExclusive = value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool value) { FTemporary = value; }
  bool Hidden() const { return FHidden; }
  void SetHidden(bool value) { FHidden = value; }
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& value) { FFileName = value; }
  int64_t FileSize() { return GetFileSize(); }
  uint16_t UseCount() const { return FUseCount; }

 protected:
  // The entry of a handle, or nullptr. Callers hold the file section.
  THandleEntry* FindHandle(int32_t handle);
  // Adds a handle at position 0 and raises the use count; the handle, or -11012 when the count
  // is exhausted.
  int32_t AddHandle();
  // Removes a handle and lowers the use count; false for an unknown handle.
  bool RemoveHandle(int32_t handle);
  // The negated engine code of the calling thread's last operating-system error, which the owning
  // engine (when there is one) records as its pending operating-system error.
  int32_t OSErrorResult() const;

  TDataEngine* FDataEngine;
  TCriticalSection* FLockSection;
  TCriticalSection* FFileSection;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FTemporary = false;
  bool FHidden = false;
  std::string FFileName;
  int64_t FFileSize = 0;
  TRangeLockList FLocksList;
  uint16_t FUseCount = 0;
  std::vector<THandleEntry> FHandlesList;  // sorted by handle number
  int32_t FLastHandle = 0;
};

}  // namespace arca
