// The start-up of the main window: settings from the registry, the recent files, the locale
// test, the command line, the editions, and the menus as a person sees them.
#include <QToolBar>

#include "tests/app/main/main_form_fixture.h"

namespace tessaro {
namespace {

using platform::TRootKey;

// Starts the main window under different registry values, folders, arguments and services, and
// checks the settings, commands, menus and messages that result. Everything a start reads has to
// be in place before Start is called, so each test prepares the registry and the folders first.
// Settings land in globals such as cBinPath and nTipoWP, while warnings are collected in
// Dialogs.Messages. Several tests start the window more than once. Destroying it writes the recent
// files under this key, so a new value for MAIN has to be written after Form.reset, not before.
constexpr const char* kMru = "\\SOFTWARE\\Norvel\\Tessaro\\MRU";

TEST_F(MainFormTest, SettingsComeFromTheMachineKeys) {
  // The word processor's program has a key of its own, apart from the one that holds the other
  // settings, and ends up in cPenndraPath.
  Registry.WriteString(TRootKey::HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Norvel\\Penndra", "BinPath",
                       "lowriter");
  Start();
  EXPECT_EQ(cBinPath, Path("bin"));
  EXPECT_EQ(cTempPath, Path("temp"));
  EXPECT_EQ(cTestiPath, Path("testi"));
  EXPECT_EQ(cSystemPath, Path("archivio"));
  EXPECT_EQ(cDataPath, Path("data"));
  EXPECT_EQ(cStampePath, Path("stampe"));
  EXPECT_EQ(cPenndraPath, "lowriter");
  EXPECT_EQ(nTipoWP, 2);
  EXPECT_TRUE(lAmministratore);
  EXPECT_TRUE(lVirgolaDecimale);
  // A start that goes through leaves the program running and shows no message.
  EXPECT_FALSE(Form->Terminato());
  EXPECT_TRUE(Dialogs.Messages.empty());
  EXPECT_EQ(Messages.Names, std::vector<std::string>{"CALL_VEXOSYSTRAY_TO_TESSARO"});
  EXPECT_EQ(Form->Azione("btnNormativa")->text(), "Normativa (www.garanteprivacy.it)");
}

TEST_F(MainFormTest, TipoWPIsReadTolerantly) {
  // The whole text has to be a number, with blanks allowed around it: " 3 " gives 3, while "1x"
  // gives 0 and not 1. Empty text and letters give 0 as well.
  for (const char* text : {"", "abc", "1x", " 3 "}) {
    Registry.WriteString(TRootKey::HKEY_LOCAL_MACHINE, kKey, "TipoWP", text);
    // A value that no case expects, so a start that left the setting untouched would fail the
    // check.
    nTipoWP = -1;
    Start();
    EXPECT_EQ(nTipoWP, std::string(text) == " 3 " ? 3 : 0) << text;
  }
}

TEST_F(MainFormTest, MissingKeysAreReportedAndTheProgramEnds) {
  QFile::remove(QString::fromStdString(Path("machine.reg")));
  // Written after machine.reg is removed, so this value is there to be read while the main
  // settings are not.
  Registry.WriteString(TRootKey::HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Norvel", "CommonPath", "/c");
  Start();
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "Chiavi di registro mancanti!");
  EXPECT_EQ(Dialogs.Messages[0].BeepsBefore, 1);
  // The common path is still read, although the start ends with the error.
  EXPECT_EQ(cCommonPath, "/c");
  EXPECT_TRUE(Form->Terminato());
}

TEST_F(MainFormTest, RecentFilesAreCreatedWhenMissingAndWrittenBackWithSingleBreaks) {
  // The user's key exists but holds no recent files, so the start has to create the value MAIN
  // itself.
  Registry.CreateKey(TRootKey::HKEY_CURRENT_USER, kKey);
  Start();
  EXPECT_TRUE(Registry.ValueExists(TRootKey::HKEY_CURRENT_USER, kMru, "MAIN"));
  EXPECT_TRUE(Form->btnMRUItem.Items().empty());
  // The window goes before the next value is written, because its destruction stores its own empty
  // list in MAIN and would overwrite the two files.
  Form.reset();
  // The doubled line break makes an empty line between the two names. It is dropped on reading, so
  // the list has two items, and writing back puts one break between them and none at the end.
  Registry.WriteString(TRootKey::HKEY_CURRENT_USER, kMru, "MAIN", "/a/Uno.TQ5\r\n\r\n/b/Due.TQ5");
  Start();
  EXPECT_EQ(Form->btnMRUItem.Items(), (std::vector<std::string>{"/a/Uno.TQ5", "/b/Due.TQ5"}));
  Form.reset();
  EXPECT_EQ(Registry.ReadString(TRootKey::HKEY_CURRENT_USER, kMru, "MAIN"),
            "/a/Uno.TQ5\r\n/b/Due.TQ5");
}

TEST_F(MainFormTest, EqualSeparatorsWarnOnceAndTheProgramStarts) {
  // Both separators are made equal before the start, which is when they are compared.
  platform::FormatSettings().DecimalSeparator = '.';
  platform::FormatSettings().ThousandSeparator = '.';
  Start();
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  // The 56 characters are the first line of the warning, 55 of text and the carriage return; the
  // rest of the text is left unchecked.
  EXPECT_EQ(Dialogs.Messages[0].Text.substr(0, 56),
            "ATTENZIONE! Per un corretto funzionamento del programma\r");
  EXPECT_EQ(Dialogs.Messages[0].Type, platform::TMsgDlgType::mtInformation);
  // The decimal separator is a point here, so the setting for a decimal comma is off.
  EXPECT_FALSE(lVirgolaDecimale);
  EXPECT_FALSE(Form->Terminato());
}

TEST_F(MainFormTest, TheStartTimerOpensTheFirstArgumentOrSaysItIsInvalid) {
  // The first path names a file that does not exist; the second must not be looked at.
  Start(Servizi(), {Path("data") + "/Manca.TQ5", "/second/is/ignored"});
  EXPECT_TRUE(Form->TimerOpen.isActive());
  EXPECT_TRUE(Form->TimerOpen.isSingleShot());
  EXPECT_EQ(Form->TimerOpen.interval(), 100);
  // The timer's method is called directly instead of waiting the 100 milliseconds. It has to stop
  // the timer as well, since the timer did not run out by itself.
  Form->TimerOpenTimer();
  EXPECT_FALSE(Form->TimerOpen.isActive());
  // A single message shows that the second argument was not tried.
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, Path("data") + "/Manca.TQ5\r\nParametro non valido.");
  EXPECT_EQ(Form->nMdiChilds, 0);
}

TEST_F(MainFormTest, WithoutAPracticeWindowTheCommandLinesFileIsNotOpened) {
  const std::string fileName = Path("data") + "/Alfa.TQ5";
  // The file has to exist, even if empty, so that the argument counts as valid and the start gets
  // as far as opening it.
  QFile file(QString::fromStdString(fileName));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // These services are empty, so there is nothing to create a practice window with. The opening is
  // refused with a message, and work folder 1 must not be left behind.
  Start(TServiziPratica{}, {fileName});
  Form->TimerOpenTimer();
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "Impossibile aprire il documento " + fileName + ".");
  EXPECT_TRUE(QDir(QString::fromStdString(Path("temp"))).entryList({"1"}, QDir::Dirs).isEmpty());
}

TEST_F(MainFormTest, CommandsWithoutTheirWindowsOrLayersAreDisabled) {
  Start(TServiziPratica{});
  // Each of these depends on a service that the empty TServiziPratica does not supply, so it is
  // disabled instead of failing when chosen.
  for (const char* name : {"btnNuovo", "btnApri", "btnImporta196", "btnCreaNuovoTestoBase",
                           "btnRicercaAggiornamentiInternet", "btnAssistenzaRemota",
                           "btnAssistenza", "btnConsultaFAQ", "btnUltimeNovita"})
    EXPECT_FALSE(Form->Azione(name)->isEnabled()) << name;
  // These stay enabled with the same empty services.
  for (const char* name : {"btnEsci", "btnHELP", "btnModificaTestiBase", "btnNormativa",
                           "btnFinestreCascata", "btnDatabaseBrowser", "btnInfoSistema", "btnAbout",
                           "btnImpostazioni", "btnSoggettiDestinatari", "btnCategorieDati",
                           "btnCategorieDatiTabella3", "btnArchivioRischi"})
    EXPECT_TRUE(Form->Azione(name)->isEnabled()) << name;
  Trigger("btnNormativa");
  Trigger("btnHELP");
  // Both go through the shell in the order they were triggered: first the web page, then the help
  // file in the program's folder.
  EXPECT_EQ(Shell.Opened,
            (std::vector<std::string>{
                "https://www.garanteprivacy.it/web/guest/home/provvedimenti-normativa",
                Path("bin") + "/help.chm"}));
}

TEST_F(MainFormTest, MenusCarryTheirItalianCaptionsInOrder) {
  Start();
  std::vector<std::string> menus;
  for (QAction* action : Form->menuBar()->actions()) menus.push_back(action->text().toStdString());
  // The ampersand marks the letter that opens the menu from the keyboard, so it belongs to the
  // caption and is compared with it.
  EXPECT_EQ(menus, (std::vector<std::string>{"&File", "&Modifica", "&Stampe", "Strumenti",
                                             "Fi&nestra", "&?"}));
  // The recent files are entries of this same menu. There are none yet, so the list ends with a
  // separator.
  EXPECT_EQ(
      Entries(Form->Menu("dxBarSubItemFile")),
      (std::vector<std::string>{"Nuovo documento ...", "&Apri documento ...", "&Chiudi documento",
                                "-", "Crea pratica da documento di Quorle196 ...", "-", "&Salva",
                                "Salva con &nome ...", "-", "&Esci", "-"}));
  EXPECT_EQ(Entries(Form->Menu("dxBarSubItemModifica")),
            (std::vector<std::string>{"&Taglia", "&Copia", "&Incolla", "Duplica", "-", "Appendi",
                                      "Inserisci", "Elimina", "-", "Sposta su", "Sposta giù"}));
  const std::vector<std::string> stampe = Entries(Form->Menu("dxBarSubItemStampe"));
  // Stops the test if the count is wrong, because the checks below reach up to index 21.
  ASSERT_EQ(stampe.size(), 22u);
  EXPECT_EQ(stampe[0], "Registro delle attività di trattamento");
  EXPECT_EQ(stampe[2], "-");
  EXPECT_EQ(stampe[16],
            "Notifica di violazione dati personali all'autorità di controllo (art. 33 "
            "del Regolamento UE 679/2016)");
  EXPECT_EQ(stampe[21], "Documenti personalizzati");
  EXPECT_EQ(Entries(Form->Menu("dxBarSubItemStrumenti")),
            (std::vector<std::string>{"Impostazioni generali ...", "-", "Tabelle di sistema",
                                      "Modifica testi base ...", "Crea nuovo testo base ...", "-",
                                      "Database browser ...", "Informazioni di sistema ...", "-",
                                      "Ricerca aggiornamenti su internet ..."}));
  EXPECT_EQ(Entries(Form->Menu("dxBarSubItemDatiSensibiliGiudiziari")),
            (std::vector<std::string>{"Categorie di dati", "Finalità del trattamento",
                                      "Soggetti interessati"}));
  EXPECT_EQ(Entries(Form->Menu("btnFinalitaTrattamentoTabelle")).back(), "Tabella 8");
  EXPECT_EQ(Entries(Form->Menu("dxBarSubItemFinestra")),
            (std::vector<std::string>{"Finestre affiancate orizzontalmente",
                                      "Finestre affiancate verticalmente", "Finestre in cascata",
                                      "Windows aperte"}));
  EXPECT_EQ(Entries(Form->Menu("dxBarSubItemAiuto")),
            (std::vector<std::string>{"Help", "Assistenza tecnica", "Ultime novità introdotte ...",
                                      "-", "Normativa (www.garanteprivacy.it)", "-",
                                      "Informazioni sul programma ..."}));
  auto* toolbar = Form->findChild<QToolBar*>("dxBarManagerBar1");
  ASSERT_NE(toolbar, nullptr);
  std::vector<std::string> tools;
  // Buttons are compared by object name and separators as a dash, so the grouping is checked
  // together with the order.
  for (QAction* action : toolbar->actions())
    tools.push_back(action->isSeparator() ? "-" : action->objectName().toStdString());
  EXPECT_EQ(tools, (std::vector<std::string>{
                       "btnNuovo", "btnApri", "btnSalva", "-", "btnTaglia", "btnCopia",
                       "btnIncolla", "-", "btnAppendi", "btnInserisci", "btnElimina", "btnDuplica",
                       "-", "btnSpostaSu", "btnSpostaGiu", "-", "btnHELP", "btnEsci"}));
  EXPECT_FALSE(toolbar->isMovable());
  const std::pair<const char*, QKeySequence> shortcuts[] = {
      {"btnNuovo", QKeySequence("Ctrl+N")},
      {"btnApri", QKeySequence("Ctrl+F12")},
      {"btnSalva", QKeySequence("Ctrl+S")},
      {"btnTaglia", QKeySequence("Ctrl+X")},
      {"btnDuplica", QKeySequence("F7")},
      {"btnAppendi", QKeySequence("Ctrl+Ins")},
      {"btnInserisci", QKeySequence("Shift+Ins")},
      {"btnElimina", QKeySequence("Ctrl+Del")},
      {"btnTrova", QKeySequence("Ctrl+F")},
      {"btnTrovaProssimo", QKeySequence("F3")},
      {"btnHELP", QKeySequence("F1")}};
  // The name is added to the message, because a failure inside the loop would not tell which
  // command it concerns.
  for (const auto& [name, keys] : shortcuts)
    EXPECT_EQ(Form->Azione(name)->shortcut(), keys) << name;
  EXPECT_EQ(Form->findChild<QLabel*>("dxStatusBar1Versione")->text(), "v. 2.01p");
}

// The submenu has three states: hidden when the folder is missing, visible but disabled when it is
// empty, enabled when it holds templates.
TEST_F(MainFormTest, PersonalTemplatesFillTheirSubmenu) {
  QDir(FRoot.path()).mkpath("testi/UTENTE");
  Start();
  // This pointer belongs to the current window and is dead after Form.reset, so the later checks
  // ask the new window for its submenu.
  QMenu* personal = Form->dxBarSubItemTESTIPERSONALIZZATI;
  EXPECT_TRUE(personal->menuAction()->isVisible());
  EXPECT_FALSE(personal->menuAction()->isEnabled());
  Form.reset();
  // The extension matches in either case and is cut from the caption, so Verbale.NRV shows as
  // Verbale; note.txt is no template and is left out.
  for (const char* name : {"Lettera.nrv", "Verbale.NRV", "note.txt"}) {
    QFile file(QString::fromStdString(Path("testi/UTENTE/") + name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  Start();
  std::vector<std::string> entries = Entries(Form->dxBarSubItemTESTIPERSONALIZZATI);
  // The order of the entries is not part of this check, so they are sorted before the comparison.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"Lettera", "Verbale"}));
  EXPECT_TRUE(Form->dxBarSubItemTESTIPERSONALIZZATI->menuAction()->isEnabled());
  Form.reset();
  // The folder is removed between two windows, because the submenu is filled at the start.
  QDir(QString::fromStdString(Path("testi/UTENTE"))).removeRecursively();
  Start();
  EXPECT_FALSE(Form->dxBarSubItemTESTIPERSONALIZZATI->menuAction()->isVisible());
}

TEST_F(MainFormTest, EditionsChangeCaptionsAndTheTemplateFolder) {
  QDir(FRoot.path()).mkpath("testiVelmaro");
  Start();
  EXPECT_EQ(Form->windowTitle(), "Tessaro");
  EXPECT_FALSE(QDir(QString::fromStdString(Path("testiVelmaro"))).exists());  // not this edition
  Form.reset();
  Registry.WriteString(TRootKey::HKEY_LOCAL_MACHINE, kKey, "Edizione", "Velmaro");
  // Made again, because the first start deleted the folder that did not belong to its edition.
  QDir(FRoot.path()).mkpath("testiVelmaro");
  Start();
  EXPECT_EQ(Form->windowTitle(), "Tessaro for Velmaro");
  // The edition's name is joined to the folder's name without a slash: testi becomes testiVelmaro.
  EXPECT_EQ(cTestiPath, Path("testi") + "Velmaro");
  EXPECT_EQ(Form->Azione("btnStampaIncaricoTrattamento")->text(),
            "Autorizzazione al trattamento dei dati personali");
  Form.reset();
  Registry.WriteString(TRootKey::HKEY_LOCAL_MACHINE, kKey, "Edizione", "Zentra");
  Start();
  EXPECT_EQ(Form->windowTitle(), "Tessaro - Zentra");
  // This edition hides the usual submenu for personal data and shows a command of its own.
  EXPECT_FALSE(Form->Menu("dxBarSubItemDatiPersonali")->menuAction()->isVisible());
  EXPECT_TRUE(Form->Azione("btnCategorieDatiZentra")->isVisible());
}

TEST_F(MainFormTest, ModificaTestiBaseStartsTheWordProcessorOnTheChosenTemplate) {
  // The name contains a blank on purpose: the path must still reach the word processor as one
  // argument.
  QFile file(QString::fromStdString(Path("testi/Privacy policy.nrv")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  Registry.WriteString(TRootKey::HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Norvel\\Penndra", "BinPath",
                       "lowriter");
  Start();
  // Answers the dialog that the command opens to choose the template.
  Dialogs.FileAnswer = Path("testi/Privacy policy.nrv");
  Trigger("btnModificaTestiBase");
  ASSERT_EQ(Shell.Started.size(), 1u);
  EXPECT_EQ(Shell.Started[0].Program, "lowriter");
  EXPECT_EQ(Shell.Started[0].Arguments, std::vector<std::string>{Path("testi/Privacy policy.nrv")});
  // The word processor starts in the template folder, which is also where the dialog opened.
  EXPECT_EQ(Shell.Started[0].WorkingFolder, Path("testi"));
  EXPECT_EQ(Form->OpenDialogTESTIBASE.Title, "Selezione testo base");
  EXPECT_EQ(Form->OpenDialogTESTIBASE.InitialDir, Path("testi"));
}

}  // namespace
}  // namespace tessaro
