/*
 * Runs the program from start to end: application object, number formats, installation folders and
 * registry files, then the modules, the main window and the message loop. The order matters,
 * because the modules must be running before the form is built and the form must be gone before
 * FinalizzaModuli stops them. The registry object outlives the form, which reaches it through a
 * pointer in TAvvio.
 */
#include "app/main/program.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>

#include "app/main/main_form.h"
#include "app/settings/installation.h"
#include "app/settings/settings_globals.h"
#include "app/shared/date_routines.h"
#include "app/skin/skin.h"
#include "dbengine/components/arca_engine.h"
#include "platform/rtl/exception_hook.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/date_completion.h"
#include "platform/ui/message_boxes.h"
#include "platform/win/registry_files.h"

namespace tessaro {

void InizializzaModuli() {
  RegistraSkin();
  arca::InitializeEngineInstance();
  platform::SetDateCompletion(CompletaData);
  platform::SetShowExceptionHook(MostraEccezione);
}

void FinalizzaModuli() {
  platform::SetShowExceptionHook({});
  platform::SetDateCompletion({});
  arca::FinalizeEngineInstance();
  RimuoviSkin();
  CancellaImpostazioni();
}

void ImpostaFormatiLocali() {
  const QLocale locale = QLocale::system();
  platform::TFormatSettings& format = platform::FormatSettings();
  const auto single = [](const QString& text, char fallback) {
    // The settings hold one char, so a separator that is longer or not ASCII, such as a no-break
    // space, gives way to the fallback.
    return text.size() == 1 && text[0].unicode() < 0x80 ? text[0].toLatin1() : fallback;
  };
  format.DecimalSeparator = single(locale.decimalPoint(), '.');
  format.ThousandSeparator = single(locale.groupSeparator(), ' ');
  const QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
  // The first character that is no letter is the separator: "dd/MM/yyyy" gives '/'.
  for (const QChar c : dateFormat)
    if (!c.isLetter()) {
      format.DateSeparator = c.toLatin1();
      break;
    }
}

int EseguiProgramma(int argc, char** argv, TServiziPratica servizi) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Tessaro");
  QApplication::setApplicationDisplayName("Tessaro");
  ImpostaFormatiLocali();
  const TInstallazione installazione =
      CartelleInstallazione(QCoreApplication::applicationDirPath().toStdString());
  platform::TRegistryFiles registry(installazione.MachineRegistryFile(),
                                    installazione.UserRegistryFile());
  try {
    InstallaDatiPredefiniti(installazione, registry);
  } catch (const std::exception& error) {
    // Called directly, because the exception hook is set only in InizializzaModuli; the run then
    // goes on.
    MostraEccezione(error);
  }
  InizializzaModuli();
  int result = 0;
  {
    // The inner block destroys the form before FinalizzaModuli runs.
    TAvvio avvio;
    avvio.Registry = &registry;
    avvio.Servizi = std::move(servizi);
    // Taken as full paths now: the start-up moves the working folder to the program's folder.
    for (int i = 1; i < argc; ++i)
      avvio.Argomenti.push_back(
          QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath().toStdString());
    TMainForm form(std::move(avvio));
    form.show();
    // If the start-up has already ended the program, the loop is not entered.
    if (!form.Terminato()) result = QApplication::exec();
  }
  FinalizzaModuli();
  return result;
}

}  // namespace tessaro
