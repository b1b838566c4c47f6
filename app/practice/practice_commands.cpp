// The practice window's commands: page selection, the editing commands by command code and page,
// the clipboard, moving rows, the web and e-mail buttons and the document commands.
#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTreeView>

#include "app/companion/vexo_exchange.h"
#include "app/documents/ambiente_stampa_programma.h"
#include "app/imports/importa_txt_form.h"
#include "app/imports/importa_xls_form.h"
#include "app/main/main_form.h"
#include "app/practice/org_chart.h"
#include "app/practice/page_commands.h"
#include "app/practice/practice_form.h"
#include "app/practice/record_moves.h"
#include "app/practice/subjects.h"
#include "app/practice/suspended_controls.h"
#include "app/settings/settings_globals.h"
#include "app/shared/file_routines.h"
#include "app/tables/table_routines.h"
#include "documents/editor/norvel_editor_form.h"
#include "documents/merge/stampa_documenti.h"
#include "documents/reports/stampa_elenchi.h"
#include "platform/data/field.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/message_boxes.h"
#include "platform/win/shell.h"

namespace tessaro {
namespace {

// The same position as pgBancheDati: the pages are counted from 0, so this is the sixth one.
constexpr int kPaginaRegistro = 5;

// A document command: its main-window button, template, key field, flags and driving table.
struct TDocumento {
  const char* Button;
  const char* Template;
  const char* CampoId;
  bool FormShow;
  bool PadreZero;
  const char* Table = "DATI";
};

// ActionStampaDocumentiExecute looks a row up by Button, which must equal the sender's object name
// exactly. A row that names no table is driven by DATI.
const TDocumento kDocumenti[] = {
    {"btnStampaRegistroAttivitaTrattamento", "Registro delle attività di trattamento.nrv", "",
     false, true},
    {"btnStampaCorsi", "Pianificazione degli interventi formativi previsti.nrv", "", false, true},
    {"btnStampaIncaricoRTDP", "Conferimento di incarico al responsabile del trattamento dati.nrv",
     "IDRESPONSABILITRATTAMENTO", false, true, "BANCHEDATI"},
    {"btnStampaIncaricoRMAN", "Nomina dell'amministratore di sistema.nrv", "INCARICHI_1", false,
     false, "SOGGETTI"},
    {"btnStampaIncaricoRBKUP", "Nomina dell'incaricato al backup dei dati.nrv", "INCARICHI_4",
     false, true, "SOGGETTI"},
    {"btnStampaIncaricoRAL", "Nomina dell'incaricato al controllo e all'accesso ai locali.nrv",
     "INCARICHI_3", false, true, "SOGGETTI"},
    {"btnStampaIncaricoRC",
     "Nomina dell'incaricato alla custodia delle copie delle credenziali.nrv", "INCARICHI_2", false,
     false, "SOGGETTI"},
    {"btnStampaIncaricoTrattamento",
     "Affidamento di incarico al trattamento dei dati personali.nrv", "IDSOGGETTO", false, false,
     "IDBANCHEDATI"},
    {"btnStampaInformativaClienti", "Informativa sul trattamento dei dati personali (clienti).nrv",
     "", true, true},
    {"btnStampaInformativaFornitori",
     "Informativa sul trattamento dei dati personali (fornitori).nrv", "", true, true},
    {"btnStampaInformativaDipendenti",
     "Informativa sul trattamento dei dati personali (dipendenti e collaboratori).nrv", "", true,
     true},
    {"btnStampaConsensoInformato", "Consenso informato al trattamento dei dati personali.nrv", "",
     true, true},
    {"btnPrivacyPolicy", "Privacy policy.nrv", "", false, true},
    {"btnStampaElencoDiritti", "Elenco integrale dei diritti dell'interessato.nrv", "", false,
     true},
    {"btnPrivacyPolicySito", "Privacy policy sito.nrv", "", false, true}};

// Posts a pending edit first, so the text returned is the one stored in the row. An empty table
// gives an empty string.
std::string TestoCampo(platform::TDataSet* table, const std::string& field) {
  if (table->State() == platform::dsEdit || table->State() == platform::dsInsert) table->Post();
  return table->IsEmpty() ? std::string() : table->FieldByName(field)->AsString();
}

// A text shorter than the prefix compares as different, so an empty text has no prefix but the
// empty one. Upper and lower case count as different.
bool IniziaCon(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The register tree's handler stays unbound for the guard's life.
class TGestoreSospeso {
 public:
  // The earlier value is kept and put back, rather than true being set at the end: a guard taken
  // while the handler is already unbound must leave it unbound.
  explicit TGestoreSospeso(bool& bound) : FBound(bound), FWas(bound) { FBound = false; }
  ~TGestoreSospeso() { FBound = FWas; }
  TGestoreSospeso(const TGestoreSospeso&) = delete;
  TGestoreSospeso& operator=(const TGestoreSospeso&) = delete;

 private:
  // Refers to the form's own flag, so the form has to outlive the guard.
  bool& FBound;
  bool FWas;
};

}  // namespace

// Codes count from 1: code 4 triggers ActionList1[3], the duplicate command. A code below 1 or
// past the end of the list does nothing.
void TPraticaForm::Trafficator(int code) {
  if (code >= 1 && code <= int(ActionList1.size())) ActionList1[size_t(code - 1)]->trigger();
}

// Saves the tables while the old page is still shown, then prepares the hardware range and the
// link tables for the chosen page, and switches the page last. An exception on the way therefore
// leaves the old page in place.
void TPraticaForm::dxNavBarMAINLinkClick(int item) {
  // Clearing the tree below changes its focused node. With the handler bound, that change would
  // count as the choice of an activity and bring up page 5 during this click.
  const TGestoreSospeso sospeso(FGestoreRegistro);
  cxDBTreeListREGISTRO->setCurrentIndex({});
  cxDBTreeListREGISTRO->clearSelection();
  SalvaTabelleForm(*this, false);
  if (item == kPaginaRegistro) {
    // The range from 1 to 1 belongs to the register page and is lifted when another item is
    // chosen. Ranged() skips the cancel when no range is set.
    ArcaTableHARDWARE->SetRange({platform::TVariant(int32_t(1))}, {platform::TVariant(int32_t(1))});
  } else if (ArcaTableHARDWARE->Ranged()) {
    ArcaTableHARDWARE->CancelRange();
  }
  switch (item) {
    case pgSoggetti:
      ArcaTableIDSOGGETTI->Refresh();
      break;
    case pgLuoghi:
      ArcaTableIDLUOGHI->Refresh();
      break;
    case pgSoftware:
      ArcaTableIDSOFTWARE->Refresh();
      break;
    case pgHardware:
      ArcaTableIDHARDWARE->Refresh();
      ArcaTableIDHARDWARESW->Refresh();
      break;
    case pgFormazione:
      ArcaTableIDFORMAZIONE->Refresh();
      break;
    default:
      break;
  }
  // The bar has eleven items but there are ten pages, so item 10 changes no page. The bar's
  // selection is then taken from the page really shown, not from the item clicked.
  if (item < PageControlMAIN->count()) PageControlMAIN->setCurrentIndex(item);
  dxNavBarMAIN->SetSelected(PageControlMAIN->currentIndex());
  AggiornaTestoRegistroVuoto();
  FMainForm.UpdateItems();
}

// Codes 1, 2 and 3 mean cut, copy and paste, as passed by the first three actions of ActionList1.
// Without a focused control, nothing happens.
void TPraticaForm::Appunti(int code) {
  // The window's focused control (also while another window is active).
  QWidget* focus = focusWidget();
  if (focus == nullptr) return;
  if (auto* line = qobject_cast<QLineEdit*>(focus)) {
    if (code == 1) line->cut();
    if (code == 2) line->copy();
    if (code == 3) line->paste();
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(focus)) {
    if (code == 1) memo->cut();
    if (code == 2) memo->copy();
    if (code == 3) memo->paste();
  }
}

// The 4 handed to ComandoPagina is this command's own code, its position in ActionList1 plus one;
// the methods below pass 5, 6 and 7 in the same way.
void TPraticaForm::PaginaDuplica() {
  if (PaginaAttiva() == pgSoggetti) ActionDuplicaSoggetto->trigger();
  ComandoPagina(*this, PaginaAttiva(), 4, SchedaRischi());
}

void TPraticaForm::PaginaAppendi() {
  if (PaginaAttiva() == pgSoggetti) ActionAppendiSoggetto->trigger();
  ComandoPagina(*this, PaginaAttiva(), 5, SchedaRischi());
}

// The subjects have actions of their own for append, duplicate and delete but none for insert, so
// no action is triggered here.
void TPraticaForm::PaginaInserisci() {
  ComandoPagina(*this, PaginaAttiva(), 6, SchedaRischi());
}

void TPraticaForm::PaginaElimina() {
  if (PaginaAttiva() == pgSoggetti) ActionEliminaSoggetto->trigger();
  ComandoPagina(*this, PaginaAttiva(), 7, SchedaRischi());
}

void TPraticaForm::Sposta(bool up) {
  // True for a row that hangs below another one. A row with PADRE 0 gives false, as does an empty
  // table, and the move is then skipped; the places, activities and training lists are moved
  // without this test.
  const auto root = [](arca::TArcaTable* table) {
    return !table->IsEmpty() && table->FieldByName("PADRE")->AsInteger() > 0;
  };
  switch (PaginaAttiva()) {
    case pgLuoghi:
      SpostaRecord(*ArcaTableLUOGHI, up);
      break;
    case pgSoftware:
      if (root(ArcaTableSOFTWARE)) SpostaRecord(*ArcaTableSOFTWARE, up);
      break;
    case pgHardware:
      if (root(ArcaTableHARDWARE)) SpostaRecord(*ArcaTableHARDWARE, up);
      break;
    case pgBancheDati:
      // The register page has two things to move: the risk when its risk tree is shown, otherwise
      // the activity itself.
      if (!SchedaRischi())
        SpostaRecord(*ArcaTableBANCHEDATI, up);
      else if (root(ArcaTableRISCHI))
        SpostaRecord(*ArcaTableRISCHI, up);
      break;
    case pgFormazione:
      SpostaRecord(*ArcaTableFORMAZIONE, up);
      break;
    default:
      break;
  }
}

void TPraticaForm::ApriSito(platform::TDataSet* table, const std::string& field) {
  std::string address = TestoCampo(table, field);
  if (!IniziaCon(address, "http://") && !IniziaCon(address, "https://"))
    address = "http://" + address;
  // Follows the Windows ShellExecute convention, where a result of 32 or less is an error and a
  // higher one means success.
  if (platform::Shell().Open(address) <= 32)
    platform::MostraInformazione("Impossibile avviare il browser");
}

void TPraticaForm::ApriPosta(platform::TDataSet* table, const std::string& field) {
  if (platform::Shell().Open("mailto: " + TestoCampo(table, field)) <= 32)
    platform::MostraErrore("Impossibile avviare il gestore di e-mail");
}

// TestoCampo has already posted whatever was being typed, so the Edit and Post below hold nothing
// but the new text. An unchanged text returns early and leaves the row untouched.
void TPraticaForm::ApriEditorCampo(platform::TDataSet* table, const std::string& field,
                                   const std::string& title) {
  const std::string text = TestoCampo(table, field);
  const std::string edited = ApriEditorEsteso(title, text, true);
  if (edited == text) return;
  table->Edit();
  table->FieldByName(field)->SetAsString(edited);
  table->Post();
}

// Imports the chosen file into the subjects and goes back to the row that was current before. The
// realignment with training and activities stands outside the if, so it also runs after a
// cancelled file dialog.
void TPraticaForm::ImportaSoggetti(bool excel) {
  platform::TFileDialogOptions options;
  options.Filter = excel ? "File Microsoft Excel|*.xls;*.xlsx"
                         : "File di testo delimitato.txt|*.txt|Tutti i file|*.*";
  if (!excel) options.DefaultExt = "txt";
  if (const auto file = platform::Dialogs().OpenFileName(options)) {
    arca::TArcaTable& soggetti = *ArcaTableSOGGETTI;
    // An empty table has no row to mark; the empty bookmark then skips the return to it below.
    const platform::TBookmark corrente =
        soggetti.IsEmpty() ? platform::TBookmark{} : soggetti.GetBookmark();
    {
      // The inner block ends this guard before the refresh and the return to the bookmark, so
      // those steps run with the controls following the table again.
      const TControlliSospesi sospesi(soggetti);
      if (excel)
        ImportaFileXLS(*file, soggetti);
      else
        ImportaFileTXT(*file, soggetti, cSystemPath);
    }
    update();
    soggetti.Refresh();
    if (!corrente.empty() && soggetti.BookmarkValid(corrente)) soggetti.GotoBookmark(corrente);
  }
  RiallineaSoggettiFormazioneBancheDati(*this);
}

// The exchange gets AppendiSoggetto as its way to add a row, so imported subjects are created as
// those appended by hand. The table is refreshed only for a result above 0.
void TPraticaForm::ImportaDatiDaVexoStudioTecnico() {
  if (ImportaDatiDaVexo(cTempPath, lStampaDocumentiFormAperta, *ArcaTableSOGGETTI,
                        [this] { AppendiSoggetto(*this); }) > 0)
    ArcaTableSOGGETTI->Refresh();
}

// The sender's object name decides the output: the fixed PDF, one of three reports, a template of
// kDocumenti or a user's own template. An unknown name ends without output. The tables are saved
// before any of these reads them.
void TPraticaForm::ActionStampaDocumentiExecute(QAction* sender) {
  if (sender == nullptr) return;
  const TGestoreSospeso sospeso(FGestoreRegistro);
  SalvaTabelleForm(*this, true);
  lStampaDocumentiFormAperta = true;
  // The destructor clears the flag on every way out, the early returns and exceptions included.
  struct TFine {
    TPraticaForm& Form;
    ~TFine() { Form.lStampaDocumentiFormAperta = false; }
  } fine{*this};
  const std::string name = sender->objectName().toStdString();
  if (name == "btnNotificaViolazione")
    return ApriFile(cTestiPath + "/Modello segnalazione data breach.pdf");
  if (name == "btnStampaRegistroAttivitaTrattamento" && ArcaTableBANCHEDATI->IsEmpty()) {
    platform::MostraInformazione(
        "Per stampare il registro delle attività di trattamento è necessario inserire almeno un "
        "trattamento dati");
    return;
  }
  // The mail merge and the reports work in the program's environment: the main window's hidden
  // text control.
  IAmbienteStampa* installed = ImpostaAmbienteStampa(nullptr);
  // Setting nullptr above returns the environment installed so far. If there was one it stays in
  // use, otherwise this local one serves. It is declared before ripristina and so destroyed after
  // it: the earlier environment is back before this object goes.
  TAmbienteStampaProgramma own(FMainForm.TX, &FMainForm);
  ImpostaAmbienteStampa(installed != nullptr ? installed : &own);
  struct TRipristina {
    IAmbienteStampa* Previous;
    ~TRipristina() { ImpostaAmbienteStampa(Previous); }
  } ripristina{installed};
  const TPraticaStampa pratica{cArchivioPath, ArcaSessionPRATICA->SessionName()};
  // The reports of the software, the hardware and the organisation chart (no menu shows them).
  std::string report;
  if (name == "btnStampaElencoStrumentiSW" || name == "btnStampaElencoStrumentiHW")
    report = EseguiStampaElenchi(pratica, name == "btnStampaElencoStrumentiSW" ? 1 : 2);
  else if (name == "btnStampaOrganigramma")
    report = EseguiStampaOrganigramma(AggiornaOrganigramma(*this));
  if (!report.empty()) return ApriFile(report);
  const TDocumento* documento = nullptr;
  for (const TDocumento& entry : kDocumenti)
    if (name == entry.Button) documento = &entry;
  // Gives a user's template the same shape as a row of kDocumenti: no key field, PadreZero set and
  // DATI as the table.
  TDocumento personale{nullptr, nullptr, "", false, true};
  std::string testo;
  if (documento != nullptr) {
    testo = cTestiPath + "/" + documento->Template;
  } else if (name.find("dxBarSubItemTESTIPERSONALIZZATI_") != std::string::npos) {
    // Qt takes a single & in a caption as a shortcut mark, so a real one is doubled: the caption
    // "A && B" leads to the file "A & B.nrv".
    testo = cTestiPath + "/UTENTE/" + sender->text().replace("&&", "&").toStdString() + ".nrv";
    // FormShow depends on the template's text here: it is set when the text holds this subject
    // placeholder.
    personale.FormShow = FileContieneTesto("$SOGGETTO.NOMINATIVO$", testo);
    documento = &personale;
  } else {
    return;
  }
  arca::TArcaTable* tables[] = {ArcaTableDATI, ArcaTableSOGGETTI, ArcaTableBANCHEDATI,
                                ArcaTableIDBANCHEDATI};
  // DATI stays the driving table when no name in the list matches.
  arca::TArcaTable* table = ArcaTableDATI;
  for (arca::TArcaTable* candidate : tables)
    if (candidate->TableName() == documento->Table) table = candidate;
  EseguiStampaDocumenti(pratica, testo, documento->CampoId, *table, documento->PadreZero,
                        documento->FormShow);
}

}  // namespace tessaro
