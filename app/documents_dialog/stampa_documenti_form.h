// "Stampa dei Documenti": the choice of the outside subjects for whom a document is merged. Each
// page is a source of subjects (the practice's subjects, the companion program's export, the
// Bralto product's subjects, a file, one typed subject, the practice's stored multiple data);
// whatever the source, "Stampa" copies the chosen subjects into IMPORTA, which drives the merge.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <functional>
#include <string>

#include "app/documents_dialog/seleziona_registro_form.h"
#include "dbengine/components/arca_table.h"
#include "documents/merge/stampa_documenti.h"
#include "platform/data/data_source.h"
#include "platform/win/registered_messages.h"
#include "platform/win/registry.h"

namespace tessaro {

// What the dialog needs besides the merge's state.
struct TServiziStampaDocumenti {
  platform::IRegistry* Registry = nullptr;            // the Bralto folder; null: none
  platform::IRegisteredMessages* Messaggi = nullptr;  // the request to the companion
  std::function<void()> SegnaPraticaModificata;       // after a post or delete of MULTIPLI
  std::string cTempPath;                              // the imports' temporary files
  std::string cSystemPath;                            // the text import's settings file
};

// The Bralto data folder: "DataPath" of the first of the keys "\SOFTWARE\Norvel\Bralto" + year,
// 2018 down to 2013, that exists, else of "\SOFTWARE\Norvel\Bralto"; empty when none exists.
std::string CartellaDatiBralto(platform::IRegistry& registry);

class TStampaDocumentiForm : public QDialog {
 public:
  enum TPagina { pgSoggetti, pgVexo, pgBralto, pgFile, pgSingolo, pgMultipli };

  TStampaDocumentiForm(TStampaDocumenti& stampa, TServiziStampaDocumenti servizi,
                       QWidget* parent = nullptr);
  // Closes IMPORTA and deletes it.
  ~TStampaDocumentiForm() override;

  // "Importa da file ...": on the file page IMPORTA is refilled, on the multiple-data page the
  // subjects are appended to MULTIPLI. An error is shown; a failed import appends nothing.
  void ImportaDaFile();
  // "Apri archivio VEXO Studio Tecnico ...".
  void ApriArchivioVexo();
  // Recreates IMPORTA empty (the companion's import fills it, then selects every row).
  void RicreaIMPORTA();
  void SelezionaTuttiVexo();
  // "Stampa": copies the chosen subjects into IMPORTA and merges, or says what is missing.
  void ButtonSTAMPAClick();

  QTabWidget* PageControl;
  QTableView *cxGridSOGGETTI, *cxGridVEXO, *cxGridBRALTO, *cxGridFILE, *cxGridMULTIPLI;
  QLineEdit* cxTextEditPERCORSOBRALTO;
  QLineEdit *cxDBTextEditRAGIONESOCIALE, *cxDBTextEditINDIRIZZO, *cxDBTextEditCAP,
      *cxDBTextEditCOMUNE, *cxDBTextEditPROVINCIA;
  QPushButton *ButtonSTAMPA, *ButtonANNULLA;
  // The register selection for "$SELEZIONA-TRATTAMENTI$" (its dialog, replaced by tests).
  std::function<std::string(const TPraticaStampa&)> SelezioneRegistro = SelezionaRegistroAttivita;

  arca::TArcaTable ArcaTableIMPORTA, ArcaTableSOGGETTI, ArcaTableMULTIPLI, ArcaTableBRALTO;
  platform::TDataSource DataSourceIMPORTA, DataSourceSOGGETTI, DataSourceMULTIPLI, DataSourceBRALTO;

 private:
  QTableView* Griglia(QWidget* page, platform::TDataSource* source, bool bralto);
  void CambioPagina(int page);
  // Moves the grid's table to each selected row in turn; the number of selected rows.
  int PerRigaSelezionata(QTableView* grid, const std::function<void()>& action);
  bool PreparaIMPORTA();

  TStampaDocumenti& FStampa;
  TServiziStampaDocumenti FServizi;
};

// The dialog while it is shown, else null.
TStampaDocumentiForm* StampaDocumentiFormAperta();

// Shows the dialog modally for the merge.
void MostraStampaDocumenti(TStampaDocumenti& stampa, TServiziStampaDocumenti servizi);

}  // namespace tessaro
