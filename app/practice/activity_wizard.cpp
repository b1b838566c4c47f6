/*
 * Leads the user page by page through one new processing activity and hands the answers to
 * SalvaTrattamento. The constructor opens the archive lists, clears their ticks and builds the
 * pages; then Verifica checks the current page, Avanti and Indietro choose the next one from the
 * nature of the data and the risk check box, and MostraPagina loads its grid. Limita has to narrow
 * the lists before their pages are shown, and nIDTabella carries the chosen type from its page to
 * the later steps. The practice's tables are touched only when Fine saves.
 */
#include "app/practice/activity_wizard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/settings/settings_globals.h"
#include "app/tables/table_routines.h"
#include "platform/data/field.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

// Indexed by TLista, like FListe and Griglie, so the order must stay the same in all three. The
// page of a list has the list's index plus one.
constexpr const char* kTabelleListe[] = {"TABELLE", "FINALITA", "CATDATI", "INTERESSATI",
                                         "DESTINATARI"};
constexpr const char* kCondannePenali =
    "Il trattamento dei dati personali relativi alle condanne penali e ai reati o a connesse "
    "misure di sicurezza sulla base dell'articolo 6, paragrafo 1, deve avvenire soltanto sotto il "
    "controllo dell'autorità pubblica o se il trattamento è autorizzato dal diritto dell'Unione o "
    "degli Stati membri che preveda garanzie appropriate per i diritti e le libertà degli "
    "interessati. Un eventuale registro completo delle condanne penali deve essere tenuto "
    "soltanto sotto il controllo dell'autorità pubblica.\n\nProseguire ugualmente?";
// The position is the bit that Raccolta sets for a ticked source: 1, 2, 4 and 8 from top to
// bottom.
constexpr const char* kFonti[] = {
    "Persone appartenenti all'organizzazione malintenzionate",
    "Persone appartenenti all'organizzazione negligenti o disattente",
    "Persone esterne, non appartenenti all'organizzazione",
    "Fonti fisiche e naturali o altri eventi (interruzione di corrente, incendio, inondazione, "
    "terremoto ecc.)"};

// Fills a combo box whose item data are codes: 0 for the blank first item, then 1, 2, 3 in the
// order given. For the nature of the data, COMUNI is 1 and CONDANNE PENALI is 3. These codes go
// into the saved record, so the items must not be reordered. The box has no parent until a layout
// adopts it.
QComboBox* Codici(const std::vector<const char*>& items) {
  auto* box = new QComboBox;
  box->addItem("", 0);
  for (size_t i = 0; i < items.size(); ++i) box->addItem(QString::fromUtf8(items[i]), int(i + 1));
  return box;
}

// Gives 0 while the blank item is selected.
int32_t Codice(const QComboBox* box) {
  return box->currentData().toInt();
}

}  // namespace

// The tables are opened first because the list pages build their grids on them, and the pages are
// created in the order of their page numbers, since the stacked widget numbers them as they are
// added.
TWizardTrattamentiForm::TWizardTrattamentiForm(TTabellePratica& tabelle, bool inserisci,
                                               QWidget* parent)
    : QDialog(parent), FTabelle(tabelle), FInserisci(inserisci) {
  setObjectName("WizardTrattamentiForm");
  setWindowTitle("Nuovo trattamento dati personali");
  resize(760, 560);
  // The archive lists with their ticks cleared.
  for (size_t i = 0; i < FListe.size(); ++i) {
    FListe[i] = std::make_unique<arca::TArcaTable>(nullptr);
    ApriTabellaDB(*FListe[i], nullptr, cSystemPath, kTabelleListe[i], "", false, false);
    arca::TArcaTable& list = *FListe[i];
    for (list.First(); !list.Eof(); list.Next()) {
      // The ticks are stored in the archive tables themselves, so those left from an earlier run
      // have to be cleared. Rows without a tick are skipped and not written.
      if (!list.FieldByName("SELEZIONATO")->AsBoolean()) continue;
      list.Edit();
      list.FieldByName("SELEZIONATO")->SetAsBoolean(false);
      list.Post();
    }
    list.First();
  }
  auto* layout = new QVBoxLayout(this);
  FPagine = new QStackedWidget(this);
  layout->addWidget(FPagine, 1);
  CreaPaginaSetup();
  CreaPaginaLista(lsTabelle, "Selezione tipologia di dati trattati",
                  "Selezionare in questa pagina l'appropriata tipologia di dati trattati per "
                  "impostare correttamente le finalità di trattamento, i soggetti interessati e le "
                  "categorie di dati");
  CreaPaginaLista(lsFinalita, "Finalità del trattamento",
                  "Selezionare dall'elenco le finalità di trattamento dei dati personali in "
                  "oggetto");
  CreaPaginaLista(lsCatDati, "Categoria di dati",
                  "Selezionare dall'elenco le categorie di dati inerenti al trattamento dei dati "
                  "personali in oggetto");
  CreaPaginaLista(lsInteressati, "Soggetti interessati",
                  "Selezionare dall'elenco le tipologie di soggetti inerenti al trattamento dei "
                  "dati personali in oggetto");
  CreaPaginaLista(lsDestinatari, "Categorie di destinatari",
                  "Selezionare dall'elenco le categorie di destinatari inerenti al trattamento dei "
                  "dati personali in oggetto");
  CreaPaginaRischi();
  // One type of data at most can be chosen, which is why Verifica reads just the first ticked row.
  // The grid exists only after its page has been created.
  Griglie[lsTabelle]->SceltaSingola = true;

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  // Creates a button, stores it in the given field and adds it to the row, so the calls below set
  // the order from left to right.
  const auto button = [&](QPushButton*& target, const char* name, const char* caption) {
    target = new QPushButton(QString::fromUtf8(caption), this);
    target->setObjectName(name);
    // Keeps Enter in a text field from pressing a button of the dialog.
    target->setAutoDefault(false);
    buttons->addWidget(target);
  };
  button(btnIndietro, "btnIndietro", "&Indietro");
  button(btnAvanti, "btnAvanti", "A&vanti");
  button(btnFine, "btnFine", "&Fine");
  button(btnAnnulla, "btnAnnulla", "&Annulla");
  layout->addLayout(buttons);
  connect(btnIndietro, &QPushButton::clicked, this, [this] { Indietro(); });
  connect(btnAvanti, &QPushButton::clicked, this, [this] { Avanti(); });
  connect(btnFine, &QPushButton::clicked, this, [this] { Fine(); });
  connect(btnAnnulla, &QPushButton::clicked, this, &QDialog::reject);
  MostraPagina(pgSetup);
}

TWizardTrattamentiForm::~TWizardTrattamentiForm() = default;

// Adds an empty page with heading and description. The page and its description get the same index
// in FPagine and FDescrizioni, and Verifica relies on that to build its messages.
QWidget* TWizardTrattamentiForm::NuovaPagina(const QString& title, const QString& description) {
  auto* page = new QWidget(FPagine);
  auto* layout = new QVBoxLayout(page);
  // The heading is shown as rich text, so characters such as & or < in the title must be escaped.
  auto* heading = new QLabel("<b>" + title.toHtmlEscaped() + "</b>", page);
  heading->setObjectName("Titolo");
  layout->addWidget(heading);
  auto* text = new QLabel(description, page);
  text->setWordWrap(true);
  layout->addWidget(text);
  FPagine->addWidget(page);
  FDescrizioni.push_back(description);
  return page;
}

void TWizardTrattamentiForm::CreaPaginaSetup() {
  QWidget* page = NuovaPagina(
      QString::fromUtf8("Registro delle attività di trattamento (art. 30 Regolamento UE 679/2016)"),
      QString::fromUtf8("Tramite questo wizard è possibile compilare in modo guidato il registro "
                        "delle attività di trattamento previsto dall'art. 30 del Regolamento UE "
                        "679/2016"));
  auto* form = new QFormLayout;
  cxTextEditDESCRIZIONE = new QLineEdit(page);
  cxTextEditDESCRIZIONE->setObjectName("cxTextEditDESCRIZIONE");
  cxTextEditDESCRIZIONE->setPlaceholderText("Esempio: Archivio clienti e fornitori");
  cxTextEditDESCRIZIONE->setMaxLength(120);
  form->addRow("Descrizione del trattamento:", cxTextEditDESCRIZIONE);
  cxComboBoxNATURADATI = Codici({"COMUNI", "PARTICOLARI", "CONDANNE PENALI"});
  cxComboBoxNATURADATI->setObjectName("cxComboBoxNATURADATI");
  form->addRow("Natura dei dati trattati:", cxComboBoxNATURADATI);
  cxComboBoxSUPPORTO = Codici({"ELETTRONICO", "CARTACEO", "ELETTRONICO E CARTACEO"});
  cxComboBoxSUPPORTO->setObjectName("cxComboBoxSUPPORTO");
  cxComboBoxCIFRATURA = Codici({"NON CIFRATO", "CIFRATO"});
  cxComboBoxCIFRATURA->setObjectName("cxComboBoxCIFRATURA");
  auto* form2 = new QHBoxLayout;
  form2->addWidget(cxComboBoxSUPPORTO, 2);
  form2->addWidget(cxComboBoxCIFRATURA, 1);
  form->addRow(QString::fromUtf8("Modalità di trattamento:"), form2);
  // Decides whether the risk page is part of the route: AggiornaPulsanti and Avanti both look at
  // it on the recipients page.
  cxCheckBoxANALISIRISCHI = new QCheckBox(
      "Analisi dei rischi ai sensi dell'articolo 32 del Regolamento UE 679/2016", page);
  cxCheckBoxANALISIRISCHI->setObjectName("cxCheckBoxANALISIRISCHI");
  form->addRow("", cxCheckBoxANALISIRISCHI);
  // The cast holds because NuovaPagina gives each page a QVBoxLayout.
  static_cast<QVBoxLayout*>(page->layout())->addLayout(form);
  static_cast<QVBoxLayout*>(page->layout())->addStretch();
}

// Builds the page of one archive list around a grid with ticks. The pages other than lsTabelle
// also get a search line that moves the grid's current row.
void TWizardTrattamentiForm::CreaPaginaLista(TLista list, const QString& title,
                                             const QString& description) {
  QWidget* page = NuovaPagina(QString::fromUtf8(title.toUtf8()), description);
  auto* layout = static_cast<QVBoxLayout*>(page->layout());
  auto* grid = new TGrigliaSpunte(*FListe[size_t(list)], "DESCRIZIONE", page);
  grid->setObjectName(QString("cxGrid") + kTabelleListe[list]);
  Griglie[size_t(list)] = grid;
  if (list != lsTabelle) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Ricerca:", page));
    auto* search = new QLineEdit(page);
    search->setObjectName(QString("cxTextEditRICERCA") + kTabelleListe[list]);
    auto* next = new QToolButton(page);
    next->setText(">");
    row->addWidget(search, 1);
    row->addWidget(next);
    layout->addLayout(row);
    // lsTabelle has no search line, so the array is shifted by one against TLista.
    Ricerche[size_t(list - 1)] = search;
    // textEdited fires only for the user's typing, so the setText below, which puts the text in
    // capitals, does not call this handler again.
    connect(search, &QLineEdit::textEdited, this, [search, grid](const QString& text) {
      const QString upper = text.toUpper();
      if (upper != text) search->setText(upper);
      // Typing searches from the top of the list each time, and an emptied line goes back to the
      // first row.
      if (upper.isEmpty())
        grid->selectRow(0);
      else
        grid->Cerca(upper, 0);
    });
    connect(next, &QToolButton::clicked, this, [search, grid] {
      // Starts one row below the current one; otherwise the search would find the same row again.
      if (!search->text().isEmpty()) grid->Cerca(search->text(), grid->currentRow() + 1);
    });
  }
  layout->addWidget(grid, 1);
}

void TWizardTrattamentiForm::CreaPaginaRischi() {
  QWidget* page =
      NuovaPagina("Analisi dei rischi",
                  "Analizzare i rischi relativi al trattamento in oggetto ai sensi dell'articolo "
                  "32 del Regolamento UE 679/2016");
  auto* layout = static_cast<QVBoxLayout*>(page->layout());
  const char* threats[] = {"Accesso illegittimo ai dati", "Modifiche non autorizzate ai dati",
                           "Cancellazione o distruzione dei dati"};
  // Three threats, each with four sources, an impact and a probability. The index t also fixes
  // where Raccolta stores the answers.
  for (size_t t = 0; t < 3; ++t) {
    auto* group = new QGroupBox(threats[t], page);
    auto* form = new QFormLayout(group);
    auto* sources = new QVBoxLayout;
    for (size_t s = 0; s < 4; ++s) {
      Fonti[t][s] = new QCheckBox(QString::fromUtf8(kFonti[s]), group);
      sources->addWidget(Fonti[t][s]);
    }
    form->addRow("Possibili fonti di rischio:", sources);
    Impatti[t] = Codici({"Lieve", "Medio", "Grave", "Molto grave"});
    form->addRow("Impatto sui soggetti interessati:", Impatti[t]);
    Probabilita[t] = Codici({"Improbabile", "Poco probabile", "Probabile", "Molto probabile"});
    form->addRow(QString::fromUtf8("Probabilità del rischio:"), Probabilita[t]);
    layout->addWidget(group);
  }
}

int TWizardTrattamentiForm::Pagina() const {
  return FPagine->currentIndex();
}

void TWizardTrattamentiForm::MostraPagina(int page) {
  // Pages pgTipologia to pgDestinatari show grids 0 to 4. The grid is loaded each time its page is
  // shown, so that a range set by Limita since the last visit takes effect.
  if (page >= pgTipologia && page <= pgDestinatari) Griglie[size_t(page - 1)]->Carica();
  FPagine->setCurrentIndex(page);
  // The focus is set after the page has become the current one, because a widget on a hidden page
  // cannot take it yet.
  if (page >= pgTipologia && page <= pgDestinatari) Griglie[size_t(page - 1)]->setFocus();
  AggiornaPulsanti();
}

void TWizardTrattamentiForm::AggiornaPulsanti() {
  const int page = Pagina();
  btnIndietro->setEnabled(page != pgSetup);
  // Avanti is off on the last page of the route: the risk page, or the recipients page when no
  // risk analysis was asked for.
  btnAvanti->setEnabled(page != pgRischi &&
                        !(page == pgDestinatari && !cxCheckBoxANALISIRISCHI->isChecked()));
}

// Narrows three lists to the rows of one parent, by a range whose lower and upper bounds are
// equal. The types and the recipients are not limited.
void TWizardTrattamentiForm::Limita(int32_t padre) {
  for (TLista list : {lsFinalita, lsCatDati, lsInteressati})
    FListe[list]->SetRange({platform::TVariant(padre)}, {platform::TVariant(padre)});
}

// Checks the current page only and tells the user what is missing; false keeps the wizard where it
// is.
bool TWizardTrattamentiForm::Verifica() {
  switch (Pagina()) {
    case pgSetup:
      if (cxTextEditDESCRIZIONE->text().trimmed().isEmpty()) {
        platform::MostraInformazione("Indicare la descrizione del trattamento");
        cxTextEditDESCRIZIONE->setFocus();
        return false;
      }
      // Code 3 is CONDANNE PENALI: the user must confirm the legal warning, and the preselected
      // answer is No.
      if (Codice(cxComboBoxNATURADATI) == 3 &&
          !platform::ConfermaSiNo(kCondannePenali, platform::mbNo))
        return false;
      return true;
    case pgTipologia: {
      const auto ticked = Griglie[lsTabelle]->Spuntati("IDUNICO");
      // The field keeps the choice for Avanti and Raccolta; 0 means that nothing is ticked.
      nIDTabella = ticked.empty() ? 0 : std::stoi(ticked.front());
      if (nIDTabella == 0) {
        platform::MostraInformazione("Selezionare la tipologia di dati trattati");
        return false;
      }
      return true;
    }
    case pgFinalita:
    case pgCatDati:
    case pgInteressati:
      if (Griglie[size_t(Pagina() - 1)]->Spuntati("IDUNICO").empty()) {
        // The page's description in small letters completes the sentence: "Per proseguire è
        // necessario selezionare dall'elenco le finalità ...".
        platform::MostraInformazione("Per proseguire è necessario " +
                                     FDescrizioni[size_t(Pagina())].toLower().toStdString());
        return false;
      }
      return true;
    // The recipients and the risk answers may be left empty.
    default:
      return true;
  }
}

void TWizardTrattamentiForm::Avanti() {
  if (!Verifica()) return;
  switch (Pagina()) {
    case pgSetup:
      // Common data have no type to choose: the lists are limited to parent 1 and the type page is
      // left out.
      if (Codice(cxComboBoxNATURADATI) == 1) {
        Limita(1);
        MostraPagina(pgFinalita);
      } else {
        MostraPagina(pgTipologia);
      }
      break;
    case pgTipologia:
      // Parent 1 is kept for common data, so a ticked type 1 becomes 2, while a type 5 stays 5.
      // With lEdizioneZentra the parent is 1 whatever was ticked.
      Limita(lEdizioneZentra ? 1 : std::max(nIDTabella, 2));
      MostraPagina(pgFinalita);
      break;
    case pgDestinatari:
      if (cxCheckBoxANALISIRISCHI->isChecked()) MostraPagina(pgRischi);
      break;
    case pgRischi:
      break;
    default:
      MostraPagina(Pagina() + 1);
  }
}

// Retraces the route of Avanti, so with common data it jumps from pgFinalita over the type page to
// the start.
void TWizardTrattamentiForm::Indietro() {
  const int page = Pagina();
  if (page == pgSetup) return;
  if (page == pgFinalita && Codice(cxComboBoxNATURADATI) == 1)
    MostraPagina(pgSetup);
  else
    MostraPagina(page - 1);
}

void TWizardTrattamentiForm::Fine() {
  // On the first two pages the button works like Avanti, because the lists still have to be
  // limited and shown.
  if (Pagina() < pgFinalita) {
    Avanti();
    return;
  }
  if (!Verifica()) return;
  try {
    // If saving raises an exception, the message is shown and the dialog stays open with its
    // input, so the user can try again.
    SalvaTrattamento(FTabelle, Raccolta(), FInserisci);
  } catch (const std::exception& error) {
    platform::MostraErrore(error.what());
    return;
  }
  accept();
}

// Gathers the answers from the controls without changing anything. The lists are passed on as
// description texts, not as row numbers.
TNuovoTrattamento TWizardTrattamentiForm::Raccolta() const {
  TNuovoTrattamento trattamento;
  trattamento.Descrizione = cxTextEditDESCRIZIONE->text().trimmed().toStdString();
  trattamento.NaturaDati = Codice(cxComboBoxNATURADATI);
  trattamento.Supporto = Codice(cxComboBoxSUPPORTO);
  trattamento.Cifratura = Codice(cxComboBoxCIFRATURA);
  // With common data the type is left at its default, since nIDTabella may still hold a choice
  // made before the user went back and changed the nature.
  if (trattamento.NaturaDati != 1) trattamento.TipoTabella = nIDTabella;
  trattamento.Finalita = Griglie[lsFinalita]->Spuntati("DESCRIZIONE");
  trattamento.CatDati = Griglie[lsCatDati]->Spuntati("DESCRIZIONE");
  trattamento.Interessati = Griglie[lsInteressati]->Spuntati("DESCRIZIONE");
  trattamento.Destinatari = Griglie[lsDestinatari]->Spuntati("DESCRIZIONE");
  trattamento.AnalisiRischi = cxCheckBoxANALISIRISCHI->isChecked();
  for (size_t t = 0; t < 3; ++t) {
    int32_t sources = 0;
    // Each ticked source sets one bit: the first and the third together give 1 + 4 = 5.
    for (size_t s = 0; s < 4; ++s)
      if (Fonti[t][s]->isChecked()) sources |= 1 << s;
    // Each threat takes three places: sources, impact, probability. The second threat (t = 1)
    // fills places 3, 4 and 5.
    trattamento.Risposte[t * 3] = sources;
    trattamento.Risposte[t * 3 + 1] = Codice(Impatti[t]);
    trattamento.Risposte[t * 3 + 2] = Codice(Probabilita[t]);
  }
  return trattamento;
}

// Runs the wizard as a modal dialog. The result is true only after Fine has saved the activity; a
// cancelled wizard gives false.
bool EseguiWizardTrattamenti(TTabellePratica& tabelle, bool inserisci) {
  TWizardTrattamentiForm wizard(tabelle, inserisci);
  return wizard.exec() == QDialog::Accepted;
}

}  // namespace tessaro
