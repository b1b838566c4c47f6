// The practice window's register: page 5 with its menus, the register tree's focused-node and
// click handlers, and the risk tab's commands.
#include <QMenu>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/main/main_form.h"
#include "app/practice/activity_wizard.h"
#include "app/practice/practice_form.h"
#include "app/practice/register.h"
#include "app/practice/register_page.h"
#include "app/practice/risks.h"

namespace tessaro {
namespace {

// Fills the menu with the commands, "-" a separator; each command's error is shown.
void Comandi(QMenu* menu, const std::vector<std::pair<const char*, std::function<void()>>>& items) {
  for (const auto& [caption, command] : items) {
    // Converting to std::string compares the text, where two char pointers would compare
    // addresses. A separator's empty function is skipped before connect, since calling it would
    // throw std::bad_function_call.
    if (std::string(caption) == "-") {
      menu->addSeparator();
      continue;
    }
    // The command is copied into the slot because the list passed in is gone by the time the user
    // picks an entry. The catch keeps exceptions from travelling up through Qt's event loop.
    QObject::connect(menu->addAction(caption), &QAction::triggered, menu, [command] {
      try {
        command();
      } catch (const std::exception& error) {
        MostraEccezione(error);
      }
    });
  }
}

}  // namespace

void TPraticaForm::CreaPaginaRegistro(QWidget* page) {
  PopupMenuBANCHEDATI = new QMenu(FContenuto);
  PopupMenuBANCHEDATI->setObjectName("PopupMenuBANCHEDATI");
  // The risks are re-read whatever the wizard did; if it throws, the refresh is skipped and the
  // handler set in Comandi shows the error.
  const auto wizard = [this](bool inserisci) {
    EseguiWizardTrattamenti(*this, inserisci);
    ArcaTableRISCHI->Refresh();
  };
  Comandi(PopupMenuBANCHEDATI, {{"Appendi trattamento", [wizard] { wizard(false); }},
                                {"Inserisci trattamento", [wizard] { wizard(true); }},
                                {"Duplica trattamento", [this] { DuplicaBancaDati(*this); }},
                                {"-", {}},
                                {"Elimina trattamento", [this] { EliminaBancaDati(*this); }}});
  PopupMenuRISCHI = new QMenu(FContenuto);
  PopupMenuRISCHI->setObjectName("PopupMenuRISCHI");
  Comandi(PopupMenuRISCHI,
          {{"Appendi rischio", [this] { AppendiRischio(*this); }},
           {"Appendi rischio da archivio", [this] { AppendiRischioDaArchivio(*this); }},
           {"Inserisci rischio", [this] { InserisciRischio(*this); }},
           {"Duplica rischio", [this] { DuplicaRischio(*this); }},
           {"-", {}},
           {"Elimina rischio", [this] { EliminaRischio(*this); }}});

  auto* layout = new QVBoxLayout(page);
  // PopupMenuRISCHI is handed to the page here, so that menu has to be built first.
  PaginaRegistro = new TPaginaRegistro(
      *this,
      [this](const std::string& field, const std::string& title) {
        ApriEditorCampo(ArcaTableBANCHEDATI, field, title);
      },
      PopupMenuRISCHI, page);
  layout->addWidget(PaginaRegistro);

  // In Qt a later setModel on the tree would install a new selection model and leave this
  // connection on the old one, so the tree's model must already be set here.
  QObject::connect(cxDBTreeListREGISTRO->selectionModel(), &QItemSelectionModel::currentChanged,
                   FContenuto, [this] {
                     try {
                       cxDBTreeListREGISTROFocusedNodeChanged();
                     } catch (const std::exception& error) {
                       MostraEccezione(error);
                     }
                   });
  QObject::connect(cxDBTreeListREGISTRO, &QTreeView::clicked, FContenuto, [this] {
    try {
      cxDBTreeListREGISTROClick();
    } catch (const std::exception& error) {
      MostraEccezione(error);
    }
  });
}

// pgBancheDati is both the page index and the navigation bar entry, so the two must keep the same
// numbering.
void TPraticaForm::MostraPaginaRegistro() {
  PageControlMAIN->setCurrentIndex(pgBancheDati);
  dxNavBarMAIN->SetSelected(pgBancheDati);
  AggiornaTestoRegistroVuoto();
}

bool TPraticaForm::SchedaRischi() const {
  return PaginaAttiva() == pgBancheDati && PaginaRegistro->SchedaRischi();
}

void TPraticaForm::cxDBTreeListREGISTROFocusedNodeChanged() {
  // The flag stays a gate until the click handler below sets it, so focus changes before that do
  // not switch pages. The index is invalid when no node is current, for example after a model
  // reset.
  if (!FGestoreRegistro || !cxDBTreeListREGISTRO->currentIndex().isValid()) return;
  if (PaginaRegistro->SelezionaAttivita(false)) MostraPaginaRegistro();
}

void TPraticaForm::cxDBTreeListREGISTROClick() {
  const QModelIndex current = cxDBTreeListREGISTRO->currentIndex();
  if (current.isValid()) cxDBTreeListREGISTRO->scrollTo(current);
  // Qt reports the current-node change on the press and the click on the release, so the focus
  // handler may already have opened the page. This branch then has nothing to do; otherwise it
  // selects the activity, opens the page whatever SelezionaAttivita returns, and turns the focus
  // handler on.
  if (PaginaAttiva() != pgBancheDati && current.isValid()) {
    PaginaRegistro->SelezionaAttivita(true);
    MostraPaginaRegistro();
    FGestoreRegistro = true;
    FMainForm.UpdateItems();
  }
  // A subject still being edited or inserted is posted before AggiornaIncaricati runs.
  if (ArcaTableSOGGETTI->State() == platform::dsEdit ||
      ArcaTableSOGGETTI->State() == platform::dsInsert)
    ArcaTableSOGGETTI->Post();
  PaginaRegistro->AggiornaIncaricati();
}

}  // namespace tessaro
