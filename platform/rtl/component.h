// The object roots of the framework: TObject (a polymorphic base for senders of events),
// TPersistent (objects that copy from one another) and TComponent (owner, owned children, a name
// and free notification).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

class TPersistent : public TObject {
 public:
  // Copies source into this object: source's AssignTo decides; raises EConvertError when neither
  // side knows the other.
  virtual void Assign(const TPersistent* source);

 protected:
  virtual void AssignTo(TPersistent* dest) const;
};

enum TOperation { opInsert, opRemove };

// ComponentState flags.
enum : uint32_t {
  csLoading = 1,
  csDestroying = 2,
  csDesigning = 4,
};

// A component frees the components it owns when it is freed; every component that asked for a
// free notification is told (Notification with opRemove) before a component goes.
class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  int32_t ComponentCount() const { return int32_t(components_.size()); }
  TComponent* Components(int32_t index) const { return components_[size_t(index)]; }
  // Moves the component to another owner's list (or to none).
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& name) { name_ = name; }

  uint32_t ComponentState() const { return state_; }
  bool Destroying() const { return (state_ & csDestroying) != 0; }

  // `component` is told by Notification(this, opRemove) when this component goes (both ways).
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

 protected:
  // Called on this component when a component it owns or one it watches is inserted or removed.
  virtual void Notification(TComponent* component, TOperation operation);
  // Marks the component as being destroyed; subclasses call it first in their destructors when
  // they need the flag set before their own cleanup.
  void SetDestroying() { state_ |= csDestroying; }
  void SetComponentState(uint32_t state) { state_ = state; }

 private:
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  std::string name_;
  uint32_t state_ = 0;
};

}  // namespace platform
