// The main window's commands: open, new, save, the recent files, the window list, the enabling of
// the commands, the personal templates and the tools and help commands.
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/files/practice_file.h"
#include "app/main/main_form.h"
#include "app/main/practice_lock.h"
#include "app/practice/practice_window.h"
#include "app/settings/settings_globals.h"
#include "app/shared/file_routines.h"
#include "documents/text/penndra.h"
#include "platform/ui/hour_glass.h"
#include "platform/ui/message_boxes.h"
#include "platform/win/shell.h"

namespace tessaro {
namespace {

// Turns practice files into open windows and back again. New, open and the recent entries all lead
// to ApriPratica, which unpacks the archive into a work folder, builds a practice window on that
// folder and enters it in the window list. btnSalvaClick packs the same folder back, under its own
// or a new name. The open marks in FBlocchi, the list in btnWindows and the recent files must stay
// in step with the windows, so opening, saving and the destruction of a window each update them.
constexpr const char* kFiltroPratiche = "Tessaro|*.TQ5";
constexpr const char* kNuovoDocumento = "Nuovo documento";

// The file name without folder and without its last four characters (".TQ5").
std::string CaptionOf(const std::string& fileName) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is the name.
  // "/dati/Studio.TQ5" gives "Studio"; a name of four characters or fewer gives an empty caption.
  const std::string name = fileName.substr(fileName.rfind('/') + 1);
  return name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
}

// The same file: equal canonical paths (the names as given when either does not exist).
bool SameFile(const std::string& first, const std::string& second) {
  std::error_code error;
  // The overload with an error code returns false for a missing file instead of throwing, which
  // lets the plain comparison below decide.
  if (std::filesystem::equivalent(first, second, error)) return true;
  return first == second;
}

// The folder holds the data file of DATI (its name in any letter case).
bool HoldsDati(const std::string& folder) {
  std::vector<std::string> found;
  CercaFile(folder, "DATI.DAT", found, false);
  return !found.empty();
}

// Qt reads a single & in a menu text as the mark of a shortcut letter, so it is doubled to be
// shown as itself.
QString MenuText(const std::string& text) {
  return QString::fromStdString(text).replace('&', "&&");
}

}  // namespace

// Null both when no child is active and when the active child holds something other than a
// practice window.
TPraticaFormBase* TMainForm::PraticaAttiva() const {
  QMdiSubWindow* active = FMdiArea->activeSubWindow();
  return active != nullptr ? dynamic_cast<TPraticaFormBase*>(active->widget()) : nullptr;
}

std::vector<TPraticaFormBase*> TMainForm::Pratiche() const {
  std::vector<TPraticaFormBase*> result;
  for (QMdiSubWindow* window : FMdiArea->subWindowList(QMdiArea::CreationOrder))
    if (auto* pratica = dynamic_cast<TPraticaFormBase*>(window->widget()))
      result.push_back(pratica);
  return result;
}

TPraticaFormBase* TMainForm::PraticaDelFile(const std::string& fileName) const {
  for (TPraticaFormBase* pratica : Pratiche())
    if (SameFile(pratica->cNomeFileTQ5, fileName)) return pratica;
  return nullptr;
}

void TMainForm::UpdateItems() {
  TPraticaFormBase* pratica = nMdiChilds > 0 ? PraticaAttiva() : nullptr;
  const bool attiva = pratica != nullptr;
  // Without a practice the page is -1, which would pass a test such as page != 1; that is why each
  // condition below also tests attiva.
  const int page = attiva ? pratica->PaginaAttiva() : -1;
  QWidget* focus = QApplication::focusWidget();
  const bool editor = qobject_cast<QLineEdit*>(focus) != nullptr ||
                      qobject_cast<QTextEdit*>(focus) != nullptr ||
                      qobject_cast<QPlainTextEdit*>(focus) != nullptr;
  for (const char* menu : {"dxBarSubItemModifica", "dxBarSubItemStampe"})
    Menu(menu)->menuAction()->setEnabled(attiva);
  for (const char* name :
       {"btnSalva", "btnSalvaConNome", "btnChiudi", "btnControlloOrtograficoTestoCorrente",
        "btnTrova", "btnCopia", "btnIncolla", "btnAppendi"})
    Azione(name)->setEnabled(attiva);
  Azione("btnTaglia")->setEnabled(attiva && editor);
  Azione("btnInserisci")->setEnabled(attiva && page != 1);
  // Pages 1 to 8 allow deleting and duplicating, but only 2 to 7 allow moving. On page 8 an entry
  // can be deleted but not moved, and page 1 also refuses inserting.
  for (const char* name : {"btnElimina", "btnDuplica"})
    Azione(name)->setEnabled(attiva && page >= 1 && page <= 8);
  for (const char* name : {"btnSpostaSu", "btnSpostaGiu"})
    Azione(name)->setEnabled(attiva && page >= 2 && page <= 7);
}

void TMainForm::btnNuovoClick() {
  // With two windows counted the name becomes "Nuovo documento (2).TQ5". The words of
  // kNuovoDocumento in it are what later make a save ask for a name and keep the file out of the
  // recent list.
  std::string name = cDataPath + "/" + kNuovoDocumento;
  if (nMdiChilds > 0) name += " (" + std::to_string(nMdiChilds) + ")";
  ApriPratica(Azione("btnNuovo"), name + ".TQ5");
}

void TMainForm::btnApriClick() {
  OpenDialogMAIN.Filter = kFiltroPratiche;
  OpenDialogMAIN.DefaultExt = "TQ5";
  OpenDialogMAIN.InitialDir = cDataPath;
  OpenDialogMAIN.FileName.clear();
  if (const auto name = platform::Dialogs().OpenFileName(OpenDialogMAIN))
    ApriPratica(Azione("btnApri"), *name);
}

void TMainForm::btnCopiaDatiClick() {
  TPraticaFormBase* pratica = PraticaAttiva();
  if (pratica == nullptr) return;
  platform::TFileDialogOptions options;
  options.Filter = kFiltroPratiche;
  options.DefaultExt = "TQ5";
  options.InitialDir = cDataPath;
  const auto name = platform::Dialogs().OpenFileName(options);
  if (!name) return;
  // The other practice is unpacked into a work folder of its own, deleted whatever happens.
  std::string folder;
  // Holds a reference, not a copy, because the folder's name is filled in only by the unpacking
  // below. It is declared after the string and so is destroyed before it, also when the unpacking
  // or the copying throws.
  struct TElimina {
    const std::string& Folder;
    ~TElimina() { EliminaCartella(Folder); }
  } elimina{folder};
  ApriFilePratica({cTempPath, cBinPath}, *name, &folder);
  FAvvio.Servizi.CopiaDatiDaPratica(*pratica, folder);
}

// The order matters: the open mark is taken before unpacking, and the window is created only once
// the folder is known to hold its data. On an early return the local blocco goes out of scope, so
// no mark is left for a file that did not open.
void TMainForm::ApriPratica(QObject* sender, const std::string& fileName) {
  if (fileName.empty()) return;
  if (!FAvvio.Servizi.CreaPraticaForm) {  // no practice window yet (the command line's file)
    platform::MostraInformazione("Impossibile aprire il documento " + fileName);
    return;
  }
  // Only the btnNuovo command counts as new. The recent entries pass a null sender and are
  // therefore opened as existing files.
  const bool nuova = sender == Azione("btnNuovo");
  std::unique_ptr<TBloccoPratica> blocco;
  if (!nuova) {
    TPraticaFormBase* open = PraticaDelFile(fileName);
    // The practice widget's parent is the MDI window that addSubWindow put around it. The window
    // already showing the file comes to the front before the message appears.
    if (open != nullptr)
      FMdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(open->parentWidget()));
    else
      blocco = TBloccoPratica::Prendi(cTempPath, fileName);  // held by another program?
    if (open != nullptr || !blocco) {
      platform::MostraInformazione("Il documento " + fileName + " è già aperto");
      return;
    }
  }
  // Runs on each way out from here, exceptions included, so the cover over the MDI area cannot
  // stay up and the commands match the window that is active at the end.
  struct TFine {
    TMainForm& Form;
    ~TFine() {
      Form.UpdateItems();
      Form.cxGroupBoxNASCONDI->hide();
    }
  } fine{*this};
  const platform::THourGlass hourGlass;
  std::string folder;
  bool unpacked = false;
  try {
    ApriFilePratica({cTempPath, cBinPath}, fileName, &folder);
    unpacked = true;
  } catch (const std::exception& error) {
    MostraEccezione(error);  // a damaged archive: its partial folder goes as below
  }
  // Has to come before the check below, which applies to a new practice as well.
  if (unpacked && nuova) FAvvio.Servizi.CreaDatabasePratica(folder);
  // The tests run from left to right, so the folder is searched only after a successful unpacking
  // that returned a name. On failure the file also leaves the recent list.
  if (!unpacked || folder.empty() || !HoldsDati(folder)) {
    btnMRUItem.Remove(fileName);
    AggiornaMenuRecenti();
    EliminaCartella(folder);
    platform::MostraInformazione("Impossibile aprire il documento " + fileName);
    return;
  }
  // Covers the whole MDI area while the window is built; fine hides it again.
  cxGroupBoxNASCONDI->setGeometry(FMdiArea->rect());
  cxGroupBoxNASCONDI->show();
  TPraticaFormBase* pratica = FAvvio.Servizi.CreaPraticaForm(*this);
  pratica->cArchivioPath = folder;
  pratica->cNomeFileTQ5 = fileName;
  const std::string caption = CaptionOf(fileName);
  pratica->setWindowTitle(QString::fromStdString(caption));
  QMdiSubWindow* window = FMdiArea->addSubWindow(pratica);
  // Closing must destroy the window, not just hide it: the handler below, which clears its list
  // entry and its open mark, hangs on the destroyed signal.
  window->setAttribute(Qt::WA_DeleteOnClose);
  FBlocchi[window] = std::move(blocco);
  // The window is already being destroyed here, so its pointer serves only as a key for the two
  // lookups and must not be dereferenced.
  connect(window, &QObject::destroyed, this, [this, window] {
    std::erase_if(btnWindows,
                  [window](const TVoceFinestra& entry) { return entry.Window == window; });
    FBlocchi.erase(window);
    UpdateItems();
  });
  window->show();
  pratica->InizializzaDocumento();
  btnWindows.push_back({caption, window});
  if (fileName.find(kNuovoDocumento) == std::string::npos) {
    btnMRUItem.Add(fileName);
    AggiornaMenuRecenti();
  }
}

// Chooses the name, takes the mark on a new file, closes the tables, packs the folder and opens
// the tables again. The window's caption, its mark and the recent list change only after the file
// has been written.
void TMainForm::btnSalvaClick(QAction* sender, TPraticaFormBase* pratica) {
  if (pratica == nullptr) return;
  SaveDialogMAIN.Filter = kFiltroPratiche;
  SaveDialogMAIN.DefaultExt = "TQ5";
  if (SaveDialogMAIN.InitialDir.empty()) SaveDialogMAIN.InitialDir = OpenDialogMAIN.InitialDir;
  if (pratica->cNomeFileTQ5.empty()) return;
  // A practice still named "Nuovo documento" asks for a name even on a plain save.
  const bool conNome = sender == Azione("btnSalvaConNome") ||
                       pratica->cNomeFileTQ5.find(kNuovoDocumento) != std::string::npos;
  std::optional<std::string> nome;
  std::unique_ptr<TBloccoPratica> blocco;
  if (conNome) {
    // Kept and put back after the dialog, so the next save starts from the same folder whatever
    // the dialog did to its options.
    const std::string initialDir = SaveDialogMAIN.InitialDir;
    SaveDialogMAIN.FileName.clear();
    nome = platform::Dialogs().SaveFileName(SaveDialogMAIN);
    SaveDialogMAIN.InitialDir = initialDir;
    // Choosing the practice's own file skips the check, since PraticaDelFile would find this very
    // window and refuse the save. A refusal returns before the name or the tables have been
    // touched.
    if (nome && !SameFile(*nome, pratica->cNomeFileTQ5)) {
      TPraticaFormBase* other = PraticaDelFile(*nome);
      if (other == nullptr) blocco = TBloccoPratica::Prendi(cTempPath, *nome);
      if (other != nullptr || !blocco) {
        platform::MostraInformazione("Il documento " + *nome + " è aperto in un'altra finestra");
        return;
      }
    }
  }
  // Without a chosen name value_or puts the current one back. The old name is kept for the failure
  // branch.
  const std::string oldName =
      std::exchange(pratica->cNomeFileTQ5, nome.value_or(pratica->cNomeFileTQ5));
  const platform::THourGlass hourGlass;
  // No input may reach the practice while its tables are closed; riapri enables it again on return
  // and on an exception.
  pratica->setEnabled(false);
  struct TRiapri {
    TPraticaFormBase& Pratica;
    ~TRiapri() { Pratica.setEnabled(true); }
  } riapri{*pratica};
  pratica->ChiudiTutto();
  bool scritto = false;
  try {
    // False only when the name dialog was cancelled. The tables are then closed and reopened
    // without writing, and the practice stays marked as modified if it was.
    if (!conNome || nome) {
      SalvaFilePratica({cTempPath, cBinPath}, pratica->cArchivioPath, pratica->cNomeFileTQ5);
      scritto = true;
    }
  } catch (...) {
    // Nothing was written: the practice keeps its file and its tables open again.
    pratica->cNomeFileTQ5 = oldName;
    // The exception goes on to the caller. The mark taken on the new name is dropped with blocco,
    // while FBlocchi still holds the one for the old file.
    pratica->ApriTutto();
    throw;
  }
  if (scritto && conNome) {
    const std::string oldCaption = pratica->windowTitle().toStdString();
    const std::string newCaption = CaptionOf(pratica->cNomeFileTQ5);
    for (TVoceFinestra& entry : btnWindows)
      if (entry.Caption == oldCaption) entry.Caption = newCaption;
    pratica->setWindowTitle(QString::fromStdString(newCaption));
    // Replacing the entry destroys the mark on the previous file. blocco is empty when the
    // practice was saved over its own file, and the existing mark then stays.
    if (blocco) FBlocchi[qobject_cast<QMdiSubWindow*>(pratica->parentWidget())] = std::move(blocco);
    btnMRUItem.Add(pratica->cNomeFileTQ5);
    AggiornaMenuRecenti();
  }
  pratica->ApriTutto();
  if (scritto) pratica->lPraticaModificata = false;
}

// Horizontal tiling stacks rows of full width, vertical tiling sets columns of full height, both
// in creation order. Four windows in an area 900 high get 225 each; three in a width of 1000 get
// 333 and leave one pixel free. The return on an empty list also prevents a division by zero.
void TMainForm::AffiancaFinestre(bool orizzontalmente) {
  const QList<QMdiSubWindow*> windows = FMdiArea->subWindowList(QMdiArea::CreationOrder);
  if (windows.isEmpty()) return;
  const QRect area = FMdiArea->viewport()->rect();
  const int count = int(windows.size());
  for (int i = 0; i < count; ++i) {
    QMdiSubWindow* window = windows[i];
    // A maximised or minimised window is restored first, so that the geometry set below applies to
    // it.
    window->showNormal();
    if (orizzontalmente) {
      const int height = area.height() / count;
      window->setGeometry(0, i * height, area.width(), height);
    } else {
      const int width = area.width() / count;
      window->setGeometry(i * width, 0, width, area.height());
    }
  }
}

// Closes the active child if there is one; the main window closes only when no child is counted or
// none is active.
void TMainForm::btnEsciClick() {
  if (nMdiChilds == 0 || FMdiArea->activeSubWindow() == nullptr)
    close();
  else
    FMdiArea->activeSubWindow()->close();
}

void TMainForm::btnStampaDPSClick(QAction* sender) {
  if (TPraticaFormBase* pratica = PraticaAttiva()) pratica->ActionStampaDocumentiExecute(sender);
}

void TMainForm::AggiornaMenuRecenti() {
  // An entry may be the command that is running: it goes once control is back in the event loop.
  for (QAction* action : FAzioniRecenti) {
    FMenuFile->removeAction(action);
    action->deleteLater();
  }
  FAzioniRecenti.clear();
  FFineFile->setVisible(!btnMRUItem.Items().empty());
  const bool enabled = bool(FAvvio.Servizi.CreaPraticaForm);
  for (const std::string& fileName : btnMRUItem.Items()) {
    auto* action = new QAction(MenuText(fileName), this);
    action->setObjectName("btnMRUItem");
    action->setEnabled(enabled);
    // The name is copied into the handler because ApriPratica may change btnMRUItem, and rebuild
    // this menu, while it is still using the name.
    Collega(action, [this, fileName] { ApriPratica(nullptr, fileName); });
    FMenuFile->addAction(action);
    FAzioniRecenti.push_back(action);
  }
}

// Rebuilds the menu from btnWindows. The check mark and the window pointers are those of this
// moment, so the menu has to be filled again after a window has opened, closed or become active.
void TMainForm::AggiornaMenuFinestre() {
  QMenu* menu = Menu("btnWindows");
  menu->clear();
  for (const TVoceFinestra& entry : btnWindows) {
    QAction* action = menu->addAction(MenuText(entry.Caption));
    action->setCheckable(true);
    action->setChecked(entry.Window == FMdiArea->activeSubWindow());
    QMdiSubWindow* window = entry.Window;
    connect(action, &QAction::triggered, this, [this, window] {
      window->showNormal();
      FMdiArea->setActiveSubWindow(window);
    });
  }
}

// Adds to what the submenu already holds. With a second extension the two result lists are sorted
// together by full path, so both kinds of file appear mixed; with one extension the order is the
// one CercaFile gives.
void TMainForm::AggiungiMenu(QMenu* submenu, const std::string& folder,
                             const std::string& secondExtension, const std::string& extension) {
  std::vector<std::string> files;
  CercaFile(folder, "*." + extension, files, false);
  if (!secondExtension.empty()) {
    CercaFile(folder, "*." + secondExtension, files, false);
    std::sort(files.begin(), files.end());
  }
  for (int counter = 1; const std::string& path : files) {
    const std::string name = path.substr(path.rfind('/') + 1);
    // Counted before the skip below, so the number in the object name is the file's position in
    // the list, starting at 1.
    const int number = counter++;
    if (name == "." || name == "..") continue;
    auto* action =
        new QAction(MenuText(name.size() > 4 ? name.substr(0, name.size() - 4) : ""), this);
    action->setObjectName("dxBarSubItemTESTIPERSONALIZZATI_" + QString::number(number));
    action->setStatusTip(QString::fromStdString(path));
    // The path travels with the command: btnStampaDPSClick hands the action itself to the active
    // practice.
    action->setData(QString::fromStdString(path));
    Collega(action, [this, action] { btnStampaDPSClick(action); });
    submenu->addAction(action);
  }
  // A folder without matching files leaves the submenu disabled.
  submenu->menuAction()->setEnabled(!files.empty());
}

void TMainForm::btnModificaTestiBaseClick() {
  OpenDialogTESTIBASE.Title = "Selezione testo base";
  OpenDialogTESTIBASE.Filter = "Testi Base Penndra|*.NRV";
  OpenDialogTESTIBASE.DefaultExt = "NRV";
  OpenDialogTESTIBASE.InitialDir = cTestiPath;
  const auto name = platform::Dialogs().OpenFileName(OpenDialogTESTIBASE);
  if (!name || !EsisteFile(*name)) return;
  // The quotes keep a path with spaces together as one argument. An empty reason for the result
  // means there is nothing to report.
  const int32_t result = AvviaPenndra(cPenndraPath, "\"" + *name + "\"", "", cTestiPath);
  const std::string reason = MotivoErroreApertura(result, *name);
  if (!reason.empty()) platform::MostraErrore("Impossibile avviare il file\r\n" + reason);
}

// The path must begin with its own slash, as it is joined directly to the host. An empty host
// opens nothing and shows no message.
void TMainForm::ApriSitoWeb(const std::string& host, const std::string& path) {
  if (!host.empty()) platform::Shell().Open("https://" + host + path);
}

void TMainForm::btnNormativaClick() {
  try {
    ApriSitoWeb(cHostGarante, "/web/guest/home/provvedimenti-normativa");
  } catch (const std::exception&) {
    platform::MostraErrore("Impossibile avviare il browser");
  }
}

}  // namespace tessaro
