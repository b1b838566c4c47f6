// The privacy organisation chart's boxes: the controller over the boxes of the processing, the
// backups, the system administrator, the custody of credentials and the access to the premises,
// each listing its subjects once, one name per line. The practice window fills it from the
// practice's tables; the window's chart and the printed chart draw it.
#pragma once

#include <string>
#include <vector>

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

}  // namespace tessaro
