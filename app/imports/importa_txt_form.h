// TImportaTXTForm: the wizard "Importazione guidata testo" that imports subjects from a delimited
// or fixed-width text file into the caller's table. Its pages ask for the file type, start row
// and column count, then the delimiter and text qualifier (delimited) or the column widths (fixed
// width), then the target field of each source column. The layout and mapping come from the
// settings file "import_txt.def" and are written back there once an import has completed.
#pragma once

#include <QDialog>
#include <QStringList>
#include <string>
#include <vector>

#include "app/imports/text_import.h"
#include "dbengine/components/arca_table.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;

namespace tessaro {

class TImportaTXTForm : public QDialog {
 public:
  enum TPagina { pgTipo, pgDelimitati, pgLarghezzaFissa, pgAssociazioni };

  // Reads the file's lines (raises Exception when it cannot be read) and the settings file.
  TImportaTXTForm(const std::string& cFileName, arca::TArcaTable& ArcaTableSOGGETTI,
                  const std::string& cFileImpostazioni, QWidget* parent = nullptr);

  int Pagina() const;
  void Avanti();
  void Indietro();
  // Imports, writes the settings file and closes; an error is shown, the rows this import
  // appended are removed and the wizard stays open.
  void Fine();

  QRadioButton *rbDelimitati, *rbLarghezzaFissa;
  QSpinBox *seRiga, *seColonne;
  QPlainTextEdit* mmAnteprima;
  QRadioButton* rbDelimitatori[5];  // tab, comma, semicolon, blank, other
  QLineEdit* edDelimitatoreAltro;
  QComboBox* cbQualificatore;
  QTableWidget *grAnteprimaDelimitati, *grDimensioni, *grAnteprimaFissa, *grAssociazioni;
  QPushButton *btnIndietro, *btnAvanti, *btnFine, *btnAnnulla;

  // The parsed rows (the import's source) and the source columns.
  const std::vector<QStringList>& Righe() const { return FRighe; }
  const std::vector<TCampoOrigine>& Campi() const { return FCampi; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* NuovaPagina(const QString& description);
  void CreaPaginaTipo();
  void CreaPaginaDelimitati();
  void CreaPaginaLarghezzaFissa();
  void CreaPaginaAssociazioni();
  void MostraPagina(int page);
  int Delimitatore() const;
  void AnalisiDelimitata();
  void AnalisiLarghezzaFissa();
  void MostraDimensioni();
  void MostraAnteprima(QTableWidget* grid, const QStringList& names);
  void MostraAssociazioni();

  arca::TArcaTable& ArcaTableSOGGETTI;
  std::string FFileImpostazioni;
  TImpostazioniTXT FImpostazioni;  // as read from the settings file
  int nTipo = -1, nRiga = 0, nColonna = 0;
  QStringList FLinee;                 // the file's lines
  std::vector<QStringList> FRighe;    // the parsed rows
  std::vector<TCampoOrigine> FCampi;  // the source columns
  QStackedWidget* FPagine = nullptr;
};

// Shows the wizard modally for the file; true when subjects were imported into the table.
// cSystemPath holds the settings file "import_txt.def".
bool ImportaFileTXT(const std::string& cFileName, arca::TArcaTable& ArcaTableSOGGETTI,
                    const std::string& cSystemPath);

}  // namespace tessaro
