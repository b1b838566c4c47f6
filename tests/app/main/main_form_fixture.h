// A main window over its own folders and registry files, with recorded dialogs and shell, no
// sockets, and a fake practice window whose "database" is the file DATI.DAT holding the
// controller's name.
#pragma once

#include <gtest/gtest.h>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <algorithm>
#include <deque>
#include <memory>

#include "app/main/main_form.h"
#include "app/practice/practice_window.h"
#include "app/settings/settings_globals.h"
#include "app/skin/skin.h"
#include "platform/rtl/format_settings.h"
#include "platform/win/registry_files.h"
#include "tests/platform/ui/dialogs_recorder.h"
#include "tests/platform/win/shell_recorder.h"

namespace tessaro {

// Gives each test a main window that works on its own temporary folders, registry files and
// recorded dialogs. The fixture's constructor writes the paths to the registry, Start() hands the
// registry, the services and the message stub to a new TMainForm, and the window's practices are
// TFakePratica objects made by Servizi(). A fake practice notes most of the calls it gets and
// keeps its document in DATI.DAT, so a test can follow a practice through opening and closing.
// Globals that outlive a window are reset in the destructor.
class TFakePratica : public TPraticaFormBase {
 public:
  explicit TFakePratica(TMainForm& mainForm) : TPraticaFormBase(mainForm) {}

  void InizializzaDocumento() override { Nome = ReadDati(); }
  void ApriTutto() override { Calls.push_back("ApriTutto"); }
  // Writes Nome back to DATI.DAT in whichever folder cArchivioPath names at that moment, so the
  // file shows where a practice was saved. Opening it for writing drops the old content.
  void ChiudiTutto() override {
    Calls.push_back("ChiudiTutto");
    QFile file(QString::fromStdString(cArchivioPath + "/DATI.DAT"));
    if (file.open(QIODevice::WriteOnly)) file.write(Nome.c_str());
  }
  void Trafficator(int code) override { Calls.push_back("Trafficator " + std::to_string(code)); }
  void ActionStampaDocumentiExecute(QAction* sender) override {
    Calls.push_back("Stampa " + sender->objectName().toStdString());
  }
  void ImportaDatiDaVexoStudioTecnico() override { Calls.push_back("Vexo"); }
  int PaginaAttiva() const override { return Pagina; }

  std::string ReadDati() const {
    QFile file(QString::fromStdString(cArchivioPath + "/DATI.DAT"));
    // A missing file and an empty one, as Servizi() creates it, both read as "".
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "";
  }

  std::string Nome;
  int Pagina = 0;
  bool Risposta = true;  // the close question's answer
  // Calls in the order they came. InizializzaDocumento, PaginaAttiva and PuoChiudere leave no
  // entry.
  std::vector<std::string> Calls;

 protected:
  bool PuoChiudere() override { return Risposta; }
};

// Messages that nobody sends; records what the window listens to and what it broadcasts.
class TNoMessages : public platform::IRegisteredMessages {
 public:
  void Listen(const std::string& name, platform::TMessageHandler handler) override {
    Names.push_back(name);
    // Only the handler of the last Listen is kept; a test can call it to play an incoming message.
    Handler = std::move(handler);
  }
  std::vector<int64_t> Broadcast(const std::string& name, int64_t, int64_t) override {
    Broadcasts.push_back(name);
    // No replies, as when no other window answers the broadcast.
    return {};
  }
  std::vector<std::string> Names;
  std::vector<std::string> Broadcasts;
  platform::TMessageHandler Handler;
};

class MainFormTest : public ::testing::Test {
 protected:
  // Registry is built with Path(), which needs FRoot, so FRoot must stay declared before it.
  // FFormat copies the format settings before the body changes them.
  MainFormTest()
      : Registry(Path("machine.reg"), Path("user.reg")), FFormat(platform::FormatSettings()) {
    for (const char* folder : {"bin", "temp", "testi", "archivio", "data", "stampe"})
      QDir(FRoot.path()).mkpath(folder);
    const auto write = [&](const char* name, const std::string& value) {
      Registry.WriteString(platform::TRootKey::HKEY_LOCAL_MACHINE, kKey, name, value);
    };
    write("BinPath", Path("bin"));
    write("TempPath", Path("temp"));
    write("TestiPath", Path("testi"));
    write("SystemPath", Path("archivio"));
    write("DataPath", Path("data"));
    write("StampePath", Path("stampe"));
    write("TipoWP", "2");
    write("HostGarante", "www.garanteprivacy.it");
    platform::TFormatSettings& format = platform::FormatSettings();
    // Fixed separators make the expected texts independent of the machine; the destructor puts the
    // old settings back.
    format.DecimalSeparator = ',';
    format.ThousandSeparator = '.';
    RegistraSkin();
  }
  ~MainFormTest() override {
    // The window goes first, while the skin and the settings it was built on still exist.
    Form.reset();
    RimuoviSkin();
    CancellaImpostazioni();
    // These flags are global and would otherwise carry over into the next test of the same
    // process.
    lUseSkin = lEdizioneZentra = lEdizioneVelmaro = lEdizioneCorbeno = false;
    platform::FormatSettings() = FFormat;
  }

  std::string Path(const std::string& name) const {
    return FRoot.filePath(QString::fromStdString(name)).toStdString();
  }

  // Services of a workspace whose database is one file per table.
  static TServiziPratica Servizi() {
    TServiziPratica servizi;
    servizi.CreaDatabasePratica = [](const std::string& folder) {
      for (const char* table : {"DATI", "SOGGETTI", "LUOGHI"}) {
        QFile file(QString::fromStdString(folder + "/" + table + ".DAT"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      }
    };
    // Returns a bare pointer; the fixture keeps no hold on the practice and does not delete it.
    servizi.CreaPraticaForm = [](TMainForm& main) { return new TFakePratica(main); };
    return servizi;
  }

  // Creates and shows the window (FormCreate, FormShow).
  TMainForm& Start(TServiziPratica servizi = Servizi(), std::vector<std::string> arguments = {}) {
    TAvvio avvio;
    avvio.Registry = &Registry;
    avvio.Servizi = std::move(servizi);
    avvio.Argomenti = std::move(arguments);
    // The window gets pointers to members of the fixture, so they have to outlive it; the
    // destructor resets Form before any member is destroyed.
    avvio.Messaggi = &Messages;
    avvio.Processi = Processi;
    avvio.Splash = false;
    // Destroys an earlier window before the next is built; the assignment below alone would have
    // both alive for a moment.
    Form.reset();
    Form = std::make_unique<TMainForm>(std::move(avvio));
    Form->show();
    return *Form;
  }

  void Trigger(const std::string& name) {
    QAction* action = Form->Azione(name);
    ASSERT_NE(action, nullptr) << name;
    action->trigger();
  }

  // Null when no practice is active, so tests can check for that too.
  TFakePratica* Active() const { return dynamic_cast<TFakePratica*>(Form->PraticaAttiva()); }

  static void DeleteClosedWindows() {
    // Deferred deletions normally wait for the event loop, which the tests do not run; this
    // carries them out at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The visible texts of a menu's entries, "-" for separators.
  static std::vector<std::string> Entries(QMenu* menu) {
    std::vector<std::string> texts;
    for (QAction* action : menu->actions())
      texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return texts;
  }

  static constexpr const char* kKey = "\\SOFTWARE\\Norvel\\Tessaro";
  QTemporaryDir FRoot;
  platform::TRegistryFiles Registry;
  platform::TDialogsRecorder Dialogs;
  platform::TShellRecorder Shell;
  TNoMessages Messages;
  platform::IProcessList* Processi = nullptr;  // null: the system's
  // Declared after the registry, the recorders and the messages it uses, since members are
  // destroyed in reverse order.
  std::unique_ptr<TMainForm> Form;

 private:
  platform::TFormatSettings FFormat;
};

}  // namespace tessaro
