// The practice window's life: creation, opening the practice, closing and reopening its tables
// around a save, the save question on close and the destruction that deletes the work folder.
#include "app/practice/practice_form.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>
#include <QTreeView>
#include <QWheelEvent>

#include "app/main/main_form.h"
#include "app/practice/register_page.h"
#include "app/schema/practice_upgrades.h"
#include "app/settings/settings_globals.h"
#include "app/shared/file_routines.h"
#include "app/tables/table_routines.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

// Component names of the open practice windows (and so their session names) never repeat.
std::string NuovoNomeComponente() {
  static int counter = 0;
  return "PraticaForm" + std::to_string(++counter);
}

}  // namespace

// Builds the controls but opens no table; session and tables follow in InizializzaDocumento.
TPraticaForm::TPraticaForm(TMainForm& mainForm)
    : TTabellePratica(NuovoNomeComponente()), TPraticaFormBase(mainForm), FMainForm(mainForm) {
  setObjectName(QString::fromStdString(Name()));
  TTabellePratica::SegnaPraticaModificata = [this] { lPraticaModificata = true; };
  FContenuto = new QWidget(this);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(FContenuto);
  CreaAzioni();
  CreaPagine();
  ApplicaStile();
}

// The main window can still save this practice: its window area is not being destroyed.
bool TPraticaForm::AreaIntatta() const {
  // The chain is this form, its QMdiSubWindow, the viewport and the QMdiArea. Once the area's own
  // destructor has run, what is left is no longer a QMdiArea, and the cast gives null.
  const QWidget* window = parentWidget();
  const QWidget* viewport = window != nullptr ? window->parentWidget() : nullptr;
  return viewport != nullptr && qobject_cast<const QMdiArea*>(viewport->parentWidget()) != nullptr;
}

// The order counts: save question, window list, controls, tables, work folder. Exceptions are
// caught inside, because one that left a destructor would end the program.
TPraticaForm::~TPraticaForm() {
  bool eliminaCartella = true;
  try {
    SalvaTabelleForm(*this, true);
    // A window closed through PuoChiudere arrives here with the flag clear and is not asked twice.
    // Otherwise a no deletes the folder, and a yes deletes it only if Salva succeeds.
    if (lPraticaModificata && ArcaSessionPRATICA->Active()) {
      // Without the main window the practice cannot be saved: its work folder stays.
      eliminaCartella =
          AreaIntatta() && (!platform::ConfermaSiNo("Salvare le modifiche a " + NomePratica() + "?",
                                                    platform::mbNo) ||
                            Salva());
    }
  } catch (const std::exception& error) {
    MostraEccezione(error);
    // After an error the changes may exist nowhere but in the work folder, so it is kept.
    eliminaCartella = false;
  }
  std::erase_if(FMainForm.btnWindows, [this](const TMainForm::TVoceFinestra& entry) {
    return entry.Window == parentWidget();
  });
  // The controls go before the tables they follow.
  DataSourceSOGGETTI->OnDataChange = nullptr;
  // Both handlers lead to AggiornaDettaglioSoggetti, which works on a group that is about to be
  // deleted.
  DataSourceSOGGETTI->OnStateChange = nullptr;
  delete FContenuto;
  dxLayoutGroupSOGGETTO = nullptr;
  PaginaRegistro = nullptr;
  try {
    ChiudiTutto();
  } catch (const std::exception& error) {
    MostraEccezione(error);
  }
  if (eliminaCartella) EliminaCartella(cArchivioPath);
}

// Takes what follows the last slash and drops the four characters of the extension:
// "dir/Studio.ext" gives "Studio". Without a slash, npos + 1 wraps to 0 and the whole string is
// used. A name of four characters or fewer gives an empty string.
std::string TPraticaForm::NomePratica() const {
  const std::string name = cNomeFileTQ5.substr(cNomeFileTQ5.rfind('/') + 1);
  return name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
}

void TPraticaForm::showEvent(QShowEvent* event) {
  TPraticaFormBase::showEvent(event);
  dxLayoutGroupTITOLARE->setTitle(
      lEdizioneVelmaro ? "Dati dell'agenzia immobiliare titolare del trattamento"
                       : "Dati dell'organizzazione titolare del trattamento (azienda, studio, "
                         "ente ecc.)");
  lStampaDocumentiFormAperta = false;
}

void TPraticaForm::InizializzaDocumento() {
  // findChildren descends through all levels, so the controls built by the constructor all pass
  // their events through eventFilter.
  for (QWidget* child : FContenuto->findChildren<QWidget*>()) child->installEventFilter(this);
  ArcaSessionPRATICA->SetSessionName("Session_" + Name());
  ArcaSessionPRATICA->SetPrivateDir(cTempPath);
  ArcaSessionPRATICA->Open();
  // Needs the open session, and runs before ApriTutto so that the tables are opened after the
  // upgrade.
  AggiornaPratica(cArchivioPath, *ArcaSessionPRATICA);
  ApriTutto();
  PageControlMAIN->setCurrentIndex(pgTitolare);
  dxNavBarMAIN->SetSelected(pgTitolare);
  cxDBTextEditRAGIONESOCIALE->setFocus();
  if (auto* window = qobject_cast<QMdiSubWindow*>(parentWidget())) {
    window->setGeometry(10, 10, 620, 380);  // the restored size
    window->showMaximized();
  }
}

void TPraticaForm::ApriTutto() {
  TTabellePratica::ApriTutto(cArchivioPath);
  AggiornaDettaglioSoggetti();
  if (PaginaAttiva() == pgBancheDati) PaginaRegistro->SelezionaAttivita(true);
  // Bound last, so that node changes caused by the opening itself choose no activity; ChiudiTutto
  // unbinds it first for the same reason.
  FGestoreRegistro = true;
}

void TPraticaForm::ChiudiTutto() {
  FGestoreRegistro = false;
  TTabellePratica::ChiudiTutto();
}

bool TPraticaForm::Salva() {
  FMainForm.btnSalvaClick(FMainForm.Azione("btnSalva"), this);
  // The command's outcome is read from the flag: a practice still marked as modified was not
  // saved.
  return !lPraticaModificata;
}

// Yes closes the window only after a successful save. No clears the flag, which also keeps the
// destructor from asking again. Any other answer leaves the window open.
bool TPraticaForm::PuoChiudere() {
  try {
    SalvaTabelleForm(*this, true);
    if (!lPraticaModificata) return true;
    const platform::TModalResult answer = platform::ConfermaSiNoAnnulla(
        "Salvare le modifiche a " + NomePratica() + "?", platform::mbYes);
    if (answer == platform::TModalResult::mrYes) return Salva();
    if (answer != platform::TModalResult::mrNo) return false;
    lPraticaModificata = false;
    return true;
  } catch (const std::exception& error) {
    MostraEccezione(error);  // the practice stays open and modified
    return false;
  }
}

bool TPraticaForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && watched == cxDBTreeListREGISTRO->viewport())
    AggiornaTestoRegistroVuoto();
  // The wheel moves the subjects' current row.
  if (event->type() == QEvent::Wheel && watched == cxGridSOGGETTI->viewport()) {
    const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
    if (!ArcaTableSOGGETTI->IsEmpty()) {
      if (delta > 0)
        ArcaTableSOGGETTI->Prior();
      else if (delta < 0)
        ArcaTableSOGGETTI->Next();
    }
    // Consumed for an empty table too, so the grid never scrolls on its own.
    return true;
  }
  // Enter moves to the next control (memos keep their line breaks).
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // A control that is no line editor joins in through the InvioSuccessivo property, as
    // cxDBMemoNOTE does.
    const bool next = qobject_cast<QLineEdit*>(watched) != nullptr ||
                      watched->property("InvioSuccessivo").toBool();
    if (enter && key->modifiers() == Qt::NoModifier && next) {
      focusNextChild();
      return true;
    }
  }
  return TPraticaFormBase::eventFilter(watched, event);
}

}  // namespace tessaro
