/*
 * Registers the function that the mail merge calls to show its document dialog. Each call builds a
 * fresh set of services (registry, messages, work folders and a callback that marks practices as
 * modified) and hands it to the dialog.
 */
#include "app/documents_dialog/dialogo_stampa_programma.h"

#include <QCoreApplication>
#include <memory>

#include "app/documents_dialog/stampa_documenti_form.h"
#include "app/main/main_form.h"
#include "app/practice/practice_window.h"
#include "app/settings/installation.h"
#include "app/settings/settings_globals.h"
#include "platform/win/local_socket_messages.h"
#include "platform/win/registry_files.h"

namespace tessaro {

void InstallaDialogoStampaProgramma() {
  ImpostaDialogoStampa([](TStampaDocumenti& stampa) {
    const TInstallazione installazione =
        CartelleInstallazione(QCoreApplication::applicationDirPath().toStdString());
    platform::TRegistryFiles registry(installazione.MachineRegistryFile(),
                                      installazione.UserRegistryFile());
    std::unique_ptr<platform::TLocalSocketMessages> messages;
    try {
      messages = std::make_unique<platform::TLocalSocketMessages>();
    } catch (const std::exception&) {
      // Without a private message folder the companion cannot be asked.
    }
    TServiziStampaDocumenti servizi;
    // The services hold plain pointers to locals of this function, so they must not be used after
    // it returns. Messaggi is null when the message object could not be created.
    servizi.Registry = &registry;
    servizi.Messaggi = messages.get();
    servizi.cTempPath = cTempPath;
    servizi.cSystemPath = cSystemPath;
    // The folder is copied so that the callback does not depend on stampa. Every open practice
    // whose path is exactly the same text is marked.
    const std::string folder = stampa.fPraticaForm.cArchivioPath;
    servizi.SegnaPraticaModificata = [folder] {
      if (MainForm == nullptr) return;
      for (TPraticaFormBase* pratica : MainForm->Pratiche())
        if (pratica->cArchivioPath == folder) pratica->lPraticaModificata = true;
    };
    MostraStampaDocumenti(stampa, std::move(servizi));
  });
}

}  // namespace tessaro
