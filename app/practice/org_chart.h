// The privacy organisation chart of a practice: the controller over the boxes of the processing,
// the backups, the system administrator, the custody of credentials and the access to the
// premises, each listing its subjects once. TOrganigrammaView draws it scaled to its size.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "app/practice/practice_tables.h"

namespace tessaro {

struct TOrganigramma {
  std::string Titolare;                  // RAGIONESOCIALE of DATI
  std::vector<std::string> Trattamento;  // subjects with a right on a processing activity
  std::vector<std::string> Backup;       // appointment "Backup dei dati"
  // RESPONSABILEMANUTENZIONE of the hardware and the appointment "Amministratore di sistema".
  std::vector<std::string> Manutenzione;
  // RESPONSABILECREDENZIALI of the hardware and the appointment "Custodia copie credenziali".
  std::vector<std::string> Credenziali;
  // RESPONSABILE of the places and the appointment "Controllo e accesso ai locali".
  std::vector<std::string> AccessoLocali;
};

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
