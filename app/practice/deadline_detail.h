// TDettaglioScadenzaForm: the dialog "Dettaglio scadenza" that records that the practice window's
// current deadline entry (SCADENZARIO, kept in edit state while the dialog is open) was carried
// out: the execution date, the processing activity and the subject who carried it out, and, for
// an entry not yet carried out, the next entry of its register added on request. The editors are
// not bound to the entry: OK stores their values (EseguiScadenza), Annulla cancels the entry's
// pending changes.
#pragma once

#include <QDialog>

#include "app/practice/practice_tables.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;

namespace tessaro {

class TDettaglioScadenzaForm : public QDialog {
 public:
  TDettaglioScadenzaForm(TTabellePratica& tabelle, QWidget* parent = nullptr);

  // Stores the execution (and the next entry when asked for) and closes.
  void Conferma();
  // Cancels the entry's pending changes and closes.
  void reject() override;

  QLabel* lblDESCRIZIONE = nullptr;
  QDateEdit* cxDateEditDATAESECUZIONE = nullptr;
  QComboBox* cxLookupComboBoxBANCADATI = nullptr;  // IDUNICO of the activity as item data
  QComboBox* cxLookupComboBoxSOGGETTO = nullptr;   // IDUNICO of the subject as item data
  QCheckBox* cxCheckBoxSUCCESSIVA = nullptr;

 private:
  // The subject who keeps the backups becomes the executor.
  void ScegliResponsabile();

  TTabellePratica& FTabelle;
};

// Shows the dialog modally on the current entry; nothing when the current row is a register.
void ApriDettaglioScadenza(TTabellePratica& tabelle);

}  // namespace tessaro
