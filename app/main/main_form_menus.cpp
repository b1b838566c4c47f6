// The main window's commands, menus and toolbar.
#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <span>

#include "app/about/about_form.h"
#include "app/archive_editors/archive_list_form.h"
#include "app/archive_editors/risk_archive_form.h"
#include "app/browser/db_browser_form.h"
#include "app/main/main_form.h"
#include "app/practice/practice_window.h"
#include "app/settings/settings_globals.h"
#include "app/settings_window/settings_form.h"
#include "app/shared/file_routines.h"
#include "app/support/ticket_settings.h"
#include "app/support/update_command.h"
#include "online/system_info_form.h"

namespace tessaro {
namespace {

// One row of the command tables. A table's order has meaning: it sets the Trafficator codes for
// kModifica and the menu order for kStampe.
struct TComando {
  // The key of the action in FAzioni and its object name, so menus, toolbar and enabling code
  // refer to the command by this exact text.
  const char* Name;
  const char* Caption;
  // An empty sequence means no shortcut; NuovaAzione then leaves the action's shortcut unset.
  QKeySequence Shortcut;
};

// Editing commands in code order (Trafficator codes 1 to 13).
const TComando kModifica[] = {
    {"btnTaglia", "&Taglia", QKeySequence(Qt::CTRL | Qt::Key_X)},
    {"btnCopia", "&Copia", QKeySequence(Qt::CTRL | Qt::Key_C)},
    {"btnIncolla", "&Incolla", QKeySequence(Qt::CTRL | Qt::Key_V)},
    {"btnDuplica", "Duplica", QKeySequence(Qt::Key_F7)},
    {"btnAppendi", "Appendi", QKeySequence(Qt::CTRL | Qt::Key_Insert)},
    {"btnInserisci", "Inserisci", QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
    {"btnElimina", "Elimina", QKeySequence(Qt::CTRL | Qt::Key_Delete)},
    {"btnSpostaSu", "Sposta su", {}},
    {"btnSpostaGiu", "Sposta giù", {}},
    {"btnTrova", "T&rova ...", QKeySequence(Qt::CTRL | Qt::Key_F)},
    {"btnTrovaProssimo", "Trova il prossimo", QKeySequence(Qt::Key_F3)},
    {"btnControlloOrtograficoTestoCorrente", "Controllo ortografico del testo corrente", {}},
    {"btnControlloOrtograficoCompleto", "Controllo ortografico dell'intero documento ...", {}},
};
// How many leading rows of kModifica CreaMenu puts in the Modifica menu: btnTaglia to
// btnSpostaGiu. The last four rows stay out of it; btnTrova and btnTrovaProssimo still answer to
// their shortcuts. A row inserted among the first nine needs this number raised.
constexpr int kComandiModificaInMenu = 9;

// Document commands in menu order; a name "-" is a separator.
const TComando kStampe[] = {
    {"btnStampaRegistroAttivitaTrattamento", "Registro delle attività di trattamento", {}},
    {"btnStampaCorsi", "Pianificazione degli interventi formativi previsti", {}},
    {"-", nullptr, {}},
    {"btnStampaInformativaClienti",
     "Informativa ai clienti (artt. 13 e 14 del Regolamento UE 679/2016) ...",
     {}},
    {"btnStampaInformativaFornitori",
     "Informativa ai fornitori (artt. 13 e 14 del Regolamento UE 679/2016) ...",
     {}},
    {"btnStampaInformativaDipendenti",
     "Informativa ai dipendenti e collaboratori (artt. 13 e 14 del Regolamento UE 679/2016) ...",
     {}},
    {"btnStampaConsensoInformato",
     "Consenso informato (artt. 6, 7, 13 e 14 del Regolamento UE 679/2016) ...",
     {}},
    {"-", nullptr, {}},
    {"btnStampaIncaricoTrattamento",
     "Affidamento di incarico al trattamento dei dati personali",
     {}},
    {"btnStampaIncaricoRMAN", "Nomina dell'amministratore di sistema", {}},
    {"btnStampaIncaricoRBKUP", "Nomina dell'incaricato al backup dei dati", {}},
    {"btnStampaIncaricoRAL", "Nomina dell'incaricato al controllo e all'accesso ai locali", {}},
    {"btnStampaIncaricoRC",
     "Nomina dell'incaricato alla custodia delle copie delle credenziali",
     {}},
    {"-", nullptr, {}},
    {"btnStampaIncaricoRTDP", "Conferimento di incarico al responsabile del trattamento dati", {}},
    {"-", nullptr, {}},
    {"btnNotificaViolazione",
     "Notifica di violazione dati personali all'autorità di controllo (art. 33 del Regolamento "
     "UE 679/2016)",
     {}},
    {"-", nullptr, {}},
    {"btnPrivacyPolicy", "Privacy policy", {}},
    {"btnPrivacyPolicySito", "Privacy policy sito (e uso dei cookies)", {}},
    {"btnStampaElencoDiritti", "Elenco integrale dei diritti dell'interessato", {}},
};

// Document commands that no menu shows.
const TComando kStampeNascoste[] = {
    {"btnStampaElencoStrumentiSW", "Elenco degli strumenti software", {}},
    {"btnStampaElencoStrumentiHW", "Elenco degli strumenti hardware", {}},
    {"btnStampaOrganigramma", "Organigramma privacy", {}},
};

// The archive lists of "Tabelle di sistema": name part, caption, table.
struct TListaArchivio {
  // A stem as well as a name: CreaComandi adds "Zentra" and "Tabella1" to "Tabella8" to it for
  // further commands, and CreaMenu adds "Tabelle" for the submenu.
  const char* Name;
  const char* Caption;
  // The table name handed to ApriArchivioLista.
  const char* Table;
};
// Each row yields ten commands in CreaComandi, and CreaMenu walks the same rows to place them, so
// a new list needs just a row here.
const TListaArchivio kListe[] = {
    {"btnCategorieDati", "Categorie di dati", "CATDATI"},
    {"btnFinalitaTrattamento", "Finalità del trattamento", "FINALITA"},
    {"btnSoggettiInteressati", "Soggetti interessati", "INTERESSATI"},
};

// Commands whose windows the program does not have yet: disabled.
const char* const kNonDisponibili[] = {
    "btnImporta196",
    "btnCreaNuovoTestoBase",
    "btnAssistenzaRemota",
};

// Adds the named commands to a menu or toolbar; "-" adds a separator.
template <typename TBar>
void AddItems(const TMainForm& form, TBar* bar, std::initializer_list<const char*> names) {
  // The names must already be registered by CreaComandi, since Azione gives null for an unknown
  // one.
  for (const char* name : names) {
    // The conversion to std::string makes this compare characters; == on two const char* would
    // compare addresses.
    if (std::string(name) == "-")
      bar->addSeparator();
    else
      bar->addAction(form.Azione(name));
  }
}

}  // namespace

// Creates an action owned by the form and registers it under its name. Names must be unique: a
// second action with the same name would replace the first in FAzioni, while the first stayed
// alive as a child of the form with its shortcut.
QAction* TMainForm::NuovaAzione(const char* name, const QString& caption,
                                const QKeySequence& shortcut) {
  auto* action = new QAction(caption, this);
  action->setObjectName(name);
  if (!shortcut.isEmpty()) action->setShortcut(shortcut);
  FAzioni[name] = action;
  addAction(action);  // shortcuts work also for commands that no menu shows
  return action;
}

// A null parent puts the menu on the menu bar, otherwise it becomes a submenu of the parent. The
// menu is registered in FMenu, where the method Menu finds it.
QMenu* TMainForm::NuovoMenu(QMenu* parent, const char* name, const QString& caption) {
  QMenu* menu = parent != nullptr ? parent->addMenu(caption) : menuBar()->addMenu(caption);
  menu->setObjectName(name);
  // The menu and the entry that opens it are two objects; both get the name, so either can be
  // found by it.
  menu->menuAction()->setObjectName(name);
  FMenu[name] = menu;
  return menu;
}

// Creates the commands and ties them to their handlers. It must run before CreaMenu, CreaBarre and
// DisabilitaNonDisponibili, which look the actions up by name. The handlers ask for the active
// practice when they are triggered, so they follow the window that is active then.
void TMainForm::CreaComandi() {
  Collega(NuovaAzione("btnNuovo", "Nuovo documento ...", QKeySequence(Qt::CTRL | Qt::Key_N)),
          [this] { btnNuovoClick(); });
  Collega(NuovaAzione("btnApri", "&Apri documento ...", QKeySequence(Qt::CTRL | Qt::Key_F12)),
          [this] { btnApriClick(); });
  // The close goes to the practice's parent widget, not to the practice itself. With no active
  // practice the command does nothing.
  Collega(NuovaAzione("btnChiudi", "&Chiudi documento"), [this] {
    if (PraticaAttiva() != nullptr) PraticaAttiva()->parentWidget()->close();
  });
  // Gets no handler: the name is in kNonDisponibili, so DisabilitaNonDisponibili turns the action
  // off. The same holds for btnCreaNuovoTestoBase and btnAssistenzaRemota below.
  NuovaAzione("btnImporta196", "Crea pratica da documento di Quorle196 ...");
  Collega(NuovaAzione("btnCopiaDati", "Copia dati da altro documento ..."),
          [this] { btnCopiaDatiClick(); });  // shown by no menu
  QAction* salva = NuovaAzione("btnSalva", "&Salva", QKeySequence(Qt::CTRL | Qt::Key_S));
  QAction* salvaConNome = NuovaAzione("btnSalvaConNome", "Salva con &nome ...");
  // Both commands share btnSalvaClick, which receives the action to tell them apart. The pointer
  // is captured by value, because the loop variable is gone when the command runs.
  for (QAction* action : {salva, salvaConNome})
    Collega(action, [this, action] { btnSalvaClick(action, PraticaAttiva()); });
  Collega(NuovaAzione("btnEsci", "&Esci"), [this] { btnEsciClick(); });

  // The code is the row's position counted from 1: btnTaglia sends 1, btnElimina 7,
  // btnControlloOrtograficoCompleto 13. Moving a row therefore changes what its command asks of
  // Trafficator.
  for (int code = 1; const TComando& command : kModifica) {
    // The code is captured by value, so each command keeps its own number while the loop counts
    // on.
    Collega(NuovaAzione(command.Name, command.Caption, command.Shortcut), [this, code] {
      if (PraticaAttiva() != nullptr) PraticaAttiva()->Trafficator(code);
    });
    ++code;
  }
  // Spans let one loop walk two arrays of different lengths. The hidden commands get the same
  // handler as those in the menu.
  for (const std::span<const TComando> list :
       {std::span<const TComando>(kStampe), std::span<const TComando>(kStampeNascoste)})
    for (const TComando& command : list) {
      // Separator rows matter only to CreaMenu and must not become actions.
      if (std::string(command.Name) == "-") continue;
      QAction* action = NuovaAzione(command.Name, command.Caption);
      // One handler serves the whole group; the action passed to it tells which document was asked
      // for.
      Collega(action, [this, action] { btnStampaDPSClick(action); });
    }

  Collega(NuovaAzione("btnImpostazioni", "Impostazioni generali ..."), [this] {
    // The window gets two callbacks: one applies the style again, the other makes a folder the
    // starting folder of both the open and the save dialog.
    MostraImpostazioni(*FAvvio.Registry, {[] { ApplicaStile(); },
                                          [this](const std::string& folder) {
                                            OpenDialogMAIN.InitialDir = folder;
                                            SaveDialogMAIN.InitialDir = folder;
                                          }});
  });
  Collega(NuovaAzione("btnModificaTestiBase", "Modifica testi base ..."),
          [this] { btnModificaTestiBaseClick(); });
  NuovaAzione("btnCreaNuovoTestoBase", "Crea nuovo testo base ...");
  Collega(NuovaAzione("btnDatabaseBrowser", "Database browser ..."), [this] {
    // The active practice is read once and may be null, as the browser can be opened with no
    // practice window.
    TPraticaFormBase* pratica = PraticaAttiva();
    MostraDatabaseBrowser(pratica != nullptr ? pratica->cArchivioPath : "");
  });
  Collega(NuovaAzione("btnInfoSistema", "Informazioni di sistema ..."),
          [] { MostraInfoSistema(); });
  Collega(NuovaAzione("btnRicercaAggiornamentiInternet", "Ricerca aggiornamenti su internet ..."),
          [this] {
            // The second argument tells the update search whether practices are open. A true
            // result closes the main window.
            if (RicercaAggiornamenti(*FAvvio.Registry, !Pratiche().empty())) close();
          });
  // Per list: the plain command and its "Zentra" twin, which both open number 1, and eight
  // numbered commands.
  for (const TListaArchivio& list : kListe) {
    const std::string table = list.Table;
    Collega(NuovaAzione(list.Name, QString(list.Caption) + " ..."),
            [table] { ApriArchivioLista(table, 1); });
    // Same caption and same action as the plain command, but under its own name, because CreaMenu
    // puts it directly in "Tabelle di sistema" instead of in "Dati comuni".
    QAction* zentra =
        NuovaAzione((std::string(list.Name) + "Zentra").c_str(), QString(list.Caption) + " ...");
    // Starts hidden. CreaMenu places it all the same, so making the action visible is enough to
    // show the entry.
    zentra->setVisible(false);
    Collega(zentra, [table] { ApriArchivioLista(table, 1); });
    // Number 1 belongs to the commands above, so the numbered ones are shifted by one: "Tabella 1"
    // opens number 2 and "Tabella 8" opens number 9.
    for (int number = 1; number <= 8; ++number)
      Collega(NuovaAzione((std::string(list.Name) + "Tabella" + std::to_string(number)).c_str(),
                          "Tabella " + QString::number(number)),
              [table, number] { ApriArchivioLista(table, number + 1); });
  }
  // Passes 0, where the lists above pass 1 to 9.
  Collega(NuovaAzione("btnSoggettiDestinatari", "Soggetti destinatari ..."),
          [] { ApriArchivioLista("DESTINATARI", 0); });
  Collega(NuovaAzione("btnArchivioRischi", "Archivio dei rischi ..."),
          [] { ApriArchivioRischi(); });

  // Needed only at the end of the method, for the standard icons.
  QStyle* style = QApplication::style();
  // The names of the window commands are keys that CreaMenu repeats letter for letter, including
  // the capital B here and the "brn" of the next one. A change of spelling must be made in both
  // places.
  Collega(NuovaAzione("BtnFinestreOrizzontali", "Finestre affiancate orizzontalmente"),
          [this] { AffiancaFinestre(true); });
  Collega(NuovaAzione("brnFinestreVerticali", "Finestre affiancate verticalmente"),
          [this] { AffiancaFinestre(false); });
  Collega(NuovaAzione("btnFinestreCascata", "Finestre in cascata"),
          [this] { FMdiArea->cascadeSubWindows(); });

  // cBinPath is read when the command runs, not when it is created.
  Collega(NuovaAzione("btnHELP", "Help", QKeySequence(Qt::Key_F1)),
          [] { ApriFile(cBinPath + "/help.chm"); });
  NuovaAzione("btnAssistenzaRemota", "Avvia assistenza remota ...");
  // The ticket settings are read from the registry at each use, so a change made meanwhile takes
  // effect without a restart.
  Collega(NuovaAzione("btnAssistenza", "Apri ticket di assistenza tecnica ..."),
          [this] { ApriTicketAssistenza(ConfigTicket(*FAvvio.Registry)); });
  Collega(NuovaAzione("btnConsultaFAQ", "Consulta le F.A.Q."),
          [this] { ApriSitoWeb(cHostSito, "/tessaro/faq/"); });
  Collega(NuovaAzione("btnUltimeNovita", "Ultime novità introdotte ..."),
          [this] { ApriSitoWeb(cHostSito, "/tessaro/factsheet/"); });
  Collega(NuovaAzione("btnNormativa", "Normativa"), [this] { btnNormativaClick(); });
  // The contacts are read afresh each time, and lEdizioneCorbeno chooses which of the two
  // information windows shows them.
  Collega(NuovaAzione("btnAbout", "Informazioni sul programma ..."), [this] {
    const TContattiNorvel contatti = LeggiContatti(*FAvvio.Registry);
    lEdizioneCorbeno ? MostraInformazioniRiv(contatti) : MostraInformazioni(contatti);
  });

  // Each name must have been created above: operator[] adds a null entry for an unknown one, and
  // setIcon would then be called through a null pointer.
  const std::pair<const char*, QStyle::StandardPixmap> icons[] = {
      {"btnNuovo", QStyle::SP_FileIcon},
      {"btnApri", QStyle::SP_DialogOpenButton},
      {"btnSalva", QStyle::SP_DialogSaveButton},
      {"btnElimina", QStyle::SP_TrashIcon},
      {"btnSpostaSu", QStyle::SP_ArrowUp},
      {"btnSpostaGiu", QStyle::SP_ArrowDown},
      {"btnHELP", QStyle::SP_DialogHelpButton},
      {"btnEsci", QStyle::SP_DialogCloseButton},
      {"btnAppendi", QStyle::SP_FileDialogNewFolder}};
  for (const auto& [name, pixmap] : icons) FAzioni[name]->setIcon(style->standardIcon(pixmap));
  // These icons come from the desktop's icon theme. Where the theme lacks a name the icon is empty
  // and the command keeps just its caption.
  const std::pair<const char*, const char*> themed[] = {{"btnTaglia", "edit-cut"},
                                                        {"btnCopia", "edit-copy"},
                                                        {"btnIncolla", "edit-paste"},
                                                        {"btnInserisci", "list-add"},
                                                        {"btnDuplica", "edit-duplicate"}};
  for (const auto& [name, theme] : themed) FAzioni[name]->setIcon(QIcon::fromTheme(theme));
}

// Builds the menu bar from the actions CreaComandi made. A menu entry and a toolbar button of one
// command are the same QAction, so enabling or hiding it acts on both.
void TMainForm::CreaMenu() {
  FMenuFile = NuovoMenu(nullptr, "dxBarSubItemFile", "&File");
  AddItems(*this, FMenuFile,
           {"btnNuovo", "btnApri", "btnChiudi", "-", "btnImporta196", "-", "btnSalva",
            "btnSalvaConNome", "-", "btnEsci"});
  // Created hidden, because no entry follows btnEsci at this point; the field keeps it reachable
  // for later.
  FFineFile = FMenuFile->addSeparator();
  FFineFile->setVisible(false);

  QMenu* modifica = NuovoMenu(nullptr, "dxBarSubItemModifica", "&Modifica");
  for (int i = 0; i < kComandiModificaInMenu; ++i) {
    // Indexes count from 0: the separators fall before btnAppendi (4) and before btnSpostaSu (7),
    // which gives groups of four, three and two commands.
    if (i == 4 || i == 7) modifica->addSeparator();
    modifica->addAction(Azione(kModifica[i].Name));
  }

  QMenu* stampe = NuovoMenu(nullptr, "dxBarSubItemStampe", "&Stampe");
  // Here the "-" rows that CreaComandi skipped turn into separators.
  for (const TComando& command : kStampe) {
    if (std::string(command.Name) == "-")
      stampe->addSeparator();
    else
      stampe->addAction(Azione(command.Name));
  }
  // Starts without entries, and is kept in a field so that other methods can reach it.
  dxBarSubItemTESTIPERSONALIZZATI =
      NuovoMenu(stampe, "dxBarSubItemTESTIPERSONALIZZATI", "Documenti personalizzati");

  QMenu* strumenti = NuovoMenu(nullptr, "dxBarSubItemStrumenti", "Strumenti");
  strumenti->addAction(Azione("btnImpostazioni"));
  strumenti->addSeparator();
  QMenu* tabelle = NuovoMenu(strumenti, "dxBarSubItemTabelleSistema", "Tabelle di sistema");
  QMenu* comuni = NuovoMenu(tabelle, "dxBarSubItemDatiPersonali", "Dati comuni");
  // These plain commands open number 1 of each list, the one for common data.
  for (const TListaArchivio& list : kListe) comuni->addAction(Azione(list.Name));
  QMenu* particolari = NuovoMenu(tabelle, "dxBarSubItemDatiSensibiliGiudiziari",
                                 "Dati particolari o condanne penali");
  // One submenu per list with its eight numbered tables, 24 entries in all. The submenu's name
  // ends in "Tabelle", which keeps it apart from the "Tabella" commands inside.
  for (const TListaArchivio& list : kListe) {
    QMenu* group =
        NuovoMenu(particolari, (std::string(list.Name) + "Tabelle").c_str(), list.Caption);
    // The bounds must match the loop in CreaComandi; a number without an action would make Azione
    // return null.
    for (int table = 1; table <= 8; ++table)
      group->addAction(Azione(std::string(list.Name) + "Tabella" + std::to_string(table)));
  }
  // These entries take no room in the menu while their actions are hidden.
  for (const TListaArchivio& list : kListe)
    tabelle->addAction(Azione(std::string(list.Name) + "Zentra"));
  tabelle->addAction(Azione("btnSoggettiDestinatari"));
  tabelle->addSeparator();
  tabelle->addAction(Azione("btnArchivioRischi"));
  strumenti->addAction(Azione("btnModificaTestiBase"));
  strumenti->addAction(Azione("btnCreaNuovoTestoBase"));
  strumenti->addSeparator();
  strumenti->addAction(Azione("btnDatabaseBrowser"));
  strumenti->addAction(Azione("btnInfoSistema"));
  strumenti->addSeparator();
  strumenti->addAction(Azione("btnRicercaAggiornamentiInternet"));

  QMenu* finestra = NuovoMenu(nullptr, "dxBarSubItemFinestra", "Fi&nestra");
  for (const char* name : {"BtnFinestreOrizzontali", "brnFinestreVerticali", "btnFinestreCascata"})
    finestra->addAction(Azione(name));
  QMenu* finestre = NuovoMenu(finestra, "btnWindows", "Windows aperte");
  // The list of windows is rebuilt just before the submenu opens, so opening or closing a window
  // needs no menu update of its own.
  connect(finestre, &QMenu::aboutToShow, this, [this] { AggiornaMenuFinestre(); });

  QMenu* aiuto = NuovoMenu(nullptr, "dxBarSubItemAiuto", "&?");
  aiuto->addAction(Azione("btnHELP"));
  QMenu* assistenza = NuovoMenu(aiuto, "dxBarSubItemASSISTENZA", "Assistenza tecnica");
  for (const char* name : {"btnAssistenzaRemota", "btnAssistenza", "btnConsultaFAQ"})
    assistenza->addAction(Azione(name));
  aiuto->addAction(Azione("btnUltimeNovita"));
  aiuto->addSeparator();
  aiuto->addAction(Azione("btnNormativa"));
  aiuto->addSeparator();
  aiuto->addAction(Azione("btnAbout"));
}

// Builds the one toolbar, fixed in place: it can be neither moved nor floated.
void TMainForm::CreaBarre() {
  auto* bar = addToolBar("Standard");
  bar->setObjectName("dxBarManagerBar1");
  bar->setMovable(false);
  bar->setFloatable(false);
  // With this action disabled the user cannot switch the toolbar off.
  bar->toggleViewAction()->setEnabled(false);
  AddItems(*this, bar,
           {"btnNuovo", "btnApri", "btnSalva", "-", "btnTaglia", "btnCopia", "btnIncolla", "-",
            "btnAppendi", "btnInserisci", "btnElimina", "btnDuplica", "-", "btnSpostaSu",
            "btnSpostaGiu", "-", "btnHELP", "btnEsci"});
  // Suppresses the main window's built-in popup, which would otherwise offer the list of toolbars
  // on a right click.
  setContextMenuPolicy(Qt::PreventContextMenu);
}

// Sets the enabled state from what is present at the moment of the call: the steps in
// FAvvio.Servizi and the two host names. If one of them changes later, the method must run again.
// It uses the results of Azione unchecked, so CreaComandi must come first.
void TMainForm::DisabilitaNonDisponibili() {
  for (const char* name : kNonDisponibili) Azione(name)->setEnabled(false);
  const TServiziPratica& servizi = FAvvio.Servizi;
  // A std::function converts to true only when it holds a step. ServiziPratica leaves
  // CreaPraticaForm and CopiaDatiDaPratica empty, so their commands stay off until someone fills
  // them in.
  const bool pratiche = bool(servizi.CreaPraticaForm);
  Azione("btnApri")->setEnabled(pratiche);
  // A new document needs two steps: one to create its tables and one to make the window.
  Azione("btnNuovo")->setEnabled(pratiche && bool(servizi.CreaDatabasePratica));
  Azione("btnCopiaDati")->setEnabled(bool(servizi.CopiaDatiDaPratica));
  for (const char* name :
       {"btnConsultaFAQ", "btnUltimeNovita", "btnRicercaAggiornamentiInternet", "btnAssistenza"})
    Azione(name)->setEnabled(!cHostSito.empty());
  Azione("btnNormativa")->setEnabled(!cHostGarante.empty());
}

// Gives null for an unknown name. It uses find because operator[] would add an entry and cannot be
// used in a const method.
QAction* TMainForm::Azione(const std::string& name) const {
  const auto found = FAzioni.find(name);
  return found == FAzioni.end() ? nullptr : found->second;
}

// Like Azione, null for a name that NuovoMenu has not registered.
QMenu* TMainForm::Menu(const std::string& name) const {
  const auto found = FMenu.find(name);
  return found == FMenu.end() ? nullptr : found->second;
}

}  // namespace tessaro
