/*
 * Takes the update form through its pages against a local HTTPS server, and checks version order
 * and signature verification on their own. Each form test fills the server's answer table before
 * clicking, because the form asks for the version on the first click, downloads on the second and
 * finishes on the third. The outcome is read from the form's labels and cResult, from the requests
 * the server kept and from the fixture's Dialogs and Shell recorders. Certificates and the
 * publisher's key come from TTestCertificates, made once per test program.
 */
#include <gtest/gtest.h>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>

#include "online/auto_update_form.h"
#include "online/installer_signature.h"
#include "online/version_compare.h"
#include "tests/online/https_test_server.h"
#include "tests/platform/ui/dialogs_recorder.h"
#include "tests/platform/win/shell_recorder.h"

namespace tessaro {
namespace {

using test::TTestCertificates;

TEST(VersionCompare, ComparesAsVersionsNotTexts) {
  // Parts compare as numbers, so 2.10 is above 2.9. A trailing letter ranks above the bare number,
  // its case is ignored, and an additional part makes a version later.
  const std::tuple<const char*, const char*, int> cases[] = {
      {"2.01p", "2.01p", 0}, {"2.01q", "2.01p", 1}, {"2.01", "2.01p", -1}, {"2.02", "2.01p", 1},
      {"2.10", "2.9", 1},    {"3.0", "2.99z", 1},   {"2.01P", "2.01p", 0}, {"2.1.1", "2.1", 1}};
  for (const auto& [a, b, expected] : cases) {
    EXPECT_EQ(ConfrontaVersioni(a, b), expected) << a << " " << b;
    // Swapping the arguments must flip the sign, which catches a comparison that treats its two
    // sides differently.
    EXPECT_EQ(ConfrontaVersioni(b, a), -expected) << b << " " << a;
  }
}

class AutoUpdate : public ::testing::Test {
 protected:
  // The certificates need the openssl command; if making them failed, the test stops here and not
  // at a puzzling connection error.
  void SetUp() override { ASSERT_TRUE(TTestCertificates::Get().Valid()); }

  TConfigAggiornamento Config(const test::THttpsTestServer& server) const {
    TConfigAggiornamento config;
    config.Web.Host = server.Host();
    // Makes the form accept the certificate of the "server" kind. The "untrusted" one is signed by
    // another authority, which is left out here.
    config.Web.ExtraRoots = {TTestCertificates::Get().Ca()};
    // Only the parent folder exists at this point; the download folder is not created by the
    // fixture.
    config.CartellaDownload = Dir.path().toStdString() + "/download";
    config.ChiaveEditore = TTestCertificates::Get().Path("publisher.pem").toStdString();
    config.Contatti.Telefono = "011 111";
    config.Contatti.Fax = "011 112";
    config.Contatti.EmailInfo = "info@norvel.example";
    return config;
  }
  // The service answers with the year, the version and the link to the installer.
  void Answer(test::THttpsTestServer& server, const std::string& year, const std::string& version) {
    // The server looks up the whole target, query included, so a request with another product,
    // version or year gets a 404.
    server.Answers["/norvelbin/update.aspx?prodotto=13&versione=2.01p&anno=2018"].Body =
        QByteArray::fromStdString("anno=" + year + "<br>versione=" + version + "<br>" +
                                  server.Url("/files/setup.run") + "<br>");
  }
  // Publishes an installer, with its signature by the given key file.
  void Publish(test::THttpsTestServer& server, const QByteArray& installer, bool goodSignature) {
    const QString file = Dir.filePath("published.run");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(installer);
    out.close();
    server.Answers["/files/setup.run"].Body = installer;
    // Signs the same bytes that the server hands out, so an untouched signature matches the
    // download.
    QByteArray signature = TTestCertificates::Get().Sign(file);
    ASSERT_FALSE(signature.isEmpty());
    // Changing one byte keeps the signature's length, so it is refused for its content and not for
    // its size.
    if (!goodSignature) signature[10] = char(signature[10] ^ 0x55);
    server.Answers["/files/setup.run.sig"].Body = signature;
  }
  // One button drives every step; what a click does depends on the page the form has reached.
  static void Avanti(TAutoUpdateForm& form) { form.cxButtonDOWNLOAD->click(); }

  QTemporaryDir Dir;
  platform::TDialogsRecorder Dialogs;
  platform::TShellRecorder Shell;
};

TEST_F(AutoUpdate, TheSameVersionIsNoUpdate) {
  test::THttpsTestServer server;
  Answer(server, "2018", "2.01p");
  TAutoUpdateForm form(Config(server));
  EXPECT_TRUE(form.LabelDISABILITA->isHidden());
  Avanti(form);
  EXPECT_EQ(form.Pagine->currentIndex(), 1);
  EXPECT_EQ(form.LabelSTATO1->text(), "Nessun aggiornamento attualmente disponibile");
  EXPECT_FALSE(form.cxButtonDOWNLOAD->isEnabled());
  EXPECT_EQ(form.cxButtonANNULLA->text(), "Fine");
  form.cxButtonANNULLA->click();
  EXPECT_EQ(form.cResult, kNoUpdate);
  // Only the version was asked for; neither installer nor signature was requested.
  ASSERT_EQ(server.Requests.size(), 1u);
  EXPECT_TRUE(server.Requests[0].Headers.contains("Mozilla/3.0 (compatible; Indy Library)"));
}

TEST_F(AutoUpdate, AGoodSignatureIsOfferedAndTheInstallerStarted) {
  test::THttpsTestServer server;
  Answer(server, "2018", "2.02a");
  // 300 * 1024 bytes, so that the labels show exactly 300 Kb.
  Publish(server, QByteArray(300 * 1024, 'i'), true);
  TAutoUpdateForm form(Config(server), true);
  EXPECT_FALSE(form.LabelDISABILITA->isHidden());
  Avanti(form);
  EXPECT_EQ(form.LabelSTATO1->text(),
            "E' disponibile un aggiornamento gratuito alla versione 2.02a");
  EXPECT_EQ(form.LabelSTATO2->text(), "Dimensione del file: 300 Kb.");
  EXPECT_FALSE(form.cxButtonNOVITA->isHidden());
  Avanti(form);
  ASSERT_EQ(form.Pagine->currentIndex(), 2)
      << (Dialogs.Messages.empty() ? "" : Dialogs.Messages[0].Text);
  // The local name is built from the version without its dot, 2.02a giving setup202a.run, although
  // the server calls the file setup.run.
  const std::string file = Dir.path().toStdString() + "/download/setup202a.run";
  EXPECT_EQ(form.LabelFILE->text().toStdString(), "Il file è stato salvato in: " + file);
  EXPECT_EQ(form.LabelDOWNLOAD->text(),
            "Download in corso (300 Kb. di 300 Kb.) - 00:00:00 al termine");
  EXPECT_EQ(QFile::permissions(Dir.filePath("download")) & 0x0077, 0);  // no group or other rights
  Avanti(form);
  EXPECT_EQ(form.cResult, file);
  ASSERT_TRUE(AvviaInstallatore(form.cResult));
  ASSERT_EQ(Shell.Started.size(), 1u);
  EXPECT_EQ(Shell.Started[0].Program, file);
  // kNoUpdate is a result and not a file, so there is nothing to start.
  EXPECT_FALSE(AvviaInstallatore(kNoUpdate));
}

TEST_F(AutoUpdate, ABadSignatureIsRefusedAndTheFileDeleted) {
  test::THttpsTestServer server;
  Answer(server, "2018", "2.02a");
  Publish(server, QByteArray(4096, 'x'), false);
  {
    TAutoUpdateForm form(Config(server));
    Avanti(form);
    Avanti(form);
    EXPECT_EQ(form.cResult, kAnnullaOp);
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0].Type, platform::TMsgDlgType::mtError);
    EXPECT_NE(Dialogs.Messages[0].Text.find("firma digitale"), std::string::npos);
  }
  EXPECT_FALSE(QFile::exists(Dir.filePath("download/setup202a.run")));
  EXPECT_TRUE(Shell.Started.empty());
}

TEST_F(AutoUpdate, AShortDownloadOrAnUnsafeNameIsRefused) {
  // Put into the file name as it is, the second version would climb out of the download folder to
  // x.run in Dir, which is what the last check looks for.
  for (const std::string version : {"2.02", "2.03/../../x"}) {
    // The recorder belongs to the fixture and outlives each turn, so the first case's message
    // would be counted in the second.
    Dialogs.Messages.clear();
    test::THttpsTestServer server;
    Answer(server, "2018", version);
    Publish(server, QByteArray(8192, 's'), true);
    // The server announces 8192 bytes, sends 4096 and closes.
    server.Answers["/files/setup.run"].Truncated = true;
    TAutoUpdateForm form(Config(server));
    Avanti(form);
    Avanti(form);
    EXPECT_EQ(form.cResult, kAnnullaOp) << version;
    ASSERT_EQ(Dialogs.Messages.size(), 1u) << version;
    EXPECT_EQ(Dialogs.Messages[0].Type, platform::TMsgDlgType::mtError);
    EXPECT_TRUE(QDir(Dir.filePath("download")).isEmpty()) << version;
  }
  EXPECT_FALSE(QFile::exists(Dir.filePath("x.run")));
}

TEST_F(AutoUpdate, AnUntrustedCertificateIsAFailedConnection) {
  test::THttpsTestServer server("untrusted");
  Answer(server, "2018", "2.02a");
  TAutoUpdateForm form(Config(server));
  Avanti(form);
  EXPECT_EQ(form.LabelSTATO1->text(), "Connessione non disponibile");
  EXPECT_EQ(form.LabelSTATO2->text(), "Impossibile stabilire il collegamento al sito");
  EXPECT_EQ(form.cxButtonANNULLA->text(), "Chiudi");
  EXPECT_FALSE(form.cxButtonDOWNLOAD->isEnabled());
}

TEST_F(AutoUpdate, AShortAnswerFailsAndALaterYearIsAPaidUpgrade) {
  test::THttpsTestServer server;
  // The third field, the link, is empty. An answer without it counts as no connection, even though
  // the server replied.
  server.Answers["/norvelbin/update.aspx?prodotto=13&versione=2.01p&anno=2018"].Body =
      "anno=2018<br>versione=2.02<br><br>";
  {
    TAutoUpdateForm form(Config(server));
    Avanti(form);
    EXPECT_EQ(form.LabelSTATO1->text(), "Connessione non disponibile");
  }
  // The year decides: 2019 is later than the 2018 in the request, so the upgrade is paid for and
  // the download button disappears.
  Answer(server, "2019", "3.00");
  TAutoUpdateForm form(Config(server));
  Avanti(form);
  EXPECT_EQ(form.LabelSTATO1->text(), "E' disponibile un aggiornamento a pagamento alla v. 3.00");
  EXPECT_TRUE(form.cxButtonDOWNLOAD->isHidden());
  EXPECT_EQ(form.LabelSUGGERIMENTO1->text(),
            "Contattare Norvel per conoscere le modalità di upgrade");
  EXPECT_EQ(form.LabelSUGGERIMENTO2->text(),
            "Tel. 011 111 - Fax 011 112 - e-mail info@norvel.example");
}

TEST_F(AutoUpdate, CancelResults) {
  test::THttpsTestServer server;
  Answer(server, "2018", "2.02a");
  Publish(server, QByteArray(100, 'c'), true);
  {
    TAutoUpdateForm form(Config(server));
    form.cxButtonANNULLA->click();  // page 1: no answer yet
    EXPECT_EQ(form.cResult, "");
  }
  TAutoUpdateForm form(Config(server));
  Avanti(form);
  // The answers to the next two questions, in order: the first click on cancel is taken back and
  // leaves cResult empty, the second is confirmed and gives kAnnullaOp.
  Dialogs.Answers = {platform::TModalResult::mrCancel, platform::TModalResult::mrOk};
  form.cxButtonANNULLA->click();
  EXPECT_EQ(form.cResult, "");
  form.cxButtonANNULLA->click();
  EXPECT_EQ(form.cResult, kAnnullaOp);
  EXPECT_EQ(Dialogs.Messages.back().Text, "Annullare il download del service pack?");
  form.cxButtonNOVITA->click();
  EXPECT_EQ(Shell.Opened,
            std::vector<std::string>{server.Url("/tessaro/factsheet/tuttelenovita/")});
}

TEST(InstallerSignature, NeedsTheKeyAndTheFile) {
  const TTestCertificates& files = TTestCertificates::Get();
  ASSERT_TRUE(files.Valid());
  // Any file can play the installer here. The signature belongs to the content of ca.pem, so it
  // must fail for server.pem, and a missing key or signature must fail as well.
  const QByteArray signature = files.Sign(files.Path("ca.pem"));
  const std::string key = files.Path("publisher.pem").toStdString();
  EXPECT_TRUE(VerificaFirmaInstallatore(files.Path("ca.pem").toStdString(), signature, key));
  EXPECT_FALSE(VerificaFirmaInstallatore(files.Path("server.pem").toStdString(), signature, key));
  EXPECT_FALSE(VerificaFirmaInstallatore(files.Path("ca.pem").toStdString(), signature, ""));
  EXPECT_FALSE(VerificaFirmaInstallatore(files.Path("ca.pem").toStdString(), "", key));
}

}  // namespace
}  // namespace tessaro
