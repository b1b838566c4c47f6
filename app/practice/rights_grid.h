// TGrigliaDiritti: the access rights of the current processing activity's persons in charge (the
// window's IDBANCHEDATI rows): the subject's name and a tick per right, "L", "M", "I", "C" for
// SELEZIONATOL, SELEZIONATOM, SELEZIONATOI, SELEZIONATOC. A click on a tick inverts that right and
// posts it.
#pragma once

#include <QTableWidget>

#include "dbengine/components/arca_table.h"

namespace tessaro {

class TGrigliaDiritti : public QTableWidget {
 public:
  // The table (open, a detail of the activities) outlives the grid.
  explicit TGrigliaDiritti(arca::TArcaTable& table, QWidget* parent = nullptr);

  // Re-reads the rows, sorted by the subject's name ascending; the table's current row stays.
  void Carica();
  // Inverts the right of the column (1 to 4) on the row and posts it.
  void Inverti(int row, int column);

 private:
  arca::TArcaTable& FTable;
};

}  // namespace tessaro
