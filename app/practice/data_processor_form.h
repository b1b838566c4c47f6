// TResponsabiliTrattamentoForm: the dialog "Selezione soggetti responsabili del trattamento". A
// grid of processors (the subject chosen among the offered ones, the date of the appointment, its
// subject matter) with "Appendi" and "Elimina" in its menu, OK and Annulla.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "app/practice/data_processors.h"

class QTableWidget;

namespace tessaro {

class TResponsabiliTrattamentoForm : public QDialog {
 public:
  // Reads the codes text; raises EConvertError for a date that is no date.
  TResponsabiliTrattamentoForm(const std::string& codes, TListaValori offered,
                               QWidget* parent = nullptr);

  // Starts a new row.
  void Appendi();
  // Deletes the selected rows; one selected row only after "Eliminare il soggetto selezionato?".
  void Elimina();
  // The rows as the grid holds them (a row without a subject has IdSoggetto 0).
  std::vector<TResponsabile> Righe() const;

  QTableWidget* cxGridRTDP = nullptr;
  std::string cResponsabili, cIDResponsabili;

 private:
  void AggiungiRiga(const TResponsabile& row);
  void Conferma();

  TListaValori slListaValori;
};

}  // namespace tessaro
