// TDataSetTreeModel: a read-only tree model over a data source for a QTreeView: a node per record,
// placed under the record whose key field equals its parent field (the root value puts it at the
// top; a parent that no record has puts it at the top too), children in the dataset's order, one
// column showing a field. It follows the dataset like TDataSetGridModel and moves it when the view
// focuses another node.
#pragma once

#include <QAbstractItemModel>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/data_source.h"

class QTreeView;

namespace platform {

class TDataSetTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  TDataSetTreeModel(TDataSource* source, std::string keyField, std::string parentField,
                    int32_t rootValue, std::string shownField, QObject* parent = nullptr);
  ~TDataSetTreeModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // The node of the dataset's current record (invalid when none).
  QModelIndex CurrentIndex() const;
  // Moves the dataset to the node's record.
  void SetCurrentIndex(const QModelIndex& index);
  void Reload();
  // Makes the view show this model without header, read-only, its current node following the
  // dataset.
  void Attach(QTreeView* view);

 Q_SIGNALS:
  void CurrentNodeChanged(const QModelIndex& index);

 private:
  class TLink;
  struct TNode {
    int32_t Key = 0;
    int32_t Parent = 0;
    QString Text;
    TBookmark Bookmark;
    TNode* Up = nullptr;
    std::vector<TNode*> Children;
  };
  QModelIndex IndexOf(const TNode* node) const;
  const std::vector<TNode*>& ChildrenOf(const TNode* node) const;
  void Scrolled();
  void CurrentChanged();

  std::unique_ptr<TLink> FLink;
  std::string FKeyField, FParentField, FShownField;
  int32_t FRootValue;
  std::vector<std::unique_ptr<TNode>> FNodes;
  std::vector<TNode*> FRoots;
  const TNode* FCurrent = nullptr;
  bool FReading = false;
};

}  // namespace platform
