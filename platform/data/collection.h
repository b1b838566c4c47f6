// Owned, ordered item collections with an update protocol, and the named definition collections
// (field and index definitions) that keep an Updated state and refresh from their dataset.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/component.h"

namespace platform {

class TCollection;
class TDataSet;

class TCollectionItem : public TPersistent {
 public:
  explicit TCollectionItem(TCollection* collection) : collection_(collection) {}

  TCollection* Collection() const { return collection_; }
  // Position in the collection.
  int32_t Index() const;
  // Id given by the collection when the item was added; unique in it, never reused.
  int32_t ID() const { return id_; }
  virtual std::string DisplayName() const { return std::string(); }

 protected:
  // Tells the collection that this item changed (all items when allItems).
  void Changed(bool allItems);

 private:
  friend class TCollection;
  TCollection* collection_;
  int32_t id_ = 0;
};

class TCollection : public TPersistent {
 public:
  ~TCollection() override = default;

  int32_t Count() const { return int32_t(items_.size()); }
  TCollectionItem* Items(int32_t index) const { return items_.at(size_t(index)).get(); }
  // Appends or inserts a new item made by CreateItem.
  TCollectionItem* Add();
  TCollectionItem* Insert(int32_t index);
  void Delete(int32_t index);
  void Clear();
  // Finds the item with the id, or null.
  TCollectionItem* FindItemID(int32_t id) const;
  // Moves an item to another position.
  void Move(int32_t from, int32_t to);

  // Changes between BeginUpdate and EndUpdate are reported once, by Update(nullptr), at the end.
  virtual void BeginUpdate() { ++updateCount_; }
  virtual void EndUpdate();
  int32_t UpdateCount() const { return updateCount_; }

 protected:
  TCollection() = default;
  // The factory of items: a subclass's collections make that subclass's items.
  virtual std::unique_ptr<TCollectionItem> CreateItem() = 0;
  // Reports a change of one item (or of all when item is null).
  virtual void Update(TCollectionItem* item);
  void Changed();

 private:
  friend class TCollectionItem;
  void ItemChanged(TCollectionItem* item);

  std::vector<std::unique_ptr<TCollectionItem>> items_;
  int32_t nextId_ = 0;
  int32_t updateCount_ = 0;
};

// A collection item with a name (field and index definitions).
class TNamedItem : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  std::string DisplayName() const override { return name_; }

 private:
  std::string name_;
};

// A collection of named definitions that belongs to a dataset and knows whether it is up to date.
class TDefCollection : public TCollection {
 public:
  TDataSet* DataSet() const { return dataSet_; }
  bool Updated() const { return updated_; }
  void SetUpdated(bool value) { updated_ = value; }

  // The item of that name (case-insensitive), or null / its position or -1.
  TNamedItem* Find(const std::string& name) const;
  int32_t IndexOf(const std::string& name) const;
  // Names of all items.
  std::vector<std::string> Names() const;

  // Fired after every change of the items (outside BeginUpdate / EndUpdate: once at the end).
  TNotifyEvent OnUpdate;

 protected:
  explicit TDefCollection(TDataSet* dataSet) : dataSet_(dataSet) {}
  void Update(TCollectionItem* item) override;

 private:
  TDataSet* dataSet_;
  bool updated_ = false;
};

}  // namespace platform
