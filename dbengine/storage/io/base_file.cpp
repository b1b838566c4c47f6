/*
 * Keeps the books for a file that is opened several times: one size for all openers, a position
 * for each handle, and a list of locked ranges. CreateNew and Open add a handle; Read, Write and
 * Seek look it up with FindHandle and store its new position, moving no bytes, as the buffers are
 * unused. These calls run under FFileSection and the range locks under FLockSection, so taking a
 * range lock does not wait for file work.
 */
#include "dbengine/storage/io/base_file.h"

#include <algorithm>
#include <limits>

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/errors/engine_error_codes.h"
#include "dbengine/storage/os/os_files.h"

namespace arca {

TBaseFile::TBaseFile(TDataEngine* dataEngine)
    : FDataEngine(dataEngine),
      FLockSection(AllocCriticalSection()),
      FFileSection(AllocCriticalSection()) {
  InitCriticalSection(FLockSection);
  InitCriticalSection(FFileSection);
  FHandlesList.reserve(64);
}

TBaseFile::~TBaseFile() {
  DoneCriticalSection(FFileSection);
  DoneCriticalSection(FLockSection);
  FreeCriticalSection(FFileSection);
  FreeCriticalSection(FLockSection);
}

THandleEntry* TBaseFile::FindHandle(int32_t handle) {
  // The search needs the list sorted, which holds because AddHandle appends rising numbers. With
  // handles 1 and 3, a search for 2 stops at 3, hence the equality test below. The pointer
  // returned is good only until the list next changes.
  auto it = std::lower_bound(
      FHandlesList.begin(), FHandlesList.end(), handle,
      [](const THandleEntry& entry, int32_t value) { return entry.Handle < value; });
  if (it == FHandlesList.end() || it->Handle != handle) return nullptr;
  return &*it;
}

int32_t TBaseFile::AddHandle() {
  // The count is 16 bits wide, so at 65535 open handles one more would wrap it to 0.
  if (FUseCount == std::numeric_limits<uint16_t>::max()) return -ARCA_OSEMFILE;
  ++FUseCount;
  FHandlesList.push_back(THandleEntry{++FLastHandle, 0});
  return FLastHandle;
}

bool TBaseFile::RemoveHandle(int32_t handle) {
  THandleEntry* entry = FindHandle(handle);
  if (entry == nullptr) return false;
  FHandlesList.erase(FHandlesList.begin() + (entry - FHandlesList.data()));
  --FUseCount;
  return true;
}

int32_t TBaseFile::OSErrorResult() const {
  // The engine keeps the system's number as its pending error for the error that is raised.
  const TEngineErrorCode code =
      FDataEngine != nullptr ? FDataEngine->OSError() : OSErrorToEngineCode();
  return -static_cast<int32_t>(code);
}

int64_t TBaseFile::GetFileSize() {
  TCriticalSectionGuard guard(FFileSection);
  return FFileSize;
}

int32_t TBaseFile::CreateNew() {
  TCriticalSectionGuard guard(FFileSection);
  const int32_t handle = AddHandle();
  if (handle > 0) FFileSize = 0;
  return handle;
}

int32_t TBaseFile::Open() {
  TCriticalSectionGuard guard(FFileSection);
  return AddHandle();
}

void TBaseFile::Close(int32_t handle) {
  TCriticalSectionGuard guard(FFileSection);
  RemoveHandle(handle);
}

int32_t TBaseFile::Rename(const std::string& newName) {
  TCriticalSectionGuard guard(FFileSection);
  FFileName = newName;
  return 0;
}

int32_t TBaseFile::Delete() {
  return 0;
}

int32_t TBaseFile::Read(int32_t handle, void* buffer, int32_t count) {
  (void)buffer;
  TCriticalSectionGuard guard(FFileSection);
  THandleEntry* entry = FindHandle(handle);
  if (entry == nullptr) return 0;
  if (count < 0) return -1;
  const int64_t position = entry->Position;
  if (position < 0 || position >= FFileSize) return 0;
  // With a size of 100, a position of 90 and a count of 20 this gives 10, and the position moves
  // to 100.
  const int32_t done = static_cast<int32_t>(std::min<int64_t>(count, FFileSize - position));
  entry->Position = position + done;
  return done;
}

int32_t TBaseFile::Write(int32_t handle, const void* buffer, int32_t count) {
  (void)buffer;
  TCriticalSectionGuard guard(FFileSection);
  THandleEntry* entry = FindHandle(handle);
  if (entry == nullptr) return 0;
  const int64_t position = entry->Position;
  // The end is tested by subtraction because the sum itself could overflow; a negative position is
  // ruled out first, which keeps the subtraction in range.
  if (count < 0 || position < 0 || count > std::numeric_limits<int64_t>::max() - position)
    return -1;
  if (count == 0) {
    FFileSize = position;
    return 0;
  }
  entry->Position = position + count;
  // The size only grows here: 10 bytes at position 150 of a 100-byte file make it 160, while a
  // write inside the file leaves it alone.
  if (entry->Position > FFileSize) FFileSize = entry->Position;
  return count;
}

bool TBaseFile::Flush(int32_t handle) {
  (void)handle;
  return true;
}

void TBaseFile::StartFlush(int32_t handle) {
  (void)handle;
}

int32_t TBaseFile::ReadAt(int32_t handle, int64_t position, void* buffer, int32_t count) {
  // Seek returns a negative position as it stands, so such a call ends here with -1. An unknown
  // handle gets 0 from Seek and then 0 from Read.
  if (Seek(handle, position, 0) < 0) return -1;
  return Read(handle, buffer, count);
}

int64_t TBaseFile::Seek(int32_t handle, int64_t distance, uint16_t origin) {
  TCriticalSectionGuard guard(FFileSection);
  THandleEntry* entry = FindHandle(handle);
  if (entry == nullptr) return 0;
  int64_t from = 0;
  switch (origin) {
    case 0:
      break;
    case 1:
      from = entry->Position;
      break;
    case 2:
      from = FFileSize;
      break;
    default:
      return -1;
  }
  int64_t position = 0;
  if (__builtin_add_overflow(from, distance, &position)) return -1;
  entry->Position = position;
  return position;
}

bool TBaseFile::Lock(int64_t offset, int64_t length) {
  TCriticalSectionGuard guard(FLockSection);
  return FLocksList.Lock(offset, length);
}

bool TBaseFile::RegionFree(int64_t offset, int64_t length) {
  TCriticalSectionGuard guard(FLockSection);
  return FLocksList.Free(offset, length);
}

bool TBaseFile::UnlockWithin(int64_t offset, int64_t length) {
  TCriticalSectionGuard guard(FLockSection);
  // Test and release share one hold of the section, so no other thread can change the ranges
  // between them.
  if (!FLocksList.RangesWithin(offset, length)) return false;
  FLocksList.UnlockWithin(offset, length);
  return true;
}

bool TBaseFile::Unlock(int64_t offset, int64_t length) {
  (void)length;
  TCriticalSectionGuard guard(FLockSection);
  return FLocksList.Unlock(offset);
}

}  // namespace arca
