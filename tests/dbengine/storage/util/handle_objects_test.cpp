/*
 * Exercises THandleObjects, a container that gives registered objects integer handles from one
 * upwards, with TCountedObject reporting destructions. AddObject stores the handle in the object,
 * and RemoveObject sets it back to 0. ClearObject and ClearObjects only drop entries, while
 * FreeObjects and the container's destructor delete what is still registered. Tests that own their
 * objects therefore call ClearObjects before the container goes out of scope, or the objects would
 * be deleted twice. The last test covers the writer lock that belongs to a handle.
 */
#include "dbengine/storage/util/handle_objects.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace arca {
namespace {

// Counts its destructions.
class TCountedObject : public THandleObject {
 public:
  explicit TCountedObject(int* destroyed = nullptr) : FDestroyed(destroyed) {}
  ~TCountedObject() override {
    if (FDestroyed != nullptr) ++*FDestroyed;
  }

 private:
  // Borrowed from the test and written in the destructor, so the counter must outlive the object.
  // Null means no counting.
  int* FDestroyed;
};

// Turns the outcome into text: the exception's message, or an empty string if the add succeeded.
std::string AddFailure(THandleObjects& objects, THandleObject* object, bool acquireLock) {
  try {
    objects.AddObject(object, acquireLock);
  } catch (const platform::Exception& e) {
    return e.Message;
  }
  return "";
}

TEST(HandleObjects, GivesTheLowestFreeHandleUpToTheCapacity) {
  std::vector<std::unique_ptr<TCountedObject>> owned;  // outlives the container
  THandleObjects objects(64, false);
  for (int32_t handle = 1; handle <= 64; ++handle) {
    owned.push_back(std::make_unique<TCountedObject>());
    objects.AddObject(owned.back().get(), false);
    ASSERT_EQ(owned.back()->Handle(), handle);
    // NumObjects is the highest handle given so far plus one, not the number of live entries: 65
    // when 64 are registered, and still 65 after a removal.
    ASSERT_EQ(objects.NumObjects(), handle + 1);
  }
  TCountedObject& extra = *owned.emplace_back(std::make_unique<TCountedObject>());
  EXPECT_EQ(AddFailure(objects, &extra, false), "Handle objects container capacity (64) exceeded");
  // A refused add must not leave a handle in the object.
  EXPECT_EQ(extra.Handle(), 0);

  TCountedObject* third = owned[2].get();
  EXPECT_TRUE(objects.RemoveObject(third, false));
  EXPECT_EQ(third->Handle(), 0);
  EXPECT_FALSE(objects.ObjectExists(3));
  EXPECT_EQ(objects.FindObject(3), nullptr);
  EXPECT_FALSE(objects.RemoveObject(third, false));  // handle 0: nothing changes
  EXPECT_EQ(objects.NumObjects(), 65);
  // The only gap is 3, so the new object gets it and no handle above 64 is needed.
  objects.AddObject(&extra, false);
  EXPECT_EQ(extra.Handle(), 3);
  EXPECT_EQ(objects.FindObject(3), &extra);
  objects.ClearObjects();  // the objects are ours
  EXPECT_EQ(objects.FindObject(1), nullptr);
}

TEST(HandleObjects, HandlesOutsideTheRangeAreNeverFound) {
  THandleObjects objects(5, false);  // smaller than the growth step's divisor
  TCountedObject object;
  objects.AddObject(&object, false);
  // Only handle 1 is in use. Zero marks an unregistered object, and 6 is the first value above the
  // capacity.
  for (int32_t handle : {-1, 0, 6, 1000}) {
    EXPECT_FALSE(objects.ObjectExists(handle)) << handle;
    EXPECT_EQ(objects.FindObject(handle), nullptr) << handle;
  }
  objects.ClearObjects();
  EXPECT_THROW(THandleObjects(0, false), platform::Exception);
}

// Random adds and removes against a map from handle to object.
TEST(HandleObjects, MatchesAModelUnderRandomAddsAndRemoves) {
  constexpr int32_t Capacity = 256;
  std::mt19937 rng(77);
  std::vector<std::unique_ptr<TCountedObject>> pool;  // outlives the container
  // Ten objects more than fit, so the run can also try to add to a full container.
  for (int i = 0; i < Capacity + 10; ++i) pool.push_back(std::make_unique<TCountedObject>());
  THandleObjects objects(Capacity, false);
  std::map<int32_t, THandleObject*> model;
  int32_t highest = 0;
  for (int step = 0; step < 20000; ++step) {
    TCountedObject* object = pool[rng() % pool.size()].get();
    if (object->Handle() == 0) {
      if (model.size() == Capacity) {
        ASSERT_THROW(objects.AddObject(object, false), platform::Exception);
        // The refused add changed nothing, so there is nothing to update in the model.
        continue;
      }
      // Counts up to the first handle missing from the map, which is the lowest free one.
      int32_t expected = 1;
      while (model.count(expected) != 0) ++expected;
      objects.AddObject(object, false);
      ASSERT_EQ(object->Handle(), expected);
      model[expected] = object;
      // Removals don't lower this, matching how NumObjects behaves.
      highest = std::max(highest, expected);
    } else {
      // Saved first, because RemoveObject resets the object's handle and the model still needs the
      // key.
      const int32_t handle = object->Handle();
      ASSERT_TRUE(objects.RemoveObject(object, false));
      ASSERT_EQ(object->Handle(), 0);
      model.erase(handle);
    }
    ASSERT_EQ(objects.NumObjects(), highest + 1);
    if (step % 50 == 0) {
      int32_t handle = 0;
      THandleObject* found = nullptr;
      // NextObject starts from handle 0 and goes upwards, skipping gaps. The map iterates by
      // ascending key, so both can advance together. At the end found is set to null.
      auto expected = model.begin();
      while (objects.NextObject(handle, found)) {
        ASSERT_NE(expected, model.end());
        ASSERT_EQ(handle, expected->first);
        ASSERT_EQ(found, expected->second);
        ASSERT_EQ(objects.FindObject(handle), found);
        ++expected;
      }
      ASSERT_EQ(expected, model.end());
      ASSERT_EQ(found, nullptr);
    }
  }
  objects.ClearObjects();
}

TEST(HandleObjects, FreeObjectsDestroysEveryRegisteredObject) {
  int destroyed = 0;
  // Declared after the counter, so it is destroyed first and its destructor still has a counter to
  // write to.
  TCountedObject survivor(&destroyed);
  {
    THandleObjects objects(16, false);
    for (int i = 0; i < 3; ++i) objects.AddObject(new TCountedObject(&destroyed), false);
    objects.AddObject(&survivor, false);
    objects.ClearObject(&survivor);  // dropped, not freed
    EXPECT_FALSE(objects.ObjectExists(survivor.Handle()));
    objects.FreeObjects();
    // The three heap objects are gone; the survivor was dropped beforehand and isn't counted.
    EXPECT_EQ(destroyed, 3);
    int32_t handle = 0;
    THandleObject* found = nullptr;
    EXPECT_FALSE(objects.NextObject(handle, found));
    objects.AddObject(new TCountedObject(&destroyed), false);  // the destructor frees this one
  }
  // Three from FreeObjects and one from the container's destructor. The survivor is still alive
  // here.
  EXPECT_EQ(destroyed, 4);
}

TEST(HandleObjects, SetObjectRestoresAnEntryAtItsHandle) {
  THandleObjects objects(16, false);
  TCountedObject first, second;
  objects.AddObject(&first, false);
  objects.AddObject(&second, false);
  // Unlike RemoveObject, this leaves the handle in the object, and SetObject uses it to put the
  // entry back in the same place.
  objects.ClearObject(&first);
  EXPECT_EQ(objects.FindObject(1), nullptr);
  objects.SetObject(&first);
  EXPECT_EQ(objects.FindObject(1), &first);
  objects.ClearObjects();
}

TEST(HandleObjects, LockableObjectsCarryAWriterLock) {
  THandleObjects objects(8, true);
  TCountedObject object, other;
  objects.AddObject(&object, true);
  // The lock is not re-entrant: the thread that already holds it is refused too.
  EXPECT_FALSE(objects.LockObject(&object, 1, 0));  // held since the add
  EXPECT_TRUE(objects.UnlockObject(&object));
  EXPECT_FALSE(objects.UnlockObject(&object));
  EXPECT_TRUE(objects.LockObject(&object, 1, 0));
  EXPECT_TRUE(objects.RemoveObject(&object, true));  // releases the lock
  objects.AddObject(&other, true);
  // Getting handle 1 again with its lock shows that the removal released it.
  EXPECT_EQ(other.Handle(), 1);

  // Removed without releasing: the handle's lock is still held, so a locked add of that handle
  // fails and leaves nothing registered.
  EXPECT_TRUE(objects.RemoveObject(&other, false));
  EXPECT_EQ(AddFailure(objects, &object, true), "Cannot lock new handle object (1)");
  EXPECT_EQ(object.Handle(), 0);
  EXPECT_FALSE(objects.ObjectExists(1));
  // An add without locking takes handle 1 although its lock is held. The lock goes with the
  // handle, so it can then be released through the new object.
  objects.AddObject(&object, false);
  EXPECT_TRUE(objects.UnlockObject(&object));
  objects.ClearObjects();

  // Without lock support a locking add still registers the object, but locking and unlocking both
  // report false.
  THandleObjects plain(8, false);
  plain.AddObject(&other, true);
  EXPECT_FALSE(plain.LockObject(&other, 1, 0));
  EXPECT_FALSE(plain.UnlockObject(&other));
  plain.ClearObjects();
}

}  // namespace
}  // namespace arca
