// Usage: template_build TEMPLATES_FOLDER OUTPUT_FOLDER
// Checks the template sources and builds them into template files: OUTPUT/testi/NAME.nrv for each
// NAME.html of the folder, and OUTPUT/testiVelmaro/NAME.nrv for each source of its "Velmaro"
// subfolder and each base template that has no source there. Pages are A4 portrait with margins
// of 1134 twips.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>

#include "documents/text/text_control_routines.h"
#include "platform/ui/dialogs.h"
#include "tools/template_check/template_check.h"

namespace {

// A twip is 1/1440 inch, so 1134 twips are 0.7875 inch, about 20 mm.
constexpr int32_t kMarginTwips = 1134;

// Message boxes of the text-control routines go to the standard error; any error fails the build.
class TConsoleDialogs : public platform::IDialogs {
 public:
  // Any message sets Failed, whatever its type. The answer mrOk lets the caller carry on, and main
  // turns the flag into exit code 1 at the end.
  platform::TModalResult MessageDlg(platform::TMsgDlgType, const std::string&,
                                    const std::string& text, platform::TMsgDlgButtons,
                                    platform::TMsgDlgBtn) override {
    std::fprintf(stderr, "template_build: %s\n", text.c_str());
    Failed = true;
    return platform::TModalResult::mrOk;
  }
  void Beep() override {}
  std::optional<std::string> OpenFileName(const platform::TFileDialogOptions&) override {
    return {};
  }
  std::optional<std::string> SaveFileName(const platform::TFileDialogOptions&) override {
    return {};
  }
  std::optional<std::string> BrowseFolder(const std::string&, const std::string&) override {
    return {};
  }
  bool Failed = false;
};

// A fresh text control for each document keeps text and page settings from carrying over. Nothing
// is returned: main learns of trouble from the Failed flag.
void Build(const QString& source, const QString& target) {
  platform::TTextControl tx;
  tx.Load(source.toStdString(), 0, platform::tfHTML, false);
  platform::TPageSettings page;
  page.MarginL = page.MarginT = page.MarginR = page.MarginB = kMarginTwips;
  tx.SetPageSettings(page);
  tessaro::TPageRecord record;
  tessaro::SalvaDocumentoTX(target.toStdString(), 0, nullptr, record, false, tx);
}

// Looks at the folder itself and not below it, so the base list leaves out the Velmaro sources. A
// missing folder gives an empty list.
QStringList Sources(const QString& folder) {
  return QDir(folder).entryList({"*.html"}, QDir::Files, QDir::Name);
}

QString NrvName(const QString& source) {
  return QFileInfo(source).completeBaseName() + ".nrv";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: template_build TEMPLATES_FOLDER OUTPUT_FOLDER\n");
    return 2;
  }
  // Qt picks its platform plugin while the application object is constructed, so the default must
  // be set before that. A value already set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  // Runs before the output folders are touched, so a failed check leaves the previous build in
  // place.
  const auto findings = template_check::CheckTemplateFolder(argv[1]);
  for (const auto& finding : findings)
    std::fprintf(stderr, "%s:%d: %s\n", finding.file.c_str(), finding.line,
                 finding.message.c_str());
  if (!findings.empty()) return 1;

  // Registered before the first Build and unregistered after the last, while this local object
  // still exists.
  TConsoleDialogs dialogs;
  platform::SetDialogs(&dialogs);
  const QString sources = QString::fromLocal8Bit(argv[1]);
  const QString velmaroSources = sources + "/Velmaro";
  const QString testi = QString::fromLocal8Bit(argv[2]) + "/testi";
  const QString velmaro = QString::fromLocal8Bit(argv[2]) + "/testiVelmaro";
  for (const QString& folder : {testi, velmaro}) {
    // Clears old output, so a template whose source is gone does not linger.
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder)) {
      std::fprintf(stderr, "template_build: cannot create %s\n", qPrintable(folder));
      return 1;
    }
  }
  const QStringList own = Sources(velmaroSources);
  for (const QString& name : Sources(sources)) {
    Build(sources + "/" + name, testi + "/" + NrvName(name));
    // With base sources A.html and B.html and Velmaro/B.html, testi gets A and B from the base,
    // while testiVelmaro gets A from the base and B from the subfolder.
    if (!own.contains(name)) Build(sources + "/" + name, velmaro + "/" + NrvName(name));
  }
  for (const QString& name : own) Build(velmaroSources + "/" + name, velmaro + "/" + NrvName(name));
  platform::SetDialogs(nullptr);
  return dialogs.Failed ? 1 : 0;
}
