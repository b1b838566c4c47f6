// "Seleziona finalità di trattamento": the activities of the practice's register with a tick each;
// the purposes of the ticked ones, split, sorted and without repeats, are the value of a
// template's "$SELEZIONA-TRATTAMENTI$".
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "documents/merge/stampa_documenti.h"

namespace tessaro {

// The purposes (FINALITA texts) of the ticked activities as the field's value: each text followed
// by "; ", split at ";" without empty pieces, sorted without regard to case as they are (before
// trimming), trimmed, the first of each non-empty text kept, each as "- " + piece, joined by
// CR LF; "#DATI-MANCANTI#" when nothing is left.
std::string FinalitaSelezionate(const std::vector<std::string>& finalita);

class TSelezionaRegistroAttivitaForm : public QDialog {
 public:
  // Fills the tree with every BANCHEDATI row of the practice, in table order, none ticked.
  explicit TSelezionaRegistroAttivitaForm(const TPraticaStampa& fPraticaForm,
                                          QWidget* parent = nullptr);

  // Inverts the tick of the focused node (double click, space bar).
  void InvertiSelezione();
  void OK();
  void Annulla();

  QTreeWidget* cxTreeListREGISTRI;  // column 0 DESCRIZIONE, column 1 FINALITA
  QPushButton* btnOK;
  QPushButton* btnAnnulla;
  int nSelezionati = 0;
  std::string cResult;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Shows the dialog modally; its result (empty when it was closed by its frame).
std::string SelezionaRegistroAttivita(const TPraticaStampa& fPraticaForm);

}  // namespace tessaro
