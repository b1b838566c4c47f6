/*
 * Builds the register page and keeps it in step with the current row of BANCHEDATI. The
 * constructor lays out four tabs of data-aware editors bound to the shared data sources, so field
 * values travel between the controls and the tables without code here. Data and state changes of
 * BANCHEDATI lead to AggiornaDettaglio, which only enables or disables controls. The heavier work
 * for a newly selected activity (title, risk tabs, risk filter, persons in charge) is done by
 * SelezionaAttivita, which the owner of the page has to call. Buttons run their commands through
 * Comando, which shows errors instead of letting them escape.
 */
#include "app/practice/register_page.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/main/main_form.h"
#include "app/practice/data_processors.h"
#include "app/practice/register.h"
#include "app/practice/rights_grid.h"
#include "app/practice/risks.h"
#include "app/practice/suspended_controls.h"
#include "platform/data/field.h"
#include "platform/ui/dataset_tree_model.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/hour_glass.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

// The fixed part of the group's title; SelezionaAttivita appends " - " and the activity's
// description to it each time, so old descriptions do not pile up.
const char* const kTitoloRegistro =
    "Registro delle attività di trattamento (art. 30 Regolamento UE 679/2016)";

// Runs a command of a button or menu item, its error shown.
std::function<void()> Comando(std::function<void()> command) {
  // Qt does not support exceptions that leave a slot, so they are stopped here. The command is
  // moved into the closure, which lives as long as the connection.
  return [command = std::move(command)] {
    try {
      command();
    } catch (const std::exception& error) {
      MostraEccezione(error);
    }
  };
}

QToolButton* Pulsante(const QString& name, const QString& text, const QString& hint,
                      std::function<void()> click, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText(text);
  button->setToolTip(hint);
  // The parent is the context of the connection: the click stops working when that widget is
  // destroyed, even if the button has since been moved into another widget.
  QObject::connect(button, &QToolButton::clicked, parent, Comando(std::move(click)));
  return button;
}

// The editor with its buttons beside it.
QWidget* ConPulsanti(QWidget* editor, const std::vector<QToolButton*>& buttons) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  // The editor takes all the spare width and the buttons keep their natural size at its top edge,
  // which matters beside the taller memos.
  layout->addWidget(editor, 1);
  for (QToolButton* button : buttons) {
    // The row now owns the button and deletes it; the click connection still has the original
    // parent as its context.
    button->setParent(row);
    layout->addWidget(button, 0, Qt::AlignTop);
  }
  return row;
}

// A caption that shows the help on its scale when clicked.
QToolButton* CaptionAiuto(const QString& name, const QString& caption, bool impatto,
                          QWidget* parent) {
  // A tool button stands in for the label because it can be clicked; auto-raise draws it flat
  // until the mouse is over it.
  auto* label = Pulsante(
      name, caption, "",
      [impatto] { platform::MostraInformazione(impatto ? AiutoImpatto() : AiutoProbabilita()); },
      parent);
  label->setAutoRaise(true);
  return label;
}

// A data-aware editor of the field in a row of the form.
template <typename TEditor>
TEditor* Editore(QFormLayout* form, const char* caption, platform::TDataSource* source,
                 const std::string& field, const QString& name) {
  // Created without a parent: addRow hands the editor over to the widget that carries the form. It
  // is returned so that callers can adjust it, such as limiting a memo's height.
  auto* editor = new TEditor(source, field);
  editor->setObjectName(name);
  form->addRow(QString::fromUtf8(caption), editor);
  return editor;
}

// Numbers the captions by position from 1, leaving 0 for no choice; {"Lieve", "Medio", "Grave"}
// gives 1, 2, 3. These numbers are what the fields store, so a caption may be added at the end,
// but inserting or reordering changes the meaning of saved records.
std::vector<std::pair<int32_t, QString>> Voci(std::initializer_list<const char*> captions) {
  std::vector<std::pair<int32_t, QString>> items;
  int32_t value = 0;
  for (const char* caption : captions) items.emplace_back(++value, QString::fromUtf8(caption));
  return items;
}

// One scale for the impact of the three threats and for ENTITADANNORISCHIO, so "Grave" is 3 in all
// of them.
std::vector<std::pair<int32_t, QString>> Impatti() {
  return Voci({"Lieve", "Medio", "Grave", "Molto grave"});
}

// Shared in the same way by the threats' probability and PROBABILITARISCHIO.
std::vector<std::pair<int32_t, QString>> Probabilita() {
  return Voci({"Improbabile", "Poco probabile", "Probabile", "Molto probabile"});
}

// A tab page whose controls sit in a hidden body; returns the body.
QWidget* SchedaNascosta(QTabWidget* tabs, const QString& caption) {
  auto* page = new QWidget(tabs);
  auto* layout = new QVBoxLayout(page);
  auto* body = new QWidget(page);
  layout->addWidget(body);
  // An explicit hide outlasts the display of the page: when the tab is opened, Qt shows only those
  // children that were not hidden by hand. The tab and its caption remain.
  body->setVisible(false);
  tabs->addTab(page, caption);
  return body;
}

}  // namespace

TPaginaRegistro::TPaginaRegistro(TTabellePratica& tabelle, TEditorEsteso editor, QMenu* menuRischi,
                                 QWidget* parent)
    : QWidget(parent), FTabelle(tabelle), FEditor(std::move(editor)) {
  setObjectName("PaginaRegistro");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  dxLayoutGroupREGISTRO = new QGroupBox(QString::fromUtf8(kTitoloRegistro), this);
  dxLayoutGroupREGISTRO->setObjectName("dxLayoutGroupREGISTRO");
  outer->addWidget(dxLayoutGroupREGISTRO);
  auto* groupLayout = new QVBoxLayout(dxLayoutGroupREGISTRO);
  dxLayoutControlBANCHEDATIGroupDETTAGLIO =
      new QGroupBox("Dati relativi al trattamento selezionato", dxLayoutGroupREGISTRO);
  dxLayoutControlBANCHEDATIGroupDETTAGLIO->setObjectName("dxLayoutControlBANCHEDATIGroupDETTAGLIO");
  groupLayout->addWidget(dxLayoutControlBANCHEDATIGroupDETTAGLIO);
  auto* detailLayout = new QVBoxLayout(dxLayoutControlBANCHEDATIGroupDETTAGLIO);
  // Has to exist before the Crea functions run, since CreaAnalisi and CreaMisure add their own
  // tabs to it. The tabs must be added in the order of TScheda, whose values are used as tab
  // indexes.
  Schede = new QTabWidget(dxLayoutControlBANCHEDATIGroupDETTAGLIO);
  Schede->setObjectName("dxLayoutControlBANCHEDATITabs");
  detailLayout->addWidget(Schede);
  // The activity's fields scroll when the window is small.
  auto* generali = new QScrollArea(Schede);
  generali->setWidgetResizable(true);
  generali->setFrameShape(QFrame::NoFrame);
  // The scroll area takes ownership of the page, which is created without a parent; being
  // resizable, it stretches the page to its own width.
  generali->setWidget(CreaDatiGenerali());
  Schede->addTab(generali, "Dati generali");
  CreaAnalisi();
  CreaMisure(menuRischi);
  auto* incaricati = SchedaNascosta(Schede, "Incaricati del trattamento ");
  auto* incaricatiLayout = new QVBoxLayout(incaricati);
  // The grid gets the window's own IDBANCHEDATI table, not a separate handle, and is filled by
  // AggiornaIncaricati.
  cxGridINCARICATI = new TGrigliaDiritti(*FTabelle.ArcaTableIDBANCHEDATI, incaricati);
  cxGridINCARICATI->setObjectName("cxGridINCARICATI");
  incaricatiLayout->addWidget(cxGridINCARICATI);
  incaricatiLayout->addWidget(new QLabel("L=Lettura; M=Modifica; I=Inserimento; C=Cancellazione"));
  // Connected after all the tabs are in place, because adding the first one already changes the
  // current tab.
  connect(Schede, &QTabWidget::currentChanged, this, [this] { AggiornaDettaglio(); });

  // Each event holds a single handler, so assigning here replaces whatever was there before. Both
  // handlers capture this page and are cleared in the destructor.
  FTabelle.DataSourceBANCHEDATI->OnDataChange = [this](platform::TObject*, platform::TField*) {
    AggiornaDettaglio();
  };
  FTabelle.DataSourceBANCHEDATI->OnStateChange = [this](platform::TObject*) {
    AggiornaDettaglio();
  };
  // Sets the initial state, as no event comes until the table next changes.
  AggiornaDettaglio();
}

TPaginaRegistro::~TPaginaRegistro() {
  // The data source belongs to the tables, which the page only refers to; a handler left behind
  // would call into a destroyed page at the next change of record.
  FTabelle.DataSourceBANCHEDATI->OnDataChange = nullptr;
  FTabelle.DataSourceBANCHEDATI->OnStateChange = nullptr;
}

QWidget* TPaginaRegistro::CreaDatiGenerali() {
  auto* page = new QWidget;
  auto* form = new QFormLayout(page);
  platform::TDataSource* source = FTabelle.DataSourceBANCHEDATI;
  Editore<platform::TDBEdit>(form, "Descrizione:", source, "DESCRIZIONE",
                             "cxDBTextEditDESCRIZIONE");
  // Stores 1, 2 or 3 in caption order, the codes that AggiornaDettaglio and PadreListaArchivio
  // test.
  auto* natura = new platform::TDBComboBox(source, "NATURADATI",
                                           Voci({"COMUNI", "PARTICOLARI", "CONDANNE PENALI"}));
  natura->setObjectName("cxDBComboBoxNATURADATI");
  form->addRow("Natura dei dati trattati:", natura);

  auto* tipo = new platform::TDBEdit(source, "TIPOTABELLA");
  tipo->setObjectName("cxDBTextEditTIPOTABELLA");
  // The field holds a key, so it is changed through the chooser and not typed in.
  tipo->setReadOnly(true);
  // Kept in a member because AggiornaDettaglio enables it according to NATURADATI.
  cxDBButtonEditTIPOTABELLA = Pulsante(
      "cxDBButtonEditTIPOTABELLA", "...", "Tabella di riferimento",
      [this] { ScegliTipoTabella(FTabelle); }, page);
  QWidget* tipoRow = ConPulsanti(tipo, {cxDBButtonEditTIPOTABELLA});
  form->addRow("Tabella di riferimento:", tipoRow);
  // Only a row that is already in the form can be hidden. Its controls still exist, so the member
  // button stays valid for AggiornaDettaglio.
  form->setRowVisible(tipoRow, false);

  auto* supporto = new platform::TDBComboBox(
      source, "SUPPORTO", Voci({"ELETTRONICO", "CARTACEO", "ELETTRONICO E CARTACEO"}));
  supporto->setObjectName("cxDBComboBoxSUPPORTO");
  auto* cifratura =
      new platform::TDBComboBox(source, "CIFRATURA", Voci({"NON CIFRATO", "CIFRATO"}));
  cifratura->setObjectName("cxDBComboBoxCIFRATURA");
  // The two combo boxes share one row of the form, each taking half of its width.
  auto* modalita = new QWidget;
  auto* modalitaLayout = new QHBoxLayout(modalita);
  modalitaLayout->setContentsMargins(0, 0, 0, 0);
  modalitaLayout->addWidget(supporto, 1);
  modalitaLayout->addWidget(cifratura, 1);
  form->addRow(QString::fromUtf8("Modalità di trattamento:"), modalita);

  const std::pair<const char*, const char*> lists[] = {
      {"FINALITA", "Finalità del trattamento:"},
      {"INTERESSATI", "Categorie di soggetti interessati:"},
      {"CATDATI", "Categorie di dati:"},
      {"DESTINATARI", "Categorie di destinatari:"}};
  for (const auto& [field, caption] : lists) {
    // Named copies of the pair's texts: the button closures below capture them by value and
    // outlive the loop.
    const std::string name = field;
    std::string title = caption;
    // Drops the final colon, a single byte in UTF-8, for the editor's title: "Categorie di dati:"
    // becomes "Categorie di dati". Every caption in the list must therefore end with a colon.
    title.pop_back();
    auto* memo = new platform::TDBMemo(source, name);
    // The field name also makes the object names: FINALITA gives cxDBBlobEditFINALITA, and its
    // buttons add Editor and Preleva.
    memo->setObjectName(QString::fromStdString("cxDBBlobEdit" + name));
    memo->setMaximumHeight(54);
    form->addRow(
        QString::fromUtf8(caption),
        ConPulsanti(memo,
                    {Pulsante(
                         QString::fromStdString("cxDBBlobEdit" + name + "Editor"), "...",
                         "Editor esteso", [this, name, title] { FEditor(name, title); }, page),
                     Pulsante(
                         QString::fromStdString("cxDBBlobEdit" + name + "Preleva"), "+",
                         "Preleva da tabella",
                         [this, name] { PrelevaListaDaTabella(FTabelle, name); }, page)}));
  }
  auto* paesi =
      new platform::TDBCheckBox(source, "PAESIEXTRAUE", "Trasferimenti verso paesi terzi");
  paesi->setObjectName("cxDBCheckBoxPAESIEXTRAUE");
  form->addRow("", paesi);
  Editore<platform::TDBMemo>(form, "Trasferimenti verso paesi terzi", source, "NOTEPAESIEXTRAUE",
                             "cxDBMemoNOTEPAESIEXTRAUE")
      ->setMaximumHeight(54);
  Editore<platform::TDBMemo>(form, "Termini per la cancellazione:", source, "TERMINICANCELLAZIONE",
                             "cxDBMemoTERMINICANCELLAZIONE")
      ->setMaximumHeight(54);
  auto* responsabili = new platform::TDBEdit(source, "RESPONSABILITRATTAMENTO");
  responsabili->setObjectName("cxDBButtonEditRESPONSABILITRATTAMENTO");
  // The text is filled by ModificaResponsabiliTrattamento, run by the button beside it.
  responsabili->setReadOnly(true);
  form->addRow(
      "Responsabili del trattamento:",
      ConPulsanti(responsabili, {Pulsante(
                                    "cxDBButtonEditRESPONSABILITRATTAMENTOPulsante", "...",
                                    "Responsabili del trattamento",
                                    [this] { ModificaResponsabiliTrattamento(FTabelle); }, page)}));

  auto* stampa = new QGroupBox("Opzioni di stampa", page);
  auto* stampaLayout = new QVBoxLayout(stampa);
  // SalvaTrattamento sets the first two from the presence of a risk analysis and the third to
  // true; here the user can change each one freely.
  const std::pair<const char*, const char*> options[] = {
      {"STAMPAANALISI", "Stampa analisi dei rischi"},
      {"STAMPAMISURE", "Stampa misure preventive e correttive"},
      {"STAMPAINCARICATI", "Stampa incaricati del trattamento"}};
  for (const auto& [field, caption] : options) {
    auto* option = new platform::TDBCheckBox(source, field, caption);
    option->setObjectName(QString("cxDBCheckBox") + field);
    stampaLayout->addWidget(option);
  }
  form->addRow(stampa);
  Editore<platform::TDBEdit>(form, "Data di creazione:", source, "DATACREAZIONE",
                             "cxDBDateEditDATACREAZIONE");
  Editore<platform::TDBEdit>(form, "Data di ultimo aggiornamento:", source, "DATALASTUPDATE",
                             "cxDBDateEditDATALASTUPDATE");
  return page;
}

QWidget* TPaginaRegistro::CreaAnalisi() {
  QWidget* body = SchedaNascosta(Schede, "Analisi dei rischi");
  auto* layout = new QVBoxLayout(body);
  // One list for all three threats, so the same position means the same source of risk in each of
  // them.
  const std::vector<QString> fonti = {
      "Persone appartenenti all'organizzazione malintenzionate",
      "Persone appartenenti all'organizzazione negligenti o disattente",
      "Persone esterne, non appartenenti all'organizzazione",
      "Fonti fisiche e naturali o altri eventi (interruzione di corrente, incendio, inondazione, "
      "terremoto ecc.)"};
  // Prefixes of field names: with FONTI, IMPATTO and PROBABILITA they make the nine fields of
  // kCampiRisposte, as in "ACCILL" + "IMPATTO" = ACCILLIMPATTO. A changed prefix would point the
  // editors at fields that do not exist.
  const std::pair<const char*, const char*> threats[] = {
      {"ACCILL", "Accesso illegittimo ai dati"},
      {"MODIND", "Modifiche non autorizzate ai dati"},
      {"CANCDATI", "Cancellazione o distruzione dei dati"}};
  platform::TDataSource* source = FTabelle.DataSourceBANCHEDATI;
  for (const auto& [prefix, caption] : threats) {
    const std::string p = prefix;
    auto* group = new QGroupBox(caption, body);
    auto* grid = new QGridLayout(group);
    auto* sources = new platform::TDBCheckedList(source, p + "FONTI", fonti);
    sources->setObjectName(QString::fromStdString("cxDBCheckComboBox" + p + "FONTI"));
    grid->addWidget(new QLabel("Possibili fonti di rischio:"), 0, 0);
    grid->addWidget(sources, 0, 1);
    auto* impact = new platform::TDBComboBox(source, p + "IMPATTO", Impatti());
    impact->setObjectName(QString::fromStdString("cxDBComboBox" + p + "IMPATTO"));
    grid->addWidget(CaptionAiuto(QString::fromStdString("cxLabel" + p + "IMPATTO"),
                                 "Impatto sui soggetti interessati:", true, group),
                    1, 0);
    grid->addWidget(impact, 1, 1);
    auto* probability = new platform::TDBComboBox(source, p + "PROBABILITA", Probabilita());
    probability->setObjectName(QString::fromStdString("cxDBComboBox" + p + "PROBABILITA"));
    grid->addWidget(CaptionAiuto(QString::fromStdString("cxLabel" + p + "PROBABILITA"),
                                 QString::fromUtf8("Probabilità del rischio:"), false, group),
                    2, 0);
    grid->addWidget(probability, 2, 1);
    layout->addWidget(group);
  }
  return body;
}

QWidget* TPaginaRegistro::CreaMisure(QMenu* menuRischi) {
  QWidget* body = SchedaNascosta(Schede, "Misure preventive e correttive");
  auto* layout = new QHBoxLayout(body);
  cxDBTreeListRISCHI = new QTreeView(body);
  cxDBTreeListRISCHI->setObjectName("cxDBTreeListRISCHI");
  // The 0 is the PADRE value of the root rows, the same one CopiaAlberoRischi writes when a parent
  // was not copied, so such rows appear at the top level. The view is the model's parent and
  // deletes it.
  auto* model = new platform::TDataSetTreeModel(FTabelle.DataSourceRISCHI, "IDUNICO", "PADRE", 0,
                                                "TITOLO", cxDBTreeListRISCHI);
  model->Attach(cxDBTreeListRISCHI);
  // Without this policy the view does not emit the signal connected below.
  cxDBTreeListRISCHI->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(cxDBTreeListRISCHI, &QWidget::customContextMenuRequested, this,
          [this, menuRischi](const QPoint& point) {
            // For a scrolling view the point is relative to the viewport, so it is mapped from
            // there and not from the view itself. The menu belongs to the caller and has to live
            // as long as this page can request it.
            menuRischi->popup(cxDBTreeListRISCHI->viewport()->mapToGlobal(point));
          });
  layout->addWidget(cxDBTreeListRISCHI, 1);
  auto* detail = new QGroupBox("Dati relativi al rischio selezionato", body);
  detail->setObjectName("dxLayoutGroupRISCHIO");
  auto* form = new QFormLayout(detail);
  platform::TDataSource* source = FTabelle.DataSourceRISCHI;
  Editore<platform::TDBEdit>(form, "Descrizione breve rischio:", source, "TITOLO",
                             "cxDBTextEditRISCHITITOLO");
  Editore<platform::TDBMemo>(form, "Descrizione particolareggiata del rischio:", source,
                             "DESCRIZIONE", "cxDBMemoRISCHIDESCRIZIONE");
  Editore<platform::TDBMemo>(form, "Misure preventive e correttive", source, "MISURE",
                             "cxDBMemoRISCHIMISURE");
  auto* probabilita = new platform::TDBComboBox(source, "PROBABILITARISCHIO", Probabilita());
  probabilita->setObjectName("cxDBComboBoxPROBABILITARISCHIO");
  form->addRow(CaptionAiuto("cxLabelPROBABILITARISCHIO",
                            QString::fromUtf8("Probabilità del rischio:"), false, detail),
               probabilita);
  auto* entita = new platform::TDBComboBox(source, "ENTITADANNORISCHIO", Impatti());
  entita->setObjectName("cxDBComboBoxENTITADANNORISCHIO");
  form->addRow(CaptionAiuto("cxLabelENTITADANNORISCHIO", QString::fromUtf8("Entità del rischio:"),
                            true, detail),
               entita);
  auto* valutazione = new platform::TDBEdit(source, "VALUTAZIONERISCHIO");
  valutazione->setObjectName("cxDBTextEditVALUTAZIONERISCHIO");
  // Shown for information only; probability and extent are entered in the two combo boxes above.
  valutazione->setReadOnly(true);
  form->addRow("Valutazione globale rischio:", valutazione);
  // With stretch 2 against the tree's 1, the detail gets about two thirds of the width.
  layout->addWidget(detail, 2);
  // The risk's detail shows only below the root level.
  connect(model, &platform::TDataSetTreeModel::CurrentNodeChanged, detail,
          [detail](const QModelIndex& index) { detail->setVisible(index.parent().isValid()); });
  return body;
}

void TPaginaRegistro::AggiornaDettaglio() {
  arca::TArcaTable& activities = *FTabelle.ArcaTableBANCHEDATI;
  // A first record still being inserted counts as current although the table is empty; otherwise
  // the editors would be disabled while it is being filled in.
  const bool current =
      activities.Active() && (!activities.IsEmpty() || activities.State() == platform::dsInsert);
  dxLayoutControlBANCHEDATIGroupDETTAGLIO->setEnabled(current);
  // A table of an older layout may lack the field until it is upgraded.
  const platform::TField* nature = current ? activities.FindField("NATURADATI") : nullptr;
  // Off without a current row or without the field, and for code 1, where PadreListaArchivio
  // ignores TIPOTABELLA. Codes 2 and 3 turn it on.
  cxDBButtonEditTIPOTABELLA->setEnabled(nature != nullptr && nature->AsInteger() > 1);
}

bool TPaginaRegistro::SelezionaAttivita(bool force) {
  arca::TArcaTable& activities = *FTabelle.ArcaTableBANCHEDATI;
  // Leaves before FSelezionata is touched, so the last selection is remembered while the table is
  // closed or empty.
  if (!activities.Active() || activities.IsEmpty()) return false;
  const int32_t activity = activities.FieldByName("IDUNICO")->AsInteger();
  // FSelezionata starts at 0, so the first activity with a nonzero key gets through. Force is for
  // the same activity whose own data has changed, such as its description or ANALISIRISCHI.
  if (!force && activity == FSelezionata) return false;
  // Stored before the work begins, so an unforced call for the same activity that arrives in the
  // meantime returns at once.
  FSelezionata = activity;
  // The register's own controls are left alone: its tree may be the one calling.
  TControlliSospesi sospesi(*FTabelle.ArcaTableRISCHI);
  platform::THourGlass hourGlass;
  dxLayoutGroupREGISTRO->setTitle(
      QString::fromUtf8(kTitoloRegistro) + " - " +
      QString::fromStdString(activities.FieldByName("DESCRIZIONE")->AsString()));
  // A table without this field counts as having no analysis, and both risk tabs are hidden.
  const platform::TField* analysis = activities.FindField("ANALISIRISCHI");
  const bool risks = analysis != nullptr && analysis->AsBoolean();
  // The TScheda values serve as tab indexes. Hiding the tab in front makes Qt pick another one,
  // which reaches AggiornaDettaglio through currentChanged.
  Schede->setTabVisible(scAnalisi, risks);
  Schede->setTabVisible(scMisure, risks);
  // Applied even when the risk tabs are hidden, so RISCHI never keeps showing the rows of the
  // activity selected before.
  FiltraRischi(FTabelle, activity);
  AggiornaIncaricati();
  return true;
}

bool TPaginaRegistro::SchedaRischi() const {
  // The index alone is not enough: the tab must also be visible, which it is not for an activity
  // without a risk analysis.
  return Schede->currentIndex() == scMisure && Schede->isTabVisible(scMisure);
}

void TPaginaRegistro::AggiornaIncaricati() {
  // The grid is loaded on request, so this has to be called again after the access-rights rows or
  // the current activity change; SelezionaAttivita does so for a new selection.
  cxGridINCARICATI->Carica();
}

}  // namespace tessaro
