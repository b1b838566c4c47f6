/*
 * Keeps a copy of each record's texts with its bookmark and serves the view from that copy, so
 * painting never moves the dataset. TLink turns dataset events into three reactions: Reload
 * rebuilds the copy, Scrolled finds the current row again, and CurrentChanged refreshes that row's
 * texts. FReading makes all three return at once while a reload runs. A row picked in the view
 * goes through SetCurrentRow to the dataset, and the scroll event that follows updates FCurrent.
 */
#include "platform/ui/dataset_grid_model.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

#include "platform/data/data_link.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/ui/dataset_walk.h"

namespace platform {

class TDataSetGridModel::TLink : public TDataLink {
 public:
  explicit TLink(TDataSetGridModel& model) : FModel(model) {}

 protected:
  void ActiveChanged() override { FModel.Reload(); }
  void DataSetChanged() override { FModel.Reload(); }
  void LayoutChanged() override { FModel.Reload(); }
  void DataSetScrolled(int32_t) override { FModel.Scrolled(); }
  void RecordChanged(TField*) override { FModel.CurrentChanged(); }
  void EditingChanged() override { FModel.CurrentChanged(); }

 private:
  TDataSetGridModel& FModel;
};

TDataSetGridModel::TDataSetGridModel(TDataSource* source, std::vector<TGridColumn> columns,
                                     QObject* parent)
    : QAbstractTableModel(parent),
      FLink(std::make_unique<TLink>(*this)),
      FColumns(std::move(columns)) {
  FLink->SetDataSource(source);
  Reload();
}

// Defined here because destroying the unique_ptr needs the complete TLink, which the header only
// declares.
TDataSetGridModel::~TDataSetGridModel() = default;

int TDataSetGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(FRows.size());
}

int TDataSetGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(FColumns.size());
}

QVariant TDataSetGridModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  return FRows[size_t(index.row())].Texts[size_t(index.column())];
}

QVariant TDataSetGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return {};
  return FColumns[size_t(section)].Caption;
}

TDataSetGridModel::TRow TDataSetGridModel::ReadRow() const {
  TDataSet* dataSet = FLink->DataSet();
  TRow row;
  for (const TGridColumn& column : FColumns) {
    TField* field = dataSet->FindField(column.FieldName);
    // A column whose field the dataset lacks gets an empty text, which keeps Texts as long as
    // FColumns for data().
    row.Texts.push_back(field != nullptr ? QString::fromStdString(field->DisplayText())
                                         : QString());
  }
  row.Bookmark = dataSet->GetBookmark();
  return row;
}

int TDataSetGridModel::FindRow(const TBookmark& bookmark) const {
  TDataSet* dataSet = FLink->DataSet();
  // An empty bookmark stands for no current record.
  if (bookmark.empty()) return -1;
  for (size_t i = 0; i < FRows.size(); ++i)
    if (dataSet->CompareBookmarks(FRows[i].Bookmark, bookmark) == 0) return int(i);
  return -1;
}

void TDataSetGridModel::Reload() {
  if (FReading) return;
  TDataSet* dataSet = FLink->DataSet();
  const bool editing =
      dataSet != nullptr && (dataSet->State() == dsEdit || dataSet->State() == dsInsert);
  // Walking the dataset would leave the record being edited, so just its row is refreshed.
  if (editing) return CurrentChanged();
  FReading = true;
  beginResetModel();
  FRows.clear();
  FCurrent = -1;
  try {
    if (FLink->Active())
      FCurrent = FindRow(VisitaRecord(*dataSet, [this] { FRows.push_back(ReadRow()); }));
  } catch (...) {
    // A half-read list is dropped, and the reset still has to be closed, or attached views would
    // stay in the middle of it.
    FRows.clear();
    endResetModel();
    FReading = false;
    throw;
  }
  endResetModel();
  FReading = false;
  Q_EMIT CurrentRowChanged(FCurrent);
}

void TDataSetGridModel::Scrolled() {
  if (FReading || !FLink->Active()) return;
  TDataSet* dataSet = FLink->DataSet();
  FCurrent = dataSet->IsEmpty() ? -1 : FindRow(dataSet->GetBookmark());
  Q_EMIT CurrentRowChanged(FCurrent);
}

void TDataSetGridModel::CurrentChanged() {
  if (FReading || !FLink->Active()) return;
  TDataSet* dataSet = FLink->DataSet();
  // A record being inserted has no row yet; without this check its values would overwrite the row
  // of FCurrent.
  if (dataSet->State() == dsInsert || FCurrent < 0 || FCurrent >= int(FRows.size())) return;
  TRow row = ReadRow();
  // Only the texts are replaced; the row keeps the bookmark from the last reload.
  FRows[size_t(FCurrent)].Texts = std::move(row.Texts);
  Q_EMIT dataChanged(index(FCurrent, 0), index(FCurrent, int(FColumns.size()) - 1));
}

void TDataSetGridModel::SetCurrentRow(int row) {
  // The test against FCurrent ends the loop between view and dataset: a scroll selects the row in
  // the view, which calls back here with the same row.
  if (row < 0 || row >= int(FRows.size()) || row == FCurrent || !FLink->Active()) return;
  FLink->DataSet()->GotoBookmark(FRows[size_t(row)].Bookmark);
}

void TDataSetGridModel::Attach(QTableView* view) {
  // setModel gives the view a new selection model, so it has to come before the connection to
  // selectionModel() below.
  view->setModel(this);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setSortingEnabled(false);
  view->horizontalHeader()->setSectionsMovable(false);
  view->horizontalHeader()->setStretchLastSection(true);
  view->verticalHeader()->hide();
  const auto select = [view](int row) {
    if (row < 0)
      view->clearSelection();
    else
      view->selectRow(row);
  };
  connect(this, &TDataSetGridModel::CurrentRowChanged, view, select);
  connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid()) SetCurrentRow(current.row());
          });
  // A reset clears the view's selection, so the current row is selected again afterwards.
  connect(this, &QAbstractItemModel::modelReset, view, [this, select] { select(FCurrent); });
}

}  // namespace platform
