// A practice for the mail merge tests: the engine initialised, a new practice's tables in a
// practice folder, a system folder with the letterhead, the practice's own session, a workspace
// with its hidden text control and folders for documents and temporary files, and recorders in
// place of the message boxes and the shell.
#pragma once

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "app/schema/practice_schema.h"
#include "app/settings/settings_globals.h"
#include "app/shared/date_routines.h"
#include "app/shared/file_routines.h"
#include "dbengine/components/arca_engine.h"
#include "dbengine/components/arca_session.h"
#include "dbengine/components/arca_table.h"
#include "documents/merge/ambiente_stampa.h"
#include "documents/merge/stampa_documenti.h"
#include "documents/text/text_control_routines.h"
#include "platform/data/blob_field.h"
#include "platform/data/field.h"
#include "platform/text/text_control.h"
#include "platform/win/shell.h"
#include "tests/platform/ui/dialogs_recorder.h"
#include "tools/archive_seed/archive_sources.h"
#include "tools/archive_seed/archive_writer.h"

namespace tessaro {

// One column for Crea. Size stays 0 for types declared without a length, such as ftGraphic,
// ftAutoInc and ftBoolean.
struct TCampo {
  const char* Name;
  platform::TFieldType Type;
  int32_t Size = 0;
};

// While it lives it stands in for the shell: it notes the calls, starts nothing and reports
// success. The constructor installs it and keeps the shell it replaces, which the destructor puts
// back, so nested recorders must end in reverse order.
class TShellRecorder : public platform::IShell {
 public:
  TShellRecorder() : FPrevious(platform::SetShell(this)) {}
  ~TShellRecorder() override { platform::SetShell(FPrevious); }
  int32_t Open(const std::string& target) override {
    Opened.push_back(target);
    return platform::kShellSuccess;
  }
  int32_t StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string&) override {
    Started.push_back(program);
    // The first argument joins the targets opened directly, so a test can look for a path in one
    // list. Further arguments are not recorded.
    if (!arguments.empty()) Opened.push_back(arguments.front());
    return platform::kShellSuccess;
  }
  std::vector<std::string> Opened;
  std::vector<std::string> Started;

 private:
  // Not owned; it must outlive the recorder, which hands it back.
  platform::IShell* FPrevious;
};

// The merge code reaches its settings, text control and naming helpers through this object. Tests
// change Settings and read Control directly.
class TAmbienteProva : public IAmbienteStampa {
 public:
  // The caller gets a copy, so a change to Settings takes effect at the next call.
  TImpostazioniStampa Impostazioni() const override { return Settings; }
  platform::TTextControl& TX() override { return Control; }
  QWidget* MainForm() override { return nullptr; }
  std::string NomeFileDocumento(const std::string& base, const std::string& extension) override {
    // The namespace is needed here and in the next method: without it the call would find this
    // member and recurse without end.
    return tessaro::NomeFileDocumento(base, extension);
  }
  std::string ParteNomeFile(const std::string& text) override {
    return tessaro::ParteNomeFile(text);
  }
  std::string NomeMese(int month) override {
    std::string name;
    // Unqualified, the name would find the member with one parameter and the call would not
    // compile.
    tessaro::NomeMese(month, name);
    return name;
  }

  TImpostazioniStampa Settings;
  platform::TTextControl Control;
};

// SetUp starts the engine, installs the workspace, opens the session and builds the tables;
// TearDown releases them in the opposite order. Tests then get open tables from Tabella and fill
// them with Riga. A derived fixture must run this SetUp before adding rows.
class PracticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because the session and the tables below work on this engine instance.
    arca::InitializeEngineInstance();
    for (const char* folder : {"pratica", "sistema", "stampe", "temp", "bin"})
      ASSERT_TRUE(QDir(FRoot.path()).mkpath(folder));
    FAmbiente.Settings.cStampePath = Folder("stampe");
    FAmbiente.Settings.cTempPath = Folder("temp");
    FAmbiente.Settings.cSystemPath = Folder("sistema");
    FAmbiente.Settings.cBinPath = Folder("bin");
    // Format 2 gives ".RTF" documents; 0 gives ".DOC", 1 ".NRV" and 3 ".HTML".
    FAmbiente.Settings.nTipoWP = 2;
    // The pointer returned is the workspace installed before, kept so that TearDown can put it
    // back.
    FPrevious = ImpostaAmbienteStampa(&FAmbiente);
    FSession = std::make_unique<arca::TArcaSession>(nullptr);
    // Tables join the session by this name: Tabella copies it and Pratica passes it to the merge.
    FSession->SetSessionName("Session_PraticaForm1");
    FSession->SetPrivateDir(Folder("temp"));
    FSession->Open();
    CreaTabelle();
  }

  void TearDown() override {
    // The tables belong to the session, so they go before it, and the engine is finalized after
    // both.
    FTables.clear();
    FSession.reset();
    ImpostaAmbienteStampa(FPrevious);
    arca::FinalizeEngineInstance();
    CancellaImpostazioni();
  }

  std::string Folder(const char* name) const {
    return QDir(FRoot.path()).filePath(name).toStdString();
  }
  TPraticaStampa Pratica() const { return {Folder("pratica"), FSession->SessionName()}; }

  // A table component of the practice's session, open on the table.
  arca::TArcaTable& Tabella(const std::string& name, const std::string& folder = {}) {
    // Each call makes a new component with its own cursor, even for a table already open.
    auto table = std::make_unique<arca::TArcaTable>();
    table->SetSessionName(FSession->SessionName());
    // Without a folder the table is one of the practice. Other callers pass the system folder or
    // "Memory".
    table->SetDatabaseName(folder.empty() ? Folder("pratica") : folder);
    table->SetTableName(name);
    table->Open();
    // FTables owns the component until TearDown. The vector may grow, but it moves just the
    // pointers, so references handed out earlier stay valid.
    FTables.push_back(std::move(table));
    return *FTables.back();
  }

  // Appends a row with the values by field name ("" leaves a field empty).
  static void Riga(arca::TArcaTable& table,
                   const std::vector<std::pair<std::string, std::string>>& values) {
    // Values go in as text and the field converts them, such as "True" for a boolean or "9" for a
    // number. After Post the cursor is on the new row, so callers can read its IDUNICO at once.
    table.Append();
    for (const auto& [name, value] : values)
      if (!value.empty()) table.FieldByName(name)->SetAsString(value);
    table.Post();
  }

  // The IDUNICO texts of the two sample subjects.
  struct TSoggettiProva {
    std::string rossi;
    std::string beta;
  };
  // Adds the person "Rossi Mario" with every role and the organisation "Beta Servizi S.r.l.".
  TSoggettiProva SoggettiProva() {
    arca::TArcaTable& soggetti = Tabella("SOGGETTI");
    // INCARICHI 15 is 1 + 2 + 4 + 8, which sets the bits of all four roles.
    Riga(soggetti, {{"RAGIONESOCIALE", "Rossi Mario"},
                    {"TIPO", "1"},
                    {"INDIRIZZO", "Via Verdi 2"},
                    {"COMUNE", "Monza"},
                    {"PROVINCIA", "MB"},
                    {"CAP", "20900"},
                    {"CODICEFISCALE", "RSSMRA80A01F205X"},
                    {"INCARICHI", "15"}});
    // Must be read before the next row is appended, because the cursor then moves to that row.
    const std::string rossi = soggetti.FieldByName("IDUNICO")->AsString();
    // INCARICHI is left out, so no role is set for the organisation.
    Riga(soggetti, {{"RAGIONESOCIALE", "Beta Servizi S.r.l."},
                    {"TIPO", "2"},
                    {"INDIRIZZO", "Via Mare 3"},
                    {"COMUNE", "BERGAMO"},
                    {"PROVINCIA", "BG"},
                    {"CODICEFISCALE", "09876543210"},
                    {"PARTITAIVA", "09876543210"}});
    return {rossi, soggetti.FieldByName("IDUNICO")->AsString()};
  }

  // The first index becomes the primary one and the others are unique. An empty list creates the
  // table without indexes.
  static void Crea(const std::string& folder, const std::string& name,
                   const std::vector<TCampo>& fields,
                   const std::vector<std::pair<std::string, std::string>>& indexes) {
    arca::TArcaTable table;
    table.SetDatabaseName(folder);
    table.SetTableName(name);
    for (const TCampo& field : fields) table.FieldDefs().Add(field.Name, field.Type, field.Size);
    for (std::size_t i = 0; i < indexes.size(); ++i)
      table.IndexDefs().Add(indexes[i].first, indexes[i].second,
                            i == 0 ? platform::ixPrimary | platform::ixUnique : platform::ixUnique);
    table.CreateTable();
  }

  // The practice's tables as a new practice has them (RISCHI takes the layout of the archive
  // built in "archivio"), and the letterhead table of the system folder.
  void CreaTabelle() {
    ASSERT_TRUE(QDir(FRoot.path()).mkpath("archivio"));
    // These are global settings, distinct from FAmbiente.Settings: the archive gets its own
    // folder, while the merge finds the letterhead in "sistema".
    cSystemPath = Folder("archivio");
    cTempPath = Folder("temp");
    archive_seed::WriteArchiveTables(archive_seed::ReadArchiveSources(TESSARO_ARCHIVE_SOURCES),
                                     cSystemPath);
    // The archive has to be written by now, since the layout of RISCHI is taken from it.
    CreaDatabasePratica(Folder("pratica"));
    // The table starts without rows; a test that needs a letterhead appends one.
    Crea(Folder("sistema"), "INTESTAZIONE",
         {{"RAGIONESOCIALE", platform::ftString, 100}, {"FIGURA", platform::ftGraphic}}, {});
  }

  // The dialog's in-memory table of outside subjects.
  arca::TArcaTable& Importa() {
    using namespace platform;
    // The unnamed primary index ends with the automatic IDUNICO, so two subjects of the same name
    // do not break its uniqueness.
    Crea("Memory", "IMPORTA",
         {{"RAGIONESOCIALE", ftString, 100},
          {"IDUNICO", ftAutoInc},
          {"INDIRIZZO", ftString, 100},
          {"CAP", ftString, 5},
          {"COMUNE", ftString, 100},
          {"PROVINCIA", ftString, 2},
          {"CODICEFISCALE", ftString, 16},
          {"PARTITAIVA", ftString, 11},
          {"SELEZIONATO", ftBoolean}},
         {{"", "RAGIONESOCIALE;IDUNICO"}, {"IDUNICO", "IDUNICO"}});
    return Tabella("IMPORTA", "Memory");
  }

  // Declared first and so destroyed last: the folder is removed after the objects that use files
  // in it.
  QTemporaryDir FRoot;
  TAmbienteProva FAmbiente;
  IAmbienteStampa* FPrevious = nullptr;
  std::unique_ptr<arca::TArcaSession> FSession;
  // Declared after FSession, so even without TearDown the tables would go before their session.
  std::vector<std::unique_ptr<arca::TArcaTable>> FTables;
  platform::TDialogsRecorder FDialogs;
  TShellRecorder FShell;
};

}  // namespace tessaro
