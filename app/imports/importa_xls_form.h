// TImportazioneXLSForm: the window "Importazione da file XLS" that shows an Excel workbook's
// active sheet and imports its rows as subjects into the caller's table, after the user has
// said which column ("Colonna A" to "Colonna Z") holds the name (one or two columns), the
// address (one or two), the town, the province and the postal code.
#pragma once

#include <QDialog>
#include <string>

#include "app/imports/excel_sheet.h"
#include "dbengine/components/arca_table.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QTableWidget;

namespace tessaro {

class TImportazioneXLSForm : public QDialog {
 public:
  // Reads the workbook (raises Exception when it cannot be read).
  TImportazioneXLSForm(const std::string& cFileName, arca::TArcaTable& ArcaTableSOGGETTI,
                       QWidget* parent = nullptr);

  // "OK": imports the rows and closes, or asks for the name column. An error is shown, the rows
  // this import appended are removed and the window closes.
  void OK();

  QComboBox *cbRagioneSociale1, *cbRagioneSociale2, *cbIndirizzo1, *cbIndirizzo2, *cbComune,
      *cbProvincia, *cbCAP;
  QCheckBox* cbPrimaRiga;
  QTableWidget* Anteprima;
  QPushButton *btnOK, *btnAnnulla;
  bool lResult = false;

 private:
  // The row's text in the chosen column; empty when none is chosen.
  std::string Testo(size_t row, const QComboBox* column) const;
  std::string Unito(size_t row, const QComboBox* first, const QComboBox* second) const;

  arca::TArcaTable& ArcaTableSOGGETTI;
  TFoglioExcel FFoglio;
};

// Shows the window modally for the workbook; true when the import ran.
bool ImportaFileXLS(const std::string& cFileName, arca::TArcaTable& ArcaTableSOGGETTI);

}  // namespace tessaro
