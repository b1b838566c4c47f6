// The main window's life: FormCreate, FormShow, the start timer, FormClose and FormDestroy.
#include "app/main/main_form.h"

#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QSplashScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>

#include "app/main/component_texts.h"
#include "app/main/practice_lock.h"
#include "app/practice/practice_window.h"
#include "app/settings/settings_globals.h"
#include "app/settings/work_folders.h"
#include "app/shared/file_routines.h"
#include "online/auto_update_form.h"
#include "online/update_settings.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/silent_abort.h"
#include "platform/rtl/text_utils.h"
#include "platform/ui/message_boxes.h"
#include "platform/win/local_socket_messages.h"
#include "platform/win/proc_process_list.h"

namespace tessaro {

// Set at the start of the constructor and cleared by the destructor, so it is valid only while the
// window exists.
TMainForm* MainForm = nullptr;

namespace {

using platform::TRootKey;

constexpr const char* kTessaroKey = "\\SOFTWARE\\Norvel\\Tessaro";
constexpr const char* kMruKey = "\\SOFTWARE\\Norvel\\Tessaro\\MRU";
constexpr const char* kVersione = "v. 2.01p";
constexpr const char* kMessaggioVexo = "CALL_VEXOSYSTRAY_TO_TESSARO";
constexpr int64_t kRispostaVexo = -999;
constexpr const char* kPraticaEsempio = "Pratica di esempio.TQ5";

// Accepts a text only when all of it is a number: "12" gives 12, "12a" gives 0 because one
// character is left over. Text without digits or out of range makes stoi throw, which also gives
// 0.
int TolerantInt(const std::string& text) {
  const std::string_view trimmed = platform::Trim(text);
  if (trimmed.empty()) return 0;
  try {
    size_t used = 0;
    const int value = std::stoi(std::string(trimmed), &used);
    return used == trimmed.size() ? value : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

QPixmap SplashPixmap() {
  QPixmap pixmap(480, 280);
  QPainter painter(&pixmap);
  QLinearGradient gradient(0, 0, 0, pixmap.height());
  gradient.setColorAt(0, QColor(0x2B, 0x57, 0x97));
  gradient.setColorAt(1, QColor(0x1E, 0x39, 0x5B));
  // Fills the whole pixmap first, because a new QPixmap has undefined content.
  painter.fillRect(pixmap.rect(), gradient);
  painter.setPen(Qt::white);
  QFont title = painter.font();
  title.setPointSize(36);
  title.setBold(true);
  painter.setFont(title);
  painter.drawText(QRect(0, 70, 480, 70), Qt::AlignCenter, "Tessaro");
  QFont text = painter.font();
  text.setPointSize(11);
  text.setBold(false);
  painter.setFont(text);
  painter.drawText(QRect(0, 150, 480, 30), Qt::AlignCenter,
                   QString::fromUtf8("Documentazione privacy (Regolamento UE 2016/679)"));
  painter.drawText(QRect(0, 230, 460, 30), Qt::AlignRight | Qt::AlignVCenter, kVersione);
  return pixmap;
}

}  // namespace

// Builds the widgets, then does the FormCreate work, and the order matters. The commands exist
// before LeggiRegistro, which changes the text of two of them. LeggiRegistro in turn supplies the
// paths used by the steps after it. A failing optional step shows its error and the start goes on.
TMainForm::TMainForm(TAvvio avvio) : FAvvio(std::move(avvio)) {
  MainForm = this;
  setObjectName("MainForm");
  setWindowTitle("Tessaro");
  FMdiArea = new QMdiArea(this);
  FMdiArea->setObjectName("MDIClient");
  setCentralWidget(FMdiArea);
  cxGroupBoxNASCONDI = new QGroupBox(FMdiArea);
  cxGroupBoxNASCONDI->setObjectName("cxGroupBoxNASCONDI");
  cxGroupBoxNASCONDI->hide();

  dxStatusBar1 = statusBar();
  dxStatusBar1->setObjectName("dxStatusBar1");
  auto* hint = new QLabel(this);
  dxStatusBar1->addWidget(hint, 1);
  FPannelloVersione = new QLabel(this);
  FPannelloVersione->setObjectName("dxStatusBar1Versione");
  FPannelloVersione->setFixedWidth(60);
  dxStatusBar1->addPermanentWidget(FPannelloVersione);
  cxProgressBar1 = new QProgressBar(this);
  cxProgressBar1->setObjectName("cxProgressBar1");
  cxProgressBar1->setFixedWidth(155);
  cxProgressBar1->hide();
  dxStatusBar1->addPermanentWidget(cxProgressBar1);
  auto* keyboard = new QLabel("MAIU  NUM", this);
  keyboard->setFixedWidth(87);
  keyboard->setEnabled(false);
  dxStatusBar1->addPermanentWidget(keyboard);

  CreaComandi();
  CreaMenu();
  CreaBarre();
  TimerOpen.setSingleShot(true);
  TimerOpen.setInterval(100);
  // The handler catches everything here, because an exception must not travel through Qt's event
  // loop.
  connect(&TimerOpen, &QTimer::timeout, this, [this] {
    try {
      TimerOpenTimer();
    } catch (const std::exception& error) {
      MostraEccezione(error);
    }
  });
  if (FAvvio.Splash) {
    AdvSmoothSplashScreen1 = new QSplashScreen(SplashPixmap(), Qt::WindowStaysOnTopHint);
    AdvSmoothSplashScreen1->setAttribute(Qt::WA_DeleteOnClose);
    AdvSmoothSplashScreen1->show();
    // The window closes itself after two seconds and is then deleted. The connection below clears
    // the pointer, so later tests never meet a deleted window.
    QTimer::singleShot(2000, AdvSmoothSplashScreen1, &QWidget::close);
    connect(AdvSmoothSplashScreen1, &QObject::destroyed, this,
            [this] { AdvSmoothSplashScreen1 = nullptr; });
  }

  // FormCreate.
  connect(qApp, &QApplication::focusChanged, this, [this] { UpdateItems(); });
  connect(FMdiArea, &QMdiArea::subWindowActivated, this, [this] { UpdateItems(); });
  // What the caller supplies is used as it is. Otherwise the form creates its own object, owned by
  // the unique_ptr, and FAvvio holds only the plain pointer.
  if (FAvvio.Processi == nullptr) {
    FProcessiPropri = std::make_unique<platform::TProcProcessList>();
    FAvvio.Processi = FProcessiPropri.get();
  }
  if (FAvvio.Messaggi == nullptr) {
    try {
      FMessaggiPropri = std::make_unique<platform::TLocalSocketMessages>();
      FAvvio.Messaggi = FMessaggiPropri.get();
    } catch (const platform::Exception& error) {
      // The pointer stays null after this error, so the program runs without listening for
      // messages.
      MostraEccezione(error);
    }
  }
  if (FAvvio.Messaggi != nullptr)
    FAvvio.Messaggi->Listen(kMessaggioVexo, [this](int64_t, int64_t) {
      // The sender gets the same reply when no practice is open and when the import fails; the
      // error is shown on this side only.
      try {
        if (PraticaAttiva() != nullptr) PraticaAttiva()->ImportaDatiDaVexoStudioTecnico();
      } catch (const std::exception& error) {
        MostraEccezione(error);
      }
      return kRispostaVexo;
    });
  nMdiChilds = 0;
  ControlloLocale();
  lWin9x = false;
  // Being an administrator is judged by whether the machine part of the registry can be written.
  lAmministratore = FAvvio.Registry->CanWrite(TRootKey::HKEY_LOCAL_MACHINE);
  LeggiRegistro();
  OpenDialogMAIN.InitialDir = cDataPath;
  if (!cTempPath.empty()) {
    try {
      // On failure the error is shown and FCartelleLavoro stays empty.
      FCartelleLavoro = std::make_unique<TCartelleLavoro>(cTempPath);
    } catch (const platform::Exception& error) {
      MostraEccezione(error);
    }
  }
  LeggiRecenti();
  if (QScreen* display = screen(); display != nullptr) setGeometry(display->availableGeometry());
  setWindowState(Qt::WindowMaximized);
  if (FAvvio.Servizi.LeggiUseSkin) {
    try {
      // Needs cSystemPath, already read by LeggiRegistro, and must precede ApplicaStile, which
      // uses lUseSkin.
      lUseSkin = FAvvio.Servizi.LeggiUseSkin(cSystemPath);
    } catch (const std::exception& error) {
      MostraEccezione(error);
    }
  }
  ApplicaStile();
  DisabilitaNonDisponibili();
  UpdateItems();
}

TMainForm::~TMainForm() {
  // The widgets below go after this object's members: they may signal nothing to it.
  disconnect(qApp, nullptr, this, nullptr);
  // Deleting the practice windows would otherwise send activation signals to UpdateItems in the
  // middle of destruction.
  FMdiArea->disconnect(this);
  for (QMdiSubWindow* window : FMdiArea->subWindowList()) window->disconnect(this);
  delete FMdiArea;  // the practice windows left count themselves out while this object lives
  // An exception leaving a destructor would end the program at once, so a failure to save the list
  // is only shown.
  try {
    ScriviRecenti();
  } catch (const std::exception& error) {
    MostraEccezione(error);
  }
  // Qt keeps only a pointer to the translator, so it is removed before the member is destroyed. It
  // is null when FormShow did not get that far.
  if (FTestiComponenti) QCoreApplication::removeTranslator(FTestiComponenti.get());
  if (AdvSmoothSplashScreen1 != nullptr) delete AdvSmoothSplashScreen1;
  if (MainForm == this) MainForm = nullptr;
}

void TMainForm::ControlloLocale() {
  const platform::TFormatSettings& format = platform::FormatSettings();
  lVirgolaDecimale = format.DecimalSeparator == ',';
  // Equal separators make a text such as "1.234" ambiguous. lVirgolaDecimale is set before this
  // return, so it is valid in both cases.
  if (format.DecimalSeparator != format.ThousandSeparator) return;
  // The splash window stays on top and would cover the message.
  if (AdvSmoothSplashScreen1 != nullptr) AdvSmoothSplashScreen1->hide();
  platform::MostraInformazione(
      "ATTENZIONE! Per un corretto funzionamento del programma\r\n"
      "è necessario specificare in Impostazioni Internazionali\r\n"
      "simboli diversi per il separatore decimale e per quello\r\n"
      "delle migliaia. E' consigliato utilizzare rispettivamente\r\n"
      "la virgola ed il punto.");
}

// Takes the paths, edition and customer data from the machine registry. Without the main key an
// error is shown and those values are not filled; FormShow then ends the program if cBinPath is
// empty.
void TMainForm::LeggiRegistro() {
  platform::IRegistry& registry = *FAvvio.Registry;
  const TRootKey machine = TRootKey::HKEY_LOCAL_MACHINE;
  const auto read = [&](const char* key, const char* name) {
    return registry.ReadString(machine, key, name);
  };
  if (registry.KeyExists(machine, kTessaroKey)) {
    cBinPath = read(kTessaroKey, "BinPath");
    cTempPath = read(kTessaroKey, "TempPath");
    cTestiPath = read(kTessaroKey, "TestiPath");
    cSystemPath = read(kTessaroKey, "SystemPath");
    cDataPath = read(kTessaroKey, "DataPath");
    cStampePath = read(kTessaroKey, "StampePath");
    nTipoWP = TolerantInt(read(kTessaroKey, "TipoWP"));
    const std::string edizione = read(kTessaroKey, "Edizione");
    // One text is compared with both names, so these two flags are never true together.
    lEdizioneZentra = platform::SameText(edizione, "Zentra");
    lEdizioneVelmaro = platform::SameText(edizione, "Velmaro");
    cCodiceCliente = read(kTessaroKey, "CodiceCliente");
    cNomeCliente = read(kTessaroKey, "NomeCliente");
    cHostSito = read(kTessaroKey, "HostSito");
    cHostGarante = read(kTessaroKey, "HostGarante");
  } else {
    platform::MostraErrore("Chiavi di registro mancanti!");
  }
  if (registry.KeyExists(machine, "\\SOFTWARE\\Norvel"))
    cCommonPath = read("\\SOFTWARE\\Norvel", "CommonPath");
  if (registry.KeyExists(machine, "\\SOFTWARE\\Norvel\\Penndra"))
    cPenndraPath = read("\\SOFTWARE\\Norvel\\Penndra", "BinPath");
  const auto withHost = [](QAction* action, const std::string& host) {
    // Adds the host to the present text, so a second call would add it twice. An empty host leaves
    // the text alone.
    if (!host.empty()) action->setText(action->text() + " (" + QString::fromStdString(host) + ")");
  };
  withHost(Azione("btnConsultaFAQ"), cHostSito);
  withHost(Azione("btnNormativa"), cHostGarante);
}

void TMainForm::LeggiRecenti() {
  platform::IRegistry& registry = *FAvvio.Registry;
  const TRootKey user = TRootKey::HKEY_CURRENT_USER;
  registry.CreateKey(user, kTessaroKey);
  registry.CreateKey(user, kMruKey);
  // At the first start the value does not exist yet, so an empty one is written before it is read.
  if (!registry.ValueExists(user, kMruKey, "MAIN")) registry.WriteString(user, kMruKey, "MAIN", "");
  btnMRUItem.SetText(registry.ReadString(user, kMruKey, "MAIN"));
  AggiornaMenuRecenti();
}

void TMainForm::ScriviRecenti() {
  platform::IRegistry& registry = *FAvvio.Registry;
  const TRootKey user = TRootKey::HKEY_CURRENT_USER;
  // The key is not created again here: if it has gone since the start, the list is not saved.
  if (!registry.KeyExists(user, kMruKey)) return;
  registry.WriteString(user, kMruKey, "MAIN", btnMRUItem.Text());
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (AdvSmoothSplashScreen1 != nullptr) AdvSmoothSplashScreen1->raise();
  if (FMostrata) return;
  // Qt sends this event each time the window is shown, but FormShow must run once. The flag is set
  // beforehand, so neither an error nor a message box opened by FormShow can make it run again.
  FMostrata = true;
  try {
    FormShow();
  } catch (const std::exception& error) {
    MostraEccezione(error);
  }
}

// Finishes the start once the window is visible. Each step relies on earlier ones: the edition
// flags come before ApplicaEdizioni, which changes cTestiPath, and the personal texts are searched
// under the changed path.
void TMainForm::FormShow() {
  // Without a program folder nothing else of the start is done; the program only asks to quit.
  if (cBinPath.empty()) return Termina();
  if (::chdir(cBinPath.c_str()) != 0) {
    // a program folder that is gone leaves the working folder where it is
  }
  platform::FormatSettings().ShortDateFormat = "dd/MM/yyyy";
  // 96 dots per inch count as 1, so a screen with 144 gives 1.5.
  if (QScreen* display = screen(); display != nullptr)
    nFattoreDPI = display->logicalDotsPerInch() / 96.0;
  lEdizioneCorbeno = EsisteCartella(cTestiPath + "CORBENO");
  ApplicaEdizioni();

  if (!FAvvio.Argomenti.empty()) {
    // A document named on the command line is opened by the timer, 100 ms later, and not inside
    // the show event.
    TimerOpen.start();
  } else if (lEdizioneCorbeno && !btnMRUItem.Items().empty() &&
             EsisteFile(btnMRUItem.Items().front())) {
    // There are no arguments on this path, so this call can only run the update check; the most
    // recent practice is opened afterwards.
    TimerOpenTimer();
    cFileNameParametro = btnMRUItem.Items().front();
    // The exchange empties cFileNameParametro before ApriPratica starts, so the name is used once.
    ApriPratica(&TimerOpen, std::exchange(cFileNameParametro, std::string()));
  }

  cDocumentiPath =
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
  // Tried when the system names no documents folder. If the folder chosen does not exist either,
  // the root is used.
  if (cDocumentiPath.empty()) cDocumentiPath = QDir::homePath().toStdString() + "/Documenti";
  // The root (built from a character: assigning a literal here trips GCC 12's -Wrestrict at -O3).
  if (!EsisteCartella(cDocumentiPath)) cDocumentiPath = std::string(1, '/');

  // Kept in a member because installTranslator stores only the pointer.
  FTestiComponenti = std::make_unique<TTestiComponenti>();
  QCoreApplication::installTranslator(FTestiComponenti.get());
  cxStyleTREELIST = ColoreSkin(kSkinNorvelBlue2015, "ContentColor");
  if (FAvvio.Servizi.AggiornaArchivi) {
    try {
      FAvvio.Servizi.AggiornaArchivi();
    } catch (const std::exception& error) {
      MostraEccezione(error);  // that upgrade runs again at the next start
    }
  }
  FPannelloVersione->setText(kVersione);

  // cTestiPath may already end in an edition's folder here, so that edition's own UTENTE folder is
  // used: "testi/" becomes "testi/Velmaro/UTENTE".
  const std::string personali = cTestiPath + "/UTENTE";
  if (EsisteCartella(personali))
    AggiungiMenu(dxBarSubItemTESTIPERSONALIZZATI, personali, "", "NRV");
  else
    dxBarSubItemTESTIPERSONALIZZATI->menuAction()->setVisible(false);
}

// Adapts titles, menus and the texts folder to the edition. It appends to cTestiPath, so it must
// run only once; showEvent sees to that.
void TMainForm::ApplicaEdizioni() {
  if (lEdizioneZentra) {
    setWindowTitle("Tessaro - Zentra");
    Menu("dxBarSubItemDatiPersonali")->menuAction()->setVisible(false);
    Menu("dxBarSubItemDatiSensibiliGiudiziari")->menuAction()->setVisible(false);
    for (const char* name :
         {"btnCategorieDatiZentra", "btnFinalitaTrattamentoZentra", "btnSoggettiInteressatiZentra"})
      Azione(name)->setVisible(true);
  }
  if (lEdizioneVelmaro) {
    setWindowTitle("Tessaro for Velmaro");
    cTestiPath += "Velmaro";
    Azione("btnStampaIncaricoTrattamento")
        ->setText("Autorizzazione al trattamento dei dati personali");
  } else if (EsisteCartella(cTestiPath + "Velmaro")) {
    // In any other edition this removes the Velmaro texts from the disk, not just from the menus.
    EliminaCartella(cTestiPath + "Velmaro");
  }
  if (lEdizioneCorbeno) {
    setWindowTitle("Tessaro for Corbeno");
    // Repeated at each start of this edition; when the file is already gone the call fails and the
    // result is ignored.
    std::remove((cDataPath + "/" + kPraticaEsempio).c_str());
    cTestiPath += "CORBENO";
    Menu("dxBarSubItemASSISTENZA")->menuAction()->setVisible(false);
  }
}

// Opens the document given on the command line or, when there is none, runs the periodic update
// check. It is called by the timer or directly by FormShow.
void TMainForm::TimerOpenTimer() {
  TimerOpen.stop();
  cFileNameParametro = FAvvio.Argomenti.empty() ? "" : FAvvio.Argomenti.front();
  // A copy is needed because the exchange below empties cFileNameParametro, while the test for the
  // update check still needs the argument.
  const std::string argument = cFileNameParametro;
  if (EsisteFile(argument))
    ApriPratica(&TimerOpen, std::exchange(cFileNameParametro, std::string()));
  else if (!argument.empty())
    platform::MostraInformazione(argument + "\r\nParametro non valido");
  if (argument.empty() && FAvvio.Servizi.ControlloPeriodicoAggiornamenti) {
    const auto config =
        LeggiConfigAggiornamento(*FAvvio.Registry, cHostSito, cTempPath + "/aggiornamenti");
    const std::string installer = FAvvio.Servizi.ControlloPeriodicoAggiornamenti(
        [&config](bool lAuto) { return EseguiAutoAggiornamento(lAuto, config); });
    // The program quits only when the installer was started; otherwise it goes on as usual.
    if (AvviaInstallatore(installer)) Termina();
  }
}

void TMainForm::closeEvent(QCloseEvent* event) {
  const QList<QMdiSubWindow*> windows = FMdiArea->subWindowList(QMdiArea::CreationOrder);
  // Closes the practice windows from the newest to the oldest. One that refuses keeps nMdiChilds
  // above 0 and the main window stays open, but windows already closed are not reopened.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) (*it)->close();
  if (nMdiChilds > 0) return event->ignore();
  event->accept();
}

void TMainForm::Termina() {
  FTerminato = true;
  // Queued, because quit has no effect before the event loop runs, and FormShow may ask for it
  // that early. The request waits until the loop starts.
  QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// Gives each connected command the same error handling, so a handler may throw. Having the window
// as context ends the connection when it is destroyed.
void TMainForm::Collega(QAction* action, std::function<void()> handler) {
  connect(action, &QAction::triggered, this, [handler = std::move(handler)] {
    try {
      handler();
    } catch (const std::exception& error) {
      MostraEccezione(error);
    }
  });
}

void MostraEccezione(const std::exception& error) {
  // EAbort stops an operation silently, so it shows nothing; other exceptions show their text.
  if (dynamic_cast<const platform::EAbort*>(&error) == nullptr)
    platform::MostraErrore(error.what());
}

void ApplicaStile() {
  // A skin that is not found counts as no skin, and the style's standard palette is used. Call it
  // again after changing lUseSkin.
  const TSkin* skin = lUseSkin ? TrovaSkin(kSkinNorvelBlue2015) : nullptr;
  QApplication::setPalette(skin != nullptr ? skin->Palette
                                           : QApplication::style()->standardPalette());
}

}  // namespace tessaro
