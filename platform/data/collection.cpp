/*
 * Items live in one vector of owning pointers, and changes to the list or to an item end in the
 * virtual Update, which is held back while updateCount_ is above zero. Items report upward through
 * their collection pointer, and TDefCollection passes the report on as OnUpdate.
 */
#include "platform/data/collection.h"

#include "platform/rtl/text_utils.h"

namespace platform {

// Searches by address; no position is stored, so inserts and moves need no renumbering.
int32_t TCollectionItem::Index() const {
  if (collection_ == nullptr) return -1;
  for (int32_t i = 0; i < collection_->Count(); ++i)
    if (collection_->Items(i) == this) return i;
  return -1;
}

void TCollectionItem::Changed(bool allItems) {
  if (collection_ != nullptr) collection_->ItemChanged(allItems ? nullptr : this);
}

TCollectionItem* TCollection::Add() {
  return Insert(Count());
}

// The index must lie in 0 to Count(). The change is reported after the insertion, so Update
// already sees the new item.
TCollectionItem* TCollection::Insert(int32_t index) {
  std::unique_ptr<TCollectionItem> item = CreateItem();
  item->id_ = nextId_++;
  TCollectionItem* added = item.get();
  items_.insert(items_.begin() + index, std::move(item));
  Changed();
  return added;
}

void TCollection::Delete(int32_t index) {
  items_.erase(items_.begin() + index);
  Changed();
}

void TCollection::Clear() {
  // Clearing an empty collection reports nothing.
  if (items_.empty()) return;
  BeginUpdate();
  items_.clear();
  EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int32_t id) const {
  for (const auto& item : items_)
    if (item->id_ == id) return item.get();
  return nullptr;
}

void TCollection::Move(int32_t from, int32_t to) {
  if (from == to) return;
  std::unique_ptr<TCollectionItem> item = std::move(items_[size_t(from)]);
  items_.erase(items_.begin() + from);
  // The target counts positions after the removal: moving 0 to 2 in A B C D gives B C A D.
  items_.insert(items_.begin() + to, std::move(item));
  Changed();
}

void TCollection::EndUpdate() {
  // Only the outermost call reports, even if nothing changed; a surplus EndUpdate is ignored.
  if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Changed() {
  if (updateCount_ == 0) Update(nullptr);
}

void TCollection::ItemChanged(TCollectionItem* item) {
  if (updateCount_ == 0) Update(item);
}

void TNamedItem::SetName(const std::string& name) {
  if (name_ == name) return;
  name_ = name;
  Changed(false);
}

TNamedItem* TDefCollection::Find(const std::string& name) const {
  const int32_t index = IndexOf(name);
  // The cast requires CreateItem of a subclass to make TNamedItem objects.
  return index < 0 ? nullptr : static_cast<TNamedItem*>(Items(index));
}

// With duplicate names the first one wins.
int32_t TDefCollection::IndexOf(const std::string& name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (SameText(static_cast<TNamedItem*>(Items(i))->Name(), name)) return i;
  return -1;
}

std::vector<std::string> TDefCollection::Names() const {
  std::vector<std::string> names;
  for (int32_t i = 0; i < Count(); ++i) names.push_back(static_cast<TNamedItem*>(Items(i))->Name());
  return names;
}

void TDefCollection::Update(TCollectionItem*) {
  if (OnUpdate) {
    // The copy keeps the handler alive if it reassigns OnUpdate while running.
    const TNotifyEvent handler = OnUpdate;
    handler(this);
  }
}

}  // namespace platform
