// The companion program's exchange over the user's local sockets with a fake companion: the
// request, the reply that imports "VEXOSTUDIO.DBF" after the user's confirmation into the
// practice's subjects or into the open document dialog, and SetPoint blocking the request.
#include "app/companion/vexo_exchange.h"

#include <shapefil.h>
#include <sys/stat.h>
#include <QDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>

#include "app/documents_dialog/stampa_documenti_form.h"
#include "platform/win/local_socket_messages.h"
#include "tests/app/documents_dialog/dialog_fixture.h"
#include "tests/platform/win/process_list_fake.h"

namespace tessaro {
namespace {

// The name ties the two sides together: the fake broadcasts under it and the test's listener
// registers under it, so both must use the same string.
constexpr const char* kRisposta = "CALL_VEXOSYSTRAY_TO_TESSARO";

// Writes the companion's dBase file: one record per row, fields as the companion names them.
void ScriviDbf(const std::string& file, const std::vector<std::vector<std::string>>& rows) {
  // Rows are positional: value i goes into fields[i]. A shorter row sets just its first columns,
  // so {"ROSSI", "MARIO"} writes COGNOME and NOME and no other field.
  const char* fields[] = {"COGNOME", "NOME",     "CODFIS",     "LDIRES", "PDIRES",   "IDIRES",
                          "NCIVICO", "CAPDIRES", "PARTITAIVA", "EMAIL",  "TIPOLOGIA"};
  DBFHandle dbf = DBFCreate(file.c_str());
  if (dbf == nullptr) return;
  // Each column is text of width 40, so a test value has to fit in 40 bytes to come back whole.
  for (const char* field : fields) DBFAddField(dbf, field, FTString, 40, 0);
  for (int row = 0; row < int(rows.size()); ++row)
    for (int i = 0; i < int(rows[size_t(row)].size()); ++i)
      DBFWriteStringAttribute(dbf, row, i, rows[size_t(row)][size_t(i)].c_str());
  // Closing writes out the header and the last record, so it has to come before the rename.
  DBFClose(dbf);
  // The library writes the extension in lower case; the companion's name has it in capitals.
  const QString written = QString::fromStdString(file).chopped(4) + ".dbf";
  // QFile::rename does not overwrite: the capital name must not exist yet, which holds as long as
  // a test writes its file once.
  if (QFile::exists(written)) QFile::rename(written, QString::fromStdString(file));
}

// The companion: on the request it answers at once, writes its file and then sends its reply.
class TVexoFinto : public QThread {
 public:
  TVexoFinto(std::string folder, std::string file)
      : FFolder(std::move(folder)), FFile(std::move(file)) {}
  // Both members are shared between this thread and the test's thread, hence atomic. The test
  // polls Pronto before it sends and reads Richieste after the thread has ended.
  std::atomic<bool> Pronto{false};
  std::atomic<int> Richieste{0};

 protected:
  void run() override {
    // Created inside run() so that it belongs to this thread and is served by the exec() below. As
    // a member it would belong to the thread that built the object.
    platform::TLocalSocketMessages messages(FFolder);
    messages.Listen("CALL_TESSARO_TO_VEXOSYSTRAY", [&](int64_t wParam, int64_t lParam) {
      EXPECT_EQ(wParam, 0);
      EXPECT_EQ(lParam, 0);
      ++Richieste;
      // The three rows cover the kinds the import tells apart: a person (TIPO 1), a company (TIPO
      // 2) and a row whose kind is empty, which also ends as TIPO 2. The file must be complete
      // before the reply goes out, because the reply is what starts the import.
      ScriviDbf(FFile, {{"ROSSI", "MARIO", "RSSMRA", "Roma", "RM", "Via Po", "3", "00100", "",
                         "mario@example.org", "PERSONA FISICA"},
                        {"ALFA", "SRL", "", "Milano", "MI", "Corso", "1", "20100", "0123", "",
                         "PERSONA GIURIDICA"},
                        {"BETA", "", "", "", "", "", "", "", "", "", ""}});
      // The zero timer runs once the handler has returned, so the request gets its 0 before the
      // reply is broadcast. quit() then ends exec(), and with it the thread.
      QTimer::singleShot(0, &messages, [&] {
        messages.Broadcast(kRisposta, 0, 0);
        quit();
      });
      return 0;
    });
    // Raised after Listen, so a test that waits for it cannot send its request before the handler
    // is registered.
    Pronto = true;
    exec();
  }

 private:
  std::string FFolder, FFile;
};

class VexoExchangeTest : public DialogPracticeTest {
 protected:
  void SetUp() override {
    DialogPracticeTest::SetUp();
    ASSERT_TRUE(QDir(FRoot.path()).mkpath("messaggi"));
    // mkpath follows the process's umask, so the socket folder is narrowed to its owner
    // explicitly.
    ASSERT_TRUE(QFile::setPermissions(QString::fromStdString(Folder("messaggi")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }

  // The practice's "Appendi soggetto": a posted subject of TIPO 1, left current.
  std::function<void()> Appendi(arca::TArcaTable& soggetti) {
    // The table is captured by reference and must outlive the function. Each new subject starts as
    // TIPO 1, so a 2 found later was set by the import.
    return [&soggetti] {
      soggetti.Append();
      soggetti.FieldByName("TIPO")->SetAsInteger(1);
      soggetti.Post();
    };
  }

  // The import is given the folder alone and finds the file by this fixed name.
  std::string File() const { return Folder("temp") + "/VEXOSTUDIO.DBF"; }
};

TEST_F(VexoExchangeTest, TheCompanionsReplyImportsItsSubjectsIntoThePracticeAfterConfirming) {
  arca::TArcaTable& soggetti = Tabella("SOGGETTI");
  platform::TLocalSocketMessages program(Folder("messaggi"));
  // Starts at -1 so that a handler that never ran differs from an import that returned 0.
  int imported = -1;
  int64_t replies = 0;
  // The import runs inside the handler, on the test's thread, while qWaitFor processes events. The
  // reply is counted after the import, so the wait below cannot end halfway through it.
  program.Listen(kRisposta, [&](int64_t, int64_t) {
    imported = ImportaDatiDaVexo(Folder("temp"), false, soggetti, Appendi(soggetti));
    ++replies;
    return int64_t(-999);
  });
  // Only this user can reach the program's socket.
  for (const QString& entry :
       QDir(QString::fromStdString(Folder("messaggi"))).entryList(QDir::System)) {
    // QDir::System is the filter that lists sockets. The mask 077 keeps the group's and others'
    // bits: mode 0600 gives 0, while 0644 would give 044.
    struct stat info {};
    ASSERT_EQ(::stat((Folder("messaggi") + "/" + entry.toStdString()).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u) << entry.toStdString();
  }
  TVexoFinto vexo(Folder("messaggi"), File());
  vexo.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return vexo.Pronto.load(); }));
  // The answer must be queued before the request, because the confirmation comes up while the
  // reply is being handled.
  FDialogs.Answers = {platform::TModalResult::mrYes};
  platform::TProcessListFake processes;
  RichiediDatiVexo(program, processes, [](int) {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return replies > 0; }));
  // Joins the thread, so the request count is final and the QThread is not destroyed while
  // running.
  vexo.wait();
  EXPECT_EQ(vexo.Richieste, 1);
  ASSERT_EQ(imported, 3);
  ASSERT_EQ(FDialogs.Messages.size(), 1u);
  EXPECT_EQ(FDialogs.Messages[0].Type, platform::TMsgDlgType::mtConfirmation);
  ASSERT_TRUE(soggetti.Locate("RAGIONESOCIALE", platform::TVariant("ROSSI MARIO"), {}));
  EXPECT_EQ(soggetti.FieldByName("TIPO")->AsInteger(), 1);
  EXPECT_EQ(soggetti.FieldByName("INDIRIZZO")->AsString(), "Via Po 3");
  EXPECT_EQ(soggetti.FieldByName("CAP")->AsString(), "00100");
  EXPECT_EQ(soggetti.FieldByName("EMAIL")->AsString(), "mario@example.org");
  ASSERT_TRUE(soggetti.Locate("RAGIONESOCIALE", platform::TVariant("ALFA SRL"), {}));
  EXPECT_EQ(soggetti.FieldByName("TIPO")->AsInteger(), 2);
  EXPECT_EQ(soggetti.FieldByName("PARTITAIVA")->AsString(), "0123");
  // Surname and first name are joined with a space even when the first name is empty, which leaves
  // the trailing space.
  ASSERT_TRUE(soggetti.Locate("RAGIONESOCIALE", platform::TVariant("BETA "), {}));
  EXPECT_EQ(soggetti.FieldByName("TIPO")->AsInteger(), 2);  // an empty kind is not a person
  // The import does not delete the file, so the two direct calls below can read it again without
  // the companion.
  EXPECT_TRUE(QFile::exists(QString::fromStdString(File())));

  // Declined: nothing is imported; a second import adds the subjects again.
  FDialogs.Answers = {platform::TModalResult::mrNo};
  EXPECT_EQ(ImportaDatiDaVexo(Folder("temp"), false, soggetti, Appendi(soggetti)), 0);
  EXPECT_EQ(soggetti.RecordCount(), 3);
  FDialogs.Answers = {platform::TModalResult::mrYes};
  EXPECT_EQ(ImportaDatiDaVexo(Folder("temp"), false, soggetti, Appendi(soggetti)), 3);
  // Subjects are not matched against those already present: 3 + 3 gives 6.
  EXPECT_EQ(soggetti.RecordCount(), 6);
}

TEST_F(VexoExchangeTest, WhileTheDocumentDialogIsOpenTheSubjectsFillItsList) {
  arca::TArcaTable& soggetti = Tabella("SOGGETTI");
  ScriviDbf(File(), {{"ROSSI", "MARIO"}, {"ALFA", "SRL"}});
  TStampaDocumenti stampa;
  stampa.fPraticaForm = Pratica();
  // The import is not handed this form, so the form has to be open beforehand for the rows to
  // reach its table.
  TStampaDocumentiForm form(stampa, {});
  form.PageControl->setCurrentIndex(TStampaDocumentiForm::pgVexo);
  FDialogs.Answers = {platform::TModalResult::mrYes};
  EXPECT_EQ(ImportaDatiDaVexo(Folder("temp"), true, soggetti, Appendi(soggetti)), 2);
  // The practice's table stays empty: the two subjects went to the form's IMPORTA, where they also
  // end up selected for printing.
  EXPECT_EQ(soggetti.RecordCount(), 0);
  EXPECT_EQ(form.ArcaTableIMPORTA.RecordCount(), 2);
  EXPECT_EQ(form.cxGridVEXO->selectionModel()->selectedRows().size(), 2);
}

TEST_F(VexoExchangeTest, NoFileImportsNothingAndARunningSetPointBlocksTheRequest) {
  arca::TArcaTable& soggetti = Tabella("SOGGETTI");
  // Without a file the import returns before asking, so no answer is queued and no message
  // appears.
  EXPECT_EQ(ImportaDatiDaVexo(Folder("temp"), false, soggetti, Appendi(soggetti)), 0);
  EXPECT_TRUE(FDialogs.Messages.empty());

  // Records the names broadcast and returns no results, as when nobody is listening.
  struct TMessaggiProva : platform::IRegisteredMessages {
    void Listen(const std::string&, platform::TMessageHandler) override {}
    std::vector<int64_t> Broadcast(const std::string& name, int64_t, int64_t) override {
      Sent.push_back(name);
      return {};
    }
    std::vector<std::string> Sent;
  } messages;
  platform::TProcessListFake processes;
  // The fake list does not change when a message is answered, so SetPoint is still running after
  // the first one and the second refuses to go on.
  processes.Running = {{42, "SetPoint.exe", ""}};
  FDialogs.Answers = {platform::TModalResult::mrOk};
  RichiediDatiVexo(messages, processes, [](int) {});
  EXPECT_TRUE(messages.Sent.empty());
  ASSERT_EQ(FDialogs.Messages.size(), 2u);
  EXPECT_EQ(FDialogs.Messages[1].Text,
            "Attenzione! L'applicazione SetPoint è ancora in esecuzione. Impossibile proseguire.");
  // With the process gone the same call broadcasts once, without a further answer being queued.
  processes.Running.clear();
  RichiediDatiVexo(messages, processes, [](int) {});
  EXPECT_EQ(messages.Sent, std::vector<std::string>{"CALL_TESSARO_TO_VEXOSYSTRAY"});
}

}  // namespace
}  // namespace tessaro
