// The contract between the main window and a practice window (one open practice, an MDI child).
// The main window creates it through TServiziPratica::CreaPraticaForm, gives it its work folder
// and file name, and calls these members; the window counts itself in the main window's
// nMdiChilds from its creation until it really closes.
#pragma once

#include <QWidget>
#include <string>

class QAction;

namespace tessaro {

class TMainForm;

class TPraticaFormBase : public QWidget {
 public:
  explicit TPraticaFormBase(TMainForm& mainForm);
  ~TPraticaFormBase() override;

  std::string cArchivioPath;  // the work folder
  std::string cNomeFileTQ5;   // the practice file
  bool lPraticaModificata = false;

  // Binds the editors, starts the practice's session and opens its tables.
  virtual void InizializzaDocumento() = 0;
  // Opens every table of the practice (after a save).
  virtual void ApriTutto() = 0;
  // Posts and closes every table and the session, so the folder's files are complete.
  virtual void ChiudiTutto() = 0;
  // An editing command of the main window by its code (1 cut ... 13 full spell check).
  virtual void Trafficator(int code) = 0;
  // A document command of the main window; the sender chooses the document.
  virtual void ActionStampaDocumentiExecute(QAction* sender) = 0;
  // Imports the companion program's subjects.
  virtual void ImportaDatiDaVexoStudioTecnico() = 0;
  // The index of the active page (0 owner ... 9 organisation chart).
  virtual int PaginaAttiva() const = 0;

 protected:
  // The close question; false keeps the window open.
  virtual bool PuoChiudere() = 0;
  void closeEvent(QCloseEvent* event) override;

 private:
  TMainForm& FMainForm;
  bool FChiusa = false;
};

}  // namespace tessaro
