/*
 * Hands out handles from a bitmap and keeps the object pointers in an array indexed by the same
 * number. The bitmap decides whether a handle is in use; lookups and iteration ask it before they
 * read the array. Lock words are separate from registration, so locking checks just the handle's
 * range. Destruction goes through FreeObjects, which copes with destructors that call back into
 * the container.
 */
#include "dbengine/storage/util/handle_objects.h"

#include "dbengine/storage/os/read_write_section.h"
#include "platform/rtl/sysutils.h"

namespace arca {

namespace {

int32_t CheckedMaximumSize(int32_t maximumSize) {
  if (maximumSize < 1)
    throw platform::Exception(
        platform::Format("Invalid handle objects container capacity (%d)", maximumSize));
  return maximumSize;
}

}  // namespace

THandleObjects::THandleObjects(int32_t maximumSize, bool objectsLockable)
    : FMaximumSize(CheckedMaximumSize(maximumSize)),
      FLockableObjects(objectsLockable),
      FObjectExpandCount(maximumSize / 16 > 0 ? maximumSize / 16 : 1) {
  FHandles.SetBitCount(FMaximumSize);
  // One word more than the capacity lets a handle index its lock directly.
  if (FLockableObjects) FObjectLocks = std::make_unique<std::atomic<int32_t>[]>(FMaximumSize + 1);
}

THandleObjects::~THandleObjects() {
  FreeObjects();
}

void THandleObjects::CoverHandle(int32_t handle) {
  if (static_cast<size_t>(handle) < FObjects.size()) return;
  const size_t step = static_cast<size_t>(FObjectExpandCount);
  const size_t needed = static_cast<size_t>(handle) + 1;
  // With capacity 100 the step is 6, so handle 7 needs 8 entries and gets 12.
  FObjects.resize((needed + step - 1) / step * step, nullptr);
}

void THandleObjects::AddObject(THandleObject* object, bool acquireLock) {
  int32_t handle = 0;
  if (!FHandles.NextBitClear(handle))
    throw platform::Exception(
        platform::Format("Handle objects container capacity (%d) exceeded", FMaximumSize));
  // Growing the array and taking the lock can both fail, so they come before the handle is marked
  // as used.
  CoverHandle(handle);
  // One try without waiting: the word may still be held if the handle's last owner was removed
  // without releasing it.
  if (FLockableObjects && acquireLock && !SpinBeginWrite(&FObjectLocks[handle], 1, 0))
    throw platform::Exception(platform::Format("Cannot lock new handle object (%d)", handle));
  FHandles.SetBit(handle);
  FObjects[handle] = object;
  if (handle + 1 > FNumObjects) FNumObjects = handle + 1;
  object->FHandle = handle;
}

bool THandleObjects::RemoveObject(THandleObject* object, bool releaseLock) {
  const int32_t handle = object->FHandle;
  if (handle == 0) return false;
  // Reset before the check, so a second removal returns false at once.
  object->FHandle = 0;
  if (!ObjectExists(handle)) return false;
  FHandles.ClearBit(handle);
  FObjects[handle] = nullptr;
  if (FLockableObjects && releaseLock && !FFreeing) SpinEndWrite(&FObjectLocks[handle]);
  return true;
}

void THandleObjects::SetObject(THandleObject* object) {
  const int32_t handle = object->FHandle;
  if (!ValidHandle(handle)) return;
  CoverHandle(handle);
  FHandles.SetBit(handle);
  FObjects[handle] = object;
  if (handle + 1 > FNumObjects) FNumObjects = handle + 1;
}

void THandleObjects::ClearObject(THandleObject* object) {
  const int32_t handle = object->FHandle;
  if (!ValidHandle(handle)) return;
  // The object keeps its handle number, so SetObject can enter it again at the same place.
  FHandles.ClearBit(handle);
  if (static_cast<size_t>(handle) < FObjects.size()) FObjects[handle] = nullptr;
}

bool THandleObjects::ObjectExists(int32_t handle) const {
  return ValidHandle(handle) && FHandles.BitSet(handle);
}

THandleObject* THandleObjects::FindObject(int32_t handle) const {
  return ObjectExists(handle) ? FObjects[handle] : nullptr;
}

bool THandleObjects::NextObject(int32_t& handle, THandleObject*& object) const {
  int32_t position = handle;
  if (!FHandles.NextBitSet(position)) {
    object = nullptr;
    return false;
  }
  handle = position;
  object = FObjects[position];
  return true;
}

void THandleObjects::ClearObjects() {
  int32_t handle = 0;
  // Clearing the current entry does not disturb the walk, which searches upwards from the handle
  // just visited.
  THandleObject* object = nullptr;
  while (NextObject(handle, object)) ClearObject(object);
}

void THandleObjects::FreeObjects() {
  // Sets FFreeing for the length of the call and resets it on every way out. Meanwhile
  // RemoveObject leaves lock words alone.
  struct TFreeingScope {
    bool& Flag;
    explicit TFreeingScope(bool& flag) : Flag(flag) { Flag = true; }
    ~TFreeingScope() { Flag = false; }
  } scope(FFreeing);
  int32_t handle = 0;
  THandleObject* object = nullptr;
  while (NextObject(handle, object)) {
    // The entry goes before the object does, so a destructor that looks up its own handle finds
    // nothing. Objects that a destructor removes are no longer in the bitmap and are not deleted
    // again here.
    FHandles.ClearBit(handle);
    FObjects[handle] = nullptr;
    delete object;
  }
}

bool THandleObjects::LockObject(THandleObject* object, uint32_t tries, uint32_t waitMs) {
  const int32_t handle = object->FHandle;
  if (!FLockableObjects || !ValidHandle(handle)) return false;
  return SpinBeginWrite(&FObjectLocks[handle], tries, waitMs);
}

bool THandleObjects::UnlockObject(THandleObject* object) {
  const int32_t handle = object->FHandle;
  // Handles from FNumObjects upwards have not been stored yet. The mark is not lowered on removal,
  // so an unregistered object that kept its handle can still be unlocked.
  if (!FLockableObjects || !ValidHandle(handle) || handle >= FNumObjects) return false;
  return SpinEndWrite(&FObjectLocks[handle]);
}

}  // namespace arca
