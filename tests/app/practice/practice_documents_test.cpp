// Document commands of the practice window through the mail merge: the appointment of the system
// administrator of a saved and reopened practice, in every output format.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/practice/subjects.h"
#include "tests/app/practice/built_templates.h"
#include "tests/app/practice/practice_fixture.h"

namespace tessaro {
namespace {

// Drives the document commands of the practice window and checks the files they leave in the print
// folder. The base templates are copied before a window exists, then records are written straight
// into the practice's tables and a toolbar command merges them into a document. nTipoWP chooses
// the output format and must be set before the command is triggered. The recorded dialogs and
// shell show whether a command complained and what it opened.
class PracticeDocumentsTest : public PracticeFormTest {
 protected:
  PracticeDocumentsTest() { CopiaTestiBase(Path("testi")); }
};

TEST_F(PracticeDocumentsTest, TheSystemAdministratorsAppointmentInEveryFormat) {
  TPraticaForm& form = NuovaPratica();
  Scrivi(form, "cxDBTextEditRAGIONESOCIALE", "Alfa");
  // Two subjects with different role bits: 8 marks the system administrator, while Bianchi's 1
  // must keep her out of his appointment.
  for (const auto& [name, roles] :
       std::vector<std::pair<const char*, int32_t>>{{"Rossi Mario", 8}, {"Bianchi Anna", 1}}) {
    AppendiSoggetto(form);
    form.ArcaTableSOGGETTI->Edit();
    form.ArcaTableSOGGETTI->FieldByName("RAGIONESOCIALE")->SetAsString(name);
    form.ArcaTableSOGGETTI->FieldByName("INCARICHI")->SetAsInteger(roles);
    form.ArcaTableSOGGETTI->Post();
  }
  const std::string alfa = Path("data") + "/Alfa.TQ5";
  // The answer must be in place before the save command, which asks for a file name on a new
  // practice.
  Dialogs.FileAnswer = alfa;
  Trigger("btnSalva");
  Trigger("btnChiudi");
  // The closed window is deleted through a posted event; delivering it here destroys the window
  // before its file is opened again. From this point form is dangling and Pratica() gives the new
  // window.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  Form->ApriPratica(nullptr, alfa);
  ASSERT_NE(Pratica(), nullptr);

  // The name ends with the dot, so the loop adds just the extension: format 2 looks for
  // "...sistema.RTF".
  const std::string base = Path("stampe") + "/Alfa - Nomina dell'amministratore di sistema.";
  for (const auto& [format, extension] :
       std::vector<std::pair<int, std::string>>{{2, "RTF"}, {3, "HTML"}, {1, "NRV"}, {0, "DOC"}}) {
    nTipoWP = format;
    Trigger("btnStampaIncaricoRMAN");
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(base + extension))) << extension;
  }
  // The streamed text is evaluated only when the assertion fails, so Messages[0] is not read from
  // an empty list.
  ASSERT_TRUE(Dialogs.Messages.empty()) << Dialogs.Messages[0].Text;
  QFile rtf(QString::fromStdString(base + "RTF"));
  ASSERT_TRUE(rtf.open(QIODevice::ReadOnly));
  const QByteArray text = rtf.readAll();
  // The subject was stored as "Rossi Mario" and is printed in capitals. The search is case
  // sensitive, so the absent name below is given in capitals too.
  EXPECT_TRUE(text.contains("ROSSI MARIO"));
  EXPECT_FALSE(text.contains("BIANCHI ANNA"));
  EXPECT_FALSE(text.contains("$"));
  EXPECT_EQ(Shell.Opened.size(), 4u);  // each document is opened
  EXPECT_FALSE(Pratica()->lStampaDocumentiFormAperta);
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

// One practice is filled with just enough records for eleven commands, then each command is
// triggered in RTF and its file looked for. The practice is not saved here, so the "Alfa" in the
// file names comes from the controller's name.
TEST_F(PracticeDocumentsTest, EveryCommandWithoutTheSubjectsDialogWritesItsTemplatesDocument) {
  TPraticaForm& form = NuovaPratica();
  Scrivi(form, "cxDBTextEditRAGIONESOCIALE", "Alfa");
  // The register of activities refuses to print while this table is empty and shows a message
  // instead.
  form.ArcaTableBANCHEDATI->Append();
  form.ArcaTableBANCHEDATI->FieldByName("PADRE")->SetAsInteger(0);
  form.ArcaTableBANCHEDATI->FieldByName("DESCRIZIONE")->SetAsString("Gestione del personale");
  form.ArcaTableBANCHEDATI->Post();
  form.ArcaTableFORMAZIONE->Append();
  form.ArcaTableFORMAZIONE->FieldByName("PADRE")->SetAsInteger(0);
  form.ArcaTableFORMAZIONE->FieldByName("DESCRIZIONE")->SetAsString("Privacy di base");
  form.ArcaTableFORMAZIONE->Post();
  AppendiSoggetto(form);
  form.ArcaTableSOGGETTI->Edit();
  form.ArcaTableSOGGETTI->FieldByName("RAGIONESOCIALE")->SetAsString("Rossi Mario");
  // 15 = 1 + 2 + 4 + 8, so this single subject holds the four roles that the four appointment
  // commands look for.
  form.ArcaTableSOGGETTI->FieldByName("INCARICHI")->SetAsInteger(15);
  form.ArcaTableSOGGETTI->Post();
  nTipoWP = 2;
  const std::pair<const char*, const char*> commands[] = {
      {"btnStampaIncaricoRMAN", "Nomina dell'amministratore di sistema"},
      {"btnStampaIncaricoRBKUP", "Nomina dell'incaricato al backup dei dati"},
      {"btnStampaIncaricoRAL", "Nomina dell'incaricato al controllo e all'accesso ai locali"},
      {"btnStampaIncaricoRC", "Nomina dell'incaricato alla custodia delle copie delle credenziali"},
      {"btnPrivacyPolicy", "Privacy policy"},
      {"btnStampaElencoDiritti", "Elenco integrale dei diritti dell'interessato"},
      {"btnPrivacyPolicySito", "Privacy policy sito"},
      {"btnStampaCorsi", "Pianificazione degli interventi formativi previsti"},
      {"btnStampaRegistroAttivitaTrattamento", "Registro delle attività di trattamento"},
      {"btnStampaIncaricoTrattamento", "Affidamento di incarico al trattamento dei dati personali"},
      {"btnStampaIncaricoRTDP", "Conferimento di incarico al responsabile del trattamento dati"}};
  // The document names are all different, so a file left by an earlier command cannot satisfy a
  // later check.
  for (const auto& [button, document] : commands) {
    Trigger(button);
    EXPECT_TRUE(
        QFileInfo::exists(QString::fromStdString(Path("stampe") + "/Alfa - " + document + ".RTF")))
        << button;
  }
  // A command may write its file and still complain; each recorded message becomes a failure
  // carrying its own text.
  for (const auto& message : Dialogs.Messages) ADD_FAILURE() << message.Text;
}

}  // namespace
}  // namespace tessaro
