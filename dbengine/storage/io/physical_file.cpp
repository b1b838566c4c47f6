/*
 * Carries out file operations on one system descriptor, with the current position kept here and
 * passed to each transfer. Open or CreateNew must supply the descriptor before transfers, seeks or
 * locks can succeed; TBaseFile then gives out the logical handles. FFileSection guards the
 * descriptor and the position. Code that also needs the lock list takes FLockSection second, and
 * that order has to stay the same everywhere to avoid a deadlock.
 */
#include "dbengine/storage/io/physical_file.h"

#include <limits>

#include "dbengine/storage/errors/engine_error_codes.h"
#include "dbengine/storage/os/os_files.h"

namespace arca {

namespace {

// Overlap test of two closed intervals. Working with the last byte instead of the end keeps a
// range that reaches the largest offset from overflowing.
bool TouchesShareByte(int64_t offset, int64_t length) {
  // Only called for valid ranges (length >= 1, no overflow).
  const int64_t last = offset + (length - 1);
  return offset <= OSShareLockOffset + (OSShareLockLength - 1) && last >= OSShareLockOffset;
}

bool ValidRange(int64_t offset, int64_t length) {
  // The sum offset + length is never formed, as it could overflow. At the largest offset a length
  // of 1 passes (0 <= 0) and a length of 2 fails (1 <= 0).
  return length >= 1 && offset >= 0 && length - 1 <= std::numeric_limits<int64_t>::max() - offset;
}

}  // namespace

TPhysicalFile::~TPhysicalFile() {
  if (FPhysicalHandle >= 0) OSCloseFile(FPhysicalHandle);
}

int64_t TPhysicalFile::GetFileSize() {
  TCriticalSectionGuard guard(FFileSection);
  if (FPhysicalHandle < 0) return -1;
  return OSGetFileSize(FPhysicalHandle);
}

int32_t TPhysicalFile::CreateNew() {
  TCriticalSectionGuard guard(FFileSection);
  // Refused while a descriptor is open, since storing a new one over it would leak the old.
  if (FPhysicalHandle >= 0) return -ARCA_OSEACCES;
  const int32_t descriptor = OSCreateFile(FFileName, FTemporary, FHidden);
  if (descriptor < 0) return OSErrorResult();
  FPhysicalHandle = descriptor;
  FPosition = 0;
  FReadOnly = false;
  FMarkedReadOnly = false;
  // The logical handle comes last, so a failed creation leaves none behind.
  return TBaseFile::CreateNew();
}

int32_t TPhysicalFile::Open() {
  TCriticalSectionGuard guard(FFileSection);
  // Only the first open reaches the system. Later ones just get another logical handle and share
  // the descriptor, its access mode and the current position.
  if (FUseCount == 0) {
    FMarkedReadOnly = false;
    const int32_t marked = OSFileIsReadOnly(FFileName);
    if (marked < 0) return OSErrorResult();
    if (marked == 1) {
      FReadOnly = true;
      FMarkedReadOnly = true;
    }
    int32_t descriptor = OSOpenFile(FFileName, FReadOnly, FExclusive, FTemporary, FHidden);
    if (descriptor < 0 && !FReadOnly) {
      descriptor = OSOpenFile(FFileName, true, FExclusive, FTemporary, FHidden);
      // Set only once the second attempt has succeeded, so a file that cannot be opened at all
      // does not become read-only here.
      if (descriptor >= 0) FReadOnly = true;
    }
    if (descriptor < 0) return OSErrorResult();
    FPhysicalHandle = descriptor;
    FPosition = 0;
  }
  return TBaseFile::Open();
}

void TPhysicalFile::Close(int32_t handle) {
  TCriticalSectionGuard guard(FFileSection);
  // RemoveHandle stands first so that it runs on every call; an unknown handle ends the call, and
  // the descriptor stays open while other handles are in use.
  if (!RemoveHandle(handle) || FUseCount > 0 || FPhysicalHandle < 0) return;
  OSCloseFile(FPhysicalHandle);
  FPhysicalHandle = -1;
  // The system dropped every range lock of the descriptor with it.
  TCriticalSectionGuard lockGuard(FLockSection);
  FLocksList.Clear();
}

int32_t TPhysicalFile::Rename(const std::string& newName) {
  TCriticalSectionGuard guard(FFileSection);
  if (!OSMoveFile(FFileName, newName)) return OSErrorResult();
  // The name changes only after the move succeeded, so a failure leaves the object on the old
  // name.
  FFileName = newName;
  return 0;
}

int32_t TPhysicalFile::Delete() {
  TCriticalSectionGuard guard(FFileSection);
  return OSDeleteFile(FFileName, !FTemporary) ? 0 : OSErrorResult();
}

int32_t TPhysicalFile::Read(int32_t handle, void* buffer, int32_t count) {
  (void)handle;
  TCriticalSectionGuard guard(FFileSection);
  if (FPhysicalHandle < 0) return -1;
  const int32_t done = OSReadFile(FPhysicalHandle, buffer, count, FPosition);
  // Advances by the bytes actually read: a request for 4096 that yields 100 moves the position by
  // 100.
  if (done > 0) FPosition += done;
  return done;
}

int32_t TPhysicalFile::ReadAt(int32_t handle, int64_t position, void* buffer, int32_t count) {
  (void)handle;
  TCriticalSectionGuard guard(FFileSection);
  if (FPhysicalHandle < 0 || position < 0) return -1;
  // The shared position moves even if the read then fails, so a following Read through any handle
  // goes on from here.
  FPosition = position;
  const int32_t done = OSReadFile(FPhysicalHandle, buffer, count, FPosition);
  if (done > 0) FPosition += done;
  return done;
}

int32_t TPhysicalFile::Write(int32_t handle, const void* buffer, int32_t count) {
  (void)handle;
  TCriticalSectionGuard guard(FFileSection);
  if (FPhysicalHandle < 0 || FReadOnly) return -1;
  // A write of no bytes sets the file's size to the current position: Seek to 8192, then Write
  // with count 0, truncates there.
  if (count == 0) return OSTruncateFile(FPhysicalHandle, FPosition) ? 0 : -1;
  const int32_t done = OSWriteFile(FPhysicalHandle, buffer, count, FPosition);
  if (done > 0) FPosition += done;
  return done;
}

bool TPhysicalFile::Flush(int32_t handle) {
  (void)handle;
  TCriticalSectionGuard guard(FFileSection);
  return FPhysicalHandle >= 0 && OSFlushFile(FPhysicalHandle);
}

void TPhysicalFile::StartFlush(int32_t handle) {
  (void)handle;
  TCriticalSectionGuard guard(FFileSection);
  if (FPhysicalHandle >= 0) OSStartFlushFile(FPhysicalHandle);
}

int64_t TPhysicalFile::Seek(int32_t handle, int64_t distance, uint16_t origin) {
  (void)handle;
  TCriticalSectionGuard guard(FFileSection);
  if (FPhysicalHandle < 0) return -1;
  int64_t from = 0;
  // Origin 0 counts from the start, 1 from the current position and 2 from the end of the file.
  switch (origin) {
    case 0:
      break;
    case 1:
      from = FPosition;
      break;
    case 2:
      from = OSGetFileSize(FPhysicalHandle);
      if (from < 0) return -1;
      break;
    default:
      return -1;
  }
  int64_t position = 0;
  // FPosition is assigned only after this test, so a refused seek leaves it alone. From position
  // 100 a distance of -101 is refused; a target past the end of the file is accepted.
  if (__builtin_add_overflow(from, distance, &position) || position < 0) return -1;
  FPosition = position;
  return position;
}

bool TPhysicalFile::Lock(int64_t offset, int64_t length) {
  if (!ValidRange(offset, length) || TouchesShareByte(offset, length)) return false;
  TCriticalSectionGuard guard(FFileSection);
  TCriticalSectionGuard lockGuard(FLockSection);
  if (FPhysicalHandle < 0 || !FLocksList.Lock(offset, length)) return false;
  if (OSLockFile(FPhysicalHandle, offset, length)) return true;
  // The system refused the range, so the entry just added is taken back; otherwise the list would
  // hold a range that was never locked.
  FLocksList.Unlock(offset);
  return false;
}

bool TPhysicalFile::RegionFree(int64_t offset, int64_t length) {
  if (!ValidRange(offset, length) || TouchesShareByte(offset, length)) return false;
  TCriticalSectionGuard guard(FFileSection);
  TCriticalSectionGuard lockGuard(FLockSection);
  // The answer holds only for this moment: another process may lock the range right afterwards, so
  // it does not replace Lock.
  return FPhysicalHandle >= 0 && FLocksList.Free(offset, length) &&
         OSRegionFree(FPhysicalHandle, offset, length);
}

bool TPhysicalFile::UnlockWithin(int64_t offset, int64_t length) {
  TCriticalSectionGuard guard(FFileSection);
  TCriticalSectionGuard lockGuard(FLockSection);
  // One system call releases the whole span, so RangesWithin must first rule out a range that
  // crosses its bounds and would lose only part of its lock. With 10..19 and 30..39 held, offset 0
  // and length 100 releases both, while length 35 is refused because 39 lies past 34.
  if (FPhysicalHandle < 0 || !FLocksList.RangesWithin(offset, length) ||
      !OSUnlockFile(FPhysicalHandle, offset, length))
    return false;
  FLocksList.UnlockWithin(offset, length);
  return true;
}

bool TPhysicalFile::Unlock(int64_t offset, int64_t length) {
  (void)length;
  TCriticalSectionGuard guard(FFileSection);
  TCriticalSectionGuard lockGuard(FLockSection);
  const TLockRange* range = FLocksList.Find(offset);
  if (FPhysicalHandle < 0 || range == nullptr) return false;
  // The length comes from the list, not from the caller. The entry is erased only after the system
  // call succeeds, which keeps both records in step and range valid while it is read.
  if (!OSUnlockFile(FPhysicalHandle, range->Start, range->Length)) return false;
  FLocksList.Unlock(offset);
  return true;
}

}  // namespace arca
