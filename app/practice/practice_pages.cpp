// The practice window's controls: the navigation bar, the pages with their data-aware editors and
// grids, the actions of ActionList1 and the subjects' context menu.
#include <QAction>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QSplitter>
#include <QTableView>
#include <QThread>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/companion/vexo_exchange.h"
#include "app/main/main_form.h"
#include "app/practice/practice_form.h"
#include "app/practice/subjects.h"
#include "platform/ui/dataset_grid_model.h"
#include "platform/ui/dataset_tree_model.h"
#include "platform/ui/db_controls.h"

namespace tessaro {
namespace {

constexpr const char* kNessunRecord = "Nessun record inserito. Premere il pulsante Appendi [+].";

// One line of a form: its label, the field it edits and whether the editor gets the upper-case
// option, which is off when left out.
struct TCampo {
  const char* Caption;
  const char* Field;
  bool UpperCase = false;
};

QGroupBox* NuovoGruppo(const QString& caption, QWidget* parent) {
  auto* group = new QGroupBox(caption, parent);
  return group;
}

// A form of line editors over the fields; returns the editors in order.
// Editors are named "cxDBTextEdit" + prefix + field.
std::vector<platform::TDBEdit*> AggiungiCampi(QFormLayout* form, platform::TDataSource* source,
                                              const char* prefix,
                                              const std::vector<TCampo>& campi) {
  std::vector<platform::TDBEdit*> editors;
  for (const TCampo& campo : campi) {
    auto* editor = new platform::TDBEdit(source, campo.Field, campo.UpperCase);
    // The prefix keeps the names apart between pages: the field CAP gives cxDBTextEditCAP for the
    // controller and cxDBTextEditSOGGETTICAP for a subject.
    editor->setObjectName(QString("cxDBTextEdit") + prefix + campo.Field);
    form->addRow(QString::fromUtf8(campo.Caption), editor);
    editors.push_back(editor);
  }
  return editors;
}

// A line editor with a button beside it (web site, e-mail).
QWidget* ConPulsante(QWidget* editor, const QString& hint, const std::function<void()>& click) {
  // Created without a parent; the layout that the caller adds the row to takes it over, with the
  // editor and the button inside.
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(editor, 1);
  auto* button = new QToolButton(row);
  button->setText("...");
  button->setToolTip(hint);
  // Derived from the editor's name, so the editor must be named before it is passed in.
  button->setObjectName(editor->objectName() + "Pulsante");
  // The row is the context of the connection, which therefore ends when the row is destroyed.
  QObject::connect(button, &QToolButton::clicked, row, click);
  layout->addWidget(button);
  return row;
}

}  // namespace

// Makes two sets of actions. Those in ActionList1 are reached by number through Trafficator; the
// subjects' own are kept in members and reached from the context menu. Append, duplicate and
// delete exist in both sets, and on the subjects page the general command triggers the subject's
// one.
void TPraticaForm::CreaAzioni() {
  struct TAzione {
    const char* Name;
    const char* Caption;
    QKeySequence Shortcut;
  };
  // The order is a contract with the main window, since the command code is the position plus one:
  // "Sposta in Alto" stands eighth and answers to code 8. An entry put in the middle would shift
  // the codes of all those after it.
  const TAzione azioni[] = {
      {"ActionTaglia", "Taglia", {}},
      {"ActionCopia", "Copia", QKeySequence(Qt::CTRL | Qt::Key_C)},
      {"ActionIncolla", "Incolla", QKeySequence(Qt::CTRL | Qt::Key_V)},
      {"ActionDuplica", "Duplica", QKeySequence(Qt::Key_F7)},
      {"ActionAppendi", "Appendi", QKeySequence(Qt::CTRL | Qt::Key_Insert)},
      {"ActionInserisci", "Inserisci", QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
      {"ActionElimina", "Elimina", QKeySequence(Qt::CTRL | Qt::Key_Delete)},
      {"ActionSpostaSu", "Sposta in Alto", {}},
      {"ActionSpostaGiu", "Sposta in Basso", {}},
      {"ActionTrova", "", {}},
      {"ActionTrovaProssimo", "", {}},
      {"ActionSpellCheckerCorrente", "Controllo ortografico del testo corrente", {}},
      {"ActionSpellCheckerGlobale", "", {}}};
  // The main window carries the shortcuts: these actions sit on no widget, so no key is taken
  // twice.
  const auto nuova = [this](const char* name, const QString& caption, const QKeySequence& keys,
                            std::function<void()> handler) {
    // Owned by FContenuto, so the destructor removes the actions with the controls, before the
    // tables they work on are closed.
    auto* action = new QAction(caption, FContenuto);
    action->setObjectName(name);
    action->setShortcut(keys);
    QObject::connect(action, &QAction::triggered, FContenuto, [handler = std::move(handler)] {
      // Qt does not support exceptions that pass through a signal and its slot, so an error is
      // shown here and goes no further.
      try {
        handler();
      } catch (const std::exception& error) {
        MostraEccezione(error);
      }
    });
    return action;
  };
  // Paired with azioni by index. The loop below runs over the size of azioni, so both arrays must
  // keep the same length and order.
  const std::function<void()> handlers[] = {[this] { Appunti(1); },
                                            [this] { Appunti(2); },
                                            [this] { Appunti(3); },
                                            [this] { PaginaDuplica(); },
                                            [this] { PaginaAppendi(); },
                                            [this] { PaginaInserisci(); },
                                            [this] { PaginaElimina(); },
                                            [this] { Sposta(true); },
                                            [this] { Sposta(false); },
                                            [] {},
                                            [] {},
                                            [] {},
                                            [] {}};
  for (size_t i = 0; i < std::size(azioni); ++i)
    ActionList1.push_back(nuova(azioni[i].Name, QString::fromUtf8(azioni[i].Caption),
                                azioni[i].Shortcut, handlers[i]));
  // PaginaAppendi, PaginaDuplica and PaginaElimina trigger this and the next two actions on the
  // subjects page, so a toolbar command and the context menu end in the same handler.
  ActionAppendiSoggetto =
      nuova("ActionAppendiSoggetto", "Appendi soggetto", QKeySequence(Qt::CTRL | Qt::Key_Insert),
            [this] { AppendiSoggetto(*this); });
  ActionDuplicaSoggetto = nuova("ActionDuplicaSoggetto", "Duplica soggetto",
                                QKeySequence(Qt::Key_F7), [this] { DuplicaSoggetto(*this); });
  ActionEliminaSoggetto =
      nuova("ActionEliminaSoggetto", "Elimina soggetto", QKeySequence(Qt::CTRL | Qt::Key_Delete),
            [this] { EliminaSoggetto(*this); });
  // The request to the companion; its answer reaches the main window, which imports the file.
  ActionPrelevaDatiVEXO =
      nuova("ActionPrelevaDatiVEXO", "Preleva dati da VEXO Studio Tecnico ...", {}, [this] {
        // Without a message channel no request goes out. The last argument gives the exchange its
        // way to wait, in milliseconds.
        if (platform::IRegisteredMessages* messages = FMainForm.Messaggi())
          RichiediDatiVexo(*messages, FMainForm.Processi(), [](int ms) { QThread::msleep(ms); });
      });
  // The flag given to ImportaSoggetti picks the format: false for delimited text here, true for
  // Excel below.
  ActionPrelevaDatiTXT = nuova("ActionPrelevaDatiTXT", "Preleva dati da file di testo ...", {},
                               [this] { ImportaSoggetti(false); });
  ActionPrelevaDatiXLS = nuova("ActionPrelevaDatiXLS", "Preleva dati da file Excel ...", {},
                               [this] { ImportaSoggetti(true); });
  ActionRiallineaArchivioSoggettiFormazioneBancheDati =
      nuova("ActionRiallineaArchivioSoggettiFormazioneBancheDati",
            "Aggiorna relazioni soggetti-banche_dati-formazione", {},
            [this] { RiallineaSoggettiFormazioneBancheDati(*this); });
  // Hidden but still created and placed in the menu; ImportaSoggetti calls the same function
  // directly after an import.
  ActionRiallineaArchivioSoggettiFormazioneBancheDati->setVisible(false);

  PopupMenuSOGGETTI = new QMenu(FContenuto);
  PopupMenuSOGGETTI->setObjectName("PopupMenuSOGGETTI");
  PopupMenuSOGGETTI->addActions({ActionAppendiSoggetto, ActionDuplicaSoggetto});
  PopupMenuSOGGETTI->addSeparator();
  PopupMenuSOGGETTI->addAction(ActionEliminaSoggetto);
  PopupMenuSOGGETTI->addSeparator();
  PopupMenuSOGGETTI->addActions(
      {ActionPrelevaDatiVEXO, ActionPrelevaDatiTXT, ActionPrelevaDatiXLS});
  PopupMenuSOGGETTI->addSeparator();
  PopupMenuSOGGETTI->addAction(ActionRiallineaArchivioSoggettiFormazioneBancheDati);
}

// Puts the navigation bar on the left and the pages on the right. All pages are created empty
// first and then filled by their index. The page control must exist before CreaBarra, because the
// register tree built there reads the current page to choose its text for an empty register.
void TPraticaForm::CreaPagine() {
  auto* layout = new QHBoxLayout(FContenuto);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* splitter = new QSplitter(FContenuto);
  layout->addWidget(splitter);
  dxNavBarMAIN = new platform::TNavBar(splitter);
  dxNavBarMAIN->setObjectName("dxNavBarMAIN");
  PageControlMAIN = new QStackedWidget(splitter);
  PageControlMAIN->setObjectName("PageControlMAIN");
  splitter->addWidget(dxNavBarMAIN);
  splitter->addWidget(PageControlMAIN);
  // Index 1 is the page control: it takes the extra width when the window grows, while the bar
  // keeps its own.
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({220, 800});
  // Must follow the order of TPagina, as widget(pgBancheDati) below relies on the sixth name being
  // TabSheetBANCHEDATI.
  for (const char* name : {"TabSheetTITOLARE", "TabSheetSOGGETTI", "TabSheetLUOGHI", "TabSheetSW",
                           "TabSheetHW", "TabSheetBANCHEDATI", "TabSheetRISCHI",
                           "TabSheetFORMAZIONE", "TabSheetSCADENZE", "TabSheetORGANIGRAMMA"}) {
    auto* page = new QWidget(PageControlMAIN);
    page->setObjectName(name);
    PageControlMAIN->addWidget(page);
  }
  CreaPaginaTitolare(PageControlMAIN->widget(pgTitolare));
  CreaPaginaSoggetti(PageControlMAIN->widget(pgSoggetti));
  CreaBarra();
  CreaPaginaRegistro(PageControlMAIN->widget(pgBancheDati));
}

// Creates the groups and then the items in page order. The position of an item is what
// dxNavBarMAINLinkClick receives and uses as the page index, whichever group the item is in.
void TPraticaForm::CreaBarra() {
  const int organizzazione =
      dxNavBarMAIN->AddGroup("dxNavBarMAINGroupORGANIZZAZIONE", "Dettaglio organizzazione");
  const int registro = dxNavBarMAIN->AddGroup("dxNavBarMAINGroupREGISTRO",
                                              QString::fromUtf8("Registro attività trattamento"));
  const int sicurezza =
      dxNavBarMAIN->AddGroup("dxNavBarMAINGroupSICUREZZA", "Analisi della sicurezza");
  const int scadenze = dxNavBarMAIN->AddGroup("dxNavBarMAINGroupSCADENZE", "Scadenze e revisioni");
  const int organigramma = dxNavBarMAIN->AddGroup("dxNavBarMAINGroupORGANIGRAMMA", "Organigramma");
  // The first ten stand in the order of TPagina. Moving one would make its click open another
  // page.
  const std::pair<const char*, const char*> items[] = {
      {"dxNavBarMAINItemAZIENDA", "Titolare del trattamento"},
      {"dxNavBarMAINItemSOGGETTI", "Soggetti"},
      {"dxNavBarMAINItemLUOGHI", "Luoghi"},
      {"dxNavBarMAINItemSOFTWARE", "Software utilizzato"},
      {"dxNavBarMAINItemHARDWARE", "Hardware utilizzato"},
      {"dxNavBarMAINItemBANCHEDATI", "Elenco dei trattamenti"},
      {"dxNavBarMAINItemRISCHI", "Rischi e relative misure"},
      {"dxNavBarMAINItemFORMAZIONE", "Formazione e corsi aziendali"},
      {"dxNavBarMAINItemSCADENZE", "Adempimenti e scadenze"},
      {"dxNavBarMAINItemORGANIGRAMMA", "Organigramma privacy"},
      {"dxNavBarMAINItemREVISIONI", "Revisioni"}};
  // The group of each item, matched by index. Item 7, the training courses, belongs to the
  // organisation although it follows the security items, and item 5 is the one item of the
  // register group.
  const int groups[] = {organizzazione, organizzazione, sicurezza, sicurezza,
                        sicurezza,      registro,       sicurezza, organizzazione,
                        scadenze,       organigramma,   scadenze};
  for (size_t i = 0; i < std::size(items); ++i)
    dxNavBarMAIN->AddItem(groups[i], items[i].first, QString::fromUtf8(items[i].second));
  CreaAlberoRegistro();
  // The tree must have been created by now, hence the call to CreaAlberoRegistro just before.
  dxNavBarMAIN->SetGroupControl(registro, cxDBTreeListREGISTRO);
  // Hidden groups keep their items, so the positions do not close up: item 5 still means page 5
  // although items 2, 3 and 4 belong to a hidden group.
  for (int hidden : {sicurezza, scadenze, organigramma})
    dxNavBarMAIN->SetGroupVisible(hidden, false);
  QObject::connect(dxNavBarMAIN, &platform::TNavBar::LinkClicked, FContenuto, [this](int item) {
    // The click handler saves the tables and can fail on a row that cannot be posted; the error is
    // shown here instead of passing into Qt.
    try {
      dxNavBarMAINLinkClick(item);
    } catch (const std::exception& error) {
      MostraEccezione(error);
    }
  });
}

void TPraticaForm::CreaAlberoRegistro() {
  cxDBTreeListREGISTRO = new QTreeView;
  cxDBTreeListREGISTRO->setObjectName("cxDBTreeListREGISTRO");
  // With the bar always present, the width of the viewport, and of the text laid over it, does not
  // change when the rows begin to overflow.
  cxDBTreeListREGISTRO->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The tree comes from two fields of the activities: a row with PADRE 3 hangs below the row with
  // IDUNICO 3, and PADRE 0 marks the top level. The nodes show DESCRIZIONE.
  auto* model = new platform::TDataSetTreeModel(DataSourceBANCHEDATI, "IDUNICO", "PADRE", 0,
                                                "DESCRIZIONE", cxDBTreeListREGISTRO);
  model->Attach(cxDBTreeListREGISTRO);
  cxDBTreeListREGISTRO->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(
      cxDBTreeListREGISTRO, &QWidget::customContextMenuRequested, FContenuto,
      [this](const QPoint& point) {
        // For a scroll area such as this tree, Qt reports the point in viewport coordinates, so
        // the viewport does the mapping; mapping from the tree itself could be off by the frame.
        // The menu member is read at the time of the click, not when this is connected.
        PopupMenuBANCHEDATI->popup(cxDBTreeListREGISTRO->viewport()->mapToGlobal(point));
      });
  // A child of the viewport, so it lies over the area of the rows. No layout places it;
  // AggiornaTestoRegistroVuoto sets its position and size.
  cxDBTreeListREGISTROVuoto = new QLabel(cxDBTreeListREGISTRO->viewport());
  cxDBTreeListREGISTROVuoto->setObjectName("cxDBTreeListREGISTROVuoto");
  cxDBTreeListREGISTROVuoto->setWordWrap(true);
  cxDBTreeListREGISTROVuoto->setAlignment(Qt::AlignCenter);
  cxDBTreeListREGISTROVuoto->setStyleSheet("color: gray");
  // The row count can go to or from zero with a reset of the model, so the text is checked again
  // after each one.
  QObject::connect(model, &QAbstractItemModel::modelReset, FContenuto,
                   [this] { AggiornaTestoRegistroVuoto(); });
  // Sets the text and visibility for the start, without waiting for a first reset.
  AggiornaTestoRegistroVuoto();
}

// Sets text, place and visibility together, so it can be called whenever one of them may have
// changed: after a model reset, after a page change and, through eventFilter, when the viewport is
// resized.
void TPraticaForm::AggiornaTestoRegistroVuoto() {
  // Counts the top-level rows; the tree has nothing to show when there are none.
  const bool empty = cxDBTreeListREGISTRO->model()->rowCount() == 0;
  cxDBTreeListREGISTROVuoto->setText(
      PageControlMAIN->currentIndex() == pgTitolare
          ? "Nessun record inserito. Utilizzare il comando Appendi [+] oppure le funzioni del "
            "popup menu associato al tasto destro del mouse."
          : "Nessun record inserito. Utilizzare le funzioni del popup menu associato al tasto "
            "destro del mouse.");
  // Leaves a margin of 4 pixels on each side: a viewport of 200 by 300 gives a label of 192 by 292
  // placed at 4, 4.
  cxDBTreeListREGISTROVuoto->setGeometry(
      cxDBTreeListREGISTRO->viewport()->rect().adjusted(4, 4, -4, -4));
  cxDBTreeListREGISTROVuoto->setVisible(empty);
}

// The controller's page, from top to bottom: master data, contacts and notes. Its editors are
// bound to fields of DATI through DataSourceDATI, so no code here copies values in or out.
void TPraticaForm::CreaPaginaTitolare(QWidget* page) {
  auto* pageLayout = new QVBoxLayout(page);
  auto* scroll = new QScrollArea(page);
  // The body follows the width of the scroll area, and scrolling begins when the window gets
  // smaller than the body's minimum size.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  pageLayout->addWidget(scroll);
  auto* body = new QWidget;
  scroll->setWidget(body);
  auto* layout = new QVBoxLayout(body);

  dxLayoutGroupTITOLARE = NuovoGruppo("", body);
  dxLayoutGroupTITOLARE->setObjectName("dxLayoutGroupTITOLARE");
  auto* form = new QFormLayout(dxLayoutGroupTITOLARE);
  const auto editors = AggiungiCampi(form, DataSourceDATI, "",
                                     {{"Ragione sociale:", "RAGIONESOCIALE"},
                                      {"Indirizzo:", "INDIRIZZO"},
                                      {"Comune:", "COMUNE", true},
                                      {"CAP:", "CAP", true},
                                      {"Provincia:", "PROVINCIA", true},
                                      {"Partita IVA:", "PARTITAIVA"},
                                      {"Codice fiscale:", "CODICEFISCALE", true},
                                      {"Iscritta presso il Tribunale di:", "TRIBUNALE"},
                                      {"Reg. Imprese:", "REGIMP"},
                                      {"R.E.A.:", "REA"}});
  // Relies on RAGIONESOCIALE being the first entry above; InizializzaDocumento gives this editor
  // the focus when the practice opens.
  cxDBTextEditRAGIONESOCIALE = editors.front();
  auto* legali = new platform::TDBMemo(DataSourceDATI, "RAPPRESENTANTILEGALI");
  legali->setObjectName("cxDBBlobEditRAPPRESENTANTILEGALI");
  legali->setMaximumHeight(60);
  // The button leads to ApriEditorCampo, which posts the row before it reads the text, so the
  // extended editor starts from the stored value.
  form->addRow("Rappresentanti legali:", ConPulsante(legali, "Editor esteso", [this] {
                 ApriEditorCampo(ArcaTableDATI, "RAPPRESENTANTILEGALI", "Rappresentanti legali");
               }));
  layout->addWidget(dxLayoutGroupTITOLARE);

  auto* recapiti = NuovoGruppo("Recapiti", body);
  auto* grid = new QGridLayout(recapiti);
  // For n = 2 this binds TELEFONO2 and NOTETEL2 in grid row 1. The three numbers fill rows 0 to 2,
  // and fax, e-mail and web site follow in rows 3 to 5.
  for (int n = 1; n <= 3; ++n) {
    const std::string number = std::to_string(n);
    auto* phone = new platform::TDBEdit(DataSourceDATI, "TELEFONO" + number);
    phone->setObjectName(QString::fromStdString("cxDBTextEditTELEFONO" + number));
    auto* note = new platform::TDBEdit(DataSourceDATI, "NOTETEL" + number);
    note->setObjectName(QString::fromStdString("cxDBTextEditNOTETEL" + number));
    grid->addWidget(new QLabel(QString("Telefono ufficio (%1):").arg(n)), n - 1, 0);
    grid->addWidget(phone, n - 1, 1);
    grid->addWidget(new QLabel("Note:"), n - 1, 2);
    grid->addWidget(note, n - 1, 3);
  }
  auto* fax = new platform::TDBEdit(DataSourceDATI, "FAX");
  fax->setObjectName("cxDBTextEditFAX");
  auto* email = new platform::TDBEdit(DataSourceDATI, "EMAIL");
  email->setObjectName("cxDBButtonEditEMAIL");
  auto* sito = new platform::TDBEdit(DataSourceDATI, "SITO");
  sito->setObjectName("cxDBButtonEditSITO");
  grid->addWidget(new QLabel("Fax:"), 3, 0);
  grid->addWidget(fax, 3, 1);
  grid->addWidget(new QLabel("Indirizzo e-mail:"), 4, 0);
  // Spans one row and three columns, up to the right edge of the note editors above.
  grid->addWidget(ConPulsante(email, "Invia e-mail", [this] { ApriPosta(ArcaTableDATI, "EMAIL"); }),
                  4, 1, 1, 3);
  grid->addWidget(new QLabel("Sito WEB:"), 5, 0);
  grid->addWidget(ConPulsante(sito, "Apri sito web", [this] { ApriSito(ArcaTableDATI, "SITO"); }),
                  5, 1, 1, 3);
  layout->addWidget(recapiti);

  auto* note = NuovoGruppo("Note", body);
  auto* noteLayout = new QVBoxLayout(note);
  auto* memo = new platform::TDBMemo(DataSourceDATI, "NOTE");
  memo->setObjectName("cxDBMemoNOTE");
  // Read by eventFilter: Enter moves on to the next control here instead of starting a new line.
  memo->setProperty("InvioSuccessivo", true);
  noteLayout->addWidget(memo);
  // With a stretch of 1 against 0 for the other groups, the notes take the spare height.
  layout->addWidget(note, 1);
}

// The list of subjects stands above the details of the current one. Grid and editors share
// DataSourceSOGGETTI, so a move in the grid changes what the editors show without code of its own
// here.
void TPraticaForm::CreaPaginaSoggetti(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  auto* elenco =
      NuovoGruppo("Elenco dei collaboratori (interni ed esterni) dell'organizzazione", page);
  elenco->setObjectName("dxLayoutGroupELENCOSOGGETTI");
  auto* elencoLayout = new QVBoxLayout(elenco);
  btnMenuSOGGETTI = new QToolButton(elenco);
  btnMenuSOGGETTI->setObjectName("btnMenuSOGGETTI");
  btnMenuSOGGETTI->setText("Comandi ...");
  QObject::connect(btnMenuSOGGETTI, &QToolButton::clicked, FContenuto, [this] {
    // Opens the menu just below the button: its bottom left corner is turned into screen
    // coordinates, which popup expects.
    PopupMenuSOGGETTI->popup(btnMenuSOGGETTI->mapToGlobal(btnMenuSOGGETTI->rect().bottomLeft()));
  });
  elencoLayout->addWidget(btnMenuSOGGETTI, 0, Qt::AlignLeft);
  cxGridSOGGETTI = new QTableView(elenco);
  cxGridSOGGETTI->setObjectName("cxGridSOGGETTI");
  auto* model =
      new platform::TDataSetGridModel(DataSourceSOGGETTI,
                                      {{"RAGIONESOCIALE", "Cognome e nome (o ragione sociale)"},
                                       {"INDIRIZZO", "Indirizzo"},
                                       {"COMUNE", QString::fromUtf8("Città")},
                                       {"TELEFONO", "Telefono"}},
                                      cxGridSOGGETTI);
  model->Attach(cxGridSOGGETTI);
  // The widths come after Attach, because a header has no sections to size until a model gives it
  // columns. The numbers follow the field list above: 0 is the name, 1 the address, 2 the town.
  cxGridSOGGETTI->setColumnWidth(0, 260);
  cxGridSOGGETTI->setColumnWidth(1, 220);
  cxGridSOGGETTI->setColumnWidth(2, 140);
  cxGridSOGGETTI->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(cxGridSOGGETTI, &QWidget::customContextMenuRequested, FContenuto,
                   [this](const QPoint& point) {
                     // As in the register tree, the point arrives in viewport coordinates and is
                     // mapped from there.
                     PopupMenuSOGGETTI->popup(cxGridSOGGETTI->viewport()->mapToGlobal(point));
                   });
  auto* empty = new QLabel(kNessunRecord, cxGridSOGGETTI->viewport());
  empty->setObjectName("cxGridSOGGETTIVuota");
  empty->setStyleSheet("color: gray");
  empty->move(12, 12);
  empty->adjustSize();
  // The label is the context as well as the target, so the connection ends with it and no reset
  // can reach a deleted label.
  QObject::connect(model, &QAbstractItemModel::modelReset, empty,
                   [empty, model] { empty->setVisible(model->rowCount() == 0); });
  // A first check by hand, since the label must be right before any reset arrives.
  empty->setVisible(model->rowCount() == 0);
  elencoLayout->addWidget(cxGridSOGGETTI);
  layout->addWidget(elenco, 1);

  dxLayoutGroupSOGGETTO = NuovoGruppo("Dati relativi al soggetto selezionato", page);
  dxLayoutGroupSOGGETTO->setObjectName("dxLayoutGroupSOGGETTO");
  auto* detail = new QHBoxLayout(dxLayoutGroupSOGGETTO);
  auto* form = new QFormLayout;
  detail->addLayout(form, 3);
  AggiungiCampi(form, DataSourceSOGGETTI, "SOGGETTI",
                {{"Nominativo (o rag. sociale):", "RAGIONESOCIALE"},
                 {"Indirizzo:", "INDIRIZZO"},
                 {"Comune:", "COMUNE", true},
                 {"Provincia:", "PROVINCIA", true},
                 {"CAP:", "CAP", true},
                 {"Partita IVA:", "PARTITAIVA"},
                 {"Codice fiscale:", "CODICEFISCALE", true}});
  // The field holds the number and the list shows the text beside it, so 1 appears as PERSONA
  // FISICA.
  auto* tipo = new platform::TDBComboBox(DataSourceSOGGETTI, "TIPO",
                                         {{1, "PERSONA FISICA"}, {2, "PERSONA GIURIDICA"}});
  tipo->setObjectName("cxDBComboBoxTIPO");
  form->addRow("Tipologia:", tipo);
  auto* esterno = new platform::TDBCheckBox(DataSourceSOGGETTI, "ESTERNO",
                                            "Consulente o collaboratore esterno");
  esterno->setObjectName("cxDBCheckBoxESTERNO");
  form->addRow("", esterno);
  // The entries keep the order of kIncarichi, and their text is converted from UTF-8 for Qt.
  std::vector<QString> incarichi;
  for (const char* item : kIncarichi) incarichi.push_back(QString::fromUtf8(item));
  auto* lista = new platform::TDBCheckedList(DataSourceSOGGETTI, "INCARICHI", incarichi);
  lista->setObjectName("cxDBCheckComboBoxINCARICHI");
  lista->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  form->addRow("Incarichi:", lista);

  auto* recapiti = NuovoGruppo("Recapiti", dxLayoutGroupSOGGETTO);
  auto* contacts = new QFormLayout(recapiti);
  // Builds one contact line with a value and its note side by side. It captures the local contacts
  // by reference, so it must not be kept beyond this method.
  const auto pair = [&](const char* caption, const char* field, const char* noteField) {
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* value = new platform::TDBEdit(DataSourceSOGGETTI, field);
    value->setObjectName(QString("cxDBTextEditSOGGETTI") + field);
    auto* note = new platform::TDBEdit(DataSourceSOGGETTI, noteField);
    note->setObjectName(QString("cxDBTextEditSOGGETTI") + noteField);
    rowLayout->addWidget(value, 1);
    rowLayout->addWidget(new QLabel("Note:"));
    rowLayout->addWidget(note, 1);
    contacts->addRow(caption, row);
  };
  pair("Telefono:", "TELEFONO", "NOTETEL");
  pair("Cellulare:", "CELLULARE", "NOTECELL");
  auto* fax = new platform::TDBEdit(DataSourceSOGGETTI, "FAX");
  fax->setObjectName("cxDBTextEditSOGGETTIFAX");
  contacts->addRow("Fax:", fax);
  auto* email = new platform::TDBEdit(DataSourceSOGGETTI, "EMAIL");
  email->setObjectName("cxDBButtonEditSOGGETTIEMAIL");
  contacts->addRow("Indirizzo e-mail:", ConPulsante(email, "Invia e-mail", [this] {
                     ApriPosta(ArcaTableSOGGETTI, "EMAIL");
                   }));
  auto* sito = new platform::TDBEdit(DataSourceSOGGETTI, "SITO");
  sito->setObjectName("cxDBButtonEditSOGGETTISITO");
  contacts->addRow("Sito WEB:", ConPulsante(sito, "Apri sito web",
                                            [this] { ApriSito(ArcaTableSOGGETTI, "SITO"); }));
  detail->addWidget(recapiti, 2);
  layout->addWidget(dxLayoutGroupSOGGETTO);

  // The detail group is enabled only while the subjects have a current row.
  DataSourceSOGGETTI->OnDataChange = [this](platform::TObject*, platform::TField*) {
    AggiornaDettaglioSoggetti();
  };
  // The change of state matters as well as the data: starting an insert in an empty table must
  // open the details for typing.
  DataSourceSOGGETTI->OnStateChange = [this](platform::TObject*) { AggiornaDettaglioSoggetti(); };
}

// Called by the two handlers above and by ApriTutto. The null test covers calls that come while
// the group does not exist, such as after the destructor has deleted it.
void TPraticaForm::AggiornaDettaglioSoggetti() {
  if (dxLayoutGroupSOGGETTO == nullptr) return;
  // A closed table is tested first and disables the group. With no subjects the group is disabled
  // too, except during an insert, when the first subject is being typed and the table can still
  // count as empty.
  dxLayoutGroupSOGGETTO->setEnabled(
      ArcaTableSOGGETTI->Active() &&
      (!ArcaTableSOGGETTI->IsEmpty() || ArcaTableSOGGETTI->State() == platform::dsInsert));
}

}  // namespace tessaro
