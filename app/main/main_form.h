// TMainForm: the program's single main window, an MDI frame whose children are the practice
// windows. Its construction is the start-up's FormCreate, its first showing FormShow, closing it
// FormClose and its destruction FormDestroy. It carries the Italian menus and toolbar, the
// recent-files list, the list of open windows, the status bar with the progress bar and the
// hidden text control TX in which documents are built.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main/practice_services.h"
#include "app/main/recent_files.h"
#include "app/skin/skin.h"
#include "platform/text/text_control.h"
#include "platform/ui/dialogs.h"
#include "platform/win/process_list.h"
#include "platform/win/registered_messages.h"
#include "platform/win/registry.h"

class QGroupBox;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QProgressBar;
class QSplashScreen;
class QStatusBar;
class QTranslator;

namespace tessaro {

class TBloccoPratica;
class TCartelleLavoro;
class TPraticaFormBase;

// What the start-up hands to the main window.
struct TAvvio {
  platform::IRegistry* Registry = nullptr;
  TServiziPratica Servizi;
  std::vector<std::string> Argomenti;  // command-line arguments after the program's name
  platform::IRegisteredMessages* Messaggi = nullptr;  // null: local sockets
  platform::IProcessList* Processi = nullptr;         // null: the system's (/proc)
  bool Splash = true;
};

class TMainForm : public QMainWindow {
 public:
  // FormCreate.
  explicit TMainForm(TAvvio avvio);
  // FormDestroy.
  ~TMainForm() override;

  // --- Members other modules use ---
  int nMdiChilds = 0;
  std::string cFileNameParametro;
  platform::TTextControl TX;
  QProgressBar* cxProgressBar1 = nullptr;
  QStatusBar* dxStatusBar1 = nullptr;
  TRecentFiles btnMRUItem;
  struct TVoceFinestra {
    std::string Caption;
    QMdiSubWindow* Window;
  };
  std::vector<TVoceFinestra> btnWindows;
  QMenu* dxBarSubItemTESTIPERSONALIZZATI = nullptr;
  TColor cxStyleTREELIST = clDefault;
  QTimer TimerOpen;
  platform::TFileDialogOptions OpenDialogMAIN;
  platform::TFileDialogOptions SaveDialogMAIN;
  platform::TFileDialogOptions OpenDialogTESTIBASE;

  // The command of that name (its component name), or null.
  QAction* Azione(const std::string& name) const;
  QMenu* Menu(const std::string& name) const;

  // The messages between programs (null when they could not be set up) and the process list.
  platform::IRegisteredMessages* Messaggi() const { return FAvvio.Messaggi; }
  platform::IProcessList& Processi() const { return *FAvvio.Processi; }

  // The active practice window, or null; every practice window in creation order.
  TPraticaFormBase* PraticaAttiva() const;
  std::vector<TPraticaFormBase*> Pratiche() const;

  // Enables the commands for the active window and control.
  void UpdateItems();
  // The save steps on a practice window; sender btnSalva or btnSalvaConNome.
  void btnSalvaClick(QAction* sender, TPraticaFormBase* pratica);
  // The document commands: forwards to the active practice window.
  void btnStampaDPSClick(QAction* sender);
  // Fills a submenu with one command per file of the folder matching "*." + extension (and the
  // second extension, when given, the list then sorted).
  void AggiungiMenu(QMenu* submenu, const std::string& folder, const std::string& secondExtension,
                    const std::string& extension);
  // Opens a practice file (steps 2 to 5 of the open command); sender btnNuovo creates its tables.
  void ApriPratica(QObject* sender, const std::string& fileName);

  // FormShow (run by the first showing) and the start timer's handler.
  void FormShow();
  void TimerOpenTimer();

  // True once the start-up or a command has told the application to end.
  bool Terminato() const { return FTerminato; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;  // FormClose

 private:
  void CreaComandi();
  void CreaMenu();
  void CreaBarre();
  QAction* NuovaAzione(const char* name, const QString& caption, const QKeySequence& shortcut = {});
  QMenu* NuovoMenu(QMenu* parent, const char* name, const QString& caption);
  void Collega(QAction* action, std::function<void()> handler);
  void DisabilitaNonDisponibili();

  void LeggiRegistro();
  void LeggiRecenti();
  void ScriviRecenti();
  void ControlloLocale();
  void ApplicaEdizioni();
  void AggiornaMenuRecenti();
  void AggiornaMenuFinestre();
  void Termina();

  void btnNuovoClick();
  void btnApriClick();
  void btnCopiaDatiClick();
  void btnEsciClick();
  void AffiancaFinestre(bool orizzontalmente);
  void btnModificaTestiBaseClick();
  void ApriSitoWeb(const std::string& host, const std::string& path);
  void btnNormativaClick();
  TPraticaFormBase* PraticaDelFile(const std::string& fileName) const;

  TAvvio FAvvio;
  std::unique_ptr<platform::IRegisteredMessages> FMessaggiPropri;
  std::unique_ptr<platform::IProcessList> FProcessiPropri;
  std::unique_ptr<TCartelleLavoro> FCartelleLavoro;
  std::unique_ptr<QTranslator> FTestiComponenti;
  std::map<std::string, QAction*> FAzioni;
  std::map<std::string, QMenu*> FMenu;
  std::vector<QAction*> FAzioniRecenti;
  // The open mark of each practice window's file (none for a new practice).
  std::map<QMdiSubWindow*, std::unique_ptr<TBloccoPratica>> FBlocchi;
  QMdiArea* FMdiArea = nullptr;
  QGroupBox* cxGroupBoxNASCONDI = nullptr;
  QSplashScreen* AdvSmoothSplashScreen1 = nullptr;
  QLabel* FPannelloVersione = nullptr;
  QMenu* FMenuFile = nullptr;
  QAction* FFineFile = nullptr;
  bool FMostrata = false;
  bool FTerminato = false;
};

// The program's main window while it exists.
extern TMainForm* MainForm;

// Shows an exception that reached the event loop in the error box, as the framework's default
// handler does; the silent abort shows nothing.
void MostraEccezione(const std::exception& error);

// The look for lUseSkin: the skin's palette on the application and its windows, or the style's
// own (flat) palette.
void ApplicaStile();

}  // namespace tessaro
