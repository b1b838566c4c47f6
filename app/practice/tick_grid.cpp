/*
 * Shows a table's records as rows with a check mark and keeps that mark in step with the stored
 * SELEZIONATO field. Carica builds the rows and leaves each record's IDUNICO in its tick item;
 * Inverti uses that key to find the record again, posts the flipped field and then updates the
 * mark. Mouse, menu and space bar all lead to Inverti. Loading, ticking and Spuntati move the
 * table's current record, so a caller cannot count on its position afterwards.
 */
#include "app/practice/tick_grid.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>

#include "platform/data/field.h"
#include "platform/ui/hour_glass.h"

namespace tessaro {

TGrigliaSpunte::TGrigliaSpunte(arca::TArcaTable& table, std::string field, QWidget* parent)
    : QTableWidget(0, 2, parent), FTable(table), FField(std::move(field)) {
  setHorizontalHeaderLabels({"", "Descrizione"});
  horizontalHeader()->setStretchLastSection(true);
  verticalHeader()->hide();
  setColumnWidth(0, 28);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* all = new QAction("Seleziona tutto", this);
  connect(all, &QAction::triggered, this, [this] { SelezionaTutto(true); });
  auto* none = new QAction("Deseleziona tutto", this);
  connect(none, &QAction::triggered, this, [this] { SelezionaTutto(false); });
  addActions({all, none});
  connect(this, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { Inverti(row); });
  connect(this, &QTableWidget::cellClicked, this, [this](int row, int column) {
    if (column == 0) Inverti(row);
  });
}

void TGrigliaSpunte::Carica() {
  setRowCount(0);
  for (FTable.First(); !FTable.Eof(); FTable.Next()) {
    const int row = rowCount();
    insertRow(row);
    auto* tick = new QTableWidgetItem;
    tick->setCheckState(FTable.FieldByName("SELEZIONATO")->AsBoolean() ? Qt::Checked
                                                                       : Qt::Unchecked);
    // The key travels with the row because the table's position changes independently of the
    // grid's.
    tick->setData(Qt::UserRole, FTable.FieldByName("IDUNICO")->AsInteger());
    setItem(row, 0, tick);
    setItem(row, 1,
            new QTableWidgetItem(QString::fromStdString(FTable.FieldByName(FField)->AsString())));
  }
  FTable.First();
}

void TGrigliaSpunte::Inverti(int row) {
  // A row without a tick item, or whose record can no longer be located, is left alone.
  QTableWidgetItem* tick = item(row, 0);
  if (tick == nullptr ||
      !FTable.Locate("IDUNICO", platform::TVariant(int32_t(tick->data(Qt::UserRole).toInt())), 0))
    return;
  // The new state derives from the stored field, not from the mark on screen.
  const bool ticked = !FTable.FieldByName("SELEZIONATO")->AsBoolean();
  if (SceltaSingola && ticked) {
    const int32_t key = tick->data(Qt::UserRole).toInt();
    SelezionaTutto(false);
    // Clearing another row moved the table to that row's record, so this one is located again
    // before the edit.
    FTable.Locate("IDUNICO", platform::TVariant(key), 0);
  }
  FTable.Edit();
  FTable.FieldByName("SELEZIONATO")->SetAsBoolean(ticked);
  FTable.Post();
  tick->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

void TGrigliaSpunte::SelezionaTutto(bool tick) {
  platform::THourGlass hourGlass;
  // Only rows whose mark differs are inverted, which saves needless posts.
  for (int row = 0; row < rowCount(); ++row)
    if ((item(row, 0)->checkState() == Qt::Checked) != tick) Inverti(row);
}

bool TGrigliaSpunte::Cerca(const QString& text, int from) {
  // A negative start counts as row 0; an empty text matches the first row tried.
  for (int row = std::max(from, 0); row < rowCount(); ++row) {
    if (!item(row, 1)->text().toUpper().contains(text.toUpper())) continue;
    selectRow(row);
    setCurrentCell(row, 1);
    return true;
  }
  return false;
}

std::vector<std::string> TGrigliaSpunte::Spuntati(const std::string& field) const {
  std::vector<std::string> values;
  for (FTable.First(); !FTable.Eof(); FTable.Next())
    if (FTable.FieldByName("SELEZIONATO")->AsBoolean())
      values.push_back(FTable.FieldByName(field)->AsString());
  return values;
}

void TGrigliaSpunte::keyPressEvent(QKeyEvent* event) {
  // Without a current row (currentRow() is -1) the space bar goes on to Qt like other keys.
  if (event->key() == Qt::Key_Space && currentRow() >= 0) {
    Inverti(currentRow());
    return;
  }
  QTableWidget::keyPressEvent(event);
}

}  // namespace tessaro
