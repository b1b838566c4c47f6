/*
 * Maintains two kinds of link between components: ownership, and mutual watching for destruction.
 * Both sides record each link, and adding or removing one updates both. Destruction first unlinks
 * and informs the watchers, then deletes the owned components, whose destructors take them out of
 * the list being emptied, and last leaves the owner.
 */
#include "platform/rtl/component.h"

#include <algorithm>

#include "platform/rtl/sysutils.h"

namespace platform {

namespace {

void Erase(std::vector<TComponent*>& list, TComponent* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

void TPersistent::Assign(const TPersistent* source) {
  if (source != nullptr) {
    source->AssignTo(this);
    return;
  }
  AssignTo(this);
}

void TPersistent::AssignTo(TPersistent*) const {
  throw EConvertError("Cannot assign this object");
}

TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  state_ |= csDestroying;
  while (!freeNotifies_.empty()) {
    TComponent* watcher = freeNotifies_.back();
    // Both entries go before the call, so neither list still names the other when Notification
    // runs.
    freeNotifies_.pop_back();
    Erase(watcher->freeNotifies_, this);
    watcher->Notification(this, opRemove);
  }
  while (!components_.empty()) delete components_.back();
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::InsertComponent(TComponent* component) {
  if (component->owner_ != nullptr) component->owner_->RemoveComponent(component);
  components_.push_back(component);
  component->owner_ = this;
  // When called from the constructor, this runs before the derived part of the new component
  // exists, so the owner can use it only as a TComponent.
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  Notification(component, opRemove);
  Erase(components_, component);
  component->owner_ = nullptr;
}

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  // Checking one list is enough, as the two entries of a pair are added and removed together.
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end()) {
    freeNotifies_.push_back(component);
    component->freeNotifies_.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  Erase(freeNotifies_, component);
  Erase(component->freeNotifies_, this);
}

void TComponent::Notification(TComponent*, TOperation) {}

}  // namespace platform
