/*
 * Builds and runs the modal dialog that gathers document recipients from six pages and starts the
 * merge. Whatever the page, the chosen subjects end up as rows of the temporary table IMPORTA, and
 * the merge reads that table through FStampa. The companion, file and single-subject pages work on
 * IMPORTA itself, so loading one replaces what another had put there; the remaining pages show
 * tables of their own and copy the selected rows at print time. The print button first prepares
 * IMPORTA, then resolves the register choice if the template asks for it, and only then generates
 * the document.
 */
#include "app/documents_dialog/stampa_documenti_form.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <set>

#include "app/documents_dialog/importa_table.h"
#include "app/documents_dialog/seleziona_registro_form.h"
#include "app/imports/import_file.h"
#include "app/shared/file_routines.h"
#include "app/tables/table_routines.h"
#include "platform/data/field.h"
#include "platform/ui/dataset_grid_model.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

constexpr const char* kChiaveBralto = "\\SOFTWARE\\Norvel\\Bralto";
constexpr const char* kRichiestaVexo = "CALL_TESSARO_TO_VEXOSYSTRAY";
constexpr const char* kNomeBralto = "COGNOME-RAGSOC";
constexpr const char* kFiltroFile =
    "Tutti i file|*.txt;*.csv;*.xls;*.xlsx;*.vesk;*.veskx|File di testo delimitato "
    "(*.txt)|*.txt|File Excel (*.xls; *.xlsx)|*.xls;*.xlsx|Documenti di Vesk - Modello "
    "Telematico (*.VESKX)|*.VESKX|Documenti di Vesk - Modello 4 (*.VESK)|*.VESK";
constexpr const char* kNessunaSelezione =
    "Selezionare almeno un soggetto o digitarne i dati nell'apposita sezione \"Inserimento "
    "dati\"";
constexpr const char* kNonMemorizzati = "I dati non verranno memorizzati.";

// Set as the constructor's last step, so other code cannot find a half-built dialog, and reset by
// the destructor.
TStampaDocumentiForm* FormAperta = nullptr;

// A column that the table lacks reads as empty text instead of raising, so source tables with
// differing structures can be copied by the same code.
std::string Testo(const platform::TDataSet& table, const std::string& field) {
  const platform::TField* f = table.FindField(field);
  return f == nullptr ? std::string() : f->AsString();
}

QLabel* Nota(QWidget* page, const QString& text) {
  auto* label = new QLabel(text, page);
  label->setWordWrap(true);
  return label;
}

}  // namespace

// The newest year wins: with keys for 2016 and 2014 present, the 2016 folder is returned. Only the
// key's existence decides, so an empty "DataPath" there does not make the search go on to older
// years.
std::string CartellaDatiBralto(platform::IRegistry& registry) {
  const auto root = platform::TRootKey::HKEY_LOCAL_MACHINE;
  for (int year = 2018; year >= 2013; --year) {
    const std::string key = kChiaveBralto + std::to_string(year);
    if (registry.KeyExists(root, key)) return registry.ReadString(root, key, "DataPath");
  }
  if (registry.KeyExists(root, kChiaveBralto))
    return registry.ReadString(root, kChiaveBralto, "DataPath");
  return {};
}

TStampaDocumentiForm::TStampaDocumentiForm(TStampaDocumenti& stampa,
                                           TServiziStampaDocumenti servizi, QWidget* parent)
    : QDialog(parent),
      DataSourceIMPORTA(nullptr),
      DataSourceSOGGETTI(nullptr),
      DataSourceMULTIPLI(nullptr),
      DataSourceBRALTO(nullptr),
      FStampa(stampa),
      FServizi(std::move(servizi)) {
  setObjectName("StampaDocumentiForm");
  setWindowTitle("Stampa dei Documenti");
  DataSourceIMPORTA.SetDataSet(&ArcaTableIMPORTA);
  DataSourceSOGGETTI.SetDataSet(&ArcaTableSOGGETTI);
  DataSourceMULTIPLI.SetDataSet(&ArcaTableMULTIPLI);
  DataSourceBRALTO.SetDataSet(&ArcaTableBRALTO);
  // IMPORTA must exist before the grids and editors are built, because several of them are bound
  // to it.
  CreaTabellaIMPORTA(ArcaTableIMPORTA);

  const TPraticaStampa& pratica = FStampa.fPraticaForm;
  for (arca::TArcaTable* table : {&ArcaTableSOGGETTI, &ArcaTableMULTIPLI}) {
    table->SetSessionName(pratica.SessionName);
    ApriTabellaDB(*table, nullptr, pratica.cArchivioPath,
                  table == &ArcaTableSOGGETTI ? "SOGGETTI" : "MULTIPLI", "", false, false);
  }
  // Runs for typed, imported and deleted rows alike, since MULTIPLI is stored with the practice.
  // The callback is optional, hence the test.
  const auto modificata = [this](platform::TDataSet*) {
    if (FServizi.SegnaPraticaModificata) FServizi.SegnaPraticaModificata();
  };
  ArcaTableMULTIPLI.AfterPost = modificata;
  ArcaTableMULTIPLI.AfterDelete = modificata;

  PageControl = new QTabWidget(this);
  PageControl->setObjectName("PageControl");
  // Captions are in the order of TPagina. The same number indexes this array, the pages array and
  // the tabs, so a page added or moved in one place must be added or moved in all of them.
  const char* captions[] = {
      "Elenco soggetti ", "Importa da VEXO Studio Tecnico ",    "Importa da Bralto",
      "Importa da file ", "Inserimento dati singolo soggetto ", "Inserimento dati multipli"};
  QWidget* pages[6];
  for (int i = 0; i < 6; ++i) {
    pages[i] = new QWidget(PageControl);
    new QVBoxLayout(pages[i]);
    PageControl->addTab(pages[i], captions[i]);
  }
  // The companion and file grids share DataSourceIMPORTA and therefore show the same rows; only
  // their selections are separate.
  cxGridSOGGETTI = Griglia(pages[pgSoggetti], &DataSourceSOGGETTI, false);
  cxGridVEXO = Griglia(pages[pgVexo], &DataSourceIMPORTA, false);
  cxGridBRALTO = Griglia(pages[pgBralto], &DataSourceBRALTO, true);
  cxGridFILE = Griglia(pages[pgFile], &DataSourceIMPORTA, false);
  cxGridMULTIPLI = Griglia(pages[pgMultipli], &DataSourceMULTIPLI, false);

  auto* menuVexo = new QMenu(cxGridVEXO);
  menuVexo->addAction("Apri archivio VEXO Studio Tecnico ...", this,
                      [this] { ApriArchivioVexo(); });
  auto* menuFile = new QMenu(cxGridFILE);
  menuFile->addAction("Importa da file ...", this, [this] { ImportaDaFile(); });
  auto* menuMultipli = new QMenu(cxGridMULTIPLI);
  menuMultipli->addAction("Appendi", this, [this] { ArcaTableMULTIPLI.Append(); })
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
  menuMultipli
      ->addAction("Elimina", this,
                  [this] {
                    // Delete needs a current record, so the command does nothing on an empty
                    // table.
                    if (!ArcaTableMULTIPLI.IsEmpty()) ArcaTableMULTIPLI.Delete();
                  })
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
  menuMultipli->addAction("Modifica", this, [this] { ArcaTableMULTIPLI.Edit(); })
      ->setShortcut(QKeySequence(Qt::Key_F2));
  menuMultipli->addSeparator();
  menuMultipli->addAction("Importa da file ...", this, [this] { ImportaDaFile(); });
  for (auto [grid, menu] : {std::pair{cxGridVEXO, menuVexo}, std::pair{cxGridFILE, menuFile},
                            std::pair{cxGridMULTIPLI, menuMultipli}}) {
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports the position in viewport coordinates, so it is the viewport, not the
    // grid, that maps it to the screen.
    connect(grid, &QWidget::customContextMenuRequested, menu,
            [grid, menu](const QPoint& at) { menu->popup(grid->viewport()->mapToGlobal(at)); });
  }
  // Limited to an empty IMPORTA because ImportaDaFile recreates the table: a double click on a
  // loaded row would otherwise discard the list.
  connect(cxGridFILE, &QAbstractItemView::doubleClicked, this, [this] {
    if (ArcaTableIMPORTA.IsEmpty()) ImportaDaFile();
  });

  const QString layout = QString::fromUtf8(
      "Tracciato consigliato del file: NOMINATIVO, INDIRIZZO, CAP, COMUNE, PROVINCIA separati da "
      "tabulazione, virgola o punto e virgola. ");
  pages[pgFile]->layout()->addWidget(
      Nota(pages[pgFile], layout + QString::fromUtf8(kNonMemorizzati) +
                              "\nDoppio click per importare i dati da un file"));
  pages[pgMultipli]->layout()->addWidget(
      Nota(pages[pgMultipli],
           layout + "I dati inseriti in questa sezione vengono memorizzati nel documento.\n"
                    "Utilizzare le funzioni associate al tasto destro del mouse"));

  cxTextEditPERCORSOBRALTO = new QLineEdit(pages[pgBralto]);
  cxTextEditPERCORSOBRALTO->setObjectName("cxTextEditPERCORSOBRALTO");
  cxTextEditPERCORSOBRALTO->setReadOnly(true);
  pages[pgBralto]->layout()->addWidget(new QLabel("Percorso dati Bralto:", pages[pgBralto]));
  pages[pgBralto]->layout()->addWidget(cxTextEditPERCORSOBRALTO);
  const std::string bralto =
      FServizi.Registry != nullptr ? CartellaDatiBralto(*FServizi.Registry) : std::string();
  // The path is shown as soon as the folder exists, even without a subject file in it. If either
  // is absent ArcaTableBRALTO stays closed, which PreparaIMPORTA tests for.
  if (!bralto.empty() && QDir(QString::fromStdString(bralto)).exists()) {
    cxTextEditPERCORSOBRALTO->setText(QString::fromStdString(bralto));
    // The listing is filtered without regard to case, so "soggetti.dat" is also found on a file
    // system that distinguishes case.
    const QStringList dat = QDir(QString::fromStdString(bralto))
                                .entryList({"*"}, QDir::Files)
                                .filter(QRegularExpression(
                                    "^SOGGETTI\\.DAT$", QRegularExpression::CaseInsensitiveOption));
    if (!dat.isEmpty()) {
      ApriTabellaDB(ArcaTableBRALTO, nullptr, bralto, "SOGGETTI", "", false, false);
      // This column shows surname and first name together; PreparaIMPORTA joins the same two
      // fields itself when it copies a row.
      if (platform::TField* name = ArcaTableBRALTO.FindField(kNomeBralto))
        name->OnGetText = [this](platform::TField* field, std::string& text, bool) {
          text = field->AsString() + " " + Testo(ArcaTableBRALTO, "NOME");
        };
    }
  }

  QWidget* single = pages[pgSingolo];
  // Each editor is bound to a field of IMPORTA's current record, so typing needs a record to be
  // there; CambioPagina supplies it.
  const auto editor = [&](const char* name, const char* caption, const char* field, bool upper) {
    auto* edit = new platform::TDBEdit(&DataSourceIMPORTA, field, upper, single);
    edit->setObjectName(name);
    single->layout()->addWidget(new QLabel(caption, single));
    single->layout()->addWidget(edit);
    return edit;
  };
  cxDBTextEditRAGIONESOCIALE =
      editor("cxDBTextEditRAGIONESOCIALE", " Ragione sociale:", "RAGIONESOCIALE", false);
  cxDBTextEditINDIRIZZO = editor("cxDBTextEditINDIRIZZO", " Indirizzo:", "INDIRIZZO", false);
  cxDBTextEditCAP = editor("cxDBTextEditCAP", " CAP:", "CAP", true);
  cxDBTextEditCOMUNE = editor("cxDBTextEditCOMUNE", " Comune:", "COMUNE", true);
  cxDBTextEditPROVINCIA = editor("cxDBTextEditPROVINCIA", "Provincia:", "PROVINCIA", true);
  single->layout()->addWidget(Nota(
      single, QString::fromUtf8("Utilizzare questi campi per stampare un singolo documento. ") +
                  kNonMemorizzati));
  qobject_cast<QVBoxLayout*>(single->layout())->addStretch();

  ButtonSTAMPA = new QPushButton("Stampa", this);
  ButtonSTAMPA->setObjectName("ButtonSTAMPA");
  ButtonANNULLA = new QPushButton("Annulla", this);
  ButtonANNULLA->setObjectName("ButtonANNULLA");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ButtonSTAMPA);
  buttons->addWidget(ButtonANNULLA);
  auto* main = new QVBoxLayout(this);
  main->addWidget(PageControl);
  main->addLayout(buttons);
  resize(760, 520);
  // An exception must not leave a Qt slot. It is shown instead, and as accept() was not reached
  // the dialog stays open for another attempt.
  connect(ButtonSTAMPA, &QPushButton::clicked, this, [this] {
    try {
      ButtonSTAMPAClick();
    } catch (const std::exception& error) {
      platform::MostraErrore(error.what());
    }
  });
  connect(ButtonANNULLA, &QPushButton::clicked, this, &QDialog::reject);
  // Connected once all pages and editors exist, so the handler does not run while the tabs are
  // being added.
  connect(PageControl, &QTabWidget::currentChanged, this, [this](int page) { CambioPagina(page); });
  PageControl->setCurrentIndex(pgSoggetti);
  FormAperta = this;
}

// Child widgets would normally be deleted by the base class destructor, after the data source
// members are gone. Deleting PageControl here reverses that order, and the grids' models go with
// it because each is a child of its grid.
TStampaDocumentiForm::~TStampaDocumentiForm() {
  if (FormAperta == this) FormAperta = nullptr;
  delete PageControl;  // the grids and editors go before their data sources
  try {
    EliminaTabellaIMPORTA(ArcaTableIMPORTA);
  } catch (const std::exception&) {
    // An in-memory table that cannot be deleted goes with the process.
  }
}

// The model belongs to the grid and the grid to the page. The flag only switches the three column
// names to those of the outside product's table; the headings stay the same.
QTableView* TStampaDocumentiForm::Griglia(QWidget* page, platform::TDataSource* source,
                                          bool bralto) {
  auto* grid = new QTableView(page);
  auto* model = new platform::TDataSetGridModel(
      source,
      {{bralto ? kNomeBralto : "RAGIONESOCIALE", "Cognome e nome (o ragione sociale)"},
       {bralto ? "IDIRES" : "INDIRIZZO", "Indirizzo"},
       {bralto ? "LDIRES" : "COMUNE", QString::fromUtf8("Città")}},
      grid);
  model->Attach(grid);
  grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid->horizontalHeader()->setStretchLastSection(true);
  page->layout()->addWidget(grid);
  return grid;
}

void TStampaDocumentiForm::RicreaIMPORTA() {
  CreaTabellaIMPORTA(ArcaTableIMPORTA);
}

// Entering the single-subject page throws away whatever IMPORTA held, including rows loaded on the
// companion or file page. The blank record is posted at once so that the editors have a row to
// work on. Changing to another page alters nothing.
void TStampaDocumentiForm::CambioPagina(int page) {
  if (page != pgSingolo) return;
  RicreaIMPORTA();
  ArcaTableIMPORTA.Append();
  ArcaTableIMPORTA.Post();
}

void TStampaDocumentiForm::ImportaDaFile() {
  const bool multipli = PageControl->currentIndex() == pgMultipli;
  platform::TFileDialogOptions options;
  options.Filter = kFiltroFile;
  options.DefaultExt = "txt";
  const std::optional<std::string> file = platform::Dialogs().OpenFileName(options);
  // On a page that uses IMPORTA the list is emptied before the chosen file is checked, so
  // cancelling also leaves it empty. MULTIPLI is stored data and is only added to.
  if (!multipli) RicreaIMPORTA();
  if (!file || !QFileInfo::exists(QString::fromStdString(*file))) return;
  arca::TArcaTable& target = multipli ? ArcaTableMULTIPLI : ArcaTableIMPORTA;
  // Keeps the grid from following every imported row. The catch below lets execution continue
  // after a failed import, so the matching EnableControls is reached either way.
  target.DisableControls();
  try {
    ImportaFileSoggetti(*file, target, FServizi.cTempPath, FServizi.cSystemPath);
  } catch (const std::exception& error) {
    platform::MostraErrore(error.what());
  }
  target.EnableControls();
  target.Refresh();
}

// Only sends the request and returns; no rows are loaded here. Without a message service the
// command does nothing.
void TStampaDocumentiForm::ApriArchivioVexo() {
  if (FServizi.Messaggi != nullptr) FServizi.Messaggi->Broadcast(kRichiestaVexo, 0, 0);
}

void TStampaDocumentiForm::SelezionaTuttiVexo() {
  cxGridVEXO->selectAll();
}

// The selection holds one index per cell, so the set reduces it to distinct rows in ascending
// order: rows 4 and 2 selected across three columns give six indexes but two calls, for 2 and then
// 4. The rows are collected before the table is moved, and the action reads the current record.
// The grid must come from Griglia, because its model is cast without a check.
int TStampaDocumentiForm::PerRigaSelezionata(QTableView* grid,
                                             const std::function<void()>& action) {
  std::set<int> rows;
  for (const QModelIndex& index : grid->selectionModel()->selectedIndexes())
    rows.insert(index.row());
  auto* model = static_cast<platform::TDataSetGridModel*>(grid->model());
  for (const int row : rows) {
    model->SetCurrentRow(row);
    action();
  }
  return int(rows.size());
}

// Leaves in IMPORTA exactly the subjects to merge and returns false when none was chosen. Pages
// already showing IMPORTA are reduced in place; the others refill it from their own table.
bool TStampaDocumentiForm::PreparaIMPORTA() {
  const int page = PageControl->currentIndex();
  arca::TArcaTable& importa = ArcaTableIMPORTA;
  if (page == pgVexo || page == pgFile) {
    // The grid's rows are IMPORTA's rows in its order: mark the chosen ones, then keep only them.
    std::set<int> chosen;
    for (const QModelIndex& index :
         (page == pgVexo ? cxGridVEXO : cxGridFILE)->selectionModel()->selectedIndexes())
      chosen.insert(index.row());
    std::vector<int32_t> ids;
    // The ids are read in table order before anything is edited, so ids[row] matches the grid row.
    // With ids 11, 12, 13 and rows 0 and 2 chosen, 11 and 13 are marked and 12 is deleted below.
    for (importa.First(); !importa.Eof(); importa.Next())
      ids.push_back(importa.FieldByName("IDUNICO")->AsInteger());
    for (size_t row = 0; row < ids.size(); ++row) {
      importa.Locate("IDUNICO", platform::TVariant(ids[row]), {});
      importa.Edit();
      importa.FieldByName("SELEZIONATO")->SetAsBoolean(chosen.count(int(row)) > 0);
      importa.Post();
    }
    // Returns before the deletions, so a print without a selection keeps the loaded list.
    if (chosen.empty()) return false;
    // Each record is located again by id, because a deletion changes the current position and
    // stepping with Next could skip a row.
    for (const int32_t id : ids)
      if (importa.Locate("IDUNICO", platform::TVariant(id), {}) &&
          !importa.FieldByName("SELEZIONATO")->AsBoolean())
        importa.Delete();
    return true;
  }
  // The typed row is the only candidate, so there is no selection to test and this page does not
  // lead to the missing-selection message.
  if (page == pgSingolo) {
    SalvaTabella(importa);
    return true;
  }
  // Emptied first so that rows from another page or an earlier attempt do not join the new
  // selection.
  RicreaIMPORTA();
  if (page == pgSoggetti)
    return PerRigaSelezionata(cxGridSOGGETTI, [this] {
             CopiaCampi(ArcaTableSOGGETTI, ArcaTableIMPORTA, true, true);
           }) > 0;
  if (page == pgMultipli)
    return PerRigaSelezionata(cxGridMULTIPLI, [this] {
             CopiaCampi(ArcaTableMULTIPLI, ArcaTableIMPORTA, true, true);
           }) > 0;
  // With no subject table open there is nothing to select, which counts as no choice.
  if (!ArcaTableBRALTO.Active()) return false;
  return PerRigaSelezionata(cxGridBRALTO, [this, &importa] {
           // The columns have other names than IMPORTA's, so they are assigned one by one rather
           // than with CopiaCampi. "Via Roma" and "5" become "Via Roma 5"; if the second part is
           // empty the joining space remains.
           const arca::TArcaTable& b = ArcaTableBRALTO;
           importa.Append();
           importa.FieldByName("RAGIONESOCIALE")
               ->SetAsString(Testo(b, kNomeBralto) + " " + Testo(b, "NOME"));
           importa.FieldByName("INDIRIZZO")
               ->SetAsString(Testo(b, "IDIRES") + " " + Testo(b, "NCIVICODIRES"));
           importa.FieldByName("CAP")->SetAsString(Testo(b, "CAPDIRES"));
           importa.FieldByName("COMUNE")->SetAsString(Testo(b, "LDIRES"));
           importa.FieldByName("PROVINCIA")->SetAsString(Testo(b, "PDIRES"));
           importa.FieldByName("CODICEFISCALE")->SetAsString(Testo(b, "CODFIS"));
           importa.FieldByName("PARTITAIVA")->SetAsString(Testo(b, "PIVA"));
           importa.Post();
         }) > 0;
}

void TStampaDocumentiForm::ButtonSTAMPAClick() {
  if (!PreparaIMPORTA()) {
    platform::MostraInformazione(kNessunaSelezione);
    // The attempt may have left IMPORTA on its last record, so the display goes back to the first.
    if (ArcaTableIMPORTA.Active()) ArcaTableIMPORTA.First();
    return;
  }
  // Cleared on each print, so that a choice made for an earlier template is not carried over.
  FStampa.cSelezionaTrattamenti.clear();
  // The register is opened, and the user asked, only for a template that contains the marker. An
  // empty register skips the dialog and gives the missing-data text directly.
  if (FileContieneTesto("$SELEZIONA-TRATTAMENTI$", FStampa.cTestoBase)) {
    arca::TArcaTable banchedati;
    banchedati.SetSessionName(FStampa.fPraticaForm.SessionName);
    ApriTabellaDB(banchedati, nullptr, FStampa.fPraticaForm.cArchivioPath, "BANCHEDATI", "", false,
                  false);
    FStampa.cSelezionaTrattamenti = banchedati.IsEmpty() ? std::string("#DATI-MANCANTI#")
                                                         : SelezioneRegistro(FStampa.fPraticaForm);
  }
  // The merge must run before Close, since it reads its subjects from this table.
  FStampa.ArcaTableTEMP = &ArcaTableIMPORTA;
  FStampa.cDocumento = GeneraDocumento(FStampa);
  ArcaTableIMPORTA.Close();
  accept();
}

TStampaDocumentiForm* StampaDocumentiFormAperta() {
  return FormAperta;
}

// Returns once the dialog is closed. The outcome is in stampa.cDocumento, which a cancelled dialog
// does not assign.
void MostraStampaDocumenti(TStampaDocumenti& stampa, TServiziStampaDocumenti servizi) {
  TStampaDocumentiForm form(stampa, std::move(servizi));
  form.exec();
}

}  // namespace tessaro
