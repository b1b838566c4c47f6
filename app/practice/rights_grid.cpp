/*
 * Shows the rows of a table as names with four check marks and writes a clicked mark back at once.
 * Carica copies the rows into cells, keeping the record key in the name cell; Inverti uses that
 * key to find the record again, so the sorted grid need not follow the table's order. The cells
 * are a snapshot, so Carica has to run again after the table changes elsewhere.
 */
#include "app/practice/rights_grid.h"

#include <QHeaderView>
#include <algorithm>
#include <array>

#include "platform/data/field.h"

namespace tessaro {
namespace {

// The order must match the column headings: grid column n shows the field at n - 1, so column 3
// ("I") is SELEZIONATOI.
constexpr std::array<const char*, 4> kDiritti = {"SELEZIONATOL", "SELEZIONATOM", "SELEZIONATOI",
                                                 "SELEZIONATOC"};

}  // namespace

TGrigliaDiritti::TGrigliaDiritti(arca::TArcaTable& table, QWidget* parent)
    : QTableWidget(0, 5, parent), FTable(table) {
  setHorizontalHeaderLabels({"Nominativo", "L", "M", "I", "C"});
  horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int column = 1; column <= 4; ++column) setColumnWidth(column, 32);
  verticalHeader()->hide();
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(this, &QTableWidget::cellClicked, this, [this](int row, int column) {
    if (column > 0) Inverti(row, column);
  });
}

void TGrigliaDiritti::Carica() {
  struct TRiga {
    QString Nome;
    QString Chiave;  // IDSOGGETTO
    std::array<bool, 4> Diritti;
  };
  std::vector<TRiga> rows;
  if (FTable.Active() && !FTable.IsEmpty()) {
    FTable.DisableControls();
    const platform::TBookmark current = FTable.GetBookmark();
    for (FTable.First(); !FTable.Eof(); FTable.Next()) {
      // The same field is read twice: its display text gives the visible name, its raw value the
      // key for Locate.
      TRiga row{QString::fromStdString(FTable.FieldByName("IDSOGGETTO")->DisplayText()),
                QString::fromStdString(FTable.FieldByName("IDSOGGETTO")->AsString()),
                {}};
      for (size_t i = 0; i < kDiritti.size(); ++i)
        row.Diritti[i] = FTable.FieldByName(kDiritti[i])->AsBoolean();
      rows.push_back(row);
    }
    FTable.GotoBookmark(current);
    FTable.EnableControls();
  }
  // Equal names keep the table's order, so reloading does not shuffle namesakes.
  std::stable_sort(rows.begin(), rows.end(), [](const TRiga& a, const TRiga& b) {
    return QString::localeAwareCompare(a.Nome, b.Nome) < 0;
  });
  setRowCount(int(rows.size()));
  for (int r = 0; r < int(rows.size()); ++r) {
    auto* name = new QTableWidgetItem(rows[size_t(r)].Nome);
    name->setData(Qt::UserRole, rows[size_t(r)].Chiave);
    setItem(r, 0, name);
    for (int column = 1; column <= 4; ++column) {
      auto* tick = new QTableWidgetItem;
      tick->setCheckState(rows[size_t(r)].Diritti[size_t(column - 1)] ? Qt::Checked
                                                                      : Qt::Unchecked);
      setItem(r, column, tick);
    }
  }
}

void TGrigliaDiritti::Inverti(int row, int column) {
  QTableWidgetItem* name = item(row, 0);
  QTableWidgetItem* tick = item(row, column);
  // Locate comes last in the test because it moves the table's current row; a click rejected by
  // the earlier checks leaves that row alone.
  if (name == nullptr || tick == nullptr || column < 1 || column > 4 ||
      !FTable.Locate("IDSOGGETTO",
                     platform::TVariant(name->data(Qt::UserRole).toString().toStdString()), 0))
    return;
  platform::TField* right = FTable.FieldByName(kDiritti[size_t(column - 1)]);
  // The new value comes from the field, not the cell: if the cell is out of date and unticked
  // while the field is true, the click posts false.
  const bool ticked = !right->AsBoolean();
  FTable.Edit();
  right->SetAsBoolean(ticked);
  FTable.Post();
  // Sets the posted value instead of flipping the cell, because Qt can toggle a checkable cell
  // itself on the same click.
  tick->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

}  // namespace tessaro
