/*
 * Checks that a TComponent frees the components it owns, and that a watcher registered with
 * FreeNotification hears of the freed component through Notification.
 */
#include "platform/rtl/component.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform {
namespace {

// Keeps the pointers of removed components; they dangle afterwards and serve for comparison only.
class TWatcher : public TComponent {
 public:
  using TComponent::TComponent;
  std::vector<TComponent*> Removed;

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    if (operation == opRemove) Removed.push_back(component);
  }
};

TEST(Component, AnOwnerFreesItsChildrenAndWatchersHearOfEachFreedComponent) {
  TWatcher watcher(nullptr);
  auto* owner = new TComponent(nullptr);
  auto* child = new TComponent(owner);
  auto* other = new TComponent(owner);
  EXPECT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(child->Owner(), owner);
  child->FreeNotification(&watcher);
  // Neither other nor owner has the watcher registered, which is why Removed ends up holding child
  // alone.
  delete other;
  EXPECT_EQ(owner->ComponentCount(), 1);
  delete owner;  // frees child too
  EXPECT_EQ(watcher.Removed, std::vector<TComponent*>{child});
}

TEST(Component, AWatcherFreedFirstIsForgotten) {
  TComponent watched(nullptr);
  {
    TWatcher watcher(nullptr);
    watched.FreeNotification(&watcher);
  }
  TWatcher later(nullptr);
  watched.FreeNotification(&later);
  watched.RemoveFreeNotification(&later);
  SUCCEED();  // destroying watched must not touch the freed watcher (checked by the sanitizers)
}

}  // namespace
}  // namespace platform
