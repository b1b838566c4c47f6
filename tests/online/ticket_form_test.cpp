/*
 * Drives the support wizard from customer lookup to sent ticket against a local HTTPS server, with
 * recorders collecting the messages shown and the links opened. Config() joins the form to the
 * fixture: the server's host and certificate root, the temporary directory and a consent callback.
 * A test fills Server.Answers before the step that makes the request, moves the form on through
 * its buttons, then reads Server.Requests, Dialogs.Messages and Shell.Opened. The consent window
 * has its own test at the end, without the server.
 */
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>

#include "online/consent_form.h"
#include "online/ticket_form.h"
#include "platform/zip/zip_archive.h"
#include "tests/online/https_test_server.h"
#include "tests/platform/ui/dialogs_recorder.h"
#include "tests/platform/win/shell_recorder.h"

namespace tessaro {
namespace {

using test::TTestCertificates;

// Answers are keyed by the whole request target, query included, so the licence here must equal
// cCodiceCliente in Config().
const QByteArray kLookup = "/norvelbin/insertticket.aspx?mode=licenza&licenza=TQ-0042";
const QByteArray kInsert = "/norvelbin/insertticket.aspx?mode=insert";

class Ticket : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test runs without usable
  // certificates.
  void SetUp() override { ASSERT_TRUE(TTestCertificates::Get().Valid()); }

  TConfigTicket Config() {
    TConfigTicket config;
    config.Web.Host = Server.Host();
    config.Web.ExtraRoots = {TTestCertificates::Get().Ca()};
    config.cCodiceCliente = "TQ-0042";
    config.cNomeCliente = "Studio Rossi";
    config.cTempPath = Dir.path().toStdString();
    config.EmailAssistenza = "assistenza@norvel.example";
    config.Cliente = {"Via Roma", "1", "Torino", "TO", "011 123", "studio@rossi.example"};
    config.TestoSistema = [] { return std::string("Sistema operativo: Test\r\nCPU: Test CPU"); };
    // The callback reads Consent when it is called, so a test can change the answer after the form
    // is built. It captures the fixture, which must outlive the form.
    config.Consenso = [this] {
      ++ConsentAsked;
      return Consent;
    };
    return config;
  }
  // Creates the parent directories, so files with the same base name can exist side by side in
  // different ones. EXPECT_TRUE is used because ASSERT_TRUE cannot return from a function that
  // yields a value.
  std::string File(const QString& relative, const QByteArray& contents) {
    const QString path = Dir.filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    return path.toStdString();
  }
  // The form's part of that name in a multipart body.
  static QByteArray Part(const QByteArray& body, const QByteArray& name) {
    const qsizetype at = body.indexOf("name=\"" + name + "\"");
    if (at < 0) return {};
    // A part's headers end at the first blank line, and the 4 skips its "\r\n\r\n". The value runs
    // up to the "\r\n--" that opens the next boundary, so a value must not contain that sequence
    // itself. A name that isn't found gives an empty array.
    const qsizetype start = body.indexOf("\r\n\r\n", at) + 4;
    const qsizetype end = body.indexOf("\r\n--", start);
    return body.mid(start, end - start);
  }
  // Up to the file page with a problem text.
  void UpToTheFiles(TAssistenzaForm& form) {
    // The lookup is sent here, so Server.Answers[kLookup] must already be set. The ASSERT at the
    // end leaves just this helper, not the calling test.
    form.CercaCliente();
    form.cxMemoPROBLEMA->setPlainText("Il programma non stampa.\nDa ieri.");
    form.btnAvanti->click();
    ASSERT_EQ(form.dxWizardControl1->currentIndex(), TAssistenzaForm::pgFile);
  }

  // The form is a local of each test body, so the server, the directory and both recorders exist
  // before it and are destroyed after it.
  test::THttpsTestServer Server;
  QTemporaryDir Dir;
  platform::TDialogsRecorder Dialogs;
  platform::TShellRecorder Shell;
  bool Consent = true;
  int ConsentAsked = 0;
};

TEST_F(Ticket, TheLookupIdentifiesTheCustomerAndTheBackButtonGoesOnce) {
  Server.Answers[kLookup].Body = "123|mario@rossi.example";
  TAssistenzaForm form(Config());
  form.CercaCliente();
  EXPECT_EQ(form.nCodiceSormello, 123);
  EXPECT_EQ(form.cxTextEditEMAILCONTATTO->text(), "mario@rossi.example");
  EXPECT_EQ(form.dxWizardControl1->currentIndex(), TAssistenzaForm::pgTesto);
  // Back is off on the text page and on at the file page, so after a lookup the user can go back
  // one step and no further.
  EXPECT_FALSE(form.btnIndietro->isEnabled());
  form.btnAvanti->click();  // no problem text
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "Descrivere in maniera dettagliata il problema riscontrato.");
  form.cxMemoPROBLEMA->setPlainText("x");
  form.btnAvanti->click();
  EXPECT_EQ(form.dxWizardControl1->currentIndex(), TAssistenzaForm::pgFile);
  EXPECT_TRUE(form.btnIndietro->isEnabled());
  // The hint shows while no file has been added. isHidden() is asked because the form is never
  // shown, and isVisible() would then be false for its children whatever their own setting.
  EXPECT_FALSE(form.LabelTRASCINA->isHidden());
  form.btnIndietro->click();
  EXPECT_EQ(form.dxWizardControl1->currentIndex(), TAssistenzaForm::pgTesto);
  EXPECT_FALSE(form.btnIndietro->isEnabled());
}

TEST_F(Ticket, LoginSendsThePasswordEncodedAndKeepsItNowhere) {
  TConfigTicket config = Config();
  // Without a customer code there is nothing to look up, so CercaCliente() goes to the login page
  // and sends no request.
  config.cCodiceCliente.clear();
  // The password "a&b=c d" contains the characters that structure a query. Unencoded, its "&"
  // would end the password parameter after "a".
  const QByteArray login =
      "/norvelbin/insertticket.aspx?mode=login&email=mario%40rossi.example"
      "&password=a%26b%3Dc%20d";
  Server.Answers[login].Body = "NOLOGIN";
  TAssistenzaForm form(config);
  form.CercaCliente();
  EXPECT_TRUE(Server.Requests.empty());
  ASSERT_EQ(form.dxWizardControl1->currentIndex(), TAssistenzaForm::pgLogin);
  EXPECT_EQ(form.btnAvanti->text(), "&Login");
  EXPECT_EQ(form.cxTextEditPASSWORD->echoMode(), QLineEdit::Password);
  form.cxTextEditEMAIL->setText("mario@rossi.example");
  form.cxTextEditPASSWORD->setText("a&b=c d");
  form.btnAvanti->click();
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "Indirizzo email o password non validi.");
  EXPECT_EQ(form.dxWizardControl1->currentIndex(), TAssistenzaForm::pgLogin);
  // A refused login empties the password field, which is why the second attempt has to type it
  // again.
  EXPECT_TRUE(form.cxTextEditPASSWORD->text().isEmpty());
  Server.Answers[login].Body = "77";
  form.cxTextEditPASSWORD->setText("a&b=c d");
  form.btnAvanti->click();
  // One request was refused and one accepted, both to the same target; changing the stored answer
  // between them is what lets the second through.
  ASSERT_EQ(Server.Requests.size(), 2u);
  EXPECT_EQ(Server.Requests[1].Target, login);
  EXPECT_EQ(form.nCodiceSormello, 77);
  // The reply "77" carries no address, unlike the lookup's, so the address typed at login is the
  // one kept.
  EXPECT_EQ(form.cEmail, "mario@rossi.example");
  EXPECT_EQ(form.dxWizardControl1->currentIndex(), TAssistenzaForm::pgTesto);
}

TEST_F(Ticket, AttachmentsOfTheSameNameAreAllSentAfterConsent) {
  Server.Answers[kLookup].Body = "123|mario@rossi.example";
  Server.Answers[kInsert].Body = "OK";
  TAssistenzaForm form(Config());
  UpToTheFiles(form);
  // The three names are equal when case is ignored, although the files lie in different
  // directories and differ in content.
  form.AggiungiFiles({QString::fromStdString(File("a/report.txt", "primo")),
                      QString::fromStdString(File("b/report.txt", "secondo")),
                      QString::fromStdString(File("c/REPORT.TXT", "terzo"))});
  EXPECT_TRUE(form.LabelTRASCINA->isHidden());
  EXPECT_FALSE(form.cxGridFILE->isHidden());
  form.btnInvia->click();
  EXPECT_EQ(ConsentAsked, 1);
  // Request 0 is the lookup and request 1 the ticket itself.
  ASSERT_EQ(Server.Requests.size(), 2u);
  const test::TTestRequest& post = Server.Requests[1];
  EXPECT_EQ(post.Method, "POST");
  EXPECT_EQ(post.Target, kInsert);
  EXPECT_EQ(Part(post.Body, "email"), "mario@rossi.example");
  EXPECT_EQ(Part(post.Body, "licenza"), "TQ-0042");
  EXPECT_EQ(Part(post.Body, "codicesormello"), "123");
  EXPECT_EQ(Part(post.Body, "prodotto"), "13");
  // The text joins the program's version, the problem, the system text, the licence data and the
  // contact address, with a blank line between blocks. The "\n" typed in the memo arrives as
  // "\r\n".
  EXPECT_EQ(Part(post.Body, "problema"),
            "Tessaro v. 2.01p\r\n\r\nIl programma non stampa.\r\nDa ieri.\r\n\r\n"
            "Sistema operativo: Test\r\nCPU: Test CPU\r\n\r\nDATI LICENZA\r\nTQ-0042\r\n"
            "Studio Rossi\r\nVia Roma 1\r\nTorino (TO)\r\nTelefono: 011 123\r\n"
            "email: studio@rossi.example\r\n\r\nemail di contatto: mario@rossi.example");
  EXPECT_TRUE(post.Body.contains("Content-Transfer-Encoding: 8bit"));
  // The archive arrives whole with the three files under distinct names.
  const std::string received = File("received.zip", Part(post.Body, "allegato"));
  // Opening the received bytes as an archive shows that the upload was not cut or altered on the
  // way.
  platform::TZipReader zip(received);
  std::vector<std::string> names;
  for (int64_t i = 0; i < zip.Count(); ++i) names.push_back(zip.Name(i));
  // The first file keeps its name and later ones get a number before the extension. "REPORT.TXT"
  // clashes with "report.txt" despite its case, so it becomes "REPORT (3).TXT" and keeps its
  // capitals.
  EXPECT_EQ(names, (std::vector<std::string>{"report.txt", "report (2).txt", "REPORT (3).TXT"}));
  ASSERT_FALSE(Dialogs.Messages.empty());
  // rfind with position 0 can match only at the start, so a result of 0 means the message begins
  // with this sentence.
  EXPECT_EQ(Dialogs.Messages.back().Text.rfind("Il tuo ticket è stato creato correttamente.", 0),
            0u);
  // The archive made for sending must be gone from cTempPath. The received.zip written above does
  // not match this pattern.
  EXPECT_TRUE(QDir(Dir.path()).entryList({"TICKET*.ZIP"}).isEmpty());
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(Ticket, RefusedConsentSendsNothing) {
  Server.Answers[kLookup].Body = "123|mario@rossi.example";
  TAssistenzaForm form(Config());
  UpToTheFiles(form);
  // The lookup has already been made, so the test compares counts instead of expecting no request
  // at all.
  const size_t before = Server.Requests.size();
  Consent = false;
  form.btnInvia->click();  // without attachments too: the text carries the system's data
  EXPECT_EQ(ConsentAsked, 1);
  EXPECT_EQ(Server.Requests.size(), before);
  // After a refusal the form must be usable again, so that the user can change their mind or close
  // it.
  EXPECT_TRUE(form.isEnabled());
}

TEST_F(Ticket, AFailedPostOffersAMailWithTheSystemText) {
  Server.Answers[kLookup].Body = "123|mario@rossi.example";
  Server.Answers[kInsert] = {500, "", false};
  TAssistenzaForm form(Config());
  UpToTheFiles(form);
  // The answer is queued before the click because the question is asked while the click is being
  // handled.
  Dialogs.Answers = {platform::TModalResult::mrYes};
  form.btnInvia->click();
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  // No is the default button, so pressing Enter by habit does not open a mail.
  EXPECT_EQ(Dialogs.Messages[0].DefaultButton, platform::mbNo);
  ASSERT_EQ(Shell.Opened.size(), 1u);
  // The body carries just the system text, with its line break as %0D%0A; the problem text is not
  // in it. Spaces are written %20, since a mailto link does not read "+" as a space.
  EXPECT_EQ(Shell.Opened[0],
            "mailto:assistenza@norvel.example?subject=Richiesta%20assistenza%20per%20Tessaro%20v."
            "%202.01p%20%28licenza%20TQ-0042%29&body=%20Sistema%20operativo%3A%20Test%0D%0ACPU%3A"
            "%20Test%20CPU");
  // Opening a mail does not count as a sent ticket, so the dialog must not end as accepted.
  EXPECT_NE(form.result(), QDialog::Accepted);
}

TEST_F(Ticket, AFailedLookupOffersARetry) {
  test::THttpsTestServer untrusted("untrusted");
  TConfigTicket config = Config();
  // The host changes but ExtraRoots stays that of Config(), and the lookup is expected to fail
  // against this server.
  config.Web.Host = untrusted.Host();
  TAssistenzaForm form(config);
  form.CercaCliente();
  EXPECT_EQ(form.LabelSTATO->text(), "Connessione non disponibile");
  // The retry is offered by staying on the connection page with the forward button enabled.
  EXPECT_TRUE(form.btnAvanti->isEnabled());
  EXPECT_EQ(form.dxWizardControl1->currentIndex(), TAssistenzaForm::pgConnessione);
}

TEST(Consent, EveryShownBoxMustBeTicked) {
  platform::TDialogsRecorder dialogs;
  platform::TShellRecorder shell;
  TConsensoTicketForm ticket(false, "norvel.example");
  // The first constructor argument chooses which set of boxes is shown: TCK for false, TVW for
  // true. isVisibleTo() gives an answer even though the window itself is not shown.
  EXPECT_FALSE(ticket.cxCheckBoxTVW1->isVisibleTo(&ticket));
  EXPECT_TRUE(ticket.cxCheckBoxTCK1->isVisibleTo(&ticket));
  // One of the two boxes is not enough: OK must show the message and leave lResult false.
  ticket.cxCheckBoxTCK1->setChecked(true);
  ticket.cxButtonOK->click();
  EXPECT_FALSE(ticket.lResult);
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(
      dialogs.Messages[0].Text,
      "Per proseguire è necessario acconsentire alle condizioni per il trattamento dei dati.");
  ticket.cxCheckBoxTCK2->setChecked(true);
  ticket.cxButtonOK->click();
  EXPECT_TRUE(ticket.lResult);

  TConsensoTicketForm remote(true, "norvel.example");
  remote.cxCheckBoxTVW1->setChecked(true);
  remote.cxCheckBoxTVW2->setChecked(true);
  remote.cxButtonOK->click();
  // Two of the three boxes are ticked at this point, so the result is still a refusal.
  EXPECT_FALSE(remote.lResult);
  remote.cxCheckBoxTVW3->setChecked(true);
  remote.cxButtonOK->click();
  EXPECT_TRUE(remote.lResult);
  remote.cxButtonCONDIZIONI->click();
  // The address is built from the host given to the constructor.
  EXPECT_EQ(shell.Opened, std::vector<std::string>{
                              "https://norvel.example/incarico_responsabile_trattamento_dati/"});
}

}  // namespace
}  // namespace tessaro
