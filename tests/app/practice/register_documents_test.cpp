// The register of processing activities and the training plan produced by the practice window's
// document commands from an activity typed on the register page and a course; LibreOffice's
// text of the RTF files carries them.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include "app/practice/register.h"
#include "app/practice/training.h"
#include "app/settings/settings_globals.h"
#include "tests/app/practice/built_templates.h"
#include "tests/app/practice/register_fixture.h"
#include "tests/documents/text/libreoffice_runner.h"

namespace tessaro {
namespace {

class RegisterDocumentsTest : public RegisterTest {
 protected:
  RegisterDocumentsTest() { CopiaTestiBase(Path("testi")); }
  QString Documento(const std::string& name) const {
    return QString::fromStdString(Path("stampe") + "/Alfa - " + name + ".RTF");
  }
};

TEST_F(RegisterDocumentsTest, RegisterAndTrainingPlanCarryTheActivityAndTheCourse) {
  TPraticaForm& form = NuovaPraticaReale();
  Scrivi(form, "cxDBTextEditRAGIONESOCIALE", "Alfa");
  Soggetto(form, "Rossi Mario");
  TNuovoTrattamento trattamento;
  trattamento.Descrizione = "Provvisoria";
  trattamento.NaturaDati = 1;
  trattamento.Finalita = {"Elaborazione delle paghe"};
  SalvaTrattamento(form, trattamento, false);
  // The description is typed on the register page and the editor not left.
  auto* description = form.findChild<QLineEdit*>("cxDBTextEditDESCRIZIONE");
  ASSERT_NE(description, nullptr);
  description->selectAll();
  QTest::keyClicks(description, "Gestione del personale");
  AppendiCorso(form);
  form.ArcaTableFORMAZIONE->Edit();
  form.ArcaTableFORMAZIONE->FieldByName("DESCRIZIONE")->SetAsString("Privacy di base");
  form.ArcaTableFORMAZIONE->Post();
  nTipoWP = 2;
  Trigger("btnStampaRegistroAttivitaTrattamento");
  Trigger("btnStampaCorsi");
  for (const auto& message : Dialogs.Messages) ADD_FAILURE() << message.Text;
  const QString registro = "Alfa - Registro delle attività di trattamento";
  const QString piano = "Alfa - Pianificazione degli interventi formativi previsti";
  QStringList documents;
  for (const QString& name : {registro, piano})
    documents << QString::fromStdString(Path("stampe") + "/") + name + ".RTF";
  QTemporaryDir folder;
  QString output;
  ASSERT_TRUE(ConvertWithLibreOffice(folder, "txt:Text (encoded):UTF8", documents, &output))
      << output.toStdString();
  const auto testo = [&folder](const QString& name) {
    QFile file(folder.filePath("out/" + name + ".txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
  };
  const QString register_text = testo(registro);
  for (const char* text :
       {"Attività di trattamento\nGestione del personale", "Natura dei dati trattati: COMUNI",
        "Finalità perseguite: Elaborazione delle paghe"})
    EXPECT_TRUE(register_text.contains(QString::fromUtf8(text))) << text << "\n"
                                                                 << register_text.toStdString();
  // The courses belong to the training plan, not to the register.
  EXPECT_FALSE(register_text.contains("Privacy di base"));
  const QString plan = testo(piano);
  for (const char* text : {"1) Privacy di base", "Elenco dei partecipanti:\n- Rossi Mario"})
    EXPECT_TRUE(plan.contains(QString::fromUtf8(text))) << text << "\n" << plan.toStdString();
}

}  // namespace
}  // namespace tessaro
