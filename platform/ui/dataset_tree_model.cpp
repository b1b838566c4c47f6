/*
 * Turns a flat dataset into a tree by reading its records into nodes and linking the nodes by key.
 * Reload fills FNodes, which owns the nodes, while FRoots, Up and Children hold plain pointers
 * into it, so they have to be rebuilt together. Dataset notifications come in through TLink and
 * end in Reload, Scrolled or CurrentChanged, which keep the tree and FCurrent in step and tell the
 * views. Focus changes in a view go back through SetCurrentIndex. FReading keeps notifications
 * raised during a walk from starting another one.
 */
#include "platform/ui/dataset_tree_model.h"

#include <QHeaderView>
#include <QTreeView>
#include <map>

#include "platform/data/data_link.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/ui/dataset_walk.h"

namespace platform {

class TDataSetTreeModel::TLink : public TDataLink {
 public:
  explicit TLink(TDataSetTreeModel& model) : FModel(model) {}

 protected:
  void ActiveChanged() override { FModel.Reload(); }
  void DataSetChanged() override { FModel.Reload(); }
  void LayoutChanged() override { FModel.Reload(); }
  void DataSetScrolled(int32_t) override { FModel.Scrolled(); }
  void RecordChanged(TField*) override { FModel.CurrentChanged(); }

 private:
  TDataSetTreeModel& FModel;
};

TDataSetTreeModel::TDataSetTreeModel(TDataSource* source, std::string keyField,
                                     std::string parentField, int32_t rootValue,
                                     std::string shownField, QObject* parent)
    : QAbstractItemModel(parent),
      FLink(std::make_unique<TLink>(*this)),
      FKeyField(std::move(keyField)),
      FParentField(std::move(parentField)),
      FShownField(std::move(shownField)),
      FRootValue(rootValue) {
  FLink->SetDataSource(source);
  Reload();
}

TDataSetTreeModel::~TDataSetTreeModel() = default;

const std::vector<TDataSetTreeModel::TNode*>& TDataSetTreeModel::ChildrenOf(
    const TNode* node) const {
  return node != nullptr ? node->Children : FRoots;
}

// The row is not stored in the node, so it is found by scanning the siblings; the cost grows with
// the number of nodes under one parent.
QModelIndex TDataSetTreeModel::IndexOf(const TNode* node) const {
  if (node == nullptr) return {};
  const std::vector<TNode*>& siblings = ChildrenOf(node->Up);
  for (size_t row = 0; row < siblings.size(); ++row)
    if (siblings[row] == node) return createIndex(int(row), 0, const_cast<TNode*>(node));
  return {};
}

QModelIndex TDataSetTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const auto* up = static_cast<const TNode*>(parent.internalPointer());
  const std::vector<TNode*>& children = ChildrenOf(parent.isValid() ? up : nullptr);
  if (column != 0 || row < 0 || row >= int(children.size())) return {};
  return createIndex(row, 0, children[size_t(row)]);
}

QModelIndex TDataSetTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  return IndexOf(static_cast<const TNode*>(child.internalPointer())->Up);
}

int TDataSetTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  return int(
      ChildrenOf(parent.isValid() ? static_cast<const TNode*>(parent.internalPointer()) : nullptr)
          .size());
}

int TDataSetTreeModel::columnCount(const QModelIndex&) const {
  return 1;
}

QVariant TDataSetTreeModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  return static_cast<const TNode*>(index.internalPointer())->Text;
}

QModelIndex TDataSetTreeModel::CurrentIndex() const {
  return IndexOf(FCurrent);
}

void TDataSetTreeModel::Reload() {
  if (FReading) return;
  TDataSet* dataSet = FLink->DataSet();
  // A walk would leave the record being edited or inserted, so the tree keeps its structure and at
  // most the current node's text is refreshed.
  if (dataSet != nullptr && (dataSet->State() == dsEdit || dataSet->State() == dsInsert))
    return CurrentChanged();
  FReading = true;
  beginResetModel();
  FNodes.clear();
  FRoots.clear();
  FCurrent = nullptr;
  try {
    TBookmark current;
    if (FLink->Active())
      current = VisitaRecord(*dataSet, [this, dataSet] {
        auto node = std::make_unique<TNode>();
        node->Key = dataSet->FieldByName(FKeyField)->AsInteger();
        node->Parent = dataSet->FieldByName(FParentField)->AsInteger();
        node->Text = QString::fromStdString(dataSet->FieldByName(FShownField)->DisplayText());
        node->Bookmark = dataSet->GetBookmark();
        FNodes.push_back(std::move(node));
      });
    // Linking waits until all records are read, since a child can come before its parent. With
    // duplicate keys emplace keeps the first record as the parent.
    std::map<int32_t, TNode*> byKey;
    for (const auto& node : FNodes) byKey.emplace(node->Key, node.get());
    for (const auto& node : FNodes) {
      // With root value 0 and key/parent pairs 1/0, 2/1 and 3/9, node 1 is at the top, 2 goes
      // under 1, and 3 goes to the top because key 9 is absent. A record naming itself as parent
      // also goes to the top.
      const auto found = node->Parent != FRootValue ? byKey.find(node->Parent) : byKey.end();
      node->Up = found != byKey.end() && found->second != node.get() ? found->second : nullptr;
      (node->Up != nullptr ? node->Up->Children : FRoots).push_back(node.get());
      if (!current.empty() && dataSet->CompareBookmarks(node->Bookmark, current) == 0)
        FCurrent = node.get();
    }
  } catch (...) {
    // beginResetModel must be matched even on failure, so the views are left with an empty tree
    // and FReading is released before the exception goes on.
    FNodes.clear();
    FRoots.clear();
    endResetModel();
    FReading = false;
    throw;
  }
  endResetModel();
  FReading = false;
  Q_EMIT CurrentNodeChanged(CurrentIndex());
}

void TDataSetTreeModel::Scrolled() {
  if (FReading || !FLink->Active()) return;
  TDataSet* dataSet = FLink->DataSet();
  FCurrent = nullptr;
  if (!dataSet->IsEmpty()) {
    const TBookmark current = dataSet->GetBookmark();
    for (const auto& node : FNodes)
      if (dataSet->CompareBookmarks(node->Bookmark, current) == 0) FCurrent = node.get();
  }
  Q_EMIT CurrentNodeChanged(CurrentIndex());
}

void TDataSetTreeModel::CurrentChanged() {
  if (FReading || !FLink->Active() || FCurrent == nullptr) return;
  TDataSet* dataSet = FLink->DataSet();
  // During an insert FCurrent is still the node of another record, and its text must not be
  // overwritten with the new record's.
  if (dataSet->State() == dsInsert) return;
  auto* node = const_cast<TNode*>(FCurrent);
  node->Text = QString::fromStdString(dataSet->FieldByName(FShownField)->DisplayText());
  const QModelIndex changed = IndexOf(node);
  Q_EMIT dataChanged(changed, changed);
}

void TDataSetTreeModel::SetCurrentIndex(const QModelIndex& index) {
  if (!index.isValid() || !FLink->Active()) return;
  const auto* node = static_cast<const TNode*>(index.internalPointer());
  // Stops the loop of the view following the dataset and the dataset following the view: selecting
  // the node that is already current moves nothing.
  if (node != FCurrent) FLink->DataSet()->GotoBookmark(node->Bookmark);
}

void TDataSetTreeModel::Attach(QTreeView* view) {
  view->setModel(this);
  view->setHeaderHidden(true);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  const auto follow = [this, view] {
    const QModelIndex current = CurrentIndex();
    if (current.isValid()) {
      view->setCurrentIndex(current);
      view->scrollTo(current);
    } else {
      view->clearSelection();
    }
  };
  connect(this, &TDataSetTreeModel::CurrentNodeChanged, view, follow);
  connect(this, &QAbstractItemModel::modelReset, view, [view, follow] {
    view->expandAll();
    follow();
  });
  // setModel gives the view a new selection model, so this connection has to come after it.
  connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { SetCurrentIndex(current); });
  // The constructor loaded the tree before these connections existed, so the first expansion and
  // selection are done by hand.
  view->expandAll();
  follow();
}

}  // namespace platform
