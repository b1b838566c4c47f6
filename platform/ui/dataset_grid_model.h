// TDataSetGridModel: a read-only table model over a data source for a QTableView, one row per
// record in the dataset's order, one column per field named. It follows the dataset through a
// data link (rows re-read on every change, the current row on every scroll) and moves the dataset
// when the view selects another row. Rows are read by walking the dataset with its controls
// disabled, back to the current record afterwards; a dataset in edit or insert state shows its
// current row's pending values.
#pragma once

#include <QAbstractTableModel>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/data_source.h"

class QTableView;

namespace platform {

struct TGridColumn {
  std::string FieldName;
  QString Caption;
};

class TDataSetGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  TDataSetGridModel(TDataSource* source, std::vector<TGridColumn> columns,
                    QObject* parent = nullptr);
  ~TDataSetGridModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The row of the dataset's current record, -1 when there is none.
  int CurrentRow() const { return FCurrent; }
  // Moves the dataset to the record of the row.
  void SetCurrentRow(int row);
  // Re-reads every row.
  void Reload();

  // Makes the view show this model, read-only, single-row selection kept on the current record.
  void Attach(QTableView* view);

 Q_SIGNALS:
  void CurrentRowChanged(int row);

 private:
  class TLink;
  struct TRow {
    std::vector<QString> Texts;
    TBookmark Bookmark;
  };
  void Scrolled();
  void CurrentChanged();
  TRow ReadRow() const;
  int FindRow(const TBookmark& bookmark) const;

  std::unique_ptr<TLink> FLink;
  std::vector<TGridColumn> FColumns;
  std::vector<TRow> FRows;
  int FCurrent = -1;
  bool FReading = false;
};

}  // namespace platform
