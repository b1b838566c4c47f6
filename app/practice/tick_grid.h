// TGrigliaSpunte: a grid over a table whose rows carry a tick in their own SELEZIONATO field: a
// tick column and one shown field. A double click, a click in the tick column or the space bar
// inverts the current row's tick and posts it; its menu ticks or clears every row.
#pragma once

#include <QTableWidget>
#include <string>
#include <vector>

#include "dbengine/components/arca_table.h"

namespace tessaro {

class TGrigliaSpunte : public QTableWidget {
 public:
  // The table (open, positioned as it likes) outlives the grid.
  TGrigliaSpunte(arca::TArcaTable& table, std::string field, QWidget* parent = nullptr);

  // With a single choice, ticking a row clears the others; ticking the ticked row clears it.
  bool SceltaSingola = false;

  // Re-reads the rows of the table (within its range).
  void Carica();
  // Inverts the row's tick.
  void Inverti(int row);
  // Ticks or clears every row that differs.
  void SelezionaTutto(bool tick);
  // Selects the first row from the given one on whose shown text holds the text (in capitals);
  // false when none does.
  bool Cerca(const QString& text, int from);
  // The field's values of the ticked rows, in table order.
  std::vector<std::string> Spuntati(const std::string& field) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  arca::TArcaTable& FTable;
  std::string FField;
};

}  // namespace tessaro
