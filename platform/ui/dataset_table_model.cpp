/*
 * Shows a dataset as an editable table without copying its rows: a cell is read by moving the
 * dataset to the row's record, so painting a view also moves the current record. Each cell edit is
 * posted as a change of its own. The model doesn't listen to the dataset, so Reset has to be
 * called when it opens, closes or gains or loses records.
 */
#include "platform/ui/dataset_table_model.h"

#include "platform/data/field.h"
#include "platform/ui/message_boxes.h"

namespace platform {

TDataSetTableModel::TDataSetTableModel(TDataSet& dataSet, QObject* parent)
    : QAbstractTableModel(parent), FDataSet(dataSet) {}

void TDataSetTableModel::Reset() {
  beginResetModel();
  endResetModel();
}

int TDataSetTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !FDataSet.Active() ? 0 : FDataSet.RecordCount();
}

int TDataSetTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() || !FDataSet.Active() ? 0 : FDataSet.FieldCount();
}

TField* TDataSetTableModel::Cell(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
    return nullptr;
  // Record numbers start at 1, so row 0 is record 1. Cells of the record already current need no
  // move.
  if (FDataSet.RecNo() != index.row() + 1) FDataSet.SetRecNo(index.row() + 1);
  return FDataSet.Fields()[index.column()];
}

QVariant TDataSetTableModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  const TField* field = Cell(index);
  if (field == nullptr) return {};
  // Memo fields are the one blob type shown as text; flags() makes the same exception for editing.
  if (field->IsBlob() && field->DataType() != ftMemo)
    return field->IsNull() ? QString() : QString("(BLOB)");
  return QString::fromStdString(field->AsString());
}

QVariant TDataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  if (section >= columnCount()) return {};
  return QString::fromStdString(FDataSet.Fields()[section]->FieldName());
}

Qt::ItemFlags TDataSetTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  if (!index.isValid() || !FDataSet.CanModify()) return flags;
  const TField* field = FDataSet.Fields()[index.column()];
  if (field->CanModify() && (!field->IsBlob() || field->DataType() == ftMemo))
    flags |= Qt::ItemIsEditable;
  return flags;
}

bool TDataSetTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  // Cell also makes the row's record current, which Edit and Post below rely on.
  TField* field = Cell(index);
  try {
    FDataSet.Edit();
    field->SetAsString(value.toString().toStdString());
    FDataSet.Post();
  } catch (const std::exception& error) {
    // If Edit itself failed, the dataset may still be browsing and there is nothing to cancel;
    // otherwise the pending change is dropped before the error box opens.
    if (FDataSet.State() != dsBrowse) FDataSet.Cancel();
    MostraErrore(error.what());
    return false;
  }
  emit dataChanged(index, index);
  return true;
}

}  // namespace platform
