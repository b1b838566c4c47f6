// TPraticaForm: the window that edits one open practice (an MDI child of the main window). It owns
// the practice's session and tables (TTabellePratica) and its work folder, which its destruction
// deletes once the practice was saved or the user declined to save it. Pages are chosen in the
// navigation bar on the left; the main window's editing commands arrive as command codes
// (Trafficator) and act on the page shown.
#pragma once

#include <QStackedWidget>
#include <string>
#include <vector>

#include "app/practice/practice_tables.h"
#include "app/practice/practice_window.h"
#include "platform/ui/nav_bar.h"

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QTableView;
class QToolButton;
class QTreeView;

namespace tessaro {

class TPaginaRegistro;

// The pages of PageControlMAIN, in the order of the navigation bar's items.
enum TPagina {
  pgTitolare,
  pgSoggetti,
  pgLuoghi,
  pgSoftware,
  pgHardware,
  pgBancheDati,
  pgRischi,
  pgFormazione,
  pgScadenze,
  pgOrganigramma
};

class TPraticaForm : public TTabellePratica, public TPraticaFormBase {
 public:
  explicit TPraticaForm(TMainForm& mainForm);
  ~TPraticaForm() override;

  void InizializzaDocumento() override;
  void ApriTutto() override;
  void ChiudiTutto() override;
  void Trafficator(int code) override;
  void ActionStampaDocumentiExecute(QAction* sender) override;
  void ImportaDatiDaVexoStudioTecnico() override;
  int PaginaAttiva() const override { return PageControlMAIN->currentIndex(); }

  // Page selection by the navigation bar's item (its position in the item list).
  void dxNavBarMAINLinkClick(int item);
  // The register tree's focused node changed (while the handler is bound): the activity is
  // selected and page 5 shown.
  void cxDBTreeListREGISTROFocusedNodeChanged();
  // A click in the register tree.
  void cxDBTreeListREGISTROClick();

  bool lStampaDocumentiFormAperta = false;

  platform::TNavBar* dxNavBarMAIN = nullptr;
  QStackedWidget* PageControlMAIN = nullptr;
  // ActionList1 in list order: the command code is the position plus one.
  std::vector<QAction*> ActionList1;
  QAction *ActionAppendiSoggetto = nullptr, *ActionDuplicaSoggetto = nullptr,
          *ActionEliminaSoggetto = nullptr, *ActionPrelevaDatiVEXO = nullptr,
          *ActionPrelevaDatiTXT = nullptr, *ActionPrelevaDatiXLS = nullptr,
          *ActionRiallineaArchivioSoggettiFormazioneBancheDati = nullptr;
  QMenu* PopupMenuSOGGETTI = nullptr;
  QMenu* PopupMenuBANCHEDATI = nullptr;
  QTreeView* cxDBTreeListREGISTRO = nullptr;  // the register tree in the navigation bar
  QMenu* PopupMenuRISCHI = nullptr;
  TPaginaRegistro* PaginaRegistro = nullptr;  // page 5
  QGroupBox* dxLayoutGroupTITOLARE = nullptr;
  QGroupBox* dxLayoutGroupSOGGETTO = nullptr;  // "Dati relativi al soggetto selezionato"
  QTableView* cxGridSOGGETTI = nullptr;
  QToolButton* btnMenuSOGGETTI = nullptr;
  QWidget* cxDBTextEditRAGIONESOCIALE = nullptr;  // the controller's name

 protected:
  bool PuoChiudere() override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreaAzioni();
  void CreaPagine();
  void CreaPaginaTitolare(QWidget* page);
  void CreaPaginaSoggetti(QWidget* page);
  void CreaPaginaRegistro(QWidget* page);
  void MostraPaginaRegistro();
  // The register page shows its risk tree.
  bool SchedaRischi() const;
  void CreaBarra();
  void CreaAlberoRegistro();
  // The register tree's text for an empty register, by the page shown.
  void AggiornaTestoRegistroVuoto();
  void Appunti(int code);
  void PaginaDuplica();
  void PaginaAppendi();
  void PaginaInserisci();
  void PaginaElimina();
  void Sposta(bool up);
  void ApriSito(platform::TDataSet* table, const std::string& field);
  void ApriPosta(platform::TDataSet* table, const std::string& field);
  // Posts the table and edits the memo in the extended editor; a changed text is stored and posted.
  void ApriEditorCampo(platform::TDataSet* table, const std::string& field,
                       const std::string& title);
  void AggiornaDettaglioSoggetti();
  void ImportaSoggetti(bool excel);
  // Saves through the main window's save command; true when the file was written.
  bool Salva();
  std::string NomePratica() const;
  bool AreaIntatta() const;

  TMainForm& FMainForm;
  QWidget* FContenuto = nullptr;
  QLabel* cxDBTreeListREGISTROVuoto = nullptr;
  int FPaginaLink = 0;
  bool FGestoreRegistro = false;  // the register tree's focused-node handler is bound
};

}  // namespace tessaro
