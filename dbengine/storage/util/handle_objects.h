// Small integer handles (1, 2, 3 ...) for the objects that a session or a cursor owns.
//
// A container gives each registered object the lowest free handle and finds it again by handle.
// On a lockable container every handle also has a spin lock word that LockObject takes as a
// writer lock. The container is not thread-safe; its owner guards it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/storage/util/data_bitmap.h"

namespace arca {

class THandleObjects;

// An object that a container can register; it carries its handle (0 = not registered).
class THandleObject {
 public:
  THandleObject() = default;
  virtual ~THandleObject() = default;
  THandleObject(const THandleObject&) = delete;
  THandleObject& operator=(const THandleObject&) = delete;

  int32_t Handle() const { return FHandle; }

 private:
  friend class THandleObjects;
  int32_t FHandle = 0;
};

class THandleObjects {
 public:
  // Handles 1..maximumSize. Raises platform::Exception for a size below 1.
  THandleObjects(int32_t maximumSize, bool objectsLockable);
  ~THandleObjects();  // frees the registered objects
  THandleObjects(const THandleObjects&) = delete;
  THandleObjects& operator=(const THandleObjects&) = delete;

  // Registers the object under the lowest free handle and sets its Handle. Raises
  // platform::Exception when every handle is in use, and (with acquireLock on a lockable
  // container) when the new handle's lock is held; the object is then not registered.
  void AddObject(THandleObject* object, bool acquireLock);
  // Unregisters the object (releasing its lock on request); false when its handle was not in use.
  // The object's Handle becomes 0 in every case.
  bool RemoveObject(THandleObject* object, bool releaseLock);
  // Store or drop the entry at the object's own handle; nothing is freed.
  void SetObject(THandleObject* object);
  void ClearObject(THandleObject* object);

  bool ObjectExists(int32_t handle) const;
  THandleObject* FindObject(int32_t handle) const;  // nil when not in use
  // The next handle in use after handle (start with 0) and its object; false at the end.
  bool NextObject(int32_t& handle, THandleObject*& object) const;

  void ClearObjects();  // unregisters every object, which stays alive
  void FreeObjects();   // unregisters and destroys every object

  // Writer lock on the object's lock word (lockable containers only).
  bool LockObject(THandleObject* object, uint32_t tries, uint32_t waitMs);
  bool UnlockObject(THandleObject* object);

  // Highest handle stored + 1.
  int32_t NumObjects() const { return FNumObjects; }

 private:
  bool ValidHandle(int32_t handle) const { return handle >= 1 && handle <= FMaximumSize; }
  // Grows the object array to a multiple of the expand step that covers handle + 1.
  void CoverHandle(int32_t handle);

  const int32_t FMaximumSize;
  const bool FLockableObjects;
  bool FFreeing = false;
  TDataBitmap FHandles;
  std::vector<THandleObject*> FObjects;  // indexed by handle; index 0 holds nothing
  // One word per handle (index 0 unused) when lockable; allocated once so that a word never moves.
  std::unique_ptr<std::atomic<int32_t>[]> FObjectLocks;
  int32_t FNumObjects = 0;
  const int32_t FObjectExpandCount;
};

}  // namespace arca
