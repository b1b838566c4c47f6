// A table model over a dataset for grids: one row per record in the dataset's order, one column
// per field headed by its name. Reading a cell moves the dataset to that record; a cell is
// editable only where the dataset and the field can be modified, and an edit is posted at once
// (a failure cancels the edit and is shown in the error box).
#pragma once

#include <QAbstractTableModel>

#include "platform/data/dataset.h"

namespace platform {

class TDataSetTableModel : public QAbstractTableModel {
 public:
  explicit TDataSetTableModel(TDataSet& dataSet, QObject* parent = nullptr);

  // Re-reads the rows and columns after the dataset was opened, closed or changed.
  void Reset();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 private:
  // The field of the column with the dataset on the row's record.
  TField* Cell(const QModelIndex& index) const;

  TDataSet& FDataSet;
};

}  // namespace platform
