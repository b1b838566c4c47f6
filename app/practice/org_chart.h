// The privacy organisation chart of a practice: the controller over the boxes of the processing,
// the backups, the system administrator, the custody of credentials and the access to the
// premises, each listing its subjects once. TOrganigrammaView draws it scaled to its size.
#pragma once

#include <QWidget>

#include "app/practice/practice_tables.h"
#include "documents/reports/organigramma.h"

namespace tessaro {

// Reads the chart from the practice's tables; the window's rows stay where they were.
TOrganigramma AggiornaOrganigramma(TTabellePratica& tabelle);

class TOrganigrammaView : public QWidget {
 public:
  explicit TOrganigrammaView(QWidget* parent = nullptr);
  void Mostra(TOrganigramma chart);
  const TOrganigramma& Dati() const { return FChart; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TOrganigramma FChart;
};

}  // namespace tessaro
